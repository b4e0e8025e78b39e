// Writes the images the browser test cuts besides the sample: a copy of the
// sample whose sector 1/0/1 carries a data-CRC error status and whose sector
// 1/0/2 carries a deleted-data mark, a copy that lacks the tracks of eight
// of the ten files, an image whose listing is far too long for a page, a
// file of two different disks, one of two disks with Japanese names, two
// whose sectors to put lie inside the data of another record, and a 2HD disk
// of 8 sectors of 1,024 bytes for plans of size code 3. The images are
// d88test::WebTestImages (tests/support/test_images.cpp).
#include <cstdio>
#include <exception>
#include <string>

#include "d88_builder.h"
#include "test_images.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: make_web_test_images DIR\n", stderr);
    return 1;
  }
  const std::string dir = argv[1];
  try {
    for (const d88test::NamedImage& image : d88test::WebTestImages()) {
      d88test::WriteFile(dir + "/" + image.name, image.bytes);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_web_test_images: %s\n", e.what());
    return 1;
  }
  return 0;
}
