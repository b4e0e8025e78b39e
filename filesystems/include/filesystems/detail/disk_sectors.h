// What every file system module reads a disk through: sectors by their
// identifier, looked up on the table entry of a two-headed layout (cylinder
// c, head h at 2c + h; a single-sided disk stores its cylinder c at 2c and
// leaves the head-1 entries 0), and a file's pieces and chain faults in the
// words every kind shares. Inside the file system layer only.
//
// Failures: a sector that cannot be read is false with the reason in words.
// Cost: the reader's lookups; a track's records are walked once and kept by
// the reader.
// Threads: as the D88Image it reads.
#ifndef SORAK_FILESYSTEMS_DETAIL_DISK_SECTORS_H
#define SORAK_FILESYSTEMS_DETAIL_DISK_SECTORS_H

#include <d88reader/d88_image.h>
#include <filesystems/file_system.h>

#include <cstdint>
#include <string>
#include <vector>

namespace filesystems {
namespace detail {

class DiskSectors {
 public:
  explicit DiskSectors(D88Image& image) : m_image(image) {}

  D88Image& Image() { return m_image; }

  // The whole data of sector c/h/r/n into *out (resized to 128 << n);
  // false, with *why ("sector C/H/R/N not found", "sector C/H/R/N holds 100
  // of 256 bytes"), if it is not there whole. c, h and r are bytes.
  bool Read(int c, int h, int r, int n, std::vector<uint8_t>* out, std::string* why = nullptr);

  // Whether sector c/h/r/n is there with its data whole.
  bool Has(int c, int h, int r, int n);

  // The record of sector c/h/r/n, as the reader finds it; false if none.
  bool Find(int c, int h, int r, int n, SectorRecord* record);

  // The records of table entry `track` whose size code is n, counted.
  int CountSize(int track, int n);

 private:
  D88Image& m_image;
  std::vector<SectorRecord> m_records;
};

// The table entry of cylinder c, head h.
inline int TrackOf(int c, int h) { return 2 * c + h; }

// A piece of `length` bytes from `offset` of sector c/h/r/n.
Piece PieceOf(int c, int h, int r, int n, int offset, int length);

}  // namespace detail
}  // namespace filesystems

#endif  // SORAK_FILESYSTEMS_DETAIL_DISK_SECTORS_H
