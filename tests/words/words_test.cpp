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

// The code of a character as bytes, 0 for none: Cp932Encode's answer.
int Cp932Code(uint32_t code, unsigned char out[2]) {
  uint8_t bytes[2];
  int length = 0;
  if (!image_words::Cp932Encode(code, bytes, &length)) return 0;
  for (int k = 0; k < length; ++k) out[k] = bytes[k];
  return length;
}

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
    const int length = Cp932Code(character, out);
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
    const int length = Cp932Code(c.character, out);
    const unsigned got = length == 1 ? out[0] : (unsigned(out[0]) << 8) | out[1];
    EXPECT_EQ(got, c.code) << std::hex << c.character;
  }
  // No code: a snowman, the yen sign (0x5C is the backslash here), past the BMP.
  unsigned char out[2] = {0x11, 0x22};
  for (uint32_t none : {0x2603u, 0xA5u, 0x1F600u}) {
    EXPECT_EQ(Cp932Code(none, out), 0) << std::hex << none;
  }
  EXPECT_EQ(out[0], 0x11);
}

}  // namespace

namespace {

TEST(Cp932Encode, EveryCharacterGoesBackToItsFirstCode) {
  int checked = 0;
  for (unsigned lead = 0; lead <= 0xFF; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      const unsigned char bytes[2] = {static_cast<unsigned char>(lead),
                                      static_cast<unsigned char>(trail)};
      int length = 0;
      const uint32_t code = image_words::Cp932At(bytes, 2, &length);
      if (code == image_words::kNoCp932Character || (length == 1 && trail != 0x40)) continue;
      uint8_t back[2] = {0, 0};
      int backLength = 0;
      ASSERT_TRUE(image_words::Cp932Encode(code, back, &backLength)) << std::hex << code;
      // The code it gives decodes to the same character, and is the first.
      int again = 0;
      EXPECT_EQ(image_words::Cp932At(back, size_t(backLength), &again), code);
      EXPECT_EQ(again, backLength);
      EXPECT_LE(backLength == 1 ? unsigned(back[0]) : unsigned(back[0] << 8 | back[1]),
                length == 1 ? lead : (lead << 8 | trail));
      ++checked;
    }
  }
  EXPECT_GT(checked, 7000);
  const struct {
    uint32_t code;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {'A', {0x41}},          {0xFF71, {0xB1}}, {0x6F22, {0x8A, 0xBF}},
      {0x2252, {0x81, 0xE0}},  // also at 0x8790 (NEC row 13): the first is given
      {0x2170, {0xEE, 0xEF}},  // small roman one, also at 0xFA40: the lower is first
  };
  for (const auto& c : cases) {
    uint8_t out[2] = {0, 0};
    int length = 0;
    ASSERT_TRUE(image_words::Cp932Encode(c.code, out, &length)) << std::hex << c.code;
    EXPECT_EQ(std::vector<uint8_t>(out, out + length), c.bytes) << std::hex << c.code;
  }
  uint8_t out[2];
  int length = 0;
  EXPECT_FALSE(image_words::Cp932Encode(0x1F600, out, &length));
  EXPECT_FALSE(image_words::Cp932Encode(0x00E9, out, &length));  // é: not in code page 932
}

TEST(NextUtf8, TakesWellFormedCharactersOnly) {
  const struct {
    std::string text;
    std::vector<uint32_t> codes;  // read until the first that is not one
  } cases[] = {
      {"A\xEF\xBD\xB1", {'A', 0xFF71}},
      {"\xE6\xBC\xA2x", {0x6F22, 'x'}},
      {"\xF0\x9F\x98\x80", {0x1F600}},
      {"\xC0\xAF", {}},          // overlong
      {"\xED\xA0\x80", {}},      // a surrogate
      {"\xE6\xBC", {}},          // cut short
      {"a\x80", {'a'}},          // a lone continuation byte
      {"\xF4\x90\x80\x80", {}},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> got;
    size_t at = 0;
    uint32_t code = 0;
    while (image_words::NextUtf8(c.text, &at, &code)) got.push_back(code);
    EXPECT_EQ(got, c.codes) << c.text;
  }
}

}  // namespace
