// Writes built images to a temporary file and opens them with a reader,
// from the file or from the same bytes in memory.
#ifndef SORAK_TESTS_IMAGE_FIXTURE_H
#define SORAK_TESTS_IMAGE_FIXTURE_H

#include <d88reader/d88_image.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "d88_builder.h"
#include "test_files.h"

// Where a test's reader takes the image from.
enum class ImageSource { kFile, kMemory };

inline std::ostream& operator<<(std::ostream& out, ImageSource source) {
  return out << (source == ImageSource::kFile ? "file" : "memory");
}

#ifdef __linux__
// Descriptors this process holds open, to show that none leaks.
inline size_t OpenDescriptorCount() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}
#endif

class ImageTest : public ::testing::Test {
 protected:
  // Writes bytes as the image file and opens it with a new reader (from the
  // file, or from a copy of the bytes that lives as long as the reader).
  D88Image& Open(const d88test::Bytes& bytes) {
    d88test::WriteFile(m_path, bytes);
    m_image.reset();
    m_bytes = bytes;
    m_image = std::make_unique<D88Image>();
    if (m_source == ImageSource::kMemory) {
      EXPECT_TRUE(m_image->OpenMemory(m_bytes.data(), m_bytes.size()));
    } else {
      EXPECT_TRUE(m_image->Open(m_path.c_str()));
    }
    return *m_image;
  }
  // The same, then selects disk 0 and expects that to succeed.
  D88Image& OpenDisk(const d88test::Bytes& bytes) {
    D88Image& image = Open(bytes);
    EXPECT_TRUE(image.SelectDisk(0));
    return image;
  }

  ImageSource m_source = ImageSource::kFile;
  d88test::TempDir m_dir;
  std::string m_path = m_dir.File("image.d88");
  d88test::Bytes m_bytes;
  std::unique_ptr<D88Image> m_image;
};

// An ImageTest run once with the image in a file and once in memory: both
// must give the same results.
class ImageSourceTest : public ImageTest, public ::testing::WithParamInterface<ImageSource> {
 protected:
  ImageSourceTest() { m_source = GetParam(); }
};

inline std::string SourceName(const ::testing::TestParamInfo<ImageSource>& param) {
  return param.param == ImageSource::kFile ? "File" : "Memory";
}

#define D88_INSTANTIATE_SOURCES(suite) \
  INSTANTIATE_TEST_SUITE_P(            \
      Sources, suite, ::testing::Values(ImageSource::kFile, ImageSource::kMemory), SourceName)

#endif  // SORAK_TESTS_IMAGE_FIXTURE_H
