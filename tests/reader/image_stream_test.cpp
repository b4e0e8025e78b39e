/*
 * Checks how ImageStream serves byte ranges of an image, either from a file through a window of
 * kWindowSize bytes or straight from a caller's memory. Known bytes are written to a file, and
 * what ReadAt and Peek return is compared with the same slice of those bytes. ReadAt may come back
 * short at the end of the image, Peek gives the whole range or null, and Held tells how much of a
 * range exists. The extreme cases run against both sources, and the last test separates a failed
 * read from the end of the file.
 */
#include <d88reader/detail/image_stream.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <random>

#include "d88_builder.h"
#include "test_files.h"

namespace {

using d88reader::detail::ImageStream;
using d88test::Bytes;

// m_bytes is the reference copy of what the file at m_path holds, so a test that rewrites the file
// can no longer use Expected. m_stream is declared after m_dir and is therefore destroyed before
// it.
class ImageStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Larger than two windows, so reads cross window edges and refill.
    m_bytes = d88test::SectorData(7, 3, int(ImageStream::kWindowSize * 2 + 1234));
    m_path = m_dir.File("bytes.bin");
    d88test::WriteFile(m_path, m_bytes);
    ASSERT_TRUE(m_stream.Open(m_path.c_str()));
  }

  Bytes Read(int64_t pos, int64_t len) {
    // The spare byte gives ReadAt a real destination even when len is zero or negative. The result
    // is cut to the count ReadAt returns, which therefore has to be 0 and not negative when a read
    // is refused.
    Bytes out(size_t(len > 0 ? len : 0) + 1, 0xEE);
    out.resize(size_t(m_stream.ReadAt(pos, out.data(), len)));
    return out;
  }

  // Clips the range to the file: at size - 5 a length of 16 gives the last 5 bytes. It is meant
  // for ordinary values, as pos must not be negative and pos + len must not overflow.
  Bytes Expected(int64_t pos, int64_t len) {
    const int64_t size = int64_t(m_bytes.size());
    if (pos >= size || len <= 0) return {};
    const int64_t end = pos + len < size ? pos + len : size;
    return Bytes(m_bytes.begin() + pos, m_bytes.begin() + end);
  }

  d88test::TempDir m_dir;
  std::string m_path;
  Bytes m_bytes;
  d88reader::detail::ImageStream m_stream;
};

TEST_F(ImageStreamTest, ReadsMatchTheFileWhereverTheyLand) {
  const int64_t size = int64_t(m_bytes.size());
  const int64_t w = ImageStream::kWindowSize;
  // Counting windows from 0, {w - 3, 10} takes 3 bytes before the first edge and 7 after it, while
  // {w - 1, w + 2} covers one byte, a full window and one byte more.
  const struct {
    int64_t pos;
    int64_t len;
  } cases[] = {{0, 16},        {w - 3, 10},    {w - 1, w + 2},  {0, size},
               {size - 5, 16}, {size, 4},      {size + 100, 4}, {5, 0},
               {2 * w, w},     {1, 2 * w + 7}, {w + 17, 688},   {size - 1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(Read(c.pos, c.len), Expected(c.pos, c.len)) << "pos " << c.pos << " len " << c.len;
  }
  // The fixed seed repeats the same reads on each run. Positions go up to size + 63, so some reads
  // start past the end, and lengths run from 0 to 4999.
  std::mt19937 random(42);
  for (int i = 0; i < 2000; ++i) {
    const int64_t pos = int64_t(random() % uint32_t(size + 64));
    const int64_t len = int64_t(random() % 5000);
    ASSERT_EQ(Read(pos, len), Expected(pos, len)) << "pos " << pos << " len " << len;
  }
}

TEST_F(ImageStreamTest, PeekShowsTheFileBytesOrNothing) {
  const int64_t size = int64_t(m_bytes.size());
  const int64_t w = ImageStream::kWindowSize;
  // At w - 8 the 16 bytes lie half on each side of a window edge, and at 2 * w - 15 only the last
  // one is past it. size - 16 is the last position where 16 bytes still fit, which is why size -
  // 15 below gives null.
  for (int64_t pos : {int64_t(0), w - 8, w, 2 * w - 15, size - 16, int64_t(100)}) {
    const uint8_t* bytes = m_stream.Peek(pos, 16);
    ASSERT_NE(bytes, nullptr) << pos;
    EXPECT_EQ(Bytes(bytes, bytes + 16), Expected(pos, 16)) << pos;
  }
  EXPECT_EQ(m_stream.Peek(size - 15, 16), nullptr);
  EXPECT_EQ(m_stream.Peek(size, 1), nullptr);
  EXPECT_EQ(m_stream.Peek(-1, 16), nullptr);
  EXPECT_EQ(m_stream.Peek(0, w + 1), nullptr);
  EXPECT_EQ(m_stream.Peek(0, 0), nullptr);
  // A failed peek leaves reads working.
  EXPECT_EQ(Read(w + 3, 40), Expected(w + 3, 40));
}

TEST_F(ImageStreamTest, RefusesNegativeOffsetsAndClosedStreams) {
  EXPECT_TRUE(Read(-1, 16).empty());
  m_stream.Close();
  EXPECT_FALSE(m_stream.IsOpen());
  EXPECT_TRUE(Read(0, 16).empty());
}

// The first read lets the stream hold old bytes, then the file shrinks to two. After DropWindow a
// read of 4 must return just the new 2, so nothing learnt about the old contents or length may
// survive.
TEST_F(ImageStreamTest, SeesTheFileAnewAfterTheWindowIsDropped) {
  EXPECT_EQ(Read(0, 4).size(), 4u);
  d88test::WriteFile(m_path, Bytes{0x01, 0x02});
  m_stream.DropWindow();
  EXPECT_EQ(Read(0, 4), (Bytes{0x01, 0x02}));
}

// On POSIX systems a folder can be opened for reading, so a successful system open is not enough
// to accept a path.
TEST(ImageStreamOpen, FailsOnMissingFilesAndFolders) {
  d88test::TempDir dir;
  ImageStream stream;
  EXPECT_FALSE(stream.Open(dir.File("missing.d88").c_str()));
  EXPECT_FALSE(stream.Open(dir.path().c_str()));
  EXPECT_FALSE(stream.IsOpen());
}

// Any int64_t position, length and anchor: nothing overflows, nothing is
// read outside the image or the destination, on a file and in memory.
TEST(ImageStreamExtremes, EveryArgumentIsSafe) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const int64_t w = ImageStream::kWindowSize;
  const Bytes bytes = d88test::SectorData(5, 9, int(w + 300));
  const int64_t size = int64_t(bytes.size());
  d88test::TempDir dir;
  const std::string path = dir.File("bytes.bin");
  d88test::WriteFile(path, bytes);

  // kMax - 4 plus 10 would overflow by 6, while w plus kMax - w lands exactly on kMax. As size is
  // w + 300, {0, w + 1} lies inside the image and exceeds only the window.
  const struct {
    int64_t pos, len, anchor;
  } cases[] = {
      {kMax, 1, -1},
      {kMax, kMax, 0},
      {kMax - 4, 10, kMax - 4},
      {kMax - 16, 16, 0},
      {0, kMax, 0},
      {size - 5, kMax, 0},
      {size, kMax, size},
      {kMin, 10, 0},
      {kMin, kMax, kMin},
      {-1, kMax, -1},
      {10, kMin, 0},
      {10, -1, 0},
      {10, 0, 0},
      {kMax / 2, kMax / 2 + 10, 0},
      {w, kMax - w, 0},
      {100, 16, kMax},
      {100, 16, kMin},
      {size - 16, 16, kMin},
      {0, w, kMax},
      {0, w + 1, 0},
      {size - 1, 1, kMax - 1},
      {4 * size, 16, 4 * size - 16},
  };
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "memory" : "file");
    ImageStream stream;
    ASSERT_TRUE(inMemory ? stream.OpenMemory(bytes.data(), bytes.size())
                         : stream.Open(path.c_str()));
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "pos " << c.pos << " len " << c.len << " anchor " << c.anchor);
      // What the image holds of the range, worked out without overflow.
      int64_t held = 0;
      // Comparing len with size - pos avoids the sum pos + len. For pos size - 5 and len kMax the
      // difference is 5, so held is 5.
      if (c.pos >= 0 && c.len > 0 && c.pos < size)
        held = c.len < size - c.pos ? c.len : size - c.pos;
      // One byte more than the image keeps dst[held] valid even when the whole image is read. It
      // must still be 0xEE afterwards, which shows that ReadAt wrote nothing past its count.
      Bytes dst(size_t(size) + 1, 0xEE);
#ifdef _WIN32
      // Windows checks the whole destination of a read: a length past its
      // room is the caller's fault there, not a case to try.
      const bool read = inMemory || c.len <= int64_t(dst.size());
#else
      const bool read = true;
#endif
      if (read) {
        ASSERT_EQ(stream.ReadAt(c.pos, dst.data(), c.len), held);
        if (held > 0) {
          EXPECT_TRUE(std::equal(dst.begin(), dst.begin() + held, bytes.begin() + c.pos));
        }
        EXPECT_EQ(dst[size_t(held)], 0xEE);
      }
      EXPECT_EQ(stream.Held(c.pos, c.len), held);
      const uint8_t* peeked = stream.Peek(c.pos, c.len, c.anchor);
      // A peek is all or nothing. From a file the range must also fit one window, so {0, w + 1}
      // gives null there but a pointer in memory.
      const bool whole = held > 0 && held == c.len && (inMemory || c.len <= w);
      ASSERT_EQ(peeked != nullptr, whole);
      if (whole) {
        EXPECT_TRUE(std::equal(peeked, peeked + c.len, bytes.begin() + c.pos));
      }
      // A range that is refused or cut short is not an I/O error.
      EXPECT_EQ(stream.Error(), 0);
    }
  }
}

TEST(ImageStreamExtremes, HeldCountsTheBytesUpToTheEndOfAFile) {
  const Bytes bytes = d88test::SectorData(1, 2, 5000);
  d88test::TempDir dir;
  const std::string path = dir.File("bytes.bin");
  d88test::WriteFile(path, bytes);
  // The held count is the smaller of len and 5000 - pos: from 1234 that leaves 3766 of the 65535
  // asked for.
  const struct {
    int64_t pos, len, held;
  } cases[] = {{0, 5000, 5000},     {0, 5001, 5000},  {4999, 100, 1}, {5000, 10, 0},
               {1234, 65535, 3766}, {6000, 65535, 0}, {3, 1, 1},      {4000, 999, 999}};
  // Each case from a fresh stream, so that nothing read before tells it.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pos " << c.pos << " len " << c.len);
    ImageStream stream;
    ASSERT_TRUE(stream.Open(path.c_str()));
    EXPECT_EQ(stream.Held(c.pos, c.len), c.held);
    EXPECT_EQ(stream.Held(c.pos, c.len), c.held);  // again, from what it learnt
  }
}

// Offset 0 of /proc/self/mem is not mapped, so the file opens but reading there fails. ReadAt
// returns 0, just as at the end of a file, and only Error tells the two apart. Close clears the
// error.
TEST(ImageStreamExtremes, AFailedReadIsNotTheEndOfTheFile) {
#ifdef __linux__
  ImageStream stream;
  ASSERT_TRUE(stream.Open("/proc/self/mem"));
  EXPECT_EQ(stream.Error(), 0);
  uint8_t buf[16];
  EXPECT_EQ(stream.ReadAt(0, buf, 16), 0);
  EXPECT_EQ(stream.Error(), EIO);
  stream.Close();
  EXPECT_EQ(stream.Error(), 0);
#else
  GTEST_SKIP() << "needs /proc/self/mem";
#endif
}

}  // namespace
