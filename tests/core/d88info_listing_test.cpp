// The listing's words on hand-made sector records, and its header warnings
// and JSON on built images.
#include <core/listing.h>
#include <gtest/gtest.h>
#include <words/image_words.h>

#include <string>
#include <vector>

#include "d88_builder.h"
#include "test_files.h"

namespace {

using d88test::Bytes;
using d88test::DiskBuilder;

// Checks the text and JSON listings at three depths. Sector and track wording is compared on
// records filled in by hand, starting from one clean record whose fields each case then spoils.
// Header warnings, disk names and whole listings are compared on images that a builder makes,
// which a shared fixture writes to a temporary file and opens again. The fixture keeps the file's
// size next to the opened image, because the warnings and the listing requests both need it. The
// last tests drive the listing to its record limit and into a sink that refuses output.
SectorRecord Record(int c, int h, int r, int n) {
  SectorRecord s{};
  s.id = SectorId{uint8_t(c), uint8_t(h), uint8_t(r), uint8_t(n)};
  s.count = 16;
  s.dataSize = uint16_t(n <= 9 ? 128 << n : 0);
  s.dataOffset = 0x2C0;
  s.present = s.dataSize;
  s.cut = DataCut::kWhole;
  return s;
}

// Each case gives the full sector text and whether the sector counts as marked. Status and deleted
// bytes mark a sector; density, an odd data size and a cut add a flag but leave it unmarked.
TEST(D88InfoListingTest, FlagsEachWayASectorIsNotClean) {
  struct Case {
    const char* what;
    SectorRecord record;
    // Holds the whole text with its brackets, since the loop derives the expected flag list from
    // it.
    const char* text;
    bool marked;
  };
  std::vector<Case> cases;
  auto add = [&cases](const char* what, SectorRecord s, const char* text, bool marked) {
    cases.push_back({what, s, text, marked});
  };
  SectorRecord s = Record(1, 0, 1, 1);
  add("clean", s, "1/0/1/1", false);
  // The same record goes through the status cases below, and only its status byte changes between
  // them. A new field set here would show up in each text down to the deleted status.
  s = Record(2, 1, 9, 1);
  s.status = 0xB0;
  add("data CRC error", s, "2/1/9/1[data-crc]", true);
  s.status = 0xA0;
  add("ID CRC error", s, "2/1/9/1[id-crc]", true);
  s.status = 0xE0;
  add("no ID mark", s, "2/1/9/1[no-id]", true);
  s.status = 0xF0;
  add("no data mark", s, "2/1/9/1[no-data]", true);
  // A status without a word of its own is printed as two hex digits, so 0x01 keeps its leading
  // zero.
  s.status = 0x01;
  add("other status", s, "2/1/9/1[status=0x01]", true);
  s.status = 0xFF;
  add("other status, high", s, "2/1/9/1[status=0xFF]", true);
  s.status = 0x10;
  add("deleted as status", s, "2/1/9/1[deleted]", true);
  s = Record(1, 0, 2, 1);
  s.deleted = 0x10;
  add("deleted mark", s, "1/0/2/1[deleted]", true);
  // The deleted byte is still 0x10 from the case before, so both sources of the flag are set at
  // once and the word must still appear a single time.
  s.status = 0x10;
  add("deleted twice over, one flag", s, "1/0/2/1[deleted]", true);
  // With the deleted byte still set, this fixes the order of the flags: the status word first,
  // then the deleted one.
  s.status = 0xB0;
  add("status before the mark", s, "1/0/2/1[data-crc,deleted]", true);
  s = Record(0, 0, 1, 0);
  s.density = 0x40;
  add("single density", s, "0/0/1/0[fm]", false);
  // Only 0x40 of the two density bytes tried here gives the fm flag; 0x01 leaves the text bare.
  s.density = 0x01;
  add("other density byte", s, "0/0/1/0", false);
  s = Record(3, 1, 4, 1);
  // Size code 1 means 128 << 1 = 256 bytes, so a stored size of 100, like the 512 below, disagrees
  // with the code and is printed. The present count moves with it to keep the record whole.
  s.dataSize = 100;
  s.present = 100;
  add("short data size", s, "3/1/4/1[size=100]", false);
  s.dataSize = 512;
  s.present = 512;
  add("long data size", s, "3/1/4/1[size=512]", false);
  // 128 << 7 is 16384, which the 16-bit size field holds, so size and code agree and no flag
  // appears.
  s = Record(3, 1, 4, 7);
  add("16 KiB sector", s, "3/1/4/7", false);
  // 128 << 9 is 65536, which wraps to 0 in 16 bits. The flag must appear all the same, so the
  // comparison has to be made on the full value and not on the wrapped one.
  s = Record(3, 1, 4, 9);
  s.dataSize = 0;
  s.present = 0;
  add("size code 9, which no 16-bit field can hold", s, "3/1/4/9[size=0]", false);
  // A shift by 200 is undefined for an int, so the code must be checked before it is used as a
  // shift count. The helper does so too and leaves the size at 0 for such a code.
  s = Record(3, 1, 4, 200);
  // The present count stays 0 here while the cut field still says whole, and no cut flag is
  // expected: the flag follows the cut field, not a comparison of the two sizes.
  s.dataSize = 256;
  add("size code far past 23", s, "3/1/4/200[size=256]", false);
  s = Record(5, 0, 16, 1);
  // The number after cut= is the count of bytes present, here 40 of 256. The data size still
  // agrees with the size code, so no size flag joins it.
  s.present = 40;
  s.cut = DataCut::kByDisk;
  add("cut by the disk", s, "5/0/16/1[cut=40]", false);
  s.present = 0;
  // The text does not tell a cut by the file from a cut by the disk; both give the same word. A
  // present count of 0 is printed like any other.
  s.cut = DataCut::kByFile;
  add("cut by the file", s, "5/0/16/1[cut=0]", false);
  // Sets every kind of flag together to fix their order: status, deleted, density, size, cut. Size
  // code 2 means 512 bytes, so 100 is flagged, and 50 of those 100 are present.
  s = Record(255, 254, 253, 2);
  s.status = 0xA0;
  s.deleted = 0x01;
  s.density = 0x40;
  s.dataSize = 100;
  s.present = 50;
  s.cut = DataCut::kByFile;
  add("all at once", s, "255/254/253/2[id-crc,deleted,fm,size=100,cut=50]", true);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(image_words::SectorText(c.record), c.text);
    EXPECT_EQ(image_words::IsMarked(c.record), c.marked);
    const std::string text = c.text;
    const size_t open = text.find('[');
    // The flag text is the part between the brackets. For 5/0/16/1[cut=40] the bracket is at 8 and
    // the length is 16, so 6 characters from position 9 give cut=40. Without a bracket the flags
    // must be empty.
    EXPECT_EQ(image_words::FlagText(c.record),
              open == std::string::npos ? "" : text.substr(open + 1, text.size() - open - 2));
  }
}

// A walk that ended by the count prints just the number of sectors, though these records say 16.
// Any other end after at least one header prints the number walked, the header's count and the
// cause.
TEST(D88InfoListingTest, TrackLineSaysHowTheWalkEnded) {
  std::vector<SectorRecord> three = {Record(1, 0, 3, 1), Record(1, 0, 1, 1), Record(1, 0, 2, 1)};
  three[1].status = 0xB0;
  three[2].count = 9;  // the line gives the first header's count
  // In each walk the first number is how many records are stored and can be printed, and the
  // second how many headers were walked. They differ in the header limit case, where 65536 were
  // walked but two are listed.
  const struct {
    const char* what;
    TrackRecords walk;
    const char* line;
  } cases[] = {
      {"whole",
       {3, 3, TrackEnd::kCount, NoTrackReason::kNone},
       "  track 7: 3 sectors: 1/0/3/1 1/0/1/1[data-crc] 1/0/2/1"},
      {"one sector",
       {1, 1, TrackEnd::kCount, NoTrackReason::kNone},
       "  track 7: 1 sector: 1/0/3/1"},
      {"header limit",
       {2, 65536, TrackEnd::kHeaderLimit, NoTrackReason::kNone},
       "  track 7: 65536 of 16 sectors, cut off after 65,536 headers: 1/0/3/1 1/0/1/1[data-crc]"},
      {"disk's end",
       {2, 2, TrackEnd::kDiskEnd, NoTrackReason::kNone},
       "  track 7: 2 of 16 sectors, cut off by the end of the disk: 1/0/3/1 1/0/1/1[data-crc]"},
      {"file's end",
       {3, 3, TrackEnd::kFileEnd, NoTrackReason::kNone},
       "  track 7: 3 of 16 sectors, cut off by the end of the file: 1/0/3/1 1/0/1/1[data-crc] "
       "1/0/2/1"},
      {"count 0 after some",
       {1, 1, TrackEnd::kCountZero, NoTrackReason::kNone},
       "  track 7: 1 of 16 sectors, cut off by a count of 0: 1/0/3/1"},
      {"the headers' limit",
       {3, 3, TrackEnd::kHeaderLimit, NoTrackReason::kNone},
       "  track 7: 3 of 16 sectors, cut off after 65,536 headers: 1/0/3/1 1/0/1/1[data-crc] "
       "1/0/2/1"},
      {"count 0 first",
       {0, 0, TrackEnd::kCountZero, NoTrackReason::kNone},
       "  track 7: no sectors (count 0)"},
      {"file ends before it",
       {0, 0, TrackEnd::kFileEnd, NoTrackReason::kNone},
       "  track 7: no sectors (the file ends before it)"},
      {"no header fits before the disk's end",
       {0, 0, TrackEnd::kDiskEnd, NoTrackReason::kNone},
       "  track 7: no sectors (offset past the disk's end)"},
      {"past the disk's end",
       {0, 0, TrackEnd::kNoTrack, NoTrackReason::kPastDiskEnd},
       "  track 7: no sectors (offset past the disk's end)"},
      {"disk size 0",
       {0, 0, TrackEnd::kNoTrack, NoTrackReason::kDiskSizeZero},
       "  track 7: no sectors (disk size 0)"},
      {"disk size 2^31",
       {0, 0, TrackEnd::kNoTrack, NoTrackReason::kDiskSizeTooLarge},
       "  track 7: no sectors (disk size 2^31 or more)"},
  };
  // All cases share the same three records, and the stored count decides how many of them the line
  // may read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(d88info::TrackLine(7, c.walk, three.data()), c.line);
    // The reason for having no sectors must be empty exactly when at least one header was walked,
    // so the two kinds of line can't overlap.
    EXPECT_EQ(image_words::NoSectorsReason(c.walk).empty(), c.walk.walked > 0);
  }
  EXPECT_EQ(d88info::NotListedLine(163, 1048576),
            "  track 163: not listed (1,048,576 sectors listed already)");
  // 999 and 1000 sit on either side of the first thousands separator.
  EXPECT_EQ(d88info::NotListedLine(2, 999), "  track 2: not listed (999 sectors listed already)");
  EXPECT_EQ(d88info::NotListedLine(2, 1000),
            "  track 2: not listed (1,000 sectors listed already)");
}

// The image is read from a file, as d88info reads one.
class D88InfoImageTest : public ::testing::Test {
 protected:
  // Sets the size along with the image, so a test must open through here before it uses the size.
  // Each call writes the same file name again and opens it anew, which lets one test go through
  // many images.
  D88Image& Open(const Bytes& bytes) {
    m_size = int64_t(bytes.size());
    d88test::WriteFile(m_dir.File("image.d88"), bytes);
    EXPECT_TRUE(m_image.Open(m_dir.File("image.d88").c_str()));
    return m_image;
  }
  // The warnings are about the disk that is selected in the image, so the selection has to come
  // first.
  std::vector<std::string> WarningsOf(int index) {
    EXPECT_TRUE(m_image.SelectDisk(index));
    return image_words::DiskWarnings(m_image, m_size);
  }
  // Declared before the image, so that it is destroyed after it: members go in reverse order, and
  // the directory outlasts the open image.
  d88test::TempDir m_dir;
  D88Image m_image;
  int64_t m_size = 0;
};

// A disk without tracks is just its header of 688 bytes, which is why that figure stands in the
// expected texts. The last case uses 689, the smallest size that is too large, and fixes the order
// of the three warnings.
TEST_F(D88InfoImageTest, DiskWarningsNameWhatTheHeaderGetsWrong) {
  using Strings = std::vector<std::string>;
  const struct {
    const char* what;
    DiskBuilder disk;
    Strings warnings;
  } cases[] = {
      {"a good header", DiskBuilder().MediaType(0x40).WriteProtect(0x10), {}},
      {"size past the file",
       DiskBuilder().DiskSize(1919164515),
       {"size field 1919164515 larger than what the file holds from the disk's start (688)"}},
      {"size 2^32 - 1",
       DiskBuilder().DiskSize(0xFFFFFFFFu),
       {"size field 4294967295 larger than what the file holds from the disk's start (688)"}},
      {"media byte of no kind",
       DiskBuilder().MediaType(0x11),
       {"media byte 0x11 is no known kind"}},
      {"write-protect byte",
       DiskBuilder().WriteProtect(0x01),
       {"write-protect byte 0x01 is neither 0x00 nor 0x10"}},
      {"all three",
       DiskBuilder().DiskSize(689).MediaType(0xFF).WriteProtect(0xFF),
       {"size field 689 larger than what the file holds from the disk's start (688)",
        "media byte 0xFF is no known kind", "write-protect byte 0xFF is neither 0x00 nor 0x10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.disk.Build());
    EXPECT_EQ(WarningsOf(0), c.warnings);
  }
  // The figure is what the file holds from this disk's start, not the file's size.
  Open(d88test::Concat({DiskBuilder().Build(), DiskBuilder().DiskSize(1000).Build()}));
  EXPECT_EQ(WarningsOf(0), Strings{});
  // The file has 2 * 688 = 1376 bytes and this disk starts at 688, so 688 bytes remain for it and
  // the 1000 it claims is too large.
  EXPECT_EQ(WarningsOf(1),
            Strings{"size field 1000 larger than what the file holds from the disk's start (688)"});
  // Disk 1, which has a warning, was selected just before. After a failed selection its warning
  // must not come back.
  EXPECT_TRUE(m_image.SelectDisk(5) == false);
  EXPECT_EQ(image_words::DiskWarnings(m_image, m_size), Strings{});
}

// Each name as the text listing's disk line shows it and as name_text holds
// it. The expected characters are written as UTF-8 from Unicode's charts,
// not from the project's table.
TEST_F(D88InfoImageTest, DiskNamesShowAsShiftJisDecodes) {
  const std::string game = "\x83\x51\x81\x5B\x83\x80\x82\x50";  // ゲーム１ in Shift-JIS
  const std::string gameText =
      "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0"  // ゲーム
      "\xEF\xBC\x91";                         // １ (U+FF11)
  const std::string a = "\xE3\x81\x82";       // あ (U+3042), from 0x82A0
  const std::string none = "\xEF\xBF\xBD";    // U+FFFD
  // The field is 16 bytes long, and a NUL ends the name early. A lead byte whose partner is
  // missing or invalid stands for itself, and decoding goes on at the very next byte: 0x82 0x20
  // gives a failed byte and then a plain space.
  const struct {
    const char* what;
    std::string stored;
    std::string overflow;  // bytes at 0x10, past the name's field
    std::string shown;
    std::string text;  // name_text as the JSON writes it
  } cases[] = {
      {"ASCII", "GAME DISK 1", "", "GAME DISK 1", "GAME DISK 1"},
      {"the disk of the example", game, "", gameText, gameText},
      {"half-width katakana", "\xB9\xDE\xB0\xD1 \xA1\xDF", "",
       "\xEF\xBD\xB9\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x91 "  // ｹﾞｰﾑ
       "\xEF\xBD\xA1\xEF\xBE\x9F",  // ｡ﾟ (0xA1 and 0xDF, the range's ends)
       "\xEF\xBD\xB9\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x91 \xEF\xBD\xA1\xEF\xBE\x9F"},
      {"kanji of both levels, each level's first and last", "\x88\x9F\x98\x72\x98\x9F\xEA\xA4", "",
       "\xE4\xBA\x9C\xE8\x85\x95\xE5\xBC\x8C\xE7\x86\x99",  // 亜腕弌熙
       "\xE4\xBA\x9C\xE8\x85\x95\xE5\xBC\x8C\xE7\x86\x99"},
      {"NEC row 13, an NEC-selected IBM row and the IBM rows",
       "\x87\x40\x87\x9C\xED\x40\xFA\x40\xFA\x58\xFC\x4B", "",
       "\xE2\x91\xA0\xE2\x88\xAA\xE7\xBA\x8A\xE2\x85\xB0\xE3\x88\xB1\xE9\xBB\x91",  // ①∪纊ⅰ㈱黑
       "\xE2\x91\xA0\xE2\x88\xAA\xE7\xBA\x8A\xE2\x85\xB0\xE3\x88\xB1\xE9\xBB\x91"},
      {"trail bytes 0x5C and 0x7E are halves of characters, not \\ and ~",
       "\x83\x5C\x83\x7E\x81\x5F", "",
       "\xE3\x82\xBD\xE3\x83\x9F\xEF\xBC\xBC",  // ソミ＼ (U+FF3C)
       "\xE3\x82\xBD\xE3\x83\x9F\xEF\xBC\xBC"},
      {"a lead byte as the 16th byte, its trail byte past the field", "ABCDEFGHIJKLMNO\x82", "\xA0",
       "ABCDEFGHIJKLMNO\\x82", "ABCDEFGHIJKLMNO" + none},
      {"a lead byte and an invalid trail byte, read on its own", "\x82\x20Z\x81\x7F\x82\xFD", "",
       "\\x82 Z\\x81\\x7F\\x82\\xFD", none + " Z" + none + "\\u007f" + none + none},
      {"a pair with no character", "\x85\x40", "", "\\x85@", none + "@"},
      {"a lead byte of no pair, then a pair", "\x85\x82\xA0", "", "\\x85" + a, none + a},
      {"the user-defined area's first and last pairs", "\xF0\x40\xF9\xFC", "", "\\xF0@\\xF9\\xFC",
       none + "@" + none + none},
      {"0x80, 0xA0, 0xFD to 0xFF",
       "\x80"
       "A\xA0"
       "B\xFD\xFE\xFF",
       "", "\\x80A\\xA0B\\xFD\\xFE\\xFF", none + "A" + none + "B" + none + none + none},
      {"control bytes, the quote and the backslash", "\x01\x1F\x7F\"\\", "",
       "\\x01\\x1F\\x7F\\x22\\x5C", "\\u0001\\u001f\\u007f\\\"\\\\"},
      {"a NUL in the middle", std::string("AB\0CD", 5), "", "AB", "AB"},
      {"a lead byte before a NUL", std::string("\x82\0\xA0", 3), "", "\\x82", none},
      {"all 16 bytes used, no NUL", game + "\x83\x66\x83\x42\x83\x58\x83\x4E", "Z",
       gameText + "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF",  // ディスク
       gameText + "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The overflow bytes lie just behind the field, so a decoder that reads one byte too far finds
    // a valid trail byte or an extra letter there, and the case fails.
    Open(DiskBuilder().Name(c.stored).NameOverflow(c.overflow).Build());
    d88info::ListRequest request;
    request.fileSize = m_size;
    std::string text;
    // A fatal check, since the text below means nothing if the listing did not finish.
    ASSERT_EQ(d88info::WriteText(m_image, request,
                                 [&text](const char* data, size_t size) {
                                   text.append(data, size);
                                   return true;
                                 }),
              d88info::ListStatus::kOk);
    // The whole output is this one line, because a disk without tracks has no track lines.
    EXPECT_EQ(text, "disk 0: \"" + c.shown + "\" media 0x00 (2D) write-protect no size 688\n");
    // name keeps the stored bytes; name_text comes right after it.
    const std::string json = d88info::JsonListing(m_image, request);
    const size_t at = json.find("      \"name\": ");
    ASSERT_NE(at, std::string::npos);
    const size_t media = json.find("      \"media\": ", at);
    ASSERT_NE(media, std::string::npos);
    const std::string names = json.substr(at, media - at);
    // The slice from name up to media holds two lines. Dropping the first must leave exactly the
    // name_text line, which proves that nothing else stands between the two fields.
    EXPECT_EQ(names.substr(names.find("\n") + 1), "      \"name_text\": \"" + c.text + "\",\n");
  }
}

// These warnings concern the bytes of the file that no disk covers. A size field that runs past
// the file is left to the disk's own warnings, so the last case expects none here.
TEST_F(D88InfoImageTest, ImageWarningsNameWhatNoDiskHolds) {
  using Strings = std::vector<std::string>;
  const Bytes disk = DiskBuilder().Build();
  Bytes sixtyFive;
  for (int i = 0; i < 65; ++i) sixtyFive = d88test::Concat({sixtyFive, disk});
  Bytes headerAndMore = DiskBuilder().DiskSize(0).Build();
  // With a size field of 0 the disk still takes up its header of 688 bytes, and the 700 bytes
  // after it are what the warning counts.
  headerAndMore.resize(688 + 700, 0x5A);
  const struct {
    const char* what;
    Bytes image;
    Strings warnings;
  } cases[] = {
      {"two disks, nothing after", d88test::Concat({disk, disk}), {}},
      {"one byte after",
       d88test::Concat({disk, Bytes{0x42}}),
       {"1 byte after the last disk belongs to no disk"}},
      {"687 bytes after",
       d88test::Concat({disk, disk, Bytes(687, 0x42)}),
       {"687 bytes after the last disk belong to no disk"}},
      {"65 disks",
       sixtyFive,
       {"the image holds more than 64 disks; only the first 64 are read (688 bytes follow disk "
        "63)"}},
      {"64 disks and a few bytes",
       Bytes(sixtyFive.begin(), sixtyFive.end() - 1),
       {"687 bytes after the last disk belong to no disk"}},
      {"size field 0, more after the header",
       headerAndMore,
       {"700 bytes after the last disk belong to no disk"}},
      {"size past the file", DiskBuilder().DiskSize(5000).Build(), {}},
  };
  // 687 bytes are one too few for a header, so they are reported as left over. With 688 after the
  // 64th disk there is room for another disk, and the wording changes to the limit of 64.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Open(c.image);
    EXPECT_EQ(image_words::ImageWarnings(m_image, m_size), c.warnings);
  }
  // An empty file still opens. It holds no disk and has no bytes left over, so no warning is due.
  Open({});
  EXPECT_EQ(image_words::ImageWarnings(m_image, m_size), Strings{});
}

}  // namespace

namespace {

TEST_F(D88InfoImageTest, JsonEscapesNamesAndPathsAndIsCompleteWithoutDisks) {
  // The disk claims 700 bytes, its 688 of header and the 12 added here, so the image has neither a
  // disk warning nor an image warning.
  Open(d88test::Concat({DiskBuilder()
                            .Name("A\"\\\x82\xA0\x7F\x01Z")
                            .MediaType(0x30)
                            .WriteProtect(0x10)
                            .DiskSize(700)
                            .Build(),
                        Bytes(12, 0x33)}));
  d88info::ListRequest request;
  // Well-formed UTF-8 is kept; a control byte, a quote, a backslash and
  // bytes that are not UTF-8 (a lone lead byte, an overlong form, a
  // surrogate) are escaped.
  request.path = "d/\xE3\x82\xB2\x1B\"\\\x82 \xC0\xAF \xED\xA0\x80.d88";
  request.fileSize = m_size;
  // Starts at the other value, so that the check below proves the call wrote the status.
  d88info::ListStatus status = d88info::ListStatus::kStopped;
  const std::string json = d88info::JsonListing(m_image, request, &status);
  EXPECT_EQ(status, d88info::ListStatus::kOk);
  // In name every stored byte from 0x7F up becomes its own escape, so 0x82 0xA0 gives two of them,
  // while name_text joins the same two bytes into one character.
  EXPECT_EQ(json,
            "{\n  \"image\": \"d/\xE3\x82\xB2\\u001b\\\"\\\\\\u0082 \\u00c0\\u00af "
            "\\u00ed\\u00a0\\u0080.d88\",\n  \"file_size\": 700,\n  \"disks\": [\n    {\n      "
            "\"index\": 0,\n      \"offset\": 0,\n      \"name\": "
            "\"A\\\"\\\\\\u0082\\u00a0\\u007f\\u0001Z\",\n      \"name_text\": "
            "\"A\\\"\\\\\xE3\x81\x82\\u007f\\u0001Z\",\n      \"media\": 48,\n      \"kind\": "
            "\"1D\",\n      \"write_protect\": 16,\n      \"size\": 700,\n      \"warnings\": "
            "[],\n      \"tracks\": []\n    }\n  ],\n  \"warnings\": []\n}\n");

  // The image has only disk 0, so asking for disk 1 leaves the disks array empty, yet the document
  // around it must stay complete.
  request.onlyDisk = 1;
  request.path = "x";
  EXPECT_EQ(
      d88info::JsonListing(m_image, request),
      "{\n  \"image\": \"x\",\n  \"file_size\": 700,\n  \"disks\": [],\n  \"warnings\": []\n}\n");
}

// Joins the pieces the sink receives into one string, so the tests do not depend on how the output
// is divided.
std::string TextListing(D88Image& image, const d88info::ListRequest& request) {
  std::string text;
  EXPECT_EQ(d88info::WriteText(image, request,
                               [&text](const char* data, size_t size) {
                                 text.append(data, size);
                                 return true;
                               }),
            d88info::ListStatus::kOk);
  return text;
}

// The listing's limit counts the records of every disk together: from the
// first track that would pass it, every track with an entry is "not
// listed", on the later disks too, whatever its walk would give.
TEST_F(D88InfoImageTest, TracksPastTheListingsLimitAreNotListed) {
  DiskBuilder first;
  first.Track(0, d88test::StandardTrack(0, 0, 3, 1))
      .Track(1, d88test::StandardTrack(0, 1, 2, 1))
      .Track(2, d88test::StandardTrack(1, 0, 4, 1))
      .Track(3, d88test::StandardTrack(1, 1, 1, 1));
  // The entry points at the disk's size, one byte past its end. It counts as an entry without
  // adding a record, so it shows that the limit is reported even where a walk would find nothing.
  first.TableEntry(4, uint32_t(first.Build().size()));  // no sectors: no header fits
  DiskBuilder second;
  second.Track(0, d88test::StandardTrack(0, 0, 1, 1));
  Open(d88test::Concat({first.Build(), second.Build()}));
  d88info::ListRequest request;
  request.fileSize = m_size;
  // Tracks 0 and 1 use 3 + 2 = 5 records. Track 2 has 4 and would make 9, so it is refused whole.
  // Track 3 would fit with its single record, but comes after the refusal.
  request.maxRecords = 8;

  const std::string text = TextListing(m_image, request);
  const std::string lines[] = {
      "  track 0: 3 sectors: 0/0/1/1 0/0/2/1 0/0/3/1\n",
      "  track 1: 2 sectors: 0/1/1/1 0/1/2/1\n",
      "  track 2: not listed (5 sectors listed already)\n",
      "  track 3: not listed (5 sectors listed already)\n",
      "  track 4: not listed (5 sectors listed already)\n",
  };
  // Each search starts behind the line found before, so the lines must also come in this order.
  size_t at = 0;
  for (const std::string& line : lines) {
    const size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "in\n" << text;
    at = found + line.size();
  }
  EXPECT_EQ(
      text.substr(text.find("disk 1:")).find("  track 0: not listed (5 sectors listed already)"),
      text.substr(text.find("disk 1:")).find('\n') + 1);

  const std::string json = d88info::JsonListing(m_image, request);
  EXPECT_NE(json.find("{\"track\": 1, \"offset\": " + std::to_string(first.TrackOffset(1)) +
                      ", \"end\": \"count\", \"sectors\": [\n"),
            std::string::npos);
  // The JSON still gives the entry's offset for a track that is not listed, with an empty sector
  // array.
  for (int track : {2, 3, 4}) {
    const uint32_t offset = track == 4 ? uint32_t(first.Build().size()) : first.TrackOffset(track);
    EXPECT_NE(json.find("{\"track\": " + std::to_string(track) + ", \"offset\": " +
                        std::to_string(offset) + ", \"end\": \"not-listed\", \"sectors\": []}"),
              std::string::npos)
        << track;
  }
  // Offsets count from the disk's own start, so the second disk's first track is at 688 although
  // it lies further on in the file.
  EXPECT_NE(json.find("{\"track\": 0, \"offset\": 688, \"end\": \"not-listed\", "
                      "\"sectors\": []}\n      ]\n    }\n  ]"),
            std::string::npos);

  // With room for every record, the same image lists whole.
  request.maxRecords = 11;
  const std::string whole = TextListing(m_image, request);
  EXPECT_EQ(whole.find("not listed"), std::string::npos);
  EXPECT_NE(whole.find("  track 3: 1 sector: 1/1/1/1\n"), std::string::npos);
}

// One chain of 16-byte headers (the first counting 2, the rest 1) that all
// 164 entries point at: each walk stops after 65,536 headers, and the
// listing stops at 1,048,576 records, 16 tracks in.
TEST_F(D88InfoImageTest, OneChainForEveryTrackListsSixteenTracks) {
  // Longer than the 65,536 headers a walk takes, so the walk ends by its limit and not at the end
  // of the chain.
  std::vector<d88test::Sector> chain(68750);
  for (size_t i = 0; i < chain.size(); ++i) {
    // Spreads the index over two identifier bytes, which lets a line's last sector prove how far
    // the walk went: index 65535 gives cylinder 255 and record 255.
    chain[i].c = int(i >> 8) & 0xFF;
    chain[i].r = int(i & 0xFF);
    chain[i].n = 0;
    chain[i].count = i == 0 ? 2 : 1;
  }
  DiskBuilder disk;
  disk.Track(0, chain);
  for (int t = 1; t < 164; ++t) disk.TableEntry(t, disk.TrackOffset(0));
  Open(disk.Build());
  d88info::ListRequest request;
  request.fileSize = m_size;
  const std::string text = TextListing(m_image, request);
  // Skips the disk line, so that the loop starts at track 0.
  size_t at = text.find('\n') + 1;
  for (int t = 0; t < 164; ++t) {
    SCOPED_TRACE(t);
    const size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = text.substr(at, end - at);
    const std::string head = "  track " + std::to_string(t) + ": ";
    if (t < 16) {
      const std::string start =
          head + "65536 of 2 sectors, cut off after 65,536 headers: 0/0/0/0[size=0] ";
      const std::string last = " 255/0/255/0[size=0]";  // header 65,535
      EXPECT_EQ(line.substr(0, start.size()), start);
      EXPECT_EQ(line.substr(line.size() - last.size()), last);
    } else {
      // 16 tracks of 65,536 records fill the limit of 1,048,576 exactly, so track 16 is the first
      // to be refused.
      EXPECT_EQ(line, head + "not listed (1,048,576 sectors listed already)");
    }
    at = end + 1;
  }
  // Nothing may follow the line of the last track.
  EXPECT_EQ(at, text.size());
}

TEST_F(D88InfoImageTest, ListingStopsWhenTheSinkRefuses) {
  Open(d88test::StandardDisk(40, 2, 16, 1).Build());
  d88info::ListRequest request;
  request.fileSize = m_size;
  int calls = 0;
  const d88info::Sink refuse = [&calls](const char*, size_t) {
    ++calls;
    return false;
  };
  EXPECT_EQ(d88info::WriteText(m_image, request, refuse), d88info::ListStatus::kStopped);
  EXPECT_EQ(d88info::WriteJson(m_image, request, refuse), d88info::ListStatus::kStopped);
  // One call for each of the two writers: after a refusal the sink must not be called again, not
  // even to close the JSON.
  EXPECT_EQ(calls, 2);
}

}  // namespace
