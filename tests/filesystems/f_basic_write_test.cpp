/*
 * Checks how F-BASIC disks inside D88 images are formatted and how files on them are added,
 * replaced and deleted. Most tests build an image with FBasicDisk or Formatted and pass a list of
 * changes to EditImage, which runs the edit, applies its writes to a copy and checks that nothing
 * else moved. The outcome is then examined from two sides: reopened as a Reading with its files
 * cut out by CutEntry, and as raw table and directory bytes through RawOf and Chain. Refusals are
 * compared word for word, and a refused edit must leave no writes at all.
 */
#include <d88reader/d88_image.h>
#include <f_basic_images.h>
#include <filesystems/edit.h>
#include <filesystems/file_system.h>
#include <fs_disk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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
using filesystems::EditResult;
using filesystems::FileChange;
using filesystems::Kind;
using filesystems::NewType;
using filesystems::Reading;
using filesystems::SectorWrite;
using fstest::Open;
using fstest::Opened;
using Strings = std::vector<std::string>;

// Cluster numbers run from 0 to 151. A table value at or past this count links to no cluster,
// which is how Chain knows where to stop.
constexpr int kClusters = d88test::kFBasicClusters;

// A blank 2D disk as a fresh image holds one: every sector there, 0xE5.
FsDisk BlankDisk(const std::string& geometry = "2d") {
  FsDisk disk(d88test::NamedGeometry(geometry));
  // Filling by logical number suits each geometry the tests ask for (2d, 2dd, 1d) without the loop
  // knowing its cylinders and heads.
  for (int l = 0; l < disk.LogicalCount(); ++l) disk.Fill(l, 0xE5);
  return disk;
}

// Bytes that differ from file to file and from offset to offset; no zero
// at the end, so that a file's length shows in its last sector.
Bytes Pattern(uint32_t seed, size_t length) {
  Bytes out(length);
  // The multiply and add spread neighbouring seeds such as 11 and 12 apart before the xorshift
  // steps. The same seed gives the same bytes again, so a test can call Pattern a second time for
  // its expected value, and a shorter pattern is the start of a longer one with the same seed.
  uint32_t x = seed * 0x9E3779B1u + 0x7F4A7C15u;
  for (size_t i = 0; i < length; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The low bit makes each byte odd and so never zero, which lets the zeros that Padded appends
    // be told from a file's own bytes.
    out[i] = uint8_t(x >> 24) | 0x01;
  }
  return out;
}

// The bytes as the disk holds them: zeros to the end of the last sector.
Bytes Padded(Bytes bytes) {
  // Rounds up to whole sectors: 257 bytes give (257 + 255) / 256 * 256 = 512, while 256 stay 256
  // and an empty file stays empty.
  bytes.resize((bytes.size() + 255) / 256 * 256, 0x00);
  return bytes;
}

// The bytes of entry i of the reading, cut through its plan.
Bytes CutEntry(Opened& opened, size_t i) {
  const plans::Plan plan = filesystems::PlanOf(opened.reading);
  // EXPECT_LT reports a bad index but lets the function run on, so the check after it is what
  // keeps the plan from being indexed past its end.
  EXPECT_LT(i, plan.files.size());
  if (i >= plan.files.size()) return {};
  return fstest::Cut(opened.image, plan.files[i]);
}

// Looks for the whole path as the reading gives it and returns the entry's index, or -1 if none
// matches. Callers must rule out -1 before casting the result to size_t, since it would become a
// huge index.
int Find(const Reading& reading, const std::string& path) {
  for (size_t i = 0; i < reading.entries.size(); ++i) {
    if (reading.entries[i].path == path) return int(i);
  }
  return -1;
}

// The bytes of the image that the writes reach, each marked.
std::vector<bool> Reached(D88Image& image, const std::vector<SectorWrite>& writes, size_t size) {
  // There is one flag for each byte of the image file, not of the bare disk. The record's
  // dataOffset finds the sector's data within the file, and the write's own offset counts on from
  // there. The size passed must therefore be the whole image's.
  std::vector<bool> reached(size, false);
  for (const SectorWrite& w : writes) {
    SectorRecord record;
    EXPECT_TRUE(image.FindSector(w.track, w.id.c, w.id.h, w.id.r, w.id.n, &record));
    for (size_t b = 0; b < w.bytes.size(); ++b) {
      reached[size_t(record.dataOffset) + size_t(w.offset) + b] = true;
    }
  }
  return reached;
}

// An edit applied to an image: what Edit answered, and the image after.
struct Edited {
  // After a refusal `after` equals the image that went in. After success it can be fed to
  // EditImage again, which is how tests run one edit upon another.
  EditResult result;
  Bytes after;
};

// Edits `before`, applies the writes, and checks that every byte no write
// reaches is as it was (and that a refusal writes nothing).
Edited EditImage(const Bytes& before, const std::vector<FileChange>& changes,
                 const Kind* forced = nullptr) {
  auto opened = Open(before, forced);
  Edited edited;
  edited.result = filesystems::Edit(opened->image, opened->reading, changes);
  // The writes land in this copy while the reader stays open on `before`, so that the two can be
  // compared byte by byte at the end.
  edited.after = before;
  // An edit is refused whole. Even if earlier changes in the list would have fitted by themselves,
  // neither writes nor done lines may be left from them.
  if (!edited.result.ok) {
    EXPECT_TRUE(edited.result.writes.empty());
    EXPECT_TRUE(edited.result.done.empty());
    return edited;
  }
  // A success answers with one line for each change, including a change that turned out to write
  // nothing; the tests rely on these lines being in the order of the list.
  EXPECT_EQ(edited.result.done.size(), changes.size());
  EXPECT_TRUE(filesystems::ApplyWrites(opened->image, edited.after.data(), edited.after.size(),
                                       edited.result.writes));
  const std::vector<bool> reached = Reached(opened->image, edited.result.writes, before.size());
  // A byte inside a write may change or stay; one outside may not. The loop stops at the first
  // stray byte, so that a misplaced write gives one failure and not thousands.
  for (size_t i = 0; i < before.size(); ++i) {
    if (!reached[i] && before[i] != edited.after[i]) {
      ADD_FAILURE() << "byte " << i << " changed outside the writes";
      break;
    }
  }
  return edited;
}

// The path is given in host form, where %45 stands for the byte 0x45. The same text goes into
// `shown`, which heads the refusals, as in "F15: needs 10 clusters".
FileChange Add(const std::string& path, const Bytes& bytes, NewType type = NewType::kBinary) {
  FileChange change;
  change.what = FileChange::What::kAdd;
  change.path = path;
  change.shown = path;
  change.bytes = bytes;
  change.type = type;
  return change;
}

// `entry` picks the file by its index in the reading taken before the edit, and keeps that meaning
// through the whole list: a delete earlier in the list does not shift it. `shown` is only the name
// used in messages and does not choose the file.
FileChange Replace(int entry, const std::string& shown, const Bytes& bytes) {
  FileChange change;
  change.what = FileChange::What::kReplace;
  change.entry = entry;
  change.shown = shown;
  change.bytes = bytes;
  return change;
}

// Takes the same kind of index as Replace, so deleting entry 1 and then naming entry 1 again means
// the file just deleted, not the one after it.
FileChange Delete(int entry, const std::string& shown) {
  FileChange change;
  change.what = FileChange::What::kDelete;
  change.entry = entry;
  change.shown = shown;
  return change;
}

// A formatted blank disk, through Format and ApplyWrites.
Bytes Formatted() {
  const Bytes blank = BlankDisk().Build();
  Bytes image = blank;
  D88Image reader;
  // A D88 image can hold several disks, so one has to be selected after opening; 0 is the first.
  EXPECT_TRUE(reader.OpenMemory(blank.data(), blank.size()) && reader.SelectDisk(0));
  std::vector<SectorWrite> writes;
  std::string why;
  EXPECT_TRUE(filesystems::Format(reader, Kind::kFBasic, "2d", "", &writes, &why)) << why;
  EXPECT_TRUE(filesystems::ApplyWrites(reader, image.data(), image.size(), writes));
  return image;
}

// The table and the directory as the edit left them, read from the image.
struct Raw {
  FsDisk disk;
  // Five bytes come before the value of cluster 0, so cluster k is at 5 + k. The last one, 151, is
  // at byte 156 and well inside the sector.
  uint8_t Table(int k) { return disk.Sector(1, 0, 1)[5 + k]; }
  const uint8_t* Entry(int i) {
    // Here i counts directory slots, deleted and unused ones too, whereas a reading's indexes
    // count only the files it lists. Slot 10 is in directory sector 10 / 8 = 1, counted from 0, at
    // byte 10 % 8 * 32 = 64. The pointer goes into this Raw's own disk and is good only as long as
    // that is.
    int c = 0;
    int h = 0;
    int r = 0;
    FBasicDisk::DirectorySector(i / 8, &c, &h, &r);
    return disk.Sector(c, h, r) + (i % 8) * 32;
  }
};

// Reads every sector of a 2D image back into an FsDisk.
Raw RawOf(const Bytes& bytes) {
  Raw raw{FsDisk(d88test::NamedGeometry("2d"))};
  D88Image image;
  EXPECT_TRUE(image.OpenMemory(bytes.data(), bytes.size()) && image.SelectDisk(0));
  for (int c = 0; c < 40; ++c) {
    for (int h = 0; h < 2; ++h) {
      for (int r = 1; r <= 16; ++r) {
        // Track 2 * c + h is the D88 track number of a two-headed disk, and size code 1 means 128
        // << 1 = 256 bytes. A sector that is missing or short does not fail the test here: it is
        // set to zeros, so that no part of a read stays behind. Tests that drop a sector depend on
        // this.
        if (image.ReadSector(2 * c + h, c, h, r, 1, raw.disk.Sector(c, h, r), 256) != 256) {
          for (int b = 0; b < 256; ++b) raw.disk.Sector(c, h, r)[b] = 0;
        }
      }
    }
  }
  return raw;
}

std::vector<uint8_t> Chain(Raw& raw, int start) {
  std::vector<uint8_t> chain;
  int k = start;
  // Follows the links as long as they name a cluster. The step limit ends the walk on a chain that
  // loops, since no proper chain can have more links than the disk has clusters.
  for (int step = 0; step < kClusters && k < kClusters; ++step) {
    chain.push_back(uint8_t(k));
    k = raw.Table(k);
  }
  chain.push_back(uint8_t(k));  // the code that ends it
  return chain;
}

TEST(FBasicFormat, LaysOutAnEmptyDiskTheReadingFinds) {
  EXPECT_EQ(filesystems::FormatVariants(Kind::kFBasic), Strings{"2d"});
  const Bytes image = Formatted();

  // The ID byte, the table and the directory; every other byte blank.
  FsDisk expected = BlankDisk();
  expected.Sector(0, 0, 3)[0] = 'S';
  uint8_t* table = expected.Sector(1, 0, 1);
  // 0xFF marks a free cluster in the table and an unused entry in the directory, so an empty disk
  // has it in both. Only the table's first byte differs.
  for (int b = 0; b < 256; ++b) table[b] = 0xFF;
  table[0] = 0x00;
  // 29 sectors of eight 32-byte entries make the 232 slots of the directory.
  for (int i = 0; i < 29; ++i) {
    int c = 0;
    int h = 0;
    int r = 0;
    FBasicDisk::DirectorySector(i, &c, &h, &r);
    for (int b = 0; b < 256; ++b) expected.Sector(c, h, r)[b] = 0xFF;
  }
  // Comparing whole images also catches a format that writes anywhere beyond the ID byte, the
  // table and the directory.
  EXPECT_EQ(image, expected.Build());

  auto opened = Open(image);
  const Reading& reading = opened->reading;
  ASSERT_TRUE(reading.found) << reading.why;
  EXPECT_EQ(reading.kind, Kind::kFBasic);
  EXPECT_EQ(reading.variant, "2d");
  // The evidence quotes the bytes the reading went by, so it changes if either the layout or the
  // wording does.
  EXPECT_EQ(reading.evidence, "ID S at 0/0/3; table at 1/0/1 starts 00 FF FF FF FF; 152 clusters");
  EXPECT_TRUE(reading.entries.empty());
  EXPECT_EQ(reading.freeClusters, kClusters);
  EXPECT_TRUE(reading.faults.empty());
  EXPECT_TRUE(reading.notes.empty());
}

TEST(FBasicFormat, RefusesWhatIsNotABlank2dDisk) {
  FsDisk dropped = BlankDisk();
  dropped.Drop(17, 1, 9);
  FsDisk cut = BlankDisk();
  cut.Cut(0, 0, 1, 100);
  // The refusal names the first thing found amiss, with a sector given as
  // cylinder/head/number/size code. Cylinders of a 2D disk are 0 to 39, so having a cylinder 40 is
  // one too many. The last case fails on the variant asked for, though its image is a proper 2DD
  // blank.
  const struct {
    const char* what;
    Bytes image;
    std::string variant;
    std::string why;
  } cases[] = {
      {"a 2DD blank", BlankDisk("2dd").Build(), "2d",
       "not a blank 2D disk (40 cylinders, 2 heads, 16 sectors of 256 bytes): it has a cylinder "
       "40"},
      {"a sector missing", dropped.Build(), "2d",
       "not a blank 2D disk (40 cylinders, 2 heads, 16 sectors of 256 bytes): sector 17/1/9/1 "
       "not found"},
      {"a sector cut short", cut.Build(), "2d",
       "not a blank 2D disk (40 cylinders, 2 heads, 16 sectors of 256 bytes): sector 0/0/1/1 "
       "holds 100 of 256 bytes"},
      {"a 1D blank", BlankDisk("1d").Build(), "2d",
       "not a blank 2D disk (40 cylinders, 2 heads, 16 sectors of 256 bytes): sector 0/1/1/1 "
       "not found"},
      {"no 2DD layout", BlankDisk("2dd").Build(), "2dd",
       "f-basic has no 2dd layout (its geometries: 2d)"},
  };
  for (const auto& c : cases) {
    D88Image reader;
    ASSERT_TRUE(reader.OpenMemory(c.image.data(), c.image.size()) && reader.SelectDisk(0));
    std::vector<SectorWrite> writes;
    std::string why;
    EXPECT_FALSE(filesystems::Format(reader, Kind::kFBasic, c.variant, "", &writes, &why))
        << c.what;
    EXPECT_EQ(why, c.why) << c.what;
  }
}

// A disk of three files in order: A (clusters 0-1, 12 sectors), B
// (cluster 2, 3 sectors), C (clusters 3-5, 20 sectors); every byte of the
// rest the fixture's own.
struct Three {
  // Entries are numbered 0, 1 and 2 in the order added. Together they hold clusters 0 to 5, which
  // leaves 146 of 152 free with 6 the lowest; the expected chains and free counts in the tests
  // below follow from this.
  FBasicDisk disk;
  Bytes a = Pattern(11, 11 * 256 + 40);
  Bytes b = Pattern(12, 2 * 256 + 1);
  Bytes c = Pattern(13, 19 * 256 + 255);
  Three() {
    FBasicFile file;
    file.name = FBasicName("A");
    file.data = a;
    disk.Add(file);
    file.name = FBasicName("B");
    file.data = b;
    disk.Add(file);
    file.name = FBasicName("C");
    file.data = c;
    disk.Add(file);
  }
};

TEST(FBasicEdit, ReplacesAFileGrowingOrShrinkingItsChain) {
  // An end code is 0xC0 plus the sectors used in the last cluster, less one. 4,097 bytes need 17
  // sectors: eight in cluster 2, eight in 6 and one in 7, hence 2, 6, 7, 0xC0. The chain goes on
  // at 6 because C holds 3 to 5.
  const struct {
    const char* what;
    Bytes bytes;
    // The old length is what the disk holds in whole sectors, 768 for B's 513 bytes, while the new
    // one is the length given, such as 1,795. The format keeps no finer length for the old file.
    std::string done;
    std::vector<uint8_t> chain;  // B's chain after, with its end code
    int64_t freeClusters;
  } cases[] = {
      {"grown within its cluster",
       Pattern(21, 7 * 256 + 3),
       "grown from 768 to 1,795 bytes, 0 clusters taken",
       {2, 0xC7},
       146},
      {"grown by two clusters",
       Pattern(22, 2 * 2048 + 1),
       "grown from 768 to 4,097 bytes, 2 clusters taken",
       {2, 6, 7, 0xC0},
       144},
      {"shrunk to one byte",
       Bytes{0x42},
       "shrunk from 768 to 1 byte, 0 clusters freed",
       {2, 0xC0},
       146},
      {"rewritten at its length", Pattern(23, 768), "rewritten, 768 bytes", {2, 0xC2}, 146},
  };
  for (const auto& c : cases) {
    Three three;
    const Bytes before = three.disk.Build();
    const Edited edited = EditImage(before, {Replace(1, "B", c.bytes)});
    ASSERT_TRUE(edited.result.ok) << c.what << ": " << edited.result.refusals.front();
    EXPECT_EQ(edited.result.done, Strings{c.done}) << c.what;
    EXPECT_EQ(edited.result.freeClusters, c.freeClusters) << c.what;
    Raw raw = RawOf(edited.after);
    EXPECT_EQ(Chain(raw, 2), c.chain) << c.what;
    auto opened = Open(edited.after);
    ASSERT_EQ(opened->reading.entries.size(), 3u) << c.what;
    EXPECT_EQ(opened->reading.freeClusters, c.freeClusters) << c.what;
    // A and C lie on both sides of B's cluster, so a replacement that ran over its space would
    // show in one of them.
    EXPECT_EQ(CutEntry(*opened, 0), three.disk.Stored(0)) << c.what;
    EXPECT_EQ(CutEntry(*opened, 1), Padded(c.bytes)) << c.what;
    EXPECT_EQ(CutEntry(*opened, 2), three.disk.Stored(2)) << c.what;
    EXPECT_TRUE(opened->reading.entries[1].faults.empty()) << c.what;
  }

  // Shrinking C frees its last clusters; the sectors of its last cluster
  // past the used ones keep their bytes.
  Three three;
  const Bytes before = three.disk.Build();
  // 2,304 bytes are nine sectors: eight fill cluster 3 and one goes into cluster 4, so the chain
  // ends in 0xC0 and cluster 5 goes back to 0xFF.
  const Bytes one = Pattern(24, 9 * 256);
  const Edited edited = EditImage(before, {Replace(2, "C", one)});
  ASSERT_TRUE(edited.result.ok);
  EXPECT_EQ(edited.result.done, Strings{"shrunk from 5,120 to 2,304 bytes, 1 cluster freed"});
  Raw raw = RawOf(edited.after);
  EXPECT_EQ(Chain(raw, 3), (std::vector<uint8_t>{3, 4, 0xC0}));
  EXPECT_EQ(raw.Table(5), 0xFF);
  auto opened = Open(edited.after);
  EXPECT_EQ(CutEntry(*opened, 2), one);
  EXPECT_EQ(opened->reading.freeClusters, 147);
  // Only cluster 4's first sector and cluster 3's eight hold C's bytes now.
  const auto sectorOf = [](int k, int s) {
    int c = 0;
    int h = 0;
    int r = 0;
    FBasicDisk::ClusterSector(k, s, &c, &h, &r);
    return std::vector<int>{c, h, r};
  };
  Raw was = RawOf(before);
  // Starts at 1 because sector 0 of cluster 4 takes the ninth sector of the new bytes. The other
  // seven must still hold C's old data.
  for (int s = 1; s < 8; ++s) {
    const std::vector<int> at = sectorOf(4, s);
    EXPECT_TRUE(std::equal(raw.disk.Sector(at[0], at[1], at[2]),
                           raw.disk.Sector(at[0], at[1], at[2]) + 256,
                           was.disk.Sector(at[0], at[1], at[2])))
        << s;
  }
}

TEST(FBasicEdit, BytesEqualToTheFilesOwnAreUnchanged) {
  Three three;
  const Bytes before = three.disk.Build();
  Bytes trimmed = three.disk.Stored(0);
  while (!trimmed.empty() && trimmed.back() != 0x00 && trimmed.size() > 11 * 256 + 40) {
    trimmed.pop_back();
  }
  // The fixture's own bytes, whole; and a file whose last sector ends in
  // zeros given without them.
  Bytes zeros = Pattern(31, 300);
  // The file on disk is 300 pattern bytes and 212 zeros. Replacing it with the 300 alone comes to
  // the same two sectors once padded, so it counts as no change.
  zeros.resize(512, 0x00);
  FBasicDisk disk;
  FBasicFile file;
  file.name = FBasicName("Z");
  file.data = zeros;
  disk.Add(file);
  const struct {
    const char* what;
    Bytes image;
    int entry;
    Bytes bytes;
  } cases[] = {
      {"its stored bytes", before, 0, three.disk.Stored(0)},
      {"its zeros left off", disk.Build(), 0, Pattern(31, 300)},
  };
  for (const auto& c : cases) {
    // The shown name X matches no file on the disk; the entry number alone decides what is
    // replaced.
    const Edited edited = EditImage(c.image, {Replace(c.entry, "X", c.bytes)});
    ASSERT_TRUE(edited.result.ok) << c.what;
    EXPECT_EQ(edited.result.done, Strings{"unchanged"}) << c.what;
    // Unchanged means no writes whatsoever, not writes that happen to carry the same bytes.
    EXPECT_TRUE(edited.result.writes.empty()) << c.what;
    EXPECT_EQ(edited.after, c.image) << c.what;
  }
}

TEST(FBasicEdit, AFileOfNoBytesIsRefused) {
  Three three;
  const Bytes before = three.disk.Build();
  // The end code can express one to eight sectors but not none, so an empty file has no chain to
  // describe it. The added B would also clash with the B already there, yet the size is the one
  // refusal expected.
  const struct {
    const char* what;
    FileChange change;
  } cases[] = {
      {"shrunk to nothing", Replace(1, "B", {})},
      {"added empty", Add("B", {})},
  };
  for (const auto& c : cases) {
    const Edited edited = EditImage(before, {c.change});
    EXPECT_FALSE(edited.result.ok) << c.what;
    EXPECT_EQ(edited.result.refusals, Strings{"B: a file of 0 bytes cannot be stored on f-basic"})
        << c.what;
  }
}

TEST(FBasicEdit, AFileDeletedEarlierInTheEditIsNoLongerThere) {
  Three three;
  const Bytes before = three.disk.Build();
  const struct {
    const char* what;
    FileChange second;
  } cases[] = {
      {"replaced after", Replace(1, "B", Pattern(25, 10))},
      {"deleted twice", Delete(1, "B")},
  };
  for (const auto& c : cases) {
    // Changes take effect in order within the edit, although nothing is written yet: the second
    // one must see that entry 1 is already gone.
    const Edited edited = EditImage(before, {Delete(1, "B"), c.second});
    EXPECT_FALSE(edited.result.ok) << c.what;
    EXPECT_EQ(edited.result.refusals, Strings{"B: no such file on the disk"}) << c.what;
  }
}

TEST(FBasicEdit, AddsFilesToAnEmptyDiskWithTheirTypes) {
  // The type is kept in two bytes of the entry, at 0x0B and 0x0C. Binary and BASIC differ in the
  // first; ASCII is the one with 0xFF in the second, which the reading hands back as the
  // attributes.
  const struct {
    NewType type;
    uint8_t typeByte;
    uint8_t asciiByte;
    const char* word;
  } cases[] = {
      {NewType::kBinary, 0x02, 0x00, "machine"},
      {NewType::kBasic, 0x00, 0x00, "basic"},
      {NewType::kAscii, 0x01, 0xFF, "data"},
  };
  const Bytes before = Formatted();
  for (const auto& c : cases) {
    const Bytes bytes = Pattern(41, 3000);
    const Edited edited = EditImage(before, {Add("HELLO", bytes, c.type)});
    ASSERT_TRUE(edited.result.ok) << c.word;
    EXPECT_EQ(edited.result.done, Strings{"added, 2 clusters taken"}) << c.word;
    EXPECT_EQ(edited.result.freeClusters, 150) << c.word;
    Raw raw = RawOf(edited.after);
    const Bytes entry(raw.Entry(0), raw.Entry(0) + 32);
    // The name is padded with spaces to eight bytes and followed by three zeros. The last zero
    // inserted next is byte 0x0E, the start cluster, which is 0 because the disk was empty. The
    // rest of the 32 bytes stays 0xFF.
    Bytes expected = {'H', 'E', 'L', 'L', 'O', ' ', ' ', ' ', 0x00, 0x00, 0x00};
    expected.insert(expected.end(), {c.typeByte, c.asciiByte, 0x00, 0x00});
    expected.resize(32, 0xFF);
    EXPECT_EQ(entry, expected) << c.word;
    // 3,000 bytes are 12 sectors: a whole cluster and four sectors.
    EXPECT_EQ(Chain(raw, 0), (std::vector<uint8_t>{0, 1, 0xC3})) << c.word;
    auto opened = Open(edited.after);
    const Reading& reading = opened->reading;
    ASSERT_EQ(reading.entries.size(), 1u) << c.word;
    EXPECT_EQ(reading.entries[0].path, "HELLO") << c.word;
    EXPECT_EQ(reading.entries[0].type, c.word) << c.word;
    EXPECT_EQ(reading.entries[0].attributes, c.asciiByte) << c.word;
    // 3,000 bytes read back as 12 * 256 = 3,072, since the length is known only in whole sectors.
    EXPECT_EQ(reading.entries[0].size, 3072) << c.word;
    EXPECT_TRUE(reading.entries[0].faults.empty()) << c.word;
    EXPECT_TRUE(reading.entries[0].notes.empty()) << c.word;
    EXPECT_EQ(CutEntry(*opened, 0), Padded(bytes)) << c.word;
    EXPECT_EQ(reading.freeClusters, 150) << c.word;
  }

  // Several in one edit, one sector each up to a whole cluster.
  const std::vector<FileChange> changes = {Add("ONE", Pattern(42, 1)),
                                           Add("EIGHT", Pattern(43, 2048)),
                                           Add("NINE", Pattern(44, 2049), NewType::kAscii)};
  const Edited edited = EditImage(before, changes);
  ASSERT_TRUE(edited.result.ok);
  EXPECT_EQ(edited.result.done, (Strings{"added, 1 cluster taken", "added, 1 cluster taken",
                                         "added, 2 clusters taken"}));
  Raw raw = RawOf(edited.after);
  EXPECT_EQ(Chain(raw, 0), (std::vector<uint8_t>{0, 0xC0}));
  EXPECT_EQ(Chain(raw, 1), (std::vector<uint8_t>{1, 0xC7}));
  EXPECT_EQ(Chain(raw, 2), (std::vector<uint8_t>{2, 3, 0xC0}));
  auto opened = Open(edited.after);
  ASSERT_EQ(opened->reading.entries.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(opened->reading.entries[i].path, changes[i].path);
    EXPECT_EQ(CutEntry(*opened, i), Padded(changes[i].bytes));
  }
}

TEST(FBasicEdit, AddsUntilTheDiskIsFull) {
  // Files of ten clusters: fifteen fit, and two clusters are left.
  const Bytes tenClusters = Pattern(51, 10 * 2048);
  std::vector<FileChange> all;
  // Fifteen files take 150 of the 152 clusters, so F15, the sixteenth, is the first that cannot
  // fit.
  for (int i = 0; i < 16; ++i) all.push_back(Add("F" + std::to_string(i), tenClusters));

  // In one edit: refused whole, naming the first that does not fit.
  Edited edited = EditImage(Formatted(), all);
  EXPECT_FALSE(edited.result.ok);
  EXPECT_EQ(edited.result.refusals, Strings{"F15: needs 10 clusters, the disk has 2 free"});

  // One edit a file: each applied, the last refused with the numbers.
  Bytes image = Formatted();
  for (int i = 0; i < 15; ++i) {
    edited = EditImage(image, {all[size_t(i)]});
    ASSERT_TRUE(edited.result.ok) << i;
    EXPECT_EQ(edited.result.done, Strings{"added, 10 clusters taken"});
    // The image is carried from one edit to the next, so the free count falls by ten each time:
    // 142 after F0, down to 2 after F14.
    EXPECT_EQ(edited.result.freeClusters, kClusters - 10 * (i + 1));
    image = edited.after;
  }
  edited = EditImage(image, {all[15]});
  EXPECT_EQ(edited.result.refusals, Strings{"F15: needs 10 clusters, the disk has 2 free"});
  // What is left still takes a file of two clusters; then nothing.
  edited = EditImage(image, {Add("LAST", Pattern(52, 4096)), Add("MORE", Pattern(53, 1))});
  EXPECT_EQ(edited.result.refusals, Strings{"MORE: needs 1 cluster, the disk has 0 free"});
  edited = EditImage(image, {Add("LAST", Pattern(52, 4096))});
  ASSERT_TRUE(edited.result.ok);
  EXPECT_EQ(edited.result.freeClusters, 0);
  // A grow counts the clusters it needs beyond those it holds, and what
  // the edit freed before it.
  auto opened = Open(edited.after);
  ASSERT_EQ(opened->reading.entries.size(), 16u);
  EXPECT_EQ(opened->reading.freeClusters, 0);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(CutEntry(*opened, size_t(i)), tenClusters) << i;
  const Bytes full = edited.after;
  // F0 already holds ten clusters, so twelve clusters' worth of bytes needs only two more. With
  // LAST deleted first there are two free: thirteen is still one too many, and twelve just fits.
  edited = EditImage(full, {Replace(0, "F0", Pattern(54, 12 * 2048))});
  EXPECT_EQ(edited.result.refusals, Strings{"F0: needs 2 clusters, the disk has 0 free"});
  edited = EditImage(full, {Delete(15, "LAST"), Replace(0, "F0", Pattern(54, 13 * 2048))});
  EXPECT_EQ(edited.result.refusals, Strings{"F0: needs 3 clusters, the disk has 2 free"});
  edited = EditImage(full, {Delete(15, "LAST"), Replace(0, "F0", Pattern(54, 12 * 2048))});
  ASSERT_TRUE(edited.result.ok);
  EXPECT_EQ(edited.result.done, (Strings{"deleted, 2 clusters freed",
                                         "grown from 20,480 to 24,576 bytes, 2 clusters taken"}));
}

TEST(FBasicEdit, AFullDirectoryRefusesANewFileUntilOneLeaves) {
  // 100 files of a cluster, and 132 entries whose start is out of range.
  FBasicDisk disk;
  for (int i = 0; i < 100; ++i) {
    FBasicFile file;
    file.name = FBasicName("F" + std::to_string(i));
    file.data = Pattern(uint32_t(60 + i), 100);
    disk.Add(file);
  }
  // These entries are written by hand because they only have to fill slots. Their start, 0xF0 =
  // 240, is beyond the last cluster 151, so they own no space, but their names are live and keep
  // the directory full.
  for (int i = 100; i < d88test::kFBasicEntries; ++i) {
    uint8_t* e = disk.Entry(i);
    const Bytes name = FBasicName("X" + std::to_string(i));
    for (int b = 0; b < 32; ++b) e[b] = b < 8 ? name[size_t(b)] : 0xFF;
    e[0x08] = e[0x09] = e[0x0A] = e[0x0B] = e[0x0C] = e[0x0D] = 0x00;
    e[0x0E] = 0xF0;
  }
  const Bytes before = disk.Build();
  Edited edited = EditImage(before, {Add("NEW", Pattern(61, 10))});
  EXPECT_EQ(edited.result.refusals, Strings{"NEW: the directory is full (232 entries)"});
  // A deleted entry's slot takes the new file; a faulty file's delete
  // frees nothing.
  edited = EditImage(before, {Delete(150, "X150"), Delete(7, "F7"), Add("NEW", Pattern(61, 10)),
                              Add("NEWER", Pattern(62, 10))});
  ASSERT_TRUE(edited.result.ok) << edited.result.refusals.front();
  EXPECT_EQ(edited.result.done, (Strings{"deleted, 0 clusters freed", "deleted, 1 cluster freed",
                                         "added, 1 cluster taken", "added, 1 cluster taken"}));
  Raw raw = RawOf(edited.after);
  EXPECT_EQ(raw.Entry(7)[0], 'N');
  EXPECT_EQ(raw.Entry(7)[0x0E], 7);  // the lowest free cluster, F7's own
  // The fourth letter tells NEWER from NEW, whose name has a space there.
  EXPECT_EQ(raw.Entry(150)[3], 'E');
  // The files held clusters 0 to 99 and NEW took 7 back, so 100 is the next one free. Deleting
  // X150 gave nothing to reuse.
  EXPECT_EQ(raw.Entry(150)[0x0E], 100);
  auto opened = Open(edited.after);
  EXPECT_EQ(CutEntry(*opened, 7), Padded(Pattern(61, 10)));
  EXPECT_EQ(opened->reading.entries[7].path, "NEW");
  EXPECT_EQ(opened->reading.entries[150].path, "NEWER");
}

TEST(FBasicEdit, DeletesAFileAndReusesItsSpace) {
  d88test::FBasicDisk showcase = d88test::FBasicShowcaseDisk();
  const Bytes before = showcase.Build();
  auto was = Open(before);
  const int loader = Find(was->reading, "LOADER");
  ASSERT_EQ(loader, 2);
  ASSERT_EQ(showcase.Clusters(2), (std::vector<int>{2, 3}));  // LOADER's

  // The delete alone writes the entry's first byte and the two values.
  Edited edited = EditImage(before, {Delete(loader, "LOADER")});
  ASSERT_TRUE(edited.result.ok);
  EXPECT_EQ(edited.result.done, Strings{"deleted, 2 clusters freed"});
  EXPECT_EQ(edited.result.freeClusters, was->reading.freeClusters + 2);
  ASSERT_EQ(edited.result.writes.size(), 2u);
  // The entry is the third in the first directory sector, so its first byte is at 2 * 32 = 64. The
  // table values of clusters 2 and 3 are neighbours at bytes 7 and 8 and are expected as a single
  // write of two bytes. The file's data is not touched.
  EXPECT_EQ(edited.result.writes[0].id.r, 4);
  EXPECT_EQ(edited.result.writes[0].offset, 2 * 32);
  EXPECT_EQ(edited.result.writes[0].bytes, Bytes{0x00});
  EXPECT_EQ(edited.result.writes[1].id.r, 1);
  EXPECT_EQ(edited.result.writes[1].offset, 5 + 2);
  EXPECT_EQ(edited.result.writes[1].bytes, (Bytes{0xFF, 0xFF}));
  auto opened = Open(edited.after);
  ASSERT_EQ(opened->reading.entries.size(), was->reading.entries.size() - 1);
  for (size_t i = 0; i < opened->reading.entries.size(); ++i) {
    // The reading leaves out the deleted entry, so files after index 2 have moved down by one: new
    // index 2 is old index 3.
    const size_t from = i < 2 ? i : i + 1;
    EXPECT_EQ(opened->reading.entries[i].path, was->reading.entries[from].path);
    EXPECT_EQ(CutEntry(*opened, i), CutEntry(*was, from)) << i;
  }

  // Deleted and a new file added in one edit: its entry and its clusters.
  const Bytes bytes = Pattern(71, 3 * 2048 + 1);
  edited = EditImage(before, {Delete(loader, "LOADER"), Add("NEWFILE", bytes)});
  ASSERT_TRUE(edited.result.ok);
  EXPECT_EQ(edited.result.done, (Strings{"deleted, 2 clusters freed", "added, 4 clusters taken"}));
  Raw raw = RawOf(edited.after);
  EXPECT_EQ(raw.Entry(2)[0], 'N');
  // Its own two clusters, then cluster 5 (GONE's, freed) and 6.
  EXPECT_EQ(Chain(raw, 2), (std::vector<uint8_t>{2, 3, 5, 6, 0xC0}));
  opened = Open(edited.after);
  ASSERT_EQ(opened->reading.entries[2].path, "NEWFILE");
  EXPECT_EQ(CutEntry(*opened, 2), Padded(bytes));
  // The new file took the deleted one's slot, so the other files keep their indexes and no shift
  // is needed here.
  for (const size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(CutEntry(*opened, i), CutEntry(*was, i)) << i;
}

TEST(FBasicEdit, TakesTheLowestFreeClustersFirst) {
  // Clusters 0-6 a file each; 1, 3 and 4 are freed, and a file of three
  // clusters takes 1, 3 and 4 again, its bytes in that order.
  FBasicDisk disk;
  for (int i = 0; i < 7; ++i) {
    FBasicFile file;
    file.name = FBasicName("F" + std::to_string(i));
    file.data = Pattern(uint32_t(80 + i), 2048);
    disk.Add(file);
  }
  // The deletes are an edit of their own, so the next one has to learn of the free clusters from
  // the table on the disk and not from its own list.
  Edited edited = EditImage(disk.Build(), {Delete(1, "F1"), Delete(3, "F3"), Delete(4, "F4")});
  ASSERT_TRUE(edited.result.ok);
  // 4,796 bytes are 19 sectors: eight in cluster 1, eight in 3 and three in 4, which gives the end
  // code 0xC2.
  const Bytes bytes = Pattern(90, 2 * 2048 + 700);
  edited = EditImage(edited.after, {Add("SPREAD", bytes)});
  ASSERT_TRUE(edited.result.ok);
  auto opened = Open(edited.after);
  const int spread = Find(opened->reading, "SPREAD");
  ASSERT_EQ(spread, 1);
  EXPECT_EQ(opened->reading.entries[1].clusters, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(CutEntry(*opened, 1), Padded(bytes));
  Raw raw = RawOf(edited.after);
  EXPECT_EQ(Chain(raw, 1), (std::vector<uint8_t>{1, 3, 4, 0xC2}));
  // Growing it goes on from the lowest free after them.
  edited = EditImage(edited.after, {Replace(1, "SPREAD", Pattern(91, 3 * 2048 + 1))});
  ASSERT_TRUE(edited.result.ok);
  raw = RawOf(edited.after);
  EXPECT_EQ(Chain(raw, 1), (std::vector<uint8_t>{1, 3, 4, 7, 0xC0}));
}

TEST(FBasicEdit, NamesThatDoNotFitAreRefused) {
  Three three;
  const Bytes before = three.disk.Build();
  const Bytes one = Pattern(100, 10);
  // An edit gathers the refusals of names instead of stopping at the first, as the last case shows
  // with three in the order of the changes. Names are compared by the bytes they give on the disk:
  // N%45W is NEW, since 0x45 is E.
  const struct {
    const char* what;
    std::vector<FileChange> changes;
    Strings refusals;
  } cases[] = {
      {"an extension",
       {Add("A.B", one)},
       {"A.B: A.B cannot be stored: f-basic names have no extension"}},
      {"nine characters",
       {Add("NINECHARS", one)},
       {"NINECHARS: NINECHARS cannot be stored: too long: at most 8 bytes"}},
      {"no JIS X 0201 code",
       {Add("\xE3\x82\xA2", one)},
       {"\xE3\x82\xA2: \xE3\x82\xA2 cannot be stored: the character \xE3\x82\xA2 has no code in "
        "JIS X 0201"}},
      {"a first byte 00",
       {Add("%00X", one)},
       {"%00X: %00X cannot be stored: its first byte 00 marks a deleted entry"}},
      {"a first byte FF",
       {Add("%FFX", one)},
       {"%FFX: %FFX cannot be stored: its first byte FF marks an unused entry"}},
      {"a folder", {Add("DIR/FILE", one)}, {"DIR/FILE: f-basic has no folders"}},
      {"a name the disk holds", {Add("B", one)}, {"B and B give one name on the disk: B"}},
      {"two adds of one name",
       {Add("NEW", one), Add("N%45W", one)},
       {"NEW and N%45W give one name on the disk: NEW"}},
      {"each refusal said",
       {Add("A.B", one), Add("C", one), Add("X/Y", one)},
       {"A.B: A.B cannot be stored: f-basic names have no extension",
        "C and C give one name on the disk: C", "X/Y: f-basic has no folders"}},
  };
  for (const auto& c : cases) {
    const Edited edited = EditImage(before, c.changes);
    EXPECT_FALSE(edited.result.ok) << c.what;
    EXPECT_EQ(edited.result.refusals, c.refusals) << c.what;
  }

  // What does fit: a name of eight, katakana, a byte by its code, a name
  // once its holder was deleted, and one differing from a held one in case
  // (another name on the disk, which the host names tell apart by ~2).
  const std::vector<FileChange> fits = {
      Add("EIGHTCHR", one), Add("\xEF\xBD\xBF\xEF\xBE\x97\xEF\xBD\xB8", one),
      Add("%01Z", one),     Delete(1, "B"),
      Add("B", one),        Add("a", one)};
  const Edited edited = EditImage(before, fits);
  ASSERT_TRUE(edited.result.ok) << edited.result.refusals.front();
  auto opened = Open(edited.after);
  Strings paths;
  for (const auto& entry : opened->reading.entries) paths.push_back(entry.path);
  EXPECT_EQ(paths, (Strings{"A", "B", "C", "EIGHTCHR", "\xEF\xBD\xBF\xEF\xBE\x97\xEF\xBD\xB8",
                            "%01Z", "a~2"}));
  // JIS X 0201 has half-width katakana as single bytes from 0xA1, in the same order as Unicode
  // from U+FF61. U+FF7F is 0x1E further on and so becomes 0xBF. The name is then filled up with
  // spaces, 0x20.
  EXPECT_EQ(opened->reading.entries[4].name,
            (Bytes{0xBF, 0xD7, 0xB8, 0x20, 0x20, 0x20, 0x20, 0x20}));
}

TEST(FBasicEdit, AFaultRefusesOnlyTheEditsItTouches) {
  // A, healthy, at cluster 0; BROKEN at 1, its chain reaching free cluster
  // 2; P and Q sharing cluster 5; the lowest free cluster after them, 2,
  // is never taken while BROKEN reaches it.
  FBasicDisk disk;
  FBasicFile file;
  file.name = FBasicName("A");
  file.data = Pattern(110, 1000);
  disk.Add(file);
  file.name = FBasicName("BROKEN");
  file.data = Pattern(111, 2048);
  disk.Add(file);
  // Cluster 1 now links to 2, whose own value still says free, so the chain has no end code. 2
  // must not be handed to another file while this link stands, or BROKEN would run into that
  // file's data.
  disk.SetTable(1, 2);
  file.name = FBasicName("P");
  file.data = Pattern(112, 2 * 2048);
  file.clusters = {3, 5};
  disk.Add(file);
  file.name = FBasicName("Q");
  file.data = Pattern(113, 2 * 2048);
  // Q's data is laid out in 4 and 6, but with the link of 4 changed its chain reads 4, 5. Cluster
  // 6 keeps its end code with nothing pointing to it.
  file.clusters = {4, 6};
  disk.Add(file);
  disk.SetTable(4, 5);  // Q's chain joins P's last cluster
  const Bytes before = disk.Build();
  auto was = Open(before);
  ASSERT_EQ(was->reading.entries[1].faults, Strings{"chain reaches free cluster 2"});
  ASSERT_EQ(was->reading.entries[3].faults.front(), "shares cluster 5 with P");

  // A fault stops an edit that would have to rewrite the faulty chain, not one that leaves it be:
  // giving BROKEN the bytes it already has passes as unchanged. A delete passes too, but frees
  // only what is surely the file's own: cluster 1 for BROKEN, cluster 4 for Q.
  const struct {
    const char* what;
    std::vector<FileChange> changes;
    Strings refusals;
    Strings done;
  } cases[] = {
      {"A grown, cluster 2 passed over",
       {Replace(0, "A", Pattern(114, 2 * 2048))},
       {},
       {"grown from 1,024 to 4,096 bytes, 1 cluster taken"}},
      {"BROKEN replaced",
       {Replace(1, "BROKEN", Pattern(115, 10))},
       {"BROKEN: chain reaches free cluster 2"},
       {}},
      {"Q replaced", {Replace(3, "Q", Pattern(116, 10))}, {"Q: shares cluster 5 with P"}, {}},
      {"BROKEN's own bytes", {Replace(1, "BROKEN", disk.Stored(1))}, {}, {"unchanged"}},
      {"BROKEN deleted, then cluster 1 and 2 taken",
       {Delete(1, "BROKEN"), Add("NEW", Pattern(117, 2 * 2048))},
       {},
       {"deleted, 1 cluster freed", "added, 2 clusters taken"}},
      {"Q deleted, P keeps cluster 5", {Delete(3, "Q")}, {}, {"deleted, 1 cluster freed"}},
  };
  for (const auto& c : cases) {
    const Edited edited = EditImage(before, c.changes);
    EXPECT_EQ(edited.result.ok, c.refusals.empty()) << c.what;
    EXPECT_EQ(edited.result.refusals, c.refusals) << c.what;
    EXPECT_EQ(edited.result.done, c.done) << c.what;
    if (!edited.result.ok) continue;
    auto opened = Open(edited.after);
    // Every file the edit left alone reads as before.
    for (size_t i = 0; i < was->reading.entries.size(); ++i) {
      const int now = Find(opened->reading, was->reading.entries[i].path);
      // An add names no existing file, so its entry number is passed over; only a replace or
      // delete excuses an entry from reading as before.
      const bool touched = std::any_of(c.changes.begin(), c.changes.end(), [&](const auto& ch) {
        return ch.entry == int(i) && ch.what != FileChange::What::kAdd;
      });
      if (touched) continue;
      ASSERT_GE(now, 0) << c.what << ": " << was->reading.entries[i].path;
      // Files are matched by path because a delete shifts the indexes of those after it.
      EXPECT_EQ(CutEntry(*opened, size_t(now)), CutEntry(*was, i)) << c.what << ": " << i;
    }
  }
  Edited edited = EditImage(before, {Replace(0, "A", Pattern(114, 2 * 2048))});
  Raw raw = RawOf(edited.after);
  // A's 4,096 bytes fill two clusters. The second is 7: 2 is reached by BROKEN and 3 to 6 are in
  // use or have values that are not free.
  EXPECT_EQ(Chain(raw, 0), (std::vector<uint8_t>{0, 7, 0xC7}));
  edited = EditImage(before, {Delete(1, "BROKEN"), Add("NEW", Pattern(117, 2 * 2048))});
  raw = RawOf(edited.after);
  // Once BROKEN is gone nothing reaches 2 any more, so both 1 and 2 are open to the new file.
  EXPECT_EQ(Chain(raw, 1), (std::vector<uint8_t>{1, 2, 0xC7}));
  edited = EditImage(before, {Delete(3, "Q")});
  raw = RawOf(edited.after);
  EXPECT_EQ(raw.Table(4), 0xFF);
  EXPECT_EQ(raw.Table(5), 0xC7);
  EXPECT_EQ(raw.Table(6), 0xC7);  // Q's own last cluster, never in its chain as read
  auto opened = Open(edited.after);
  const int p = Find(opened->reading, "P");
  ASSERT_GE(p, 0);
  EXPECT_TRUE(opened->reading.entries[size_t(p)].faults.empty());
  EXPECT_EQ(CutEntry(*opened, size_t(p)), disk.Stored(2));
}

TEST(FBasicEdit, NoTableRefusesWhatWouldWriteIt) {
  // Read as F-BASIC by force: the table is not there to write.
  FBasicDisk disk;
  FBasicFile file;
  file.name = FBasicName("A");
  file.data = Pattern(120, 100);
  disk.Add(file);
  // With the table gone the directory can still be read, so A is listed but its clusters are
  // unknown. Adding and replacing both need the table; the refusals differ because one lacks the
  // table itself and the other the chain of A.
  disk.Disk().Drop(1, 0, 1);
  const Bytes before = disk.Build();
  const Kind kind = Kind::kFBasic;
  auto was = Open(before, &kind);
  ASSERT_TRUE(was->reading.found);
  ASSERT_EQ(was->reading.faults, Strings{"table sector 1/0/1/1 not found"});
  Edited edited = EditImage(before, {Add("NEW", Pattern(121, 10))}, &kind);
  EXPECT_EQ(edited.result.refusals, Strings{"NEW: table sector 1/0/1/1 not found"});
  edited = EditImage(before, {Replace(0, "A", Pattern(122, 10))}, &kind);
  EXPECT_EQ(edited.result.refusals, Strings{"A: chain not followed: sector 1/0/1/1 not found"});
  // A delete frees nothing and writes the entry alone.
  edited = EditImage(before, {Delete(0, "A")}, &kind);
  ASSERT_TRUE(edited.result.ok);
  EXPECT_EQ(edited.result.done, Strings{"deleted, 0 clusters freed"});
  ASSERT_EQ(edited.result.writes.size(), 1u);
  EXPECT_EQ(edited.result.writes[0].bytes, Bytes{0x00});
}

TEST(FBasicEdit, ADirectorySectorMissingKeepsTheRestWritable) {
  // The first directory sector gone: its entries are not read, and a new
  // file goes into the next sector's first slot.
  FBasicDisk disk;
  for (int i = 0; i < 10; ++i) {
    FBasicFile file;
    file.name = FBasicName("F" + std::to_string(i));
    file.data = Pattern(uint32_t(130 + i), 300);
    disk.Add(file);
  }
  disk.Disk().Drop(1, 0, 4);
  const Bytes before = disk.Build();
  auto was = Open(before);
  ASSERT_TRUE(was->reading.found);
  ASSERT_EQ(was->reading.entries.size(), 2u);
  // Reading index 0 is F8, which sits in slot 8, as the first eight slots are unread. The add
  // comes before the delete, so slot 8 is still taken and NEW goes to 10.
  const Edited edited = EditImage(before, {Add("NEW", Pattern(140, 10)), Delete(0, "F8")});
  ASSERT_TRUE(edited.result.ok) << edited.result.refusals.front();
  Raw raw = RawOf(edited.after);
  EXPECT_EQ(raw.Entry(8)[0], 0x00);
  EXPECT_EQ(raw.Entry(10)[0], 'N');
  // F0 to F7 are not listed, yet their clusters 0 to 7 still count as taken, for the table has
  // links or end codes there. Together with F8 and F9 that leaves 10 the lowest.
  EXPECT_EQ(raw.Entry(10)[0x0E], 10);  // the lowest free cluster
  auto opened = Open(edited.after);
  ASSERT_EQ(opened->reading.entries.size(), 2u);
  EXPECT_EQ(opened->reading.entries[0].path, "F9");
  EXPECT_EQ(opened->reading.entries[1].path, "NEW");
  // F9 was index 1 before and is 0 now that F8 is gone.
  EXPECT_EQ(CutEntry(*opened, 0), CutEntry(*was, 1));
}

// Many edits in a row on one disk, each checked against a model of its
// directory slots, the files' bytes and chains, clusters taken lowest
// first and a new entry in the lowest slot not live.
TEST(FBasicEdit, ManyEditsInARowKeepTheModel) {
  // One directory slot as the disk should have it. The vector keeps dead slots as well, so that
  // positions match the directory; a slot that is not live has an empty chain and so holds no
  // clusters.
  struct Slot {
    bool live = false;
    std::string name;
    Bytes stored;
    std::vector<int> chain;
  };
  // Works out the free clusters from the chains alone, in rising order. Taking them from the front
  // of the list is what makes the model take the lowest first.
  const auto freeOf = [](const std::vector<Slot>& slots) {
    std::vector<bool> taken(kClusters, false);
    for (const Slot& slot : slots) {
      for (const int k : slot.chain) taken[size_t(k)] = true;
    }
    std::vector<int> out;
    for (int k = 0; k < kClusters; ++k) {
      if (!taken[size_t(k)]) out.push_back(k);
    }
    return out;
  };
  // The seed is fixed so that a failure comes back on the next run, with the step number printed
  // to find it.
  std::mt19937 random(20240611u);
  // A quarter of the lengths stay within one sector, a quarter are exactly one to three clusters,
  // and the rest go up to 24,000 bytes, which is twelve clusters.
  const auto lengthOf = [&]() {
    switch (random() % 4) {
      case 0:
        return size_t(1 + random() % 256);
      case 1:
        return size_t(2048 * (1 + random() % 3));
      default:
        return size_t(1 + random() % 24000);
    }
  };
  Bytes image = Formatted();
  std::vector<Slot> slots(size_t(d88test::kFBasicEntries));
  int refused = 0;
  int applied = 0;
  for (int step = 0; step < 150; ++step) {
    // The reading's index of each slot live before the edit.
    std::vector<int> entryOf(slots.size(), -1);
    int entries = 0;
    for (size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].live) entryOf[i] = entries++;
    }
    std::vector<Slot> model = slots;
    std::vector<FileChange> changes;
    bool fits = true;
    const int count = 1 + int(random() % 3);
    for (int n = 0; n < count; ++n) {
      std::vector<size_t> targets;  // live before the edit and still
      for (size_t i = 0; i < model.size(); ++i) {
        // The name check leaves out a slot whose file was deleted earlier in this edit and which
        // an add has since filled under another name; that new file has no index in the reading
        // yet.
        if (entryOf[i] >= 0 && model[i].live && model[i].name == slots[i].name) {
          targets.push_back(i);
        }
      }
      // Adds the more often, so that the disk fills up at times.
      const unsigned roll = unsigned(random() % 5);
      // Rolls 0 to 2 add, 3 replaces (1) and 4 deletes (2). With nothing to replace or delete, it
      // is an add whatever the roll.
      const unsigned what = targets.empty() || roll < 3 ? 0u : roll - 2;
      if (what == 0) {
        std::string name;
        // The search for an unused name must end: each live file holds at least one cluster, so at
        // most 152 of the 200 names are in use.
        do {
          name = "N" + std::to_string(random() % 200);  // more than the clusters
        } while (std::any_of(model.begin(), model.end(),
                             [&](const Slot& f) { return f.live && f.name == name; }));
        const Bytes bytes = Pattern(uint32_t(random()), lengthOf());
        // The change joins the list before the model knows whether it fits, since Edit has to be
        // given the one it should refuse.
        changes.push_back(Add(name, bytes, NewType(random() % 3)));
        // Rounds up to clusters: 2,048 bytes need (2,048 + 2,047) / 2,048 = 1 and 2,049 need 2.
        const size_t needed = (bytes.size() + 2047) / 2048;
        const std::vector<int> free = freeOf(model);
        if (needed > free.size()) {
          fits = false;
          continue;
        }
        // A dead slot is sure to be found: there are 232 slots, and files with at least one
        // cluster each cannot fill more than 152.
        size_t at = 0;
        while (model[at].live) ++at;
        model[at].live = true;
        model[at].name = name;
        model[at].stored = Padded(bytes);
        model[at].chain.assign(free.begin(), free.begin() + int64_t(needed));
      } else if (what == 1) {
        const size_t i = targets[random() % targets.size()];
        const Bytes bytes = Pattern(uint32_t(random()), lengthOf());
        changes.push_back(Replace(entryOf[i], model[i].name, bytes));
        const size_t needed = (bytes.size() + 2047) / 2048;
        std::vector<int> chain = model[i].chain;
        // Growing keeps the present chain and adds the lowest free clusters after it; shrinking
        // keeps the front and lets the tail go. At the same number of clusters the chain stays as
        // it is.
        if (needed > chain.size()) {
          const std::vector<int> free = freeOf(model);
          if (needed - chain.size() > free.size()) {
            fits = false;
            continue;
          }
          chain.insert(chain.end(), free.begin(), free.begin() + int64_t(needed - chain.size()));
        } else {
          chain.resize(needed);
        }
        model[i].chain = chain;
        model[i].stored = Padded(bytes);
      } else {
        const size_t i = targets[random() % targets.size()];
        changes.push_back(Delete(entryOf[i], model[i].name));
        // Clearing the slot empties its chain too, so later changes in this same edit may already
        // take those clusters.
        model[i] = Slot();
      }
    }
    const Edited edited = EditImage(image, changes);
    ASSERT_EQ(edited.result.ok, fits) << step;
    // After a refusal the model built for this edit is dropped, and slots and image stay as they
    // were for the next step. One refusal is expected even if changes after the failing one would
    // not have fitted either.
    if (!fits) {
      ++refused;
      ASSERT_EQ(edited.result.refusals.size(), 1u) << step;
      EXPECT_NE(edited.result.refusals[0].find(", the disk has "), std::string::npos) << step;
      continue;
    }
    // Only now does the model become the state to compare with. The reading is taken afresh from
    // the image, so each step checks what reached the disk and not what Edit remembers.
    ++applied;
    slots = model;
    image = edited.after;
    auto opened = Open(image);
    const Reading& reading = opened->reading;
    ASSERT_TRUE(reading.found) << step;
    size_t e = 0;
    size_t taken = 0;
    for (const Slot& slot : slots) {
      if (!slot.live) continue;
      ASSERT_LT(e, reading.entries.size()) << step;
      EXPECT_EQ(reading.entries[e].path, slot.name) << step;
      EXPECT_EQ(reading.entries[e].clusters, slot.chain) << step << " " << slot.name;
      EXPECT_TRUE(reading.entries[e].faults.empty()) << step;
      EXPECT_EQ(CutEntry(*opened, e), slot.stored) << step << " " << slot.name;
      taken += slot.chain.size();
      ++e;
    }
    // The loop shows that each live slot is listed; this shows that the reading lists nothing
    // more.
    EXPECT_EQ(e, reading.entries.size()) << step;
    EXPECT_EQ(reading.freeClusters, kClusters - int64_t(taken)) << step;
    EXPECT_EQ(edited.result.freeClusters, reading.freeClusters) << step;
  }
  // The run has to have met both outcomes. If the lengths or the odds are changed so that the disk
  // never fills up, this fails instead of letting refusals go untested.
  EXPECT_GT(refused, 0);
  EXPECT_GT(applied, 0);
}

}  // namespace
