// Writes the images the browser test cuts besides the sample: a copy of the
// sample whose sector 1/0/1 carries a data-CRC error status and whose sector
// 1/0/2 carries a deleted-data mark, and a file of two different disks.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "d88_builder.h"

namespace {

constexpr size_t kDeletedOffset = 7;
constexpr size_t kStatusOffset = 8;
constexpr uint8_t kDeletedMark = 0x10;
constexpr uint8_t kDataCrcError = 0xB0;

// Offset in `disk` of the header of sector r on `track`, found by walking
// the headers as stored; the builder lays every track out whole.
size_t SectorHeader(const d88test::DiskBuilder& builder, const d88test::Bytes& disk, int track,
                    int r) {
  size_t at = builder.TrackOffset(track);
  for (int i = 0; i < 64 && at + 16 <= disk.size(); ++i) {
    if (disk[at + 2] == r) return at;
    at += 16 + size_t(disk[at + 14] | disk[at + 15] << 8);
  }
  throw std::runtime_error("sector " + std::to_string(r) + " not found on track " +
                           std::to_string(track));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: make_web_test_images DIR\n", stderr);
    return 1;
  }
  const std::string dir = argv[1];
  try {
    const d88test::DiskBuilder sample = d88test::StandardDisk(80, 2, 16, 1).Name("SAMPLE");
    d88test::Bytes flagged = sample.Build();
    flagged[SectorHeader(sample, flagged, 2, 1) + kStatusOffset] = kDataCrcError;
    flagged[SectorHeader(sample, flagged, 2, 2) + kDeletedOffset] = kDeletedMark;
    d88test::WriteFile(dir + "/flagged.d88", flagged);

    // The second disk lacks track 43, so its MUS07 differs from the first's.
    d88test::DiskBuilder second = d88test::StandardDisk(80, 2, 16, 1).Name("SECOND");
    second.TableEntry(43, 0).WriteProtect(0x10);
    d88test::WriteFile(dir + "/two-disks.d88", d88test::Concat({sample.Build(), second.Build()}));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_web_test_images: %s\n", e.what());
    return 1;
  }
  return 0;
}
