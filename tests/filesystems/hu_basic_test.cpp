#include <d88reader/d88_image.h>
#include <filesystems/detail/kinds.h>
#include <filesystems/file_system.h>
#include <fs_disk.h>
#include <gtest/gtest.h>
#include <hu_basic_images.h>
#include <plans/plan_run.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fs_test.h"

namespace {

using d88test::Bytes;
using d88test::FsDisk;
using d88test::HuAdded;
using d88test::HuBasicDisk;
using d88test::HuFile;
using filesystems::Entry;
using filesystems::Kind;
using filesystems::Reading;
using filesystems::SizeFrom;

// Bytes of their own for each file of a test.
Bytes Pattern(int seed, size_t length) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) {
    bytes[i] = uint8_t((size_t(seed) * 53 + i * 11 + (i >> 8) * 5) & 0xFF);
  }
  return bytes;
}

// An image opened over its bytes, kept alive beside it.
struct Opened {
  Bytes bytes;
  D88Image image;
  Reading reading;
};

void Open(Opened* opened, const Bytes& bytes, bool forced = false) {
  opened->bytes = bytes;
  ASSERT_TRUE(opened->image.OpenMemory(opened->bytes.data(), opened->bytes.size()));
  ASSERT_TRUE(opened->image.SelectDisk(0));
  const Kind kind = Kind::kHuBasic;
  opened->reading = filesystems::ReadFileSystem(opened->image, forced ? &kind : nullptr);
}

// What this module alone says of a disk: found, and why not.
bool Detect(const Bytes& bytes, bool forced, Reading* out, std::string* why) {
  D88Image image;
  if (!image.OpenMemory(bytes.data(), bytes.size()) || !image.SelectDisk(0)) return false;
  filesystems::detail::DiskSectors disk(image);
  return filesystems::detail::ReadHuBasic(disk, forced, out, why);
}

using fstest::Cut;

// The plan's file of `path`, or one of no runs and the path "(missing)".
plans::File PlanFile(const Reading& reading, const std::string& path) {
  for (const plans::File& file : filesystems::PlanOf(reading).files) {
    if (file.path == path) return file;
  }
  plans::File none;
  none.path = "(missing)";
  return none;
}

const Entry* EntryOf(const Reading& reading, const std::string& path) {
  for (const Entry& entry : reading.entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

std::vector<std::string> Paths(const Reading& reading) {
  std::vector<std::string> paths;
  for (const Entry& entry : reading.entries) paths.push_back(entry.path);
  return paths;
}

TEST(HuBasic, EmptyDisksOfEveryVariant) {
  struct EmptyCase {
    const char* variant;
    int64_t free;
    const char* evidence;
  };
  const EmptyCase cases[] = {
      {"2d", 78, "table at 0/0/15 starts 01 8F; 80 clusters"},
      {"2dd", 158, "table at 0/0/15-16 starts 01 8F in two halves; 160 clusters"},
      {"2hd26", 247, "table at 0/1/3-4 starts 01 02 8F in two halves; 250 clusters"},
      {"2hd26fm", 247, "table at 0/1/3-4 starts 01 02 8F in two halves; 250 clusters"},
  };
  for (const EmptyCase& c : cases) {
    HuBasicDisk disk(c.variant);
    Opened opened;
    Open(&opened, disk.Build());
    const Reading& r = opened.reading;
    ASSERT_TRUE(r.found) << c.variant << ": " << r.why;
    EXPECT_EQ(r.kind, Kind::kHuBasic) << c.variant;
    EXPECT_EQ(r.code, filesystems::NameCode::kJisX0201) << c.variant;
    EXPECT_EQ(r.variant, c.variant);
    EXPECT_EQ(r.evidence, c.evidence) << c.variant;
    EXPECT_TRUE(r.entries.empty()) << c.variant;
    EXPECT_EQ(r.freeClusters, c.free) << c.variant;
    EXPECT_EQ(r.clusterBytes, 4096) << c.variant;
    EXPECT_TRUE(r.faults.empty()) << c.variant << ": " << r.faults[0];
    EXPECT_TRUE(r.notes.empty()) << c.variant;
  }
}

TEST(HuBasic, FilesReadWholeThroughThePlan) {
  struct FileCase {
    const char* what;
    const char* variant;
    uint8_t mode;
    size_t length;
    std::vector<int> clusters;  // empty: the lowest free
    const char* type;
    SizeFrom from;
    std::vector<int> chain;
  };
  const FileCase cases[] = {
      {"one cluster, ending mid-sector", "2d", 0x01, 1000, {}, "binary", SizeFrom::kDirectory, {2}},
      {"exactly one cluster", "2d", 0x01, 4096, {}, "binary", SizeFrom::kDirectory, {2}},
      {"one byte", "2d", 0x01, 1, {}, "binary", SizeFrom::kDirectory, {2}},
      {"many clusters", "2d", 0x02, 20000, {}, "basic", SizeFrom::kDirectory, {2, 3, 4, 5, 6}},
      {"fragmented, backwards",
       "2d",
       0x01,
       9000,
       {40, 12, 79},
       "binary",
       SizeFrom::kDirectory,
       {40, 12, 79}},
      {"ascii: its used sectors whole", "2d", 0x04, 700, {}, "ascii", SizeFrom::kSectors, {2}},
      {"ascii by 0x08, read-only and hidden too",
       "2d",
       0x08 | 0x40 | 0x10,
       4097,
       {9, 10},
       "ascii",
       SizeFrom::kSectors,
       {9, 10}},
      {"2dd: clusters of both table sectors",
       "2dd",
       0x01,
       12000,
       {130, 5, 159},
       "binary",
       SizeFrom::kDirectory,
       {130, 5, 159}},
      {"2dd: cluster 128, the second sector's first",
       "2dd",
       0x02,
       5000,
       {127, 128},
       "basic",
       SizeFrom::kDirectory,
       {127, 128}},
      {"2hd26: clusters across track ends",
       "2hd26",
       0x01,
       10000,
       {3, 249, 100},
       "binary",
       SizeFrom::kDirectory,
       {3, 249, 100}},
      {"2hd26: ascii", "2hd26", 0x04, 300, {200}, "ascii", SizeFrom::kSectors, {200}},
  };
  int seed = 0;
  for (const FileCase& c : cases) {
    HuBasicDisk disk(c.variant);
    HuFile file;
    file.mode = c.mode;
    file.name = "FILE";
    file.extension = "BIN";
    file.bytes = Pattern(++seed, c.length);
    file.clusters = c.clusters;
    const HuAdded added = disk.AddFile(file);
    Opened opened;
    Open(&opened, disk.Build());
    const Reading& r = opened.reading;
    ASSERT_TRUE(r.found) << c.what << ": " << r.why;
    ASSERT_EQ(r.entries.size(), 1u) << c.what;
    const Entry& e = r.entries[0];
    EXPECT_EQ(e.path, "FILE.BIN") << c.what;
    EXPECT_EQ(e.type, c.type) << c.what;
    EXPECT_EQ(e.attributes, c.mode) << c.what;
    EXPECT_EQ(e.sizeFrom, c.from) << c.what;
    EXPECT_EQ(e.size, int64_t(added.expected.size())) << c.what;
    EXPECT_EQ(e.clusters, c.chain) << c.what;
    EXPECT_TRUE(e.faults.empty()) << c.what << ": " << e.faults[0];
    EXPECT_TRUE(e.notes.empty()) << c.what;
    EXPECT_EQ(e.stop, -1) << c.what;
    EXPECT_EQ(r.freeClusters, disk.Clusters() - disk.Reserved() - int64_t(c.chain.size()))
        << c.what;
    const plans::File planned = PlanFile(r, "FILE.BIN");
    EXPECT_EQ(planned.length, int64_t(added.expected.size())) << c.what;
    EXPECT_EQ(Cut(opened.image, planned), added.expected) << c.what;
  }
}

TEST(HuBasic, TheShowcase) {
  std::vector<HuAdded> files;
  HuBasicDisk disk = d88test::HuBasicShowcaseDisk(&files);
  Opened opened;
  Open(&opened, disk.Build());
  const Reading& r = opened.reading;
  ASSERT_TRUE(r.found) << r.why;
  EXPECT_EQ(r.variant, "2d");
  const std::vector<std::string> paths = {"GAME.BIN",
                                          "PROG.BAS",
                                          "README.TXT",
                                          "FRAG.DAT",
                                          "SUB",
                                          "SUB/INNER.BIN",
                                          "\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85.BIN"};
  ASSERT_EQ(Paths(r), paths);
  const std::vector<std::string> types = {"binary", "basic",  "ascii", "binary",
                                          "folder", "binary", "binary"};
  for (size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(r.entries[i].type, types[i]) << paths[i];
    EXPECT_TRUE(r.entries[i].faults.empty()) << paths[i] << ": " << r.entries[i].faults[0];
  }
  EXPECT_TRUE(r.entries[4].isFolder);
  EXPECT_EQ(r.entries[5].parent, 4);
  EXPECT_EQ(r.entries[6].parent, -1);
  // The ASCII file is its two used sectors, the 0x1A inside the second kept.
  EXPECT_EQ(r.entries[2].size, 512);
  EXPECT_EQ(files[2].expected[300], 0x1A);
  // The katakana name's field holds its JIS X 0201 bytes, padding kept.
  const std::vector<uint8_t> kana = {0xB6, 0xC0, 0xB6, 0xC5, ' ', ' ', ' ',
                                     ' ',  ' ',  ' ',  ' ',  ' ', ' '};
  EXPECT_EQ(r.entries[6].name, kana);
  const std::vector<size_t> fileAt = {0, 1, 2, 3, 5, 6};
  for (size_t k = 0; k < files.size(); ++k) {
    const std::string& path = paths[fileAt[k]];
    EXPECT_EQ(Cut(opened.image, PlanFile(r, path)), files[k].expected) << path;
  }
  EXPECT_EQ(d88test::HuBasicShowcase(), opened.bytes);
}

// A file of three clusters (2, 3, 4; 8 sectors of the last used) on 2d, or
// of clusters 5 and 130 on 2dd, damaged.
TEST(HuBasic, ChainFaults) {
  struct FaultCase {
    const char* what;
    const char* variant;
    uint8_t mode;
    std::function<void(HuBasicDisk&)> damage;
    bool forced;  // the damage is one detection refuses
    std::vector<std::string> faults;
    int stop;
    std::vector<int> chain;
    std::vector<std::string> notes;
    int64_t size;      // the entry's
    size_t good;       // the leading bytes the cut gives as written
    int64_t runBytes;  // the bytes the plan's runs give
    std::vector<std::string> diskFaults;
  };
  const FaultCase cases[] = {
      {"a free cluster in the chain",
       "2d",
       0x01,
       [](HuBasicDisk& d) { d.SetFree(3); },
       false,
       {"chain reaches free cluster 3"},
       0,
       {2},
       {},
       10000,
       4096,
       4096,
       {}},
      {"a reserved cluster in the chain",
       "2d",
       0x01,
       [](HuBasicDisk& d) { d.SetNext(3, 1); },
       true,
       {"chain reaches reserved cluster 1"},
       0,
       {2, 3},
       {},
       10000,
       8192,
       8192,
       {}},
      {"a cluster past the last",
       "2d",
       0x01,
       [](HuBasicDisk& d) { d.SetTable(3, 0x60); },
       true,
       {"chain reaches cluster 96, past the last (79)"},
       0,
       {2, 3},
       {},
       10000,
       8192,
       8192,
       {}},
      {"a cluster of the bytes past the last",
       "2d",
       0x01,
       [](HuBasicDisk& d) { d.SetTable(2, 0xC0); },
       true,
       {"chain reaches cluster 192, past the last (79)"},
       0,
       {2},
       {},
       10000,
       4096,
       4096,
       {}},
      {"a loop, after the size",
       "2d",
       0x01,
       [](HuBasicDisk& d) { d.SetNext(4, 2); },
       false,
       {"chain loops back to cluster 2"},
       0,
       {2, 3, 4},
       {},
       10000,
       10000,
       10000,
       {}},
      {"a loop, before the size",
       "2d",
       0x01,
       [](HuBasicDisk& d) { d.SetNext(3, 2); },
       false,
       {"chain loops back to cluster 2"},
       0,
       {2, 3},
       {},
       10000,
       8192,
       8192,
       {}},
      {"start out of range",
       "2d",
       0x01,
       [](HuBasicDisk& d) { d.Entry(-1, 0)[0x1E] = 0x50; },
       true,
       {"start cluster 80 is out of range"},
       0,
       {},
       {},
       10000,
       0,
       0,
       {}},
      {"start's top byte set",
       "2d",
       0x01,
       [](HuBasicDisk& d) { d.Entry(-1, 0)[0x1D] = 0x01; },
       true,
       {"start cluster 65538 is out of range"},
       0,
       {},
       {},
       10000,
       0,
       0,
       {}},
      {"start reserved",
       "2d",
       0x01,
       [](HuBasicDisk& d) { d.SetStart(-1, 0, 1); },
       true,
       {"start cluster 1 is reserved"},
       0,
       {},
       {},
       10000,
       0,
       0,
       {}},
      {"start free",
       "2d",
       0x01,
       [](HuBasicDisk& d) { d.SetFree(2); },
       false,
       {"start cluster 2 is free"},
       0,
       {},
       {},
       10000,
       0,
       0,
       {}},
      {"a size past the chain",
       "2d",
       0x01,
       [](HuBasicDisk& d) {
         d.Entry(-1, 0)[0x12] = 0xC8;  // 13,000
         d.Entry(-1, 0)[0x13] = 0x32;
       },
       false,
       {"chain ends at cluster 4, before the size (13,000 bytes)"},
       0,
       {2, 3, 4},
       {},
       13000,
       10000,
       10240,
       {}},
      {"a size a cluster short of the chain",
       "2d",
       0x02,
       [](HuBasicDisk& d) {
         d.Entry(-1, 0)[0x12] = 0x88;  // 5,000
         d.Entry(-1, 0)[0x13] = 0x13;
       },
       false,
       {},
       -1,
       {2, 3, 4},
       {"1 cluster more than the size needs"},
       5000,
       5000,
       5000,
       {}},
      {"a size of 0 on three clusters",
       "2d",
       0x01,
       [](HuBasicDisk& d) {
         d.Entry(-1, 0)[0x12] = 0;
         d.Entry(-1, 0)[0x13] = 0;
       },
       false,
       {},
       -1,
       {2, 3, 4},
       {"2 clusters more than the size needs"},
       0,
       0,
       0,
       {}},
      {"ascii: a free cluster in the chain",
       "2d",
       0x04,
       [](HuBasicDisk& d) { d.SetFree(4); },
       false,
       {"chain reaches free cluster 4"},
       0,
       {2, 3},
       {},
       8192,
       8192,
       8192,
       {}},
      {"ascii: the end code gives the sectors",
       "2d",
       0x04,
       [](HuBasicDisk& d) { d.SetLast(4, 2); },
       false,
       {},
       -1,
       {2, 3, 4},
       {},
       8704,
       8704,
       8704,
       {}},
      {"2dd: a value naming no cluster",
       "2dd",
       0x01,
       [](HuBasicDisk& d) { d.SetTable(5, 0x95, 0x00); },
       true,
       {"cluster 5's table value 0095 names no cluster"},
       0,
       {5},
       {},
       5000,
       4096,
       4096,
       {}},
      {"2dd: an end code in the low half alone",
       "2dd",
       0x01,
       [](HuBasicDisk& d) { d.SetTable(5, 0x8F, 0x00); },
       true,
       {"cluster 5's table value 008F names no cluster"},
       0,
       {5},
       {},
       5000,
       4096,
       4096,
       {}},
      {"2dd: a start naming no cluster",
       "2dd",
       0x01,
       [](HuBasicDisk& d) { d.Entry(-1, 0)[0x1E] = 0x85; },
       true,
       {"start cluster value 0085 names no cluster"},
       0,
       {},
       {},
       5000,
       0,
       0,
       {}},
      {"2dd: a high byte past the table",
       "2dd",
       0x01,
       [](HuBasicDisk& d) { d.SetTable(5, 0x10, 0x07); },
       true,
       {"chain reaches cluster 912, past the last (159)"},
       0,
       {5},
       {},
       5000,
       4096,
       4096,
       {}},
      {"2dd: the second table sector missing",
       "2dd",
       0x01,
       [](HuBasicDisk& d) { d.Disk().Drop(0, 0, 16); },
       false,
       {"chain reaches cluster 130, whose table sector was not read"},
       0,
       {5},
       {},
       5000,
       4096,
       4096,
       {"table sector 0/0/16/1 not found"}},
  };
  for (const FaultCase& c : cases) {
    HuBasicDisk disk(c.variant);
    HuFile file;
    file.mode = c.mode;
    file.name = "F";
    const bool on2d = std::string(c.variant) == "2d";
    file.bytes = Pattern(7, on2d ? 10000 : 5000);
    if (!on2d) file.clusters = {5, 130};
    const HuAdded added = disk.AddFile(file);
    c.damage(disk);
    const Bytes bytes = disk.Build();
    Reading alone;
    std::string why;
    EXPECT_EQ(Detect(bytes, false, &alone, &why), !c.forced) << c.what << ": " << why;
    Opened opened;
    Open(&opened, bytes, c.forced);
    const Reading& r = opened.reading;
    ASSERT_TRUE(r.found) << c.what << ": " << r.why;
    ASSERT_EQ(r.entries.size(), 1u) << c.what;
    const Entry& e = r.entries[0];
    EXPECT_EQ(e.faults, c.faults) << c.what;
    EXPECT_EQ(e.stop, c.stop) << c.what;
    EXPECT_EQ(e.clusters, c.chain) << c.what;
    EXPECT_EQ(e.notes, c.notes) << c.what;
    EXPECT_EQ(e.size, c.size) << c.what;
    EXPECT_EQ(r.faults, c.diskFaults) << c.what;
    const plans::File planned = PlanFile(r, "F");
    EXPECT_EQ(planned.length, c.size) << c.what;
    const Bytes cut = Cut(opened.image, planned);
    EXPECT_EQ(int64_t(cut.size()), c.runBytes) << c.what;
    ASSERT_GE(cut.size(), c.good) << c.what;
    ASSERT_GE(added.expected.size(), c.good) << c.what;
    EXPECT_TRUE(
        std::equal(cut.begin(), cut.begin() + std::ptrdiff_t(c.good), added.expected.begin()))
        << c.what;
    // A chain that stopped short of a recorded size is the cut's cause.
    const bool short_of_size = e.sizeFrom == SizeFrom::kDirectory && c.runBytes < c.size;
    EXPECT_EQ(planned.cause, short_of_size ? c.faults[size_t(c.stop)] : "") << c.what;
  }
}

TEST(HuBasic, HostileChainsCostNoMoreThanTheDisk) {
  // Every entry of the root on one chain of all the disk's clusters.
  HuBasicDisk disk("2d");
  HuFile file;
  file.name = "LONG";
  file.bytes = Pattern(3, 78 * 4096);
  file.size = 0xFFFF;
  disk.AddFile(file);
  for (int slot = 1; slot < 128; ++slot) {
    uint8_t* entry = disk.Entry(-1, slot);
    std::copy(disk.Entry(-1, 0), disk.Entry(-1, 0) + 32, entry);
    entry[0x01] = uint8_t('A' + slot % 26);
    entry[0x02] = uint8_t('A' + slot / 26);
  }
  Opened opened;
  Open(&opened, disk.Build());
  const Reading& r = opened.reading;
  ASSERT_TRUE(r.found) << r.why;
  ASSERT_EQ(r.entries.size(), 128u);
  size_t clusters = 0;
  for (const Entry& e : r.entries) clusters += e.clusters.size();
  EXPECT_LE(clusters, size_t(4 * 80 + 128));
  const Entry& last = r.entries.back();
  ASSERT_FALSE(last.faults.empty());
  EXPECT_EQ(last.faults[0],
            "chain cut at cluster 3: the files' chains pass 4 times the disk's clusters");
}

TEST(HuBasic, Folders) {
  struct FolderCase {
    const char* what;
    const char* variant;
    // Builds the disk; the files' expected bytes by path.
    std::function<void(HuBasicDisk&, std::vector<std::pair<std::string, Bytes>>*)> build;
    std::vector<std::string> paths;
    std::vector<int> parents;
    std::vector<std::string> faultsOfLast;
  };
  const auto fileIn = [](HuBasicDisk& d, int folder, const std::string& name, int seed,
                         std::vector<std::pair<std::string, Bytes>>* out, const std::string& path) {
    HuFile f;
    f.name = name;
    f.folder = folder;
    f.bytes = Pattern(seed, 3000);
    out->push_back({path, d.AddFile(f).expected});
  };
  const FolderCase cases[] = {
      {"a folder and its file, beside a root file",
       "2d",
       [&](HuBasicDisk& d, std::vector<std::pair<std::string, Bytes>>* out) {
         const int sub = d.AddFolder("SUB");
         fileIn(d, sub, "IN", 1, out, "SUB/IN");
         fileIn(d, -1, "TOP", 2, out, "TOP");
       },
       {"SUB", "SUB/IN", "TOP"},
       {-1, 0, -1},
       {}},
      {"folders in folders on 2hd26",
       "2hd26",
       [&](HuBasicDisk& d, std::vector<std::pair<std::string, Bytes>>* out) {
         const int a = d.AddFolder("A", -1, 240);
         const int b = d.AddFolder("B", a, 130);
         fileIn(d, b, "DEEP", 3, out, "A/B/DEEP");
         fileIn(d, a, "MID", 4, out, "A/MID");
       },
       {"A", "A/B", "A/B/DEEP", "A/MID"},
       {-1, 0, 1, 0},
       {}},
      {"a folder holding itself",
       "2d",
       [&](HuBasicDisk& d, std::vector<std::pair<std::string, Bytes>>*) {
         const int sub = d.AddFolder("SUB");
         const int slot = d.NextSlot(sub);
         d.AddFolder("SELF", sub);
         d.SetStart(sub, slot, sub);
       },
       {"SUB", "SUB/SELF"},
       {-1, 0},
       {"folder loops back to cluster 2"}},
      {"a folder on a free cluster",
       "2d",
       [&](HuBasicDisk& d, std::vector<std::pair<std::string, Bytes>>*) {
         const int sub = d.AddFolder("SUB");
         d.SetFree(sub);
       },
       {"SUB"},
       {-1},
       {"start cluster 2 is free"}},
      {"folders deeper than 32",
       "2d",
       [&](HuBasicDisk& d, std::vector<std::pair<std::string, Bytes>>*) {
         int folder = -1;
         for (int depth = 1; depth <= 33; ++depth) folder = d.AddFolder("D", folder);
         HuFile f;
         f.name = "LOST";
         f.folder = folder;
         f.bytes = Pattern(5, 10);
         d.AddFile(f);
       },
       {},
       {},
       {"folder nests deeper than 32"}},
  };
  for (const FolderCase& c : cases) {
    HuBasicDisk disk(c.variant);
    std::vector<std::pair<std::string, Bytes>> files;
    c.build(disk, &files);
    Opened opened;
    Open(&opened, disk.Build());
    const Reading& r = opened.reading;
    ASSERT_TRUE(r.found) << c.what << ": " << r.why;
    if (!c.paths.empty()) {
      EXPECT_EQ(Paths(r), c.paths) << c.what;
      std::vector<int> parents;
      for (const Entry& e : r.entries) parents.push_back(e.parent);
      EXPECT_EQ(parents, c.parents) << c.what;
    } else {
      // 33 folders, each in the one before; the last is not read.
      ASSERT_EQ(r.entries.size(), 33u) << c.what;
      for (size_t i = 0; i < r.entries.size(); ++i) {
        EXPECT_TRUE(r.entries[i].isFolder) << c.what << " " << i;
        EXPECT_EQ(r.entries[i].parent, int(i) - 1) << c.what << " " << i;
      }
    }
    ASSERT_FALSE(r.entries.empty()) << c.what;
    EXPECT_EQ(r.entries.back().faults, c.faultsOfLast) << c.what;
    for (const auto& [path, expected] : files) {
      EXPECT_EQ(Cut(opened.image, PlanFile(r, path)), expected) << c.what << " " << path;
    }
    for (const Entry& e : r.entries) {
      if (!e.isFolder) continue;
      EXPECT_EQ(e.type, "folder") << c.what;
      EXPECT_TRUE(e.pieces.empty()) << c.what;
    }
  }
}

TEST(HuBasic, NamesTakeTheHostRule) {
  struct NameCase {
    std::string name;
    std::string extension;
    std::string path;
  };
  const NameCase cases[] = {
      {"\xBB\xB0\xCC\xDE", "", "\xEF\xBD\xBB\xEF\xBD\xB0\xEF\xBE\x8C\xEF\xBE\x9E"},
      {"A/B", "BIN", "A%2FB.BIN"},
      {"CON", "", "%43ON"},
      {"A", "", "A"},
      {"a", "", "a~3"},
      {"A~2", "", "A~2"},
      {"END.", "", "END%2E"},
      {"100%", "TXT", "100%25.TXT"},
      {"", "", "%20"},
      {"TWO WORDS", "", "TWO WORDS"},
      {"LONGESTNAMEXX", "ABC", "LONGESTNAMEXX.ABC"},
  };
  HuBasicDisk disk("2d");
  int seed = 0;
  for (const NameCase& c : cases) {
    HuFile f;
    f.name = c.name;
    f.extension = c.extension;
    f.bytes = Pattern(++seed, 100);
    disk.AddFile(f);
  }
  Opened opened;
  Open(&opened, disk.Build());
  const Reading& r = opened.reading;
  ASSERT_TRUE(r.found) << r.why;
  ASSERT_EQ(r.entries.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(r.entries[i].path, cases[i].path) << i;
    EXPECT_EQ(r.entries[i].name.size(), 13u) << i;
    EXPECT_EQ(r.entries[i].extension.size(), 3u) << i;
  }
}

TEST(HuBasic, DirectoryQuirks) {
  struct QuirkCase {
    const char* what;
    std::function<void(HuBasicDisk&)> damage;
    std::vector<std::string> paths;
    std::vector<std::string> faults;
    std::vector<std::string> notes;
  };
  const QuirkCase cases[] = {
      {"as built",
       [](HuBasicDisk&) {},
       {"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"},
       {},
       {}},
      {"deleted entries are left out",
       [](HuBasicDisk& d) {
         d.Entry(-1, 1)[0] = 0x00;
         d.Entry(-1, 9)[0] = 0x00;
       },
       {"F0", "F2", "F3", "F4", "F5", "F6", "F7", "F8"},
       {},
       {}},
      {"entries past an unused one are read, and said",
       [](HuBasicDisk& d) {
         d.Entry(-1, 2)[0] = 0xFF;
         d.Entry(-1, 5)[0] = 0xFF;
       },
       {"F0", "F1", "F3", "F4", "F6", "F7", "F8", "F9"},
       {},
       {"directory at 0/1/1: 6 entries past the first unused one hold something; read as well"}},
      {"a directory sector missing",
       [](HuBasicDisk& d) { d.Disk().Drop(0, 1, 1); },
       {"F8", "F9"},
       {"directory sector 0/1/1/1 not found"},
       {}},
      {"a directory sector cut short",
       [](HuBasicDisk& d) { d.Disk().Cut(0, 1, 2, 100); },
       {"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7"},
       {"directory sector 0/1/2/1 holds 100 of 256 bytes"},
       {}},
      {"a boot record",
       [](HuBasicDisk& d) {
         uint8_t* boot = d.Disk().Sector(0, 0, 1);
         boot[0x00] = 0x01;
         boot[0x12] = 0x00;
         boot[0x13] = 0x10;
         boot[0x1E] = 0x20;
         boot[0x1F] = 0x00;
       },
       {"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9"},
       {},
       {"boot record at 0/0/1: 4,096 bytes from logical sector 32, not a file"}},
  };
  for (const QuirkCase& c : cases) {
    HuBasicDisk disk("2d");
    for (int i = 0; i < 10; ++i) {
      HuFile f;
      f.name = "F" + std::to_string(i);
      f.bytes = Pattern(i, 300);
      disk.AddFile(f);
    }
    c.damage(disk);
    Opened opened;
    Open(&opened, disk.Build());
    const Reading& r = opened.reading;
    ASSERT_TRUE(r.found) << c.what << ": " << r.why;
    EXPECT_EQ(Paths(r), c.paths) << c.what;
    EXPECT_EQ(r.faults, c.faults) << c.what;
    EXPECT_EQ(r.notes, c.notes) << c.what;
    for (const std::string& path : c.paths) {
      const int i = path[1] - '0';
      EXPECT_EQ(Cut(opened.image, PlanFile(r, path)), Pattern(i, 300)) << c.what << " " << path;
      ASSERT_NE(EntryOf(r, path), nullptr);
      EXPECT_TRUE(EntryOf(r, path)->faults.empty()) << c.what << " " << path;
    }
  }
}

// Other kinds' disks, built here by hand as far as detection looks.
Bytes Blank(const char* geometry, uint8_t fill) {
  FsDisk disk(d88test::NamedGeometry(geometry));
  const d88test::Geometry& g = disk.GetGeometry();
  for (int l = 0; l < disk.LogicalCount(); ++l) {
    // A track 0 of other sectors is filled sector by sector.
    if (g.track0Sectors > 0 && l < g.sectors) continue;
    disk.Fill(l, fill);
  }
  for (int r = 1; g.track0Sectors > 0 && r <= g.track0Sectors; ++r) {
    uint8_t* s = disk.Sector(0, 0, r);
    for (int i = 0; i < (128 << g.track0N); ++i) s[i] = fill;
  }
  return disk.Build();
}

Bytes Fat12Disk(const char* geometry, int bytesPerSector, int sectors, uint8_t media) {
  FsDisk disk(d88test::NamedGeometry(geometry));
  uint8_t* boot = disk.Sector(0, 0, 1);
  const uint8_t head[] = {0xEB, 0x3C, 0x90, 'S', 'O', 'R', 'A', 'K', ' ', ' ', ' '};
  std::copy(std::begin(head), std::end(head), boot);
  boot[0x0B] = uint8_t(bytesPerSector & 0xFF);
  boot[0x0C] = uint8_t(bytesPerSector >> 8);
  boot[0x0D] = 1;  // sectors a cluster
  boot[0x0E] = 1;  // reserved
  boot[0x0F] = 0;
  boot[0x10] = 2;     // tables
  boot[0x11] = 0x40;  // root entries
  boot[0x12] = 0;
  boot[0x13] = uint8_t(sectors & 0xFF);
  boot[0x14] = uint8_t(sectors >> 8);
  boot[0x15] = media;
  boot[0x16] = 2;  // table sectors
  boot[0x17] = 0;
  for (int l = 1; l < 20; ++l) disk.Fill(l, l < 5 ? 0x00 : 0xE5);
  for (const int t : {1, 3}) {
    uint8_t* table = disk.Logical(t);
    table[0] = media;
    table[1] = 0xFF;
    table[2] = 0xFF;
  }
  return disk.Build();
}

Bytes N88Disk() {
  FsDisk disk(d88test::NamedGeometry("2d"));
  for (int r = 1; r <= 16; ++r) {
    uint8_t* s = disk.Sector(18, 1, r);
    for (int i = 0; i < 256; ++i) s[i] = 0xFF;
  }
  for (const int r : {14, 15, 16}) {
    uint8_t* table = disk.Sector(18, 1, r);
    table[74] = 0xFE;
    table[75] = 0xFE;
  }
  return disk.Build();
}

Bytes FBasicDisk() {
  FsDisk disk(d88test::NamedGeometry("2d"));
  disk.Sector(0, 0, 3)[0] = 'S';
  uint8_t* table = disk.Sector(1, 0, 1);
  for (int i = 0; i < 256; ++i) table[i] = 0xFF;
  table[0] = 0x00;
  table[5] = 0xFE;
  table[6] = 0xFE;
  for (int r = 4; r <= 16; ++r) {
    uint8_t* s = disk.Sector(1, 0, r);
    for (int i = 0; i < 256; ++i) s[i] = 0xFF;
  }
  return disk.Build();
}

// A Hu-BASIC disk as the other machines' variant writes it: every byte
// inverted.
Bytes InvertedHuBasic() {
  std::vector<HuAdded> files;
  HuBasicDisk disk = d88test::HuBasicShowcaseDisk(&files);
  FsDisk& raw = disk.Disk();
  for (int l = 0; l < raw.LogicalCount(); ++l) {
    uint8_t* s = raw.Logical(l);
    for (int i = 0; i < 256; ++i) s[i] = uint8_t(~s[i]);
  }
  return raw.Build();
}

Bytes Damaged(const char* variant, const std::function<void(HuBasicDisk&)>& damage) {
  HuBasicDisk disk(variant);
  HuFile f;
  f.name = "F";
  f.bytes = Pattern(9, 5000);
  disk.AddFile(f);
  damage(disk);
  return disk.Build();
}

TEST(HuBasic, DetectionRefusesOtherDisks) {
  struct RefuseCase {
    const char* what;
    Bytes bytes;
    std::string why;      // what this kind says, unforced
    bool forcedReads;     // whether forcing reads it as Hu-BASIC
    std::string variant;  // the variant read when forced
  };
  const RefuseCase cases[] = {
      {"a blank 2d disk of E5", Blank("2d", 0xE5), "table at 0/0/15 starts E5 E5, not 01 8F", true,
       "2d"},
      {"the fixture's bytes", FsDisk(d88test::NamedGeometry("2d")).Build(),
       "table at 0/0/15 starts", true, "2d"},
      {"a blank 2dd disk of FF", Blank("2dd", 0xFF),
       "table at 0/0/15 starts FF FF, high bytes FF FF, not 01 8F, high bytes 00 8F", true, "2dd"},
      {"a blank 2hd26 disk of E5", Blank("2hd26", 0xE5),
       "table at 0/1/3 starts E5 E5 E5, high bytes E5 E5 E5, not 01 02 8F, high bytes 00 00 8F",
       true, "2hd26"},
      {"a 2hd26 disk with an FM track 0", Blank("2hd26fm", 0x00),
       "table at 0/1/3 starts 00 00 00, high bytes 00 00 00, not 01 02 8F, high bytes 00 00 8F",
       true, "2hd26fm"},
      {"a FAT12 disk of 512-byte sectors", Fat12Disk("2dd9", 512, 1440, 0xF9),
       "no 256-byte sector where the table would be", false, ""},
      {"a FAT12 disk of 1,024-byte sectors", Fat12Disk("2hd", 1024, 1232, 0xFE),
       "no 256-byte sector where the table would be", false, ""},
      {"a FAT12 disk of 256-byte sectors", Fat12Disk("2d", 256, 1280, 0xFF),
       "table at 0/0/15 starts E5 E5, not 01 8F", true, "2d"},
      {"an N88-BASIC disk", N88Disk(), "table at 0/0/15 starts", true, "2d"},
      {"an F-BASIC disk", FBasicDisk(), "table at 0/0/15 starts", true, "2d"},
      {"the inverted variant", InvertedHuBasic(), "table at 0/0/15 starts FE 70, not 01 8F", true,
       "2d"},
      {"a table value naming no cluster",
       Damaged("2d", [](HuBasicDisk& d) { d.SetTable(40, 0x55); }),
       "table value 55 at cluster 40 names no cluster of the disk", true, "2d"},
      {"a table value naming a reserved cluster",
       Damaged("2d", [](HuBasicDisk& d) { d.SetTable(40, 0x01); }),
       "table value 01 at cluster 40 names no cluster of the disk", true, "2d"},
      {"2d: bytes past the last cluster not 8F",
       Damaged("2d", [](HuBasicDisk& d) { d.Disk().Logical(14)[200] = 0x00; }),
       "table entries past cluster 79 are not all 8F", true, "2d"},
      {"2dd: bytes past the last cluster not 8F",
       Damaged("2dd", [](HuBasicDisk& d) { d.Disk().Logical(15)[0x80 + 100] = 0x00; }),
       "table entries past cluster 159 are not all 8F 8F", true, "2dd"},
      {"a directory entry of no type",
       Damaged("2d", [](HuBasicDisk& d) { d.Entry(-1, 0)[0] = 0x40; }),
       "directory entry 0 has mode 40, no type", true, "2d"},
      {"a directory entry starting past the disk",
       Damaged("2d", [](HuBasicDisk& d) { d.Entry(-1, 0)[0x1E] = 0x90; }),
       "directory entry 0 starts at cluster 144, not one for files", true, "2d"},
      {"2dd: a directory entry starting at no cluster",
       Damaged("2dd", [](HuBasicDisk& d) { d.Entry(-1, 0)[0x1E] = 0x81; }),
       "directory entry 0 starts at 0081, no cluster", true, "2dd"},
      {"the table sector missing", Damaged("2d", [](HuBasicDisk& d) { d.Disk().Drop(0, 0, 15); }),
       "table sector 0/0/15/1 not found", true, "2d"},
  };
  for (const RefuseCase& c : cases) {
    Reading alone;
    std::string why;
    EXPECT_FALSE(Detect(c.bytes, false, &alone, &why)) << c.what;
    EXPECT_EQ(why.substr(0, c.why.size()), c.why) << c.what << ": " << why;
    // Through the driver: not Hu-BASIC, whatever another kind makes of it.
    Opened opened;
    Open(&opened, c.bytes);
    EXPECT_TRUE(!opened.reading.found || opened.reading.kind != Kind::kHuBasic) << c.what;
    if (!opened.reading.found) {
      EXPECT_NE(opened.reading.why.find("hu-basic: " + c.why), std::string::npos)
          << c.what << ": " << opened.reading.why;
    }
    Opened forced;
    Open(&forced, c.bytes, true);
    EXPECT_EQ(forced.reading.found, c.forcedReads) << c.what << ": " << forced.reading.why;
    if (c.forcedReads) {
      EXPECT_EQ(forced.reading.kind, Kind::kHuBasic) << c.what;
      EXPECT_EQ(forced.reading.variant, c.variant) << c.what;
      EXPECT_EQ(forced.reading.evidence.find("read as asked (" + c.why), 0u)
          << c.what << ": " << forced.reading.evidence;
    } else {
      EXPECT_EQ(forced.reading.why, "hu-basic: " + c.why) << c.what;
    }
  }
}

TEST(HuBasic, ForcedReadsTheFilesOfADamagedDisk) {
  // A table value detection refuses: forcing gives the files, the damaged
  // one with its fault.
  HuBasicDisk disk("2d");
  HuFile a;
  a.name = "A";
  a.bytes = Pattern(1, 6000);
  const HuAdded first = disk.AddFile(a);
  HuFile b;
  b.name = "B";
  b.bytes = Pattern(2, 300);
  const HuAdded second = disk.AddFile(b);
  disk.SetTable(first.clusters[0], 0x70);
  Opened opened;
  Open(&opened, disk.Build(), true);
  const Reading& r = opened.reading;
  ASSERT_TRUE(r.found) << r.why;
  EXPECT_EQ(
      r.evidence,
      "read as asked (table value 70 at cluster 2 names no cluster of the disk); 80 clusters");
  ASSERT_EQ(Paths(r), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(r.entries[0].faults,
            std::vector<std::string>{"chain reaches cluster 112, past the last (79)"});
  EXPECT_EQ(Cut(opened.image, PlanFile(r, "B")), second.expected);
  const Bytes cutA = Cut(opened.image, PlanFile(r, "A"));
  EXPECT_EQ(cutA, Bytes(first.expected.begin(), first.expected.begin() + 4096));
}

// The data offset of sector c/h/r in a D88 image the builder made.
size_t DataOffset(const Bytes& image, int c, int h, int r) {
  const auto le = [&](size_t at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | image[at + size_t(i)];
    return v;
  };
  size_t at = le(0x20 + 4 * size_t(2 * c + h), 4);
  const uint32_t count = le(at + 4, 2);
  for (uint32_t k = 0; k < count; ++k) {
    if (image[at + 2] == r) return at + 16;
    at += 16 + le(at + 14, 2);
  }
  return 0;
}

TEST(HuBasic, SurvivesMutatedTablesAndFolders) {
  std::vector<HuAdded> files;
  HuBasicDisk disk = d88test::HuBasicShowcaseDisk(&files);
  Bytes image = disk.Build();
  // The table, the root's sectors and the folder's (cluster 6).
  std::vector<size_t> sectors = {DataOffset(image, 0, 0, 15)};
  for (int r = 1; r <= 16; ++r) sectors.push_back(DataOffset(image, 0, 1, r));
  for (int r = 1; r <= 16; ++r) sectors.push_back(DataOffset(image, 3, 0, r));
  for (const size_t at : sectors) ASSERT_NE(at, 0u);
  const uint8_t kValues[] = {0x00, 0xFF, 0x8F, 0x80, 0x02, 0x06, 0x4F, 0x50, 0x01, 0x84};
  std::mt19937 random(20240601u);
  D88Image reader;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::pair<size_t, uint8_t>> saved;
    const int changes = 1 + int(random() % 12);
    for (int k = 0; k < changes; ++k) {
      const size_t sector = sectors[random() % (round % 3 == 0 ? 1 : sectors.size())];
      const size_t at = sector + random() % 256;
      saved.push_back({at, image[at]});
      image[at] = random() % 2 == 0 ? uint8_t(random()) : kValues[random() % std::size(kValues)];
    }
    ASSERT_TRUE(reader.OpenMemory(image.data(), image.size()));
    ASSERT_TRUE(reader.SelectDisk(0));
    const Kind kind = Kind::kHuBasic;
    const Reading r = filesystems::ReadFileSystem(reader, round % 2 == 0 ? &kind : nullptr);
    EXPECT_LE(r.entries.size(), size_t(128 * 81));
    size_t pieces = 0;
    for (const Entry& e : r.entries) {
      pieces += e.pieces.size();
      EXPECT_LE(e.clusters.size(), size_t(80));
      EXPECT_LE(e.faults.size(), size_t(2 + 8 + 1));
    }
    EXPECT_LE(pieces, size_t(16 * (4 * 80 + r.entries.size())));
    if (r.found) (void)filesystems::PlanOf(r);
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) image[it->first] = it->second;
  }
}

}  // namespace
