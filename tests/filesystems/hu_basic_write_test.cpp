/*
 * Tests how filesystems::Edit and filesystems::Format change Hu-BASIC disk images in the 2d, 2dd
 * and 2hd26 layouts. A test builds an image, and Edited opens it, asks for the sector writes,
 * applies them to a copy and opens that copy again, so results are judged on what reads back.
 * Small helpers turn cluster numbers into sectors and fetch raw table and directory bytes, while
 * ExpectFiles compares the files read with a map of path to bytes. A refused edit leaves no second
 * reading, so success must be asserted before that reading is used.
 */
#include <d88reader/d88_image.h>
#include <filesystems/edit.h>
#include <filesystems/file_system.h>
#include <fs_disk.h>
#include <gtest/gtest.h>
#include <hu_basic_images.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fs_test.h"

namespace {

using fstest::DeleteOf;
using fstest::IndexOf;
using fstest::ReplaceOf;

using d88test::Bytes;
using d88test::FsDisk;
using d88test::HuAdded;
using d88test::HuBasicDisk;
using d88test::HuFile;
using filesystems::EditResult;
using filesystems::Entry;
using filesystems::FileChange;
using filesystems::Kind;
using filesystems::NewType;
using filesystems::Reading;
using filesystems::SectorWrite;

// Clusters, Reserved, Spt and TableOf tell these names apart by plain string comparison and let an
// unknown one fall through to some default. A further layout added here needs its own branch in
// each of them first.
const char* const kVariants[] = {"2d", "2dd", "2hd26"};

// Bytes of their own for each file of a test.
Bytes Pattern(int seed, size_t length) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) {
    // 13 * 256 is a multiple of 256, so without the (i >> 8) * 3 term every 256-byte sector of a
    // file would be the same and swapped sectors would go unnoticed. With seed 1, byte 0 is 72,
    // byte 1 is 85 and byte 256, the start of the next sector, is 75. The factor 71 is odd, so two
    // seeds below 256 differ at every position.
    bytes[i] = uint8_t((size_t(seed) * 71 + i * 13 + (i >> 8) * 3 + 1) & 0xFF);
  }
  return bytes;
}

// Counts the whole disk, reserved clusters included, so a file's cluster numbers run from Reserved
// to Clusters - 1. A cluster is 16 sectors of 256 bytes, 4,096 in all, on every layout, even where
// a track holds 26 sectors: 2hd26's 250 clusters cover logical sectors 0 to 3999.
int Clusters(const std::string& variant) {
  return variant == "2d" ? 80 : variant == "2dd" ? 160 : 250;
}
// The clusters at the start that hold the table and the root, and so also the number of the first
// cluster a file can take. On a fresh 2d disk 80 - 2 = 78 are free, on 2dd 158 and on 2hd26 247.
int Reserved(const std::string& variant) { return variant == "2hd26" ? 3 : 2; }
// Sectors per track, the divisor between a logical sector and its track. Logical sector 48 is
// track 3, sector 1 with 16 a track, but track 1, sector 23 with 26.
int Spt(const std::string& variant) { return variant == "2hd26" ? 26 : 16; }

// The pointer leads into reading.entries, so it lasts only as long as the Opened that owns the
// reading. A path that is not there gives null, which callers assert against wherever the entry
// might be missing.
const Entry* EntryOf(const Reading& reading, const std::string& path) {
  for (const Entry& entry : reading.entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

// A path that ends in a slash asks for a folder and then carries no bytes. The default time is 22
// May 1986, 10:30:45 UTC, the moment the expected directory bytes of GAME.BIN spell out.
FileChange Add(const std::string& path, const Bytes& bytes, NewType type = NewType::kBinary,
               int64_t time = 517141845) {
  FileChange change;
  change.what = FileChange::What::kAdd;
  change.path = path;
  change.shown = path;
  change.bytes = bytes;
  change.type = type;
  change.time = time;
  return change;
}

// An edit made and applied: the result, the image after, the disk read
// again. Every byte of the image the writes do not cover is checked equal
// to the one before, and every directory entry written is checked to
// differ from the one it replaces.
struct Outcome {
  // On success it holds one done line for each change, in the order of the changes; on refusal it
  // holds the refusals and no writes.
  EditResult result;
  // Equal to the image before the edit when the edit was refused, so a caller can go on from it
  // either way.
  Bytes after;
  // Null after a refused edit. A test must assert result.ok before it follows this pointer.
  std::unique_ptr<fstest::Opened> read;
  std::set<int64_t> written;  // the logical sectors written (16 or 26 a track)
};

using Changes = std::function<std::vector<FileChange>(const Reading&)>;

// The changes come from a function, not a list, because a replace or a delete is built from the
// reading, and that reading exists only once the image is opened in here. spt matters only for the
// numbers put into written: 16 suits 2d and 2dd, and a 2hd26 image needs 26. This function returns
// a value, so it can use EXPECT macros but not ASSERT ones, which return void.
Outcome Edited(const Bytes& image, const Changes& make, int spt = 16) {
  Outcome out;
  auto before = fstest::Open(image);
  EXPECT_TRUE(before->reading.found) << before->reading.why;
  out.result = filesystems::Edit(before->image, before->reading, make(before->reading));
  // The writes go into this copy, and image stays as it was, to be compared with below.
  out.after = image;
  // An edit is all or nothing: one refused change means no writes and no done lines, even for the
  // changes beside it that would have fitted.
  if (!out.result.ok) {
    EXPECT_TRUE(out.result.writes.empty());
    EXPECT_TRUE(out.result.done.empty());
    return out;
  }
  EXPECT_TRUE(out.result.refusals.empty());
  EXPECT_TRUE(filesystems::ApplyWrites(before->image, out.after.data(), out.after.size(),
                                       out.result.writes));
  // One mark for each byte of the image file, not just of the sectors' data, so a changed sector
  // header or track table would show up too.
  std::vector<uint8_t> covered(image.size(), 0);
  for (const SectorWrite& w : out.result.writes) {
    SectorRecord record;
    // A write names its sector by track and by the four ID values, and the lookup turns that into
    // a place in the image file. The write's own offset counts from the start of the sector's
    // data, so both are added to reach the byte.
    EXPECT_TRUE(before->image.FindSector(w.track, w.id.c, w.id.h, w.id.r, w.id.n, &record));
    for (size_t i = 0; i < w.bytes.size(); ++i) {
      covered[size_t(record.dataOffset) + size_t(w.offset) + i] = 1;
    }
    // Sector numbers start at 1 and logical sectors at 0: with 16 a track, sector 1 of track 1
    // becomes 16. A set keeps one number however many writes touch the same sector.
    out.written.insert(int64_t(w.track) * spt + w.id.r - 1);
    // A write of exactly 32 bytes is taken to be a directory entry. Writing back an entry that
    // already holds those bytes would be needless, so it counts as a failure here.
    if (w.bytes.size() == 32) {
      EXPECT_FALSE(
          std::equal(w.bytes.begin(), w.bytes.end(), image.begin() + record.dataOffset + w.offset))
          << "an entry written unchanged at " << int(w.id.c) << "/" << int(w.id.h) << "/"
          << int(w.id.r);
    }
  }
  // Stops at the first stray byte, because one misplaced sector would otherwise give hundreds of
  // failures.
  for (size_t i = 0; i < image.size(); ++i) {
    if (covered[i] == 0 && image[i] != out.after[i]) {
      ADD_FAILURE() << "byte " << i << " changed outside the writes";
      break;
    }
  }
  out.read = fstest::Open(out.after);
  return out;
}

// Use this one whenever the layout varies. Edited's default of 16 sectors a track would give wrong
// logical numbers for 2hd26.
Outcome EditedOn(const Bytes& image, const Changes& make, const std::string& variant) {
  return Edited(image, make, Spt(variant));
}

// What a disk's files must read as: each file's path and bytes.
using Model = std::map<std::string, Bytes>;

// The ASSERT at the top leaves only this helper, not the test that called it, so a caller carries
// on after a disk that could not be read. The model names files alone: folders take no part in the
// comparison and need checks of their own.
void ExpectFiles(fstest::Opened& opened, const Model& model, const std::string& what) {
  const Reading& reading = opened.reading;
  ASSERT_TRUE(reading.found) << what << ": " << reading.why;
  EXPECT_EQ(reading.kind, Kind::kHuBasic) << what;
  // The message after a check is built only when the check fails, which here means the list has an
  // element, so faults[0] exists whenever it is read. The checks on entries below lean on the same
  // rule.
  EXPECT_TRUE(reading.faults.empty()) << what << ": " << reading.faults[0];
  Model seen;
  const plans::Plan plan = filesystems::PlanOf(reading);
  for (const plans::File& file : plan.files) {
    // The bytes are cut out of the image by the plan made from the reading, so this tests the
    // chain and the size field together, as a real extraction would use them.
    seen[file.path] = fstest::Cut(opened.image, file);
    EXPECT_TRUE(file.cause.empty() && file.faults.empty()) << what << ": " << file.path;
  }
  for (const Entry& entry : reading.entries) {
    EXPECT_TRUE(entry.faults.empty()) << what << ": " << entry.path << ": " << entry.faults[0];
    EXPECT_TRUE(entry.notes.empty()) << what << ": " << entry.path << ": " << entry.notes[0];
  }
  // The loop below walks the model only and would miss a file that should not be there; comparing
  // the counts catches it.
  EXPECT_EQ(seen.size(), model.size()) << what;
  for (const auto& [path, bytes] : model) {
    const auto found = seen.find(path);
    if (found == seen.end()) {
      ADD_FAILURE() << what << ": no file " << path;
      continue;
    }
    // Compared through EXPECT_TRUE so that a mismatch reports the two sizes and not a dump of
    // thousands of bytes.
    EXPECT_TRUE(found->second == bytes) << what << ": " << path << " reads " << found->second.size()
                                        << " bytes, not " << bytes.size();
  }
}

// An ASCII file's bytes as read back: its used sectors whole.
Bytes Padded(Bytes bytes) {
  // An empty file still has one used sector, so 0 bytes read back as 256 zeros. Otherwise the
  // length is rounded up: 16 gives 256, 256 stays as it is and 257 gives 512.
  const size_t sectors = bytes.empty() ? 1 : (bytes.size() + 255) / 256;
  bytes.resize(sectors * 256, 0x00);
  return bytes;
}

// The disk's table entry of cluster k, as (low, high), from an image.
std::pair<int, int> TableOf(const Bytes& image, const std::string& variant, int k) {
  auto opened = fstest::Open(image);
  const bool halves = variant != "2d";
  // A sector of a table kept in halves serves 128 clusters, so cluster 129 of a 2dd disk is found
  // in logical sector 14 + 1 = 15. The 2d table has a single sector, with one byte for each
  // cluster.
  const int tableL = (variant == "2hd26" ? 28 : 14) + (halves ? k / 128 : 0);
  const int spt = Spt(variant);
  const int track = tableL / spt;
  uint8_t sector[256];
  // Track, cylinder and head follow from the logical sector: on 2hd26, 28 is track 1, thus
  // cylinder 0, head 1, sector 28 % 26 + 1 = 3. A size code of 1 stands for 256 bytes.
  EXPECT_EQ(opened->image.ReadSector(track, track / 2, track % 2, tableL % spt + 1, 1, sector, 256),
            256);
  if (!halves) return {sector[k], 0};
  // The low halves of 128 entries fill the first 128 bytes of the sector and the high halves the
  // other 128, so the two bytes of one entry lie 0x80 apart.
  return {sector[k % 128], sector[0x80 + k % 128]};
}

// The 32 bytes of an entry, found by its name field.
Bytes EntryBytes(const Bytes& image, const std::string& variant, int firstL, const Bytes& name) {
  // firstL is the first logical sector of a directory, which may be the root or a folder's own
  // cluster: either way it is 16 sectors of eight entries. The mode byte is not looked at, so a
  // deleted entry is found as well, and of two entries with one name the first is returned.
  auto opened = fstest::Open(image);
  const int spt = Spt(variant);
  for (int s = 0; s < 16; ++s) {
    const int l = firstL + s;
    const int track = l / spt;
    uint8_t sector[256];
    EXPECT_EQ(opened->image.ReadSector(track, track / 2, track % 2, l % spt + 1, 1, sector, 256),
              256);
    for (int e = 0; e < 8; ++e) {
      // The name field starts right after the mode byte, and name must be the full 16 bytes as
      // Name builds them. A shorter one would match any entry that begins with it.
      if (std::equal(name.begin(), name.end(), sector + e * 32 + 1)) {
        return Bytes(sector + e * 32, sector + e * 32 + 32);
      }
    }
  }
  ADD_FAILURE() << "no entry of that name";
  // The test is already marked failed; 32 zeros keep the callers' indexing into the entry valid.
  return Bytes(32, 0);
}

Bytes Name(const std::string& name, const std::string& extension) {
  // Thirteen bytes of name and three of extension, padded with spaces and without a dot. Nothing
  // is checked here, so the caller must pass a name of at most 13 bytes and an extension of at
  // most 3.
  Bytes out(16, 0x20);
  for (size_t i = 0; i < name.size(); ++i) out[i] = uint8_t(name[i]);
  for (size_t i = 0; i < extension.size(); ++i) out[13 + i] = uint8_t(extension[i]);
  return out;
}

// ---------------------------------------------------------------------------

TEST(HuBasicFormat, LaysTheFreshTableAndRootOnABlank) {
  for (const char* variant : kVariants) {
    FsDisk blank = d88test::HuBasicBlank(variant);
    // Built before anything else touches blank, because the expected disk further down starts as a
    // copy of it.
    const Bytes image = blank.Build();
    auto opened = fstest::Open(image);
    std::vector<SectorWrite> writes;
    std::string why;
    ASSERT_TRUE(filesystems::Format(opened->image, Kind::kHuBasic, variant, "", &writes, &why))
        << variant << ": " << why;
    Bytes after = image;
    ASSERT_TRUE(filesystems::ApplyWrites(opened->image, after.data(), after.size(), writes));
    auto read = fstest::Open(after);
    const Reading& r = read->reading;
    ASSERT_TRUE(r.found) << variant << ": " << r.why;
    EXPECT_EQ(r.kind, Kind::kHuBasic) << variant;
    EXPECT_EQ(r.variant, variant);
    EXPECT_TRUE(r.entries.empty()) << variant;
    EXPECT_TRUE(r.faults.empty()) << variant;
    EXPECT_TRUE(r.notes.empty()) << variant;
    // A fresh disk has everything but the table's and the root's clusters free: 78, 158 or 247.
    EXPECT_EQ(r.freeClusters, Clusters(variant) - Reserved(variant)) << variant;
    // Sector by sector: the table and the root as the builder's fresh
    // format has them, 0/0/1 byte 0 00, every other byte the blank's E5.
    HuBasicDisk fresh(variant);
    FsDisk expected = blank;
    const int tableL = fresh.TableL();
    // The table in halves takes two sectors, one for each 128 clusters, so both have to be laid
    // down.
    const int tableSectors = fresh.Halves() ? 2 : 1;
    for (int t = 0; t < tableSectors; ++t) {
      std::copy(fresh.Disk().Logical(tableL + t), fresh.Disk().Logical(tableL + t) + 256,
                expected.Logical(tableL + t));
    }
    for (int s = 0; s < 16; ++s) expected.Fill(fresh.DirectoryL() + s, 0xFF);
    expected.Sector(0, 0, 1)[0] = 0x00;
    // Comparing whole images shows both that the format wrote what it should and that it left
    // every other sector alone.
    EXPECT_TRUE(after == expected.Build()) << variant;
  }
}

TEST(HuBasicFormat, RefusesWhatIsNotItsBlank) {
  const struct {
    const char* variant;
    std::function<FsDisk()> disk;
    const char* why;
  } cases[] = {
      {"2d", [] { return d88test::HuBasicBlank("2dd"); },
       "the disk is not a blank 2d disk: it has a cylinder 40"},
      {"2dd", [] { return d88test::HuBasicBlank("2d"); },
       "the disk is not a blank 2dd disk: sector 40/0/1/1 not found"},
      {"2hd26", [] { return d88test::HuBasicBlank("2dd"); },
       "the disk is not a blank 2hd26 disk: sector 0/0/17/1 not found"},
      {"2d", [] { return d88test::HuBasicBlank("2hd26"); },
       "the disk is not a blank 2d disk: it has a cylinder 40"},
      {"2hd26", [] { return d88test::HuBasicBlank("2hd26fm"); },
       "the disk is not a blank 2hd26 disk: sector 0/0/1/1 not found"},
      {"2d",
       [] {
         FsDisk d = d88test::HuBasicBlank("2d");
         // The geometry is right here, but one sector holds 100 bytes in place of 256, which is
         // enough to refuse the disk.
         d.Cut(12, 1, 7, 100);
         return d;
       },
       "the disk is not a blank 2d disk: sector 12/1/7/1 holds 100 of 256 bytes"},
      {"2hd", [] { return d88test::HuBasicBlank("2d"); },
       "hu-basic has no 2hd layout (its geometries: 2d, 2dd, 2hd26)"},
  };
  for (const auto& c : cases) {
    const Bytes image = c.disk().Build();
    auto opened = fstest::Open(image);
    std::vector<SectorWrite> writes;
    std::string why;
    EXPECT_FALSE(filesystems::Format(opened->image, Kind::kHuBasic, c.variant, "", &writes, &why))
        << c.why;
    // The exact words are compared, so a change to a message in the formatter has to be made here
    // as well.
    EXPECT_EQ(why, c.why);
  }
  // The same three names, in the same order, that the refusal of 2hd lists.
  EXPECT_EQ(filesystems::FormatVariants(Kind::kHuBasic),
            (std::vector<std::string>{"2d", "2dd", "2hd26"}));
}

// A formatted disk holds what an edit adds, and the edit writes only the
// file's sectors, its table entries and its directory entry.
TEST(HuBasicEdit, AddsToAnEmptyDiskOfEveryVariant) {
  for (const char* variant : kVariants) {
    HuBasicDisk disk(variant);
    const int first = Reserved(variant);
    // 5,000 bytes are one full cluster of 4,096 and 904 more, and 904 bytes need four sectors of
    // 256.
    const Bytes bin = Pattern(1, 5000);  // two clusters, the second 4 sectors
    const Bytes bas = Pattern(2, 0);
    const std::string words = "10 PRINT \"X1\"\r\n\x1A";
    const Bytes txt(words.begin(), words.end());
    Outcome out = EditedOn(
        disk.Build(),
        [&](const Reading&) {
          return std::vector<FileChange>{Add("GAME.BIN", bin, NewType::kBinary, 517141845),
                                         Add("EMPTY.BAS", bas, NewType::kBasic, 0),
                                         Add("READ ME.TXT", txt, NewType::kAscii, 1728201900)};
        },
        variant);
    ASSERT_TRUE(out.result.ok) << variant << ": " << out.result.refusals[0];
    EXPECT_EQ(out.result.done,
              (std::vector<std::string>{"added, 2 clusters taken", "added, 1 cluster taken",
                                        "added, 1 cluster taken"}))
        << variant;
    // Two clusters for GAME.BIN and one each for the other two. An empty file takes a cluster as
    // well, since its entry has to name a first one.
    EXPECT_EQ(out.result.freeClusters, Clusters(variant) - first - 4) << variant;
    EXPECT_EQ(out.read->reading.freeClusters, out.result.freeClusters) << variant;
    EXPECT_EQ(out.read->reading.variant, variant);
    ExpectFiles(*out.read, {{"GAME.BIN", bin}, {"EMPTY.BAS", bas}, {"READ ME.TXT", Padded(txt)}},
                variant);
    // The sectors written: the files' used sectors, the table's first
    // sector, the root's first.
    std::set<int64_t> expected;
    // Logical sector k * 16 is where cluster k starts. Only used sectors are expected: all 16 of
    // GAME.BIN's first cluster, four of its second, and one each for the empty file and the
    // 16-byte text. The clusters involved lie far below 128, so the second table sector of 2dd and
    // 2hd26 stays untouched, and three entries fit into the root's first sector.
    for (int s = 0; s < 16; ++s) expected.insert(first * 16 + s);
    for (int s = 0; s < 4; ++s) expected.insert((first + 1) * 16 + s);
    expected.insert((first + 2) * 16);
    expected.insert((first + 3) * 16);
    expected.insert(disk.TableL());
    expected.insert(disk.DirectoryL());
    EXPECT_EQ(out.written, expected) << variant;
    // The chain and the entries, byte by byte.
    const int g = int(disk.Number(first + 1));
    EXPECT_EQ(TableOf(out.after, variant, first), std::make_pair(g & 0xFF, g >> 8)) << variant;
    const int high = disk.Halves() ? 0x8F : 0;
    // The last cluster of a chain holds 0x80 plus its used sectors less one: four sectors give
    // 0x83, and a single one, even of an empty file, gives 0x80. In a table with halves the high
    // half of such an entry is 0x8F.
    EXPECT_EQ(TableOf(out.after, variant, first + 1), std::make_pair(0x83, high)) << variant;
    EXPECT_EQ(TableOf(out.after, variant, first + 2), std::make_pair(0x80, high)) << variant;
    const Bytes game = EntryBytes(out.after, variant, disk.DirectoryL(), Name("GAME", "BIN"));
    // The layout this spells out: mode at 0, name at 1 to 13, extension at 14 to 16, size at 0x12
    // as low byte then high (0x88, 0x13 is 5,000), date and time at 0x18 to 0x1C, and the first
    // cluster at 0x1E.
    const Bytes gameWant = {0x01,
                            'G',
                            'A',
                            'M',
                            'E',
                            ' ',
                            ' ',
                            ' ',
                            ' ',
                            ' ',
                            ' ',
                            ' ',
                            ' ',
                            ' ',
                            'B',
                            'I',
                            'N',
                            0x20,
                            0x88,
                            0x13,
                            0x00,
                            0x00,
                            0x00,
                            0x00,
                            0x86,
                            0x54,
                            0x22,
                            0x10,
                            0x30,
                            0x00,
                            uint8_t(first),
                            0x00};
    EXPECT_EQ(game, gameWant) << variant;
    const Bytes empty = EntryBytes(out.after, variant, disk.DirectoryL(), Name("EMPTY", "BAS"));
    // The mode byte follows the type asked for: 1 for binary, 2 for BASIC and 4 for ASCII.
    EXPECT_EQ(empty[0], 0x02);
    EXPECT_EQ(Bytes(empty.begin() + 0x12, empty.begin() + 0x14), (Bytes{0x00, 0x00}));
    EXPECT_EQ(Bytes(empty.begin() + 0x18, empty.end()),
              (Bytes{0x70, 0x14, 0x01, 0x00, 0x00, 0x00, uint8_t(first + 2), 0x00}));
    const Bytes text = EntryBytes(out.after, variant, disk.DirectoryL(), Name("READ ME", "TXT"));
    EXPECT_EQ(text[0], 0x04);
    EXPECT_EQ(text[0x11], 0x20);
    // The size field keeps the text's own 16 bytes, although the file reads back padded to a whole
    // sector.
    EXPECT_EQ(Bytes(text.begin() + 0x12, text.begin() + 0x14), (Bytes{uint8_t(txt.size()), 0x00}));
    EXPECT_EQ(Bytes(text.begin() + 0x18, text.begin() + 0x1D),
              (Bytes{0x24, 0xA0, 0x06, 0x08, 0x05}));
  }
}

TEST(HuBasicEdit, DatesAreBcdInUtc) {
  const struct {
    int64_t time;
    Bytes date;
  } cases[] = {
      {0, {0x70, 0x14, 0x01, 0x00, 0x00}},           {517141845, {0x86, 0x54, 0x22, 0x10, 0x30}},
      {951868799, {0x00, 0x22, 0x29, 0x23, 0x59}},   {946641600, {0x99, 0xC5, 0x31, 0x12, 0x00}},
      {-60, {0x69, 0xC3, 0x31, 0x23, 0x59}},         {1728201900, {0x24, 0xA0, 0x06, 0x08, 0x05}},
      {-2203887480, {0x00, 0x34, 0x01, 0x01, 0x02}},
  };
  for (const auto& c : cases) {
    HuBasicDisk disk("2d");
    Outcome out = Edited(disk.Build(), [&](const Reading&) {
      return std::vector<FileChange>{Add("D", Pattern(3, 10), NewType::kBinary, c.time)};
    });
    ASSERT_TRUE(out.result.ok) << c.time;
    // On a 2d disk the root starts at logical sector 16, right at cluster 1.
    const Bytes entry = EntryBytes(out.after, "2d", 16, Name("D", ""));
    EXPECT_EQ(Bytes(entry.begin() + 0x18, entry.begin() + 0x1D), c.date) << c.time;
  }
}

// A file grown, shrunk to a byte and to nothing, in place: its first
// cluster kept, the clusters it needs taken lowest first, those it no
// longer needs freed.
TEST(HuBasicEdit, GrowsAndShrinksThroughTheTable) {
  for (const char* variant : kVariants) {
    const int first = Reserved(variant);
    HuBasicDisk disk(variant);
    HuFile a;
    a.name = "A";
    a.extension = "BIN";
    a.bytes = Pattern(1, 1000);
    disk.AddFile(a);
    HuFile b;
    b.name = "B";
    b.bytes = Pattern(2, 300);
    disk.AddFile(b);  // first + 1
    HuFile t;
    t.mode = d88test::kHuAscii;
    t.name = "T";
    t.extension = "TXT";
    t.bytes = Pattern(3, 600);
    const HuAdded text = disk.AddFile(t);  // first + 2, three sectors
    const Bytes start = disk.Build();

    // 9,000 bytes need three clusters. A keeps its first, and the next free ones come after B and
    // T, at first + 3 and first + 4.
    const Bytes grown = Pattern(4, 9000);
    Outcome out = EditedOn(
        start,
        [&](const Reading& r) { return std::vector<FileChange>{ReplaceOf(r, "A.BIN", grown)}; },
        variant);
    ASSERT_TRUE(out.result.ok) << variant << ": " << out.result.refusals[0];
    EXPECT_EQ(out.result.done,
              std::vector<std::string>{"grown from 1,000 to 9,000 bytes, 2 clusters taken"});
    EXPECT_EQ(out.read->reading.entries[0].clusters,
              (std::vector<int>{first, first + 3, first + 4}))
        << variant;
    // Five clusters are in use: three of A, one of B and one of T.
    EXPECT_EQ(out.result.freeClusters, Clusters(variant) - first - 5);
    ExpectFiles(*out.read, {{"A.BIN", grown}, {"B", b.bytes}, {"T.TXT", text.expected}}, variant);
    const Bytes entry = EntryBytes(out.after, variant, disk.DirectoryL(), Name("A", "BIN"));
    // 9,000 is 0x2328, stored low byte first.
    EXPECT_EQ(Bytes(entry.begin() + 0x12, entry.begin() + 0x14), (Bytes{0x28, 0x23}));

    const Bytes one = {0x5A};
    Outcome shrunk = EditedOn(
        out.after,
        [&](const Reading& r) { return std::vector<FileChange>{ReplaceOf(r, "A.BIN", one)}; },
        variant);
    ASSERT_TRUE(shrunk.result.ok) << variant;
    EXPECT_EQ(shrunk.result.done,
              std::vector<std::string>{"shrunk from 9,000 to 1 byte, 2 clusters freed"});
    EXPECT_EQ(shrunk.read->reading.entries[0].clusters, std::vector<int>{first});
    // A freed cluster gets 0 in the table, in both halves.
    EXPECT_EQ(TableOf(shrunk.after, variant, first + 3), std::make_pair(0, 0));
    EXPECT_EQ(TableOf(shrunk.after, variant, first + 4), std::make_pair(0, 0));
    ExpectFiles(*shrunk.read, {{"A.BIN", one}, {"B", b.bytes}, {"T.TXT", text.expected}}, variant);
    // One sector written for the byte; the table; the entry.
    EXPECT_EQ(shrunk.written, (std::set<int64_t>{first * 16, disk.TableL(), disk.DirectoryL()}))
        << variant;

    Outcome none = EditedOn(
        shrunk.after,
        [&](const Reading& r) {
          return std::vector<FileChange>{ReplaceOf(r, "A.BIN", {}), ReplaceOf(r, "T.TXT", {}),
                                         ReplaceOf(r, "B", b.bytes)};
        },
        variant);
    ASSERT_TRUE(none.result.ok) << variant;
    // T counts as 768 bytes because an ASCII file is as long as its used sectors, three of 256 for
    // its 600 bytes. Shrinking to nothing frees no cluster, as a file keeps its first one.
    EXPECT_EQ(none.result.done, (std::vector<std::string>{
                                    "shrunk from 1 to 0 bytes, 0 clusters freed",
                                    "shrunk from 768 to 0 bytes, 0 clusters freed", "unchanged"}));
    EXPECT_EQ(TableOf(none.after, variant, first), std::make_pair(0x80, disk.Halves() ? 0x8F : 0));
    // The empty ASCII file reads as one sector of zeros, the empty binary one as no bytes, since
    // only the binary file's size field decides its length.
    ExpectFiles(*none.read, {{"A.BIN", {}}, {"B", b.bytes}, {"T.TXT", Bytes(256, 0)}}, variant);
  }
}

// Files added until the disk is full: the last refused with the clusters
// it needs and those the disk has; and the root full at its 128 entries.
TEST(HuBasicEdit, AddsUntilFull) {
  for (const char* variant : kVariants) {
    HuBasicDisk disk(variant);
    const int free = Clusters(variant) - Reserved(variant);
    // Three-cluster files while they fit, then one that needs more.
    const int files = free / 3;
    std::vector<FileChange> changes;
    for (int i = 0; i < files; ++i) {
      changes.push_back(Add("F" + std::to_string(i), Pattern(i, 3 * 4096)));
    }
    const Bytes start = disk.Build();
    if (files <= 128) {
      Outcome out = EditedOn(
          start, [&](const Reading&) { return changes; }, variant);
      ASSERT_TRUE(out.result.ok) << variant << ": " << out.result.refusals[0];
      EXPECT_EQ(out.result.freeClusters, free - 3 * files);
      Model model;
      for (int i = 0; i < files; ++i) model["F" + std::to_string(i)] = Pattern(i, 3 * 4096);
      ExpectFiles(*out.read, model, variant);
    }
    changes.push_back(Add("LAST", Pattern(99, 3 * 4096 + 1)));
    Outcome refused = EditedOn(
        start, [&](const Reading&) { return changes; }, variant);
    // All the files go in as one edit, so the single one that does not fit refuses the rest along
    // with it, and the message names only that one.
    EXPECT_FALSE(refused.result.ok);
    EXPECT_EQ(refused.result.refusals,
              std::vector<std::string>{"LAST: needs 4 clusters, the disk has " +
                                       std::to_string(free - 3 * files) + " free"})
        << variant;
  }
  // 2hd26 has room for more files than the root holds.
  HuBasicDisk disk("2hd26");
  std::vector<FileChange> changes;
  // Each file takes one cluster and 247 are free, so the root's limit of 16 sectors of eight
  // entries is met first. Numbering starts at 0, which makes N128 the 129th file.
  for (int i = 0; i < 129; ++i) changes.push_back(Add("N" + std::to_string(i), Pattern(i, 100)));
  Outcome out = EditedOn(
      disk.Build(), [&](const Reading&) { return changes; }, "2hd26");
  EXPECT_EQ(out.result.refusals,
            std::vector<std::string>{"N128: the directory is full (128 entries)"});
  changes.pop_back();
  out = EditedOn(
      disk.Build(), [&](const Reading&) { return changes; }, "2hd26");
  ASSERT_TRUE(out.result.ok);
  EXPECT_EQ(out.result.freeClusters, 247 - 128);
  EXPECT_EQ(out.read->reading.entries.size(), 128u);
}

// A file deleted: its mode 00, its clusters free; an add in the same edit
// takes its slot and its clusters, and the room it freed counts.
TEST(HuBasicEdit, DeletesAndReusesTheSpace) {
  for (const char* variant : kVariants) {
    const int first = Reserved(variant);
    HuBasicDisk disk(variant);
    HuFile a;
    a.name = "A";
    a.bytes = Pattern(1, 3 * 4096);
    disk.AddFile(a);
    HuFile b;
    b.name = "B";
    b.bytes = Pattern(2, 10);
    disk.AddFile(b);
    // Fill the rest with one ASCII file, whose size no field holds.
    HuFile fill;
    // As a binary file it would go past the 65,535 bytes its size field can hold: on 2d it is 73
    // clusters, or 299,008 bytes. It ends one short of the last cluster, and that one stays free.
    fill.mode = d88test::kHuAscii;
    fill.name = "FILL";
    fill.bytes = Pattern(3, size_t(Clusters(variant) - first - 5) * 4096);  // one left
    const HuAdded filled = disk.AddFile(fill);
    const Bytes start = disk.Build();

    Outcome refused = EditedOn(
        start, [&](const Reading&) { return std::vector<FileChange>{Add("C", Pattern(4, 4097))}; },
        variant);
    EXPECT_EQ(refused.result.refusals,
              std::vector<std::string>{"C: needs 2 clusters, the disk has 1 free"});
    Outcome deleted = EditedOn(
        start,
        [&](const Reading& r) {
          // Room is counted change by change. One free cluster and A's three make four, C's 8,197
          // bytes take three, D's exact 4,096 take one, and E finds none. The delete has to stand
          // before the adds that live on the space it frees.
          return std::vector<FileChange>{DeleteOf(r, "A"), Add("C", Pattern(4, 2 * 4096 + 5)),
                                         Add("D", Pattern(5, 4096)), Add("E", Pattern(6, 1))};
        },
        variant);
    EXPECT_EQ(deleted.result.refusals,
              std::vector<std::string>{"E: needs 1 cluster, the disk has 0 free"});
    Outcome out = EditedOn(
        start,
        [&](const Reading& r) {
          return std::vector<FileChange>{DeleteOf(r, "A"), Add("C", Pattern(4, 2 * 4096 + 5)),
                                         Add("D", Pattern(5, 4096))};
        },
        variant);
    ASSERT_TRUE(out.result.ok) << variant << ": " << out.result.refusals[0];
    EXPECT_EQ(out.result.done,
              (std::vector<std::string>{"deleted, 3 clusters freed", "added, 3 clusters taken",
                                        "added, 1 cluster taken"}));
    EXPECT_EQ(out.result.freeClusters, 0);
    ExpectFiles(*out.read,
                {{"B", b.bytes},
                 {"FILL", filled.expected},
                 {"C", Pattern(4, 2 * 4096 + 5)},
                 {"D", Pattern(5, 4096)}},
                variant);
    // C in A's slot (the first), D in the first unused one.
    EXPECT_EQ(out.read->reading.entries[0].path, "C");
    EXPECT_EQ(out.read->reading.entries[0].clusters,
              (std::vector<int>{first, first + 1, first + 2}));
    EXPECT_EQ(out.read->reading.entries[3].path, "D");
    EXPECT_EQ(out.read->reading.entries[3].clusters, (std::vector<int>{Clusters(variant) - 1}));

    Outcome gone = EditedOn(
        start, [&](const Reading& r) { return std::vector<FileChange>{DeleteOf(r, "A")}; },
        variant);
    ASSERT_TRUE(gone.result.ok);
    EXPECT_EQ(gone.result.done, std::vector<std::string>{"deleted, 3 clusters freed"});
    EXPECT_EQ(gone.result.freeClusters, 4);
    ExpectFiles(*gone.read, {{"B", b.bytes}, {"FILL", filled.expected}}, variant);
    // The entry keeps every byte but its mode; the clusters' sectors
    // keep theirs.
    Bytes was = EntryBytes(start, variant, disk.DirectoryL(), Name("A", ""));
    was[0] = 0x00;
    EXPECT_EQ(EntryBytes(gone.after, variant, disk.DirectoryL(), Name("A", "")), was);
    EXPECT_EQ(gone.written, (std::set<int64_t>{disk.TableL(), disk.DirectoryL()}));
  }
}

// The free clusters scattered: a new file and a grown one take them
// lowest first, across the two halves' 128-cluster boundary.
TEST(HuBasicEdit, TakesAFragmentedFreeSpaceLowestFirst) {
  for (const char* variant : kVariants) {
    const int first = Reserved(variant);
    const int top = Clusters(variant);
    HuBasicDisk disk(variant);
    // Every cluster taken but first+1, first+4, 126..129 (within the disk)
    // and the last.
    std::set<int> holes = {first + 1, first + 4, first + 9, first + 10, top - 2, top - 1};
    if (top > 130) holes.insert({126, 127, 128, 129});
    std::vector<int> rest;
    for (int k = first; k < top; ++k) {
      if (holes.count(k) == 0) rest.push_back(k);
    }
    HuFile g;
    g.name = "GROW";
    g.bytes = Pattern(1, 100);
    // Naming the clusters outright makes the builder leave the holes open, which a file given no
    // list would otherwise fill.
    g.clusters = {rest[0]};
    disk.AddFile(g);
    HuFile fill;
    fill.mode = d88test::kHuAscii;
    fill.name = "FILL";
    fill.clusters.assign(rest.begin() + 1, rest.end());
    fill.bytes = Pattern(2, fill.clusters.size() * 4096);
    const HuAdded filled = disk.AddFile(fill);
    const Bytes start = disk.Build();
    const Bytes grown = Pattern(3, 2 * 4096 + 1);
    // NEW takes every hole GROW leaves but the last.
    const std::vector<int> order(holes.begin(), holes.end());
    // GROW goes from one cluster to three, for 8,193 bytes, and takes the first two holes; one
    // more is spared at the end. On 2d the six holes leave three for NEW, on the other layouts the
    // ten leave seven.
    const size_t count = order.size() - 3;
    const Bytes added = Pattern(4, count * 4096);
    Outcome out = EditedOn(
        start,
        [&](const Reading& r) {
          return std::vector<FileChange>{ReplaceOf(r, "GROW", grown), Add("NEW", added)};
        },
        variant);
    ASSERT_TRUE(out.result.ok) << variant << ": " << out.result.refusals[0];
    EXPECT_EQ(out.result.done,
              (std::vector<std::string>{"grown from 100 to 8,193 bytes, 2 clusters taken",
                                        "added, " + std::to_string(count) + " clusters taken"}));
    EXPECT_EQ(out.result.freeClusters, 1);
    EXPECT_EQ(out.read->reading.entries[0].clusters,
              (std::vector<int>{rest[0], order[0], order[1]}))
        << variant;
    const Entry* made = EntryOf(out.read->reading, "NEW");
    ASSERT_NE(made, nullptr);
    // From the third hole up to but not including the last, because GROW comes first in the edit
    // and has taken the first two.
    EXPECT_EQ(made->clusters, std::vector<int>(order.begin() + 2, order.end() - 1)) << variant;
    ExpectFiles(*out.read, {{"GROW", grown}, {"FILL", filled.expected}, {"NEW", added}}, variant);
    // Only disks larger than 130 clusters have the extra holes around 128. On 2dd the link from
    // 129 goes to 158, stored as 158 % 128 = 0x1E with 0x01 in the high half.
    if (top > 130) {
      // In the two halves a number is (k / 128) << 8 | k % 128: 127 names
      // 128 as low 00, high 01, in the first sector; 128 names 129 as 01
      // 01 in the second; 129 names top - 2 as its own; the last is 8F 8F.
      EXPECT_EQ(TableOf(out.after, variant, 126), std::make_pair(0x7F, 0x00));
      EXPECT_EQ(TableOf(out.after, variant, 127), std::make_pair(0x00, 0x01));
      EXPECT_EQ(TableOf(out.after, variant, 128), std::make_pair(0x01, 0x01));
      EXPECT_EQ(TableOf(out.after, variant, 129), std::make_pair((top - 2) % 128, 0x01));
      EXPECT_EQ(TableOf(out.after, variant, top - 2), std::make_pair(0x8F, 0x8F));
    }
  }
}

// Folders: a new file in one, a new one made on the way or alone, one
// cluster of unused entries each; an empty folder deleted, a full one not.
TEST(HuBasicEdit, MakesFoldersAndFilesInThem) {
  for (const char* variant : kVariants) {
    const int first = Reserved(variant);
    HuBasicDisk disk(variant);
    const int sub = disk.AddFolder("SUB");
    HuFile in;
    in.name = "IN";
    in.extension = "BIN";
    in.folder = sub;
    in.bytes = Pattern(1, 50);
    disk.AddFile(in);
    const Bytes start = disk.Build();
    const Bytes x = Pattern(2, 5000);
    const Bytes y = Pattern(3, 7);
    Outcome out = EditedOn(
        start,
        [&](const Reading&) {
          // Y needs two folders that do not exist yet, and its change pays for them: one cluster
          // for NEW, one for DEEP and one for Y itself, hence three clusters in its done line. SUB
          // is already there and costs X.BIN nothing.
          return std::vector<FileChange>{Add("SUB/X.BIN", x), Add("NEW/DEEP/Y", y),
                                         Add("NEW/EMPTY/", {}), Add("SUB/ALONE/", {})};
        },
        variant);
    ASSERT_TRUE(out.result.ok) << variant << ": " << out.result.refusals[0];
    EXPECT_EQ(out.result.done, (std::vector<std::string>{"added, 2 clusters taken",
                                                         "folder made, added, 3 clusters taken",
                                                         "folder made", "folder made"}));
    ExpectFiles(*out.read, {{"SUB/IN.BIN", in.bytes}, {"SUB/X.BIN", x}, {"NEW/DEEP/Y", y}},
                variant);
    const Reading& r = out.read->reading;
    for (const char* folder : {"SUB", "NEW", "NEW/DEEP", "NEW/EMPTY", "SUB/ALONE"}) {
      const Entry* entry = EntryOf(r, folder);
      ASSERT_NE(entry, nullptr) << folder;
      EXPECT_TRUE(entry->isFolder) << folder;
      EXPECT_EQ(entry->attributes, 0x80) << folder;
    }
    // NEW takes first+3, DEEP first+4, Y first+5, EMPTY first+6: a folder
    // is a full last cluster, its 16 sectors FF.
    EXPECT_EQ(EntryOf(r, "NEW")->clusters, std::vector<int>{first + 4});
    EXPECT_EQ(EntryOf(r, "NEW/DEEP")->clusters, std::vector<int>{first + 5});
    EXPECT_EQ(EntryOf(r, "NEW/DEEP/Y")->clusters, std::vector<int>{first + 6});
    EXPECT_EQ(TableOf(out.after, variant, first + 4),
              std::make_pair(0x8F, disk.Halves() ? 0x8F : 0));
    // A folder's entries live in its own cluster, so the search starts at that cluster's first
    // sector and not at the root.
    const Bytes deep = EntryBytes(out.after, variant, (first + 4) * 16, Name("DEEP", ""));
    EXPECT_EQ(Bytes(deep.begin() + 0x11, deep.begin() + 0x18),
              (Bytes{0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    const Bytes empty = EntryBytes(out.after, variant, (first + 4) * 16, Name("EMPTY", ""));
    EXPECT_EQ(empty[0], 0x80);
    auto opened = fstest::Open(out.after);
    const int spt = Spt(variant);
    for (int s = 0; s < 16; ++s) {
      const int l = (first + 7) * 16 + s;
      uint8_t sector[256];
      const int track = l / spt;
      ASSERT_EQ(opened->image.ReadSector(track, track / 2, track % 2, l % spt + 1, 1, sector, 256),
                256);
      // The table declares all 16 sectors of a folder in use, so each of them has to be filled
      // with unused entries; old data left in one would be read as files.
      EXPECT_EQ(std::count(sector, sector + 256, 0xFF), 256) << variant << " " << s;
    }

    // An empty folder goes; one that holds a file does not, until the file
    // goes first.
    Outcome refused = EditedOn(
        out.after, [&](const Reading& rr) { return std::vector<FileChange>{DeleteOf(rr, "NEW")}; },
        variant);
    EXPECT_EQ(refused.result.refusals, std::vector<std::string>{"NEW: the folder is not empty"});
    Outcome gone = EditedOn(
        out.after,
        [&](const Reading& rr) {
          // The order matters: a folder can go only after everything in it has gone, so the
          // deepest entries come first and NEW last.
          return std::vector<FileChange>{DeleteOf(rr, "NEW/EMPTY"), DeleteOf(rr, "NEW/DEEP/Y"),
                                         DeleteOf(rr, "NEW/DEEP"), DeleteOf(rr, "NEW")};
        },
        variant);
    ASSERT_TRUE(gone.result.ok) << variant << ": " << gone.result.refusals[0];
    EXPECT_EQ(gone.result.done,
              (std::vector<std::string>{"deleted folder", "deleted, 1 cluster freed",
                                        "deleted folder", "deleted folder"}));
    ExpectFiles(*gone.read, {{"SUB/IN.BIN", in.bytes}, {"SUB/X.BIN", x}}, variant);
    // What stays is SUB, IN.BIN, the two clusters of X.BIN and SUB/ALONE, five in all.
    EXPECT_EQ(gone.result.freeClusters, Clusters(variant) - first - 5);
    // Only the root's entries and the table: the folders' own sectors,
    // freed, keep their bytes.
    EXPECT_EQ(gone.written, (std::set<int64_t>{disk.TableL(), disk.DirectoryL()}));
  }
}

TEST(HuBasicEdit, RefusesNamesThatDoNotFit) {
  HuBasicDisk disk("2d");
  const int sub = disk.AddFolder("SUB");
  HuFile in;
  in.name = "IN";
  in.folder = sub;
  in.bytes = Pattern(1, 50);
  disk.AddFile(in);
  HuFile top;
  top.name = "TOP";
  top.extension = "BIN";
  top.bytes = Pattern(2, 50);
  disk.AddFile(top);
  const Bytes start = disk.Build();
  const struct {
    std::vector<FileChange> changes;
    std::vector<std::string> refusals;
  } cases[] = {
      {{Add("FOURTEEN-BYTES.BIN", {1})},
       {"FOURTEEN-BYTES.BIN: FOURTEEN-BYTES.BIN cannot be stored: too long: at most 13 bytes and "
        "3 of extension"}},
      {{Add("A.TEXT", {1})},
       {"A.TEXT: A.TEXT cannot be stored: too long: at most 13 bytes and 3 of extension"}},
      {{Add("\xE6\xBC\xA2/F", {1})},
       {"\xE6\xBC\xA2/F: \xE6\xBC\xA2 cannot be stored: the character \xE6\xBC\xA2 has no code in "
        "JIS X 0201"}},
      {{Add("TOP.BIN", {1})}, {"TOP.BIN and TOP.BIN give one name on the disk: TOP.BIN"}},
      {{Add("SUB", {1})}, {"SUB and SUB give one name on the disk: SUB"}},
      {{Add("SUB/", {})}, {"SUB/ and SUB give one name on the disk: SUB"}},
      {{Add("SUB/%49N", {1})}, {"SUB/%49N and SUB/IN give one name on the disk: SUB/IN"}},
      {{Add("TOP.BIN/X", {1})}, {"TOP.BIN/X and TOP.BIN give one name on the disk: TOP.BIN"}},
      {{Add("X%41", {1}), Add("XA", {2})}, {"X%41 and XA give one name on the disk: XA"}},
      {{Add("NEW/A", {1}), Add("NEW", {2})}, {"NEW/A and NEW give one name on the disk: NEW"}},
      {{Add("BIG", Pattern(3, 70000)), Add("BAS", Pattern(3, 65536), NewType::kBasic),
        Add("ROOM", Pattern(3, 100000), NewType::kAscii)},
       {"BIG: 70,000 bytes, more than the 65,535 a binary file's size holds",
        "BAS: 65,536 bytes, more than the 65,535 a binary file's size holds"}},
      {{Add("", {1})}, {":  cannot be stored: an empty name or extension is written %20"}},
  };
  for (const auto& c : cases) {
    Outcome out = Edited(start, [&](const Reading&) { return c.changes; });
    EXPECT_FALSE(out.result.ok);
    EXPECT_EQ(out.result.refusals, c.refusals);
  }
  // Fitting at the edges: 13 bytes and 3, 65,535 bytes, a large ASCII
  // file whose size field is then 0.
  Outcome out = Edited(start, [&](const Reading& r) {
    return std::vector<FileChange>{Add("THIRTEEN-BYTE.BIN", {1}),
                                   Add("MAX", Pattern(4, 65535)),
                                   Add("BIG.TXT", Pattern(5, 70000), NewType::kAscii),
                                   Add("SUB/DEL", {}),
                                   DeleteOf(r, "TOP.BIN"),
                                   Add("TOP.BIN", {2}, NewType::kBasic)};
  });
  ASSERT_TRUE(out.result.ok) << out.result.refusals[0];
  ExpectFiles(*out.read,
              {{"SUB/IN", in.bytes},
               {"SUB/DEL", {}},
               {"THIRTEEN-BYTE.BIN", {1}},
               {"MAX", Pattern(4, 65535)},
               {"BIG.TXT", Padded(Pattern(5, 70000))},
               {"TOP.BIN", {2}}},
              "edges");
  const Bytes big = EntryBytes(out.after, "2d", 16, Name("BIG", "TXT"));
  // 70,000 does not fit into two bytes, so the field stays 0 and the file's length comes from its
  // used sectors, 274 of them or 70,144 bytes, which is what Padded gives.
  EXPECT_EQ(Bytes(big.begin() + 0x12, big.begin() + 0x14), (Bytes{0x00, 0x00}));
  const Bytes max = EntryBytes(out.after, "2d", 16, Name("MAX", ""));
  EXPECT_EQ(Bytes(max.begin() + 0x12, max.begin() + 0x14), (Bytes{0xFF, 0xFF}));
}

// Bytes equal to the file's own write nothing: a binary file's exactly,
// an ASCII file's up to the zeros that pad its last sector.
TEST(HuBasicEdit, EqualBytesAreUnchanged) {
  HuBasicDisk disk("2dd");
  HuFile a;
  a.name = "A";
  a.bytes = Pattern(1, 5000);
  disk.AddFile(a);
  HuFile t;
  t.mode = d88test::kHuAscii;
  t.name = "T";
  const std::string words = "10 END\r\n\x1A";
  t.bytes.assign(words.begin(), words.end());
  t.bytes.resize(512, 0x00);  // the rest of its two sectors zeros, as a text's often are
  disk.AddFile(t);
  const Bytes start = disk.Build();
  const Bytes text(words.begin(), words.end());
  Bytes upTo300 = t.bytes;
  upTo300.resize(300);
  Outcome out = Edited(start, [&](const Reading& r) {
    // Changes are judged one after another: the second replace of T is compared with what the
    // first leaves behind, not with the disk as it was opened. The text's 9 bytes fill one sector
    // where the file had two, so the first is a shrink, and the second then finds the same single
    // sector.
    return std::vector<FileChange>{ReplaceOf(r, "A", a.bytes), ReplaceOf(r, "T", text),
                                   ReplaceOf(r, "T", Padded(text))};
  });
  ASSERT_TRUE(out.result.ok);
  EXPECT_EQ(out.result.done,
            (std::vector<std::string>{"unchanged", "shrunk from 512 to 9 bytes, 0 clusters freed",
                                      "unchanged"}));
  ExpectFiles(*out.read, {{"A", a.bytes}, {"T", Padded(text)}}, "shrunk");
  Outcome same = Edited(start, [&](const Reading& r) {
    // 300 bytes round up to the same two sectors, and what was cut off was zeros, so the padded
    // result equals the file.
    return std::vector<FileChange>{ReplaceOf(r, "A", a.bytes), ReplaceOf(r, "T", upTo300),
                                   ReplaceOf(r, "T", t.bytes)};
  });
  ASSERT_TRUE(same.result.ok);
  EXPECT_EQ(same.result.done, (std::vector<std::string>{"unchanged", "unchanged", "unchanged"}));
  EXPECT_TRUE(same.result.writes.empty());
  Bytes other = a.bytes;
  // A single bit of the last byte differs, yet the whole file is written again: 16 sectors of the
  // first cluster and four of the second.
  other[4999] ^= 1;
  Outcome rewritten = Edited(
      start, [&](const Reading& r) { return std::vector<FileChange>{ReplaceOf(r, "A", other)}; });
  ASSERT_TRUE(rewritten.result.ok);
  EXPECT_EQ(rewritten.result.done, std::vector<std::string>{"rewritten, 5,000 bytes"});
  // Both clusters' used sectors written, nothing of the table or the root.
  EXPECT_EQ(rewritten.written.size(), 16u + 4u);
  // Logical sectors 14 and 16 are where the 2dd table and root begin. With length, chain and date
  // the same, neither has anything new to hold.
  EXPECT_EQ(rewritten.written.count(14), 0u);
  EXPECT_EQ(rewritten.written.count(16), 0u);
}

// A damaged file beside a sound one: the sound one edits as ever, never
// taking a cluster the broken chain reaches; the damaged one refuses a
// replace with its fault and deletes without freeing what another holds.
TEST(HuBasicEdit, FaultsRefuseOnlyWhatTheyTouch) {
  for (const char* variant : kVariants) {
    const int first = Reserved(variant);
    HuBasicDisk disk(variant);
    HuFile good;
    good.name = "GOOD";
    good.bytes = Pattern(1, 100);
    disk.AddFile(good);  // first
    HuFile broken;
    broken.name = "BROKEN";
    broken.bytes = Pattern(2, 2 * 4096);
    broken.clusters = {first + 2, first + 3};
    disk.AddFile(broken);
    // first + 1 is marked free in the table, but BROKEN's chain now points at it. Giving it to
    // another file would tie the two together, and that is the trap this test sets.
    disk.SetNext(first + 3, first + 1);  // runs on into a free cluster
    HuFile one;
    one.name = "ONE";
    one.bytes = Pattern(3, 3 * 4096);
    one.clusters = {first + 4, first + 5, first + 6};
    disk.AddFile(one);
    HuFile two;
    two.name = "TWO";
    two.bytes = Pattern(4, 4096);
    two.clusters = {first + 7};
    disk.AddFile(two);
    // TWO now runs first + 7, first + 5, first + 6 and so shares two clusters with ONE, whose own
    // chain still looks whole.
    disk.SetNext(first + 7, first + 5);  // on into ONE's chain
    const Bytes start = disk.Build();
    {
      auto opened = fstest::Open(start);
      const Entry* b = EntryOf(opened->reading, "BROKEN");
      ASSERT_NE(b, nullptr);
      ASSERT_FALSE(b->faults.empty());
      EXPECT_EQ(b->faults[0], "chain reaches free cluster " + std::to_string(first + 1));
    }
    const Bytes grown = Pattern(5, 2 * 4096);
    Outcome out = EditedOn(
        start,
        [&](const Reading& r) { return std::vector<FileChange>{ReplaceOf(r, "GOOD", grown)}; },
        variant);
    ASSERT_TRUE(out.result.ok) << variant << ": " << out.result.refusals[0];
    // The lowest free cluster is first + 1, yet growth passes over it to first + 8, because the
    // broken chain reaches it.
    EXPECT_EQ(EntryOf(out.read->reading, "GOOD")->clusters, (std::vector<int>{first, first + 8}));
    Outcome refused = EditedOn(
        start,
        [&](const Reading& r) {
          return std::vector<FileChange>{ReplaceOf(r, "BROKEN", {1}), ReplaceOf(r, "ONE", {1}),
                                         ReplaceOf(r, "GOOD", {2})};
        },
        variant);
    // GOOD is part of the same edit but gets no line of its own: each refusal names the file that
    // causes it.
    EXPECT_EQ(
        refused.result.refusals,
        (std::vector<std::string>{
            "BROKEN: chain reaches free cluster " + std::to_string(first + 1),
            "ONE: shares 2 clusters with TWO (the first " + std::to_string(first + 5) + ")"}));
    // Deleting the broken file frees its own two clusters; deleting ONE
    // leaves the shared cluster with TWO.
    Outcome gone = EditedOn(
        start,
        [&](const Reading& r) {
          return std::vector<FileChange>{DeleteOf(r, "BROKEN"), DeleteOf(r, "ONE")};
        },
        variant);
    ASSERT_TRUE(gone.result.ok) << variant << ": " << gone.result.refusals[0];
    // BROKEN frees first + 2 and first + 3. ONE frees only first + 4, since its other two clusters
    // are still held by TWO.
    EXPECT_EQ(gone.result.done,
              (std::vector<std::string>{"deleted, 2 clusters freed", "deleted, 1 cluster freed"}));
    const Entry* left = EntryOf(gone.read->reading, "TWO");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->clusters, (std::vector<int>{first + 7, first + 5, first + 6}));
    EXPECT_EQ(TableOf(gone.after, variant, first + 4), std::make_pair(0, 0));
    EXPECT_NE(TableOf(gone.after, variant, first + 5), std::make_pair(0, 0));
  }
}

// A folder whose cluster a file's chain also holds: nothing is written
// into its sectors; the file deletes, the cluster staying the folder's.
TEST(HuBasicEdit, AFolderSharedWithAChainTakesNoEntry) {
  HuBasicDisk disk("2d");
  const int sub = disk.AddFolder("SUB");  // cluster 2
  HuFile x;
  x.name = "X";
  x.bytes = Pattern(1, 100);
  x.clusters = {3};
  disk.AddFile(x);
  // X starts at cluster 3 and then runs on into cluster 2, the folder's own.
  disk.SetNext(3, sub);
  const Bytes start = disk.Build();
  Outcome refused = Edited(start, [&](const Reading&) {
    return std::vector<FileChange>{Add("SUB/NEW", {1}), Add("TOP", {2})};
  });
  // TOP would have fitted and draws no refusal, but it is not stored either, because the edit goes
  // through as a whole or not at all.
  EXPECT_EQ(refused.result.refusals, std::vector<std::string>{"SUB/NEW: shares cluster 2 with X"});
  Outcome out = Edited(start, [&](const Reading& r) {
    return std::vector<FileChange>{DeleteOf(r, "X"), Add("TOP", {2})};
  });
  ASSERT_TRUE(out.result.ok) << out.result.refusals[0];
  // Only cluster 3 is freed, although X's chain held two, and TOP takes it at once as the lowest
  // free one.
  EXPECT_EQ(out.result.done,
            (std::vector<std::string>{"deleted, 1 cluster freed", "added, 1 cluster taken"}));
  ExpectFiles(*out.read, {{"TOP", {2}}}, "shared");
  EXPECT_EQ(EntryOf(out.read->reading, "TOP")->clusters, std::vector<int>{3});
  EXPECT_EQ(EntryOf(out.read->reading, "SUB")->clusters, std::vector<int>{2});
}

// Folders nest as deep as the reader reads them, and no deeper.
TEST(HuBasicEdit, FoldersNestAtMost32Deep) {
  std::string path;
  // Adding F makes all 32 folders on the way, one cluster each, so a 2d disk with its 78 free
  // clusters has ample room and depth alone is put to the test.
  for (int i = 0; i < 32; ++i) path += "D/";
  HuBasicDisk disk("2d");
  Outcome out = Edited(
      disk.Build(), [&](const Reading&) { return std::vector<FileChange>{Add(path + "F", {7})}; });
  ASSERT_TRUE(out.result.ok) << out.result.refusals[0];
  ExpectFiles(*out.read, {{path + "F", {7}}}, "32 deep");
  // Goes on from the disk that already holds the 32 folders, so a single new one is enough to pass
  // the limit.
  Outcome deeper = Edited(
      out.after, [&](const Reading&) { return std::vector<FileChange>{Add(path + "D/F", {7})}; });
  EXPECT_EQ(deeper.result.refusals,
            std::vector<std::string>{path + "D/F: folders nest at most 32 deep"});
}

// A sector the reading could not read: an edit that needs it refused with
// the reading's words, one that does not goes through.
TEST(HuBasicEdit, UnreadSectorsRefuseWhatNeedsThem) {
  {
    // 2dd's second table sector gone: the clusters past 127 are not free.
    HuBasicDisk disk("2dd");
    // Sector 16 of the first track is logical sector 15, the table half for clusters 128 and up.
    // Of the rest, clusters 2 to 127 can still be handed out, which is 126.
    disk.Disk().Drop(0, 0, 16);
    const Bytes start = disk.Build();
    Outcome fits = Edited(start, [&](const Reading&) {
      return std::vector<FileChange>{Add("FITS", Pattern(1, 126 * 4096), NewType::kAscii)};
    });
    ASSERT_TRUE(fits.result.ok);
    EXPECT_EQ(fits.result.freeClusters, 0);
    Outcome out = Edited(start, [&](const Reading&) {
      // One cluster more than can be seen free. The refusal gives the unreadable table sector as
      // its reason and not a plain lack of room.
      return std::vector<FileChange>{Add("MORE", Pattern(1, 127 * 4096), NewType::kAscii)};
    });
    EXPECT_EQ(out.result.refusals,
              std::vector<std::string>{"MORE: table sector 0/0/16/1 not found"});
  }
  {
    // A root sector gone: the entries in the others are still used and
    // written; a full root says why.
    HuBasicDisk disk("2d");
    HuFile a;
    a.name = "A";
    a.bytes = Pattern(1, 10);
    disk.AddFile(a);
    // This is the third sector of the root, while A and the new B lie in the first, so the edit
    // never needs it.
    disk.Disk().Drop(0, 1, 3);
    const Bytes start = disk.Build();
    Outcome out = Edited(start, [&](const Reading& r) {
      return std::vector<FileChange>{ReplaceOf(r, "A", Pattern(2, 20)), Add("B", {1})};
    });
    ASSERT_TRUE(out.result.ok) << out.result.refusals[0];
    // The fault outlives the edit: the disk reads as before apart from the changed files, and the
    // missing sector is still reported.
    EXPECT_EQ(out.read->reading.faults,
              std::vector<std::string>{"directory sector 0/1/3/1 not found"});
  }
  {
    // A file whose data sector is cut short: its replace names it.
    HuBasicDisk disk("2d");
    HuFile a;
    a.name = "A";
    a.bytes = Pattern(1, 10);
    disk.AddFile(a);
    // A holds cluster 2, so B's three clusters would be 3, 4 and 5. The second of them starts with
    // the shortened sector, and the add is refused rather than led around it.
    disk.Disk().Cut(2, 0, 1, 10);  // L64: cluster 4's first sector
    const Bytes start = disk.Build();
    Outcome out = Edited(start, [&](const Reading&) {
      return std::vector<FileChange>{Add("B", Pattern(2, 3 * 4096))};
    });
    EXPECT_EQ(out.result.refusals,
              std::vector<std::string>{"B: sector 2/0/1/1 holds 10 of 256 bytes"});
  }
}

// Many edits in a row on one disk, each checked against what the disk
// should hold: every file's bytes, the free clusters, every byte outside
// the writes unchanged (Run).
TEST(HuBasicEdit, ManyEditsInARowKeepEveryFile) {
  for (const char* variant : kVariants) {
    // The generator's sequence is fixed by the C++ standard and the seed depends only on the
    // layout's second letter, so a failing round comes back the same on each run.
    std::mt19937 random(20240611u + unsigned(variant[1]));
    HuBasicDisk disk(variant);
    Bytes image = disk.Build();
    Model model;
    std::map<std::string, bool> ascii;
    std::set<std::string> folders;
    int next = 0;
    const int64_t total = Clusters(variant) - Reserved(variant);
    const auto clustersOf = [](const Bytes& bytes) {
      // Works for padded ASCII bytes as well: rounding up to 256 never crosses a cluster boundary,
      // and an empty file counts as one cluster either way.
      return bytes.empty() ? int64_t(1) : int64_t((bytes.size() + 4095) / 4096);
    };
    const auto used = [&](const Model& m, const std::set<std::string>& f) {
      // Each folder costs one cluster. The test never deletes a folder, so this part of the sum
      // only grows.
      int64_t sum = int64_t(f.size());
      for (const auto& [path, bytes] : m) sum += clustersOf(bytes);
      return sum;
    };
    int refusedRounds = 0;
    for (int round = 0; round < 80; ++round) {
      // The round plays on copies, and the real model, flags and folders take them over only if
      // the edit is accepted.
      Model want = model;
      std::map<std::string, bool> wantAscii = ascii;
      std::set<std::string> wantFolders = folders;
      // Functions and not finished changes, because a replace or delete needs the reading that
      // Edited opens later. They capture by value, as path and bytes are gone by the time they
      // run.
      std::vector<std::function<FileChange(const Reading&)>> makes;
      // The clusters each change needs beyond its own and those it frees,
      // in order: the first that does not fit is the refusal.
      int64_t free = total - used(model, folders);
      std::string refusal;
      const int count = 1 + int(random() % 3);
      std::set<std::string> touched;
      for (int i = 0; i < count; ++i) {
        const int what = int(random() % 4);
        int64_t needs = 0;
        int64_t frees = 0;
        std::string path;
        if ((what == 0 || what == 1) && !model.empty()) {
          // A file the disk holds before this edit.
          auto it = model.begin();
          std::advance(it, random() % model.size());
          path = it->first;
          // A file is changed at most once in a round. The first pass can never be skipped here,
          // so a round always has at least one change.
          if (touched.count(path) != 0) continue;
          touched.insert(path);
          const int64_t had = clustersOf(it->second);
          if (what == 0) {
            want.erase(path);
            frees = had;
            makes.push_back([path](const Reading& r) { return DeleteOf(r, path); });
          } else {
            const size_t length = random() % 3 == 0 ? random() % 300 : random() % 60000;
            const Bytes bytes = Pattern(int(random() % 200), length);
            want[path] = wantAscii[path] ? Padded(bytes) : bytes;
            // A replace keeps the clusters the file has and asks only for the difference: from 2
            // to 5 clusters needs 3, from 5 to 2 frees 3.
            needs = std::max<int64_t>(0, clustersOf(bytes) - had);
            frees = std::max<int64_t>(0, had - clustersOf(bytes));
            makes.push_back([path, bytes](const Reading& r) { return ReplaceOf(r, path, bytes); });
          }
        } else {
          const bool inFolder = random() % 3 == 0;
          const std::string folder = "D" + std::to_string(random() % 3);
          // next rises even when the round is refused, so no name is used twice and a deleted
          // file's old ASCII flag can never reach a new file.
          path = (inFolder ? folder + "/" : std::string()) + "F" + std::to_string(next++) + ".DAT";
          const bool isAscii = random() % 4 == 0;
          // A quarter of the new files have 0 to 4 bytes, to try the empty and tiny cases often.
          // Binary lengths stay below 40,000, well within the 65,535 limit, while ASCII ones may
          // go past it.
          const size_t length = random() % 4 == 0 ? random() % 5
                                : isAscii         ? random() % 100000
                                                  : random() % 40000;
          const Bytes bytes = Pattern(int(random() % 200), length);
          needs = clustersOf(bytes);
          // insert tells whether the folder is new in this round's view, so its cluster is charged
          // to the first file that needs it and not to later ones.
          if (inFolder && wantFolders.insert(folder).second) ++needs;
          want[path] = isAscii ? Padded(bytes) : bytes;
          wantAscii[path] = isAscii;
          makes.push_back([path, bytes, isAscii](const Reading&) {
            return Add(path, bytes, isAscii ? NewType::kAscii : NewType::kBinary);
          });
        }
        // Only the first change that lacks room is reported by the edit, so later ones must not
        // replace it. The running count may go on past that point, as nothing reads it once a
        // refusal is set.
        if (refusal.empty() && needs > free) {
          refusal = path + ": needs " + std::to_string(needs) +
                    (needs == 1 ? " cluster" : " clusters") + ", the disk has " +
                    std::to_string(free) + " free";
        }
        free += frees - needs;
      }
      Outcome out = EditedOn(
          image,
          [&](const Reading& r) {
            std::vector<FileChange> changes;
            for (const auto& make : makes) changes.push_back(make(r));
            return changes;
          },
          variant);
      const std::string what = std::string(variant) + " round " + std::to_string(round);
      if (!refusal.empty()) {
        EXPECT_EQ(out.result.refusals, std::vector<std::string>{refusal}) << what;
        ++refusedRounds;
        // model and image stay as they were, and the next round starts from the last accepted
        // disk.
        continue;
      }
      ASSERT_TRUE(out.result.ok) << what << ": " << out.result.refusals[0];
      model = want;
      ascii = wantAscii;
      folders = wantFolders;
      image = out.after;
      ExpectFiles(*out.read, model, what);
      // The edit's own count is held against the model and then against a fresh reading, so a
      // leaked or doubly used cluster shows in the round that caused it.
      EXPECT_EQ(out.result.freeClusters, total - used(model, folders)) << what;
      EXPECT_EQ(out.read->reading.freeClusters, out.result.freeClusters) << what;
      // Later rounds build on this image and would only repeat the first failure, so the whole
      // test ends here.
      if (::testing::Test::HasFailure()) return;
    }
    // The disk was full at times: the refusals were tried too.
    EXPECT_GT(refusedRounds, 0) << variant;
  }
}

}  // namespace
