/*
 * Checks how files are written back: turning a host file name into the name and extension bytes a
 * kind stores, and applying a batch of sector writes to a D88 image. The first two tests run
 * StoredName over tables of accepted and refused names, passing accepted results back through
 * HostName so that both directions must agree. The last builds a disk in memory, opens it with
 * D88Image and compares edited copies with the untouched image.
 */
#include <d88reader/d88_image.h>
#include <filesystems/edit.h>
#include <filesystems/host_names.h>
#include <fs_disk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using filesystems::Kind;
using filesystems::NameCode;

// HostName has to know which character set the stored bytes are in: code page 932 for FAT12, JIS X
// 0201 for the BASIC kinds used here.
NameCode CodeOf(Kind kind) { return kind == Kind::kFat12 ? NameCode::kCp932 : NameCode::kJisX0201; }

// The host-name rule read backwards gives the fields the rule reads
// forwards: every host name the listing can give goes back to its bytes.
TEST(StoredName, GoesBackToTheFieldsTheHostNameCameFrom) {
  // Short fields are padded with spaces to the kind's width: 8 and 3 bytes for FAT12, 13 and 3 for
  // Hu-BASIC, 6 and 3 for N88-BASIC, 8 and no extension for F-BASIC. A plain dot splits off the
  // extension and %2E is a dot inside a field, so A%2EB.C gives A.B and C. FAT12 stores a leading
  // E5 as 05, because E5 there marks a deleted entry.
  const struct {
    Kind kind;
    std::string host;
    std::string name;
    std::string extension;
  } cases[] = {
      {Kind::kFat12, "README.TXT", "README  ", "TXT"},
      {Kind::kFat12, "%43ON.TXT", "CON     ", "TXT"},
      {Kind::kFat12, "A%2EB.C", "A.B     ", "C  "},
      {Kind::kFat12, "\xE6\xBC\xA2\xE5\xAD\x97.TXT", "\x8A\xBF\x8E\x9A    ", "TXT"},
      {Kind::kFat12, "%E5", "\x05       ", "   "},
      {Kind::kFat12, "%20.TXT", "        ", "TXT"},
      {Kind::kFat12, "X.A%2E", "X       ", "A. "},
      {Kind::kHuBasic, "\xEF\xBD\xB6\xEF\xBE\x80\xEF\xBD\xB6\xEF\xBE\x85.BIN",
       "\xB6\xC0\xB6\xC5         ", "BIN"},
      {Kind::kHuBasic, "100%25", "100%         ", "   "},
      {Kind::kHuBasic, "A%2FB", "A/B          ", "   "},
      {Kind::kN88Basic, "HELLO", "HELLO ", "   "},
      {Kind::kN88Basic, "AB%2E", "AB.   ", "   "},
      {Kind::kFBasic, "SORAK", "SORAK   ", ""},
      {Kind::kFBasic, "\xEF\xBD\xBF\xEF\xBE\x97\xEF\xBD\xB8 DATA", "\xBF\xD7\xB8 DATA", ""},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> name;
    std::vector<uint8_t> extension;
    std::string why;
    ASSERT_TRUE(filesystems::StoredName(c.kind, c.host, &name, &extension, &why))
        << c.host << ": " << why;
    EXPECT_EQ(std::string(name.begin(), name.end()), c.name) << c.host;
    EXPECT_EQ(std::string(extension.begin(), extension.end()), c.extension) << c.host;
    EXPECT_EQ(filesystems::HostName(name, extension, CodeOf(c.kind)), c.host) << c.host;
  }
  // FAT12 names are upper-cased: a name differing only in case is the same.
  std::vector<uint8_t> name;
  std::vector<uint8_t> extension;
  std::string why;
  // This case stays out of the table because it does not come back as it went in: the stored bytes
  // list as READ.ME.
  ASSERT_TRUE(filesystems::StoredName(Kind::kFat12, "read.me", &name, &extension, &why));
  EXPECT_EQ(std::string(name.begin(), name.end()), "READ    ");
  EXPECT_EQ(std::string(extension.begin(), extension.end()), "ME ");
}

TEST(StoredName, RefusesWhatTheKindCannotHold) {
  const struct {
    Kind kind;
    std::string host;
    std::string why;
  } cases[] = {
      {Kind::kFat12, "TOOLONGNAME.TXT", "too long: at most 8 bytes and 3 of extension"},
      {Kind::kFat12, "A.TEXT", "too long: at most 8 bytes and 3 of extension"},
      {Kind::kN88Basic, "SEVENCH", "too long: at most 6 bytes and 3 of extension"},
      {Kind::kHuBasic, "\xE6\xBC\xA2", "the character \xE6\xBC\xA2 has no code in JIS X 0201"},
      {Kind::kFat12, "\xC3\xA9", "the character \xC3\xA9 has no code in code page 932"},
      {Kind::kFBasic, "A.B", "f-basic names have no extension"},
      {Kind::kFat12, "A%4", "a % not followed by two hex digits"},
      {Kind::kFat12, "A.", "an empty name or extension is written %20"},
      {Kind::kFat12, "A\xFF", "it is not UTF-8"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> name;
    std::vector<uint8_t> extension;
    std::string why;
    EXPECT_FALSE(filesystems::StoredName(c.kind, c.host, &name, &extension, &why)) << c.host;
    EXPECT_EQ(why, c.why) << c.host;
  }
}

TEST(ApplyWrites, WritesEverySectorOrNone) {
  d88test::FsDisk disk(d88test::NamedGeometry("2d"));
  disk.Cut(3, 1, 5, 100);
  const d88test::Bytes image = disk.Build();
  D88Image reader;
  ASSERT_TRUE(reader.OpenMemory(image.data(), image.size()) && reader.SelectDisk(0));
  filesystems::SectorWrite good;
  // Track 2 is cylinder 1, head 0 (2 * 1 + 0). Six bytes from offset 250 end at 256, the last
  // position that still fits the sector.
  good.track = 2;
  good.id = SectorId{1, 0, 4, 1};
  good.offset = 250;
  good.bytes = {1, 2, 3, 4, 5, 6};
  filesystems::SectorWrite past = good;
  past.offset = 251;  // one byte past the sector's end
  filesystems::SectorWrite cut = good;
  cut.track = 7;
  cut.id = SectorId{3, 1, 5, 1};
  cut.offset = 95;  // the sector holds only 100 bytes
  filesystems::SectorWrite missing = good;
  missing.id.r = 17;
  for (const auto& bad : {past, cut, missing}) {
    d88test::Bytes copy = image;
    // The good write goes first, so applying writes one by one without checking them all
    // beforehand would leave its bytes in the copy.
    EXPECT_FALSE(filesystems::ApplyWrites(reader, copy.data(), copy.size(), {good, bad}));
    EXPECT_EQ(copy, image);
  }
  d88test::Bytes copy = image;
  ASSERT_TRUE(filesystems::ApplyWrites(reader, copy.data(), copy.size(), {good}));
  uint8_t sector[256];
  D88Image again;
  ASSERT_TRUE(again.OpenMemory(copy.data(), copy.size()) && again.SelectDisk(0));
  ASSERT_EQ(again.ReadSector(2, 1, 0, 4, 1, sector, 256), 256);
  EXPECT_EQ(std::vector<uint8_t>(sector + 250, sector + 256), good.bytes);
  EXPECT_TRUE(std::equal(sector, sector + 250, disk.Sector(1, 0, 4)));
  size_t differ = 0;
  for (size_t i = 0; i < image.size(); ++i) differ += copy[i] != image[i] ? 1 : 0;
  // The count covers the whole image, sector headers included. It comes to six only because each
  // new byte differs from the fixture's byte it replaces.
  EXPECT_EQ(differ, 6u);
}

}  // namespace
