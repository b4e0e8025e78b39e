// The words both tools use about a record, from its condition decoded once:
// the listing's flags and the marked lines must agree on every status,
// mark, density, size and cut; names are shown as the tools print them; and
// a character's code page 932 code is the first the decoding table gives it.
#include <d88reader/d88_image.h>
#include <gtest/gtest.h>
#include <words/image_words.h>
#include <words/show.h>

#include <map>
#include <string>
#include <vector>

namespace {

SectorRecord Record(uint8_t status, uint8_t deleted, uint8_t density, uint16_t dataSize,
                    DataCut cut) {
  SectorRecord r{};
  r.id = SectorId{3, 1, 7, 1};
  r.count = 16;
  r.status = status;
  r.deleted = deleted;
  r.density = density;
  r.dataSize = dataSize;
  r.present = cut == DataCut::kWhole ? dataSize : 100;
  r.cut = cut;
  return r;
}

TEST(WordsTest, EveryConditionReadsAlikeInFlagsAndMarks) {
  const struct {
    uint8_t status, deleted, density;
    uint16_t dataSize;
    DataCut cut;
    std::string flags;
    bool marked;
  } cases[] = {
      {0x00, 0x00, 0x00, 256, DataCut::kWhole, "", false},
      {0x00, 0x00, 0x40, 256, DataCut::kWhole, "fm", false},
      {0xA0, 0x00, 0x00, 256, DataCut::kWhole, "id-crc", true},
      {0xB0, 0x10, 0x00, 256, DataCut::kWhole, "data-crc,deleted", true},
      {0xE0, 0x00, 0x00, 256, DataCut::kWhole, "no-id", true},
      {0xF0, 0x00, 0x40, 256, DataCut::kWhole, "no-data,fm", true},
      {0x42, 0x00, 0x00, 256, DataCut::kWhole, "status=0x42", true},
      {0x10, 0x00, 0x00, 256, DataCut::kWhole, "deleted", true},
      {0x00, 0x10, 0x00, 300, DataCut::kWhole, "deleted,size=300", true},
      {0x00, 0x00, 0x00, 256, DataCut::kByDisk, "cut=100", false},
      {0x00, 0x00, 0x00, 0, DataCut::kWhole, "size=0", false},
      {0x00, 0x00, 0x00, 128, DataCut::kByFile, "size=128,cut=100", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    const SectorRecord r = Record(c.status, c.deleted, c.density, c.dataSize, c.cut);
    EXPECT_EQ(image_words::FlagText(r), c.flags);
    EXPECT_EQ(image_words::IsMarked(r), c.marked);
    EXPECT_EQ(image_words::ConditionOf(r).marked, c.marked);
    EXPECT_EQ(image_words::SectorText(r), c.flags.empty() ? "3/1/7/1" : "3/1/7/1[" + c.flags + "]");
  }
  // No size code past the largest a 16-bit size field holds matches its size.
  for (const uint8_t n : {uint8_t(8), uint8_t(9), uint8_t(23), uint8_t(255)}) {
    SectorRecord r = Record(0, 0, 0, 0xFFFF, DataCut::kWhole);
    r.id.n = n;
    EXPECT_FALSE(image_words::ConditionOf(r).sizeMatches) << int(n);
    EXPECT_NE(image_words::FlagText(r).find("size=65535"), std::string::npos) << int(n);
  }
  SectorRecord largest = Record(0, 0, 0, 0x8000, DataCut::kWhole);
  largest.id.n = uint8_t(image_words::kLargestStoredSizeCode);
  EXPECT_TRUE(image_words::ConditionOf(largest).sizeMatches);
}

TEST(WordsTest, NamesAreShownWithTheirControlBytesAsHex) {
  EXPECT_EQ(image_words::ShowPath("plain/name.d88"), "plain/name.d88");
  EXPECT_EQ(image_words::ShowPath("a\x1b[31mb\x7f\n"), "a\\x1B[31mb\\x7F\\x0A");
  // Other bytes, UTF-8 and Shift-JIS alike, stay as they are.
  EXPECT_EQ(image_words::ShowPath("\xE3\x81\x82\x83\x51"), "\xE3\x81\x82\x83\x51");
}

// Every code the table decodes, single bytes and pairs, in code order: the
// encoder gives each character the first of its codes, and that code
// decodes back to it.
TEST(WordsTest, EachCharacterEncodesAsTheFirstCodeTheTableGives) {
  std::map<uint32_t, unsigned> first;
  for (unsigned code = 0; code <= 0xFFFF; ++code) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(code >> 8),
                                    static_cast<unsigned char>(code & 0xFF)};
    int length = 0;
    const unsigned char* p = code < 0x100 ? bytes + 1 : bytes;
    const uint32_t decoded = image_words::Cp932At(p, code < 0x100 ? 1 : 2, &length);
    if (decoded == image_words::kNoCp932Character || length != (code < 0x100 ? 1 : 2)) continue;
    first.emplace(decoded, code);
  }
  ASSERT_GT(first.size(), 7000u);
  for (const auto& [character, code] : first) {
    unsigned char out[2] = {0, 0};
    const int length = image_words::Cp932Code(character, out);
    ASSERT_EQ(length, code < 0x100 ? 1 : 2) << std::hex << character;
    const unsigned got = length == 1 ? out[0] : (unsigned(out[0]) << 8) | out[1];
    EXPECT_EQ(got, code) << std::hex << character;
  }
  // Strong cases: ASCII as itself, half-width katakana, a kanji, and the
  // NEC and IBM rows that repeat JIS X 0208's signs (the not sign at 0x81CA
  // is also 0xEEF9 and 0xFA54; the first wins).
  const struct {
    uint32_t character;
    unsigned code;
  } strong[] = {{'A', 0x41},      {'\\', 0x5C},     {0xFF71, 0xB1},   {0x30B2, 0x8351},
                {0x6F22, 0x8ABF}, {0xFFE2, 0x81CA}, {0x2235, 0x81E6}, {0x2160, 0x8754}};
  for (const auto& c : strong) {
    unsigned char out[2] = {0, 0};
    const int length = image_words::Cp932Code(c.character, out);
    const unsigned got = length == 1 ? out[0] : (unsigned(out[0]) << 8) | out[1];
    EXPECT_EQ(got, c.code) << std::hex << c.character;
  }
  // No code: a snowman, the yen sign (0x5C is the backslash here), past the BMP.
  unsigned char out[2] = {0x11, 0x22};
  for (uint32_t none : {0x2603u, 0xA5u, 0x1F600u}) {
    EXPECT_EQ(image_words::Cp932Code(none, out), 0) << std::hex << none;
  }
  EXPECT_EQ(out[0], 0x11);
}

}  // namespace
