/*
 * Both images start from a full standard disk and replace one track, so that a table entry or a
 * size field leads a reader into another sector's data.
 */
#include "overlap_images.h"

#include <algorithm>
#include <vector>

namespace d88test {

Bytes ChainInsideData() {
  DiskBuilder disk = StandardDisk(80, 2, 16, 1).Name("CHAIN");
  const std::vector<Sector> chain = StandardTrack(39, 0, 16, 1);
  Sector big;
  big.c = 50;
  big.h = 0;
  big.r = 1;
  big.n = 7;
  big.data = SectorData(100, 1, 16384);
  size_t at = 16;
  for (const Sector& s : chain) {
    // Count 16 and size 0x0100 are spelled out low byte first. The whole copy takes 16 * 272 =
    // 4352 bytes and ends at 4368, well within the 16384 of the big sector.
    const uint8_t header[16] = {
        uint8_t(s.c), uint8_t(s.h), uint8_t(s.r), uint8_t(s.n), 16, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0x00,         0x01};
    std::copy(header, header + 16, big.data.begin() + long(at));
    std::copy(s.data.begin(), s.data.end(), big.data.begin() + long(at + 16));
    at += 16 + s.data.size();
  }
  disk.Track(100, {big});
  // The sector's header is 16 bytes, its data the chain's copy 16 bytes in.
  return disk.TableEntry(78, disk.TrackOffset(100) + 16 + 16).Build();
}

Bytes FlippedSizeBit() {
  DiskBuilder disk = StandardDisk(80, 2, 16, 1).Name("FLIPPED");
  std::vector<Sector> blank = StandardTrack(36, 1, 16, 1);
  for (Sector& s : blank) std::fill(s.data.begin(), s.data.end(), uint8_t(0xE5));
  // Bit 4 of the size field: 0x0100 becomes 0x0110.
  blank[7].dataSize = 0x0110;
  return disk.Track(73, blank).Build();
}

}  // namespace d88test
