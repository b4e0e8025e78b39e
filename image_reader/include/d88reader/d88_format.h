// D88 floppy disk image layout.
//
// An image file holds one or more disk images back to back; the first starts
// at file offset 0 and each disk's size field gives the step to the next.
//
// Disk header, 0x2B0 bytes, offsets from the start of the disk image:
//   0x00  16  disk name, NUL padded (may fill all 16 bytes)
//   0x10  10  name terminator and reserved bytes
//   0x1A   1  write-protect flag (0x00 or 0x10)
//   0x1B   1  media type (0x00 2D, 0x10 2DD, 0x20 2HD, 0x30 1D, 0x40 1DD)
//   0x1C   4  disk size in bytes, header included, little-endian
//   0x20 656  track table: 164 little-endian offsets from the disk's start,
//             0 for an absent track
//
// A track is a run of sectors, each a 16-byte header followed by its data:
//   0x00   1  C, cylinder
//   0x01   1  H, head
//   0x02   1  R, sector number
//   0x03   1  N, size code (128 << N bytes)
//   0x04   2  number of sectors in this track, little-endian
//   0x06   1  density: 0x00 double (MFM), 0x40 single (FM)
//   0x07   1  deleted-data mark: 0x00 normal data, 0x10 deleted
//   0x08   1  controller status: 0x00 good, 0xA0 ID CRC error,
//             0xB0 data CRC error, 0xE0 no address mark, 0xF0 no data mark
//   0x09   5  reserved
//   0x0E   2  bytes of data that follow this header, little-endian
#ifndef SORAK_IMAGE_READER_D88_FORMAT_H
#define SORAK_IMAGE_READER_D88_FORMAT_H

#include <cstdint>

namespace d88 {

constexpr int kDiskHeaderSize = 0x2B0;
constexpr int kNameOffset = 0x00;
constexpr int kNameLength = 16;
constexpr int kWriteProtectOffset = 0x1A;
constexpr int kMediaTypeOffset = 0x1B;
constexpr int kDiskSizeOffset = 0x1C;
constexpr int kTrackTableOffset = 0x20;
constexpr int kTrackCount = 164;
constexpr int kMaxDisks = 64;
// The largest file offset a disk may reach: offsets are 32-bit fields the
// reader keeps in signed 32-bit ints, so disks from 2^31 on are not read.
constexpr int64_t kMaxOffset = 0x7FFFFFFF;

constexpr int kSectorHeaderSize = 0x10;
constexpr int kSectorCountOffset = 0x04;
constexpr int kDensityOffset = 0x06;
constexpr int kDeletedOffset = 0x07;
constexpr int kStatusOffset = 0x08;
constexpr int kDataSizeOffset = 0x0E;

// Largest size code whose sector length 128 << N is a positive 32-bit int.
constexpr int kMaxSizeCode = 23;

}  // namespace d88

// Decodes an unsigned 16-bit little-endian value from two bytes.
inline uint16_t ReadLE16(const uint8_t* bytes) {
  return static_cast<uint16_t>(uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8));
}

// Decodes an unsigned 32-bit little-endian value from four bytes.
inline uint32_t ReadLE32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
         (uint32_t(bytes[3]) << 24);
}

#endif  // SORAK_IMAGE_READER_D88_FORMAT_H
