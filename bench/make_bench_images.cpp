// Writes the hostile images that bench/run times, as sparse files made with
// the project's image builder:
//   chain PATH    one disk of almost 2 GiB whose every track that sorak
//                 reads points at one chain of 32,000 junk sector headers,
//                 each with 65,535 data bytes (a hole), followed by the real
//                 sectors of all those tracks;
//   disks64 PATH  64 disks, each a chain of 31 such junk headers with all
//                 164 table entries pointing at it.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "d88_builder.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "chain") != 0 && std::strcmp(argv[1], "disks64") != 0)) {
    std::fputs("Usage: make_bench_images chain|disks64 PATH\n", stderr);
    return 1;
  }
  try {
    d88test::WriteSparseFile(argv[2],
                             std::strcmp(argv[1], "chain") == 0 ? Chain() : SixtyFourDisks());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_bench_images: %s\n", e.what());
    return 1;
  }
  return 0;
}
