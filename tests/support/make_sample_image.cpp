// Writes the sample image: one disk (or DISKS copies, back to back) of 80
// cylinders, 2 heads and 16 sectors of 256 bytes per track, every sector's
// bytes distinct (d88test::SampleImage).
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "d88_builder.h"
#include "test_images.h"

int main(int argc, char** argv) {
  const int disks = argc == 3 ? std::atoi(argv[2]) : 1;
  if (argc < 2 || argc > 3 || disks < 1 || disks > 64) {
    std::fputs("Usage: make_sample_image OUTPUT [DISKS]\n", stderr);
    return 1;
  }
  try {
    d88test::WriteFile(argv[1], d88test::SampleImage(disks));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample_image: %s\n", e.what());
    return 1;
  }
  return 0;
}
