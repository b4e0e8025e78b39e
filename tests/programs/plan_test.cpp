/*
 * Checks the built-in plan entry by entry, then cuts single runs in-process from small images made
 * for each test. CutRun fills a caller's buffer and reports through a PlannedRun which sectors it
 * took; the tests compare the buffer, the return value and the spans. PlanRun must give the same
 * spans for the same entry without a buffer. Buffers start out as 0xEE, so a byte that was left
 * alone can be told from one set to zero.
 */
#include <core/run.h>
#include <gtest/gtest.h>
#include <plans/plan_text.h>

#include <cstring>

#include "image_fixture.h"
#include "tool.h"

namespace {

using d88test::Bytes;

TEST(Plan, CutsDriverThenTheNineMusFilesFromTheirTracks) {
  const std::vector<plans::File>& files = plans::Builtin().files;
  ASSERT_EQ(files.size(), 10u);
  std::vector<plans::Run> plan;
  for (const plans::File& file : files) {
    ASSERT_EQ(file.runs.size(), 1u);
    EXPECT_EQ(file.length, file.runs.front().length);
    EXPECT_EQ(file.cause, "");
    plan.push_back(file.runs.front());
  }
  // The track is c * 2 + h, as 21 * 2 + 1 = 43 for MUS07. DRIVER's 24576 bytes are 96 sectors,
  // tracks 2 to 7. MUS00 starts at sector 13 of track 78, so it shares that track's last four
  // sectors with MUS06 and goes on into MUS01's track 79.
  const struct {
    const char* name;
    int track, c, h, r, length;
  } expected[] = {{"DRIVER", 2, 1, 0, 1, 24576}, {"MUS00", 78, 39, 0, 13, 4096},
                  {"MUS01", 79, 39, 1, 1, 4096}, {"MUS02", 74, 37, 0, 1, 4096},
                  {"MUS03", 75, 37, 1, 1, 4096}, {"MUS04", 76, 38, 0, 1, 4096},
                  {"MUS05", 77, 38, 1, 1, 4096}, {"MUS06", 78, 39, 0, 1, 4096},
                  {"MUS07", 43, 21, 1, 1, 4096}, {"MUS08", 71, 35, 1, 1, 4096}};
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(files[size_t(i)].path, expected[i].name);
    EXPECT_EQ(plan[size_t(i)].Track(), expected[i].track);
    EXPECT_EQ(plan[size_t(i)].c, expected[i].c);
    EXPECT_EQ(plan[size_t(i)].h, expected[i].h);
    EXPECT_EQ(plan[size_t(i)].r, expected[i].r);
    EXPECT_EQ(plan[size_t(i)].n, 1);
    EXPECT_EQ(plan[size_t(i)].skip, 0);
    EXPECT_EQ(plan[size_t(i)].length, expected[i].length);
    // Skipped bytes pass through the buffer too, so the sum has to fit, not the length alone.
    EXPECT_LE(plan[size_t(i)].skip + plan[size_t(i)].length, kTransferBufferSize);
    EXPECT_EQ(plan[size_t(i)].shape.firstSector, 1);
    EXPECT_EQ(plan[size_t(i)].shape.lastSector, 16);
    EXPECT_EQ(plan[size_t(i)].shape.heads, 2);
  }
}

using CutRunTest = ImageTest;

// A run as tests want it: from 1/0/1 of the usual shape.
plans::Run Entry(int skip, int length) {
  plans::Run e;
  e.c = 1;
  e.r = 1;
  e.n = 1;
  e.skip = skip;
  e.length = length;
  e.shape = D88Image::RunShape{1, 16, 2};
  return e;
}

TEST_F(CutRunTest, BytesTheRunDidNotFillAreZero) {
  auto track = d88test::StandardTrack(1, 0, 16, 1);
  track[2].data.resize(100);  // the run stops at sector 3, after copying its 100 bytes
  D88Image& image = OpenDisk(d88test::DiskBuilder().Track(2, track).Build());
  // 16 bytes more than the room CutRun is told of, to catch a write past its end.
  Bytes buf(4096 + 16, 0xEE);
  PlannedRun run;
  EXPECT_EQ(CutRun(image, Entry(0, 4096), buf.data(), 4096, &run), 512);
  Bytes expected =
      d88test::Concat({d88test::SectorData(2, 1, 256), d88test::SectorData(2, 2, 256)});
  // Just the two whole sectors count, 512 bytes. The places of the short sector's 100 bytes must
  // read as zeros like the rest.
  expected.resize(4096, 0);
  expected.resize(4096 + 16, 0xEE);  // nothing past the run is touched
  EXPECT_EQ(buf, expected);
  // Its spans: the two sectors taken, and the short one that ended it.
  ASSERT_EQ(run.spans.size(), 3u);
  EXPECT_FALSE(run.spans[2].whole);
  EXPECT_EQ(run.outcome.endR, 3);

  Bytes none(300, 0xEE);
  // Track 4 * 2 + 1 = 9, which this disk lacks. `run` still holds the spans of the cut before, so
  // the empty list below shows that CutRun starts it afresh.
  plans::Run elsewhere = Entry(0, 256);
  elsewhere.c = 4;
  elsewhere.h = 1;
  EXPECT_EQ(CutRun(image, elsewhere, none.data(), none.size(), &run), 0);
  EXPECT_EQ(Bytes(none.begin(), none.begin() + 256), Bytes(256, 0));
  EXPECT_TRUE(run.spans.empty());
  EXPECT_EQ(CutRun(image, Entry(0, 0), none.data(), none.size(), &run), 0);
  // The room was 300 bytes but the run 256, so byte 256 keeps its guard value, and a run of length
  // 0 adds nothing.
  EXPECT_EQ(none[256], 0xEE);
}

TEST_F(CutRunTest, ASkipDropsTheRunsFirstBytesAndTheRoomMustHoldThem) {
  D88Image& image = OpenDisk(d88test::StandardDisk(80, 2, 16, 1).Build());
  Bytes buf(1024, 0xEE);
  PlannedRun run;
  // 100 bytes into sector 1 to 100 bytes into sector 3: a part of each end.
  EXPECT_EQ(CutRun(image, Entry(100, 512), buf.data(), buf.size(), &run), 512);
  const Bytes run612 = d88test::RunData(2, 1, 612);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 512), Bytes(run612.begin() + 100, run612.end()));
  EXPECT_EQ(run.spans.size(), 3u);
  // Spans count from the run's start, skipped bytes included: 256 + 256 + 100 = 612.
  EXPECT_EQ(run.spans[2].length, 612 - 512);
  // The skipped bytes land in the room first: too little room cuts nothing.
  Bytes small(600, 0xEE);
  // The 512 bytes of the file would fit in 600, but 100 + 512 = 612 do not. The answer is -1,
  // apart from the 0 of a run that found nothing.
  EXPECT_EQ(CutRun(image, Entry(100, 512), small.data(), small.size(), &run), -1);
  EXPECT_EQ(small, Bytes(600, 0xEE));
  // A put plans the same spans without reading a byte.
  const PlannedRun planned = plans::PlanRun(image, Entry(100, 512));
  // taken includes the skip, 612, where CutRun returned the 512 left after it.
  EXPECT_EQ(planned.outcome.taken, 612);
  ASSERT_EQ(planned.spans.size(), 3u);
  EXPECT_EQ(planned.spans[1].record.dataOffset, run.spans[1].record.dataOffset);
}

}  // namespace
