// The words both tools use about a record, from its condition decoded once:
// the listing's flags and the marked lines must agree on every status,
// mark, density, size and cut; and names are shown as the tools print them.
#include <d88reader/d88_image.h>
#include <gtest/gtest.h>
#include <words/image_words.h>
#include <words/show.h>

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

}  // namespace
