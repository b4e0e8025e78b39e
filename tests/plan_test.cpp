/*
 * Checks the fixed table that BuildPlan fills, field by field, and how ReadRunZeroFilled leaves
 * its buffer when a run ends early or finds nothing. The second part builds a one-track disk
 * through the ImageTest fixture and fills the buffers with 0xEE first, so bytes that were zeroed,
 * copied or left alone can be told apart.
 */
#include "plan.h"

#include <gtest/gtest.h>

#include <cstring>

#include "image_fixture.h"

namespace {

using d88test::Bytes;

TEST(Plan, CutsDriverThenTheNineMusFilesFromTheirTracks) {
  Extraction plan[kPlanSize];
  BuildPlan(plan);
  const struct {
    const char* name;
    int track, c, h, r, length;
  } expected[] = {{"DRIVER", 2, 1, 0, 1, 24576}, {"MUS00", 78, 39, 0, 13, 4096},
                  {"MUS01", 79, 39, 1, 1, 4096}, {"MUS02", 74, 37, 0, 1, 4096},
                  {"MUS03", 75, 37, 1, 1, 4096}, {"MUS04", 76, 38, 0, 1, 4096},
                  {"MUS05", 77, 38, 1, 1, 4096}, {"MUS06", 78, 39, 0, 1, 4096},
                  {"MUS07", 43, 21, 1, 1, 4096}, {"MUS08", 71, 35, 1, 1, 4096}};
  // Both arrays are indexed together, so expected needs a row for each of the kPlanSize entries.
  for (int i = 0; i < kPlanSize; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(plan[i].name, expected[i].name);
    EXPECT_EQ(plan[i].track, expected[i].track);
    EXPECT_EQ(plan[i].c, expected[i].c);
    EXPECT_EQ(plan[i].h, expected[i].h);
    EXPECT_EQ(plan[i].r, expected[i].r);
    EXPECT_EQ(plan[i].n, 1);
    EXPECT_EQ(plan[i].skip, 0);
    EXPECT_EQ(plan[i].length, expected[i].length);
    EXPECT_LE(plan[i].skip + plan[i].length, kTransferBufferSize);
  }
}

using ZeroFillTest = ImageTest;

TEST_F(ZeroFillTest, BytesTheRunDidNotFillAreZero) {
  auto track = d88test::StandardTrack(1, 0, 16, 1);
  track[2].data.resize(100);  // the run stops at sector 3, after copying its 100 bytes
  D88Image& image = OpenDisk(d88test::DiskBuilder().Track(2, track).Build());
  image.SetSectorRange(1, 16);
  Bytes buf(4096 + 16, 0xEE);
  // Two full sectors of 256 bytes count, making 512; the 100 bytes of the short third are neither
  // counted nor left behind, since zeros start at 512.
  EXPECT_EQ(ReadRunZeroFilled(image, 2, 1, 0, 1, 1, buf.data(), 4096), 512);
  Bytes expected =
      d88test::Concat({d88test::SectorData(2, 1, 256), d88test::SectorData(2, 2, 256)});
  expected.resize(4096, 0);
  expected.resize(4096 + 16, 0xEE);  // nothing past the run is touched
  EXPECT_EQ(buf, expected);

  Bytes none(300, 0xEE);
  // The disk has no track 9, so nothing is read and the 256 bytes asked for become zero.
  EXPECT_EQ(ReadRunZeroFilled(image, 9, 4, 1, 1, 1, none.data(), 256), 0);
  EXPECT_EQ(Bytes(none.begin(), none.begin() + 256), Bytes(256, 0));
  EXPECT_EQ(ReadRunZeroFilled(image, 2, 1, 0, 1, 1, none.data(), 0), 0);
  // Byte 256 lies past the first request, and the request for 0 bytes must not touch it either.
  EXPECT_EQ(none[256], 0xEE);
}

}  // namespace
