// Built against an installed reader: prints the version it was compiled
// against and the number of disks in IMAGE, and writes the 96 sectors from
// cylinder 1, head 0, sector 1 of disk 0 to OUT (the bytes sorak writes to
// DRIVER), so that the test can compare them.
#include <d88reader/d88_image.h>
#include <d88reader/version.h>

#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("Usage: consumer IMAGE OUT\n", stderr);
    return 1;
  }
  char composed[64];
  std::snprintf(composed, sizeof composed, "%d.%d.%d", D88READER_VERSION_MAJOR,
                D88READER_VERSION_MINOR, D88READER_VERSION_PATCH);
  if (std::strcmp(composed, D88READER_VERSION_STRING) != 0) {
    std::fprintf(stderr, "version parts %s differ from %s\n", composed, D88READER_VERSION_STRING);
    return 1;
  }
  std::printf("d88reader %s\n", D88READER_VERSION_STRING);

  D88Image image;
  if (!image.Open(argv[1])) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  std::printf("disks %d\n", image.GetDiskCount());
  if (!image.SelectDisk(0)) return 1;
  image.SetSectorRange(1, 16);
  std::vector<uint8_t> run(96 * 256);
  const int got = image.ReadSectors(2, 1, 0, 1, 1, run.data(), int(run.size()));
  if (got != int(run.size())) {
    std::fprintf(stderr, "read %d of %zu bytes\n", got, run.size());
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr || std::fwrite(run.data(), 1, run.size(), out) != run.size() ||
      std::fclose(out) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
