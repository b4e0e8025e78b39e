// Writes built images to a temporary file and opens them with a reader.
#ifndef SORAK_TESTS_IMAGE_FIXTURE_H
#define SORAK_TESTS_IMAGE_FIXTURE_H

#include <d88reader/d88_image.h>
#include <gtest/gtest.h>

#include <memory>

#include "d88_builder.h"
#include "test_files.h"

class ImageTest : public ::testing::Test {
 protected:
  // Writes bytes as the image file and opens it with a new reader.
  D88Image& Open(const d88test::Bytes& bytes) {
    d88test::WriteFile(m_path, bytes);
    m_image = std::make_unique<D88Image>();
    EXPECT_TRUE(m_image->Open(m_path.c_str()));
    return *m_image;
  }
  // The same, then selects disk 0 and expects that to succeed.
  D88Image& OpenDisk(const d88test::Bytes& bytes) {
    D88Image& image = Open(bytes);
    EXPECT_TRUE(image.SelectDisk(0));
    return image;
  }

  d88test::TempDir m_dir;
  std::string m_path = m_dir.File("image.d88");
  std::unique_ptr<D88Image> m_image;
};

#endif  // SORAK_TESTS_IMAGE_FIXTURE_H
