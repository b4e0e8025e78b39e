// sorak's writer in-process: no file carries bytes of an earlier extraction.
#include "tool.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "d88_builder.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;

class ToolTest : public ::testing::Test {
 protected:
  // The cuts write to bare relative names, so each test runs inside its own temporary folder.
  void SetUp() override {
    m_previous = fs::current_path();
    fs::current_path(m_dir.path());
  }
  void TearDown() override {
    // This runs before m_dir is destroyed, so the process has left that folder and the global
    // g_image, which outlives the test, has let go of the image file.
    fs::current_path(m_previous);
    g_image.Open(nullptr);
  }
  d88test::TempDir m_dir;
  fs::path m_previous;
};

TEST_F(ToolTest, SavedSlicesHoldNothingOfEarlierExtractions) {
  d88test::DiskBuilder disk = d88test::StandardDisk(80, 2, 16, 1);
  // Track 43 is cylinder 21, head 1 (21 * 2 + 1). With three sectors left it supplies 768 of the
  // 4,096 bytes asked for below.
  auto shortTrack = d88test::StandardTrack(21, 1, 16, 1);
  shortTrack.resize(3);
  disk.Track(43, shortTrack);
  d88test::WriteFile(m_dir.File("image.d88"), disk.Build());
  ASSERT_TRUE(g_image.Open(m_dir.File("image.d88").c_str()));
  ASSERT_TRUE(g_image.SelectDisk(0));
  g_image.SetSectorRange(1, 16);

  ASSERT_TRUE(CutFile("DRIVER", 2, 1, 0, 1, 1, 0, 24576));
  // A short cut still returns true and shows only in this count, so its growth is what gets
  // checked.
  const int before = ShortFileCount();
  ASSERT_TRUE(CutFile("MUS07", 43, 21, 1, 1, 1, 0, 4096));
  EXPECT_EQ(ShortFileCount(), before + 1);
  Bytes mus07 = d88test::ReadFile("MUS07");
  Bytes expected;
  for (int r = 1; r <= 3; ++r)
    expected = d88test::Concat({expected, d88test::SectorData(43, r, 256)});
  expected.resize(4096, 0);
  EXPECT_EQ(mus07, expected);

  // The whole of DRIVER's former span now holds MUS07's run and zeros.
  ASSERT_TRUE(SaveBufferSlice("SLICE", 0, 24576));
  expected.resize(24576, 0);
  EXPECT_EQ(d88test::ReadFile("SLICE"), expected);

  // A cut with a skip saves what follows it.
  ASSERT_TRUE(CutFile("SKIPPED", 2, 1, 0, 1, 1, 256, 512));
  // Skipping 256 bytes passes over sector 1, leaving sectors 2 and 3.
  EXPECT_EQ(d88test::ReadFile("SKIPPED"),
            d88test::Concat({d88test::SectorData(2, 2, 256), d88test::SectorData(2, 3, 256)}));
}

TEST_F(ToolTest, SpansOutsideTheTransferBufferAreRefused) {
  // One byte too far: size - 10 + 11 is size + 1.
  EXPECT_FALSE(SaveBufferSlice("OUT", kTransferBufferSize - 10, 11));
  EXPECT_FALSE(SaveBufferSlice("OUT", -1, 10));
  EXPECT_FALSE(CutFile("OUT", 2, 1, 0, 1, 1, 0, kTransferBufferSize + 1));
  // A refusal must not leave even an empty file behind.
  EXPECT_FALSE(fs::exists("OUT"));
  // A span ending exactly at the buffer's end is still allowed.
  EXPECT_TRUE(SaveBufferSlice("EDGE", kTransferBufferSize - 10, 10));
  EXPECT_EQ(fs::file_size("EDGE"), 10u);
}

}  // namespace
