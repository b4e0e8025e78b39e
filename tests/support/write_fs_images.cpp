// write_fs_images FOLDER: writes a disk of each file system the tools read
// (the showcases the tests use) into FOLDER, made if missing, to try the tools on by hand
// and to show in the README.
#include <cstdio>
#include <filesystem>
#include <string>

#include "d88_builder.h"
#include "f_basic_images.h"
#include "fat12_images.h"
#include "hu_basic_images.h"
#include "n88_basic_images.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: write_fs_images FOLDER\n", stderr);
    return 1;
  }
  const std::string folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::u8path(folder), error);
  d88test::WriteFile(folder + "/fat12.d88", d88test::Fat12Showcase());
  d88test::WriteFile(folder + "/f-basic.d88", d88test::FBasicShowcase());
  d88test::WriteFile(folder + "/n88-basic.d88", d88test::N88BasicShowcase());
  d88test::WriteFile(folder + "/hu-basic.d88", d88test::HuBasicShowcase());
  return 0;
}
