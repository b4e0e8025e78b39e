/*
 * Checks that ImageStream, which reads a file through a window of kWindowSize bytes, gives the
 * bytes the file holds wherever a read starts or ends. The fixture writes known bytes to a
 * temporary file and opens it, and its Read and Expected helpers give the stream's answer and the
 * right one for the same range.
 */
#include <d88reader/detail/image_stream.h>
#include <gtest/gtest.h>

#include <random>

#include "d88_builder.h"
#include "test_files.h"

namespace {

using d88test::Bytes;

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
    // The extra byte keeps data() pointing at real storage when len is zero or negative; the
    // buffer is then cut to the count ReadAt returned.
    Bytes out(size_t(len > 0 ? len : 0) + 1, 0xEE);
    out.resize(size_t(m_stream.ReadAt(pos, out.data(), len)));
    return out;
  }

  // Clamps as a read should: 16 bytes from size - 5 give 5. A negative pos is not handled here, so
  // callers must not pass one.
  Bytes Expected(int64_t pos, int64_t len) {
    const int64_t size = int64_t(m_bytes.size());
    if (pos >= size || len <= 0) return {};
    const int64_t end = pos + len < size ? pos + len : size;
    return Bytes(m_bytes.begin() + pos, m_bytes.begin() + end);
  }

  // Members are destroyed in reverse order, so the stream goes before the directory that holds its
  // file.
  d88test::TempDir m_dir;
  std::string m_path;
  Bytes m_bytes;
  ImageStream m_stream;
};

TEST_F(ImageStreamTest, ReadsMatchTheFileWhereverTheyLand) {
  const int64_t size = int64_t(m_bytes.size());
  const int64_t w = ImageStream::kWindowSize;
  const struct {
    int64_t pos;
    int64_t len;
  } cases[] = {{0, 16},        {w - 3, 10},    {w - 1, w + 2},  {0, size},
               {size - 5, 16}, {size, 4},      {size + 100, 4}, {5, 0},
               {2 * w, w},     {1, 2 * w + 7}, {w + 17, 688},   {size - 1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(Read(c.pos, c.len), Expected(c.pos, c.len)) << "pos " << c.pos << " len " << c.len;
  }
  // A fixed seed repeats the same reads on each run; positions reach size + 63, so some start past
  // the end.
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
  // A peek at 2 * w - 15 has its last byte at 2 * w, just over a window edge, and one at size - 16
  // ends exactly with the file.
  for (int64_t pos : {int64_t(0), w - 8, w, 2 * w - 15, size - 16, int64_t(100)}) {
    const uint8_t* bytes = m_stream.Peek(pos, 16);
    ASSERT_NE(bytes, nullptr) << pos;
    EXPECT_EQ(Bytes(bytes, bytes + 16), Expected(pos, 16)) << pos;
  }
  // A peek gives the full length or null: here 15 bytes are left of the 16 asked for.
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

TEST_F(ImageStreamTest, SeesTheFileAnewAfterTheWindowIsDropped) {
  // This read comes before the rewrite, so that old bytes may be in the window when it is dropped.
  EXPECT_EQ(Read(0, 4).size(), 4u);
  d88test::WriteFile(m_path, Bytes{0x01, 0x02});
  m_stream.DropWindow();
  EXPECT_EQ(Read(0, 4), (Bytes{0x01, 0x02}));
}

TEST(ImageStreamOpen, FailsOnMissingFilesAndFolders) {
  d88test::TempDir dir;
  ImageStream stream;
  EXPECT_FALSE(stream.Open(dir.File("missing.d88").c_str()));
  EXPECT_FALSE(stream.Open(dir.path().c_str()));
  EXPECT_FALSE(stream.IsOpen());
}

}  // namespace
