/*
 * Checks that ReadLE16 and ReadLE32 take the first byte as the least significant, comparing raw
 * bytes with the number they spell: 0x01, 0x02 is 1 + 2 * 256 = 513.
 */
#include <d88reader/d88_format.h>
#include <gtest/gtest.h>

namespace {

TEST(LittleEndian, DecodesSixteenBitValues) {
  const struct {
    uint8_t bytes[2];
    uint16_t value;
  } cases[] = {{{0x01, 0x02}, 513},
               {{0xFF, 0x00}, 255},
               {{0x00, 0x80}, 0x8000},
               {{0xFF, 0xFF}, 0xFFFF},
               {{0x10, 0x00}, 16}};
  for (const auto& c : cases) EXPECT_EQ(ReadLE16(c.bytes), c.value);
}

// A last byte of 0x80 or more sets bit 31, so the result must stay unsigned.
TEST(LittleEndian, DecodesThirtyTwoBitValues) {
  const struct {
    uint8_t bytes[4];
    uint32_t value;
  } cases[] = {{{0xB0, 0x02, 0x00, 0x00}, 688},
               {{0x01, 0x02, 0x03, 0x84}, 0x84030201u},
               {{0x00, 0x00, 0x00, 0x80}, 0x80000000u},
               {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu}};
  for (const auto& c : cases) EXPECT_EQ(ReadLE32(c.bytes), c.value);
}

}  // namespace
