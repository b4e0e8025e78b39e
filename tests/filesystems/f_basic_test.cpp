/*
 * Tests the reading of F-BASIC 2D disks: detection, the cluster table, the directory, host names,
 * and the bytes cut out for each file. Most tests build a disk with FBasicDisk, damage or adjust
 * its table or entries, build the image and open it through Open, then compare the Reading with
 * expected values and the cut bytes with what the fixture stored. ReadDirect goes round the driver
 * to see this kind's own refusal. Changes to a disk must come before Build, since the image is
 * made from the disk as it stands at that moment. The last test mutates a ready image directly and
 * checks only that results stay within the layout's limits.
 */
#include <d88reader/d88_image.h>
#include <f_basic_images.h>
#include <filesystems/detail/kinds.h>
#include <filesystems/file_system.h>
#include <fs_disk.h>
#include <gtest/gtest.h>
#include <plans/plan_run.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fs_test.h"

namespace {

using d88test::Bytes;
using d88test::FBasicDisk;
using d88test::FBasicFile;
using d88test::FBasicName;
using d88test::FsDisk;
using filesystems::Kind;
using filesystems::Piece;
using filesystems::Reading;
using Strings = std::vector<std::string>;

using fstest::Open;
using fstest::Opened;

// The module's own answer, without the other kinds before it.
bool ReadDirect(const Bytes& bytes, bool forced, Reading* out, std::string* why) {
  D88Image image;
  // These checks are EXPECT because ASSERT returns without a value and so does not compile in a
  // function that returns bool.
  EXPECT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
  EXPECT_TRUE(image.SelectDisk(0));
  filesystems::detail::DiskSectors disk(image);
  return filesystems::detail::ReadFBasic(disk, forced, out, why);
}

using fstest::Cut;

// The bytes of file i of the reading, cut through its plan.
Bytes CutEntry(Opened& opened, size_t i) {
  // Plan files are taken to stand in the same order as the reading's entries, so one index serves
  // both. The length check ties the plan to the size the entry reports, before any bytes are cut.
  const plans::Plan plan = filesystems::PlanOf(opened.reading);
  EXPECT_LT(i, plan.files.size());
  // EXPECT_LT only records the failure and goes on, so this return is what keeps the index below
  // within the plan.
  if (i >= plan.files.size()) return {};
  EXPECT_EQ(plan.files[i].length, opened.reading.entries[i].size);
  return Cut(opened.image, plan.files[i]);
}

// The whole sectors of clusters, in order, as the fixture holds them.
Bytes ClusterBytes(FsDisk& disk, const std::vector<int>& clusters, int lastSectors = 8) {
  Bytes out;
  for (size_t i = 0; i < clusters.size(); ++i) {
    // Only the last cluster may be partly used; those before it count as eight sectors. With
    // clusters {10, 11} and the default, 16 sectors or 4,096 bytes come back; an empty list gives
    // no bytes, which is what a chain broken at its start must cut to.
    const int sectors = i + 1 == clusters.size() ? lastSectors : 8;
    for (int s = 0; s < sectors; ++s) {
      int c = 0;
      int h = 0;
      int r = 0;
      FBasicDisk::ClusterSector(clusters[i], s, &c, &h, &r);
      const uint8_t* data = disk.Sector(c, h, r);
      out.insert(out.end(), data, data + 256);
    }
  }
  return out;
}

// The piece expected for one whole sector. Tracks alternate heads, so cylinder 39, head 1 is track
// 79, and size code 1 stands for 256 bytes. The offset is left at its default.
Piece P(int c, int h, int r) {
  Piece piece;
  piece.track = 2 * c + h;
  piece.id = SectorId{uint8_t(c), uint8_t(h), uint8_t(r), 1};
  piece.length = 256;
  return piece;
}

// Compares field by field, offset and length included, so a piece that names the right sector but
// takes only part of it does not pass.
bool SamePiece(const Piece& a, const Piece& b) {
  return a.track == b.track && a.id.c == b.id.c && a.id.h == b.id.h && a.id.r == b.id.r &&
         a.id.n == b.id.n && a.offset == b.offset && a.length == b.length;
}

std::string Hex(uint8_t value) {
  // Two digits and the closing null need three of the four chars; a uint8_t cannot print wider
  // than that.
  char text[4];
  std::snprintf(text, sizeof text, "%02X", unsigned(value));
  return text;
}

// Makes a file whose contents show where they came from. An empty cluster list leaves the placing
// to the builder, which takes the lowest free clusters.
FBasicFile File(const std::string& name, size_t length, int seed,
                const std::vector<int>& clusters = {}) {
  FBasicFile file;
  file.name = FBasicName(name);
  file.data = Bytes(length);
  // i * 7 alone repeats every 256 bytes, which would make all sectors of a file alike and hide a
  // swapped one; i / 256 shifts each sector by one more. With seed 2, byte 0 is 62 and byte 256 is
  // 63. The seed term sets files apart, so bytes cut from a neighbour are noticed.
  for (size_t i = 0; i < length; ++i) file.data[i] = uint8_t(i * 7 + size_t(seed) * 31 + i / 256);
  file.clusters = clusters;
  return file;
}

TEST(FBasic, EmptyDisksAreFoundWithEveryClusterFree) {
  struct EmptyCase {
    const char* what;
    uint8_t tableByte0;
    const char* evidence;
  };
  // The first table byte may be 00 or E5, and the evidence text quotes whichever was found. The
  // other four starting bytes must be FF in both cases.
  const EmptyCase cases[] = {
      {"freshly formatted", 0x00,
       "ID S at 0/0/3; table at 1/0/1 starts 00 FF FF FF FF; 152 clusters"},
      {"blank, table starting E5", 0xE5,
       "ID S at 0/0/3; table at 1/0/1 starts E5 FF FF FF FF; 152 clusters"},
  };
  for (const EmptyCase& c : cases) {
    FBasicDisk disk(c.tableByte0);
    auto opened = Open(disk.Build());
    const Reading& reading = opened->reading;
    ASSERT_TRUE(reading.found) << c.what << ": " << reading.why;
    EXPECT_EQ(reading.kind, Kind::kFBasic) << c.what;
    EXPECT_EQ(reading.code, filesystems::NameCode::kJisX0201) << c.what;
    EXPECT_EQ(reading.variant, "2d") << c.what;
    EXPECT_EQ(reading.evidence, c.evidence) << c.what;
    EXPECT_TRUE(reading.entries.empty()) << c.what;
    // Cylinders 2 to 39 hold the clusters: 38 cylinders of 2 heads, each track giving two clusters
    // of 8 sectors, makes 152. A cluster is 8 * 256 = 2048 bytes.
    EXPECT_EQ(reading.freeClusters, 152) << c.what;
    EXPECT_EQ(reading.clusterBytes, 2048) << c.what;
    EXPECT_TRUE(reading.faults.empty()) << c.what;
    EXPECT_TRUE(reading.notes.empty()) << c.what;
  }
}

TEST(FBasic, FilesAreTheirUsedSectorsWhole) {
  struct FileCase {
    const char* what;
    size_t length;
    std::vector<int> clusters;  // given to the builder; empty: the lowest free
    std::vector<int> chain;
    // Always a multiple of 256: the table tells how many sectors the last cluster uses, not how
    // many bytes, so a 10-byte file reads as 256.
    int64_t size;
    Piece first;
    Piece last;
  };
  // The expected pieces follow from the cluster number: cluster k lies on track 4 + k / 2, from
  // sector 1 if k is even and 9 if odd. Cluster 151 is thus on track 79, at 39/1/9. For 20,000
  // bytes, 79 sectors fill nine clusters and 7 sectors of the tenth, cluster 9, which starts at
  // 4/0/9 and so ends at 4/0/15.
  const FileCase cases[] = {
      {"one sector", 10, {}, {0}, 256, P(2, 0, 1), P(2, 0, 1)},
      {"an empty file takes one sector", 0, {}, {0}, 256, P(2, 0, 1), P(2, 0, 1)},
      {"ending inside its second sector", 300, {}, {0}, 512, P(2, 0, 1), P(2, 0, 2)},
      {"exactly one cluster", 2048, {}, {0}, 2048, P(2, 0, 1), P(2, 0, 8)},
      {"one byte past a cluster", 2049, {}, {0, 1}, 2304, P(2, 0, 1), P(2, 0, 9)},
      {"many clusters across heads and cylinders",
       20000,
       {},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       79 * 256,
       P(2, 0, 1),
       P(4, 0, 15)},
      {"fragmented, out of order and to the disk's last cluster",
       3 * 2048 + 1,
       {151, 3, 150, 6},
       {151, 3, 150, 6},
       3 * 2048 + 256,
       P(39, 1, 9),
       P(3, 1, 1)},
  };
  for (const FileCase& c : cases) {
    FBasicDisk disk;
    // A file before it, so that the case's file is not the first entry.
    const int before = disk.Add(File("FIRST", 600, 1, {140}));
    // FIRST was put on cluster 140, out of the way, so a case without clusters of its own starts
    // at cluster 0 as its row expects.
    const int index = disk.Add(File("CASE", c.length, 2, c.clusters));
    auto opened = Open(disk.Build());
    const Reading& reading = opened->reading;
    ASSERT_TRUE(reading.found) << c.what << ": " << reading.why;
    ASSERT_EQ(reading.entries.size(), 2u) << c.what;
    const filesystems::Entry& entry = reading.entries[1];
    EXPECT_EQ(entry.name, FBasicName("CASE")) << c.what;
    EXPECT_TRUE(entry.extension.empty()) << c.what;
    EXPECT_EQ(entry.path, "CASE") << c.what;
    EXPECT_EQ(entry.parent, -1) << c.what;
    EXPECT_FALSE(entry.isFolder) << c.what;
    EXPECT_EQ(entry.sizeFrom, filesystems::SizeFrom::kSectors) << c.what;
    EXPECT_EQ(entry.size, c.size) << c.what;
    EXPECT_EQ(entry.clusters, c.chain) << c.what;
    EXPECT_TRUE(entry.faults.empty()) << c.what;
    EXPECT_EQ(entry.stop, -1) << c.what;
    // There is one piece for each sector, even where sectors follow one another on a track. ASSERT
    // is needed here because front and back below must not be called on an empty list.
    ASSERT_EQ(int64_t(entry.pieces.size()) * 256, c.size) << c.what;
    EXPECT_TRUE(SamePiece(entry.pieces.front(), c.first)) << c.what;
    EXPECT_TRUE(SamePiece(entry.pieces.back(), c.last)) << c.what;
    EXPECT_EQ(CutEntry(*opened, 0), disk.Stored(before)) << c.what;
    EXPECT_EQ(CutEntry(*opened, 1), disk.Stored(index)) << c.what;
    // One cluster is FIRST's, as 600 bytes fit in 2048, and the rest of the loss is the chain of
    // the case's file.
    EXPECT_EQ(reading.freeClusters, 152 - 1 - int64_t(c.chain.size())) << c.what;
  }
}

TEST(FBasic, TypesAttributesAndTheirNotes) {
  struct TypeCase {
    const char* what;
    uint8_t type;
    uint8_t ascii;
    uint8_t random;
    const char* word;
    Strings notes;
  };
  // The type byte chooses the word, and the other two bytes only add notes. An unknown value is
  // noted rather than reported as a fault, so the file still reads whole. FF in the access byte is
  // a legal value, yet it is noted too, as random access.
  const TypeCase cases[] = {
      {"a tokenized BASIC program", 0x00, 0x00, 0x00, "basic", {}},
      {"a BASIC program saved as text", 0x00, 0xFF, 0x00, "basic", {}},
      {"a sequential data file", 0x01, 0xFF, 0x00, "data", {}},
      {"a random-access data file", 0x01, 0x00, 0xFF, "data", {"random access"}},
      {"machine code", 0x02, 0x00, 0x00, "machine", {}},
      {"a type of no known kind", 0x07, 0x00, 0x00, "unknown", {"type byte 07 is none known"}},
      {"flags neither 00 nor FF",
       0x01,
       0x41,
       0x12,
       "data",
       {"binary/ASCII byte 41 is neither 00 nor FF", "access byte 12 is neither 00 nor FF"}},
  };
  for (const TypeCase& c : cases) {
    // Three plain files first: one odd entry among them does not stop
    // detection.
    FBasicDisk disk;
    // With three well-formed entries beside it, the odd one is 1 of 4 and the disk is still
    // detected. Two odd ones of four are refused, as the detection test below shows.
    for (int i = 0; i < 3; ++i) disk.Add(File("P" + std::to_string(i), 100, 20 + i));
    FBasicFile file = File("T", 700, 3);
    file.type = c.type;
    file.ascii = c.ascii;
    file.random = c.random;
    const int index = disk.Add(file);
    auto opened = Open(disk.Build());
    ASSERT_TRUE(opened->reading.found) << c.what << ": " << opened->reading.why;
    ASSERT_EQ(opened->reading.entries.size(), 4u) << c.what;
    const filesystems::Entry& entry = opened->reading.entries[3];
    EXPECT_EQ(entry.type, c.word) << c.what;
    // The attributes carry the binary/ASCII byte as stored, even when it is neither 00 nor FF, so
    // 41 comes through unchanged.
    EXPECT_EQ(entry.attributes, c.ascii) << c.what;
    EXPECT_EQ(entry.notes, c.notes) << c.what;
    EXPECT_EQ(CutEntry(*opened, 3), disk.Stored(index)) << c.what;
  }
}

TEST(FBasic, ChainFaultsStopTheFile) {
  struct FaultCase {
    const char* what;
    std::function<void(FBasicDisk&)> damage;
    // The cluster at which the fault is found is left out: with cluster 12 marked FE the chain is
    // {10, 11}. In the loop cases the repeated cluster is not added a second time.
    std::vector<int> chain;  // followed, and whole clusters taken
    Strings faults;
    // Filled only when the table itself holds a value with no meaning. FE and FF are known codes,
    // so they break the file's chain without making the table faulty.
    Strings diskFaults;
  };
  // The file under test takes clusters 10, 11 and 12, three sectors of 12.
  const std::string unknown = "table holds 1 value that is no cluster nor code (the first ";
  // Byte 0x0E of an entry is the start cluster. In the table, 00 to 97 link to clusters 0 to 151,
  // C0 to C7 end a chain with 1 to 8 sectors used, FE is reserved and FF is free. The rows try the
  // values next to these limits: 98, BF and C8 each lie one step outside a valid range.
  const FaultCase cases[] = {
      {"start past the last cluster",
       [](FBasicDisk& d) { d.Entry(0)[0x0E] = 152; },
       {},
       {"start cluster 152 is out of range"},
       {}},
      {"start FF",
       [](FBasicDisk& d) { d.Entry(0)[0x0E] = 0xFF; },
       {},
       {"start cluster 255 is out of range"},
       {}},
      {"start on a free cluster",
       [](FBasicDisk& d) { d.SetTable(10, 0xFF); },
       {},
       {"start cluster 10 is free"},
       {}},
      {"start on a system cluster",
       [](FBasicDisk& d) { d.SetTable(10, 0xFE); },
       {},
       {"start cluster 10 is reserved"},
       {}},
      {"reaches a free cluster",
       [](FBasicDisk& d) { d.SetTable(11, 0xFF); },
       {10},
       {"chain reaches free cluster 11"},
       {}},
      {"reaches a system cluster",
       [](FBasicDisk& d) { d.SetTable(12, 0xFE); },
       {10, 11},
       {"chain reaches reserved cluster 12"},
       {}},
      {"links just past the last cluster",
       [](FBasicDisk& d) { d.SetTable(11, 0x98); },
       {10, 11},
       {"chain reaches cluster 152, past the last (151)"},
       {unknown + "98, at cluster 11)"}},
      {"links to BF, below the last-cluster codes",
       [](FBasicDisk& d) { d.SetTable(10, 0xBF); },
       {10},
       {"chain reaches cluster 191, past the last (151)"},
       {unknown + "BF, at cluster 10)"}},
      {"a last-cluster code past eight sectors",
       [](FBasicDisk& d) { d.SetTable(12, 0xC8); },
       {10, 11},
       {"chain reaches cluster 12 with unknown code C8"},
       {unknown + "C8, at cluster 12)"}},
      {"an unknown code at the start",
       [](FBasicDisk& d) { d.SetTable(10, 0xFD); },
       {},
       {"chain reaches cluster 10 with unknown code FD"},
       {unknown + "FD, at cluster 10)"}},
      {"a cluster linked to itself",
       [](FBasicDisk& d) { d.SetTable(10, 10); },
       {10},
       {"chain loops back to cluster 10"},
       {}},
      {"the last cluster linked to the first",
       [](FBasicDisk& d) { d.SetTable(12, 10); },
       {10, 11, 12},
       {"chain loops back to cluster 10"},
       {}},
  };
  for (const FaultCase& c : cases) {
    FBasicDisk disk;
    // 2 * 2048 + 3 * 256 bytes fill clusters 10 and 11 and three sectors of 12, so before the
    // damage the table reads 10 to 11, 11 to 12, and C2 at 12.
    disk.Add(File("BROKEN", 2 * 2048 + 3 * 256, 4, {10, 11, 12}));
    c.damage(disk);
    auto opened = Open(disk.Build());
    const Reading& reading = opened->reading;
    ASSERT_TRUE(reading.found) << c.what << ": " << reading.why;
    ASSERT_EQ(reading.entries.size(), 1u) << c.what;
    const filesystems::Entry& entry = reading.entries[0];
    EXPECT_EQ(entry.clusters, c.chain) << c.what;
    EXPECT_EQ(entry.faults, c.faults) << c.what;
    // A broken chain sets stop to 0, while a file read whole has -1.
    EXPECT_EQ(entry.stop, 0) << c.what;
    EXPECT_EQ(reading.faults, c.diskFaults) << c.what;
    // Clusters before the fault count in full, because no last-cluster code was reached to say how
    // many sectors are used. When 12 links back to 10, the size is 3 * 2048 = 6144, though only
    // three sectors of 12 held data.
    EXPECT_EQ(entry.size, int64_t(c.chain.size()) * 2048) << c.what;
    EXPECT_EQ(CutEntry(*opened, 0), ClusterBytes(disk.Disk(), c.chain)) << c.what;
  }
}

TEST(FBasic, AChainRoundTheWholeDiskStopsAfterEveryCluster) {
  FBasicDisk disk;
  disk.Add(File("RING", 10, 5, {10}));
  // Every cluster links to the next, and 151 wraps to 0. Starting at 10, the chain runs 10 to 151
  // and then 0 to 9, and is stopped by the link from 9 back to 10. This is the longest chain the
  // table can give: without loop detection the walk would not end.
  for (int k = 0; k < 152; ++k) disk.SetTable(k, uint8_t((k + 1) % 152));
  auto opened = Open(disk.Build());
  ASSERT_TRUE(opened->reading.found) << opened->reading.why;
  const filesystems::Entry& entry = opened->reading.entries.at(0);
  ASSERT_EQ(entry.clusters.size(), 152u);
  EXPECT_EQ(entry.clusters.front(), 10);
  EXPECT_EQ(entry.clusters.back(), 9);
  EXPECT_EQ(entry.faults, Strings{"chain loops back to cluster 10"});
  // Free clusters are counted from the table, where no entry is FF any more, and not from the
  // sizes of the files.
  EXPECT_EQ(opened->reading.freeClusters, 0);
}

TEST(FBasic, FilesSharingAClusterAreToldByTheirChains) {
  FBasicDisk disk;
  disk.Add(File("ONE", 3000, 6, {20, 21}));
  disk.Add(File("TWO", 100, 7, {22}));
  // The link replaces the last-cluster code of 22, so TWO's chain becomes 22, 21 and ends properly
  // with ONE's own code at 21.
  disk.SetTable(22, 21);  // TWO runs on into ONE's last cluster
  auto opened = Open(disk.Build());
  ASSERT_TRUE(opened->reading.found) << opened->reading.why;
  ASSERT_EQ(opened->reading.entries.size(), 2u);
  EXPECT_EQ(opened->reading.entries[1].clusters, (std::vector<int>{22, 21}));
  // The fault goes to both files, each naming the other, since the table cannot tell which of them
  // owns the cluster.
  EXPECT_EQ(opened->reading.entries[0].faults, Strings{"shares cluster 21 with TWO"});
  EXPECT_EQ(opened->reading.entries[1].faults, Strings{"shares cluster 21 with ONE"});
}

TEST(FBasic, NamesTakeTheHostNameRule) {
  struct NameCase {
    Bytes name;
    const char* path;
  };
  // Order matters for the names that clash. "a" equals the earlier "A" when case is ignored, and
  // its first substitute, a~2, would clash with the entry "A~2" that comes after it, so it becomes
  // a~3. Names still to come therefore have to be known before a suffix is given. Bytes with no
  // JIS X 0201 character, such as 80 and E0, are written as % and two hex digits.
  const NameCase cases[] = {
      {{0xBF, 0xD7, 0xB8, 0x20, 0xC3, 0xDE, 0xB0, 0xC0}, "ｿﾗｸ ﾃﾞｰﾀ"},
      {FBasicName("A/B"), "A%2FB"},
      {FBasicName("CON"), "%43ON"},
      {FBasicName("A"), "A"},
      {FBasicName("a"), "a~3"},
      {FBasicName("A~2"), "A~2"},
      {FBasicName("END."), "END%2E"},
      {FBasicName("100%"), "100%25"},
      {FBasicName(""), "%20"},
      {FBasicName("TAB\tX"), "TAB%09X"},
      {{'G', 'R', 'A', 'P', 'H', 0x80, 0xE0, 0x7F}, "GRAPH%80%E0%7F"},
      {FBasicName("SPACE IN"), "SPACE IN"},
  };
  FBasicDisk disk;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    // The name is set from raw bytes afterwards, so a row can hold bytes that are not plain text.
    // The row number as seed gives each file its own contents.
    FBasicFile file = File("", 256, int(i));
    file.name = cases[i].name;
    disk.Add(file);
  }
  auto opened = Open(disk.Build());
  ASSERT_TRUE(opened->reading.found) << opened->reading.why;
  ASSERT_EQ(opened->reading.entries.size(), sizeof cases / sizeof cases[0]);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    // The stored name must stay as it is on the disk; only the path is changed to suit the host.
    EXPECT_EQ(opened->reading.entries[i].name, cases[i].name) << cases[i].path;
    EXPECT_EQ(opened->reading.entries[i].path, cases[i].path);
    EXPECT_EQ(CutEntry(*opened, i), disk.Stored(int(i))) << cases[i].path;
  }
}

TEST(FBasic, TheDirectoryIsReadToItsEnd) {
  struct DirectoryCase {
    const char* what;
    std::function<void(FBasicDisk&)> change;
    Strings paths;
    Strings faults;
    Strings notes;
  };
  // Entries 0 (A, 1/0/4), 8 (B, 1/0/5), 104 (C, 1/1/1) and 231 (D, the
  // last, 1/1/16), with every other entry before D taken by X files that
  // the cases mark deleted or unused.
  const auto unuse = [](FBasicDisk& d, int from, int to) {
    // An entry is 32 bytes and a sector holds 8. An unused entry is FF throughout, while a deleted
    // one, made by remove, has only its first byte set to 00 and keeps the rest.
    for (int i = from; i <= to; ++i) {
      for (int b = 0; b < 32; ++b) d.Entry(i)[b] = 0xFF;
    }
  };
  const auto remove = [](FBasicDisk& d, int from, int to) {
    for (int i = from; i <= to; ++i) d.Entry(i)[0] = 0x00;
  };
  // The directory has 29 sectors, 1/0/4 to 1/0/16 and then 1/1/1 to 1/1/16, for 232 entries.
  // Reading goes on past unused entries and past sectors that are not there, with a note or a
  // fault for them. A sector cut short is skipped whole: C lies in the first 32 of the 100 bytes
  // left of 1/1/1, yet it is not listed.
  const DirectoryCase cases[] = {
      {"deleted entries between them",
       [&](FBasicDisk& d) {
         remove(d, 1, 7);
         remove(d, 9, 103);
         remove(d, 105, 230);
       },
       {"A", "B", "C", "D"},
       {},
       {}},
      {"unused entries between them",
       [&](FBasicDisk& d) {
         unuse(d, 1, 7);
         unuse(d, 9, 103);
         unuse(d, 105, 230);
       },
       {"A", "B", "C", "D"},
       {},
       {"files follow the first unused entry (1/0/4 entry 2); they are read"}},
      {"a directory sector missing",
       [&](FBasicDisk& d) {
         remove(d, 1, 7);
         remove(d, 9, 103);
         remove(d, 105, 230);
         d.Disk().Drop(1, 0, 5);
       },
       {"A", "C", "D"},
       {"directory sector 1/0/5/1 not found"},
       {}},
      {"directory sectors cut short and missing on head 1",
       [&](FBasicDisk& d) {
         remove(d, 1, 7);
         remove(d, 9, 103);
         remove(d, 105, 230);
         d.Disk().Cut(1, 1, 1, 100);
         d.Disk().Drop(1, 1, 16);
       },
       {"A", "B"},
       {"directory sector 1/1/1/1 holds 100 of 256 bytes", "directory sector 1/1/16/1 not found"},
       {}},
  };
  for (const DirectoryCase& c : cases) {
    FBasicDisk disk;
    // All 232 entries are used, more than the 152 clusters, so each file is told its cluster and
    // some share one: D takes 231 % 152 = 79, as X79 does. Each case removes the X files before
    // building, which keeps sharing faults out of the results.
    for (int i = 0; i < 232; ++i) {
      const std::string name = i == 0     ? "A"
                               : i == 8   ? "B"
                               : i == 104 ? "C"
                               : i == 231 ? "D"
                                          : "X" + std::to_string(i);
      // One cluster is enough for all: they share none the test looks at.
      FBasicFile file = File(name, 10, i, {i % 152});
      disk.Add(file);
    }
    // The change works on the finished directory and must come before Build. Entries are addressed
    // by the number in which the files were added.
    c.change(disk);
    auto opened = Open(disk.Build());
    ASSERT_TRUE(opened->reading.found) << c.what << ": " << opened->reading.why;
    Strings paths;
    for (const filesystems::Entry& entry : opened->reading.entries) paths.push_back(entry.path);
    EXPECT_EQ(paths, c.paths) << c.what;
    EXPECT_EQ(opened->reading.faults, c.faults) << c.what;
    EXPECT_EQ(opened->reading.notes, c.notes) << c.what;
  }
}

// Minimal disks of the other kinds on 2D geometry, their boot code
// starting 'S' where an F-BASIC ID would be.
Bytes N88Disk() {
  FsDisk disk(d88test::NamedGeometry("2d"));
  // Filling everything with FF also sets 1/0/1, so after the S lets the ID check pass, the table
  // check meets FF FF FF FF FF and refuses there.
  for (int l = 0; l < disk.LogicalCount(); ++l) disk.Fill(l, 0xFF);
  disk.Sector(0, 0, 3)[0] = 'S';
  for (int r = 14; r <= 16; ++r) {
    uint8_t* table = disk.Sector(18, 1, r);
    table[74] = 0xFE;
    table[75] = 0xFE;
  }
  return disk.Build();
}

Bytes HuBasicDisk() {
  FsDisk disk(d88test::NamedGeometry("2d"));
  disk.Sector(0, 0, 3)[0] = 'S';
  uint8_t* table = disk.Sector(0, 0, 15);
  for (int i = 0; i < 256; ++i) table[i] = i < 80 ? 0x00 : 0x8F;
  table[0] = 0x01;
  table[1] = 0x8F;
  for (int r = 1; r <= 16; ++r) disk.Fill(16 + r - 1, 0xFF);
  // A file's bytes at 1/0/1 that happen to start as an F-BASIC table does.
  disk.Put(32, 0, {0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  return disk.Build();
}

Bytes Fat12Disk(const d88test::Geometry& geometry) {
  FsDisk disk(geometry);
  const int size = disk.SectorSize(0, 0);
  uint8_t* boot = disk.Sector(0, 0, 1);
  // The sector size, low byte first, and the sectors per track come from the geometry passed in,
  // so one function serves both the 512-byte disk and the one on 2D's 256-byte sectors.
  const Bytes block = {0xEB,
                       0x1C,
                       0x90,
                       'N',
                       'E',
                       'C',
                       ' ',
                       '2',
                       '.',
                       '0',
                       '0',
                       uint8_t(size & 0xFF),
                       uint8_t(size >> 8),
                       2,
                       1,
                       0,
                       2,
                       0x70,
                       0x00,
                       0x80,
                       0x02,
                       0xFF,
                       1,
                       0,
                       uint8_t(disk.GetGeometry().sectors),
                       0,
                       2,
                       0};
  for (size_t i = 0; i < block.size(); ++i) boot[i] = block[i];
  uint8_t* fat = disk.Sector(0, 0, 2);
  fat[0] = 0xFF;
  fat[1] = 0xFF;
  fat[2] = 0xFF;
  uint8_t* root = disk.Sector(0, 0, 3);
  // The name lands at the start of 0/0/3, so with 256-byte sectors the disk passes the F-BASIC ID
  // check on its S and is refused only at the table.
  const std::string name = "SORAK   BAS";
  for (size_t i = 0; i < name.size(); ++i) root[i] = uint8_t(name[i]);
  return disk.Build();
}

TEST(FBasic, DetectionRefusesWhatIsNotAnFBasic2dDisk) {
  struct RefusalCase {
    const char* what;
    std::function<Bytes()> make;
    // Compared as a prefix, since some messages go on with bytes that come from the fixture's
    // pattern.
    std::string why;  // the refusal starts so
    bool forcedReads;
  };
  // Taken from the fixture's own function, so the expected message follows the pattern if that
  // changes.
  const uint8_t fixtureId = d88test::SectorByte(0, 3, 0);
  // The rows follow the order of the checks: ID sector, start of the table, values in the table,
  // shape of the entries. A disk made to fail at a later check has to pass the earlier ones, hence
  // the S on disks of other kinds.
  const RefusalCase cases[] = {
      {"a blank disk of E5",
       [] {
         FsDisk disk(d88test::NamedGeometry("2d"));
         for (int l = 0; l < disk.LogicalCount(); ++l) disk.Fill(l, 0xE5);
         return disk.Build();
       },
       "ID sector 0/0/3 starts E5, not S", true},
      {"the fixture's distinct bytes", [] { return FsDisk(d88test::NamedGeometry("2d")).Build(); },
       "ID sector 0/0/3 starts " + Hex(fixtureId) + ", not S", true},
      {"an ID S over the fixture's table",
       [] {
         FsDisk disk(d88test::NamedGeometry("2d"));
         disk.Sector(0, 0, 3)[0] = 'S';
         return disk.Build();
       },
       "table at 1/0/1 starts ", true},
      {"no ID sector",
       [] {
         FBasicDisk disk;
         disk.Disk().Drop(0, 0, 3);
         return disk.Build();
       },
       "no ID sector: sector 0/0/3/1 not found", true},
      {"no table",
       [] {
         FBasicDisk disk;
         disk.Disk().Drop(1, 0, 1);
         return disk.Build();
       },
       "no table: sector 1/0/1/1 not found", true},
      {"a table of values that are no cluster",
       [] {
         FBasicDisk disk;
         // Writes A0 to B3 to clusters 0, 7, up to 133. All twenty values lie above 97, the last
         // cluster, and below C0, the first last-cluster code.
         for (int k = 0; k < 20; ++k) disk.SetTable(k * 7, uint8_t(0xA0 + k));
         return disk.Build();
       },
       "table holds 20 values that are no cluster nor code", true},
      {"entries not shaped as F-BASIC writes them",
       [] {
         FBasicDisk disk;
         for (int i = 0; i < 4; ++i) disk.Add(File("E" + std::to_string(i), 10, i));
         // Two entries are damaged in different bytes, which shows that more than one field counts
         // towards an entry's shape.
         disk.Entry(0)[0x0B] = 0x07;
         disk.Entry(1)[0x09] = 'X';
         return disk.Build();
       },
       "directory holds 2 of 4 entries not shaped as files", true},
      {"an F-BASIC 2DD disk",
       [] {
         // The 2DD disk has an ID and a table of the right look, but it is refused even when
         // forced: without its last-cluster codes the ends of its files could not be worked out.
         FsDisk disk(d88test::NamedGeometry("2dd"));
         disk.Sector(0, 0, 3)[0] = 'E';
         uint8_t* table = disk.Sector(1, 0, 1);
         for (int i = 0; i < 256; ++i) table[i] = i == 0 ? 0x00 : 0xFF;
         return disk.Build();
       },
       "2DD (ID E) is not read: its last-cluster codes are not known", false},
      {"an N88-BASIC 2D disk", N88Disk, "table at 1/0/1 starts FF FF FF FF FF, not 00 FF FF FF FF",
       true},
      {"a Hu-BASIC 2D disk", HuBasicDisk, "table holds ", true},
      {"a FAT12 disk of 40 by 2 by 8 by 512",
       [] {
         return Fat12Disk(d88test::Geometry{40, 2, 8, 2});
       },
       "no ID sector: sector 0/0/3/1 not found", false},
      {"a FAT12 disk laid on 2D's sectors", [] { return Fat12Disk(d88test::NamedGeometry("2d")); },
       "table at 1/0/1 starts ", true},
      {"a 2HD disk of 1,024-byte sectors",
       [] { return FsDisk(d88test::NamedGeometry("2hd")).Build(); },
       "no ID sector: sector 0/0/3/1 not found", false},
  };
  for (const RefusalCase& c : cases) {
    const Bytes bytes = c.make();
    // Each attempt gets a Reading of its own, so nothing left by the refused one can pass for a
    // result of the forced one.
    Reading reading;
    std::string why;
    EXPECT_FALSE(ReadDirect(bytes, false, &reading, &why)) << c.what;
    EXPECT_EQ(why.substr(0, c.why.size()), c.why) << c.what << ": " << why;
    // Forced, a layout is read wherever the 2D sectors are there.
    Reading forced;
    std::string forcedWhy;
    EXPECT_EQ(ReadDirect(bytes, true, &forced, &forcedWhy), c.forcedReads)
        << c.what << ": " << forcedWhy;
    if (c.forcedReads) {
      EXPECT_EQ(forced.variant, "2d") << c.what;
      // The contents of a forced reading of a foreign disk mean nothing, so only the directory's
      // limit of 232 entries is checked.
      EXPECT_LE(forced.entries.size(), 232u) << c.what;
    }
  }
  // Through the driver: the kind's reason among the others'.
  const Bytes blank = [] {
    FsDisk disk(d88test::NamedGeometry("2d"));
    for (int l = 0; l < disk.LogicalCount(); ++l) disk.Fill(l, 0xE5);
    return disk.Build();
  }();
  // Open tries the kinds in turn, and why then holds the reasons of several of them. That is why
  // this searches for the text, with the kind's name before it, instead of comparing the whole.
  auto opened = Open(blank);
  EXPECT_FALSE(opened->reading.found);
  EXPECT_NE(opened->reading.why.find("f-basic: ID sector 0/0/3 starts E5, not S"),
            std::string::npos)
      << opened->reading.why;
}

TEST(FBasic, AFewUnknownTableValuesAreTheDisksFault) {
  FBasicDisk disk;
  const int index = disk.Add(File("KEPT", 500, 8));
  // Two bad values are let through as a fault of the disk, where twenty make it no F-BASIC disk at
  // all. The message gives the count and only the first, going by cluster number.
  disk.SetTable(60, 0xA5);
  disk.SetTable(90, 0xF0);
  auto opened = Open(disk.Build());
  ASSERT_TRUE(opened->reading.found) << opened->reading.why;
  EXPECT_EQ(
      opened->reading.faults,
      Strings{"table holds 2 values that are no cluster nor code (the first A5, at cluster 60)"});
  // 152 less one cluster for KEPT and the two with unknown values: a cluster counts as free only
  // when its table value is FF.
  EXPECT_EQ(opened->reading.freeClusters, 149);
  EXPECT_EQ(CutEntry(*opened, 0), disk.Stored(index));
}

TEST(FBasic, ForcedReadsWhatTheLayoutGives) {
  const Kind kind = Kind::kFBasic;
  struct ForcedCase {
    const char* what;
    std::function<void(FBasicDisk&)> change;
    Strings faults;
    Strings notes;
    Strings fileFaults;
    int64_t freeClusters;
  };
  // What makes an unforced reading refuse the disk becomes a note when the kind is forced, and a
  // fault when data is really gone. Byte 2 of the table belongs to its fixed start and not to a
  // cluster, so changing it leaves the 151 free clusters as they were. With no table nothing can
  // be called free, and the count is 0.
  const ForcedCase cases[] = {
      {"an ID other than S",
       [](FBasicDisk& d) { d.Disk().Sector(0, 0, 3)[0] = 'X'; },
       {},
       {"ID sector 0/0/3 starts 58, not S"},
       {},
       151},
      {"a table that starts wrong",
       [](FBasicDisk& d) { d.Disk().Sector(1, 0, 1)[2] = 0x12; },
       {},
       {"table starts 00 FF 12 FF FF, not 00 FF FF FF FF"},
       {},
       151},
      {"no table",
       [](FBasicDisk& d) { d.Disk().Drop(1, 0, 1); },
       {"table sector 1/0/1/1 not found"},
       {},
       {"chain not followed: sector 1/0/1/1 not found"},
       0},
      {"entries of other shapes",
       [](FBasicDisk& d) {
         d.Entry(0)[0x0A] = 0x33;
         d.Entry(0)[0x0B] = 0x09;
       },
       {},
       {},
       {},
       151},
  };
  for (const ForcedCase& c : cases) {
    FBasicDisk disk;
    const int index = disk.Add(File("F", 1000, 9));
    c.change(disk);
    Reading unforced;
    std::string why;
    // Each row must first be refused without force; otherwise the forced result would prove
    // nothing.
    EXPECT_EQ(ReadDirect(disk.Build(), false, &unforced, &why), false) << c.what;
    auto opened = Open(disk.Build(), &kind);
    const Reading& reading = opened->reading;
    ASSERT_TRUE(reading.found) << c.what << ": " << reading.why;
    EXPECT_EQ(reading.kind, Kind::kFBasic) << c.what;
    EXPECT_EQ(reading.variant, "2d") << c.what;
    EXPECT_EQ(reading.faults, c.faults) << c.what;
    EXPECT_EQ(reading.notes, c.notes) << c.what;
    EXPECT_EQ(reading.freeClusters, c.freeClusters) << c.what;
    ASSERT_EQ(reading.entries.size(), 1u) << c.what;
    EXPECT_EQ(reading.entries[0].faults, c.fileFaults) << c.what;
    if (c.fileFaults.empty()) {
      EXPECT_EQ(CutEntry(*opened, 0), disk.Stored(index)) << c.what;
    } else {
      // Without the table the entry is still listed by name, but its chain cannot be followed, so
      // it has no pieces at all.
      EXPECT_EQ(reading.entries[0].stop, 0) << c.what;
      EXPECT_TRUE(reading.entries[0].pieces.empty()) << c.what;
    }
  }
}

TEST(FBasic, TheShowcasesFilesReadWhole) {
  struct ShowcaseFile {
    const char* path;
    const char* type;
    uint8_t attributes;
    std::vector<int> clusters;
    Strings notes;
  };
  const ShowcaseFile files[] = {
      {"SORAK", "basic", 0x00, {0}, {}},
      {"SCORES", "data", 0xFF, {1}, {}},
      {"LOADER", "machine", 0x00, {2, 3}, {}},
      {"FRAG", "data", 0x00, {100, 41, 77, 42}, {}},
      {"ｿﾗｸ ﾃﾞｰﾀ", "data", 0x00, {4}, {"random access"}},
  };
  FBasicDisk disk = d88test::FBasicShowcaseDisk();
  // Ties the disk object used for the expected bytes to the ready-made image that the mutation
  // test starts from.
  EXPECT_EQ(disk.Build(), d88test::FBasicShowcase());
  auto opened = Open(disk.Build());
  const Reading& reading = opened->reading;
  ASSERT_TRUE(reading.found) << reading.why;
  EXPECT_EQ(reading.kind, Kind::kFBasic);
  ASSERT_EQ(reading.entries.size(), sizeof files / sizeof files[0]);
  // The chains take 1 + 1 + 2 + 4 + 1 = 9 clusters. FRAG's are out of order, so reading them
  // sorted would give the wrong bytes.
  EXPECT_EQ(reading.freeClusters, 152 - 9);
  for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i) {
    const filesystems::Entry& entry = reading.entries[i];
    EXPECT_EQ(entry.path, files[i].path);
    EXPECT_EQ(entry.type, files[i].type) << files[i].path;
    EXPECT_EQ(entry.attributes, files[i].attributes) << files[i].path;
    EXPECT_EQ(entry.clusters, files[i].clusters) << files[i].path;
    EXPECT_EQ(entry.notes, files[i].notes) << files[i].path;
    EXPECT_TRUE(entry.faults.empty()) << files[i].path;
    EXPECT_EQ(CutEntry(*opened, i), disk.Stored(int(i))) << files[i].path;
  }
  // The machine-code file's header is its own first bytes, kept.
  const Bytes loader = CutEntry(*opened, 2);
  // Stops the test before the range below could run past the end of a short file.
  ASSERT_GE(loader.size(), 5u);
  EXPECT_EQ(Bytes(loader.begin(), loader.begin() + 5), (Bytes{0x00, 0x0A, 0x28, 0x60, 0x00}));
}

// Where sector c/h/r's data lies in a built image.
size_t DataOffset(const Bytes& image, int c, int h, int r) {
  // A D88 header has its track table at 0x20, with four bytes for each track, low byte first. For
  // 1/0/1 the track is 2 and its entry is at 0x28.
  const size_t entry = 0x20 + 4 * size_t(2 * c + h);
  size_t at = size_t(image[entry]) | size_t(image[entry + 1]) << 8 |
              size_t(image[entry + 2]) << 16 | size_t(image[entry + 3]) << 24;
  // Each sector has a 16-byte header before its data: c, h and r come first, the track's sector
  // count is at 4 and the data size at 0x0E. The count is taken from the track's first header.
  const int count = int(image[at + 4]) | int(image[at + 5]) << 8;
  for (int i = 0; i < count; ++i) {
    const size_t size = size_t(image[at + 0x0E]) | size_t(image[at + 0x0F]) << 8;
    if (image[at] == c && image[at + 1] == h && image[at + 2] == r) return at + 0x10;
    // Steps by the size stored in the header, so a track with sectors of different lengths is
    // still walked correctly.
    at += 0x10 + size;
  }
  ADD_FAILURE() << "no sector " << c << "/" << h << "/" << r;
  return 0;
}

TEST(FBasic, MutatedTablesAndDirectoriesStayBounded) {
  const Bytes showcase = d88test::FBasicShowcase();
  // The table goes in first and the 29 directory sectors follow in order. The weighted choice
  // below depends on this order.
  std::vector<size_t> sectors = {DataOffset(showcase, 1, 0, 1)};
  for (int i = 0; i < 29; ++i) {
    int c = 0;
    int h = 0;
    int r = 0;
    FBasicDisk::DirectorySector(i, &c, &h, &r);
    sectors.push_back(DataOffset(showcase, c, h, r));
  }
  // Values at the edges of the table's ranges, such as 97 and 98, the last cluster and the one
  // past it. Purely random bytes would hit them too seldom.
  const uint8_t interesting[] = {0x00, 0xFF, 0xFE, 0xC0, 0xC7, 0xC8, 0x97, 0x98, 0xBF, 0x02};
  // A fixed seed gives the same run every time, so a failing round can be repeated.
  std::mt19937 random(20240601u);
  Bytes image = showcase;
  D88Image reader;
  for (int round = 0; round < 3000; ++round) {
    const int changes = 1 + int(random() % 12);
    std::vector<std::pair<size_t, uint8_t>> undo;
    for (int k = 0; k < changes; ++k) {
      // The table and the first directory sectors, where the files are,
      // take most of the changes.
      const size_t sector = random() % 2 == 0 ? random() % 3 : random() % sectors.size();
      const size_t at = sectors[sector] + random() % 256;
      // The old byte is saved before it is overwritten, even if an earlier change in this round
      // already touched it.
      undo.push_back({at, image[at]});
      image[at] =
          random() % 2 == 0 ? interesting[random() % sizeof interesting] : uint8_t(random() % 256);
    }
    ASSERT_TRUE(reader.OpenMemory(image.data(), image.size()));
    ASSERT_TRUE(reader.SelectDisk(0));
    const Reading reading = filesystems::ReadFileSystem(reader);
    // A mutated disk may be refused, which is a valid outcome. If it is found, the limits hold
    // however the bytes fell: 232 entries, and for each file 152 clusters and 1,216 sectors.
    if (reading.found) {
      ASSERT_LE(reading.entries.size(), 232u);
      ASSERT_LE(reading.freeClusters, 152);
      for (const filesystems::Entry& entry : reading.entries) {
        ASSERT_LE(entry.clusters.size(), 152u);
        ASSERT_LE(entry.pieces.size(), 152u * 8);
        ASSERT_LE(entry.faults.size(), 12u);
      }
      // The plan is built as well, since it must accept a reading with broken chains and still
      // give one file for each entry.
      const plans::Plan plan = filesystems::PlanOf(reading);
      ASSERT_EQ(plan.files.size(), reading.entries.size());
    }
    // Undone from last to first because one offset can be changed twice. If a byte went from 10 to
    // FF and then to 02, the list holds 10 and FF, and only the backward order ends with 10. Each
    // round thus starts from the showcase again.
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) image[it->first] = it->second;
  }
}

}  // namespace
