// Writes the hostile images that bench/run times, as sparse files made with
// the project's image builder:
//   chain PATH    one disk of almost 2 GiB whose every track that sorak
//                 reads points at one chain of 32,000 junk sector headers,
//                 each with 65,535 data bytes (a hole), followed by the real
//                 sectors of all those tracks;
//   disks64 PATH  64 disks, each a chain of 31 such junk headers with all
//                 164 table entries pointing at it;
//   chain200 PATH one disk of 200 MB filled with one chain of 16-byte
//                 headers (no data) that all 164 entries point at, the first
//                 counting 2 and the rest 1, so that no count ends a walk;
//   chain1m PATH  the same in 1.1 MB;
//   apart1m PATH  1.1 MB of such headers with the 164 entries 16 bytes
//                 apart, each at a header of its own, and counts that end
//                 no walk from any of them (0xFFFF, then 1 from header
//                 65,534 on, where no walk has come that far).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "fat12_images.h"
#include "test_images.h"

using d88test::DiskBuilder;
using d88test::Sector;

namespace {

// The tracks sorak's plan reads: DRIVER's six, then the nine MUS tracks.
const int kPlannedTracks[] = {2, 3, 4, 5, 6, 7, 43, 71, 74, 75, 76, 77, 78, 79};

// A header no lookup asks for, followed by a hole of 65,535 bytes.
Sector Junk(int index, int count) {
  Sector s;
  s.c = 0xFF;
  s.h = 0xFF;
  s.r = index & 0xFF;
  s.n = 1;
  s.count = count;
  s.dataSize = 0xFFFF;
  s.hole = true;
  return s;
}

d88test::SparseImage Chain() {
  constexpr int kJunk = 32000;
  const int count = kJunk + 16 * int(sizeof kPlannedTracks / sizeof kPlannedTracks[0]);
  std::vector<Sector> chain;
  for (int j = 0; j < kJunk; ++j) chain.push_back(Junk(j, count));
  for (int track : kPlannedTracks) {
    for (Sector s : d88test::StandardTrack(track / 2, track % 2, 16, 1)) {
      s.count = count;
      chain.push_back(s);
    }
  }
  DiskBuilder disk;
  disk.Name("CHAIN").Track(2, chain);
  for (int track : kPlannedTracks) disk.TableEntry(track, disk.TrackOffset(2));
  return disk.BuildSparse();
}

d88test::SparseImage SixtyFourDisks() {
  std::vector<Sector> chain;
  for (int j = 0; j < 31; ++j) chain.push_back(Junk(j, 31));
  DiskBuilder disk;
  disk.Name("JUNK").Track(0, chain);
  for (int track = 0; track < 164; ++track) disk.TableEntry(track, disk.TrackOffset(0));
  return d88test::ConcatSparse(std::vector<d88test::SparseImage>(64, disk.BuildSparse()));
}

// A disk of `size` bytes: its header from the image builder, then one chain
// of 16-byte headers to its end, entry t at header t * step. Millions of
// headers are written as one run of bytes, not as the builder's sectors.
d88test::SparseImage HeaderChain(uint32_t size, int step, uint16_t (*count)(int64_t index)) {
  constexpr uint32_t kHeader = 0x2B0;
  DiskBuilder disk;
  disk.Name("HEADERS").DiskSize(size);
  for (int track = 0; track < 164; ++track) {
    disk.TableEntry(track, kHeader + 16 * uint32_t(step) * uint32_t(track));
  }
  d88test::SparseImage image = disk.BuildSparse();
  const int64_t headers = (int64_t(size) - kHeader) / 16;
  d88test::Bytes chain(static_cast<size_t>(headers * 16), 0);
  for (int64_t i = 0; i < headers; ++i) {
    // Identifier 0/0/0/0, which no lookup of sorak's asks for: only the
    // counts are set, as in a zeroed area whose counts were patched.
    uint8_t* h = chain.data() + 16 * i;
    const uint16_t n = count(i);
    h[4] = uint8_t(n & 0xFF);
    h[5] = uint8_t(n >> 8);
  }
  image.extents.push_back(d88test::Extent{kHeader, std::move(chain)});
  image.size = size;
  return image;
}

uint16_t SharedCount(int64_t index) { return index == 0 ? 2 : 1; }
// Header j is the (j - t + 1)th of the walk from entry t (t up to 163):
// 0xFFFF is more than any of those below header 65,534, and 1 less than
// any from there on.
uint16_t ApartCount(int64_t index) { return index < 65534 ? 0xFFFF : 1; }

}  // namespace

int main(int argc, char** argv) {
  const char* kinds[] = {"chain",   "disks64", "chain200", "chain1m",
                         "apart1m", "hd",      "slow",     "fat12"};
  int kind = -1;
  for (int i = 0; argc == 3 && i < 8; ++i) {
    if (std::strcmp(argv[1], kinds[i]) == 0) kind = i;
  }
  if (kind < 0) {
    std::fputs(
        "Usage: make_bench_images chain|disks64|chain200|chain1m|apart1m|hd|slow|fat12 PATH\n",
        stderr);
    return 1;
  }
  try {
    // A 2HD disk: 77 cylinders, 2 heads, 8 sectors of 1,024 bytes.
    if (kind == 5) {
      d88test::WriteFile(argv[2], d88test::StandardDisk(77, 2, 8, 3).MediaType(0x20).Build());
      return 0;
    }
    if (kind == 6) {
      d88test::WriteFile(argv[2], d88test::OneChainForEveryTrack(65536));
      return 0;
    }
    // A full PC-98 2HD FAT12 disk of 100 files of 12,000 bytes, each on
    // clusters of its own in order: the disk's files cut as a plan would.
    if (kind == 7) {
      d88test::Fat12Disk disk("2hd");
      for (int i = 0; i < 100; ++i) {
        char name[9];
        std::snprintf(name, sizeof name, "FILE%04d", i);
        disk.AddFile(name, "DAT", d88test::Fat12Data(i, 12000));
      }
      d88test::WriteFile(argv[2], disk.Build());
      return 0;
    }
    d88test::WriteSparseFile(argv[2], kind == 0   ? Chain()
                                      : kind == 1 ? SixtyFourDisks()
                                      : kind == 2 ? HeaderChain(200000000, 0, SharedCount)
                                      : kind == 3 ? HeaderChain(1100000, 0, SharedCount)
                                                  : HeaderChain(1100000, 1, ApartCount));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_bench_images: %s\n", e.what());
    return 1;
  }
  return 0;
}
