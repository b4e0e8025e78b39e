/*
 * Builds disk images in memory, reads them back through the file system driver and compares the
 * result with what was put in. The fixture returns each added file's bytes, clusters and slot, so
 * a test can damage tables or entries by hand and still know what should come back. Two ways in
 * are used: ReadDisk goes through the driver and the plan, as a normal or a forced read, while
 * Refusal asks this kind's reader alone and gets its exact words. The middle of the code builds
 * disks of other formats that must be turned down. The last test changes the system track at
 * random, from a fixed seed, and checks limits on what the reader returns.
 */
#include <d88reader/d88_image.h>
#include <filesystems/detail/kinds.h>
#include <filesystems/file_system.h>
#include <fs_disk.h>
#include <gtest/gtest.h>
#include <n88_basic_images.h>
#include <plans/plan_run.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fs_test.h"

namespace {

using d88test::Bytes;
using d88test::FsDisk;
using d88test::N88Disk;
using d88test::N88File;
using filesystems::Entry;
using filesystems::Kind;
using filesystems::Reading;
using filesystems::SizeFrom;

using Strings = std::vector<std::string>;

using fstest::Cut;

// A disk read as the driver reads it, and each file's bytes through its
// plan (the kind has no folders: files[i] is entries[i]'s).
struct Read {
  Reading reading;
  std::vector<Bytes> files;
};

// With forced set, the driver is told the kind and must read the disk as such; otherwise it gets
// null and picks the kind itself. The checks on opening are EXPECT and not ASSERT, because gtest's
// ASSERT can only return from a void function.
Read ReadDisk(const Bytes& bytes, bool forced = false) {
  D88Image image;
  EXPECT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
  EXPECT_TRUE(image.SelectDisk(0));
  const Kind kind = Kind::kN88Basic;
  Read read;
  read.reading = filesystems::ReadFileSystem(image, forced ? &kind : nullptr);
  const plans::Plan plan = filesystems::PlanOf(read.reading);
  // The bytes are cut from the image piece by piece as the plan says, so a wrong track, sector id
  // or length in the plan shows up as wrong content and not just as a wrong number.
  for (const plans::File& file : plan.files) read.files.push_back(Cut(image, file));
  return read;
}

// This kind's own answer, whatever the kinds tried before it would say:
// its refusal, or "read as VARIANT".
std::string Refusal(const Bytes& bytes) {
  D88Image image;
  EXPECT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
  EXPECT_TRUE(image.SelectDisk(0));
  filesystems::detail::DiskSectors disk(image);
  Reading reading;
  std::string why;
  // Calling the reader directly skips the choice between kinds. Through ReadDisk a disk might be
  // claimed by another kind, and this kind's reason for refusing would be lost.
  if (filesystems::detail::ReadN88Basic(disk, false, &reading, &why)) {
    return "read as " + reading.variant;
  }
  return why;
}

// Bytes that differ from file to file and from offset to offset.
Bytes Distinct(int seed, size_t length) {
  Bytes out(length);
  for (size_t i = 0; i < length; ++i) {
    // The i / 256 term keeps sectors apart: i * 13 alone repeats every 256 bytes, so all sectors
    // of a file would be equal and a swapped pair would go unnoticed. With seed 1, offset 0 gives
    // 71 and offset 256 gives 72.
    out[i] = uint8_t((i * 13 + size_t(seed) * 71 + i / 256) & 0xFF);
  }
  return out;
}

Bytes B(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A disk of one value in every 256-byte sector (a 2HD disk's FM track 0
// keeps the fixture's bytes).
Bytes Blank(const char* geometry, uint8_t value) {
  FsDisk disk(d88test::NamedGeometry(geometry));
  const d88test::Geometry& g = disk.GetGeometry();
  for (int l = 0; l < disk.LogicalCount(); ++l) {
    // Logical sectors run through a track, then the other head, then the next cylinder. With 16
    // sectors and 2 heads, sector 40 is on track 2, which is cylinder 1, head 0.
    const int track = l / g.sectors;
    // The size is asked track by track, since one disk can mix sizes: the 128-byte sectors of an
    // FM track 0 fail this test and are left alone.
    if (disk.SectorSize(track / g.heads, track % g.heads) == 256) disk.Fill(l, value);
  }
  return disk.Build();
}

// What an empty disk of one layout must report. The reserved count is the number of clusters the
// fresh table marks FE, so clusters - reserved is what is free: 160 - 2 = 158 on 2D.
struct VariantCase {
  const char* variant;
  int clusters;
  int clusterSectors;
  int reserved;
  const char* evidence;
};

// The FE clusters follow from the system track's place. On 2D, 18/1 is track 37 and a track holds
// two clusters, hence 74 and 75; on 1D, 18/0 is track 18, hence 36 and 37. On 2DD a cluster is a
// whole track, so 40/0 is cluster 80. On 2HD, 35/0 is track 70, and clusters 0 and 1 are reserved
// as well.
const VariantCase kVariants[] = {
    {"2d", 160, 8, 2,
     "system track 18/1 (directory R1-12, tables R14-16); FE at clusters 74, 75; 160 clusters "
     "of 8 sectors"},
    {"1d", 80, 8, 2,
     "system track 18/0 (directory R1-12, tables R14-16); FE at clusters 36, 37; 80 clusters "
     "of 8 sectors"},
    {"2dd", 160, 16, 1,
     "system track 40/0 (directory R1-12, tables R14-16); FE at clusters 80; 160 clusters of "
     "16 sectors (a track)"},
    {"1dd", 160, 8, 2,
     "system track 37/0 (directory R1-12, tables R14-16); FE at clusters 74, 75; 160 clusters "
     "of 8 sectors"},
    {"2hd26fm", 154, 26, 3,
     "system track 35/0 (directory R1-22, tables R24-26); FE at clusters 0, 1, 70; 154 "
     "clusters of 26 sectors (a track)"},
    {"2hd26", 154, 26, 3,
     "system track 35/0 (directory R1-22, tables R24-26); FE at clusters 0, 1, 70; 154 "
     "clusters of 26 sectors (a track)"},
};

// The evidence is compared word for word, so any change to the reader's wording or to a layout's
// numbers must be made in kVariants too.
TEST(N88Basic, AnEmptyDiskOfEachVariantIsFoundWithEveryClusterFree) {
  for (const VariantCase& c : kVariants) {
    N88Disk disk(c.variant);
    const Read read = ReadDisk(disk.Build());
    const Reading& r = read.reading;
    ASSERT_TRUE(r.found) << c.variant << ": " << r.why;
    EXPECT_EQ(r.kind, Kind::kN88Basic) << c.variant;
    EXPECT_EQ(r.code, filesystems::NameCode::kJisX0201) << c.variant;
    EXPECT_EQ(r.variant, c.variant);
    EXPECT_EQ(r.evidence, c.evidence) << c.variant;
    EXPECT_TRUE(r.entries.empty()) << c.variant;
    EXPECT_EQ(r.freeClusters, c.clusters - c.reserved) << c.variant;
    EXPECT_EQ(r.clusterBytes, c.clusterSectors * 256) << c.variant;
    EXPECT_TRUE(r.faults.empty()) << c.variant;
    EXPECT_TRUE(r.notes.empty()) << c.variant;
  }
}

// Each cluster's sectors, worked out by hand from the layout.
TEST(N88Basic, AClusterIsItsVariantsSectors) {
  struct PlaceCase {
    const char* variant;
    int cluster;
    int c, h, first, last;
  };
  // On 2D, cluster 76 is the first half of track 38, so 19/0 sectors 1 to 8, and 77 is the second
  // half. On 1D the tracks are all on head 0, so cluster 3 is the second half of cylinder 1 and
  // not of 0/1.
  const PlaceCase cases[] = {
      {"2d", 76, 19, 0, 1, 8},   {"2d", 77, 19, 0, 9, 16},      {"2d", 3, 0, 1, 9, 16},
      {"2d", 159, 39, 1, 9, 16}, {"1d", 3, 1, 0, 9, 16},        {"1d", 79, 39, 0, 9, 16},
      {"1dd", 100, 50, 0, 1, 8}, {"1dd", 159, 79, 0, 9, 16},    {"2dd", 81, 40, 1, 1, 16},
      {"2dd", 6, 3, 0, 1, 16},   {"2hd26fm", 71, 35, 1, 1, 26}, {"2hd26fm", 153, 76, 1, 1, 26},
  };
  for (const PlaceCase& c : cases) {
    const std::string what = std::string(c.variant) + " cluster " + std::to_string(c.cluster);
    N88Disk disk(c.variant);
    // The data fills the cluster exactly, so the last sector count is the full one and every
    // sector of the cluster must turn up as a piece.
    const N88File file = disk.Add(
        "F", "", 0x00, Distinct(c.cluster, size_t(disk.ClusterSectors()) * 256), {c.cluster});
    const Read read = ReadDisk(disk.Build());
    ASSERT_EQ(read.reading.entries.size(), 1u) << what;
    const Entry& e = read.reading.entries[0];
    ASSERT_EQ(e.pieces.size(), size_t(c.last - c.first + 1)) << what;
    for (size_t i = 0; i < e.pieces.size(); ++i) {
      const filesystems::Piece& p = e.pieces[i];
      // The track number counts both heads even on a one-sided disk: cluster 79 of 1D lies on
      // cylinder 39, head 0, and is expected at track 78, not 39.
      EXPECT_EQ(p.track, 2 * c.c + c.h) << what;
      EXPECT_EQ(p.id.c, c.c) << what;
      EXPECT_EQ(p.id.h, c.h) << what;
      EXPECT_EQ(p.id.r, c.first + int(i)) << what;
      // Size code 1 stands for 128 << 1 = 256 bytes, which must agree with the piece's length.
      EXPECT_EQ(p.id.n, 1) << what;
      EXPECT_EQ(p.offset, 0) << what;
      EXPECT_EQ(p.length, 256) << what;
    }
    EXPECT_EQ(e.clusters, std::vector<int>{c.cluster}) << what;
    EXPECT_EQ(read.files[0], file.bytes) << what;
  }
}

TEST(N88Basic, FilesOnEachVariantReadWholeThroughTheirPlans) {
  for (const VariantCase& v : kVariants) {
    N88Disk disk(v.variant);
    const size_t cluster = size_t(disk.ClusterSectors()) * 256;
    struct FileCase {
      const char* name;
      const char* extension;
      uint8_t attribute;
      Bytes data;
      std::vector<int> clusters;
      const char* type;
    };
    // An empty cluster list leaves the placing to the fixture. On 2D, MANY is 3 * 2048 + 1024 + 5
    // = 7173 bytes, so four clusters with 5 sectors used in the last. FRAG starts on the disk's
    // last cluster and then jumps back to 5 and on to 30, which fails a reader that takes clusters
    // in rising order.
    const FileCase files[] = {
        {"SHORT", "TXT", 0x00, Distinct(1, 100), {}, "ascii"},
        {"ONE", "BIN", 0x01, Distinct(2, cluster), {}, "machine"},
        {"MANY", "", 0x80, Distinct(3, cluster * 3 + cluster / 2 + 5), {}, "basic"},
        {"FRAG", "DAT", 0x00, Distinct(4, cluster * 2 + 300), {v.clusters - 1, 5, 30}, "ascii"},
        {"EMPTY", "", 0x00, Bytes(), {}, "ascii"},
    };
    std::vector<N88File> added;
    for (const FileCase& f : files) {
      added.push_back(disk.Add(f.name, f.extension, f.attribute, f.data, f.clusters));
    }
    const Read read = ReadDisk(disk.Build());
    const Reading& r = read.reading;
    ASSERT_TRUE(r.found) << v.variant << ": " << r.why;
    ASSERT_EQ(r.entries.size(), added.size()) << v.variant;
    int taken = 0;
    for (size_t i = 0; i < added.size(); ++i) {
      const Entry& e = r.entries[i];
      const std::string what = std::string(v.variant) + " " + files[i].name;
      Bytes name = B(files[i].name);
      // The name is expected as the directory stores it, filled with spaces to 6 bytes, and the
      // extension to 3. Taking the filling off belongs to the path, not to these fields.
      name.resize(6, 0x20);
      Bytes extension = B(files[i].extension);
      extension.resize(3, 0x20);
      EXPECT_EQ(e.name, name) << what;
      EXPECT_EQ(e.extension, extension) << what;
      EXPECT_EQ(e.parent, -1) << what;
      EXPECT_FALSE(e.isFolder) << what;
      EXPECT_EQ(e.type, files[i].type) << what;
      EXPECT_EQ(e.attributes, files[i].attribute) << what;
      EXPECT_EQ(e.sizeFrom, SizeFrom::kSectors) << what;
      // The fixture's bytes are whole sectors, so this is the rounded size. SHORT has 100 bytes of
      // data but must read as 256.
      EXPECT_EQ(e.size, int64_t(added[i].bytes.size())) << what;
      EXPECT_EQ(e.clusters, added[i].clusters) << what;
      EXPECT_TRUE(e.faults.empty()) << what << ": " << (e.faults.empty() ? "" : e.faults[0]);
      EXPECT_EQ(e.stop, -1) << what;
      EXPECT_EQ(read.files[i], added[i].bytes) << what;
      // The data first, then the rest of the last sector as it was.
      ASSERT_GE(read.files[i].size(), files[i].data.size()) << what;
      EXPECT_TRUE(std::equal(files[i].data.begin(), files[i].data.end(), read.files[i].begin()))
          << what;
      // Adding up the clusters that were read ties the chains to the free count below: a cluster
      // lost from a chain or counted twice makes the two disagree.
      taken += int(e.clusters.size());
    }
    EXPECT_EQ(r.freeClusters, v.clusters - v.reserved - taken) << v.variant;
    EXPECT_TRUE(r.faults.empty()) << v.variant;
  }
}

// The size comes from the chain alone, as full clusters plus the sectors its last link counts. On
// 2D, 2049 bytes are one cluster of 2048 and one sector more, so 2304. An empty file still has a
// cluster with one sector used, so it reads as 256 bytes and not as none.
TEST(N88Basic, AFileIsItsUsedSectorsWhole) {
  struct SizeCase {
    const char* what;
    size_t length;
    int64_t size;
    size_t clusters;
  };
  const SizeCase cases[] = {
      {"an empty file takes a sector", 0, 256, 1}, {"one byte", 1, 256, 1},
      {"one sector exactly", 256, 256, 1},         {"a byte into the next sector", 257, 512, 1},
      {"one cluster exactly", 2048, 2048, 1},      {"a byte into the next cluster", 2049, 2304, 2},
  };
  for (const SizeCase& c : cases) {
    N88Disk disk("2d");
    // Putting 1A at the end of the data shows that the reader neither stops at it nor cuts it off;
    // the size stays a multiple of 256.
    Bytes data = Distinct(9, c.length);
    // A text's end mark is kept, with what follows it in its sector.
    if (!data.empty()) data.back() = 0x1A;
    const N88File file = disk.Add("TEXT", "ASC", 0x00, data);
    const Read read = ReadDisk(disk.Build());
    ASSERT_EQ(read.reading.entries.size(), 1u) << c.what;
    const Entry& e = read.reading.entries[0];
    EXPECT_EQ(e.sizeFrom, SizeFrom::kSectors) << c.what;
    EXPECT_EQ(e.size, c.size) << c.what;
    EXPECT_EQ(e.clusters.size(), c.clusters) << c.what;
    ASSERT_EQ(read.files[0].size(), size_t(c.size)) << c.what;
    EXPECT_EQ(read.files[0], file.bytes) << c.what;
    if (!data.empty()) {
      EXPECT_EQ(read.files[0][c.length - 1], 0x1A) << c.what;
    }
  }
}

// A table byte below the cluster count links to the next cluster, and C0 + n ends the chain with n
// sectors used, n from 1 to the cluster's size. What was followed before a fault is kept, and a
// cluster whose link is bad counts whole: C0 on cluster 13 gives 4 * 8 = 32 sectors, while the
// sound chain gives 3 * 8 + 3 = 27. A fault at the start cluster leaves no clusters and a size of
// 0.
TEST(N88Basic, AChainStopsAtItsFirstFault) {
  struct ChainCase {
    const char* what;
    const char* variant;
    std::vector<std::pair<int, uint8_t>> table;  // set after the file
    int start;                                   // -1: as added
    Strings faults;
    std::vector<int> clusters;
    int sectors;
  };
  // The file runs 10, 11, 12, 13, its last cluster 3 sectors used.
  const ChainCase cases[] = {
      {"sound", "2d", {}, -1, {}, {10, 11, 12, 13}, 27},
      {"start out of range", "2d", {}, 200, {"start cluster 200 is out of range"}, {}, 0},
      {"start free", "2d", {}, 100, {"start cluster 100 is free"}, {}, 0},
      {"start reserved", "2d", {}, 74, {"start cluster 74 is reserved"}, {}, 0},
      {"reaches a free cluster",
       "2d",
       {{11, 20}},
       -1,
       {"chain reaches free cluster 20"},
       {10, 11},
       16},
      {"reaches a reserved cluster",
       "2d",
       {{11, 75}},
       -1,
       {"chain reaches reserved cluster 75"},
       {10, 11},
       16},
      {"past the last",
       "2d",
       {{12, 0xA5}},
       -1,
       {"chain reaches cluster 165, past the last (159)"},
       {10, 11, 12},
       24},
      {"loops back",
       "2d",
       {{13, 11}},
       -1,
       {"chain loops back to cluster 11"},
       {10, 11, 12, 13},
       32},
      {"loops on itself", "2d", {{10, 10}}, -1, {"chain loops back to cluster 10"}, {10}, 8},
      {"no sector used",
       "2d",
       {{13, 0xC0}},
       -1,
       {"last cluster 13 marks 0 sectors used (C0)"},
       {10, 11, 12, 13},
       32},
      {"more sectors than a cluster",
       "2d",
       {{13, 0xC9}},
       -1,
       {"last cluster 13 marks 9 sectors used, more than its 8 (C9)"},
       {10, 11, 12, 13},
       32},
      {"a value of no meaning",
       "2d",
       {{11, 0xFD}},
       -1,
       {"last cluster 11 marks 61 sectors used, more than its 8 (FD)"},
       {10, 11},
       16},
      {"a whole track used", "2dd", {{13, 0xD0}}, -1, {}, {10, 11, 12, 13}, 64},
      {"more sectors than a track",
       "2dd",
       {{13, 0xD1}},
       -1,
       {"last cluster 13 marks 17 sectors used, more than its 16 (D1)"},
       {10, 11, 12, 13},
       64},
      {"past the last of 1D",
       "1d",
       {{10, 0x50}},
       -1,
       {"chain reaches cluster 80, past the last (79)"},
       {10},
       8},
      {"start past the last of 1D", "1d", {}, 80, {"start cluster 80 is out of range"}, {}, 0},
      {"2HD's last end code", "2hd26fm", {{13, 0xDA}}, -1, {}, {10, 11, 12, 13}, 104},
      {"past 2HD's last end code",
       "2hd26fm",
       {{13, 0xDB}},
       -1,
       {"last cluster 13 marks 27 sectors used, more than its 26 (DB)"},
       {10, 11, 12, 13},
       104},
  };
  for (const ChainCase& c : cases) {
    N88Disk disk(c.variant);
    const int per = disk.ClusterSectors();
    // Three full clusters and three sectors, less 10 bytes: the short last sector still counts as
    // used, so the last link is C3 in each variant.
    disk.Add("FILE", "", 0x00, Distinct(5, size_t(per * 3 + 3) * 256 - 10), {10, 11, 12, 13});
    // The table is changed after the file is added, because Add writes the chain itself and would
    // overwrite the damage.
    for (const auto& [cluster, value] : c.table) disk.SetTable(cluster, value);
    // Byte 0A of an entry is its start cluster. Changing it leaves the chain 10 to 13 whole in the
    // table, so the fault comes from the start alone.
    if (c.start >= 0) disk.Entry(0)[0x0A] = uint8_t(c.start);
    FsDisk& fs = disk.Disk();
    Bytes expected;
    // Counts down the sectors still expected over the whole chain, so that only the last cluster
    // is cut short. For the sound case it takes 8, 8, 8 and then 3 sectors, and the inner loop
    // breaks on the fourth.
    int left = c.sectors;
    for (const int k : c.clusters) {
      for (const N88Disk::Place& p : disk.ClusterPlaces(k)) {
        if (left-- <= 0) break;
        const uint8_t* data = fs.Sector(p.c, p.h, p.r);
        expected.insert(expected.end(), data, data + 256);
      }
    }
    const Read read = ReadDisk(disk.Build());
    ASSERT_TRUE(read.reading.found) << c.what << ": " << read.reading.why;
    ASSERT_EQ(read.reading.entries.size(), 1u) << c.what;
    const Entry& e = read.reading.entries[0];
    EXPECT_EQ(e.faults, c.faults) << c.what;
    // In each faulty case here there is exactly one fault, so a stopped chain has 0 here, and a
    // sound one -1.
    EXPECT_EQ(e.stop, c.faults.empty() ? -1 : 0) << c.what;
    EXPECT_EQ(e.clusters, c.clusters) << c.what;
    EXPECT_EQ(e.size, int64_t(c.sectors) * 256) << c.what;
    EXPECT_EQ(read.files[0], expected) << c.what;
  }
}

TEST(N88Basic, TwoFilesOnOneClusterAreToldByTheDriver) {
  N88Disk disk("2d");
  // 3000 bytes take 12 sectors, so cluster 20 in full and 4 sectors of 21.
  disk.Add("A", "", 0x00, Distinct(1, 3000), {20, 21});
  disk.Add("B", "", 0x00, Distinct(2, 100), {30});
  // B's chain now runs from 30 into A's last cluster, where it finds a proper end code. Each chain
  // is sound by itself, so the fault can only be found by comparing the files. Both keep their
  // clusters, and each is told the other's name.
  disk.SetTable(30, 21);
  const Read read = ReadDisk(disk.Build());
  ASSERT_EQ(read.reading.entries.size(), 2u);
  EXPECT_EQ(read.reading.entries[1].clusters, (std::vector<int>{30, 21}));
  EXPECT_EQ(read.reading.entries[0].faults, Strings{"shares cluster 21 with B"});
  EXPECT_EQ(read.reading.entries[1].faults, Strings{"shares cluster 21 with A"});
}

// Damage to the table copies or the directory is reported on the disk and not on the files. The
// first whole copy is the one used, and the later ones are compared with it, giving one fault per
// copy that names its lowest differing cluster. Copies are counted from 0 in SetTableCopy but from
// 1 in the messages, and they lie in sectors 14, 15 and 16.
TEST(N88Basic, TheDisksOwnFaults) {
  struct DiskCase {
    const char* what;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*damage)(N88Disk&);
    Strings faults;
    Strings paths;              // the files still read
    std::vector<int> clusters;  // the first file's chain
  };
  // A at 20, 21 and B at 30 in directory sector 1; C at 40 in sector 3.
  const DiskCase cases[] = {
      {"copy 2 differs",
       [](N88Disk& d) { d.SetTableCopy(1, 21, 0xC1); },
       {"copy 2 differs from copy 1 at cluster 21; copy 1 used"},
       {"A", "B", "C"},
       {20, 21}},
      {"copies 2 and 3 differ",
       [](N88Disk& d) {
         // Copy 2 is changed at cluster 120 before 21, yet the fault names 21: the comparison goes
         // by cluster number and stops at the first difference.
         d.SetTableCopy(2, 100, 0xC1);
         d.SetTableCopy(1, 120, 0xFE);
         d.SetTableCopy(1, 21, 0xFF);
       },
       {"copy 2 differs from copy 1 at cluster 21; copy 1 used",
        "copy 3 differs from copy 1 at cluster 100; copy 1 used"},
       {"A", "B", "C"},
       {20, 21}},
      {"copy 1 lost, copy 2 used",
       [](N88Disk& d) {
         // Copy 1 is first made to say that cluster 21 is free. If any of it were still used, A's
         // chain would break there instead of reading as 20, 21.
         d.SetTableCopy(0, 21, 0xFF);
         d.Disk().Drop(18, 1, 14);
       },
       {"table sector 18/1/14/1 not found"},
       {"A", "B", "C"},
       {20, 21}},
      {"copy 1 short, copy 2 used, copy 3 differs",
       [](N88Disk& d) {
         // The 100 bytes left would still cover clusters 20, 21, 30 and 40, but a short copy is
         // passed over as a whole. Copy 3 is then measured against copy 2.
         d.Disk().Cut(18, 1, 14, 100);
         d.SetTableCopy(2, 21, 0xC8);
       },
       {"table sector 18/1/14/1 holds 100 of 256 bytes",
        "copy 3 differs from copy 2 at cluster 21; copy 2 used"},
       {"A", "B", "C"},
       {20, 21}},
      {"a directory sector lost",
       [](N88Disk& d) { d.Disk().Drop(18, 1, 3); },
       {"directory sector 18/1/3/1 not found"},
       {"A", "B"},
       {20, 21}},
      {"the first directory sector short",
       [](N88Disk& d) { d.Disk().Cut(18, 1, 1, 200); },
       {"directory sector 18/1/1/1 holds 200 of 256 bytes"},
       {"C"},
       {40}},
  };
  for (const DiskCase& c : cases) {
    N88Disk disk("2d");
    disk.Add("A", "", 0x00, Distinct(1, 3000), {20, 21});
    disk.Add("B", "", 0x00, Distinct(2, 100), {30});
    const N88File moved = disk.Add("C", "", 0x00, Distinct(3, 100), {40});
    // Moving the entry puts C in another directory sector than A and B, so that losing one sector
    // leaves the other's files. Its data and chain stay where they are.
    std::memmove(disk.Entry(32), disk.Entry(moved.slot), 16);
    std::memset(disk.Entry(moved.slot), 0xFF, 16);
    // Without this, C would follow unused slots (FF). A first byte of 00 marks a slot as deleted,
    // so the directory runs on to slot 32 without a gap.
    for (int slot = 2; slot < 32; ++slot) disk.Entry(slot)[0] = 0x00;  // deleted
    c.damage(disk);
    const Read read = ReadDisk(disk.Build());
    ASSERT_TRUE(read.reading.found) << c.what << ": " << read.reading.why;
    EXPECT_EQ(read.reading.faults, c.faults) << c.what;
    Strings paths;
    for (const Entry& e : read.reading.entries) paths.push_back(e.path);
    EXPECT_EQ(paths, c.paths) << c.what;
    ASSERT_FALSE(read.reading.entries.empty()) << c.what;
    EXPECT_EQ(read.reading.entries[0].clusters, c.clusters) << c.what;
    EXPECT_TRUE(read.reading.entries[0].faults.empty()) << c.what;
    // The free count comes from the table and not from the files found: 2 system clusters, 2 for A
    // and 1 each for B and C. It is the same when a lost directory sector hides a file.
    EXPECT_EQ(read.reading.freeClusters, 160 - 2 - 4) << c.what;
  }
}

// Bit 80 makes a file basic and wins over bit 01, which makes it machine; with neither it is
// ascii. Bits 10 and 40 change nothing in the type, and bit 20 only adds a note. A deleted entry
// is dropped silently, whereas a misshapen one is read and noted.
TEST(N88Basic, EntriesTheirTypesAndWhatIsSkipped) {
  N88Disk disk("2d");
  struct EntryCase {
    const char* name;
    uint8_t attribute;
    const char* type;
    Strings notes;
  };
  const EntryCase cases[] = {
      {"BASIC", 0x80, "basic", {}},
      {"MACH", 0x01, "machine", {}},
      {"TEXT", 0x00, "ascii", {}},
      {"BOTH", 0x81, "basic", {}},
      {"LOCKED", 0x90, "basic", {}},
      {"VERIFY", 0x41, "machine", {}},
      {"CODED", 0xA0, "basic", {"encoded (attribute 20): its bytes are as stored, not decoded"}},
  };
  std::vector<N88File> added;
  for (size_t i = 0; i < std::size(cases); ++i) {
    added.push_back(disk.Add(cases[i].name, "", cases[i].attribute, Distinct(int(i), 300)));
  }
  // A deleted entry (its fields kept), a misshapen one, and a file after
  // an unused one.
  const N88File gone = disk.Add("GONE", "", 0x00, Distinct(20, 300));
  const N88File odd = disk.Add("ODD", "", 0x00, Distinct(22, 300));
  // The last five bytes of an entry, 0B to 0F, are FF on a proper one. One wrong byte among them
  // is enough for the note, but the name, start cluster and data are still good.
  disk.Entry(odd.slot)[0x0E] = 0x00;
  const N88File late = disk.Add("LATE", "", 0x00, Distinct(21, 300));
  disk.Entry(gone.slot)[0] = 0x00;
  // Slot 40 is in the third directory sector, with unused slots before it. A reader that stopped
  // at the first FF would miss LATE.
  std::memmove(disk.Entry(40), disk.Entry(late.slot), 16);
  std::memset(disk.Entry(late.slot), 0xFF, 16);
  const Read read = ReadDisk(disk.Build());
  const Reading& r = read.reading;
  ASSERT_TRUE(r.found) << r.why;
  Strings paths;
  for (const Entry& e : r.entries) paths.push_back(e.path);
  EXPECT_EQ(paths,
            (Strings{"BASIC", "MACH", "TEXT", "BOTH", "LOCKED", "VERIFY", "CODED", "ODD", "LATE"}));
  ASSERT_EQ(r.entries.size(), 9u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(r.entries[i].type, cases[i].type) << cases[i].name;
    EXPECT_EQ(r.entries[i].attributes, cases[i].attribute) << cases[i].name;
    EXPECT_EQ(r.entries[i].notes, cases[i].notes) << cases[i].name;
    EXPECT_EQ(read.files[i], added[i].bytes) << cases[i].name;
  }
  EXPECT_EQ(r.entries[7].notes, Strings{"its entry's last five bytes are not FF"});
  EXPECT_EQ(read.files[7], odd.bytes);
  EXPECT_EQ(read.files[8], late.bytes);
  EXPECT_EQ(r.notes,
            Strings{"entries follow an unused one (FF): the directory was read on past it"});
}

// Names become paths that a host can hold. Bytes from A1 to DF are half-width katakana and turn
// into three UTF-8 bytes each, as B9 into U+FF79. Characters a host refuses, a final dot and the
// percent sign itself are written as % and two hex digits.
TEST(N88Basic, NamesTakeTheHostNameRule) {
  struct NameCase {
    std::string name;
    std::string extension;
    std::string path;
  };
  // The order matters: "a" clashes with "A" when case is ignored, and it gets ~3 because ~2 is
  // held by "A~2", which comes after it in the directory. CON is a device name on Windows with or
  // without an extension, so its first letter is escaped in both. A name of spaces only becomes a
  // single %20.
  const NameCase cases[] = {
      {"\xB9\xDE\xB0\xD1", "", "\xEF\xBD\xB9\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x91"},
      {"\xB1", "\xB2", "\xEF\xBD\xB1.\xEF\xBD\xB2"},
      {"A/B", "", "A%2FB"},
      {"CON", "", "%43ON"},
      {"CON", "BAS", "%43ON.BAS"},
      {"A", "", "A"},
      {"a", "", "a~3"},
      {"A~2", "", "A~2"},
      {"END.", "", "END%2E"},
      {"X", "A.", "X.A%2E"},
      {"100%", "", "100%25"},
      {"", "", "%20"},
      {"", "BAS", "%20.BAS"},
      {std::string("\x01\x7F\x80", 3), "", "%01%7F%80"},
  };
  N88Disk disk("2d");
  for (size_t i = 0; i < std::size(cases); ++i) {
    disk.Add(cases[i].name, cases[i].extension, 0x00, Distinct(int(i), 10));
  }
  const Read read = ReadDisk(disk.Build());
  ASSERT_EQ(read.reading.entries.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(read.reading.entries[i].path, cases[i].path) << i;
  }
}

// Disks of the other kinds, laid out by hand as far as their own
// detection and this kind's look at them need.
Bytes FatDisk(const std::string& geometry) {
  // Lays out a boot sector with its parameter block, two allocation tables and an empty root
  // directory. No sector has 256 bytes, so this kind finds no system track to look at.
  FsDisk disk(d88test::NamedGeometry(geometry));
  const d88test::Geometry& g = disk.GetGeometry();
  const int bytes = 128 << g.n;
  const bool twoHd = geometry == "2hd";
  uint8_t* boot = disk.Logical(0);
  const uint8_t head[] = {0xEB, 0x1C, 0x90, 'N', 'E', 'C', ' ', '2', '.', '0', '0'};
  std::memcpy(boot, head, sizeof head);
  const int total = disk.LogicalCount();
  const uint8_t media = twoHd ? 0xFE : 0xFB;
  // Bytes a sector, a cluster, reserved, tables, root entries, sectors,
  // media, table sectors, a track, heads.
  const uint8_t block[] = {uint8_t(bytes & 0xFF),
                           uint8_t(bytes >> 8),
                           uint8_t(twoHd ? 1 : 2),
                           1,
                           0,
                           2,
                           uint8_t(twoHd ? 192 : 112),
                           0,
                           uint8_t(total & 0xFF),
                           uint8_t(total >> 8),
                           media,
                           2,
                           0,
                           uint8_t(g.sectors),
                           0,
                           2,
                           0};
  // The block starts at offset 0B, after the 3-byte jump and the 8-byte maker's name. Its two-byte
  // values are stored low byte first, so 1,024 bytes a sector is 00 04.
  std::memcpy(boot + 0x0B, block, sizeof block);
  // Clears both tables and the root directory. With 112 root entries of 32 bytes in 512-byte
  // sectors these are 2 * 2 + 7 = 11 sectors after the boot sector, so 1 to 11.
  for (int l = 1; l < 12; ++l) disk.Fill(l, 0x00);
  for (int copy = 0; copy < 2; ++copy) {
    // Each table is two sectors long, so the copies start at sectors 1 and 3. The three bytes set
    // are the two reserved 12-bit entries, with the media byte first.
    uint8_t* fat = disk.Logical(1 + copy * 2);
    fat[0] = media, fat[1] = 0xFF, fat[2] = 0xFF;
  }
  return disk.Build();
}

// Clusters here start four tracks into the disk and their table bytes five bytes into the sector.
// 18/1 is track 37, so with two clusters a track it is (37 - 4) * 2 = 66 and 67; on 2DD 40/0 is
// track 80, so 80 - 4 = 76.
Bytes FBasicDisk(const std::string& geometry) {
  FsDisk disk(d88test::NamedGeometry(geometry));
  for (int l = 0; l < disk.LogicalCount(); ++l) disk.Fill(l, 0xFF);
  const bool twoD = geometry == "2d";
  disk.Sector(0, 0, 3)[0] = twoD ? 'S' : 'E';
  uint8_t* table = disk.Sector(1, 0, 1);
  table[0] = 0x00;
  // A file over the clusters where this kind keeps its system track: 18/1
  // on 2D (clusters 66, 67 of 8 sectors), 40/0 on 2DD (cluster 76, a track).
  if (twoD) {
    table[5 + 66] = 67;
    table[5 + 67] = 0xC7;
  } else {
    table[5 + 76] = 0xC7;
  }
  uint8_t* entry = disk.Sector(1, 0, 4);
  std::memcpy(entry, "PROGRAM ", 8);
  std::memset(entry + 8, 0x00, 3);
  entry[0x0B] = 0x02, entry[0x0C] = 0x00, entry[0x0D] = 0x00;
  entry[0x0E] = twoD ? 66 : 76;
  // These sectors lie where this kind expects its directory and tables. Each has its own seed, so
  // sectors 14, 15 and 16 differ at every offset, and the refusal counts all 160 clusters.
  for (int r = 1; r <= 16; ++r) {
    const Bytes data = Distinct(r, 256);
    std::memcpy(disk.Sector(twoD ? 18 : 40, twoD ? 1 : 0, r), data.data(), 256);
  }
  return disk.Build();
}

Bytes HuBasicDisk(const std::string& geometry) {
  FsDisk disk(d88test::NamedGeometry(geometry));
  for (int l = 0; l < disk.LogicalCount(); ++l) disk.Fill(l, 0x00);
  const bool twoHd = geometry == "2hd26";
  const int tableAt = twoHd ? 28 : 14;
  const int directoryAt = twoHd ? 32 : 16;
  uint8_t* table = disk.Logical(tableAt);
  table[0] = 0x01, table[1] = 0x8F;
  if (twoHd) table[1] = 0x02, table[2] = 0x8F;
  for (int l = directoryAt; l < directoryAt + 16; ++l) disk.Fill(l, 0xFF);
  // A file over the track where this kind keeps its system track (18/1,
  // 40/0, 35/0), in clusters of 16 sectors.
  const int track = twoHd ? 70 : geometry == "2d" ? 37 : 80;
  const int perTrack = disk.GetGeometry().sectors;
  // Clusters of 16 sectors need not start with a track. On 2HD track 70 covers logical sectors
  // 1820 to 1845, so the file takes clusters 113 to 115, which are sectors 1808 to 1855. On the
  // other two a track is exactly one cluster.
  const int first = track * perTrack / 16;
  const int last = (track * perTrack + perTrack - 1) / 16;
  // Links each cluster to the next; where the file has a single cluster the loop does nothing and
  // only the end mark is written.
  for (int k = first; k < last; ++k) table[k] = uint8_t(k + 1);
  table[last] = 0x8F;
  uint8_t* entry = disk.Logical(directoryAt);
  entry[0] = 0x01;
  std::memcpy(entry + 1, "GAME         BIN", 16);
  entry[0x12] = 0x00, entry[0x13] = 0x10;
  entry[0x1E] = uint8_t(first), entry[0x1F] = 0x00;
  for (int i = 0; i < 16 * (last - first + 1); ++i) disk.Put(first * 16 + i, 0, Distinct(i, 256));
  return disk.Build();
}

// The kind's own disk with `damage` done to it.
Bytes Damaged(const char* variant, void (*damage)(N88Disk&)) {
  // One file is added before the damage, so the disk would be found if nothing else were done to
  // it and the refusal is due to the damage alone.
  N88Disk disk(variant);
  disk.Add("A", "", 0x00, Distinct(1, 3000));
  damage(disk);
  return disk.Build();
}

// The copies are compared before the system clusters are looked at. The F-BASIC 2D disk shows it:
// its byte for cluster 74 is A4 and not FE, yet the reason given is the copies. On a blank disk
// the copies are equal, so the FE test is the one that speaks.
TEST(N88Basic, DetectionRefusesWhatIsNotThisKind) {
  struct RefuseCase {
    const char* what;
    Bytes image;
    std::string why;
  };
  const auto fixture = [](const char* geometry) {
    return FsDisk(d88test::NamedGeometry(geometry)).Build();
  };
  const std::string none = "no system track of 256-byte sectors at 18/1, 18/0, 40/0, 37/0 or 35/0";
  const RefuseCase cases[] = {
      {"blank 2D", Blank("2d", 0xE5), "2d: table has E5, not FE, at cluster 74"},
      {"blank 1D", Blank("1d", 0xE5), "1d: table has E5, not FE, at cluster 36"},
      {"blank 2DD", Blank("2dd", 0xE5), "2dd: table has E5, not FE, at cluster 80"},
      {"blank 1DD", Blank("1dd", 0xE5), "1dd: table has E5, not FE, at cluster 74"},
      {"blank 2HD", Blank("2hd26fm", 0xE5), "2hd26fm: table has E5, not FE, at cluster 0"},
      {"zeros 2D", Blank("2d", 0x00), "2d: table has 00, not FE, at cluster 74"},
      {"fixture 2D", fixture("2d"), "2d: table copies differ at 159 of 160 clusters"},
      {"fixture 1D", fixture("1d"), "1d: table copies differ at 80 of 80 clusters"},
      {"fixture 2HD", fixture("2hd26fm"), "2hd26fm: table copies differ at 154 of 154 clusters"},
      {"fixture 2HD of 1,024-byte sectors", fixture("2hd"), none},
      {"FAT12 2HD", FatDisk("2hd"), none},
      {"FAT12 640 KB", FatDisk("2dd8"), none},
      {"F-BASIC 2D", FBasicDisk("2d"), "2d: table copies differ at 160 of 160 clusters"},
      {"F-BASIC 2DD", FBasicDisk("2dd"), "2dd: table copies differ at 160 of 160 clusters"},
      {"Hu-BASIC 2D", HuBasicDisk("2d"), "2d: table copies differ at 160 of 160 clusters"},
      {"Hu-BASIC 2DD", HuBasicDisk("2dd"), "2dd: table copies differ at 160 of 160 clusters"},
      {"Hu-BASIC 2HD", HuBasicDisk("2hd26"), "2hd26: table copies differ at 154 of 154 clusters"},
      {"a 1D system track on a two-sided disk",
       [] {
         // Copies a good 1D system track to 18/0 of a two-sided disk. The track by itself would
         // pass as 1D, but the disk has a second side, so it is judged as 2D by what is at 18/1.
         N88Disk one("1d");
         FsDisk two(d88test::NamedGeometry("2d"));
         for (int r = 1; r <= 16; ++r) {
           std::memcpy(two.Sector(18, 0, r), one.Disk().Sector(18, 0, r), 256);
         }
         return two.Build();
       }(),
       "2d: table copies differ at 159 of 160 clusters"},
      {"no FE at a system cluster", Damaged("2d", [](N88Disk& d) { d.SetTable(75, 0xFF); }),
       "2d: table has FF, not FE, at cluster 75"},
      {"copies differ widely",
       Damaged("2d",
               [](N88Disk& d) {
                 // 100 to 140 is 41 clusters, one more than the quarter (40 of 160) that is let
                 // pass.
                 for (int k = 100; k < 141; ++k) d.SetTableCopy(2, k, 0x00);
               }),
       "2d: table copies differ at 41 of 160 clusters"},
      {"entries without their FF bytes",
       Damaged("2d",
               [](N88Disk& d) {
                 // Goes over all 192 slots, 12 sectors of 16 entries, but the unused ones still
                 // start with FF and are not counted.
                 for (int slot = 0; slot < 192; ++slot) d.Entry(slot)[0x0F] = 0x20;
                 // Makes slot 1 a second entry in use by writing its 9 bytes of name and
                 // extension, so that 2 of 2 are misshapen.
                 std::memcpy(d.Entry(1), "B        ", 9);
               }),
       "2d: 2 of 2 entries lack the five FF bytes"},
      {"a table of meaningless values",
       Damaged("2d",
               [](N88Disk& d) {
                 // E0 is neither a cluster number, nor an end code up to C8, nor FE or FF. Eleven
                 // of them are one over a sixteenth of 160.
                 for (int k = 100; k < 111; ++k) d.SetTable(k, 0xE0);
               }),
       "2d: 11 of 160 table entries mean nothing"},
      {"a table mostly FE",
       Damaged("2d",
               [](N88Disk& d) {
                 for (int k = 100; k < 141; ++k) d.SetTable(k, 0xFE);
               }),
       "2d: 41 clusters besides the system's are FE"},
  };
  for (const RefuseCase& c : cases) {
    EXPECT_EQ(Refusal(c.image), c.why) << c.what;
    // The second read goes through the driver, where another kind may rightly claim the disk. It
    // is enough that this kind does not.
    const Read read = ReadDisk(c.image);
    EXPECT_TRUE(!read.reading.found || read.reading.kind != Kind::kN88Basic) << c.what;
  }
}

TEST(N88Basic, ADiskWithAFewFaultsIsStillFound) {
  // Less than detection minds: a quarter of a copy differing, a sixteenth
  // of the values meaning nothing, one entry in four misshapen.
  N88Disk disk("2d");
  for (int i = 0; i < 4; ++i) disk.Add(std::string(1, char('A' + i)), "", 0x00, Distinct(i, 300));
  // The two ranges are kept apart: 100 to 139 differ in one copy, exactly 40 of 160, and 140 to
  // 149 hold 10 values without meaning. One more of either would be refused, as the cases of 41
  // and 11 above show.
  for (int k = 100; k < 140; ++k) disk.SetTableCopy(2, k, 0x00);
  for (int k = 140; k < 150; ++k) disk.SetTable(k, 0xE0);
  disk.Entry(3)[0x0B] = 0x00;
  EXPECT_EQ(Refusal(disk.Build()), "read as 2d");
}

TEST(N88Basic, ALayoutThatFitsTheDiskWinsOverOneThatOnlyHolds) {
  // A 2DD disk holding, as a file's data, what a 2D system track holds
  // where 2D keeps it.
  N88Disk disk("2dd");
  // On 2DD a cluster is a track, so cluster 37 is track 37, or 18/1, the very place of the 2D
  // system track.
  const N88File file = disk.Add("COPY", "", 0x00, Distinct(1, 16 * 256), {37});
  N88Disk other("2d");
  other.Add("OTHER", "", 0x00, Distinct(2, 100));
  for (int r = 1; r <= 16; ++r) {
    // This overwrites the data of COPY, so only its path and clusters are checked below, not its
    // bytes.
    std::memcpy(disk.Disk().Sector(18, 1, r), other.Disk().Sector(18, 1, r), 256);
  }
  EXPECT_EQ(Refusal(disk.Build()), "read as 2dd");
  const Read read = ReadDisk(disk.Build());
  ASSERT_EQ(read.reading.entries.size(), 1u);
  EXPECT_EQ(read.reading.entries[0].path, "COPY");
  EXPECT_EQ(read.reading.entries[0].clusters, file.clusters);
}

// A forced read turns the refusal into a remark: the evidence starts with the reason, then goes on
// to describe the layout. It still fails when there is no track of 256-byte sectors to read as a
// system track.
TEST(N88Basic, ForcedReadsTheLayoutTheDiskHolds) {
  struct ForcedCase {
    const char* what;
    Bytes image;
    bool found;
    std::string variant;
    std::string evidenceStart;
  };
  N88Disk broken("2dd");
  const N88File kept = broken.Add("KEPT", "", 0x80, Distinct(1, 5000));
  // FF marks the system cluster as free, which is enough for a normal read to refuse the disk, but
  // leaves the directory and the file's chain intact.
  broken.SetTable(80, 0xFF);
  const ForcedCase cases[] = {
      {"blank 2D", Blank("2d", 0xE5), true, "2d",
       "as asked, though 2d: table has E5, not FE, at cluster 74; "},
      {"blank 1D", Blank("1d", 0xE5), true, "1d",
       "as asked, though 1d: table has E5, not FE, at cluster 36; "},
      {"blank 2DD", Blank("2dd", 0xE5), true, "2dd",
       "as asked, though 2dd: table has E5, not FE, at cluster 80; "},
      {"blank 1DD", Blank("1dd", 0xE5), true, "1dd",
       "as asked, though 1dd: table has E5, not FE, at cluster 74; "},
      {"blank 2HD", Blank("2hd26fm", 0xE5), true, "2hd26fm",
       "as asked, though 2hd26fm: table has E5, not FE, at cluster 0; "},
      {"a 2DD disk with its system cluster free", broken.Build(), true, "2dd",
       "as asked, though 2dd: table has FF, not FE, at cluster 80; system track 40/0"},
      {"1,024-byte sectors only", FsDisk(d88test::NamedGeometry("2hd")).Build(), false, "", ""},
  };
  for (const ForcedCase& c : cases) {
    const Read read = ReadDisk(c.image, true);
    EXPECT_EQ(read.reading.found, c.found) << c.what << ": " << read.reading.why;
    if (!c.found) {
      EXPECT_EQ(read.reading.why,
                "n88-basic: no system track of 256-byte sectors at 18/1, 18/0, 40/0, 37/0 or "
                "35/0")
          << c.what;
      continue;
    }
    EXPECT_EQ(read.reading.kind, Kind::kN88Basic) << c.what;
    EXPECT_EQ(read.reading.variant, c.variant) << c.what;
    // Only the start is compared, since the rest describes what happens to be in the table of a
    // disk that is not proper.
    EXPECT_EQ(read.reading.evidence.compare(0, c.evidenceStart.size(), c.evidenceStart), 0)
        << c.what << ": " << read.reading.evidence;
  }
  // The forced disk's file reads as it would.
  const Read read = ReadDisk(broken.Build(), true);
  ASSERT_EQ(read.reading.entries.size(), 1u);
  EXPECT_EQ(read.reading.entries[0].clusters, kept.clusters);
  EXPECT_EQ(read.files[0], kept.bytes);
  // KEPT's 5000 bytes take 2 clusters of 4096. The system cluster is not taken off, because the
  // table now says it is free.
  EXPECT_EQ(read.reading.freeClusters, 160 - 2);
}

TEST(N88Basic, Forced2HdReadsTrackZerosOwnSectors) {
  // Cluster 0 is track 0, which has 26 sectors of 128 bytes on this variant. The piece lengths
  // must come from the sectors on the disk and not from the 256 bytes used elsewhere.
  N88Disk disk("2hd26fm");
  // Cluster 0 given to a file: only a forced read follows it.
  disk.SetTable(0, 0xFF);
  const N88File file = disk.Add("BOOT", "", 0x01, Distinct(1, 26 * 128), {0});
  EXPECT_EQ(Refusal(disk.Build()), "2hd26fm: table has DA, not FE, at cluster 0");
  const Read read = ReadDisk(disk.Build(), true);
  ASSERT_EQ(read.reading.entries.size(), 1u);
  const Entry& e = read.reading.entries[0];
  ASSERT_EQ(e.pieces.size(), 26u);
  for (size_t i = 0; i < e.pieces.size(); ++i) {
    EXPECT_EQ(e.pieces[i].track, 0) << i;
    EXPECT_EQ(e.pieces[i].id.n, 0) << i;
    EXPECT_EQ(e.pieces[i].id.r, int(i) + 1) << i;
    EXPECT_EQ(e.pieces[i].length, 128) << i;
  }
  // 3328 bytes: counting 26 sectors at 256 bytes each would give twice as much.
  EXPECT_EQ(e.size, 26 * 128);
  EXPECT_EQ(read.files[0], file.bytes);
}

TEST(N88Basic, TheShowcase) {
  const Read read = ReadDisk(d88test::N88BasicShowcase());
  const Reading& r = read.reading;
  ASSERT_TRUE(r.found) << r.why;
  EXPECT_EQ(r.variant, "2d");
  EXPECT_TRUE(r.faults.empty());
  struct ShowCase {
    std::string path;
    std::string type;
    std::vector<int> clusters;
  };
  const ShowCase cases[] = {
      {"HELLO", "basic", {76}},
      {"MON.BIN", "machine", {77}},
      {"README.TXT", "ascii", {78}},
      {"PIECES.DAT", "ascii", {90, 10, 120}},
      {"\xEF\xBD\xB9\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x91", "basic", {79}},
  };
  // Must stop the test on a mismatch, as the loop and the checks after it index the entries and
  // files directly.
  ASSERT_EQ(r.entries.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(r.entries[i].path, cases[i].path);
    EXPECT_EQ(r.entries[i].type, cases[i].type) << cases[i].path;
    EXPECT_EQ(r.entries[i].clusters, cases[i].clusters) << cases[i].path;
    EXPECT_TRUE(r.entries[i].faults.empty()) << cases[i].path;
    EXPECT_EQ(int64_t(read.files[i].size()), r.entries[i].size) << cases[i].path;
  }
  // The machine code starts with its addresses; the text's end mark is
  // inside its last sector, the sector's rest kept.
  ASSERT_GE(read.files[1].size(), 4u);
  EXPECT_EQ(Bytes(read.files[1].begin(), read.files[1].begin() + 4),
            (Bytes{0x00, 0xC0, 0xFF, 0xC4}));
  const Bytes& text = read.files[2];
  // Three sectors of 256 bytes. The end mark at 560 is 48 bytes into the third, so what comes
  // after it up to 768 is kept.
  ASSERT_EQ(text.size(), 768u);
  EXPECT_EQ(text[560], 0x1A);
  EXPECT_EQ(std::string(text.begin(), text.begin() + 14), "10 PRINT \"N88\"");
}

// Where the data of sector r on table entry `track` of a built image lies
// (0 when it is not there).
size_t SectorOffset(const Bytes& image, int track, int r) {
  // A D88 image has a table of track offsets from 20 (hex) on, four bytes each with the low byte
  // first. Track 37 has its offset at 20 + 94 = B4.
  const size_t entry = 0x20 + 4 * size_t(track);
  size_t at = size_t(image[entry]) | size_t(image[entry + 1]) << 8 |
              size_t(image[entry + 2]) << 16 | size_t(image[entry + 3]) << 24;
  // Walks the track from one sector header to the next. A header has 16 bytes, with the sector
  // number at 2 and the data size at 0E, so 256-byte sectors are 272 bytes apart. The walk ends
  // after 64 sectors or where a header would run past the image.
  for (int k = 0; k < 64 && at + 16 <= image.size(); ++k) {
    const size_t size = size_t(image[at + 0x0E]) | size_t(image[at + 0x0F]) << 8;
    if (image[at + 2] == r) return at + 16;
    at += 16 + size;
  }
  return 0;
}

TEST(N88Basic, MutatedSystemTracksReadSafely) {
  Bytes image = d88test::N88BasicShowcase();
  std::vector<size_t> sectors;
  // Track 37 is 18/1, the 2D system track. The offsets are those of the data, so the changes never
  // touch a D88 header and the image must open in every round.
  for (int r = 1; r <= 16; ++r) sectors.push_back(SectorOffset(image, 37, r));
  for (const size_t at : sectors) ASSERT_NE(at, 0u);
  const Bytes original = image;
  // The fixed seed makes a failing round come back on each run. Taking % of the raw numbers keeps
  // the sequence the same with every standard library, which its distributions would not.
  std::mt19937 random(88);
  for (int round = 0; round < 3000; ++round) {
    const int changes = 1 + int(random() % 24);
    for (int i = 0; i < changes; ++i) {
      // Most changes land on the table copies, the rest anywhere on the
      // track; some values are cluster numbers and end codes, so that
      // chains loop and cross rather than end at once.
      const size_t sector = sectors[random() % 4 == 0 ? random() % 16 : 13 + random() % 3];
      const size_t offset = sector + random() % 256;
      const uint32_t what = random() % 4;
      // A quarter of the values are cluster numbers, 0 to 159, and a quarter are C0 to CF, of
      // which C1 to C8 are proper end codes and the others break the chain. The rest can be
      // anything.
      image[offset] = what == 0   ? uint8_t(random() % 160)
                      : what == 1 ? uint8_t(0xC0 + random() % 16)
                                  : uint8_t(random());
    }
    D88Image reader;
    ASSERT_TRUE(reader.OpenMemory(image.data(), image.size()));
    ASSERT_TRUE(reader.SelectDisk(0));
    const Kind kind = Kind::kN88Basic;
    // Even rounds force the kind, so that damage which detection would turn down still reaches the
    // code that reads the directory and chains. Odd rounds go through detection.
    const Reading reading = filesystems::ReadFileSystem(reader, round % 2 == 0 ? &kind : nullptr);
    // 12 directory sectors of 16 entries give at most 192 files.
    ASSERT_LE(reading.entries.size(), 192u);
    ASSERT_LE(reading.faults.size(), 20u);
    for (const Entry& e : reading.entries) {
      // A chain that stops at the first cluster it meets again cannot be longer than the disk's
      // 160 clusters, nor have more pieces than 8 sectors for each.
      ASSERT_LE(e.clusters.size(), 160u);
      ASSERT_LE(e.pieces.size(), 160u * 8);
      ASSERT_LE(e.faults.size(), 12u);
    }
    const plans::Plan plan = filesystems::PlanOf(reading);
    // Each entry keeps its place in the plan even when its chain is broken or empty, which
    // ReadDisk's callers count on when they index files by entry.
    ASSERT_EQ(plan.files.size(), reading.entries.size());
    // Restores the track before the next round. Otherwise the damage would pile up and soon nearly
    // all disks would be refused at once, leaving the chains untested.
    for (const size_t at : sectors) std::memcpy(image.data() + at, original.data() + at, 256);
  }
}

}  // namespace
