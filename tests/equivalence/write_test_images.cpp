// Writes every image the tests build into the folder given (made if
// missing), one file each under a stable name (d88test::EveryTestImage), and
// prints the names one per line: the inputs of the equivalence run
// (tests/equivalence/compare).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <string>

#include "d88_builder.h"
#include "test_images.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: write_test_images FOLDER\n", stderr);
    return 1;
  }
  try {
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);
    std::set<std::string> names;
    for (const d88test::NamedImage& image : d88test::EveryTestImage()) {
      if (!names.insert(image.name).second) {
        std::fprintf(stderr, "write_test_images: %s named twice\n", image.name.c_str());
        return 1;
      }
      d88test::WriteFile(folder + "/" + image.name, image.bytes);
      std::printf("%s\n", image.name.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "write_test_images: %s\n", e.what());
    return 1;
  }
  return 0;
}
