// sorak's run in-process: files are cut into the one transfer buffer, and no
// file carries bytes of an earlier run's.
#include "tool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "test_files.h"

namespace {

using d88test::Bytes;

class ToolTest : public ::testing::Test {
 protected:
  void TearDown() override { m_image->Open(nullptr); }

  // Runs sorak on image into out/ as the tool does, quiet.
  int Cut(const Bytes& image) {
    const std::string path = m_dir.File("image.d88");
    d88test::WriteFile(path, image);
    cli::ImageSource source;
    int error = 0;
    EXPECT_EQ(cli::OpenImage(*m_image, path.c_str(), &source, &error), cli::ImageOpen::kOk);
    RunOptions options;
    options.image = path.c_str();
    options.outputDir = m_out.c_str();
    options.quiet = true;
    options.transfer = m_transfer.data();
    testing::internal::CaptureStderr();
    const int status = RunExtraction(*m_image, source, options);
    m_err = testing::internal::GetCapturedStderr();
    return status;
  }

  // One reader and one transfer buffer for every run, as the tool's.
  std::unique_ptr<D88Image> m_image = std::make_unique<D88Image>();
  std::vector<uint8_t> m_transfer = std::vector<uint8_t>(kTransferBufferSize);
  d88test::TempDir m_dir;
  std::string m_out = m_dir.File("out");
  std::string m_err;
};

TEST_F(ToolTest, FilesHoldNothingOfAnEarlierRun) {
  // DRIVER's and MUS07's bytes are in the buffer after the first run; the
  // second image has neither a track 2 nor more than three sectors on 43.
  ASSERT_EQ(Cut(d88test::StandardDisk(80, 2, 16, 1).Build()), 0);
  d88test::DiskBuilder disk = d88test::StandardDisk(80, 2, 16, 1);
  auto shortTrack = d88test::StandardTrack(21, 1, 16, 1);
  shortTrack.resize(3);
  disk.Track(43, shortTrack).TableEntry(2, 0);
  EXPECT_EQ(Cut(disk.Build()), 2);
  Bytes mus07;
  for (int r = 1; r <= 3; ++r) mus07 = d88test::Concat({mus07, d88test::SectorData(43, r, 256)});
  mus07.resize(4096, 0);
  EXPECT_EQ(d88test::ReadFile(m_out + "/MUS07"), mus07);
  // The run stops at once: all of DRIVER is zeros, none of it the last run's.
  EXPECT_EQ(d88test::ReadFile(m_out + "/DRIVER"), Bytes(24576, 0));
  EXPECT_NE(m_err.find("sorak: " + m_out + "/DRIVER: 0 of 24576 bytes read"), std::string::npos)
      << m_err;
}

}  // namespace
