// d88make's images in-process: every named geometry's blank disk read back
// by the reader, geometries and media bytes by their words, raw images of
// every geometry through the printed plan and back, raw images of the
// wrong length, merges and splits byte for byte, and header edits with
// every other byte compared.
#include <core/extraction.h>
#include <core/make.h>
#include <d88reader/d88_image.h>
#include <gtest/gtest.h>
#include <plans/plan_text.h>
#include <words/image_words.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "d88_builder.h"

namespace {

using d88test::Bytes;
using d88test::StandardDisk;

// One named geometry as it should read back.
struct Shape {
  // The text goes to ParseGeometry as it stands and also labels the failures of this row.
  const char* name;
  int cylinders, heads, sectors, bytes;
  // The media byte the reader should report for a blank of this geometry. It is written out here
  // rather than taken from MediaFor, so the two are checked against each other.
  uint8_t media;
  // True where cylinder 0, head 0 is recorded as 26 sectors of 128 bytes with density 0x40,
  // whatever the sectors and bytes fields say for the other tracks.
  bool fmFirstTrack;
};

// These rows drive both the blank-disk test and the raw-image round trip, so a geometry added here
// is covered by both.
const Shape kShapes[] = {
    {"1d", 40, 1, 16, 256, 0x00, false},    {"1dd", 80, 1, 16, 256, 0x10, false},
    {"2d", 40, 2, 16, 256, 0x00, false},    {"2dd", 80, 2, 16, 256, 0x10, false},
    {"2dd8", 80, 2, 8, 512, 0x10, false},   {"2dd9", 80, 2, 9, 512, 0x10, false},
    {"2hd", 77, 2, 8, 1024, 0x20, false},   {"2hd18", 80, 2, 18, 512, 0x20, false},
    {"2hd26", 77, 2, 26, 256, 0x20, false}, {"2hd26fm", 77, 2, 26, 256, 0x20, true},
};

// Uses EXPECT because an ASSERT can't return from a function that has a value to give. A text that
// fails to parse is reported, and the test goes on with g as far as it was filled.
make::Geometry GeometryOf(const std::string& text) {
  make::Geometry g;
  std::string fault;
  EXPECT_TRUE(make::ParseGeometry(text.c_str(), &g, &fault)) << text << fault;
  return g;
}

// Leaves the choice of disk to the caller: tests that look at tracks or header fields call
// SelectDisk first. A failed open is recorded, but the reader is still returned.
std::unique_ptr<D88Image> Open(const Bytes& image) {
  auto reader = std::make_unique<D88Image>();
  EXPECT_TRUE(reader->OpenMemory(image.data(), image.size()));
  return reader;
}

// The records of the shape's track (cylinder c, head h) are as a blank's.
void ExpectTrack(D88Image& reader, const Shape& shape, int c, int h) {
  // For 2hd26fm this holds on track 0/0 alone: 26 sectors of 128 bytes there, 26 of 256 on the
  // other 153 tracks.
  const bool fm = shape.fmFirstTrack && c == 0 && h == 0;
  const int sectors = fm ? 26 : shape.sectors;
  const int bytes = fm ? 128 : shape.bytes;
  std::vector<SectorRecord> records;
  // Track numbers are 2 * c + h even for one-headed disks, so cylinder 5 of 1d is track 10 and
  // track 11 stays absent.
  const TrackRecords walk = reader.ReadAllTrackRecords(2 * c + h, &records);
  ASSERT_EQ(walk.end, TrackEnd::kCount);
  // Must stop the helper on a mismatch, since the loop below indexes records by r - 1. An ASSERT
  // here leaves just the helper; the calling test carries on with its next track.
  ASSERT_EQ(int(records.size()), sectors);
  for (int r = 1; r <= sectors; ++r) {
    const SectorRecord& s = records[size_t(r - 1)];
    EXPECT_EQ(s.id.c, c);
    EXPECT_EQ(s.id.h, h);
    EXPECT_EQ(s.id.r, r);
    // The size code doubles from 128: n of 0 is 128 bytes, 1 is 256 and 3 is 1024.
    EXPECT_EQ(128 << s.id.n, bytes);
    EXPECT_EQ(s.dataSize, bytes);
    EXPECT_EQ(s.density, fm ? 0x40 : 0x00);
    EXPECT_EQ(s.deleted, 0);
    EXPECT_EQ(s.status, 0);
    // Large enough for the biggest sector a geometry can name, 8192 bytes.
    uint8_t data[8192];
    ASSERT_EQ(reader.ReadSector(2 * c + h, c, h, r, s.id.n, data, bytes), bytes);
    // ASSERT rather than EXPECT, so a wrongly filled sector reports one byte and not thousands.
    for (int i = 0; i < bytes; ++i) ASSERT_EQ(data[i], 0xE5);
  }
}

// Each blank is made, opened again by the reader and compared with its row of kShapes: header
// fields first, then each possible track.
TEST(MakeTest, EveryNamedGeometryMakesTheBlankItNames) {
  D88Image check;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    make::Header header;
    // setName is not touched: a new disk takes its name from this field directly, whereas the edit
    // tests below set the flag along with the value.
    header.name = "BLANK";
    const make::Made made = make::MakeBlank(check, GeometryOf(shape.name), header);
    // The message is evaluated on failure alone, so at(0) is not reached when the blank was made
    // and faults is empty.
    ASSERT_TRUE(made.ok) << made.faults.at(0);
    EXPECT_TRUE(made.notes.empty());
    auto reader = Open(made.bytes);
    ASSERT_EQ(reader->GetDiskCount(), 1);
    ASSERT_TRUE(reader->SelectDisk(0));
    EXPECT_STREQ(reader->GetDiskName(), "BLANK");
    EXPECT_EQ(reader->GetMediaType(), shape.media);
    EXPECT_EQ(reader->GetWriteProtect(), 0x00);
    // Going through uint32_t keeps a size with its top bit set from turning negative when widened
    // to 64 bits.
    EXPECT_EQ(int64_t(uint32_t(reader->GetDiskSize())), int64_t(made.bytes.size()));
    EXPECT_TRUE(image_words::DiskWarnings(*reader, int64_t(made.bytes.size())).empty());
    // Walks all 82 x 2 track positions, not just those of the geometry, so that a track outside it
    // must have offset zero. For 1d that means no head 1 anywhere and nothing from cylinder 40 up.
    for (int c = 0; c < 82; ++c) {
      for (int h = 0; h < 2; ++h) {
        const bool there = c < shape.cylinders && h < shape.heads;
        EXPECT_EQ(reader->GetTrackOffset(2 * c + h) != 0, there) << c << "/" << h;
        if (there) ExpectTrack(*reader, shape, c, h);
      }
    }
  }
}

TEST(MakeTest, GeometriesAreReadByNameOrByTheirFourNumbers) {
  const struct {
    const char* text;
    const char* name;  // null: refused with `fault`
    int c, h, s, b;
    // The rows pin where the media byte changes. With 4096 bytes a track, 40 cylinders give 0x00
    // and 41 give 0x10. A track of 24 x 256 = 6144 bytes is still 0x10, and one of 25 x 256 = 6400
    // is 0x20, even on a disk of 40 cylinders when the track is 8192 bytes.
    uint8_t media;
    // Null when the text is accepted, and "*" when the refusal is the list of accepted forms.
    // Faults start with a colon or a space because the caller prints them right after the text the
    // user gave.
    const char* fault;
  } cases[] = {
      {"2HD", "2hd", 77, 2, 8, 1024, 0x20, nullptr},
      {"2Hd26FM", "2hd26fm", 77, 2, 26, 256, 0x20, nullptr},
      {"40x1x16x256", "40x1x16x256", 40, 1, 16, 256, 0x00, nullptr},
      {"040X02x016x0256", "40x2x16x256", 40, 2, 16, 256, 0x00, nullptr},
      {"1x1x1x128", "1x1x1x128", 1, 1, 1, 128, 0x00, nullptr},
      {"40x2x1x4096", "40x2x1x4096", 40, 2, 1, 4096, 0x00, nullptr},
      {"41x2x16x256", "41x2x16x256", 41, 2, 16, 256, 0x10, nullptr},
      {"40x2x1x8192", "40x2x1x8192", 40, 2, 1, 8192, 0x20, nullptr},
      {"40x2x3x2048", "40x2x3x2048", 40, 2, 3, 2048, 0x10, nullptr},
      {"82x2x255x8192", "82x2x255x8192", 82, 2, 255, 8192, 0x20, nullptr},
      {"80x2x24x256", "80x2x24x256", 80, 2, 24, 256, 0x10, nullptr},
      {"80x2x25x256", "80x2x25x256", 80, 2, 25, 256, 0x20, nullptr},
      {"0x2x16x256", nullptr, 0, 0, 0, 0, 0, ": cylinders are 1 to 82"},
      {"83x2x16x256", nullptr, 0, 0, 0, 0, 0, ": cylinders are 1 to 82"},
      {"99999999999x2x16x256", nullptr, 0, 0, 0, 0, 0, ": cylinders are 1 to 82"},
      {"40x3x16x256", nullptr, 0, 0, 0, 0, 0, ": heads are 1 or 2"},
      {"40x2x0x256", nullptr, 0, 0, 0, 0, 0, ": sectors are 1 to 255"},
      {"40x2x256x256", nullptr, 0, 0, 0, 0, 0, ": sectors are 1 to 255"},
      {"40x2x16x384", nullptr, 0, 0, 0, 0, 0, ": a sector is 128 to 8,192 bytes, a power of two"},
      {"40x2x16x64", nullptr, 0, 0, 0, 0, 0, ": a sector is 128 to 8,192 bytes, a power of two"},
      {"40x2x16x16384", nullptr, 0, 0, 0, 0, 0, ": a sector is 128 to 8,192 bytes, a power of two"},
      {"2hd19", nullptr, 0, 0, 0, 0, 0, "*"},
      {"40x2x16", nullptr, 0, 0, 0, 0, 0, "*"},
      {"40x2x16x256x1", nullptr, 0, 0, 0, 0, 0, "*"},
      {"40x2x-16x256", nullptr, 0, 0, 0, 0, 0, "*"},
      {"", nullptr, 0, 0, 0, 0, 0, "*"},
  };
  // Names the ten geometries of kShapes in the same order, so a new named geometry changes this
  // text as well.
  const std::string forms =
      " (1d, 1dd, 2d, 2dd, 2dd8, 2dd9, 2hd, 2hd18, 2hd26, 2hd26fm, or CxHxSxBYTES)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    make::Geometry g;
    std::string fault;
    const bool ok = make::ParseGeometry(c.text, &g, &fault);
    // Stops the test on a mismatch: the checks below build strings from c.fault or c.name, and one
    // of the two is null in each row.
    ASSERT_EQ(ok, c.name != nullptr) << fault;
    if (!ok) {
      EXPECT_EQ(fault, std::string(c.fault) == "*" ? forms : std::string(c.fault));
      continue;
    }
    // The name comes back in one normal form, lower case and without leading zeros, so
    // 040X02x016x0256 is reported as 40x2x16x256.
    EXPECT_EQ(g.name, c.name);
    EXPECT_EQ(g.cylinders, c.c);
    EXPECT_EQ(g.heads, c.h);
    EXPECT_EQ(g.sectors, c.s);
    EXPECT_EQ(g.bytes, c.b);
    EXPECT_EQ(make::MediaFor(g), c.media);
  }
}

TEST(MakeTest, MediaNamesAndOnlyKnownBytes) {
  const struct {
    const char* text;
    // An int, so that -1 can't be mistaken for a media byte. Plain decimal is refused, so "32"
    // does not mean 0x20, and so is 1d, which names a geometry but not a media type.
    int media;  // -1: refused
  } cases[] = {{"2d", 0x00},   {"2DD", 0x10},  {"2hd", 0x20},  {"0x00", 0x00}, {"0x10", 0x10},
               {"0x20", 0x20}, {"0x30", 0x30}, {"0X40", 0x40}, {"0x11", -1},   {"0xff", -1},
               {"1d", -1},     {"0x2", -1},    {"0x200", -1},  {"32", -1},     {"", -1}};
  for (const auto& c : cases) {
    // A value no row expects. A refused text must leave it in place, which shows that the output
    // is written on success alone.
    uint8_t media = 0x77;
    EXPECT_EQ(make::ParseMedia(c.text, &media), c.media >= 0) << c.text;
    EXPECT_EQ(media, c.media >= 0 ? c.media : 0x77) << c.text;
  }
}

TEST(MakeTest, NamesAreCodePage932OfAtMostSixteenBytes) {
  const struct {
    std::string text;
    std::string bytes;  // empty with a fault: refused
    std::string fault;
  } cases[] = {
      {"", "", ""},
      {"GAME", "GAME", ""},
      {"0123456789ABCDEF", "0123456789ABCDEF", ""},
      {"0123456789ABCDEFG", "", "17 bytes in code page 932, more than the 16 a disk's name holds"},
      // Half-width katakana, one byte each; full-width, two.
      {"\xEF\xBD\xB9\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x91", "\xB9\xDE\xB0\xD1", ""},
      {"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xEF\xBC\x91", "\x83\x51\x81\x5B\x83\x80\x82\x50", ""},
      {"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xE3\x82\xB2\xE3"
       "\x83\xBC\xE3\x82\xB2",
       "", "18 bytes in code page 932, more than the 16 a disk's name holds"},
      // The full-width not sign has three codes; the first is taken. The
      // narrow one has none.
      {"\xEF\xBF\xA2", "\x81\xCA", ""},
      {"\xC2\xAC", "", "'\xC2\xAC' (U+00AC) has no code in code page 932"},
      {"A\xE2\x98\x83", "", "'\xE2\x98\x83' (U+2603) has no code in code page 932"},
      {"\xC2\xA5", "", "'\xC2\xA5' (U+00A5) has no code in code page 932"},
      {"\xF0\x9F\x98\x80", "", "'\xF0\x9F\x98\x80' (U+1F600) has no code in code page 932"},
      {"\xFF", "", "not UTF-8 text"},
      {"\xC0\xAF", "", "not UTF-8 text"},
      {"\xED\xA0\x80", "", "not UTF-8 text"},
      {"\xE3\x82", "", "not UTF-8 text"},
  };
  // The limit counts encoded bytes, not characters or UTF-8 bytes: nine full-width katakana are 27
  // bytes of UTF-8 and 18 in code page 932, so they are refused. The last four rows are malformed
  // in different ways: a byte UTF-8 never uses, an overlong form, a surrogate and a sequence cut
  // short.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Stays as it is when the name is refused, so a caller's earlier value survives a failed
    // encoding.
    std::string bytes = "kept";
    std::string fault;
    const bool ok = make::EncodeName(c.text, &bytes, &fault);
    // Success is judged by the empty fault and not by the bytes, because an empty name is valid
    // and encodes to nothing.
    EXPECT_EQ(ok, c.fault.empty());
    EXPECT_EQ(fault, c.fault);
    EXPECT_EQ(bytes, ok ? c.bytes : std::string("kept"));
  }
}

// The same seed gives the same bytes on each platform, since the standard fixes the sequence of
// mt19937; a failure can therefore be repeated.
Bytes RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = uint8_t(random());
  return bytes;
}

// The files the plan text cuts out of the image, one after the other.
Bytes CutByPlan(const Bytes& image, const std::string& text) {
  const plans::Parsed parsed =
      plans::Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_TRUE(parsed.ok) << parsed.what;
  auto reader = Open(image);
  ExtractionRequest request;
  request.image = "made.d88";
  const ExtractionResult result = Extract(*reader, parsed.plan, request);
  EXPECT_EQ(result.outcome, ExtractionOutcome::kFiles);
  Bytes out;
  for (const ExtractedFile& file : result.files) {
    // A file that comes up short is padded with zeros to its planned length, so its size alone
    // would hide missing sectors. Comparing it with the count of bytes actually read shows them.
    EXPECT_EQ(file.got, int(file.bytes.size())) << file.name;
    out.insert(out.end(), file.bytes.begin(), file.bytes.end());
  }
  return out;
}

// Random data makes the order of the sectors visible: two sectors or sides swapped in either the
// disk or the plan would change the bytes that come back, which a blank's uniform fill would not
// show.
TEST(MakeTest, EveryGeometrysRawImageComesBackThroughItsPlan) {
  D88Image check;
  std::vector<std::string> geometries;
  for (const Shape& shape : kShapes) geometries.push_back(shape.name);
  // Adds the ends of the ranges: the smallest disk, the largest sector, 82 cylinders, and 255
  // sectors on a one-headed disk.
  for (const char* other : {"1x1x1x128", "3x2x5x8192", "82x2x3x512", "5x1x255x128"}) {
    geometries.push_back(other);
  }
  unsigned seed = 1;
  for (const std::string& name : geometries) {
    SCOPED_TRACE(name);
    const make::Geometry g = GeometryOf(name);
    // The length of a full disk. For 2hd26fm the first track counts for less: 3328 + 153 x 6656 =
    // 1021696 bytes.
    const Bytes raw = RandomBytes(size_t(g.RawBytes(g.Tracks())), seed++);
    const make::Made made =
        make::MakeFromRaw(check, g, make::Header(), raw.data(), raw.size(), "disk.raw");
    ASSERT_TRUE(made.ok) << made.faults.at(0);
    EXPECT_TRUE(made.notes.empty());
    std::string plan;
    std::string fault;
    // The plan is made from the geometry alone, without looking at the disk, so the comparison
    // below also proves that both follow the same layout.
    ASSERT_TRUE(make::RawPlanText(g, &plan, &fault)) << fault;
    EXPECT_EQ(CutByPlan(made.bytes, plan), raw);
    // The blank and the raw disk differ in their data alone.
    const make::Made blank = make::MakeBlank(check, g, make::Header());
    ASSERT_EQ(blank.bytes.size(), made.bytes.size());
  }
}

// Starts from disks the test builder wrote rather than from d88make's own, so a layout mistake
// shared by MakeFromRaw and RawPlanText would still show here.
TEST(MakeTest, AUniformImageCutByThePlanMakesItsDiskAgain) {
  D88Image check;
  const struct {
    const char* geometry;
    // n is the size code, so a sector has 128 << n bytes: 3 for the 1024 of 2hd, 2 for the 512 of
    // 2dd9.
    int cylinders, heads, sectors, n;
  } cases[] = {{"2d", 40, 2, 16, 1},
               {"1d", 40, 1, 16, 1},
               {"2hd", 77, 2, 8, 3},
               {"2dd9", 80, 2, 9, 2},
               {"2hd26", 77, 2, 26, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.geometry);
    Bytes image = StandardDisk(c.cylinders, c.heads, c.sectors, c.n).Build();
    // A mark of the original is not carried: the raw image holds data alone.
    image[d88::kDiskHeaderSize + d88::kStatusOffset] = 0xB0;
    const make::Geometry g = GeometryOf(c.geometry);
    std::string plan;
    std::string fault;
    ASSERT_TRUE(make::RawPlanText(g, &plan, &fault));
    const Bytes raw = CutByPlan(image, plan);
    const make::Made made =
        make::MakeFromRaw(check, g, make::Header(), raw.data(), raw.size(), "disk.raw");
    ASSERT_TRUE(made.ok);
    auto before = Open(image);
    auto after = Open(made.bytes);
    ASSERT_TRUE(before->SelectDisk(0) && after->SelectDisk(0));
    // Includes the tracks outside the geometry, where both disks must give no records.
    for (int track = 0; track < d88::kTrackCount; ++track) {
      std::vector<SectorRecord> a;
      std::vector<SectorRecord> b;
      before->ReadAllTrackRecords(track, &a);
      after->ReadAllTrackRecords(track, &b);
      // The loop indexes both lists by the same i, so unequal lengths have to stop the test first.
      ASSERT_EQ(a.size(), b.size()) << track;
      for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(std::vector<uint8_t>({a[i].id.c, a[i].id.h, a[i].id.r, a[i].id.n}),
                  std::vector<uint8_t>({b[i].id.c, b[i].id.h, b[i].id.r, b[i].id.n}));
        // Record 0 of the first track carried 0xB0 in the original, so this fails there if a
        // status ever came across.
        EXPECT_EQ(b[i].status, 0);
        // Each side is read at its own record's offset, so the data is compared without asking
        // that both images place it at the same position.
        EXPECT_TRUE(std::equal(image.begin() + a[i].dataOffset,
                               image.begin() + a[i].dataOffset + a[i].dataSize,
                               made.bytes.begin() + b[i].dataOffset));
      }
    }
  }
}

TEST(MakeTest, ARawImageOfTheWrongLengthIsRefusedWithItsNumbers) {
  D88Image check;
  const struct {
    const char* geometry;
    int64_t size;
    std::string fault;  // empty: made, with `note` (empty for none)
    std::string note;
    // How many tracks the made disk should have; left at 0 and not looked at where the image is
    // refused.
    int tracks;
  } cases[] = {
      {"2hd", 1261568, "", "", 154},
      {"2hd", 1261567,
       "disk.raw: 1261567 bytes, not a whole number of tracks of 2hd (153 tracks "
       "and 8191 bytes; a track is 8192 bytes)",
       "", 0},
      {"2hd", 1261568 + 8192,
       "disk.raw: 1269760 bytes, more than 2hd holds (1261568 bytes in "
       "154 tracks)",
       "", 0},
      {"2hd", 1261569,
       "disk.raw: 1261569 bytes, more than 2hd holds (1261568 bytes in 154 "
       "tracks)",
       "", 0},
      {"2hd", 0, "disk.raw: 0 bytes, not one track of 2hd", "", 0},
      {"2hd", 8191,
       "disk.raw: 8191 bytes, not a whole number of tracks of 2hd (0 tracks and "
       "8191 bytes; a track is 8192 bytes)",
       "", 0},
      {"2hd", 8192, "", "disk.raw holds 1 of the 154 tracks of 2hd; the disk has that one", 1},
      {"2d", 327680 - 4096 * 10, "",
       "disk.raw holds 70 of the 80 tracks of 2d; the disk has those 70", 70},
      {"1d", 4096 * 3, "", "disk.raw holds 3 of the 40 tracks of 1d; the disk has those 3", 3},
      {"2hd26fm", 3328, "", "disk.raw holds 1 of the 154 tracks of 2hd26fm; the disk has that one",
       1},
      {"2hd26fm", 3328 + 6656 * 153, "", "", 154},
      {"2hd26fm", 3328 + 6656 * 153 - 1,
       "disk.raw: 1021695 bytes, not a whole number of tracks of 2hd26fm (153 tracks and 6655 "
       "bytes; a track is 6656 bytes, track 0 3328)",
       "", 0},
      {"2hd26fm", 6656,
       "disk.raw: 6656 bytes, not a whole number of tracks of 2hd26fm (1 tracks "
       "and 3328 bytes; a track is 6656 bytes, track 0 3328)",
       "", 0},
  };
  // Too long is reported ahead of a remainder: 1261569 bytes leave one byte over, yet the fault
  // says more than 2hd holds. In 2hd26fm, 6656 bytes are not one track, because track 0 takes 3328
  // and the other 3328 fill half of track 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.geometry) + " " + std::to_string(c.size));
    const make::Geometry g = GeometryOf(c.geometry);
    // The contents don't matter here, just the length. For size 0 the vector is empty and its data
    // pointer may be null, which MakeFromRaw has to take.
    const Bytes raw = RandomBytes(size_t(c.size), 7);
    const make::Made made =
        make::MakeFromRaw(check, g, make::Header(), raw.data(), raw.size(), "disk.raw");
    ASSERT_EQ(made.ok, c.fault.empty());
    if (!made.ok) {
      // Exactly one fault, and no partial image along with it.
      EXPECT_EQ(made.faults, std::vector<std::string>{c.fault});
      EXPECT_TRUE(made.bytes.empty());
      continue;
    }
    EXPECT_EQ(made.notes,
              c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
    auto reader = Open(made.bytes);
    ASSERT_TRUE(reader->SelectDisk(0));
    int present = 0;
    // A track is present when its table entry is not zero. An image of 286720 bytes for 2d gives
    // 70 such entries, and the ten tracks it lacks stay absent rather than blank.
    for (int t = 0; t < d88::kTrackCount; ++t) present += reader->GetTrackOffset(t) != 0 ? 1 : 0;
    EXPECT_EQ(present, c.tracks);
    // The disk is the raw image's own tracks, read back whole.
    const make::Geometry& shape = g;
    int64_t offset = 0;
    // Adds up track by track because they may differ in length: for a single track of 2hd26fm the
    // sum is 3328, not 6656.
    for (int i = 0; i < c.tracks; ++i) offset += shape.TrackBytes(i);
    EXPECT_EQ(offset, c.size);
  }
}

// The two geometries lie on either side of the limit. 82 x 2 x 99 x 1024 is 16625664 bytes and
// fits; a hundredth sector would make 16793600, over 16777216.
TEST(MakeTest, APlanFileOfMoreThanSixteenMebibytesIsNotPrinted) {
  std::string text;
  std::string fault;
  EXPECT_FALSE(make::RawPlanText(GeometryOf("82x2x255x8192"), &text, &fault));
  EXPECT_EQ(fault,
            "the raw image of 82x2x255x8192 is 342589440 bytes; a plan's file holds at most "
            "16,777,216");
  EXPECT_TRUE(make::RawPlanText(GeometryOf("82x2x99x1024"), &text, &fault));
  // Pins the whole text, since users get it as it is printed. In 0/0/1/3 the last number is the
  // size code for 1024 bytes, and the length after it is the whole raw image.
  EXPECT_EQ(text,
            "# The raw image of 82x2x99x1024 (82 cylinders, 2 heads, 99 sectors of 1024 bytes), "
            "as d88make --raw takes it.\nheads 2\nsectors 1-99\ndisk.raw 0/0/1/3 16625664\n");
}

// Three images: one disk, two disks with bytes after them, one disk.
std::vector<Bytes> ThreeImages() {
  Bytes first = StandardDisk(40, 2, 16, 1).Name("ONE").Build();
  // Its two disks differ in heads, sectors and sector size, so the second is found by following
  // the first one's size field and not by any fixed step.
  Bytes second = d88test::Concat(
      {StandardDisk(3, 1, 8, 3).Name("TWO").MediaType(0x20).Build(),
       StandardDisk(2, 2, 26, 0).Name("THREE").WriteProtect(0x10).Build(), Bytes{1, 2, 3}});
  // 0x11 is a media byte ParseMedia refuses. A merge must carry it over unchanged all the same, as
  // it copies disks and does not judge them.
  Bytes third = StandardDisk(80, 2, 9, 2).Name("FOUR").MediaType(0x11).Build();
  return {first, second, third};
}

// Each input is built from a pointer into the caller's vector, so the images must outlive the call
// that uses the inputs. The names in0.d88, in1.d88 and so on follow the position, and the expected
// notes and faults quote them.
std::vector<make::Input> Inputs(const std::vector<Bytes>& images) {
  std::vector<make::Input> inputs;
  for (size_t i = 0; i < images.size(); ++i) {
    inputs.push_back(
        make::Input{"in" + std::to_string(i) + ".d88", images[i].data(), images[i].size()});
  }
  return inputs;
}

TEST(MakeTest, ThreeImagesMergeAndSplitBackByteForByte) {
  D88Image check;
  const std::vector<Bytes> images = ThreeImages();
  const make::Made merged = make::Merge(check, Inputs(images));
  ASSERT_TRUE(merged.ok) << merged.faults.at(0);
  EXPECT_EQ(merged.notes, std::vector<std::string>{"in1.d88: 3 bytes after its last disk dropped"});
  Bytes second = images[1];
  // Takes off the three loose bytes, which belong to no disk and would otherwise sit between two
  // disks of the merged image.
  second.resize(second.size() - 3);
  EXPECT_EQ(merged.bytes, d88test::Concat({images[0], second, images[2]}));
  auto reader = Open(merged.bytes);
  EXPECT_EQ(reader->GetDiskCount(), 4);

  const make::Split split =
      make::SplitDisks(check, make::Input{"m.d88", merged.bytes.data(), merged.bytes.size()});
  ASSERT_TRUE(split.ok);
  EXPECT_TRUE(split.notes.empty());
  ASSERT_EQ(split.disks.size(), 4u);
  std::vector<Bytes> parts;
  // A split gives offsets and sizes within the input rather than copies, so the parts are cut out
  // of merged.bytes here.
  for (const make::DiskSpan& disk : split.disks) {
    parts.emplace_back(merged.bytes.begin() + long(disk.offset),
                       merged.bytes.begin() + long(disk.offset + disk.size));
  }
  EXPECT_EQ(parts[0], images[0]);
  // The middle image comes back once its two disks are joined and the dropped bytes are put after
  // them again.
  EXPECT_EQ(d88test::Concat({parts[1], parts[2], Bytes{1, 2, 3}}), images[1]);
  EXPECT_EQ(parts[3], images[2]);
  // Split, each disk on its own merges back to the same image.
  const make::Made again = make::Merge(check, Inputs(parts));
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.bytes, merged.bytes);
  // No note this time: the loose bytes went in the first merge, so the parts end where their disks
  // end.
  EXPECT_TRUE(again.notes.empty());
}

TEST(MakeTest, MergeAndSplitRefuseWhatTheyCannotKeepWhole) {
  D88Image check;
  const Bytes disk = StandardDisk(2, 2, 16, 1).Build();
  Bytes cut = disk;
  // One byte short of its size field. The disk is 688 bytes of header plus 4 tracks of 16 x (16 +
  // 256), which is 18096, and 18095 are left.
  cut.resize(cut.size() - 1);
  Bytes small = disk;
  // The size field is little-endian, so these four bytes read as 16, less than the 688 bytes of
  // the header itself.
  small[d88::kDiskSizeOffset] = 0x10;
  small[d88::kDiskSizeOffset + 1] = 0x00;
  small[d88::kDiskSizeOffset + 2] = 0x00;
  small[d88::kDiskSizeOffset + 3] = 0x00;
  // One more than an image may hold, each with a single sector of 128 bytes to keep the test
  // small.
  std::vector<Bytes> many(65, StandardDisk(1, 1, 1, 0).Build());
  const struct {
    const char* what;
    std::vector<Bytes> images;
    std::string fault;
  } cases[] = {
      {"no disk", {disk, Bytes(687, 0)}, "in1.d88: no disk found in the image"},
      {"a disk cut off",
       {disk, d88test::Concat({disk, cut})},
       "in1.d88: disk 1 is cut off by the end of the file (its size field 18096, the file holds "
       "18095 bytes from its start)"},
      {"a size field below the header",
       {small},
       "in0.d88: disk 0's size field 16 is smaller than its header (688 bytes)"},
      {"65 disks", many, "the images hold 65 disks; an image holds at most 64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const make::Made merged = make::Merge(check, Inputs(c.images));
    EXPECT_FALSE(merged.ok);
    EXPECT_TRUE(merged.bytes.empty());
    EXPECT_EQ(merged.faults, std::vector<std::string>{c.fault});
    // A split takes one image, so it is tried where the last image brings the fault about by
    // itself. The 65 disks are too many as a sum, and no single input there is at fault.
    if (c.images.size() == 1 || std::string(c.what) == "a disk cut off") {
      const Bytes& last = c.images.back();
      const make::Split split =
          make::SplitDisks(check, make::Input{"in" + std::to_string(c.images.size() - 1) + ".d88",
                                              last.data(), last.size()});
      EXPECT_FALSE(split.ok);
      EXPECT_EQ(split.faults, std::vector<std::string>{c.fault});
    }
  }
  // With 64 disks left the merge goes through, which fixes the limit exactly.
  many.pop_back();
  EXPECT_TRUE(make::Merge(check, Inputs(many)).ok);
}

// The folder goes, then the last extension, then the disk's number is added. A leading dot does
// not start an extension, so .hidden keeps its whole name. A bare "-" becomes "disk", while "./-"
// is a file really called "-" and keeps it.
TEST(MakeTest, SplitNamesDropTheLastExtension) {
  EXPECT_EQ(make::SplitName("game.d88", 0), "game-0.d88");
  EXPECT_EQ(make::SplitName("dir.x/game.tar.d88", 12), "game.tar-12.d88");
  EXPECT_EQ(make::SplitName("noext", 1), "noext-1.d88");
  EXPECT_EQ(make::SplitName(".hidden", 0), ".hidden-0.d88");
  EXPECT_EQ(make::SplitName("-", 3), "disk-3.d88");
  EXPECT_EQ(make::SplitName("./-", 0), "--0.d88");
}

TEST(MakeTest, HeaderEditsChangeTheirBytesAndNoOther) {
  D88Image check;
  // Two disks and two loose bytes, so an edit that reached the wrong disk or ran past the end
  // would show.
  const Bytes image =
      d88test::Concat({StandardDisk(4, 2, 16, 1).Name("FIRSTNAME").Build(),
                       StandardDisk(2, 1, 8, 3).Name("SECOND").Build(), Bytes{9, 9}});
  // Where the second disk starts: 688 + 8 x 16 x 272 = 35504. The name is left out because it sits
  // in a field of fixed size and does not alter the length.
  const size_t second = StandardDisk(4, 2, 16, 1).Build().size();
  // No set flag is raised, so an edit with it must leave the image alone.
  make::Header none;
  // The flag is what asks for the change. It lets an empty name mean "clear the name", which an
  // empty string alone could not tell apart from no edit.
  auto named = [](const std::string& bytes) {
    make::Header h;
    h.setName = true;
    h.name = bytes;
    return h;
  };
  auto protect = [](uint8_t byte) {
    make::Header h;
    h.setProtect = true;
    h.protect = byte;
    return h;
  };
  auto media = [](uint8_t byte) {
    make::Header h;
    h.setMedia = true;
    h.media = byte;
    return h;
  };
  const struct {
    const char* what;
    make::Header header;
    int disk;
    // Holds just the bytes that end up different. "AB" over FIRSTNAME needs zeros at 2 to 8, since
    // the rest of the field was zero already, and switching protect off on an unprotected disk
    // lists nothing.
    std::vector<std::pair<size_t, uint8_t>> changes;  // offset in the disk, new byte
  } cases[] = {
      {"nothing", none, 0, {}},
      {"a name of 16 bytes",
       named("0123456789ABCDEF"),
       0,
       {{0, '0'},
        {1, '1'},
        {2, '2'},
        {3, '3'},
        {4, '4'},
        {5, '5'},
        {6, '6'},
        {7, '7'},
        {8, '8'},
        {9, '9'},
        {10, 'A'},
        {11, 'B'},
        {12, 'C'},
        {13, 'D'},
        {14, 'E'},
        {15, 'F'}}},
      {"a shorter name",
       named("AB"),
       0,
       {{0, 'A'}, {1, 'B'}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}}},
      {"katakana",
       named("\xB9\xDE\xB0\xD1"),
       1,
       {{0, 0xB9}, {1, 0xDE}, {2, 0xB0}, {3, 0xD1}, {4, 0}, {5, 0}}},
      {"an empty name", named(""), 1, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}},
      {"protect on", protect(0x10), 0, {{0x1A, 0x10}}},
      {"protect off", protect(0x00), 0, {}},
      {"media 2dd", media(0x10), 0, {{0x1B, 0x10}}},
      {"media 2hd", media(0x20), 1, {{0x1B, 0x20}}},
      {"media 0x30", media(0x30), 0, {{0x1B, 0x30}}},
      {"media 0x40", media(0x40), 0, {{0x1B, 0x40}}},
      {"media 2d", media(0x00), 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes edited = image;
    // Edits the buffer in place. The fifth argument tells whether the user chose the disk, and the
    // cases pass false for disk 0 to bring out the note.
    const make::Made made = make::EditHeader(check, edited.data(), edited.size(), c.disk,
                                             c.disk != 0, c.header, "image.d88");
    ASSERT_TRUE(made.ok) << made.faults.at(0);
    // The result is in the caller's buffer, so no second image is returned.
    EXPECT_TRUE(made.bytes.empty());
    // The note is for a disk taken by default out of several; naming one with -d silences it.
    EXPECT_EQ(
        made.lastNote,
        c.disk == 0 ? "image.d88 holds 2 disks; this was disk 0 (choose another with -d)" : "");
    Bytes expected = image;
    const size_t base = c.disk == 0 ? 0 : second;
    for (const auto& [at, byte] : c.changes) expected[base + at] = byte;
    // Compares the whole image, so the other disk, the sector data and the two loose bytes are
    // covered too.
    EXPECT_EQ(edited, expected);
  }
  // Off where it was on, and 16 bytes named over a name that filled them.
  Bytes on = image;
  // 0x1A is the write-protect byte of the first disk's header. Switching it off again has to give
  // back the image as built.
  on[0x1A] = 0x10;
  ASSERT_TRUE(make::EditHeader(check, on.data(), on.size(), 0, true, protect(0x00), "i").ok);
  EXPECT_EQ(on, image);
}

// A refused edit must name its reason and leave the buffer as it was.
TEST(MakeTest, HeaderEditsRefuseAMissingDisk) {
  D88Image check;
  Bytes image = StandardDisk(2, 2, 16, 1).Build();
  const Bytes before = image;
  make::Made made =
      make::EditHeader(check, image.data(), image.size(), 1, true, make::Header(), "image.d88");
  EXPECT_FALSE(made.ok);
  EXPECT_EQ(made.faults, std::vector<std::string>{"image.d88: no disk 1, the image holds 1"});
  // Shorter than a disk header of 688 bytes, so not even disk 0 can be found.
  Bytes junk(100, 0x41);
  made = make::EditHeader(check, junk.data(), junk.size(), 0, false, make::Header(), "junk");
  EXPECT_EQ(made.faults, std::vector<std::string>{"junk: no disk found in the image"});
  EXPECT_EQ(image, before);
  EXPECT_EQ(junk, Bytes(100, 0x41));
}

}  // namespace
