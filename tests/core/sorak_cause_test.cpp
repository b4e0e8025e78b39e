// What sorak says about the sectors it could not take, and about damaged or
// deleted sectors it copied: the extraction in-process, line by line.
#include <core/extraction.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d88_builder.h"
#include "sorak_outputs.h"
#include "test_files.h"

namespace {

using sorak_test::Said;

using d88test::Bytes;
using d88test::DiskBuilder;
using d88test::Sector;
using d88test::StandardDisk;
using d88test::StandardTrack;

// The slot assumes size code 1 (128 << 1 = 256 bytes), so offsets worked out from it hold only
// where every earlier sector of the track carries exactly 256 bytes of data.
constexpr int kSlot = 16 + 256;  // one standard sector: header and data

// The index of each file in the result.
enum { kDriver = 0, kMus00, kMus01, kMus02, kMus03, kMus04, kMus05, kMus06, kMus07, kMus08 };

// GoogleTest builds a new fixture for each test, so tests share no folder or image object. Within
// one test, repeated calls of Run write over the same file and reopen the same m_image.
class ExtractTest : public ::testing::Test {
 protected:
  // Goes through a real file, because the image object opens a path, and then extracts with the
  // built-in plan. `disk` counts from 0.
  ExtractionResult Run(const Bytes& bytes, int disk = 0) {
    d88test::WriteFile(m_path, bytes);
    m_image.Open(nullptr);
    // This is EXPECT and not ASSERT because ASSERT_* returns without a value, which does not
    // compile in a function that returns a result. A failed open is reported, but the extraction
    // below still runs.
    EXPECT_TRUE(m_image.Open(m_path.c_str()));
    ExtractionRequest request;
    request.disk = disk;
    // The name shown in messages is set apart from the path opened, so the expected lines do not
    // depend on where the temporary folder lies.
    request.image = "image.d88";
    request.fileSize = int64_t(bytes.size());
    return Extract(m_image, plans::Builtin(), request);
  }

  // The order of these members matters: m_path is initialised from m_dir, and m_image, declared
  // last, is destroyed first, before the folder object goes.
  d88test::TempDir m_dir;
  std::string m_path = m_dir.File("image.d88");
  D88Image m_image;
};

// Sets the density, deleted mark and status bytes of sector r (stored in
// order 1 to 16) of `track` in a built standard disk.
void MarkSector(Bytes& image, const DiskBuilder& disk, int track, int r, uint8_t density,
                uint8_t deleted, uint8_t status) {
  // Sector r starts r - 1 slots into the track: sector 7 lies 6 * 272 = 1632 bytes past the
  // track's offset. The offset is used as an index into the whole image, so the disk must be the
  // first one in it, and `disk` must still have the layout that was built.
  const size_t at = disk.TrackOffset(track) + size_t(r - 1) * kSlot;
  image[at + 6] = density;
  image[at + 7] = deleted;
  image[at + 8] = status;
}

// A standard track of 1/0 whose sectors all carry size code n, each with
// 256 bytes of data.
std::vector<Sector> WithSizeCode(int n) {
  auto sectors = StandardTrack(1, 0, 16, 1);
  // Only the size code changes; cylinder, head and number stay as the plan wants them, so the size
  // code alone keeps the sectors from matching.
  for (Sector& s : sectors) s.n = n;
  return sectors;
}

// Builds the track that belongs at table entry 2 but with other IDs in its sector headers. (5, 1,
// 1) changes only the place, while (1, 0, 101) keeps the place and turns numbers 1 to 16 into 101
// to 116.
std::vector<Sector> Renumbered(int c, int h, int firstR) {
  auto sectors = StandardTrack(1, 0, 16, 1);
  for (Sector& s : sectors) {
    s.c = c;
    s.h = h;
    s.r += firstR - 1;
  }
  return sectors;
}

// Each case breaks one spot of a good disk and expects two lines: how much of the file was read,
// and why the first sector that failed could not be taken. Tracks are numbered cylinder * 2 +
// head, so track 79 is 39/1. DRIVER starts at 1/0/1 on track 2 and takes 24576 / 256 = 96 sectors,
// which is tracks 2 to 7; MUS01 takes the 16 sectors of track 79.
TEST_F(ExtractTest, AShortFileGetsTheCauseOfTheSectorWhereTheRunStopped) {
  DiskBuilder twoSided = StandardDisk(80, 2, 16, 1);
  // With track 3 gone, DRIVER keeps only track 2, 16 * 256 = 4096 bytes. Other head-1 tracks
  // remain, so the message must not call the disk single-sided.
  twoSided.Track(3, {});
  DiskBuilder bigSectors = StandardDisk(77, 2, 8, 3);
  // Track 43 is where MUS07 starts. Without this one readable track the run would find nothing at
  // all and end as kNoneFound, with no line for MUS02 to compare.
  bigSectors.Track(43, StandardTrack(21, 1, 16, 1));  // so that some bytes are found
  DiskBuilder otherPlace = StandardDisk(80, 2, 16, 1);
  otherPlace.Track(2, Renumbered(5, 1, 1));
  DiskBuilder otherNumbers = StandardDisk(80, 2, 16, 1);
  otherNumbers.Track(2, Renumbered(1, 0, 101));
  DiskBuilder countZero = StandardDisk(80, 2, 16, 1);
  auto zeroed = StandardTrack(1, 0, 16, 1);
  // A count of 0 in the first sector's header leaves the whole track without sectors. The same
  // count in a later header only cuts the track short, as zeroAtThird shows.
  zeroed[0].count = 0;
  countZero.Track(2, zeroed);
  DiskBuilder pastDisk = StandardDisk(80, 2, 16, 1);
  pastDisk.TableEntry(2, 0x7FFF0000);
  DiskBuilder shortData = StandardDisk(80, 2, 16, 1);
  auto shortTrack = StandardTrack(1, 0, 16, 1);
  // Sectors 1 to 4 give 4 * 256 = 1024 bytes. The 100 bytes that sector 5 does hold are not
  // counted as read: a sector counts whole or not at all.
  shortTrack[4].data.resize(100);
  shortData.Track(2, shortTrack);
  // The disk ends 100 bytes into sector 3 of track 79, its last track; the
  // file holds more, but the walk never reads past the disk.
  DiskBuilder diskEnd = StandardDisk(40, 2, 16, 1);
  // Two whole slots, then a header and 100 bytes of data: the file gets 512 bytes, and the third
  // sector is reported as cut off after 100 of 256.
  diskEnd.DiskSize(diskEnd.TrackOffset(79) + 2 * kSlot + 16 + 100);
  // Track 2 starts past the file's end while the disk's size reaches it.
  DiskBuilder fileEnd = StandardDisk(80, 2, 16, 1);
  // The size is taken before the entry and the size field are changed, because both are set
  // relative to it. The entry then lies 16 bytes past the file's end but well inside the size the
  // header claims, so the cause is the file and not the disk.
  const uint32_t fileSize = uint32_t(fileEnd.Build().size());
  fileEnd.TableEntry(2, fileSize + 16).DiskSize(fileSize + 100000);
  DiskBuilder oneSector = StandardDisk(80, 2, 16, 1);
  // One sector with the right ID gives 256 bytes, and the run stops at sector 2. The variant below
  // has size code 3 instead, so even sector 1 does not match and nothing is read.
  oneSector.Track(79, StandardTrack(39, 1, 1, 1));
  DiskBuilder oneBigSector = StandardDisk(80, 2, 16, 1);
  oneBigSector.Track(79, StandardTrack(39, 1, 1, 3));
  DiskBuilder sizeCode8 = StandardDisk(80, 2, 16, 1);
  // Size code 8 means 128 << 8 = 32768 bytes, which fits the 16-bit data size field. Code 9 would
  // mean 65536, which does not, so from there on the message gives the code without a byte count.
  sizeCode8.Track(2, WithSizeCode(8));
  DiskBuilder sizeCode9 = StandardDisk(80, 2, 16, 1);
  sizeCode9.Track(2, WithSizeCode(9));
  DiskBuilder sizeCode238 = StandardDisk(80, 2, 16, 1);
  sizeCode238.Track(2, WithSizeCode(238));
  // A truncated image: its last track ends 10 bytes into the second
  // sector's header, by the disk's size field or by the file's end.
  DiskBuilder truncated = StandardDisk(40, 2, 16, 1);
  // One whole slot and 10 of the 16 header bytes of the next: sector 1 can be read, sector 2
  // cannot even be identified, and the track is said to hold 1 of 16 sectors.
  const uint32_t cutAt = truncated.TrackOffset(79) + kSlot + 10;
  DiskBuilder truncatedDisk = truncated;
  // Only this copy gets the smaller size field. `truncated` keeps its full size field and is cut
  // as a file through the case's fileSize, so the same cut point is blamed once on the disk and
  // once on the file.
  truncatedDisk.DiskSize(cutAt);
  DiskBuilder zeroAtThird = StandardDisk(80, 2, 16, 1);
  auto third = StandardTrack(39, 1, 16, 1);
  // The two sectors before it stay usable, so MUS01 gets 2 * 256 = 512 bytes and the message says
  // 2 of 16 sectors.
  third[2].count = 0;
  zeroAtThird.Track(79, third);

  const struct {
    const char* what;
    DiskBuilder disk;
    int file;
    std::vector<std::string> lines;
    size_t fileSize = 0;  // the built image cut to this size; 0 keeps it whole
  } cases[] = {
      {"single-sided",
       StandardDisk(80, 1, 16, 1),
       kDriver,
       {"sorak: DRIVER: 4096 of 24576 bytes read, the rest filled with zeros",
        "sorak: DRIVER: sector 1/1/1/1 not found: track 3 is absent (the disk has no head-1 "
        "tracks: single-sided)"}},
      {"absent on a two-sided disk",
       twoSided,
       kDriver,
       {"sorak: DRIVER: 4096 of 24576 bytes read, the rest filled with zeros",
        "sorak: DRIVER: sector 1/1/1/1 not found: track 3 is absent"}},
      {"another size code",
       bigSectors,
       kMus02,
       {"sorak: MUS02: 0 of 4096 bytes read, the rest filled with zeros",
        "sorak: MUS02: sector 37/0/1/1 not found: track 74 holds 8 sectors of size code 3 (1024 "
        "bytes each)"}},
      {"another cylinder and head",
       otherPlace,
       kDriver,
       {"sorak: DRIVER: 0 of 24576 bytes read, the rest filled with zeros",
        "sorak: DRIVER: sector 1/0/1/1 not found: track 2 holds 16 sectors of cylinder 5, head 1"}},
      {"another numbering",
       otherNumbers,
       kDriver,
       {"sorak: DRIVER: 0 of 24576 bytes read, the rest filled with zeros",
        "sorak: DRIVER: sector 1/0/1/1 not found: track 2 holds 16 sectors, 1/0/101/1 to "
        "1/0/116/1"}},
      {"count 0",
       countZero,
       kDriver,
       {"sorak: DRIVER: 0 of 24576 bytes read, the rest filled with zeros",
        "sorak: DRIVER: sector 1/0/1/1 not found: track 2 has no sectors (count 0)"}},
      {"offset past the disk",
       pastDisk,
       kDriver,
       {"sorak: DRIVER: 0 of 24576 bytes read, the rest filled with zeros",
        "sorak: DRIVER: sector 1/0/1/1 not found: track 2 has no sectors (offset past the disk's "
        "end)"}},
      {"file ends before the track",
       fileEnd,
       kDriver,
       {"sorak: DRIVER: 0 of 24576 bytes read, the rest filled with zeros",
        "sorak: DRIVER: sector 1/0/1/1 not found: track 2 has no sectors (the file ends before "
        "it)"}},
      {"data size below the sector size",
       shortData,
       kDriver,
       {"sorak: DRIVER: 1024 of 24576 bytes read, the rest filled with zeros",
        "sorak: DRIVER: sector 1/0/5/1 holds only 100 of 256 bytes"}},
      {"data cut by the disk's end",
       diskEnd,
       kMus01,
       {"sorak: MUS01: 512 of 4096 bytes read, the rest filled with zeros",
        "sorak: MUS01: sector 39/1/3/1 is cut off by the end of the disk after 100 of 256 bytes"}},
      {"one sector",
       oneSector,
       kMus01,
       {"sorak: MUS01: 256 of 4096 bytes read, the rest filled with zeros",
        "sorak: MUS01: sector 39/1/2/1 not found: track 79 holds 1 sector, 39/1/1/1"}},
      {"one sector of another size code",
       oneBigSector,
       kMus01,
       {"sorak: MUS01: 0 of 4096 bytes read, the rest filled with zeros",
        "sorak: MUS01: sector 39/1/1/1 not found: track 79 holds 1 sector of size code 3 (1024 "
        "bytes each)"}},
      {"size code 8, the largest a data size field holds",
       sizeCode8,
       kDriver,
       {"sorak: DRIVER: 0 of 24576 bytes read, the rest filled with zeros",
        "sorak: DRIVER: sector 1/0/1/1 not found: track 2 holds 16 sectors of size code 8 (32768 "
        "bytes each)"}},
      {"size code 9, past what a data size field holds",
       sizeCode9,
       kDriver,
       {"sorak: DRIVER: 0 of 24576 bytes read, the rest filled with zeros",
        "sorak: DRIVER: sector 1/0/1/1 not found: track 2 holds 16 sectors of size code 9"}},
      {"size code 238",
       sizeCode238,
       kDriver,
       {"sorak: DRIVER: 0 of 24576 bytes read, the rest filled with zeros",
        "sorak: DRIVER: sector 1/0/1/1 not found: track 2 holds 16 sectors of size code 238"}},
      {"a track cut off by the end of the disk",
       truncatedDisk,
       kMus01,
       {"sorak: MUS01: 256 of 4096 bytes read, the rest filled with zeros",
        "sorak: MUS01: sector 39/1/2/1 not found: track 79 holds 1 of 16 sectors, cut off by the "
        "end of the disk"}},
      {"a track cut off by the end of the file",
       truncated,
       kMus01,
       {"sorak: MUS01: 256 of 4096 bytes read, the rest filled with zeros",
        "sorak: MUS01: sector 39/1/2/1 not found: track 79 holds 1 of 16 sectors, cut off by the "
        "end of the file"},
       cutAt},
      {"a track cut off by a count of 0",
       zeroAtThird,
       kMus01,
       {"sorak: MUS01: 512 of 4096 bytes read, the rest filled with zeros",
        "sorak: MUS01: sector 39/1/3/1 not found: track 79 holds 2 of 16 sectors, cut off by a "
        "count of 0"}},
  };
  // A failed ASSERT below leaves the whole test, so later cases do not run; a failed EXPECT lets
  // them go on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = c.disk.Build();
    // The cut is made after building, so the header and track table still describe the uncut disk.
    if (c.fileSize != 0) bytes.resize(c.fileSize);
    const ExtractionResult result = Run(bytes);
    ASSERT_EQ(result.outcome, ExtractionOutcome::kFiles);
    EXPECT_EQ(Said(result, c.file), c.lines);
    // Files are produced in every case, yet one short file is enough to make the run's status
    // incomplete.
    EXPECT_EQ(result.Status(), kExitIncomplete);
  }
}

TEST_F(ExtractTest, FullFilesGetNoLines) {
  const ExtractionResult result = Run(StandardDisk(80, 2, 16, 1).Build());
  ASSERT_EQ(result.outcome, ExtractionOutcome::kFiles);
  ASSERT_EQ(result.files.size(), 10u);
  for (const ExtractedFile& file : result.files) {
    // The index Said needs comes from the element's address, which works because the loop variable
    // is a reference into the vector and not a copy.
    EXPECT_TRUE(Said(result, int(&file - result.files.data())).empty()) << file.name;
    // A short file is filled up with zeros, so its length alone proves nothing; `got` equal to the
    // length shows that every byte was read.
    EXPECT_EQ(file.got, int(file.bytes.size())) << file.name;
  }
  EXPECT_EQ(result.Status(), kExitSuccess);
}

// When no planned sector is found there are no files to attach lines to, so the messages are asked
// for with index -1. They come in a fixed order: the result, the cause for the first sector
// wanted, then the header warnings.
TEST_F(ExtractTest, NothingFoundGivesTheCauseForTheFirstSectorAndTheHeaderWarnings) {
  DiskBuilder sizeZero = StandardDisk(80, 2, 16, 1);
  // The tracks are still in the file; only the header's size field says 0. That alone makes track
  // 2 count as having no sectors, and no size warning is expected beside it.
  sizeZero.DiskSize(0);
  DiskBuilder sizeHuge = StandardDisk(4, 2, 16, 1);
  // 0x80000000 is 2^31, the first value past what a signed 32-bit integer holds. The unknown media
  // byte is set on the same disk to check that both warnings appear, size first.
  sizeHuge.DiskSize(0x80000000u).MediaType(0x77);
  // The length comes from an untouched disk of the same shape, since changing the size field or
  // media byte adds no bytes to the file. It is a 688-byte header and 128 slots of 272 bytes,
  // 35504 in all.
  const uint32_t hugeFile = uint32_t(StandardDisk(4, 2, 16, 1).Build().size());
  const struct {
    const char* what;
    Bytes image;
    std::vector<std::string> messages;
  } cases[] = {
      {"1,024-byte sectors",
       StandardDisk(77, 2, 8, 3).Build(),
       {"sorak: image.d88: disk 0 holds none of the sectors to cut; no file written",
        "sorak: image.d88: sector 1/0/1/1 not found: track 2 holds 8 sectors of size code 3 "
        "(1024 bytes each)"}},
      {"disk size 0",
       sizeZero.Build(),
       {"sorak: image.d88: disk 0 holds none of the sectors to cut; no file written",
        "sorak: image.d88: sector 1/0/1/1 not found: track 2 has no sectors (disk size 0)"}},
      {"disk size 2^31 and an unknown media byte",
       sizeHuge.Build(),
       {"sorak: image.d88: disk 0 holds none of the sectors to cut; no file written",
        "sorak: image.d88: sector 1/0/1/1 not found: track 2 has no sectors (disk size 2^31 or "
        "more)",
        "sorak: image.d88: warning: size field 2147483648 larger than what the file holds from "
        "the disk's start (" +
            std::to_string(hugeFile) + ")",
        "sorak: image.d88: warning: media byte 0x77 is no known kind"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ExtractionResult result = Run(c.image);
    EXPECT_EQ(result.outcome, ExtractionOutcome::kNoneFound);
    EXPECT_TRUE(result.files.empty());
    EXPECT_EQ(Said(result, -1), c.messages);
    EXPECT_EQ(result.Status(), kExitIncomplete);
  }
}

TEST_F(ExtractTest, AFileThatIsNotAnImageIsSaidToHoldNone) {
  // Text as a user might pass by mistake: its bytes read as a disk header
  // whose size, media byte and track entries are letters.
  std::string text;
  while (text.size() < 4000) text += "sorak is run on a README, not on a disk image. ";
  // The loop overshoots to a whole sentence; cutting to exactly 4000 gives the number that the
  // size warning quotes.
  text.resize(4000);
  const Bytes bytes(text.begin(), text.end());
  // Reads the header's little-endian fields independently of the code under test, so the expected
  // lines follow the text if it is reworded.
  const auto le32 = [&](size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
  };
  // The bytes at 0x1C are "t on", which read as 0x6E6F2074. The entry for track 2 at 0x28 is
  // "imag", 0x67616D69, smaller than that and far beyond 4000.
  const uint32_t size = le32(0x1C);
  // Track 2 lies inside the disk the header claims, far past the file's end.
  ASSERT_LT(le32(0x20 + 4 * 2), size);
  ASSERT_GT(le32(0x20 + 4 * 2), bytes.size());
  // These three checks guard the text itself: a size of 2^31 or more, or an entry past the claimed
  // disk, would give another cause than the one expected below.
  ASSERT_LT(size, 0x80000000u);
  char media[8], protect[8];
  // The media byte falls on the letter "o", 0x6F, and the write-protect byte before it on "n",
  // 0x6E. Each formatted value takes 4 characters and a terminator, so 8 bytes are enough.
  std::snprintf(media, sizeof media, "0x%02X", bytes[0x1B]);
  std::snprintf(protect, sizeof protect, "0x%02X", bytes[0x1A]);

  const ExtractionResult result = Run(bytes);
  EXPECT_EQ(result.outcome, ExtractionOutcome::kNoneFound);
  const std::vector<std::string> expected = {
      "sorak: image.d88: disk 0 holds none of the sectors to cut; no file written",
      "sorak: image.d88: sector 1/0/1/1 not found: track 2 has no sectors (the file ends "
      "before it)",
      "sorak: image.d88: warning: size field " + std::to_string(size) +
          " larger than what the file holds from the disk's start (4000)",
      std::string("sorak: image.d88: warning: media byte ") + media + " is no known kind",
      std::string("sorak: image.d88: warning: write-protect byte ") + protect +
          " is neither 0x00 nor 0x10"};
  EXPECT_EQ(Said(result, -1), expected);
}

TEST_F(ExtractTest, NoDiskAndNoDiskNWriteNothing) {
  // 687 bytes is one less than the 688 of an empty disk with the usual header, so there is no room
  // for such a disk whatever the bytes say.
  ExtractionResult none = Run(Bytes(687, 0x41));
  EXPECT_EQ(none.outcome, ExtractionOutcome::kNoDisk);
  EXPECT_EQ(Said(none, -1),
            std::vector<std::string>{"sorak: image.d88: no disk found in the image"});
  EXPECT_EQ(none.Status(), kExitIncomplete);

  const Bytes one = StandardDisk(80, 2, 16, 1).Build();
  // Two disks are numbered 0 and 1, so 2 is the first number out of range. The message gives both
  // the number asked for and the count.
  ExtractionResult missing = Run(d88test::Concat({one, one}), 2);
  EXPECT_EQ(missing.outcome, ExtractionOutcome::kNoSuchDisk);
  EXPECT_EQ(missing.diskCount, 2);
  EXPECT_EQ(Said(missing, -1),
            std::vector<std::string>{"sorak: image.d88: no disk 2, the image holds 2"});
  EXPECT_TRUE(missing.files.empty());

  // A long path is shown whole.
  d88test::WriteFile(m_path, Bytes(687, 0x41));
  ASSERT_TRUE(m_image.Open(m_path.c_str()));
  ExtractionRequest request;
  // Run fixes the name shown, so this part calls Extract itself. The request names a path that
  // does not exist, which shows that the name serves only for messages here; its length would
  // expose a fixed-size message buffer.
  request.image = std::string(1000, 'd') + "/game.d88";
  EXPECT_EQ(Said(Extract(m_image, plans::Builtin(), request), -1),
            std::vector<std::string>{"sorak: " + request.image + ": no disk found in the image"});
}

// Marks do not stop the copy: the sector's bytes still go into the file, but each file that uses
// it gets a line, and the status becomes incomplete although no file is short.
TEST_F(ExtractTest, DamagedOrDeletedSectorsInAFileAreNamedAndMakeTheRunIncomplete) {
  DiskBuilder disk = StandardDisk(80, 2, 16, 1);
  Bytes image = disk.Build();
  MarkSector(image, disk, 2, 1, 0x00, 0x00, 0xB0);    // DRIVER's first sector
  MarkSector(image, disk, 2, 2, 0x00, 0x10, 0x00);    // deleted mark
  // The deleted mark can come from either header field, the deleted byte or status 0x10, and both
  // give the same word.
  MarkSector(image, disk, 3, 7, 0x00, 0x00, 0x10);    // the deleted-data status
  // Three fields are set at once to fix the order of the words: status first, then deleted, then
  // fm for density 0x40.
  MarkSector(image, disk, 7, 16, 0x40, 0x10, 0xA0);   // DRIVER's last sector
  // A status with no word of its own is shown as a number. The two files overlap here, so one
  // sector must be reported under both names.
  MarkSector(image, disk, 78, 14, 0x00, 0x00, 0x42);  // in both MUS00 and MUS06
  MarkSector(image, disk, 0, 1, 0x00, 0x10, 0xF0);    // in no file: no word
  const ExtractionResult result = Run(image);
  ASSERT_EQ(result.outcome, ExtractionOutcome::kFiles);
  EXPECT_EQ(Said(result, kDriver),
            (std::vector<std::string>{
                "sorak: DRIVER: sector 1/0/1/1 is marked data-crc; copied as stored",
                "sorak: DRIVER: sector 1/0/2/1 is marked deleted; copied as stored",
                "sorak: DRIVER: sector 1/1/7/1 is marked deleted; copied as stored",
                "sorak: DRIVER: sector 3/1/16/1 is marked id-crc,deleted,fm; copied as stored"}));
  const std::vector<std::string> both = {"sorak: " + std::string("MUS00") +
                                         ": sector 39/0/14/1 is marked status=0x42; copied as "
                                         "stored"};
  EXPECT_EQ(Said(result, kMus00), both);
  EXPECT_EQ(Said(result, kMus06),
            std::vector<std::string>{
                "sorak: MUS06: sector 39/0/14/1 is marked status=0x42; copied as stored"});
  for (int i : {kMus01, kMus02, kMus03, kMus04, kMus05, kMus07, kMus08}) {
    EXPECT_TRUE(Said(result, i).empty()) << i;
  }
  // Copied as stored, byte for byte.
  EXPECT_EQ(Bytes(result.files[kDriver].bytes.begin(), result.files[kDriver].bytes.end()),
            d88test::RunData(2, 1, 24576));
  EXPECT_EQ(result.Status(), kExitIncomplete);

  Bytes outside = disk.Build();
  MarkSector(outside, disk, 0, 1, 0x00, 0x10, 0xF0);
  // MUS00 starts after sector 12 of this track while MUS06 already includes it, so only MUS06 may
  // get a line. This pins where the overlap begins.
  MarkSector(outside, disk, 78, 12, 0x00, 0x00, 0xB0);  // in MUS06 only
  const ExtractionResult clean = Run(outside);
  EXPECT_TRUE(Said(clean, kMus00).empty());
  EXPECT_EQ(Said(clean, kMus06).size(), 1u);
  Bytes none = disk.Build();
  MarkSector(none, disk, 0, 1, 0x00, 0x10, 0xF0);
  // With the only mark outside every file, the status must stay success: marks count only in
  // sectors that were copied.
  EXPECT_EQ(Run(none).Status(), kExitSuccess);

  // A marked sector that holds no data ends the run but gives the file no
  // byte: it is the cause, and nothing was copied of it as stored.
  std::vector<Sector> empty = StandardTrack(1, 0, 16, 1);
  // Sectors 1 to 4 still give 1024 bytes. The fifth keeps its ID, so it is found but holds 0 of
  // 256 bytes, and its marks must not add a "copied as stored" line.
  empty[4].data.clear();
  empty[4].status = 0xB0;
  empty[4].deleted = 0x10;
  const ExtractionResult stopped = Run(StandardDisk(80, 2, 16, 1).Track(2, empty).Build());
  EXPECT_EQ(Said(stopped, kDriver),
            (std::vector<std::string>{
                "sorak: DRIVER: 1024 of 24576 bytes read, the rest filled with zeros",
                "sorak: DRIVER: sector 1/0/5/1 holds only 0 of 256 bytes"}));
}

TEST_F(ExtractTest, TheFolderGoesBeforeEachNameInMessages) {
  DiskBuilder disk = StandardDisk(80, 2, 16, 1);
  // MUS07 begins on track 43, so with the track gone it gets no bytes at all, while the other
  // files keep the run at kFiles.
  disk.Track(43, {});
  d88test::WriteFile(m_path, disk.Build());
  ASSERT_TRUE(m_image.Open(m_path.c_str()));
  ExtractionRequest request;
  request.image = "image.d88";
  // The prefix is joined to the name as it stands, so it brings its own slash: "out/" and "MUS07"
  // make "out/MUS07".
  request.prefix = "out/";
  const ExtractionResult result = Extract(m_image, plans::Builtin(), request);
  EXPECT_EQ(result.files[kMus07].shown, "out/MUS07");
  EXPECT_EQ(Said(result, kMus07),
            (std::vector<std::string>{
                "sorak: out/MUS07: 0 of 4096 bytes read, the rest filled with zeros",
                "sorak: out/MUS07: sector 21/1/1/1 not found: track 43 is absent"}));
}

}  // namespace
