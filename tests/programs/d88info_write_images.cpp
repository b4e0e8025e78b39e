// Writes every hostile d88info test image into the folder given, for the
// check that runs a real JSON parser over the listings.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "d88info_images.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: d88info_write_images FOLDER\n", stderr);
    return 1;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    for (const d88infotest::NamedImage& image : d88infotest::HostileImages()) {
      d88test::WriteFile(std::string(argv[1]) + "/" + image.name, image.bytes);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "d88info_write_images: %s\n", e.what());
    return 1;
  }
  return 0;
}
