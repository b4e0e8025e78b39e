/*
 * Checks how FAT12 disks are recognised, listed and read, by building D88 images in memory,
 * damaging some of them on purpose and comparing the reading with what was written. A test
 * typically fills a Fat12Disk, calls Build(), hands the bytes to Open and looks at the reading's
 * entries, notes and faults. File contents go through PlanOf and Cut, so a listing that looks
 * right but points at the wrong sectors still fails. Damage has to be done before Build(), as the
 * reading sees just the built bytes. The last tests add random damage and images made by mtools.
 */
#include <d88reader/d88_image.h>
#include <fat12_images.h>
#include <filesystems/detail/kinds.h>
#include <filesystems/file_system.h>
#include <fs_disk.h>
#include <gtest/gtest.h>
#include <kept_images.h>
#include <plans/plan_run.h>
#include <test_files.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fs_test.h"

namespace {

using d88test::Bytes;
using d88test::Fat12Data;
using d88test::Fat12Disk;
using d88test::FsDisk;
using filesystems::Entry;
using filesystems::Kind;
using filesystems::Reading;

using fstest::Open;
using fstest::Opened;

// What FAT12 alone says of an image: its reading, or its reason.
bool ReadAsFat12(const Bytes& bytes, bool forced, Reading* reading, std::string* why) {
  // Goes around the detection that Open runs and calls the FAT12 reader directly, so the reason
  // for a refusal comes back alone, without the "fat12: " that DetectionRefuses finds in front of
  // it.
  D88Image image;
  EXPECT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
  EXPECT_TRUE(image.SelectDisk(0));
  filesystems::detail::DiskSectors disk(image);
  return filesystems::detail::ReadFat12(disk, forced, reading, why);
}

using fstest::Cut;

// The plan's file of entry `index` (files only are planned, in order).
const plans::File& PlanFileOf(const Reading& reading, const plans::Plan& plan, size_t index) {
  // Folders have no file in the plan, so an entry's place there is its index less the folders
  // before it. In the showcase DOCS is entry 4 and DOCS/A.TXT entry 5: five entries precede it,
  // one of them a folder, so it is plan file 4. The index must be that of a file; for a folder the
  // count gives the place of the next file.
  size_t file = 0;
  for (size_t i = 0; i < index; ++i) file += reading.entries[i].isFolder ? 0 : 1;
  return plan.files.at(file);
}

// The entry of a file the builder wrote, by its name fields and folder.
int EntryOf(const Reading& reading, const d88test::Fat12File& file) {
  for (size_t i = 0; i < reading.entries.size(); ++i) {
    // Names are compared as the raw directory fields, because a path may be escaped or renamed for
    // the host and would not match what the builder was given.
    const Entry& e = reading.entries[i];
    if (e.isFolder || e.name != file.name || e.extension != file.extension) continue;
    // The builder names a folder by its first cluster, with 0 for the root, so the parent entry is
    // turned into the same number. For a parent without clusters at(0) throws, which fails the
    // test instead of giving a wrong match.
    const int folder = e.parent < 0 ? 0 : reading.entries[size_t(e.parent)].clusters.at(0);
    if (folder == file.folder) return int(i);
  }
  return -1;
}

// Every file the builder wrote reads back whole through its plan.
void ExpectFilesRead(Opened& opened, const Fat12Disk& disk, const std::string& what) {
  // Walks the builder's list and not the reading's, so a file that the reading lost is a failure
  // too. The ASSERT below leaves this function alone; the calling test goes on.
  const plans::Plan plan = filesystems::PlanOf(opened.reading);
  for (const d88test::Fat12File& file : disk.Files()) {
    const int index = EntryOf(opened.reading, file);
    ASSERT_GE(index, 0) << what << ": " << std::string(file.name.begin(), file.name.end());
    const Entry& entry = opened.reading.entries[size_t(index)];
    EXPECT_EQ(entry.size, int64_t(file.data.size())) << what << ": " << entry.path;
    const plans::File& planned = PlanFileOf(opened.reading, plan, size_t(index));
    EXPECT_EQ(planned.length, int64_t(file.data.size())) << what << ": " << entry.path;
    EXPECT_EQ(Cut(opened.image, planned), file.data) << what << ": " << entry.path;
  }
}

// Keeps the order of the reading, so the tests that compare this list check the order of the
// entries as well as their names.
std::vector<std::string> Paths(const Reading& reading) {
  std::vector<std::string> out;
  for (const Entry& e : reading.entries) out.push_back(e.path);
  return out;
}

// Counts in the builder's own table, which gives the reader's free count something independent to
// meet. Entries 0 and 1 stand for no cluster, so on a 2HD disk of 1,221 clusters the loop runs
// from 2 to 1,222.
int64_t FreeInTable(Fat12Disk& disk) {
  int64_t free = 0;
  for (int c = 2; c <= disk.Clusters() + 1; ++c) free += disk.GetEntry(c) == 0 ? 1 : 0;
  return free;
}

// The image a test read, kept for the check that reads every one with the
// formatting tools as well (SORAK_KEEP_IMAGES; else nothing).
Bytes Kept(const Bytes& bytes, const std::string& what) {
  // The suite and test names go in front because labels repeat between tests: "1.44 MB" is used
  // both for an empty disk and for one made by the tools, and the two images need names of their
  // own. Outside a running test there is no test info, and a plain prefix is used.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = test == nullptr
                               ? std::string("Fat12")
                               : std::string(test->test_suite_name()) + "." + test->name();
  d88test::KeepImage(name + "-" + what, bytes);
  return bytes;
}

// Changes the boot sector alone and leaves the variant's layout as it is. With kNone the reader
// finds no parameter block and has to go by the first bytes of the table.
d88test::Fat12Format FormatWith(const std::string& variant, d88test::Fat12Boot boot) {
  d88test::Fat12Format format = d88test::Fat12FormatOf(variant);
  format.boot = boot;
  return format;
}

// The cluster counts follow from the layouts. On 2HD one boot sector, two tables of two sectors
// and six root sectors leave 1,232 - 11 = 1,221 clusters of one sector. On 720 KB the system takes
// 14 sectors, and (1,440 - 14) / 2 gives 713.
TEST(Fat12, EmptyDisksOfEveryVariant) {
  struct EmptyCase {
    const char* what;
    d88test::Fat12Format format;
    const char* variant;
    const char* evidence;
  };
  using d88test::Fat12Boot;
  // The evidence is compared whole, so a change of its wording or number format breaks these cases
  // as much as a wrong count does. The first two differ in the boot sector and must still read
  // alike.
  const EmptyCase cases[] = {
      {"PC-98 2HD", d88test::Fat12FormatOf("2hd"), "2hd",
       "parameter block: 1,024-byte sectors, 1,232 sectors, media FE; 1,221 clusters"},
      {"FM Towns 2HD", FormatWith("2hd", Fat12Boot::kTowns), "2hd",
       "parameter block: 1,024-byte sectors, 1,232 sectors, media FE; 1,221 clusters"},
      {"640 KB", d88test::Fat12FormatOf("2dd8"), "2dd8",
       "parameter block: 512-byte sectors, 1,280 sectors, media FB; 634 clusters"},
      {"MSX-DOS 720 KB", d88test::Fat12FormatOf("2dd9"), "2dd9",
       "parameter block: 512-byte sectors, 1,440 sectors, media F9; 713 clusters"},
      {"1.44 MB", d88test::Fat12FormatOf("2hd18"), "2hd18",
       "parameter block: 512-byte sectors, 2,880 sectors, media F0; 2,847 clusters"},
      {"640 KB, no block", FormatWith("2dd8", Fat12Boot::kNone), "2dd8",
       "no parameter block; table at 0/0/2 starts FB FF FF: media FB; 634 clusters"},
      {"720 KB, no block", FormatWith("2dd9", Fat12Boot::kNone), "2dd9",
       "no parameter block; table at 0/0/2 starts F9 FF FF: media F9; 713 clusters"},
      {"FE", d88test::Fat12FormatOf("40x1x8x512"), "40x1x8x512",
       "no parameter block; table at 0/0/2 starts FE FF FF: media FE; 313 clusters"},
      {"FC", d88test::Fat12FormatOf("40x1x9x512"), "40x1x9x512",
       "no parameter block; table at 0/0/2 starts FC FF FF: media FC; 351 clusters"},
      {"FF", d88test::Fat12FormatOf("40x2x8x512"), "40x2x8x512",
       "no parameter block; table at 0/0/2 starts FF FF FF: media FF; 315 clusters"},
      {"FD", d88test::Fat12FormatOf("40x2x9x512"), "40x2x9x512",
       "no parameter block; table at 0/0/2 starts FD FF FF: media FD; 354 clusters"},
      {"FA", d88test::Fat12FormatOf("80x1x8x512"), "80x1x8x512",
       "no parameter block; table at 0/0/2 starts FA FF FF: media FA; 315 clusters"},
      {"F8", d88test::Fat12FormatOf("80x1x9x512"), "80x1x9x512",
       "no parameter block; table at 0/0/2 starts F8 FF FF: media F8; 354 clusters"},
  };
  for (const EmptyCase& c : cases) {
    Fat12Disk disk(c.format);
    const auto opened = Open(Kept(disk.Build(), c.what));
    const Reading& r = opened->reading;
    ASSERT_TRUE(r.found) << c.what << ": " << r.why;
    EXPECT_EQ(r.kind, Kind::kFat12) << c.what;
    EXPECT_EQ(r.code, filesystems::NameCode::kCp932) << c.what;
    EXPECT_EQ(r.variant, c.variant) << c.what;
    EXPECT_EQ(r.evidence, c.evidence) << c.what;
    EXPECT_TRUE(r.entries.empty()) << c.what;
    // No cluster is in use yet, so the free count has to equal the number of clusters.
    EXPECT_EQ(r.freeClusters, disk.Clusters()) << c.what;
    EXPECT_EQ(r.clusterBytes, disk.ClusterBytes()) << c.what;
    // gtest builds the message only when the check fails, so at(0) is not reached with an empty
    // list.
    EXPECT_TRUE(r.faults.empty()) << c.what << ": " << r.faults.at(0);
    EXPECT_TRUE(r.notes.empty()) << c.what;
  }
}

// A file case: what is written on a fresh disk of a variant.
struct FileCase {
  const char* what;
  const char* variant;
  // Runs on the formatted disk before Build(). It is a function and not a list of files because
  // the folder cases need the cluster of a folder they have just added.
  std::function<void(Fat12Disk&)> write;
};

TEST(Fat12, FilesReadWholeThroughTheirPlans) {
  const auto one = [](int seed, int length, std::vector<int> clusters = {}) {
    // Captures by value, since the parameters are gone by the time the loop calls the returned
    // function. The clusters are the chain in file order; an empty list leaves the choice to the
    // builder.
    return [=](Fat12Disk& d) { d.AddFile("F", "BIN", Fat12Data(seed, length), clusters); };
  };
  // The lengths sit where a last cluster or sector is cut. On 720 KB, 1,024 + 700 bytes take two
  // clusters, and of the last 700 bytes the second sector holds 700 - 512 = 188. The chain {1222,
  // 2, 600, 601} joins the last cluster of a 2HD disk to the first, so an error at either end of
  // the range shows.
  const FileCase cases[] = {
      {"one cluster, part of a sector", "2hd", one(1, 10)},
      {"exactly one cluster", "2hd", one(2, 1024)},
      {"exactly one cluster of two sectors", "2dd9", one(3, 1024)},
      {"ending mid-sector of a two-sector cluster", "2dd9", one(4, 1024 + 700)},
      {"many clusters across tracks and heads", "2hd", one(5, 40 * 1024 + 3)},
      {"many clusters, 1.44 MB", "2hd18", one(6, 30000)},
      {"fragmented, backwards", "2dd9", one(7, 5000, {40, 30, 20, 10, 9})},
      {"fragmented across the disk", "2hd", one(8, 4000, {1222, 2, 600, 601})},
      {"single-sided 40 cylinders", "40x1x8x512", one(9, 20000)},
      {"single-sided 80 cylinders, fragmented", "80x1x9x512", one(10, 3000, {300, 5, 200})},
      {"two heads, no block", "40x2x9x512", one(11, 9000)},
      {"empty, no clusters", "2hd", one(12, 0)},
      {"files in folders", "2dd9",
       [](Fat12Disk& d) {
         // FolderCluster turns the slot that AddFolder returns into the folder's first cluster,
         // which is how later calls say where they write. AFTER then goes into the root, so the
         // reader has to come back from two levels down and carry on there.
         const int sub = d.FolderCluster(d.AddFolder("SUB"));
         d.AddFile("IN", "SUB", Fat12Data(13, 3000), {}, sub);
         const int deep = d.FolderCluster(d.AddFolder("DEEP", {}, sub));
         d.AddFile("IN", "DEEP", Fat12Data(14, 1), {}, deep);
         d.AddFile("AFTER", "", Fat12Data(15, 600));
       }},
      {"a folder of two clusters", "2hd",
       [](Fat12Disk& d) {
         const int sub = d.FolderCluster(d.AddFolder("BIG", {50, 70}));
         // A cluster of 1,024 bytes holds 32 entries, and "." and ".." take two, so F0 to F29 fill
         // cluster 50 and the other ten files land in cluster 70. They are found only if the
         // folder's own chain is followed.
         for (int i = 0; i < 40; ++i) {
           d.AddFile("F" + std::to_string(i), "", Fat12Data(100 + i, 100 + i), {}, sub);
         }
       }},
  };
  for (const FileCase& c : cases) {
    Fat12Disk disk(c.variant);
    c.write(disk);
    const auto opened = Open(Kept(disk.Build(), c.what));
    ASSERT_TRUE(opened->reading.found) << c.what << ": " << opened->reading.why;
    EXPECT_EQ(opened->reading.variant, c.variant) << c.what;
    EXPECT_TRUE(opened->reading.faults.empty()) << c.what;
    for (const Entry& e : opened->reading.entries) {
      EXPECT_TRUE(e.faults.empty()) << c.what << ": " << e.path << ": " << e.faults.at(0);
      EXPECT_TRUE(e.notes.empty()) << c.what << ": " << e.path;
      // Otherwise stop is an index into the entry's faults and names the one that ended its chain;
      // -1 says that none did.
      EXPECT_EQ(e.stop, -1) << c.what << ": " << e.path;
      EXPECT_EQ(e.type, e.isFolder ? "folder" : "file") << c.what;
      // In FAT a folder's directory entry gives its size as 0, so the size of a folder has to come
      // from its sectors.
      EXPECT_EQ(e.sizeFrom,
                e.isFolder ? filesystems::SizeFrom::kSectors : filesystems::SizeFrom::kDirectory)
          << c.what;
    }
    EXPECT_EQ(opened->reading.freeClusters, FreeInTable(disk)) << c.what;
    ExpectFilesRead(*opened, disk, c.what);
  }
}

TEST(Fat12, TheChainAndThePiecesOfAFragmentedFile) {
  // 2DD 720 KB: data from L14, clusters of two 512-byte sectors, 9 a track.
  Fat12Disk disk("2dd9");
  // The chain goes back from 20 to 7 and then on to 33, so pieces put in disk order instead of
  // file order would be caught.
  disk.AddFile("FRAG", "DAT", Fat12Data(1, 2 * 1024 + 600), {20, 7, 33});
  const auto opened = Open(Kept(disk.Build(), "frag"));
  ASSERT_EQ(opened->reading.entries.size(), 1u);
  const Entry& e = opened->reading.entries[0];
  EXPECT_EQ(e.path, "FRAG.DAT");
  EXPECT_EQ(e.clusters, (std::vector<int>{20, 7, 33}));
  EXPECT_EQ(e.attributes, 0x20);
  // The fields keep the padding spaces of the directory, while the path above has lost them.
  EXPECT_EQ(e.name, Bytes({'F', 'R', 'A', 'G', ' ', ' ', ' ', ' '}));
  EXPECT_EQ(e.extension, Bytes({'D', 'A', 'T'}));
  // Cluster 20: L 14 + 36 = 50, track 5 (2/1), sectors 6-7; cluster 7: L
  // 24-25, track 2 (1/0) sectors 7-8; cluster 33: L 76-77, track 8 (4/0)
  // sectors 5-6, the second cut to 600 - 512.
  struct Want {
    int c, h, r, length;
  };
  const Want want[] = {{2, 1, 6, 512}, {2, 1, 7, 512}, {1, 0, 7, 512},
                       {1, 0, 8, 512}, {4, 0, 5, 512}, {4, 0, 6, 88}};
  // Has to hold before the loop, which indexes want by the number of the piece. A piece is one
  // sector here, so three clusters of two sectors give six.
  ASSERT_EQ(e.pieces.size(), std::size(want));
  for (size_t i = 0; i < e.pieces.size(); ++i) {
    EXPECT_EQ(e.pieces[i].id.c, want[i].c) << i;
    EXPECT_EQ(e.pieces[i].id.h, want[i].h) << i;
    EXPECT_EQ(e.pieces[i].id.r, want[i].r) << i;
    // The size code: 128 << 2 is 512 bytes.
    EXPECT_EQ(e.pieces[i].id.n, 2) << i;
    // Tracks count both heads of a cylinder in turn: cylinder 2, head 1 is track 2 * 2 + 1 = 5,
    // where cluster 20 begins.
    EXPECT_EQ(e.pieces[i].track, 2 * want[i].c + want[i].h) << i;
    EXPECT_EQ(e.pieces[i].offset, 0) << i;
    EXPECT_EQ(e.pieces[i].length, want[i].length) << i;
  }
}

TEST(Fat12, TheShowcase) {
  // One variant has clusters of one sector and the other of two; the listing and the parents have
  // to come out the same on both.
  for (const char* variant : {"2hd", "2dd9"}) {
    Fat12Disk disk = d88test::Fat12ShowcaseDisk(variant);
    const auto opened = Open(Kept(disk.Build(), variant));
    const Reading& r = opened->reading;
    ASSERT_TRUE(r.found) << variant << ": " << r.why;
    EXPECT_EQ(r.variant, variant);
    EXPECT_NE(r.evidence.find("; volume label SORAK DISK"), std::string::npos) << r.evidence;
    EXPECT_EQ(Paths(r),
              (std::vector<std::string>{"README.TXT", "ONE.BIN", "FRAG.DAT",
                                        "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.TXT",
                                        "DOCS", "DOCS/A.TXT", "DOCS/B"}))
        << variant;
    EXPECT_TRUE(r.faults.empty()) << variant;
    // A parent is an index into entries, with -1 for the root. DOCS is entry 4, and the two files
    // listed behind it point there.
    EXPECT_EQ(r.entries[4].parent, -1);
    EXPECT_TRUE(r.entries[4].isFolder);
    EXPECT_EQ(r.entries[4].attributes, 0x10);
    EXPECT_EQ(r.entries[5].parent, 4);
    EXPECT_EQ(r.entries[6].parent, 4);
    EXPECT_EQ(r.freeClusters, FreeInTable(disk));
    for (const Entry& e : r.entries) EXPECT_TRUE(e.faults.empty()) << e.path;
    ExpectFilesRead(*opened, disk, variant);
  }
  // Without a variant the showcase is the 2HD disk, byte for byte. SurvivesDamagedSystemSectors
  // depends on that when it works out sector positions with 8 sectors a track and data from L11.
  EXPECT_EQ(d88test::Fat12Showcase(), d88test::Fat12ShowcaseDisk("2hd").Build());
}

// A fault case: a file A of clusters {10, 11, 12} (and B, C where a case
// adds them) on a PC-98 2HD disk, then `damage`.
struct FaultCase {
  const char* what;
  // Called once A is on the disk. The slot is A's directory entry, for the cases that change its
  // start or size instead of the table.
  std::function<void(Fat12Disk&, Fat12Disk::Slot)> damage;
  std::vector<std::string> faults;  // A's
  // Index in faults of the one that ended the chain, or -1 when it was followed to its end.
  int stop;
  std::vector<std::string> notes;  // A's
  // Those of the reading as a whole, such as table copies that differ, kept apart from A's own.
  std::vector<std::string> diskFaults;
  int64_t pieceBytes;  // what A's pieces take
};

TEST(Fat12, ChainFaults) {
  // That is 2,972 bytes: three clusters, with 924 bytes in the last. A whole file therefore gives
  // a different count from a chain cut at a cluster's end, which gives 1,024, 2,048 or 3,072.
  constexpr int kSize = 3 * 1024 - 100;
  // Low byte first, as the size field at 0x1C holds it: 5,000 is 0x1388 and becomes 88 13 00 00.
  const auto size = [](uint32_t bytes) {
    return Bytes{uint8_t(bytes), uint8_t(bytes >> 8), uint8_t(bytes >> 16), uint8_t(bytes >> 24)};
  };
  // The same for the start cluster at 0x1A: 1,223 is 0x4C7 and becomes C7 04. It is one past the
  // last cluster of a 2HD disk, 1,222.
  const auto start = [](int cluster) { return Bytes{uint8_t(cluster), uint8_t(cluster >> 8)}; };
  const Kind fat12 = Kind::kFat12;
  // The byte counts show the rule that a cluster is taken only if its own entry is good. With 11
  // leading to the free cluster 300, clusters 10 and 11 give 2,048 bytes and 300 gives none; with
  // entry 10 itself marked bad, nothing is read. A chain longer than the size is a note and not a
  // fault: 1,000 bytes need one cluster, so a chain of three has 2 too many.
  const FaultCase cases[] = {
      {"whole", [](Fat12Disk&, Fat12Disk::Slot) {}, {}, -1, {}, {}, kSize},
      {"reaches a free cluster",
       [](Fat12Disk& d, Fat12Disk::Slot) { d.SetEntry(11, 300); },
       {"chain reaches free cluster 300"},
       0,
       {},
       {},
       2048},
      {"reaches a reserved cluster",
       [](Fat12Disk& d, Fat12Disk::Slot) {
         // Entry 11 has to lead to 300 and entry 300 has to carry the mark. The fault names the
         // cluster reached, not the value found in its entry.
         d.SetEntry(11, 300);
         d.SetEntry(300, 0xFF3);
       },
       {"chain reaches reserved cluster 300"},
       0,
       {},
       {},
       2048},
      {"reaches cluster 1's kind of entry",
       [](Fat12Disk& d, Fat12Disk::Slot) {
         // Clusters are numbered from 2, so a link to 1 leads nowhere and cluster 20 is classed as
         // reserved. Only cluster 10 is read, 1,024 bytes.
         d.SetEntry(10, 20);
         d.SetEntry(20, 0x001);
       },
       {"chain reaches reserved cluster 20"},
       0,
       {},
       {},
       1024},
      {"reaches a bad cluster",
       [](Fat12Disk& d, Fat12Disk::Slot) {
         // FF7 is FAT12's mark for a bad cluster and is reported apart from the reserved values
         // just below it.
         d.SetEntry(11, 300);
         d.SetEntry(300, 0xFF7);
       },
       {"chain reaches bad cluster 300"},
       0,
       {},
       {},
       2048},
      {"reaches past the last",
       [](Fat12Disk& d, Fat12Disk::Slot) { d.SetEntry(10, 0xFEF); },
       {"chain reaches cluster 4079, past the last (1222)"},
       0,
       {},
       {},
       1024},
      {"loops back",
       [](Fat12Disk& d, Fat12Disk::Slot) { d.SetEntry(12, 10); },
       {"chain loops back to cluster 10"},
       0,
       {},
       {},
       kSize},
      {"loops onto itself",
       [](Fat12Disk& d, Fat12Disk::Slot) { d.SetEntry(10, 10); },
       {"chain loops back to cluster 10"},
       0,
       {},
       {},
       1024},
      {"start out of range",
       [&](Fat12Disk& d, Fat12Disk::Slot s) { d.SetField(s, 0x1A, start(1223)); },
       {"start cluster 1223 is out of range"},
       0,
       {},
       {},
       0},
      {"start 0 with a size",
       [&](Fat12Disk& d, Fat12Disk::Slot s) { d.SetField(s, 0x1A, start(0)); },
       {"start cluster 0 is out of range"},
       0,
       {},
       {},
       0},
      {"start free",
       [&](Fat12Disk& d, Fat12Disk::Slot s) { d.SetField(s, 0x1A, start(500)); },
       {"start cluster 500 is free"},
       0,
       {},
       {},
       0},
      {"start reserved",
       [&](Fat12Disk& d, Fat12Disk::Slot) { d.SetEntry(10, 0xFF0); },
       {"start cluster 10 is reserved"},
       0,
       {},
       {},
       0},
      {"start bad",
       [&](Fat12Disk& d, Fat12Disk::Slot) { d.SetEntry(10, 0xFF7); },
       {"start cluster 10 is bad"},
       0,
       {},
       {},
       0},
      {"ends before the size",
       [&](Fat12Disk& d, Fat12Disk::Slot s) { d.SetField(s, 0x1C, size(5000)); },
       {"chain ends at cluster 12, before the size (5,000 bytes)"},
       0,
       {},
       {},
       3072},
      {"ends early in the table",
       [](Fat12Disk& d, Fat12Disk::Slot) { d.SetEntry(10, 0xFF8); },
       {"chain ends at cluster 10, before the size (2,972 bytes)"},
       0,
       {},
       {},
       1024},
      {"longer than the size by one",
       [&](Fat12Disk& d, Fat12Disk::Slot s) { d.SetField(s, 0x1C, size(2048)); },
       {},
       -1,
       {"1 cluster more than the size needs"},
       {},
       2048},
      {"longer than the size by two",
       [&](Fat12Disk& d, Fat12Disk::Slot s) { d.SetField(s, 0x1C, size(1000)); },
       {},
       -1,
       {"2 clusters more than the size needs"},
       {},
       1000},
      {"a zero size with a chain",
       [&](Fat12Disk& d, Fat12Disk::Slot s) { d.SetField(s, 0x1C, size(0)); },
       {},
       -1,
       {"3 clusters more than the size needs"},
       {},
       0},
      {"copies disagree",
       [](Fat12Disk& d, Fat12Disk::Slot) {
         // The last argument picks the copy, 0 for the first and 1 for the second. Entry 700
         // begins at byte 700 * 3 / 2 = 1,050, in the second sector of the table, and entry 11 in
         // the first. Just the lowest cluster that differs is reported, and the file still reads
         // whole through copy 1.
         d.SetEntry(700, 0x123, 1);
         d.SetEntry(11, 0xFFF, 1);
       },
       {},
       -1,
       {},
       {"copy 2 differs from copy 1 at cluster 11; copy 1 used"},
       kSize},
      {"copy 1 differs, and is used",
       [](Fat12Disk& d, Fat12Disk::Slot) { d.SetEntry(11, 0xFFF, 0); },
       {"chain ends at cluster 11, before the size (2,972 bytes)"},
       0,
       {},
       {"copy 2 differs from copy 1 at cluster 11; copy 1 used"},
       2048},
      {"a sector of copy 1 missing",
       [](Fat12Disk& d, Fat12Disk::Slot) {
         // Copy 2 is made to end the chain at 11, so a file that stops there proves that the lost
         // sector was replaced from copy 2 and not guessed.
         d.SetEntry(11, 0xFFF, 1);
         d.Disk().Drop(0, 0, 2);
       },
       {"chain ends at cluster 11, before the size (2,972 bytes)"},
       0,
       {},
       {"table sector 0/0/2/3 not found (copy 2 used for it)"},
       2048},
      {"a sector of copy 2 cut short",
       [](Fat12Disk& d, Fat12Disk::Slot) { d.Disk().Cut(0, 0, 4, 100); },
       {},
       -1,
       {},
       {"table sector 0/0/4/3 holds 100 of 1024 bytes"},
       kSize},
      {"a table sector missing in both copies",
       [](Fat12Disk& d, Fat12Disk::Slot) {
         // 0/0/2 and 0/0/4 are the first sectors of the two copies. With both gone the entry of
         // cluster 10 is unknown, and since a cluster is taken on the strength of its entry, the
         // file gives no bytes at all.
         d.Disk().Drop(0, 0, 2);
         d.Disk().Drop(0, 0, 4);
       },
       {"table entry of cluster 10 not read"},
       0,
       {},
       {"table sector 0/0/2/3 not found", "table sector 0/0/4/3 not found"},
       0},
  };
  for (const FaultCase& c : cases) {
    Fat12Disk disk("2hd");
    const Fat12Disk::Slot a = disk.AddFile("A", "", Fat12Data(1, kSize), {10, 11, 12});
    // Comes after AddFile, so that it works on a finished chain and A's slot exists.
    c.damage(disk, a);
    // Read on request: a disk whose tables are both lost is not taken
    // unasked.
    const auto opened = Open(disk.Build(), &fat12);
    const Reading& r = opened->reading;
    ASSERT_TRUE(r.found) << c.what << ": " << r.why;
    ASSERT_EQ(r.entries.size(), 1u) << c.what;
    const Entry& e = r.entries[0];
    EXPECT_EQ(e.faults, c.faults) << c.what;
    EXPECT_EQ(e.stop, c.stop) << c.what;
    EXPECT_EQ(e.notes, c.notes) << c.what;
    EXPECT_EQ(r.faults, c.diskFaults) << c.what;
    int64_t taken = 0;
    for (const filesystems::Piece& p : e.pieces) taken += p.length;
    EXPECT_EQ(taken, c.pieceBytes) << c.what;
    // What the pieces give is the file's bytes as far as they go.
    const plans::Plan plan = filesystems::PlanOf(r);
    const Bytes cut = Cut(opened->image, plan.files.at(0));
    const Bytes written = Fat12Data(1, kSize);
    ASSERT_LE(cut.size(), size_t(c.pieceBytes)) << c.what;
    // A case may read more than was written: with the size raised to 5,000 the chain gives 3,072
    // bytes, of which the first 2,972 can be compared.
    const size_t same = std::min(cut.size(), written.size());
    EXPECT_TRUE(std::equal(cut.begin(), cut.begin() + std::ptrdiff_t(same), written.begin()))
        << c.what;
    // A chain stopped short of the size is the plan's cause.
    const bool short_ = c.stop >= 0 && c.pieceBytes < e.size;
    EXPECT_EQ(plan.files[0].cause, short_ ? c.faults[size_t(c.stop)] : "") << c.what;
  }
}

TEST(Fat12, SharedClustersAndTheFilesAfterAFault) {
  // Two links are bent after the files are written, so that a file runs into another file and a
  // second one into the folder that holds it.
  Fat12Disk disk("2dd9");
  disk.AddFile("A", "", Fat12Data(1, 2000), {10, 11});
  disk.AddFile("B", "", Fat12Data(2, 1000), {20});
  const int sub = disk.FolderCluster(disk.AddFolder("SUB", {30}));
  disk.AddFile("C", "", Fat12Data(3, 100), {31}, sub);
  disk.SetEntry(11, 20);  // A runs on into B
  disk.SetEntry(31, 30);  // C runs on into SUB's cluster
  const auto opened = Open(disk.Build());
  const Reading& r = opened->reading;
  ASSERT_EQ(Paths(r), (std::vector<std::string>{"A", "B", "SUB", "SUB/C"}));
  // 2,000 bytes need two clusters, and the changed link adds B's 20 as a third. That gives A a
  // note for the surplus and a fault for the sharing. The sharing is put down to both owners, each
  // naming the other.
  EXPECT_EQ(r.entries[0].clusters, (std::vector<int>{10, 11, 20}));
  EXPECT_EQ(r.entries[0].notes, std::vector<std::string>{"1 cluster more than the size needs"});
  EXPECT_EQ(r.entries[0].faults, std::vector<std::string>{"shares cluster 20 with B"});
  EXPECT_EQ(r.entries[1].faults, std::vector<std::string>{"shares cluster 20 with A"});
  EXPECT_EQ(r.entries[2].clusters, std::vector<int>{30});
  // Folders count as owners as well. SUB's own chain is intact, yet it carries the fault because C
  // runs into it.
  EXPECT_EQ(r.entries[2].faults, std::vector<std::string>{"shares cluster 30 with SUB/C"});
  EXPECT_EQ(r.entries[3].clusters, (std::vector<int>{31, 30}));
  EXPECT_EQ(r.entries[3].notes, std::vector<std::string>{"1 cluster more than the size needs"});
  EXPECT_EQ(r.entries[3].faults, std::vector<std::string>{"shares cluster 30 with SUB"});
}

// Every entry of the root on one long chain: the chains are followed as
// far as a few times the disk's clusters, then cut short, so that a table
// linking every file to every other costs no more than that.
TEST(Fat12, ChainsThatShareCostAFewTimesTheDisk) {
  Fat12Disk disk("2hd");
  // 1,200 of the disk's 1,221 clusters, in ascending order from 2, so that the place where a chain
  // was cut can be worked out from a count.
  std::vector<int> chain;
  for (int c = 2; c < 1202; ++c) chain.push_back(c);
  const Fat12Disk::Slot first = disk.AddFile("LONG", "", Fat12Data(1, 1200 * 1024), chain);
  Bytes entry(disk.EntryAt(first), disk.EntryAt(first) + 32);
  // The root holds 192 entries, six sectors of 32, and this fills it. The copies keep LONG's start
  // cluster and size and so share its chain, while two changed letters keep the names apart: i =
  // 27 gives BBNG.
  for (int i = 1; i < 192; ++i) {
    entry[0] = uint8_t('A' + i % 26);
    entry[1] = uint8_t('A' + i / 26);
    disk.AddRaw(entry);
  }
  const auto opened = Open(disk.Build());
  const Reading& r = opened->reading;
  ASSERT_EQ(r.entries.size(), 192u);
  int64_t clusters = 0;
  for (const Entry& e : r.entries) clusters += int64_t(e.clusters.size());
  // The limit is four times the 1,223 entries of the table, 0 and 1 counted in, which makes 4,892.
  EXPECT_EQ(clusters, 4 * (1221 + 2));
  // Four chains whole, the fifth cut short, the rest not followed at all.
  EXPECT_EQ(r.entries[3].stop, -1);
  // Four chains of 1,200 use 4,800 of the 4,892, which leaves 92 for the fifth: clusters 2 to 93.
  // The message names 94, where it stopped.
  const Entry& cut = r.entries[4];
  ASSERT_GE(cut.stop, 0);
  EXPECT_EQ(cut.faults[size_t(cut.stop)],
            "chain not followed past cluster " + std::to_string(2 + 4 * 1223 - 4 * 1200) +
                " (the files' chains already cover the disk 4 times)");
  // With nothing left of the limit the chain stops at its start cluster, 2, but the file keeps its
  // place in the listing.
  EXPECT_EQ(r.entries.back().faults.at(size_t(r.entries.back().stop)),
            "chain not followed past cluster 2 (the files' chains already cover the disk 4 times)");
}

TEST(Fat12, FolderFaultsAndDirectoryFaults) {
  struct FolderCase {
    const char* what;
    std::function<void(Fat12Disk&)> write;
    std::vector<std::string> paths;
    // One list for each path and in the same order; an empty one asks for an entry without faults.
    std::vector<std::vector<std::string>> faults;  // each entry's
    std::vector<std::string> diskFaults;
  };
  const FolderCase cases[] = {
      {"a folder holding its parent",
       [](Fat12Disk& d) {
         const int sub = d.FolderCluster(d.AddFolder("SUB", {40}));
         const int in = d.FolderCluster(d.AddFolder("IN", {41}, sub));
         // Built by hand, as it has to point at a folder that is already there: 11 name bytes,
         // attribute 0x10 for a folder, and 40 in the low byte of the start cluster. That is SUB,
         // which encloses it, so following it would never end.
         Bytes back(32, 0);
         for (int i = 0; i < 11; ++i) back[size_t(i)] = uint8_t("BACK       "[i]);
         back[0x0B] = 0x10;
         back[0x1A] = 40;
         d.AddRaw(back, in);
         // Stands behind the looping entry to show that the rest of the folder is still read.
         d.AddFile("LAST", "", Fat12Data(1, 10), {}, in);
       },
       {"SUB", "SUB/IN", "SUB/IN/BACK", "SUB/IN/LAST"},
       {{}, {}, {"folder loops back to cluster 40"}, {}},
       {}},
      {"a folder chain looping",
       [](Fat12Disk& d) {
         d.AddFolder("SUB", {40, 41});
         // Here the loop is in the table, inside one folder's own chain, and not between folders;
         // the fault has the same words.
         d.SetEntry(41, 40);
       },
       {"SUB"},
       {{"folder loops back to cluster 40"}},
       {}},
      {"a folder chain reaching a free cluster",
       [](Fat12Disk& d) {
         const int sub = d.FolderCluster(d.AddFolder("SUB", {40}));
         d.AddFile("IN", "", Fat12Data(2, 10), {}, sub);
         // IN lies in cluster 40, ahead of the broken link, so it is listed although its folder
         // has a fault.
         d.SetEntry(40, 90);
       },
       {"SUB", "SUB/IN"},
       {{"chain reaches free cluster 90"}, {}},
       {}},
      {"a folder starting free",
       [](Fat12Disk& d) {
         const Fat12Disk::Slot s = d.AddFolder("SUB", {40});
         // Low byte first, so this is cluster 90, where nothing was written. SUB stays in the
         // listing but has no contents to give.
         d.SetField(s, 0x1A, {90, 0});
       },
       {"SUB"},
       {{"start cluster 90 is free"}},
       {}},
      {"a root directory sector missing",
       [](Fat12Disk& d) {
         // A sector holds 32 entries, so F0 to F31 are in the one dropped and F32 to F39 in the
         // next. The gap has to be passed over and not taken for the end of the directory.
         for (int i = 0; i < 40; ++i) d.AddFile("F" + std::to_string(i), "", Fat12Data(i, 5));
         d.Disk().Drop(0, 0, 6);  // L5, the root's first of six
       },
       {"F32", "F33", "F34", "F35", "F36", "F37", "F38", "F39"},
       {{}, {}, {}, {}, {}, {}, {}, {}},
       {"directory sector 0/0/6/3 not found"}},
      {"a folder's sector cut short",
       [](Fat12Disk& d) {
         const int sub = d.FolderCluster(d.AddFolder("SUB", {40, 41}));
         // Cluster 40 takes ".", ".." and F0 to F29, cluster 41 the rest. Ten bytes are less than
         // one 32-byte entry, so nothing of the first sector is listed and the reading goes on
         // with F30.
         for (int i = 0; i < 40; ++i)
           d.AddFile("F" + std::to_string(i), "", Fat12Data(i, 5), {}, sub);
         d.Disk().Cut(3, 0, 2, 10);  // cluster 40: L 11 + 38 = 49, track 6
       },
       {"SUB", "SUB/F30", "SUB/F31", "SUB/F32", "SUB/F33", "SUB/F34", "SUB/F35", "SUB/F36",
        "SUB/F37", "SUB/F38", "SUB/F39"},
       {{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}},
       {"directory sector 3/0/2/3 holds 10 of 1024 bytes"}},
  };
  for (const FolderCase& c : cases) {
    Fat12Disk disk("2hd");
    c.write(disk);
    const auto opened = Open(disk.Build());
    const Reading& r = opened->reading;
    ASSERT_TRUE(r.found) << c.what;
    EXPECT_EQ(Paths(r), c.paths) << c.what;
    // Ends the test on a mismatch, since the loop below indexes c.faults by entry.
    ASSERT_EQ(r.entries.size(), c.faults.size()) << c.what;
    for (size_t i = 0; i < r.entries.size(); ++i) {
      EXPECT_EQ(r.entries[i].faults, c.faults[i]) << c.what << ": " << r.entries[i].path;
    }
    EXPECT_EQ(r.faults, c.diskFaults) << c.what;
  }
}

TEST(Fat12, FoldersNestAtMost32Deep) {
  // The last depth allowed and the first one refused.
  for (const int depth : {32, 33}) {
    Fat12Disk disk("2hd");
    int folder = 0;
    std::string path;
    for (int i = 0; i < depth; ++i) {
      folder = disk.FolderCluster(disk.AddFolder("D" + std::to_string(i), {}, folder));
      // The inner parentheses make a std::string first; without them two character pointers would
      // be added, which does not compile.
      path += (i == 0 ? "" : "/") + ("D" + std::to_string(i));
    }
    disk.AddFile("DEEP", "", Fat12Data(1, 10), {}, folder);
    const auto opened = Open(Kept(disk.Build(), "depth " + std::to_string(depth)));
    const Reading& r = opened->reading;
    // Both depths give 33 entries. At 32 they are the folders and DEEP; at 33 they are the folders
    // alone, because the last is listed with its fault but not opened, and DEEP inside it is not
    // seen.
    ASSERT_EQ(r.entries.size(), size_t(depth) + (depth <= 32 ? 1 : 0)) << depth;
    EXPECT_EQ(r.entries[size_t(depth) - 1].path, path);
    const std::vector<std::string> faults =
        depth <= 32 ? std::vector<std::string>{}
                    : std::vector<std::string>{"folder nests deeper than 32"};
    EXPECT_EQ(r.entries[size_t(depth) - 1].faults, faults) << depth;
    if (depth <= 32) {
      EXPECT_EQ(r.entries.back().path, path + "/DEEP");
    }
  }
}

TEST(Fat12, EntriesThatAreNotFilesAndNamesForTheHost) {
  Fat12Disk disk("2hd");
  // Makes a bare 32-byte entry with the name padded to 11 bytes by spaces. Start cluster and size
  // stay 0, which does not matter for entries that are to be passed over.
  const auto raw = [](const std::string& name11, uint8_t attributes) {
    Bytes e(32, 0);
    for (size_t i = 0; i < 11; ++i) e[i] = i < name11.size() ? uint8_t(name11[i]) : ' ';
    e[0x0B] = attributes;
    return e;
  };
  // None of these five entries may appear among the files; the label turns up in the evidence
  // instead.
  disk.AddLabel("MY LABEL");
  disk.AddRaw(raw("\xE5OLD    TXT", 0x20));  // deleted
  disk.AddRaw(raw("ALONG NAME ", 0x0F));     // a long-name slot
  disk.AddRaw(raw(".          ", 0x10));
  disk.AddRaw(raw("..         ", 0x10));
  struct NameCase {
    std::string name, extension, path;
  };
  // Characters a host may refuse come out as % and two hex digits, and so does % itself, which
  // keeps an escaped name apart from a real one. "a" clashes with "A" where case does not count.
  // It becomes a~3 and not a~2, because A~2 is the name of a file further down the directory.
  const NameCase names[] = {
      {"\x83\x74\x83\x40\x83\x43\x83\x8B", "TXT",
       "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.TXT"},
      {"\xB1\xB2", "", "\xEF\xBD\xB1\xEF\xBD\xB2"},  // half-width katakana
      {"A/B", "", "A%2FB"},
      {"CON", "", "%43ON"},
      {"A", "", "A"},
      {"a", "", "a~3"},
      {"A~2", "", "A~2"},
      {"DOT.", "", "DOT%2E"},
      {"50%", "TXT", "50%25.TXT"},
      {"", "BIN", "%20.BIN"},
      {"\x05\x40X", "", "\xE8\x95\x81X"},  // 0x05 for a first byte E5: E5 40, U+8541
  };
  for (size_t i = 0; i < std::size(names); ++i) {
    // The sizes run 1, 38, 75 and so on, so no file is empty and no two are alike; a path paired
    // with the wrong entry shows when the contents are compared.
    disk.AddFile(names[i].name, names[i].extension, Fat12Data(int(i), int(i) * 37 + 1));
  }
  const auto opened = Open(Kept(disk.Build(), "names"));
  const Reading& r = opened->reading;
  ASSERT_TRUE(r.found);
  EXPECT_NE(r.evidence.find("; volume label MY LABEL"), std::string::npos) << r.evidence;
  ASSERT_EQ(r.entries.size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(r.entries[i].path, names[i].path) << i;
  }
  // The raw field keeps the 05 that is on the disk; it is turned into E5 for the path alone.
  EXPECT_EQ(r.entries.back().name, Bytes({0x05, 0x40, 'X', ' ', ' ', ' ', ' ', ' '}));
  ExpectFilesRead(*opened, disk, "names");
}

TEST(Fat12, TheDirectoryEndsAtAZeroEntry) {
  Fat12Disk disk("2dd9");
  disk.AddFile("A", "", Fat12Data(1, 10));
  const Fat12Disk::Slot end = disk.AddFile("B", "", Fat12Data(2, 10));
  disk.AddFile("C", "", Fat12Data(3, 10));
  // A first byte of 0 ends the directory, unlike E5, which marks one deleted entry to step over. C
  // still has its whole entry behind it and must not be listed.
  disk.SetField(end, 0, {0x00});
  const auto opened = Open(Kept(disk.Build(), "end"));
  EXPECT_EQ(Paths(opened->reading), std::vector<std::string>{"A"});
}

// Disks of other kinds and of no kind, as far as FAT12 needs to refuse
// them: their system sectors set as those file systems lay them out.
Bytes OtherKind(const std::string& kind) {
  if (kind == "n88-basic 2d") {
    FsDisk d(d88test::NamedGeometry("2d"));
    for (int r = 1; r <= 12; ++r) std::fill_n(d.Sector(18, 1, r), 256, 0xFF);
    // Sectors 14 to 16 get the same bytes, three equal copies.
    for (int r = 14; r <= 16; ++r) {
      uint8_t* t = d.Sector(18, 1, r);
      std::fill_n(t, 256, 0xFF);
      t[74] = 0xFE;
      t[75] = 0xFE;
    }
    return d.Build();
  }
  if (kind == "hu-basic 2d") {
    FsDisk d(d88test::NamedGeometry("2d"));
    uint8_t* t = d.Sector(0, 0, 15);
    // Cleared first, so that bytes 2 to 79 are 0 whatever the builder had left there.
    std::fill_n(t, 256, 0x00);
    t[0] = 0x01;
    t[1] = 0x8F;
    for (int i = 80; i < 256; ++i) t[i] = 0x8F;
    for (int r = 1; r <= 16; ++r) std::fill_n(d.Sector(0, 1, r), 256, 0xFF);
    return d.Build();
  }
  if (kind == "f-basic 2d") {
    FsDisk d(d88test::NamedGeometry("2d"));
    d.Sector(0, 0, 3)[0] = 'S';
    uint8_t* t = d.Sector(1, 0, 1);
    std::fill_n(t, 256, 0xFF);
    t[0] = 0x00;
    for (int r = 4; r <= 16; ++r) std::fill_n(d.Sector(1, 0, r), 256, 0xFF);
    return d.Build();
  }
  const bool blank = kind.compare(0, 6, "blank ") == 0;
  // What follows the first word names the geometry: "blank " is 6 characters long and "fixture "
  // 8, so "fixture 2hd" gives "2hd". A fixture disk keeps the bytes FsDisk put there.
  FsDisk d(d88test::NamedGeometry(kind.substr(blank ? 6 : 8)));
  if (blank) {
    // With E5 everywhere the field for bytes a sector reads E5E5, which is the 58,853 in the
    // expected reasons.
    for (int l = 0; l < d.LogicalCount(); ++l) d.Fill(l, 0xE5);
  }
  return d.Build();
}

TEST(Fat12, DetectionRefuses) {
  struct RefuseCase {
    const char* what;
    std::function<Bytes()> make;
    // Null where the wording is left open; a reason that is not empty is then enough.
    const char* why;
  };
  // On 1,024-byte sectors, where no media byte stands in for a block.
  const auto damaged = [](std::function<void(uint8_t*)> damage) {
    return [=]() {
      Fat12Disk d("2hd");
      d.AddFile("A", "", Fat12Data(1, 100));
      // Logical sector 0 is the boot sector, so the offsets in the cases below are offsets into
      // the parameter block.
      damage(d.Disk().Logical(0));
      return d.Build();
    };
  };
  const auto other = [](const char* kind) { return [=]() { return OtherKind(kind); }; };
  // The figures come from the bytes changed. 1,232 sectors are 0x04D0, and 0x40 in the high byte
  // makes 0x40D0, or 16,592. With one head, 1,232 sectors of 8 a track would need 154 cylinders,
  // above the 82 allowed. One table sector of 1,024 bytes holds 682 entries of 12 bits, too few
  // for 1,223.
  const RefuseCase cases[] = {
      {"a blank 2HD disk", other("blank 2hd"),
       "no parameter block at 0/0/1 (58,853 bytes a sector on 1,024-byte sectors), and no table at "
       "0/0/2 (sector 0/0/2/2 not found)"},
      {"a blank 720 KB disk", other("blank 2dd9"),
       "no parameter block at 0/0/1 (58,853 bytes a sector on 512-byte sectors), and the media "
       "byte E5 at 0/0/2 is none of DOS's"},
      {"a blank 2D disk", other("blank 2d"),
       "no parameter block at 0/0/1 (58,853 bytes a sector on 256-byte sectors), and no table at "
       "0/0/2 (sector 0/0/2/2 not found)"},
      {"fixture bytes, 2HD", other("fixture 2hd"), nullptr},
      {"fixture bytes, 720 KB", other("fixture 2dd9"), nullptr},
      {"fixture bytes, 1.44 MB", other("fixture 2hd18"), nullptr},
      {"fixture bytes, 2HD of 26 sectors", other("fixture 2hd26fm"), nullptr},
      {"an N88-BASIC disk", other("n88-basic 2d"), nullptr},
      {"a Hu-BASIC disk", other("hu-basic 2d"), nullptr},
      {"an F-BASIC disk", other("f-basic 2d"), nullptr},
      {"sector size not the disk's", damaged([](uint8_t* b) { b[0x0C] = 0x02; }),
       "no parameter block at 0/0/1 (512 bytes a sector on 1,024-byte sectors), and no table at "
       "0/0/2 (sector 0/0/2/2 not found)"},
      {"sectors a cluster not a power of two", damaged([](uint8_t* b) { b[0x0D] = 3; }),
       "no parameter block at 0/0/1 (3 sectors a cluster), and no table at 0/0/2 (sector 0/0/2/2 "
       "not found)"},
      {"no table copy", damaged([](uint8_t* b) { b[0x10] = 0; }), nullptr},
      {"no root entry", damaged([](uint8_t* b) { b[0x11] = b[0x12] = 0; }), nullptr},
      {"no reserved sector", damaged([](uint8_t* b) { b[0x0E] = 0; }), nullptr},
      {"more sectors than 82 cylinders", damaged([](uint8_t* b) { b[0x14] = 0x40; }),
       "no parameter block at 0/0/1 (16,592 sectors of 8 a track), and no table at 0/0/2 (sector "
       "0/0/2/2 not found)"},
      {"more clusters than FAT12 numbers", damaged([](uint8_t* b) {
         // A 16-bit sector count of 0 hands over to the 32-bit count at 0x20.
         b[0x13] = 0x00;
         b[0x14] = 0x00;
         b[0x20] = 0x00;
         b[0x21] = 0x14;  // 5,120 sectors
         // With 32 sectors a track, 5,120 sectors make 80 cylinders of two heads. That passes the
         // limit on cylinders, so the case gets as far as the count of clusters: 5,120 - 11 =
         // 5,109.
         b[0x18] = 32;
       }),
       "no parameter block at 0/0/1 (5,109 clusters), and no table at 0/0/2 (sector 0/0/2/2 not "
       "found)"},
      {"a table too small for its clusters", damaged([](uint8_t* b) { b[0x16] = 1; }),
       "no parameter block at 0/0/1 (1 table sectors for 1,223 clusters), and no table at 0/0/2 "
       "(sector 0/0/2/2 not found)"},
      {"a media byte of none", damaged([](uint8_t* b) { b[0x15] = 0x00; }),
       "the parameter block's media byte 00 is none of FAT's"},
      {"16 sectors a track on a disk of 8", damaged([](uint8_t* b) { b[0x18] = 16; }),
       "the parameter block's tracks are not on the disk (track 0 holds no sector 16 of 1,024 "
       "bytes)"},
      {"one head on a disk of two, past its cylinders", damaged([](uint8_t* b) { b[0x1A] = 1; }),
       "no parameter block at 0/0/1 (1,232 sectors of 8 a track), and no table at 0/0/2 (sector "
       "0/0/2/2 not found)"},
      {"the table not starting as one",
       [] {
         Fat12Disk d("2hd");
         d.Disk().Logical(1)[1] = 0x00;
         return d.Build();
       },
       "the parameter block's table at 0/0/2 starts FE 00 FF"},
  };
  for (const RefuseCase& c : cases) {
    const Bytes bytes = c.make();
    const auto opened = Open(bytes);
    // Another file system may still claim the disk; what must not happen is that it is taken for
    // FAT12.
    EXPECT_FALSE(opened->reading.found && opened->reading.kind == Kind::kFat12) << c.what;
    Reading reading;
    std::string why;
    EXPECT_FALSE(ReadAsFat12(bytes, false, &reading, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
    if (c.why != nullptr) {
      EXPECT_EQ(why, c.why) << c.what;
    }
    if (!opened->reading.found) {
      // When nothing claims the disk, the joined reason has to begin with FAT12's own. 7 is the
      // length of "fat12: ".
      EXPECT_EQ(opened->reading.why.compare(0, 7 + why.size(), "fat12: " + why), 0)
          << c.what << ": " << opened->reading.why;
    }
  }
}

TEST(Fat12, DetectionAccepts) {
  struct AcceptCase {
    const char* what;
    std::function<void(Fat12Disk&)> change;
    std::vector<std::string> notes;
  };
  // Differences that leave the layout usable: the disk is still taken, and at most a note tells of
  // them. A note is wanted where table and block disagree on the media byte or the last sector is
  // absent, and none for an end mark in entry 1 or a changed jump.
  const AcceptCase cases[] = {
      {"the table's media byte another of FAT's",
       [](Fat12Disk& d) { d.SetEntry(0, 0xFF0); },
       {"table entry 0 says media F0, the parameter block FE"}},
      {"entry 1 FF8", [](Fat12Disk& d) { d.SetEntry(1, 0xFF8); }, {}},
      {"the last track missing",
       [](Fat12Disk& d) {
         // Track 76/1 is the last of the disk. The file is 5,000 bytes on a disk otherwise empty,
         // and its sectors must not be among those lost, as it is read back below.
         for (int r = 1; r <= 8; ++r) d.Disk().Drop(76, 1, r);
       },
       {"the disk lacks sector 76/1/8/3, the last the layout counts"}},
      {"no 55 AA, an odd jump", [](Fat12Disk& d) { d.Disk().Logical(0)[0] = 0x00; }, {}},
  };
  for (const AcceptCase& c : cases) {
    Fat12Disk disk("2hd");
    disk.AddFile("A", "", Fat12Data(1, 5000));
    c.change(disk);
    const auto opened = Open(Kept(disk.Build(), c.what));
    ASSERT_TRUE(opened->reading.found) << c.what << ": " << opened->reading.why;
    EXPECT_EQ(opened->reading.variant, "2hd") << c.what;
    EXPECT_EQ(opened->reading.notes, c.notes) << c.what;
    ExpectFilesRead(*opened, disk, c.what);
  }
}

TEST(Fat12, ForcedReadsWhatALayoutGives) {
  struct ForcedCase {
    const char* what;
    std::function<Bytes()> make;
    bool found;
    const char* variant;
    // Compared as a prefix, so a case may stop before the part it does not care about.
    const char* evidence;  // its start
    int files;             // -1: whatever the fixture's bytes make
  };
  const auto damaged = [](const char* variant, std::function<void(Fat12Disk&)> damage) {
    return [=]() {
      Fat12Disk d(variant);
      d.AddFile("A", "", Fat12Data(1, 100));
      damage(d);
      return d.Build();
    };
  };
  // Asking for FAT12 lifts the checks that detection makes on the media byte and the table's first
  // bytes, and falls back on a layout chosen by the sectors of track 0. The 2D disk shows the
  // limit: no layout has 16 sectors of 256 bytes, so even on request nothing is found.
  const ForcedCase cases[] = {
      {"a blank 720 KB disk", [] { return OtherKind("blank 2dd9"); }, true, "2dd9",
       "no parameter block or table start; laid out as media F9 for track 0's 9 sectors of 512 "
       "bytes; 713 clusters",
       0},
      {"fixture bytes, 2HD", [] { return OtherKind("fixture 2hd"); }, true, "2hd",
       "no parameter block or table start; laid out as media FE for track 0's 8 sectors of 1,024 "
       "bytes; 1,221 clusters",
       -1},
      {"a blank 1.44 MB disk", [] { return OtherKind("blank 2hd18"); }, true, "2hd18",
       "no parameter block or table start; laid out as media F0 for track 0's 18 sectors", 0},
      {"a blank single-sided 80-cylinder disk",
       [] {
         FsDisk d(d88test::Geometry{80, 1, 9, 2});
         // E5 in the first byte of an entry marks it deleted, so a blank directory gives no files
         // at all.
         for (int l = 0; l < d.LogicalCount(); ++l) d.Fill(l, 0xE5);
         return d.Build();
       },
       true, "80x1x9x512", "no parameter block or table start; laid out as media F8", 0},
      {"a media byte of none", damaged("2hd", [](Fat12Disk& d) { d.Disk().Logical(0)[0x15] = 0; }),
       true, "2hd", "parameter block: 1,024-byte sectors, 1,232 sectors, media 00", 1},
      {"a table not starting as one",
       damaged("2hd", [](Fat12Disk& d) { d.Disk().Logical(1)[2] = 0x00; }), true, "2hd",
       "parameter block: 1,024-byte sectors, 1,232 sectors, media FE", 1},
      {"no block, a media byte with other bytes after",
       damaged("2dd9",
               [](Fat12Disk& d) {
                 // Bytes a sector falls from 0x0200 to 0, which rules out the parameter block and
                 // sends the reader to the table.
                 d.Disk().Logical(0)[0x0C] = 0x00;
                 // The table now starts F9 FF 00. Detection would want FF there; on request the
                 // media byte is enough.
                 d.Disk().Logical(1)[2] = 0x00;
               }),
       true, "2dd9", "no parameter block; table at 0/0/2 starts F9 FF 00: media F9", 1},
      {"a 2D disk", [] { return OtherKind("blank 2d"); }, false, "", "", 0},
  };
  const Kind fat12 = Kind::kFat12;
  for (const ForcedCase& c : cases) {
    const Bytes bytes = c.make();
    const auto opened = Open(bytes, &fat12);
    const Reading& r = opened->reading;
    EXPECT_EQ(r.found, c.found) << c.what << ": " << r.why;
    if (!c.found) {
      EXPECT_EQ(r.why,
                "fat12: no parameter block at 0/0/1 (58,853 bytes a sector on 256-byte sectors), "
                "and no table at 0/0/2 (sector 0/0/2/2 not found); no layout fits track 0's 16 "
                "sectors of 256 bytes")
          << c.what;
      continue;
    }
    EXPECT_EQ(r.kind, Kind::kFat12) << c.what;
    EXPECT_EQ(r.variant, c.variant) << c.what;
    EXPECT_EQ(r.evidence.compare(0, std::string(c.evidence).size(), c.evidence), 0)
        << c.what << ": " << r.evidence;
    // Has to hold before notes[0] is used below. The first note says that the reading was asked
    // for.
    ASSERT_FALSE(r.notes.empty()) << c.what;
    const std::string asked = "read as FAT12 on request: ";
    EXPECT_EQ(r.notes[0].compare(0, asked.size(), asked), 0) << c.what << ": " << r.notes[0];
    int files = 0;
    for (const Entry& e : r.entries) files += e.isFolder ? 0 : 1;
    if (c.files >= 0) {
      EXPECT_EQ(files, c.files) << c.what;
    }
  }
  // A disk detection takes reads the same on request.
  const Bytes showcase = d88test::Fat12Showcase();
  // The request must change nothing on a disk that passes detection: same paths, same evidence,
  // and no note about the request.
  const auto plain = Open(showcase);
  const auto forced = Open(showcase, &fat12);
  EXPECT_EQ(Paths(plain->reading), Paths(forced->reading));
  EXPECT_EQ(plain->reading.evidence, forced->reading.evidence);
  EXPECT_TRUE(forced->reading.notes.empty());
}

// Random bytes over the showcase's boot, table and directory sectors: the
// reading never fails as a call, and what it gives is bounded by the disk.
TEST(Fat12, SurvivesDamagedSystemSectors) {
  Bytes bytes = d88test::Fat12Showcase();
  std::vector<std::pair<int64_t, int>> spans;  // file offsets of system sectors' data
  {
    D88Image image;
    ASSERT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
    ASSERT_TRUE(image.SelectDisk(0));
    const Reading r = filesystems::ReadFileSystem(image);
    ASSERT_TRUE(r.found);
    std::vector<int> logicals;
    // Boot sector, two tables of two sectors and six root sectors: L0 to L10 on a 2HD disk.
    for (int l = 0; l < 11; ++l) logicals.push_back(l);
    for (const Entry& e : r.entries) {
      // Data starts at L11 with cluster 2, one sector each, so cluster c is at L 11 + c - 2. This
      // takes in the first sector of each folder.
      if (e.isFolder) logicals.push_back(11 + e.clusters.at(0) - 2);
    }
    for (const int l : logicals) {
      // Eight sectors a track, numbered from 1: L11 is track 1, cylinder 0, head 1, sector 4. The
      // 3 is the size code for 1,024 bytes.
      const int track = l / 8;
      SectorRecord record;
      ASSERT_TRUE(image.FindSector(track, track / 2, track % 2, l % 8 + 1, 3, &record));
      spans.push_back({record.dataOffset, 1024});
    }
  }
  // A fixed seed gives the same damage on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  // Entries the showcase's layout has room for: 192 in the root and 32 in each of 1,221 clusters,
  // 39,264 in all.
  const int64_t bound = int64_t(192) + 1221 * 32;
  int found = 0;
  for (int round = 0; round < 3000; ++round) {
    // Changed in place and put back after, the image is not copied a round.
    std::vector<std::pair<size_t, uint8_t>> changed;
    const int changes = 1 + int(random() % 12);
    for (int k = 0; k < changes; ++k) {
      const auto& span = spans[random() % spans.size()];
      // Most changes fall on the fields that steer the reading.
      const int at = random() % 4 == 0 ? int(random() % 1024) : int(random() % 64);
      const size_t offset = size_t(span.first + at);
      changed.push_back({offset, bytes[offset]});
      bytes[offset] = uint8_t(random());
    }
    D88Image image;
    ASSERT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
    ASSERT_TRUE(image.SelectDisk(0));
    const Kind fat12 = Kind::kFat12;
    // Even rounds go through detection and odd ones ask for FAT12, which lets damage through that
    // detection would turn away.
    const Reading r = filesystems::ReadFileSystem(image, round % 2 == 0 ? nullptr : &fat12);
    // Backwards, because one byte may be changed twice in a round. If 05 became 7A and then C1,
    // the saved values are 05 and 7A, and only the reverse order ends on 05. It also has to come
    // before the continue, or damage would pile up from round to round.
    for (auto put = changed.rbegin(); put != changed.rend(); ++put) bytes[put->first] = put->second;
    if (!r.found) continue;
    ++found;
    ASSERT_LE(int64_t(r.entries.size()), bound);
    int64_t pieces = 0;
    for (const Entry& e : r.entries) {
      pieces += int64_t(e.pieces.size());
      ASSERT_LE(e.faults.size(), 16u);
    }
    // The chains cover the disk a few times at most: 82 cylinders of two
    // heads of 63 sectors is the most a layout numbers.
    ASSERT_LE(pieces, 4 * 82 * 2 * 63 + 1024);
    ASSERT_LE(r.faults.size(), 2048u);
    // The result is not looked at; making a plan from a damaged reading just has to work.
    filesystems::PlanOf(r);
  }
  // Guards against a loop in which each disk was refused and the limits above were never tried.
  EXPECT_GT(found, 0);
}

// The tools' own FAT12 images, made and filled by them, then laid on a
// D88 disk sector by sector: every file reads as the tools read it.
std::string Quote(const std::string& path) { return "'" + path + "'"; }

bool HaveTool(const std::string& name) {
  // "command -v" exits with 0 when the shell finds the program, so nothing has to be run to ask.
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

bool RunTool(const std::string& command) {
  // The setting in front applies to this one command and tells mtools to leave out its own check
  // of the disk's geometry. Output is thrown away; the exit status is the answer.
  return std::system(("MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// The free bytes the tools' listing ends with ("... 123 456 bytes free").
int64_t FreeBytes(const std::string& img) {
  const std::string command = "MTOOLS_SKIP_CHECK=1 mdir -i " + Quote(img) + " :: 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[512];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  pclose(pipe);
  const size_t end = text.find(" bytes free");
  if (end == std::string::npos) return -1;
  // Goes back to the start of the line that holds the total, because digits from the lines above
  // would otherwise run into the number.
  size_t from = text.rfind('\n', end);
  from = from == std::string::npos ? 0 : from + 1;
  std::string digits;
  for (size_t i = from; i < end; ++i) {
    // Leaves out the spaces that group the digits: "123 456" becomes 123456. A listing that cannot
    // be read gives -1, which does not match a real count.
    if (text[i] >= '0' && text[i] <= '9') digits += text[i];
  }
  return digits.empty() ? -1 : std::stoll(digits);
}

TEST(Fat12, ImagesTheFormattingToolsMakeReadAsTheyReadThem) {
  for (const char* tool : {"mformat", "mcopy", "mmd", "mdel", "mdir"}) {
    // Ends the test as skipped, not failed, on a machine without the tools. mkfs.fat is optional
    // on top of that and adds one more case.
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed (mtools)";
  }
  struct ToolCase {
    const char* what;
    const char* format;  // the command that makes the image, IMG in its place
    const char* variant;
    int kilobytes;
  };
  std::vector<ToolCase> cases = {
      {"1.44 MB", "mformat -C -i IMG -f 1440 -v TOOLDISK ::", "2hd18", 1440},
      {"720 KB", "mformat -C -i IMG -f 720 ::", "2dd9", 720},
  };
  if (HaveTool("mkfs.fat")) {
    cases.push_back({"720 KB by mkfs.fat", "mkfs.fat -C IMG 720", "2dd9", 720});
  }
  for (const ToolCase& c : cases) {
    d88test::TempDir dir;
    const std::string img = dir.File("disk.img");
    std::string format = c.format;
    format.replace(format.find("IMG"), 3, Quote(img));
    ASSERT_TRUE(RunTool(format)) << c.what;
    const std::string at = " -i " + Quote(img) + " ";
    ASSERT_TRUE(RunTool("mmd" + at + "::SUB"));
    ASSERT_TRUE(RunTool("mmd" + at + "::SUB/DEEP"));
    // Writes the data to a local file and has mcopy put it on the image. The seed also names the
    // local file, so each call needs its own.
    const auto put = [&](const std::string& name, int seed, int length) {
      const std::string local = dir.File("in" + std::to_string(seed));
      d88test::WriteFile(local, Fat12Data(seed, length));
      return RunTool("mcopy -o" + at + Quote(local) + " ::" + name);
    };
    ASSERT_TRUE(put("FIRST.BIN", 1, 5000));
    ASSERT_TRUE(put("SUB/HOLE.BIN", 2, 3000));
    ASSERT_TRUE(put("SUB/KEEP.TXT", 3, 1000));
    // The order of these steps makes the fragments: HOLE.BIN lies in front of KEEP.TXT, and
    // deleting it frees room too small for the 9,000 bytes that come next.
    ASSERT_TRUE(RunTool("mdel" + at + "::SUB/HOLE.BIN"));
    // Into the hole the deleted file left and on past KEEP.TXT.
    ASSERT_TRUE(put("SUB/FRAG.DAT", 4, 9000));
    ASSERT_TRUE(put("SUB/DEEP/LAST.TXT", 5, 513));
    ASSERT_TRUE(put("EMPTY.TXT", 6, 0));
    ASSERT_TRUE(put("BIG.BIN", 7, 100000));

    const Bytes raw = d88test::ReadFile(img);
    FsDisk disk(d88test::NamedGeometry(c.variant));
    ASSERT_EQ(raw.size(), size_t(c.kilobytes) * 1024) << c.what;
    // The copy below reads 512 bytes for each logical sector, so the raw image has to be exactly
    // that long: 2,880 * 512 = 1,440 * 1,024.
    ASSERT_EQ(int64_t(raw.size()), int64_t(disk.LogicalCount()) * 512) << c.what;
    for (int l = 0; l < disk.LogicalCount(); ++l) {
      std::copy_n(raw.begin() + std::ptrdiff_t(l) * 512, 512, disk.Logical(l));
    }
    const auto opened = Open(Kept(disk.Build(), c.what));
    const Reading& r = opened->reading;
    ASSERT_TRUE(r.found) << c.what << ": " << r.why;
    EXPECT_EQ(r.variant, c.variant) << c.what;
    EXPECT_TRUE(r.faults.empty()) << c.what;
    // The tools may put a file in a deleted file's entry: the order is theirs.
    std::vector<std::string> paths = Paths(r);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths,
              (std::vector<std::string>{"BIG.BIN", "EMPTY.TXT", "FIRST.BIN", "SUB", "SUB/DEEP",
                                        "SUB/DEEP/LAST.TXT", "SUB/FRAG.DAT", "SUB/KEEP.TXT"}))
        << c.what;
    const plans::Plan plan = filesystems::PlanOf(r);
    bool fragmented = false;
    for (size_t i = 0; i < r.entries.size(); ++i) {
      const Entry& e = r.entries[i];
      EXPECT_TRUE(e.faults.empty()) << c.what << ": " << e.path;
      EXPECT_TRUE(e.notes.empty()) << c.what << ": " << e.path;
      if (e.isFolder) continue;
      for (size_t k = 1; k < e.clusters.size(); ++k) {
        // A file is in pieces when a cluster is not the one after its predecessor. The check after
        // the loop fails if the tools left no such file, since the test would then say nothing
        // about chains.
        fragmented = fragmented || e.clusters[k] != e.clusters[k - 1] + 1;
      }
      const std::string out = dir.File("out" + std::to_string(i));
      // The reading's path serves as the tools' name as it stands, because none of these names
      // needs escaping for the host.
      ASSERT_TRUE(RunTool("mcopy -n" + at + "::" + e.path + " " + Quote(out))) << e.path;
      EXPECT_EQ(Cut(opened->image, PlanFileOf(r, plan, i)), d88test::ReadFile(out))
          << c.what << ": " << e.path;
    }
    EXPECT_TRUE(fragmented) << c.what;
    // Both sides are in bytes, as the tools list free space that way and the reading counts
    // clusters.
    EXPECT_EQ(r.freeClusters * r.clusterBytes, FreeBytes(img)) << c.what;
  }
}

}  // namespace
