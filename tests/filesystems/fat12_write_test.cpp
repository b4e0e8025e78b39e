/*
 * Exercises FAT12 formatting and editing of D88 disk images held in memory, judged by reading the
 * results back. An edit takes one path: EditOf opens the bytes, lets a callback turn the reading
 * into FileChanges, passes them to filesystems::Edit, and has Applied put the sector writes into a
 * copy; ExpectHolds then opens that copy afresh and compares it with an expected set of files and
 * folders. Starting images come from Formatted or from the Fat12Disk builder, which can also place
 * chains and faults by cluster number. Replace and delete changes name entries of one particular
 * reading, so they have to be made from a reading of the same bytes that are edited. Two tests
 * hand disks to or from mtools, and to fsck.fat where it is installed, and skip when mtools is
 * missing.
 */
#include <d88reader/d88_image.h>
#include <fat12_images.h>
#include <filesystems/edit.h>
#include <filesystems/file_system.h>
#include <fs_disk.h>
#include <gtest/gtest.h>
#include <kept_images.h>
#include <test_files.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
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
using d88test::Fat12Data;
using d88test::Fat12Disk;
using d88test::FsDisk;
using filesystems::EditResult;
using filesystems::Entry;
using filesystems::FileChange;
using filesystems::Kind;
using filesystems::Reading;
using filesystems::SectorWrite;
using fstest::Open;

// The geometries the looped tests run over. 2hd stands apart: 1,024-byte sectors and a boot sector
// of its own form, where the rest have 512-byte sectors. The random-edit test seeds itself from
// the character at index 3, so a name needs at least three characters; for "2hd" that index is the
// terminating zero.
const char* const kVariants[] = {"2hd", "2dd8", "2dd9", "2hd18"};

// A blank disk of the variant's geometry: every sector there, data E5.
Bytes Blank(const std::string& variant) {
  // The E5 fill is not zero, which matters twice: a format that left a table or root sector alone
  // would leave non-zero bytes there, and the format test can tell that the data area was not
  // touched.
  FsDisk disk(d88test::NamedGeometry(variant));
  for (int l = 0; l < disk.LogicalCount(); ++l) disk.Fill(l, 0xE5);
  return disk.Build();
}

// The logical sector a write's identifier names on the variant's geometry.
int LogicalOf(const std::string& variant, const SectorWrite& write) {
  const d88test::Geometry g = d88test::NamedGeometry(variant);
  // Sector numbers start at 1, hence the - 1. On 2dd9, with 2 heads and 9 sectors a track,
  // cylinder 1, head 0, sector 8 gives (1 * 2 + 0) * 9 + 8 - 1 = 25. SectorBytes and WhereOf go
  // the other way.
  return (write.id.c * g.heads + write.id.h) * g.sectors + write.id.r - 1;
}

// Several writes to one sector fold into one number, and a write of a few bytes counts as its
// whole sector. The tests compare these sets with the sectors an edit may touch, so they judge by
// sector; Applied judges by byte.
std::set<int> WrittenSectors(const std::string& variant, const std::vector<SectorWrite>& writes) {
  std::set<int> out;
  for (const SectorWrite& w : writes) out.insert(LogicalOf(variant, w));
  return out;
}

// The image's bytes with the writes applied; every byte outside them the
// same as before.
Bytes Applied(const Bytes& before, const std::vector<SectorWrite>& writes,
              const std::string& what) {
  D88Image image;
  // The image object is opened on the old bytes and used to find where each sector's data lies;
  // the writes themselves go into the copy made next, so the old bytes stay as the yardstick for
  // the comparison below.
  EXPECT_TRUE(image.OpenMemory(before.data(), before.size()) && image.SelectDisk(0));
  Bytes after = before;
  EXPECT_TRUE(filesystems::ApplyWrites(image, after.data(), after.size(), writes)) << what;
  // One flag for each byte of the image file, headers included, so a change to a D88 header or to
  // a neighbouring sector shows up just as a change to file data does.
  std::vector<bool> covered(before.size(), false);
  for (const SectorWrite& w : writes) {
    SectorRecord record;
    EXPECT_TRUE(image.FindSector(w.track, w.id.c, w.id.h, w.id.r, w.id.n, &record)) << what;
    for (size_t i = 0; i < w.bytes.size(); ++i) {
      // The place in the image is the start of the sector's data plus the write's offset within
      // the sector, so a partial write covers its own bytes and no more. at() throws if a write
      // would run past the image's end.
      covered.at(size_t(record.dataOffset) + size_t(w.offset) + i) = true;
    }
  }
  for (size_t i = 0; i < before.size(); ++i) {
    // The first stray byte is reported and the loop left, as one wrong sector would otherwise give
    // hundreds of failures. The changed copy is still returned, so the caller's later checks run
    // as well.
    if (!covered[i] && before[i] != after[i]) {
      ADD_FAILURE() << what << ": byte " << i << " changed outside the writes";
      break;
    }
  }
  return after;
}

// The data of logical sector l of an image of the variant's geometry.
Bytes SectorBytes(const Bytes& bytes, const std::string& variant, int l) {
  // Undoes LogicalOf's sum. On 2dd9 logical sector 25 is on track 25 / 9 = 2, which is cylinder 1,
  // head 0, and its number is 25 % 9 + 1 = 8.
  const d88test::Geometry g = d88test::NamedGeometry(variant);
  const int track = l / g.sectors;
  const int c = track / g.heads;
  const int h = track % g.heads;
  D88Image image;
  EXPECT_TRUE(image.OpenMemory(bytes.data(), bytes.size()) && image.SelectDisk(0));
  // The size code n gives 128 << n bytes: 512 for code 2 and 1,024 for code 3.
  Bytes out(size_t(128 << g.n));
  // The image's tracks are indexed as 2 * c + h. The read must return the full sector size, so a
  // missing or short sector fails here and is not mistaken for zeros.
  EXPECT_EQ(image.ReadSector(2 * c + h, c, h, l % g.sectors + 1, g.n, out.data(), int(out.size())),
            int(out.size()));
  return out;
}

// An image this test wrote, kept for the check that reads every one with
// the formatting tools as well (SORAK_KEEP_IMAGES; else nothing).
void Keep(const Bytes& bytes, const std::string& what) {
  // GoogleTest gives a null pointer when no test is running, and then a fixed prefix stands in.
  // Otherwise the suite and test name keep images from different tests apart; within a test, the
  // caller's text has to do that.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = test == nullptr
                               ? std::string("Fat12Write")
                               : std::string(test->test_suite_name()) + "." + test->name();
  d88test::KeepImage(name + "-" + what, bytes);
}

// A freshly formatted image, the starting point for tests that want no builder-made files on the
// disk. An empty volume name leaves the first root slot free; any label takes that slot, which
// shifts the files' entries by one and lowers the root's room by one.
Bytes Formatted(const std::string& variant, const std::string& volume = "") {
  const Bytes blank = Blank(variant);
  D88Image image;
  EXPECT_TRUE(image.OpenMemory(blank.data(), blank.size()) && image.SelectDisk(0));
  std::vector<SectorWrite> writes;
  std::string why;
  // EXPECT and not ASSERT, here and in the other helpers that return a value: the ASSERT macros
  // return without one and compile only in functions returning void. After a failure the helper
  // therefore carries on with what it has.
  EXPECT_TRUE(filesystems::Format(image, Kind::kFat12, variant, volume, &writes, &why)) << why;
  const Bytes formatted = Applied(blank, writes, "format " + variant);
  Keep(formatted, "format-" + variant);
  return formatted;
}

// The reference points into the reading, which must outlive its use. Calls on the reading of a
// temporary Open result are fine within one full expression and no further. A negative index turns
// into a huge size_t, and at() throws on it.
const Entry& EntryAt(const Reading& reading, const std::string& path) {
  return reading.entries.at(size_t(IndexOf(reading, path)));
}

// Needs no reading, since an added file has no entry yet. A path ending in a slash asks for a
// folder. The time is in seconds since 1970, so the default of 0 lies before 1980, where FAT dates
// begin, and is stored as the first day of 1980.
FileChange AddOf(const std::string& path, const Bytes& bytes, int64_t time = 0) {
  FileChange change;
  change.what = FileChange::What::kAdd;
  change.path = path;
  change.shown = path;
  change.bytes = bytes;
  change.time = time;
  return change;
}

struct Edited {
  EditResult result;
  Bytes after;  // the writes applied; the image as it was when refused
};

// An edit of the image: the changes made from its reading, the writes
// applied and checked to touch nothing else.
Edited EditOf(const Bytes& bytes,
              const std::function<std::vector<FileChange>(const Reading&)>& make,
              const std::string& what) {
  // One opened object supplies the image, the reading given to the callback and the reading given
  // to Edit. Entry numbers that the callback puts into its changes therefore mean the same entries
  // to Edit.
  const auto opened = Open(bytes);
  EXPECT_TRUE(opened->reading.found) << what << ": " << opened->reading.why;
  Edited edited;
  edited.result = filesystems::Edit(opened->image, opened->reading, make(opened->reading));
  if (edited.result.ok) {
    edited.after = Applied(bytes, edited.result.writes, what);
    Keep(edited.after, what);
  } else {
    // A refused edit is refused as a whole: it must bring no writes, even when some of its changes
    // could have been made alone. The old bytes are returned so that a caller may go on from them.
    EXPECT_TRUE(edited.result.writes.empty()) << what;
    edited.after = bytes;
  }
  return edited;
}

// Puts fault and refusal lists on one line for failure messages: two lines a and b become "a | b",
// and an empty list an empty string.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : " | ") + line;
  return out;
}

// The disk holds exactly these files (path: bytes) and folders, every one
// read whole and without a fault.
void ExpectHolds(const Bytes& bytes, const std::map<std::string, Bytes>& files,
                 const std::set<std::string>& folders, const std::string& what) {
  // Opened from the bytes alone, with nothing carried over from the edit, so an edit that merely
  // reports success without having written it all is caught here.
  const auto opened = Open(bytes);
  const Reading& r = opened->reading;
  // ASSERT leaves this function but not the test that called it; the caller goes on with its next
  // statement after the failure has been recorded.
  ASSERT_TRUE(r.found) << what << ": " << r.why;
  EXPECT_EQ(r.kind, Kind::kFat12) << what;
  EXPECT_TRUE(r.faults.empty()) << what << ": " << Joined(r.faults);
  // The plan has one item for each file entry, in the order of the reading, and none for folders.
  // The counter below must therefore move on for files alone; counting folders too would pair
  // later paths with the wrong data.
  const plans::Plan plan = filesystems::PlanOf(r);
  std::map<std::string, Bytes> seen;
  std::set<std::string> seenFolders;
  size_t file = 0;
  for (const Entry& e : r.entries) {
    EXPECT_TRUE(e.faults.empty()) << what << ": " << e.path << ": " << Joined(e.faults);
    EXPECT_TRUE(e.notes.empty()) << what << ": " << e.path << ": " << Joined(e.notes);
    if (e.isFolder) {
      seenFolders.insert(e.path);
      continue;
    }
    seen[e.path] = fstest::Cut(opened->image, plan.files.at(file++));
  }
  EXPECT_EQ(seenFolders, folders) << what;
  // The equal count and the search for each expected path work together: the search alone would
  // miss an extra file, and the count alone would miss a file under a wrong name.
  EXPECT_EQ(seen.size(), files.size()) << what;
  for (const auto& [path, data] : files) {
    const auto found = seen.find(path);
    if (found == seen.end()) {
      ADD_FAILURE() << what << ": " << path << " not on the disk";
    } else if (found->second != data) {
      // Gives the two lengths and not the contents, which may run to hundreds of kilobytes. Equal
      // lengths in this message mean that the bytes themselves differ.
      ADD_FAILURE() << what << ": " << path << " reads " << found->second.size()
                    << " bytes, not its own " << data.size();
    }
  }
}

// A count as the words write it: 1,234.
std::string Grouped(int64_t value) {
  // Commas go in from the right, so positions further left stay valid: 1234567 becomes 1234,567 at
  // position 4 and 1,234,567 at position 1. The value must not be negative, as the sign would be
  // counted as a digit.
  std::string digits = std::to_string(value);
  for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
  return digits;
}

// Counts from a fresh reading. The tests set it against the freeClusters that Edit reports, so the
// editor's own bookkeeping and the table it wrote are checked separately.
int64_t FreeOf(const Bytes& bytes) { return Open(bytes)->reading.freeClusters; }

// FAT stores its numbers low byte first: the bytes A6 58 read as 0x58A6. Neither function checks
// the range, so the caller must leave two or four bytes from at onward.
uint32_t Le16(const Bytes& b, size_t at) { return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8); }
uint32_t Le32(const Bytes& b, size_t at) { return Le16(b, at) | (Le16(b, at + 2) << 16); }

// The evidence text pins the layout the format chose. For 2hd18, 2,880 sectors with 2,847 clusters
// of one sector each leave 33 for the boot sector, the two table copies and the root. The second
// case also shows that a volume name in small letters is stored in capitals.
TEST(Fat12Write, FormatsABlankOfEveryVariantThatReadsBackEmpty) {
  const struct {
    const char* variant;
    const char* volume;
    const char* evidence;
    const char* label;  // in the extended block
  } cases[] = {
      {"2hd", "", "parameter block: 1,024-byte sectors, 1,232 sectors, media FE; 1,221 clusters",
       ""},
      {"2hd", "sorak disk",
       "parameter block: 1,024-byte sectors, 1,232 sectors, media FE; 1,221 clusters; volume "
       "label SORAK DISK",
       ""},
      {"2dd8", "", "parameter block: 512-byte sectors, 1,280 sectors, media FB; 634 clusters",
       "NO NAME    "},
      {"2dd9", "work",
       "parameter block: 512-byte sectors, 1,440 sectors, media F9; 713 clusters; "
       "volume label WORK",
       "WORK       "},
      {"2hd18", "ELEVEN CHAR",
       "parameter block: 512-byte sectors, 2,880 sectors, media F0; 2,847 clusters; volume label "
       "ELEVEN CHAR",
       "ELEVEN CHAR"},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.variant) + " '" + c.volume + "'";
    const Bytes blank = Blank(c.variant);
    D88Image image;
    ASSERT_TRUE(image.OpenMemory(blank.data(), blank.size()) && image.SelectDisk(0));
    std::vector<SectorWrite> writes;
    std::string why;
    ASSERT_TRUE(filesystems::Format(image, Kind::kFat12, c.variant, c.volume, &writes, &why))
        << what << ": " << why;
    const Bytes after = Applied(blank, writes, what);
    Keep(after, what);
    const Fat12Disk layout(c.variant);
    // The boot sector, the table copies and the root: nothing else.
    std::set<int> expected;
    // Compared for equality, where the edit tests settle for a subset: a format has to write each
    // sector before the data area, even those that end up all zeros, because the blank's E5 bytes
    // would otherwise be read as table and directory content.
    for (int l = 0; l < layout.DataSector(); ++l) expected.insert(l);
    EXPECT_EQ(WrittenSectors(c.variant, writes), expected) << what;
    const auto opened = Open(after);
    const Reading& r = opened->reading;
    ASSERT_TRUE(r.found) << what << ": " << r.why;
    EXPECT_EQ(r.kind, Kind::kFat12) << what;
    EXPECT_EQ(r.variant, c.variant) << what;
    EXPECT_EQ(r.evidence, c.evidence) << what;
    EXPECT_TRUE(r.entries.empty()) << what;
    EXPECT_TRUE(r.faults.empty()) << what << ": " << Joined(r.faults);
    EXPECT_TRUE(r.notes.empty()) << what << ": " << Joined(r.notes);
    EXPECT_EQ(r.freeClusters, layout.Clusters()) << what;
    const Bytes boot = SectorBytes(after, c.variant, 0);
    // The 2hd boot sector has the shorter parameter block, without the extended part that holds a
    // label and a file system type. The checks on that part are made for the other variants only.
    const bool pc98 = std::string(c.variant) == "2hd";
    const Bytes start = pc98 ? Bytes{0xEB, 0x1C, 0x90, 'N', 'E', 'C', ' ', '2', '.', '0', '0'}
                             : Bytes{0xEB, 0x3C, 0x90, 'S', 'O', 'R', 'A', 'K', ' ', ' ', ' '};
    EXPECT_EQ(Bytes(boot.begin(), boot.begin() + 11), start) << what;
    // Where the short jump at the start of the boot sector lands. Its distance counts from the
    // byte after the two-byte instruction: 2 + 0x1C = 0x1E on 2hd and 2 + 0x3C = 0x3E on the rest,
    // in both cases just past the parameter block.
    const size_t target = pc98 ? 0x1E : 0x3E;
    EXPECT_EQ(
        Bytes(boot.begin() + std::ptrdiff_t(target), boot.begin() + std::ptrdiff_t(target) + 4),
        (Bytes{0xFA, 0xF4, 0xEB, 0xFD}))
        << what;
    // Tests both ways at once: the 55 AA ending must be there on the other variants and must be
    // absent on 2hd.
    EXPECT_EQ(boot[boot.size() - 2] == 0x55 && boot[boot.size() - 1] == 0xAA, !pc98) << what;
    if (!pc98) {
      // The label field is 11 bytes padded with blanks, and reads NO NAME when no volume was
      // given. The field at 0x36 holds 8 bytes, padded likewise.
      EXPECT_EQ(std::string(boot.begin() + 0x2B, boot.begin() + 0x36), c.label) << what;
      EXPECT_EQ(std::string(boot.begin() + 0x36, boot.begin() + 0x3E), "FAT12   ") << what;
    }
    for (int k = 0; k < 2; ++k) {
      const Bytes table = SectorBytes(after, c.variant, layout.TableSector(k));
      // Table entries are 12 bits wide, so entries 0 and 1 fill the first three bytes: the media
      // byte, then ones. The fourth byte begins the entry of cluster 2, the first data cluster,
      // and must be zero because that cluster is free. Both copies are checked.
      EXPECT_EQ(Bytes(table.begin(), table.begin() + 4),
                (Bytes{uint8_t(layout.Format().media), 0xFF, 0xFF, 0x00}))
          << what;
    }
    const Bytes root = SectorBytes(after, c.variant, layout.RootSector());
    // Offset 0x0B of a directory slot is its attribute byte, and 0x08 marks a volume label. With
    // no volume name the first slot stays empty and the byte is zero.
    EXPECT_EQ(root[0x0B], *c.volume == 0 ? 0x00 : 0x08) << what;
    // The data area keeps the blank's bytes.
    EXPECT_EQ(SectorBytes(after, c.variant, layout.DataSector()),
              Bytes(size_t(layout.Format().sectorSize), 0xE5))
        << what;
  }
}

// The messages are compared word for word because they tell which rule refused. Identifiers read
// cylinder/head/sector/size code: 0/0/1/3 asks a 2dd9 disk for a 1,024-byte sector 1, and it has
// that number only with code 2. The é is one character to the user but is reported as having no
// code, not as too long.
TEST(Fat12Write, RefusesToFormatADiskOfAnotherGeometryOrAVolumeNameThatDoesNotFit) {
  const struct {
    const char* disk;
    const char* variant;
    const char* volume;
    const char* why;
  } cases[] = {
      {"2hd18", "2dd9", "", "the disk is not a blank 2dd9 disk: track 0 holds a sector 10"},
      {"2dd8", "2dd9", "", "the disk is not a blank 2dd9 disk: sector 0/0/9/2 not found"},
      {"2dd9", "2hd", "", "the disk is not a blank 2hd disk: sector 0/0/1/3 not found"},
      {"2dd9", "2dd9", "TWELVE CHARS", "the volume name is too long: at most 11 bytes"},
      {"2dd9", "2dd9", "A.B", "the volume name cannot hold ."},
      {"2dd9", "2dd9", "\xC3\xA9", "the character \xC3\xA9 has no code in code page 932"},
      {"2dd9", "2hd26", "", "fat12 has no 2hd26 layout (its geometries: 2hd, 2dd8, 2dd9, 2hd18)"},
  };
  for (const auto& c : cases) {
    const Bytes blank = Blank(c.disk);
    D88Image image;
    ASSERT_TRUE(image.OpenMemory(blank.data(), blank.size()) && image.SelectDisk(0));
    std::vector<SectorWrite> writes;
    std::string why;
    EXPECT_FALSE(filesystems::Format(image, Kind::kFat12, c.variant, c.volume, &writes, &why))
        << c.variant << " on " << c.disk;
    EXPECT_EQ(why, c.why);
  }
  // A disk one cylinder longer than the geometry.
  d88test::Geometry longer = d88test::NamedGeometry("2dd9");
  // Cylinders count from 0, so the 2dd9 geometry has 0 to 79 and an 81st is number 80, the one the
  // refusal names. A disk that merely contains the wanted geometry is not accepted as one of it.
  longer.cylinders = 81;
  const Bytes blank = FsDisk(longer).Build();
  D88Image image;
  ASSERT_TRUE(image.OpenMemory(blank.data(), blank.size()) && image.SelectDisk(0));
  std::vector<SectorWrite> writes;
  std::string why;
  EXPECT_FALSE(filesystems::Format(image, Kind::kFat12, "2dd9", "", &writes, &why));
  EXPECT_EQ(why, "the disk is not a blank 2dd9 disk: it has a cylinder 80");
}

// A file grown, shrunk, rewritten and left: its chain, its entry and its
// bytes, and the file beside it untouched.
TEST(Fat12Write, GrowsAndShrinksAFileThroughItsChain) {
  for (const char* variant : kVariants) {
    Fat12Disk disk(variant);
    const int cb = disk.ClusterBytes();
    const int ss = disk.Format().sectorSize;
    // 100 bytes into a third cluster: A can shrink by whole clusters and can also grow to 3 * cb
    // without taking one. B sits directly behind it, so a chain that needs more than three
    // clusters has to jump over cluster 5.
    const Bytes a = Fat12Data(1, 2 * cb + 100);
    const Bytes b = Fat12Data(2, cb);
    disk.AddFile("A", "BIN", a);  // clusters 2 to 4
    disk.AddFile("B", "BIN", b);  // cluster 5
    const Bytes image = disk.Build();
    const int64_t free = FreeOf(image);
    const std::string all = Grouped(int64_t(a.size()));
    const struct {
      // The expected results of replacing A's content. Growing to 4 * cb + 1 bytes needs five
      // clusters; A has 2, 3 and 4, so two are taken, and the lowest free ones after B are 6 and
      // 7. The field freed is added to the free count, which is why taking two is -2.
      const char* what;
      Bytes bytes;
      std::string done;
      std::vector<int> chain;
      int64_t freed;  // clusters freed (taken: negative)
    } cases[] = {
        {"grown by two clusters",
         Fat12Data(3, 4 * cb + 1),
         "grown from " + all + " to " + Grouped(4 * cb + 1) + " bytes, 2 clusters taken",
         {2, 3, 4, 6, 7},
         -2},
        {"grown within its last cluster",
         Fat12Data(4, 3 * cb),
         "grown from " + all + " to " + Grouped(3 * cb) + " bytes, 0 clusters taken",
         {2, 3, 4},
         0},
        {"shrunk to one byte",
         Bytes{0x42},
         "shrunk from " + all + " to 1 bytes, 2 clusters freed",
         {2},
         2},
        {"shrunk to nothing",
         Bytes{},
         "shrunk from " + all + " to 0 bytes, 3 clusters freed",
         {},
         3},
        {"rewritten", Fat12Data(5, int(a.size())), "rewritten, " + all + " bytes", {2, 3, 4}, 0},
        {"the same bytes", a, "unchanged", {2, 3, 4}, 0},
    };
    for (const auto& c : cases) {
      const std::string what = std::string(variant) + ", " + c.what;
      // Each case edits the same untouched image, so the cluster numbers of one case do not depend
      // on the case before it.
      const Edited edited = EditOf(
          image,
          [&](const Reading& r) { return std::vector<FileChange>{ReplaceOf(r, "A.BIN", c.bytes)}; },
          what);
      ASSERT_TRUE(edited.result.ok) << what << ": " << Joined(edited.result.refusals);
      EXPECT_EQ(edited.result.done, std::vector<std::string>{c.done}) << what;
      EXPECT_EQ(edited.result.freeClusters, free + c.freed) << what;
      EXPECT_EQ(FreeOf(edited.after), free + c.freed) << what;
      ExpectHolds(edited.after, {{"A.BIN", c.bytes}, {"B.BIN", b}}, {}, what);
      const auto opened = Open(edited.after);
      EXPECT_EQ(EntryAt(opened->reading, "A.BIN").clusters, c.chain) << what;
      // A was added first, so its entry is slot 0 of the root. The start cluster is at 0x1A and
      // the size at 0x1C; a file with no bytes must have both at zero, with no cluster left
      // attached.
      const Bytes root = SectorBytes(edited.after, variant, disk.RootSector());
      EXPECT_EQ(Le16(root, 0x1A), c.chain.empty() ? 0u : uint32_t(c.chain[0])) << what;
      EXPECT_EQ(Le32(root, 0x1C), uint32_t(c.bytes.size())) << what;
      // Replacing a file by its own bytes must give no write whatever, not even to the entry. With
      // nothing written there is no sector set to examine, so the case ends here.
      if (c.done == "unchanged") {
        EXPECT_TRUE(edited.result.writes.empty()) << what;
        continue;
      }
      // What was written: A's data sectors, its entry, the table copies.
      std::set<int> allowed = {disk.RootSector()};
      for (int k = 0; k < 2; ++k) {
        for (int s = 0; s < disk.Format().tableSectors; ++s)
          allowed.insert(disk.TableSector(k) + s);
      }
      const int sectors = (int(c.bytes.size()) + ss - 1) / ss;
      for (int s = 0; s < sectors; ++s) {
        // Finds the cluster that holds the file's sector s, then the sector within it. With
        // 512-byte sectors and 1,024-byte clusters, s = 3 gives 3 * 512 / 1024 = 1, the chain's
        // second cluster, and 3 % 2 = 1, its second sector.
        allowed.insert(disk.SectorOf(c.chain[size_t(s * ss / cb)]) + s % disk.Format().spc);
      }
      const std::set<int> written = WrittenSectors(variant, edited.result.writes);
      // A subset and not equality, so the editor may leave out a permitted sector. std::includes
      // needs both ranges sorted, which std::set provides. B's sectors are not in the permitted
      // set.
      EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), written.begin(), written.end()))
          << what;
      // An empty file has no chain, and the index of its last sector would be negative, so it is
      // left out.
      if (sectors > 0) {
        // The last sector's bytes past the file are zero.
        const int last = disk.SectorOf(c.chain[size_t((sectors - 1) * ss / cb)]) +
                         (sectors - 1) % disk.Format().spc;
        const Bytes tail = SectorBytes(edited.after, variant, last);
        // Bytes of the file in its last sector. For 4 * cb + 1 bytes with 1,024-byte clusters,
        // 4,097 bytes take 9 sectors of 512, and 4,097 - 8 * 512 leaves 1 byte used and 511 that
        // must be zero.
        const size_t used = c.bytes.size() - size_t(sectors - 1) * size_t(ss);
        EXPECT_TRUE(std::all_of(tail.begin() + std::ptrdiff_t(used), tail.end(), [](uint8_t v) {
          return v == 0;
        })) << what;
        EXPECT_TRUE(written.count(last) == 1) << what;
        // Writing stops at the last sector that holds file bytes. What follows may be the rest of
        // the cluster, a cluster just freed, or B's first sector when A fills its three clusters
        // exactly.
        EXPECT_TRUE(written.count(last + 1) == 0) << what;
      }
    }
  }
}

// The identifier of logical sector l on the variant's geometry, as the
// words name it ("C/H/R/N"), and the three numbers to drop it by.
struct Where {
  // Sector numbers are 1-based, cylinder and head 0-based, as in the identifiers on the disk.
  int c, h, r;
  std::string text;
};

// Logical sector 8 on 2dd9 gives the text 0/0/9/2: track 0, the ninth sector, size code 2. The
// fault tests drop a sector by the numbers and build the expected message from the text, so both
// speak of the same sector.
Where WhereOf(const std::string& variant, int l) {
  const d88test::Geometry g = d88test::NamedGeometry(variant);
  const int track = l / g.sectors;
  Where w{track / g.heads, track % g.heads, l % g.sectors + 1, ""};
  w.text = std::to_string(w.c) + "/" + std::to_string(w.h) + "/" + std::to_string(w.r) + "/" +
           std::to_string(g.n);
  return w;
}

TEST(Fat12Write, AddsFilesToAnEmptyDiskDatedFromTheirTime) {
  for (const char* variant : kVariants) {
    const std::string what = variant;
    const Bytes image = Formatted(variant, "LABEL");
    const Fat12Disk layout(variant);
    const int cb = layout.ClusterBytes();
    // Five bytes past three clusters makes four: clusters 2 to 5. EMPTY takes none and LATE.DAT
    // takes 6, so the three files cost five clusters altogether.
    const Bytes hello = Fat12Data(10, 3 * cb + 5);
    const Bytes late = Fat12Data(11, 1);
    const Edited edited = EditOf(
        image,
        [&](const Reading&) {
          return std::vector<FileChange>{
              AddOf("hello.txt", hello, 1714979290),  // 2024-05-06 07:08:10
              AddOf("EMPTY", {}, -5), AddOf("LATE.DAT", late, int64_t(4354819199) + 1000)};
        },
        what);
    ASSERT_TRUE(edited.result.ok) << what << ": " << Joined(edited.result.refusals);
    EXPECT_EQ(edited.result.done,
              (std::vector<std::string>{"added, 4 clusters taken", "added, 0 clusters taken",
                                        "added, 1 cluster taken"}))
        << what;
    EXPECT_EQ(edited.result.freeClusters, layout.Clusters() - 5) << what;
    EXPECT_EQ(FreeOf(edited.after), layout.Clusters() - 5) << what;
    ExpectHolds(edited.after, {{"HELLO.TXT", hello}, {"EMPTY", {}}, {"LATE.DAT", late}}, {}, what);
    const Bytes root = SectorBytes(edited.after, variant, layout.RootSector());
    // The root before the edit, needed to show that adding files leaves the volume label in slot 0
    // alone. That label is also why the files' entries start at byte 32.
    const Bytes was = SectorBytes(image, variant, layout.RootSector());
    // The label's slot as it was; then the three entries; then the end.
    EXPECT_TRUE(std::equal(root.begin(), root.begin() + 32, was.begin())) << what;
    // FAT packs a time as hour, minute and two-second units, and a date as years since 1980, month
    // and day. 07:08:10 is 7 * 2048 + 8 * 32 + 5 = 0x3905, and 2024-05-06 is 44 * 512 + 5 * 32 + 6
    // = 0x58A6. Times outside the range are held to its ends and do not wrap.
    const struct {
      const char* name;
      uint32_t time, date, start, size;
    } entries[] = {
        {"HELLO   TXT", 0x3905, 0x58A6, 2, uint32_t(hello.size())},
        {"EMPTY      ", 0x0000, 0x0021, 0, 0},  // before 1980: its first day
        {"LATE    DAT", 0xBF7D, 0xFF9F, 6, 1},  // after 2107: its last two seconds
    };
    for (size_t k = 0; k < 3; ++k) {
      const size_t at = 32 * (k + 1);
      EXPECT_EQ(
          std::string(root.begin() + std::ptrdiff_t(at), root.begin() + std::ptrdiff_t(at) + 11),
          entries[k].name)
          << what;
      EXPECT_EQ(root[at + 0x0B], 0x20) << what;
      // Bytes 0x0C to 0x15 lie between the attribute and the time. They must be zero, so nothing
      // left in a slot from before may remain in them.
      EXPECT_TRUE(std::all_of(root.begin() + std::ptrdiff_t(at + 0x0C),
                              root.begin() + std::ptrdiff_t(at + 0x16),
                              [](uint8_t v) { return v == 0; }))
          << what;
      EXPECT_EQ(Le16(root, at + 0x16), entries[k].time) << what << " " << entries[k].name;
      EXPECT_EQ(Le16(root, at + 0x18), entries[k].date) << what << " " << entries[k].name;
      EXPECT_EQ(Le16(root, at + 0x1A), entries[k].start) << what << " " << entries[k].name;
      EXPECT_EQ(Le32(root, at + 0x1C), entries[k].size) << what << " " << entries[k].name;
    }
    // A zero in the first byte of a slot ends the directory. It has to follow the last entry
    // directly, or a reader would go on into whatever comes next.
    EXPECT_EQ(root[32 * 4], 0x00) << what;
    const auto opened = Open(edited.after);
    EXPECT_EQ(EntryAt(opened->reading, "HELLO.TXT").clusters, (std::vector<int>{2, 3, 4, 5}))
        << what;
    EXPECT_EQ(EntryAt(opened->reading, "LATE.DAT").clusters, (std::vector<int>{6})) << what;
    std::set<int> allowed = {layout.RootSector()};
    // The first sector of each table copy is enough: the entry of cluster 6, the highest one
    // taken, starts at byte 6 * 3 / 2 = 9.
    for (int k = 0; k < 2; ++k) allowed.insert(layout.TableSector(k));
    for (int cluster = 2; cluster <= 6; ++cluster) {
      for (int s = 0; s < layout.Format().spc; ++s) allowed.insert(layout.SectorOf(cluster) + s);
    }
    const std::set<int> written = WrittenSectors(variant, edited.result.writes);
    EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), written.begin(), written.end()))
        << what;
  }
}

// Fills the disk with files of 100 clusters, each edit starting from the previous result, then
// tries the limits: one file too large, one that takes exactly the remainder, one of a single byte
// on the full disk and one of no bytes.
TEST(Fat12Write, AddsUntilTheDiskIsFullAndSaysWhatTheLastOneNeeds) {
  for (const char* variant : kVariants) {
    const Fat12Disk layout(variant);
    const int cb = layout.ClusterBytes();
    const int clusters = layout.Clusters();
    constexpr int kPer = 100;
    Bytes image = Formatted(variant);
    std::map<std::string, Bytes> files;
    int k = 0;
    // Goes on while another 100 clusters fit. With 713 clusters it adds seven files and leaves k
    // at 7, and 713 - 700 = 13 clusters remain for the checks that follow.
    for (; (k + 1) * kPer <= clusters; ++k) {
      const std::string name = "F" + std::to_string(k) + ".BIN";
      const Bytes data = Fat12Data(k, kPer * cb);
      const Edited edited = EditOf(
          image, [&](const Reading&) { return std::vector<FileChange>{AddOf(name, data)}; }, name);
      ASSERT_TRUE(edited.result.ok) << variant << " " << name;
      EXPECT_EQ(edited.result.done, std::vector<std::string>{"added, 100 clusters taken"});
      EXPECT_EQ(edited.result.freeClusters, clusters - (k + 1) * kPer) << variant;
      files[name] = data;
      image = edited.after;
    }
    const int rest = clusters - k * kPer;
    const std::string name = "F" + std::to_string(k) + ".BIN";
    Edited refused = EditOf(
        image,
        [&](const Reading&) {
          return std::vector<FileChange>{AddOf(name, Fat12Data(k, kPer * cb))};
        },
        name);
    EXPECT_FALSE(refused.result.ok) << variant;
    // The refusal gives the need and what is free, so a user can see the shortfall. The word is
    // cluster for one and clusters for other numbers, as the single-byte case below shows.
    EXPECT_EQ(refused.result.refusals,
              std::vector<std::string>{name + ": needs 100 clusters, the disk has " +
                                       Grouped(rest) + " free"})
        << variant;
    // The rest exactly; then no byte more, but an empty file still.
    const Bytes last = Fat12Data(99, rest * cb);
    const Edited filled = EditOf(
        image, [&](const Reading&) { return std::vector<FileChange>{AddOf("REST", last)}; },
        variant);
    ASSERT_TRUE(filled.result.ok) << variant;
    EXPECT_EQ(filled.result.freeClusters, 0) << variant;
    files["REST"] = last;
    refused = EditOf(
        filled.after, [&](const Reading&) { return std::vector<FileChange>{AddOf("ONE", {1})}; },
        variant);
    EXPECT_EQ(refused.result.refusals,
              std::vector<std::string>{"ONE: needs 1 cluster, the disk has 0 free"})
        << variant;
    // A file without bytes needs a directory slot but no cluster, so a full disk must still accept
    // it. It would fail if the editor asked for one cluster per file as a minimum.
    const Edited empty = EditOf(
        filled.after, [&](const Reading&) { return std::vector<FileChange>{AddOf("NONE", {})}; },
        variant);
    EXPECT_EQ(empty.result.done, std::vector<std::string>{"added, 0 clusters taken"}) << variant;
    files["NONE"] = {};
    ExpectHolds(empty.after, files, {}, variant);
  }
}

// Empty files use slots and no clusters, so the root is the only thing that can run out. They all
// come in one edit, which means that the slots taken by earlier changes must be counted when a
// later change looks for one.
TEST(Fat12Write, FillsTheRootAndSaysSoForTheEntryPastIt) {
  for (const char* variant : kVariants) {
    const Fat12Disk layout(variant);
    const int room = layout.Format().rootEntries;
    const Bytes image = Formatted(variant, "VOL");
    // The label takes a slot: room - 1 files fit.
    std::vector<FileChange> changes;
    std::map<std::string, Bytes> files;
    for (int i = 0; i < room - 1; ++i) {
      changes.push_back(AddOf("E" + std::to_string(i), {}));
      files["E" + std::to_string(i)] = {};
    }
    const Edited fits = EditOf(
        image, [&](const Reading&) { return changes; }, variant);
    ASSERT_TRUE(fits.result.ok) << variant << ": " << Joined(fits.result.refusals);
    ExpectHolds(fits.after, files, {}, variant);
    // The list is captured by reference, so the second edit repeats the earlier additions with one
    // more. It starts from the formatted image, and the single extra file must have the whole edit
    // refused. The number in the message is the root's full size, label included.
    changes.push_back(AddOf("PAST", {}));
    const Edited past = EditOf(
        image, [&](const Reading&) { return changes; }, variant);
    EXPECT_EQ(past.result.refusals, std::vector<std::string>{"PAST: the directory is full (" +
                                                             Grouped(room) + " entries)"})
        << variant;
  }
}

// Covers the two things a delete gives back, clusters and a directory slot, first across two edits
// and then within a single one on a full disk.
TEST(Fat12Write, DeletesAFileAndReusesItsSpaceAndItsSlot) {
  for (const char* variant : kVariants) {
    const std::string what = variant;
    Fat12Disk disk(variant);
    const int cb = disk.ClusterBytes();
    const Bytes a = Fat12Data(1, cb + 1);  // clusters 2, 3
    const Bytes b = Fat12Data(2, 2 * cb);  // 4, 5
    const Bytes c = Fat12Data(3, cb);      // 6
    disk.AddFile("A", "BIN", a);
    disk.AddFile("B", "BIN", b);
    disk.AddFile("C", "BIN", c);
    const Bytes image = disk.Build();
    const int64_t free = FreeOf(image);
    const Edited deleted = EditOf(
        image, [&](const Reading& r) { return std::vector<FileChange>{DeleteOf(r, "B.BIN")}; },
        what);
    ASSERT_TRUE(deleted.result.ok) << what << ": " << Joined(deleted.result.refusals);
    EXPECT_EQ(deleted.result.done, std::vector<std::string>{"deleted, 2 clusters freed"}) << what;
    EXPECT_EQ(deleted.result.freeClusters, free + 2) << what;
    EXPECT_EQ(FreeOf(deleted.after), free + 2) << what;
    ExpectHolds(deleted.after, {{"A.BIN", a}, {"C.BIN", c}}, {}, what);
    const Bytes root = SectorBytes(deleted.after, variant, disk.RootSector());
    const Bytes was = SectorBytes(image, variant, disk.RootSector());
    // B's entry is slot 1, at byte 32. Deleting puts E5 in its first byte and leaves the other 31
    // as they were. A zero there would end the directory and hide C, whose entry comes after.
    EXPECT_EQ(root[32], 0xE5) << what;
    EXPECT_TRUE(std::equal(root.begin() + 33, root.begin() + 64, was.begin() + 33)) << what;
    // No data sector is in the set: the freed clusters keep their bytes, and only the table says
    // that they are free. The entries of clusters 4 and 5 lie in the first sector of each copy.
    std::set<int> allowed = {disk.RootSector(), disk.TableSector(0), disk.TableSector(1)};
    const std::set<int> written = WrittenSectors(variant, deleted.result.writes);
    EXPECT_TRUE(std::includes(allowed.begin(), allowed.end(), written.begin(), written.end()))
        << what;

    // Exactly the size that B had, so the lowest free clusters, 4 and 5, hold it whole.
    const Bytes d = Fat12Data(4, 2 * cb);
    const Edited reused = EditOf(
        deleted.after, [&](const Reading&) { return std::vector<FileChange>{AddOf("D.TXT", d)}; },
        what);
    ASSERT_TRUE(reused.result.ok) << what;
    ExpectHolds(reused.after, {{"A.BIN", a}, {"C.BIN", c}, {"D.TXT", d}}, {}, what);
    const auto opened = Open(reused.after);
    EXPECT_EQ(EntryAt(opened->reading, "D.TXT").clusters, (std::vector<int>{4, 5})) << what;
    // B's slot: D stands between A and C.
    std::vector<std::string> paths;
    for (const Entry& e : opened->reading.entries) paths.push_back(e.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"A.BIN", "D.TXT", "C.BIN"})) << what;

    // On a full disk, what a delete frees is there for the changes after it.
    Fat12Disk full(variant);
    full.AddFile("A", "BIN", a);
    full.AddFile("B", "BIN", b);
    full.AddFile("C", "BIN", c);
    // A, B and C take 2 + 2 + 1 clusters, so FILL gets the other Clusters() - 5 and the free count
    // is zero.
    full.AddFile("FILL", "", Fat12Data(5, (full.Clusters() - 5) * cb));
    const Bytes fullImage = full.Build();
    ASSERT_EQ(FreeOf(fullImage), 0) << what;
    const Bytes e = Fat12Data(6, 2 * cb);
    // The delete stands before the add in the list, and the changes are worked through in that
    // order: E gets clusters 4 and 5 that B gave up a moment before. The free count ends at zero,
    // as it began.
    const Edited swapped = EditOf(
        fullImage,
        [&](const Reading& r) {
          return std::vector<FileChange>{DeleteOf(r, "B.BIN"), AddOf("E.BIN", e)};
        },
        what);
    ASSERT_TRUE(swapped.result.ok) << what << ": " << Joined(swapped.result.refusals);
    EXPECT_EQ(swapped.result.done,
              (std::vector<std::string>{"deleted, 2 clusters freed", "added, 2 clusters taken"}))
        << what;
    EXPECT_EQ(swapped.result.freeClusters, 0) << what;
    EXPECT_EQ(EntryAt(Open(swapped.after)->reading, "E.BIN").clusters, (std::vector<int>{4, 5}))
        << what;
    // One byte more needs a third cluster while the delete yields two. The edit is refused as a
    // whole, so B is not deleted either, although that change alone would have gone through.
    const Edited tooBig = EditOf(
        fullImage,
        [&](const Reading& r) {
          return std::vector<FileChange>{DeleteOf(r, "B.BIN"),
                                         AddOf("E.BIN", Fat12Data(6, 2 * cb + 1))};
        },
        what);
    EXPECT_EQ(tooBig.result.refusals,
              std::vector<std::string>{"E.BIN: needs 3 clusters, the disk has 2 free"})
        << what;
  }
}

// The chains leave 4 and 6 as single free clusters and 9 onward as an open run. Expected is the
// lowest free number first, not the first run long enough: a file of four clusters gets 4, 6, 9
// and 10.
TEST(Fat12Write, TakesTheLowestFreeClustersOfAFragmentedDisk) {
  for (const char* variant : kVariants) {
    const std::string what = variant;
    Fat12Disk disk(variant);
    const int cb = disk.ClusterBytes();
    const Bytes x = Fat12Data(1, 2 * cb);
    const Bytes y = Fat12Data(2, cb);
    const Bytes z = Fat12Data(3, 2 * cb);
    disk.AddFile("X", "", x, {2, 3});
    disk.AddFile("Y", "", y, {5});
    disk.AddFile("Z", "", z, {7, 8});
    const Bytes image = disk.Build();
    const struct {
      const char* what;
      std::function<std::vector<FileChange>(const Reading&)> make;
      std::map<std::string, std::vector<int>> chains;
    } cases[] = {
        {"a new file",
         [&](const Reading&) { return std::vector<FileChange>{AddOf("N", Fat12Data(4, 4 * cb))}; },
         {{"N", {4, 6, 9, 10}}}},
        {"a file grown",
         [&](const Reading& r) {
           return std::vector<FileChange>{ReplaceOf(r, "X", Fat12Data(4, 4 * cb))};
         },
         {{"X", {2, 3, 4, 6}}}},
        {"a file grown, then a new one",
         [&](const Reading& r) {
           // Changes draw on one shared pool in list order. X grows first and takes 4, so N begins
           // at 6 and, as 7 and 8 belong to Z, goes on at 9.
           return std::vector<FileChange>{ReplaceOf(r, "X", Fat12Data(4, 3 * cb)),
                                          AddOf("N", Fat12Data(5, 2 * cb))};
         },
         {{"X", {2, 3, 4}}, {"N", {6, 9}}}},
    };
    for (const auto& c : cases) {
      const Edited edited = EditOf(image, c.make, what + ", " + c.what);
      ASSERT_TRUE(edited.result.ok) << what << ", " << c.what;
      const auto opened = Open(edited.after);
      for (const auto& [path, chain] : c.chains) {
        EXPECT_EQ(EntryAt(opened->reading, path).clusters, chain) << what << ", " << c.what;
      }
      EXPECT_EQ(EntryAt(opened->reading, "Z").clusters, (std::vector<int>{7, 8})) << what;
    }
  }
}

// Follows cluster numbers through three changes in one edit. DOCS and A.TXT hold 2 to 4, so the
// new file in DOCS gets 5 and 6, NEW gets 7, DEEP 8, F.BIN 9 and EMPTY 10. Folders missing from a
// path are made on the way and take their clusters before the file does.
TEST(Fat12Write, MakesFoldersAndFilesInThem) {
  for (const char* variant : kVariants) {
    const std::string what = variant;
    Fat12Disk disk(variant);
    const int cb = disk.ClusterBytes();
    const Fat12Disk::Slot docs = disk.AddFolder("DOCS");  // cluster 2
    const Bytes a = Fat12Data(1, cb + 1);                 // 3, 4
    disk.AddFile("A", "TXT", a, {}, disk.FolderCluster(docs));
    const Bytes image = disk.Build();
    const int64_t free = FreeOf(image);
    const Bytes added = Fat12Data(2, cb + 3);
    const Bytes deep = Fat12Data(3, 10);
    // An odd second: the stored time has two-second steps, so 59 becomes 29 * 2 = 58, giving
    // 0xBF7D. The date is 19 * 512 + 12 * 32 + 31 = 0x279F.
    const int64_t time = 946684799;  // 1999-12-31 23:59:59
    const Edited edited = EditOf(
        image,
        [&](const Reading&) {
          return std::vector<FileChange>{AddOf("DOCS/new.txt", added, time),
                                         AddOf("NEW/DEEP/F.BIN", deep, time),
                                         AddOf("EMPTY/", {}, time)};
        },
        what);
    ASSERT_TRUE(edited.result.ok) << what << ": " << Joined(edited.result.refusals);
    EXPECT_EQ(edited.result.done,
              (std::vector<std::string>{"added, 2 clusters taken",
                                        "added, 3 clusters taken, 2 folders made", "folder made"}))
        << what;
    // Two clusters for NEW.TXT, three for F.BIN with its two new folders, and one for EMPTY: a new
    // folder costs a cluster even with nothing in it.
    EXPECT_EQ(edited.result.freeClusters, free - 6) << what;
    ExpectHolds(edited.after,
                {{"DOCS/A.TXT", a}, {"DOCS/NEW.TXT", added}, {"NEW/DEEP/F.BIN", deep}},
                {"DOCS", "NEW", "NEW/DEEP", "EMPTY"}, what);
    const auto opened = Open(edited.after);
    EXPECT_EQ(EntryAt(opened->reading, "DOCS/NEW.TXT").clusters, (std::vector<int>{5, 6}));
    EXPECT_EQ(EntryAt(opened->reading, "NEW").clusters, (std::vector<int>{7})) << what;
    EXPECT_EQ(EntryAt(opened->reading, "NEW/DEEP").clusters, (std::vector<int>{8})) << what;
    EXPECT_EQ(EntryAt(opened->reading, "NEW/DEEP/F.BIN").clusters, (std::vector<int>{9}));
    EXPECT_EQ(EntryAt(opened->reading, "EMPTY").clusters, (std::vector<int>{10})) << what;
    // A new folder's first sector: "." and ".." then the entries it holds,
    // then zeros; its other sectors zeros.
    const struct {
      int cluster;
      // The start of ".." is the parent's cluster, but 0 when the parent is the root, which has no
      // cluster number. So NEW and EMPTY have 0 there and DEEP has 7, the cluster of NEW.
      std::vector<std::pair<std::string, uint32_t>> slots;  // name, start
    } made[] = {
        {7, {{".          ", 7}, {"..         ", 0}, {"DEEP       ", 8}}},
        {8, {{".          ", 8}, {"..         ", 7}, {"F       BIN", 9}}},
        {10, {{".          ", 10}, {"..         ", 0}}},
    };
    for (const auto& m : made) {
      const Bytes sector = SectorBytes(edited.after, variant, disk.SectorOf(m.cluster));
      for (size_t k = 0; k < m.slots.size(); ++k) {
        const size_t at = 32 * k;
        EXPECT_EQ(std::string(sector.begin() + std::ptrdiff_t(at),
                              sector.begin() + std::ptrdiff_t(at) + 11),
                  m.slots[k].first)
            << what;
        // 0x10 marks a folder and 0x20 a plain file. F.BIN is the one name in the table that
        // starts with F, so its first letter is enough to tell it apart.
        EXPECT_EQ(sector[at + 0x0B], m.slots[k].first[0] == 'F' ? 0x20 : 0x10) << what;
        EXPECT_EQ(Le16(sector, at + 0x16), 0xBF7Du) << what;
        EXPECT_EQ(Le16(sector, at + 0x18), 0x279Fu) << what;
        EXPECT_EQ(Le16(sector, at + 0x1A), m.slots[k].second) << what;
      }
      // The zeros matter beyond tidiness: old file bytes left in the cluster would be read as
      // entries, since a directory runs on until a slot that begins with zero.
      EXPECT_TRUE(std::all_of(sector.begin() + std::ptrdiff_t(32 * m.slots.size()), sector.end(),
                              [](uint8_t v) { return v == 0; }))
          << what;
      for (int s = 1; s < disk.Format().spc; ++s) {
        EXPECT_EQ(SectorBytes(edited.after, variant, disk.SectorOf(m.cluster) + s),
                  Bytes(size_t(disk.Format().sectorSize), 0))
            << what;
      }
    }

    // Each case starts again from the edited disk. A folder can go only when nothing is left in
    // it, and deletes earlier in the same edit count towards that: F.BIN, then DEEP, then NEW
    // works in this order.
    const struct {
      const char* what;
      std::vector<std::string> deletes;
      std::vector<std::string> said;
      bool ok;
    } deletes[] = {
        {"a folder that holds a folder", {"NEW"}, {"NEW: the folder is not empty"}, false},
        {"an empty folder", {"EMPTY"}, {"deleted folder"}, true},
        {"a folder once what it holds is gone",
         {"NEW/DEEP/F.BIN", "NEW/DEEP", "NEW"},
         {"deleted, 1 cluster freed", "deleted folder", "deleted folder"},
         true},
    };
    for (const auto& c : deletes) {
      const Edited gone = EditOf(
          edited.after,
          [&](const Reading& r) {
            std::vector<FileChange> changes;
            for (const std::string& path : c.deletes) changes.push_back(DeleteOf(r, path));
            return changes;
          },
          what + ", " + c.what);
      EXPECT_EQ(gone.result.ok, c.ok) << what << ", " << c.what;
      EXPECT_EQ(c.ok ? gone.result.done : gone.result.refusals, c.said) << what << ", " << c.what;
      if (c.ok) {
        // Each item deleted here held one cluster, the folders as well as F.BIN, so the number of
        // paths is the number of clusters regained, though the words for a folder do not mention a
        // cluster.
        EXPECT_EQ(gone.result.freeClusters, free - 6 + int64_t(c.deletes.size())) << what;
      }
    }
  }
}

TEST(Fat12Write, GrowsAFullSubFolderByACluster) {
  for (const char* variant : kVariants) {
    const std::string what = variant;
    const Fat12Disk layout(variant);
    // A directory slot takes 32 bytes, so a 1,024-byte cluster has 32 of them. With "." and ".."
    // the first cluster has room for 30 files; the loop below adds 31, one more than fits.
    const int perCluster = layout.ClusterBytes() / 32;
    const Bytes image = Formatted(variant);
    std::vector<FileChange> changes;
    std::map<std::string, Bytes> files;
    // "." and ".." take two slots of the first cluster.
    for (int i = 0; i < perCluster - 1; ++i) {
      const std::string path = "G/F" + std::to_string(i);
      changes.push_back(AddOf(path, {uint8_t(i)}));
      files[path] = {uint8_t(i)};
    }
    const Edited edited = EditOf(
        image, [&](const Reading&) { return changes; }, what);
    ASSERT_TRUE(edited.result.ok) << what << ": " << Joined(edited.result.refusals);
    EXPECT_EQ(edited.result.done.front(), "added, 2 clusters taken, folder made") << what;
    // Index perCluster - 3 is the last file that still fits, the 30th with 32 slots. It takes just
    // its own cluster, which shows that the folder does not grow before it has to.
    EXPECT_EQ(edited.result.done[size_t(perCluster - 3)], "added, 1 cluster taken") << what;
    // The last finds the folder full: its cluster and the folder's next.
    EXPECT_EQ(edited.result.done.back(), "added, 2 clusters taken") << what;
    ExpectHolds(edited.after, files, {"G"}, what);
    const auto opened = Open(edited.after);
    const std::vector<int> g = EntryAt(opened->reading, "G").clusters;
    ASSERT_EQ(g.size(), 2u) << what;
    EXPECT_EQ(g[0], 2) << what;
    // After the folder, the files before the last, and the last's own.
    EXPECT_EQ(g[1], perCluster + 2) << what;
    // The new cluster: the last file's entry, then the folder's end.
    const Bytes sector = SectorBytes(edited.after, variant, layout.SectorOf(g[1]));
    // The stored name is 11 bytes, blank-filled: F and two digits need 8 blanks, F and one digit
    // 9.
    EXPECT_EQ(std::string(sector.begin(), sector.begin() + 11),
              "F" + std::to_string(perCluster - 2) + std::string(perCluster - 2 < 10 ? 9 : 8, ' '))
        << what;
    EXPECT_EQ(sector[32], 0x00) << what;
  }
}

// Names are refused before anything is stored, and never cut short to fit. In one edit the
// refusals add up: of A%4, B.TXT and C. the first and third are both reported, and B.TXT, which is
// fine, is not written either.
TEST(Fat12Write, RefusesNamesThatDoNotFitOrMeetAnother) {
  for (const char* variant : kVariants) {
    Fat12Disk disk(variant);
    disk.AddFile("README", "TXT", Fat12Data(1, 100));
    const Bytes image = disk.Build();
    const struct {
      std::vector<std::string> adds;
      std::vector<std::string> refusals;
    } cases[] = {
        {{"TOOLONGNAME.TXT"},
         {"TOOLONGNAME.TXT: TOOLONGNAME.TXT cannot be stored: too long: at most 8 bytes and 3 of "
          "extension"}},
        {{"DIR/A.TEXT"},
         {"DIR/A.TEXT: A.TEXT cannot be stored: too long: at most 8 bytes and 3 of extension"}},
        {{"LONGFOLDERNAME/A"},
         {"LONGFOLDERNAME/A: LONGFOLDERNAME cannot be stored: too long: at most 8 bytes and 3 of "
          "extension"}},
        {{"\xC3\xA9.TXT"},
         {"\xC3\xA9.TXT: \xC3\xA9.TXT cannot be stored: the character \xC3\xA9 has no code in "
          "code page 932"}},
        {{"A%4", "B.TXT", "C."},
         {"A%4: A%4 cannot be stored: a % not followed by two hex digits",
          "C.: C. cannot be stored: an empty name or extension is written %20"}},
        {{"a.txt", "A.TXT"}, {"A.TXT and a.txt give one name on the disk: A.TXT"}},
        {{"readme.txt"}, {"readme.txt and README.TXT give one name on the disk: README.TXT"}},
        {{"README.TXT/X"}, {"README.TXT/X and README.TXT give one name on the disk: README.TXT"}},
        {{"SUB/a.txt", "sub/A.TXT"},
         {"sub/A.TXT and SUB/a.txt give one name on the disk: SUB/A.TXT"}},
        {{"SUB/X", "sub/"}, {"sub/ and SUB/X give one name on the disk: SUB"}},
    };
    // The clash cases turn on names being stored in capitals: a.txt and A.TXT are one name on the
    // disk, be it within the edit or against a file already there. SUB and sub in two paths are
    // one folder, but asking outright for a folder that another path implies counts as a clash.
    for (const auto& c : cases) {
      const Edited edited = EditOf(
          image,
          [&](const Reading&) {
            std::vector<FileChange> changes;
            for (const std::string& path : c.adds) changes.push_back(AddOf(path, {1, 2, 3}));
            return changes;
          },
          variant);
      EXPECT_FALSE(edited.result.ok) << variant << " " << c.adds.front();
      EXPECT_EQ(edited.result.refusals, c.refusals) << variant << " " << c.adds.front();
    }
  }
}

TEST(Fat12Write, EditsBesideAFaultAndRefusesWhatTouchesIt) {
  for (const char* variant : kVariants) {
    const std::string what = variant;
    Fat12Disk disk(variant);
    // The faults are laid out by cluster: GOOD has 2, BAD's chain runs 3 to 6 with 6 marked free,
    // 4 stays marked but belongs to no file, and SHARE1 and SHARE2 meet in 8. Free without
    // question are 5 and everything from 10 up.
    const int cb = disk.ClusterBytes();
    const Bytes good = Fat12Data(1, cb);
    disk.AddFile("GOOD", "BIN", good, {2});
    disk.AddFile("BAD", "BIN", Fat12Data(2, 2 * cb), {3, 4});
    disk.SetEntry(3, 6);  // onto free cluster 6; 4 left to no file
    disk.AddFile("SHARE1", "BIN", Fat12Data(3, 2 * cb), {7, 8});
    disk.AddFile("SHARE2", "BIN", Fat12Data(4, 2 * cb), {9, 8});
    const Bytes image = disk.Build();
    const auto before = Open(image);
    ASSERT_EQ(EntryAt(before->reading, "BAD.BIN").faults,
              std::vector<std::string>{"chain reaches free cluster 6"});
    const int64_t free = before->reading.freeClusters;  // 6 among them

    // Beside the faults: cluster 6, which BAD's chain reaches, is not taken.
    const Bytes grown = Fat12Data(5, 3 * cb);
    Edited edited = EditOf(
        image,
        [&](const Reading& r) { return std::vector<FileChange>{ReplaceOf(r, "GOOD.BIN", grown)}; },
        what);
    ASSERT_TRUE(edited.result.ok) << what << ": " << Joined(edited.result.refusals);
    // GOOD keeps 2 and needs two more: 3 and 4 are marked, 6 is within reach of BAD's chain, and 7
    // to 9 are in use. That leaves 5 and 10. Taking 6 would have put GOOD's data into a cluster
    // that BAD also leads to.
    EXPECT_EQ(EntryAt(Open(edited.after)->reading, "GOOD.BIN").clusters,
              (std::vector<int>{2, 5, 10}))
        << what;
    // Three fewer, though two clusters were taken: 6 was in the reading's free count, but the
    // editor does not count it as available.
    EXPECT_EQ(edited.result.freeClusters, free - 3) << what;

    // A replacement has to rewrite the file's chain, which cannot be done when the chain is broken
    // or when a cluster is also another file's. The refusal repeats the file's own fault and names
    // the other file where one is involved.
    const struct {
      const char* what;
      std::function<std::vector<FileChange>(const Reading&)> make;
      std::vector<std::string> refusals;
    } refused[] = {
        {"BAD replaced",
         [](const Reading& r) { return std::vector<FileChange>{ReplaceOf(r, "BAD.BIN", {1})}; },
         {"BAD.BIN: chain reaches free cluster 6"}},
        {"SHARE1 replaced",
         [](const Reading& r) { return std::vector<FileChange>{ReplaceOf(r, "SHARE1.BIN", {1})}; },
         {"SHARE1.BIN: shares cluster 8 with SHARE2.BIN"}},
    };
    for (const auto& c : refused) {
      edited = EditOf(image, c.make, what + ", " + c.what);
      EXPECT_FALSE(edited.result.ok) << what << ", " << c.what;
      EXPECT_EQ(edited.result.refusals, c.refusals) << what << ", " << c.what;
    }
    // Its own bytes again: nothing to write, fault or not.
    const Bytes share2 = disk.Files()[3].data;
    edited = EditOf(
        image,
        [&](const Reading& r) {
          return std::vector<FileChange>{ReplaceOf(r, "SHARE2.BIN", share2)};
        },
        what);
    EXPECT_EQ(edited.result.done, std::vector<std::string>{"unchanged"}) << what;
    EXPECT_TRUE(edited.result.writes.empty()) << what;
    // Deleted: BAD's clusters freed and 6 free again; SHARE1's cluster 8
    // stays with SHARE2.
    edited = EditOf(
        image,
        [&](const Reading& r) {
          return std::vector<FileChange>{DeleteOf(r, "BAD.BIN"), DeleteOf(r, "SHARE1.BIN")};
        },
        what);
    ASSERT_TRUE(edited.result.ok) << what << ": " << Joined(edited.result.refusals);
    EXPECT_EQ(edited.result.done,
              (std::vector<std::string>{"deleted, 1 cluster freed", "deleted, 1 cluster freed"}))
        << what;
    // Clusters 3 and 7 are the two gained. Number 6 was already in the first count, and 4 stays
    // marked because no chain leads to it.
    EXPECT_EQ(edited.result.freeClusters, free + 2) << what;
    ExpectHolds(edited.after, {{"GOOD.BIN", good}, {"SHARE2.BIN", share2}}, {}, what);
    EXPECT_EQ(EntryAt(Open(edited.after)->reading, "SHARE2.BIN").clusters, (std::vector<int>{9, 8}))
        << what;
  }
}

TEST(Fat12Write, RefusesToWriteWhereTheTableOrAFolderCouldNotBeRead) {
  for (const char* variant : kVariants) {
    const std::string what = variant;
    Fat12Disk disk(variant);
    const int cb = disk.ClusterBytes();
    // Cluster numbers start at 2, so the highest is Clusters() + 1. T's entry lies in the first
    // sector of the table and U's in a later one; losing the first sector of the second copy
    // touches T and not U.
    const int last = disk.Clusters() + 1;  // its entry beyond the first table sector
    disk.AddFile("T", "BIN", Fat12Data(1, 10), {2});
    disk.AddFile("U", "BIN", Fat12Data(2, 10), {last});
    const Where table = WhereOf(variant, disk.TableSector(1));
    disk.Disk().Drop(table.c, table.h, table.r);
    const Bytes image = disk.Build();
    const std::string lost = "table sector " + table.text + " not found";
    ASSERT_EQ(Open(image)->reading.faults, std::vector<std::string>{lost}) << what;
    // Freeing a cluster means writing its entry in both copies. T's entry in the second copy has
    // no sector to go to, so the delete is refused, and the reason given is the lost sector.
    Edited edited = EditOf(
        image, [&](const Reading& r) { return std::vector<FileChange>{DeleteOf(r, "T.BIN")}; },
        what);
    EXPECT_EQ(edited.result.refusals, std::vector<std::string>{"T.BIN: " + lost}) << what;
    edited = EditOf(
        image, [&](const Reading& r) { return std::vector<FileChange>{DeleteOf(r, "U.BIN")}; },
        what);
    EXPECT_EQ(edited.result.done, std::vector<std::string>{"deleted, 1 cluster freed"}) << what;
    // A new file takes a cluster whose entry both copies hold.
    edited = EditOf(
        image, [&](const Reading&) { return std::vector<FileChange>{AddOf("V", {7})}; }, what);
    ASSERT_TRUE(edited.result.ok) << what << ": " << Joined(edited.result.refusals);
    const int taken = EntryAt(Open(edited.after)->reading, "V").clusters.at(0);
    EXPECT_GE(taken * 3 / 2, disk.Format().sectorSize) << what;
    // The lowest cluster whose entry starts past the lost sector. With 512-byte sectors, entry 341
    // starts at byte 341 * 3 / 2 = 511 and so still has its first byte in the lost sector; entry
    // 342 starts at 513. With 1,024-byte sectors the answer is 683.
    int lowest = 2;
    while (lowest * 3 / 2 < disk.Format().sectorSize) ++lowest;
    EXPECT_EQ(taken, lowest) << what;

    // A folder whose second cluster is lost: read to its first's end, so
    // what it holds past it is not known.
    Fat12Disk folderLost(variant);
    const Fat12Disk::Slot slot = folderLost.AddFolder("F", {2, 3});
    // Together with "." and ".." the empty files fill the folder's first cluster to the last slot,
    // so there is no end mark in the part that can be read and the folder must continue in the
    // lost cluster.
    const int perCluster = cb / 32;
    for (int i = 0; i < perCluster - 2; ++i) {
      folderLost.AddFile("E" + std::to_string(i), "", {}, {}, folderLost.FolderCluster(slot));
    }
    const Where second = WhereOf(variant, folderLost.SectorOf(3));
    folderLost.Disk().Drop(second.c, second.h, second.r);
    const Bytes lostImage = folderLost.Build();
    const std::string missing = "directory sector " + second.text + " not found";
    ASSERT_EQ(Open(lostImage)->reading.faults, std::vector<std::string>{missing}) << what;
    // Adding to F needs a free slot and the certainty that no entry has the name already. Neither
    // can be known while part of the folder is unread.
    edited = EditOf(
        lostImage, [&](const Reading&) { return std::vector<FileChange>{AddOf("F/S", {1})}; },
        what);
    EXPECT_EQ(edited.result.refusals, std::vector<std::string>{"F/S: " + missing}) << what;
    // Both changes stay clear of the lost sector: E0's entry is in the cluster that was read, and
    // S goes into the root. One unreadable folder does not lock the whole disk.
    edited = EditOf(
        lostImage,
        [&](const Reading& r) {
          return std::vector<FileChange>{DeleteOf(r, "F/E0"), AddOf("S", {1})};
        },
        what);
    EXPECT_EQ(edited.result.done,
              (std::vector<std::string>{"deleted, 0 clusters freed", "added, 1 cluster taken"}))
        << what;
  }
}

TEST(Fat12Write, WritesNoEntryWhereTheTableCopiesDisagree) {
  for (const char* variant : kVariants) {
    const std::string what = variant;
    Fat12Disk disk(variant);
    const int cb = disk.ClusterBytes();
    const Bytes p = Fat12Data(1, 2 * cb);
    const Bytes q = Fat12Data(2, cb);
    disk.AddFile("P", "BIN", p, {2, 3});
    disk.AddFile("Q", "BIN", q, {4});
    // The last argument picks the table copy, counted from 0, so 1 is the one the messages call
    // copy 2. Copy 1 still has P running from 2 to 3.
    disk.SetEntry(2, 0xFFF, 1);  // copy 2 ends P at its first cluster
    disk.SetEntry(5, 0xFFF, 1);  // and holds cluster 5, which copy 1 says is free
    const Bytes image = disk.Build();
    const std::string differs = "copy 2 differs from copy 1 at cluster 2; copy 1 used";
    ASSERT_EQ(Open(image)->reading.faults, std::vector<std::string>{differs}) << what;
    const struct {
      const char* what;
      std::function<std::vector<FileChange>(const Reading&)> make;
    } refused[] = {
        {"P shrunk",
         [](const Reading& r) { return std::vector<FileChange>{ReplaceOf(r, "P.BIN", {1})}; }},
        {"P deleted",
         [](const Reading& r) { return std::vector<FileChange>{DeleteOf(r, "P.BIN")}; }},
    };
    // Either change to P has to write the entry of cluster 2. Doing so would settle the
    // disagreement in favour of one copy without anyone having decided which is right, so both are
    // refused.
    for (const auto& c : refused) {
      const Edited edited = EditOf(image, c.make, what + ", " + c.what);
      EXPECT_EQ(edited.result.refusals,
                std::vector<std::string>{"P.BIN: copy 2 differs from copy 1 at cluster 2"})
          << what << ", " << c.what;
    }
    const Bytes grown = Fat12Data(3, 2 * cb);
    // Cluster 5 is free by copy 1 but in use by copy 2, so it is passed over: Q grows from 4 to 6
    // and R gets 7.
    const Edited edited = EditOf(
        image,
        [&](const Reading& r) {
          return std::vector<FileChange>{ReplaceOf(r, "Q.BIN", grown), AddOf("R.BIN", {9})};
        },
        what);
    ASSERT_TRUE(edited.result.ok) << what << ": " << Joined(edited.result.refusals);
    const auto opened = Open(edited.after);
    // The same fault, word for word, after the edit: the differing entries were left as they were,
    // neither repaired nor carried further.
    EXPECT_EQ(opened->reading.faults, std::vector<std::string>{differs}) << what;
    EXPECT_EQ(EntryAt(opened->reading, "Q.BIN").clusters, (std::vector<int>{4, 6})) << what;
    EXPECT_EQ(EntryAt(opened->reading, "R.BIN").clusters, (std::vector<int>{7})) << what;
    EXPECT_EQ(fstest::Cut(opened->image, filesystems::PlanOf(opened->reading).files.at(1)), grown)
        << what;
  }
}

// Edits one after another, each a few changes drawn at random: after each
// the disk holds what a model of it says, and nothing else was written.
TEST(Fat12Write, ManyEditsInARowReadBackAsTheirModel) {
  for (const char* variant : kVariants) {
    const std::string what = variant;
    // A fixed seed for each variant makes a failing run repeatable. 2dd8 and 2dd9 have names of
    // equal length, so it is the character at index 3 that gives them different sequences.
    std::mt19937 random(0x5EED0000u + uint32_t(std::string(variant).size()) * 7u +
                        uint32_t(variant[3]));
    // A number from 0 to n - 1; n must be above zero. The slight bias of the modulo has no bearing
    // here.
    const auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    const Fat12Disk layout(variant);
    const int cb = layout.ClusterBytes();
    const int ss = layout.Format().sectorSize;
    const auto sizeOf = [&]() {
      // The sizes where an off-by-one would show: nothing, one byte, and both sides of a sector
      // and of a cluster. One draw in ten gives up to a third of the disk, three in ten up to 12
      // clusters, and the other six come from this list.
      const int sizes[] = {0, 1, ss - 1, ss, ss + 1, cb, cb + 1, 3 * cb + 7};
      // Now and then a file of a good part of the disk, so that room runs
      // out and deletes make it again.
      const int roll = pick(10);
      return roll == 0  ? pick(layout.Clusters() / 3 * cb)
             : roll < 4 ? pick(12 * cb)
                        : sizes[pick(8)];
    };
    // The root is listed twice, so two in five new files go there. The others make folders nest
    // and be made again after a delete.
    const std::vector<std::string> places = {"", "", "SUB/", "SUB/DEEP/", "OTHER/"};
    Bytes image = Formatted(variant, "RANDOM");
    std::map<std::string, Bytes> files;
    std::set<std::string> folders;
    int seed = 1000;
    int applied = 0;
    // Stops at the first failure, since each step builds on the image before it and later failures
    // would only repeat the first.
    for (int step = 0; step < 120 && !HasFailure(); ++step) {
      const auto opened = Open(image);
      const Reading& r = opened->reading;
      std::vector<FileChange> changes;
      // The changes are tried on copies of the model. These become the model only when the edit
      // succeeds; a refusal leaves both the image and the model as they were.
      std::map<std::string, Bytes> nextFiles = files;
      std::set<std::string> nextFolders = folders;
      // Paths already used in this edit. Each may have one change at most, which keeps out such
      // combinations as replacing a file that was just deleted.
      std::set<std::string> touched;
      const auto holds = [&](const std::string& folder) {
        // The slash is part of the prefix, so SUB matches SUB/F1 but would not match a name that
        // merely starts with the same letters.
        const std::string prefix = folder + "/";
        for (const auto& [path, data] : nextFiles) {
          if (path.compare(0, prefix.size(), prefix) == 0) return true;
        }
        for (const std::string& path : nextFolders) {
          if (path.compare(0, prefix.size(), prefix) == 0) return true;
        }
        return false;
      };
      const int count = 1 + pick(3);
      for (int k = 0; k < count; ++k) {
        const int op = pick(10);
        // Of ten draws, four add, three replace, two delete a file and one deletes a folder. With
        // no file on the disk there is nothing to replace or delete, so a file is added whatever
        // was drawn.
        if (op < 4 || files.empty()) {
          const std::string path = places[size_t(pick(int(places.size())))] + "F" +
                                   std::to_string(pick(30)) + (pick(2) == 0 ? ".BIN" : "");
          if (touched.count(path) != 0 || files.count(path) != 0) continue;
          const Bytes data = Fat12Data(seed++, sizeOf());
          changes.push_back(AddOf(path, data, 1700000000 + step * 61));
          touched.insert(path);
          nextFiles[path] = data;
          // Enters each folder on the path into the model: SUB/DEEP/F3 gives SUB and then
          // SUB/DEEP, as the editor makes them both if they are missing.
          for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
            nextFolders.insert(path.substr(0, at));
          }
        } else if (op < 9) {
          // Drawn from the files before this edit, not from the copy: a replace or delete needs an
          // entry in the reading, and a file added a moment ago has none.
          auto it = files.begin();
          std::advance(it, pick(int(files.size())));
          const std::string path = it->first;
          if (touched.count(path) != 0) continue;
          touched.insert(path);
          if (op < 7) {
            const Bytes data = Fat12Data(seed++, sizeOf());
            changes.push_back(ReplaceOf(r, path, data));
            nextFiles[path] = data;
          } else {
            changes.push_back(DeleteOf(r, path));
            nextFiles.erase(path);
          }
        } else {
          std::vector<std::string> empty;
          for (const std::string& path : folders) {
            // A folder qualifies if it was there before the edit, has not been deleted in it, and
            // holds nothing once the changes so far are made. So a folder emptied earlier in the
            // same edit can be removed by it as well.
            if (touched.count(path) == 0 && nextFolders.count(path) != 0 && !holds(path)) {
              empty.push_back(path);
            }
          }
          if (empty.empty()) continue;
          const std::string path = empty[size_t(pick(int(empty.size())))];
          touched.insert(path);
          changes.push_back(DeleteOf(r, path));
          nextFolders.erase(path);
        }
      }
      if (changes.empty()) continue;
      const std::string at = what + ", edit " + std::to_string(step);
      // The callback ignores the reading it is given, as the changes were already made from r.
      // Both are readings of the same bytes, so the entry numbers agree.
      const Edited edited = EditOf(
          image, [&](const Reading&) { return changes; }, at);
      // The names drawn are valid and do not clash, and the disk has no fault, so lack of clusters
      // or of root slots is the one acceptable reason to refuse. Any other wording is a failure.
      if (!edited.result.ok) {
        // Room alone runs out.
        ASSERT_EQ(edited.result.refusals.size(), 1u) << at;
        const std::string& refusal = edited.result.refusals[0];
        EXPECT_TRUE(refusal.find(": needs ") != std::string::npos ||
                    refusal.find(": the directory is full") != std::string::npos)
            << at << ": " << refusal;
        continue;
      }
      ++applied;
      EXPECT_EQ(edited.result.done.size(), changes.size()) << at;
      files = nextFiles;
      folders = nextFolders;
      image = edited.after;
      ExpectHolds(image, files, folders, at);
      EXPECT_EQ(edited.result.freeClusters, FreeOf(image)) << at;
    }
    // Keeps the test from passing while doing little: of the 120 steps more than half must have
    // gone through, and not been refused or left without a change.
    EXPECT_GT(applied, 60) << what;
  }
}

// The tools' own reading of a disk formatted and edited here, laid out as
// a raw image (its sectors in track order).
std::string Quote(const std::string& path) { return "'" + path + "'"; }

// Asks the shell whether the name can be run. The result depends on the machine, so it decides
// between running and skipping and is no failure in itself.
bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// True when the command exits with 0. The variable makes mtools pass over most of its sanity
// checks on the boot sector; other programs take no notice of it. Output is dropped here, and
// ToolOutput runs a command again when its words are wanted.
bool RunTool(const std::string& command) {
  return std::system(("MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ToolOutput(const std::string& command) {
  FILE* pipe = popen(("MTOOLS_SKIP_CHECK=1 " + command + " 2>/dev/null").c_str(), "r");
  // A command that cannot be started gives an empty text, and the exit status is not looked at.
  // Callers search the text for what they expect, so an empty one fails there.
  if (pipe == nullptr) return "";
  std::string text;
  char buffer[512];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  pclose(pipe);
  return text;
}

// The free bytes the listing ends with ("... 123 456 bytes free").
int64_t FreeBytes(const std::string& listing) {
  const size_t end = listing.find(" bytes free");
  if (end == std::string::npos) return -1;
  // Goes back to the start of the line and gathers the digits from there, skipping the blanks
  // between groups: "123 456 bytes free" gives 123456. The -1 for a missing line can match no real
  // count.
  size_t from = listing.rfind('\n', end);
  from = from == std::string::npos ? 0 : from + 1;
  std::string digits;
  for (size_t i = from; i < end; ++i) {
    if (listing[i] >= '0' && listing[i] <= '9') digits += listing[i];
  }
  return digits.empty() ? -1 : std::stoll(digits);
}

// Drops the D88 headers and puts the sectors in the order that LogicalOf counts them, the layout
// the tools expect of a disk image file. For 2hd18 that is 80 * 2 * 18 * 512 = 1,474,560 bytes.
Bytes RawOf(const Bytes& image, const std::string& variant) {
  const d88test::Geometry g = d88test::NamedGeometry(variant);
  D88Image reader;
  EXPECT_TRUE(reader.OpenMemory(image.data(), image.size()) && reader.SelectDisk(0));
  const int size = 128 << g.n;
  Bytes raw(size_t(g.cylinders) * size_t(g.heads) * size_t(g.sectors) * size_t(size));
  size_t at = 0;
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = 0; h < g.heads; ++h) {
      for (int r = 1; r <= g.sectors; ++r, at += size_t(size)) {
        EXPECT_EQ(reader.ReadSector(2 * c + h, c, h, r, g.n, raw.data() + at, size), size);
      }
    }
  }
  return raw;
}

// Judges the results by readers that share no code with the library: what mdir lists and mcopy
// extracts must match the model. Two edits in a row are made first, so the disk has freed, reused
// and newly made parts before the tools see it.
TEST(Fat12Write, FormattedAndEditedDisksReadAsTheToolsReadThem) {
  for (const char* tool : {"mdir", "mcopy"}) {
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed (mtools)";
  }
  // The checker is optional: without it the test still runs and leaves out its part at the end.
  const bool fsck = HaveTool("fsck.fat");
  for (const char* variant : kVariants) {
    const std::string what = variant;
    const int cb = Fat12Disk(variant).ClusterBytes();
    std::map<std::string, Bytes> files = {
        {"README.TXT", Fat12Data(1, 5000)},       {"SUB/INNER.BIN", Fat12Data(2, 3000)},
        {"SUB/DEEP/LAST.TXT", Fat12Data(3, 513)}, {"EMPTY.TXT", {}},
        {"BIG.BIN", Fat12Data(4, 40000)},         {"GONE.BIN", Fat12Data(5, 2000)},
    };
    const Edited first = EditOf(
        Formatted(variant, "CROSS"),
        [&](const Reading&) {
          std::vector<FileChange> changes;
          for (const auto& [path, data] : files) changes.push_back(AddOf(path, data, 1714979290));
          return changes;
        },
        what);
    ASSERT_TRUE(first.result.ok) << what << ": " << Joined(first.result.refusals);
    // From here the map describes the disk after the second edit, and it supplies that edit's data
    // as well. It has to be brought up to date before the changes are built.
    files.erase("GONE.BIN");
    files["README.TXT"] = Fat12Data(6, 9000);  // past BIG.BIN: in pieces
    files["BIG.BIN"] = Fat12Data(7, 100);
    files["NEW/X.DAT"] = Fat12Data(8, 1500);
    const Edited second = EditOf(
        first.after,
        [&](const Reading& r) {
          return std::vector<FileChange>{DeleteOf(r, "GONE.BIN"),
                                         ReplaceOf(r, "README.TXT", files["README.TXT"]),
                                         ReplaceOf(r, "BIG.BIN", files["BIG.BIN"]),
                                         AddOf("NEW/X.DAT", files["NEW/X.DAT"], 1714979290)};
        },
        what);
    ASSERT_TRUE(second.result.ok) << what << ": " << Joined(second.result.refusals);
    ExpectHolds(second.after, files, {"SUB", "SUB/DEEP", "NEW"}, what);
    EXPECT_GT(EntryAt(Open(second.after)->reading, "README.TXT").clusters.size(), 1u);

    d88test::TempDir dir;
    const std::string img = dir.File("disk.img");
    d88test::WriteFile(img, RawOf(second.after, variant));
    const std::string at = " -i " + Quote(img) + " ";
    const std::string listing = ToolOutput("mdir" + at + "::");
    EXPECT_NE(listing.find("Volume in drive : is CROSS"), std::string::npos) << what << listing;
    // The listing gives bytes and the editor clusters, so the count is multiplied by the cluster
    // size. Agreement means that mtools finds the same entries free in the table.
    EXPECT_EQ(FreeBytes(listing), second.result.freeClusters * cb) << what << listing;
    int k = 0;
    for (const auto& [path, data] : files) {
      const std::string out = dir.File("out" + std::to_string(k++));
      ASSERT_TRUE(RunTool("mcopy -n" + at + "::" + path + " " + Quote(out))) << what << " " << path;
      EXPECT_EQ(d88test::ReadFile(out), data) << what << " " << path;
    }
    if (fsck) {
      const std::string check = "fsck.fat -n " + Quote(img);
      // On these variants the checker has to exit with 0, and its words are printed only if it
      // does not.
      if (std::string(variant) != "2hd") {
        EXPECT_TRUE(RunTool(check)) << what << ": " << ToolOutput(check);
      } else {
        // The PC-98 boot sector's block ends at 0x1E, its code after; the
        // checker reads a label at 0x2B all the same and finds it differs
        // from the root's. That is all it may find.
        std::string said = ToolOutput(check);
        // Collects the lines that are not on the list of known ones; anything left fails the test.
        // Known are the program's own banner, the label difference explained above, the closing
        // remarks and the summary line that starts with the image's path.
        std::string left;
        size_t from = 0;
        while (from < said.size()) {
          // find gives npos when the last line has no line break, and min turns that into the
          // text's end. The next start is then past the end and the loop stops.
          const size_t end = std::min(said.find('\n', from), said.size());
          const std::string line = said.substr(from, end - from);
          from = end + 1;
          if (line.empty() || line.rfind("fsck.fat ", 0) == 0 ||
              line.rfind("Volume label 'CROSS' stored in root directory and label '' stored in "
                         "boot sector and different.",
                         0) == 0 ||
              line.find("Auto-copying volume label") != std::string::npos ||
              line == "Leaving filesystem unchanged." || line.find(img + ":") == 0) {
            continue;
          }
          left += line + "\n";
        }
        EXPECT_EQ(left, "") << what << ": " << said;
      }
    }
  }
}

// Damaged disks: tables, folders and boot sectors with bytes at random.
// Whatever an edit says, a refusal writes nothing and the writes of one
// that goes ahead land on the disk's own sectors.
TEST(Fat12Write, EditsOfDamagedDisksAreRefusedOrLandWhole) {
  // A fixed seed, so the same damage is done in each run and a failing round can be found again by
  // its number.
  std::mt19937 random(0xD15Cu);
  const Fat12Disk showcase = d88test::Fat12ShowcaseDisk("2dd9");
  const Bytes clean = showcase.Build();
  const Fat12Disk layout("2dd9");
  // The boot sector, the tables, the root and the first clusters, where
  // the folder DOCS lies.
  const int metadata = layout.SectorOf(12) * 512;
  // A variable because Open takes the kind by pointer, with null for none given.
  const Kind fat12 = Kind::kFat12;
  for (int round = 0; round < 150; ++round) {
    Bytes bytes = clean;
    D88Image probe;
    ASSERT_TRUE(probe.OpenMemory(clean.data(), clean.size()) && probe.SelectDisk(0));
    // From 4 to 63 bytes a round. Light damage tends to leave a disk that can still be read, and
    // heavy damage tests how the reading itself copes.
    const int flips = 4 + round % 60;
    for (int k = 0; k < flips; ++k) {
      const int l = int(random() % uint32_t(metadata / 512));
      const Where w = WhereOf("2dd9", l);
      SectorRecord record;
      // Size code 2 means 512 bytes, the sector size of 2dd9. The probe is opened on the clean
      // bytes, and as only sector data is damaged, the offsets it finds hold for the damaged copy
      // too.
      ASSERT_TRUE(probe.FindSector(2 * w.c + w.h, w.c, w.h, w.r, 2, &record));
      bytes[size_t(record.dataOffset) + random() % 512u] = uint8_t(random());
    }
    // Even rounds give no kind and odd rounds name FAT12. A disk that is not recognised, or is
    // taken for another kind, offers nothing to edit and ends the round.
    const auto opened = Open(bytes, round % 2 == 0 ? nullptr : &fat12);
    const Reading& r = opened->reading;
    if (!r.found || r.kind != Kind::kFat12) continue;
    // Each inner list is an edit of its own, run against the same damaged image, so a refusal of
    // one has no effect on the rest.
    std::vector<std::vector<FileChange>> edits;
    for (size_t i = 0; i < r.entries.size() && i < 16; ++i) {
      // Addressed by entry number and not looked up by path: damage can give two entries the same
      // name, and a search could then return the wrong one.
      FileChange change;
      change.entry = int(i);
      change.shown = r.entries[i].path;
      change.what = FileChange::What::kDelete;
      edits.push_back({change});
      // The list above holds a copy of the change, so the same object can be turned into a
      // replacement without altering the delete. Folders have no content to replace and get the
      // delete alone.
      if (!r.entries[i].isFolder) {
        change.what = FileChange::What::kReplace;
        change.bytes = Fat12Data(round, int(random() % 5000u));
        edits.push_back({change});
      }
    }
    // Two additions in one edit: a plain file in the root, and one whose path leads through DOCS,
    // which the damage may have left whole, broken or gone.
    edits.push_back({AddOf("NEW.BIN", Fat12Data(round, 3000)), AddOf("DOCS/IN/X", {1, 2})});
    for (const std::vector<FileChange>& changes : edits) {
      const EditResult result = filesystems::Edit(opened->image, r, changes);
      if (!result.ok) {
        EXPECT_TRUE(result.writes.empty());
        // A refusal without a reason would leave the user with nothing to go on, so it must have
        // at least one line.
        EXPECT_FALSE(result.refusals.empty());
        continue;
      }
      Bytes after = bytes;
      // The writes go into a fresh copy for each edit. What matters is that they can be applied
      // and that there is one result line per change; on a damaged disk there is no model to hold
      // the contents against.
      EXPECT_TRUE(
          filesystems::ApplyWrites(opened->image, after.data(), after.size(), result.writes))
          << "round " << round;
      EXPECT_EQ(result.done.size(), changes.size());
    }
  }
}

// A disk the tools formatted and filled, edited here: the tools read the
// result as the model says, and their checker finds nothing amiss.
TEST(Fat12Write, EditsADiskTheToolsMadeAsTheToolsReadIt) {
  for (const char* tool : {"mformat", "mcopy", "mdir"}) {
    if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed (mtools)";
  }
  const bool fsck = HaveTool("fsck.fat");
  // The size is what mformat's -f option takes, in kilobytes: 2,880 sectors of 512 bytes are 1440
  // and 1,440 sectors are 720.
  const struct {
    const char* variant;
    const char* size;
  } cases[] = {{"2hd18", "1440"}, {"2dd9", "720"}};
  for (const auto& c : cases) {
    const std::string what = c.variant;
    d88test::TempDir dir;
    const std::string img = dir.File("tool.img");
    const std::string at = " -i " + Quote(img) + " ";
    // -C creates the image file, which does not exist yet in the new folder, and -v sets the
    // volume label. The two mcopy calls below use one local file in turn, so each must finish
    // before the next content is written.
    ASSERT_TRUE(RunTool("mformat -C" + at + "-f " + c.size + " -v TOOLS ::")) << what;
    const std::string local = dir.File("in");
    d88test::WriteFile(local, Fat12Data(1, 7000));
    ASSERT_TRUE(RunTool("mcopy" + at + Quote(local) + " ::KEEP.BIN")) << what;
    d88test::WriteFile(local, Fat12Data(2, 3000));
    ASSERT_TRUE(RunTool("mcopy" + at + Quote(local) + " ::DROP.BIN")) << what;
    const Bytes raw = d88test::ReadFile(img);
    FsDisk disk(d88test::NamedGeometry(c.variant));
    // An ASSERT, because the loop below reads 512 bytes for each logical sector and would run past
    // the end of a shorter file.
    ASSERT_EQ(int64_t(raw.size()), int64_t(disk.LogicalCount()) * 512) << what;
    for (int l = 0; l < disk.LogicalCount(); ++l) {
      std::copy_n(raw.begin() + std::ptrdiff_t(l) * 512, 512, disk.Logical(l));
    }
    // The disk as it should be after the edit: DROP.BIN is absent because it is deleted, and
    // KEEP.BIN has the content that mcopy put there, which the edit must not disturb.
    std::map<std::string, Bytes> files = {{"KEEP.BIN", Fat12Data(1, 7000)},
                                          {"DIR/NEW.TXT", Fat12Data(3, 5000)},
                                          {"TOP.BIN", Fat12Data(4, 1)}};
    const Edited edited = EditOf(
        disk.Build(),
        [&](const Reading& r) {
          return std::vector<FileChange>{DeleteOf(r, "DROP.BIN"),
                                         AddOf("DIR/NEW.TXT", files["DIR/NEW.TXT"], 1714979290),
                                         AddOf("TOP.BIN", files["TOP.BIN"], 1714979290)};
        },
        what);
    ASSERT_TRUE(edited.result.ok) << what << ": " << Joined(edited.result.refusals);
    ExpectHolds(edited.after, files, {"DIR"}, what);
    // Overwrites the tools' own image file, so the commands below, which still use the same path,
    // read the edited disk.
    d88test::WriteFile(img, RawOf(edited.after, c.variant));
    int k = 0;
    for (const auto& [path, data] : files) {
      const std::string out = dir.File("out" + std::to_string(k++));
      ASSERT_TRUE(RunTool("mcopy -n" + at + "::" + path + " " + Quote(out))) << what << " " << path;
      EXPECT_EQ(d88test::ReadFile(out), data) << what << " " << path;
    }
    EXPECT_EQ(FreeBytes(ToolOutput("mdir" + at + "::")),
              edited.result.freeClusters * Fat12Disk(c.variant).ClusterBytes())
        << what;
    if (fsck) {
      // With -n the checker reports and changes nothing. Its exit status is 0 only when it finds
      // no error, and its words go into the failure message.
      const std::string check = "fsck.fat -n " + Quote(img);
      EXPECT_TRUE(RunTool(check)) << what << ": " << ToolOutput(check);
    }
  }
}
}  // namespace
