// Where F-BASIC keeps what on a 2D disk (40 cylinders, 2 heads, 16 sectors
// of 256 bytes), shared by its reading and its writing so that both find
// the table, the directory and a cluster's sectors in one place. Inside the
// file system layer only.
#ifndef SORAK_FILESYSTEMS_DETAIL_F_BASIC_LAYOUT_H
#define SORAK_FILESYSTEMS_DETAIL_F_BASIC_LAYOUT_H

#include <cstdint>

namespace filesystems {
namespace detail {
namespace fbasic {

constexpr int kN = 1;  // 256-byte sectors
constexpr int kSectorBytes = 256;
constexpr int kCylinders = 40;
constexpr int kHeads = 2;
constexpr int kTrackSectors = 16;
constexpr int kClusters = 152;  // cylinders 2 to 39, four a cylinder
constexpr int kClusterSectors = 8;

// The ID sector 0/0/3: byte 0 names the layout.
constexpr int kIdC = 0;
constexpr int kIdH = 0;
constexpr int kIdR = 3;
constexpr uint8_t kId2d = 'S';

// The table 1/0/1: five bytes before cluster 0's value.
constexpr int kTableC = 1;
constexpr int kTableH = 0;
constexpr int kTableR = 1;
constexpr int kTableFirst = 0x05;

// The directory: 29 sectors of 8 entries of 32 bytes.
constexpr int kEntryBytes = 32;
constexpr int kEntriesPerSector = kSectorBytes / kEntryBytes;
constexpr int kDirectorySectors = 29;
constexpr int kDirectoryC = 1;

// The first byte of an entry.
constexpr uint8_t kEntryUnused = 0xFF;
constexpr uint8_t kEntryDeleted = 0x00;

// Table values.
constexpr uint8_t kFree = 0xFF;
constexpr uint8_t kSystem = 0xFE;
constexpr uint8_t kLastFirst = 0xC0;  // the last cluster, one sector used
constexpr uint8_t kLastEnd = 0xC7;    // the last cluster, all eight used

inline bool IsLast(uint8_t v) { return v >= kLastFirst && v <= kLastEnd; }

// The directory's sector i (0..28), on cylinder 1: 1/0/4-16 (13 sectors,
// after the table and the two sectors beside it), then 1/1/1-16.
inline void DirectorySector(int i, int* h, int* r) {
  if (i < 13) {
    *h = 0;
    *r = 4 + i;
  } else {
    *h = 1;
    *r = i - 12;
  }
}

// Sector s (0..7) of cluster k: from 2/0/1, two clusters a track side.
inline void ClusterSector(int k, int s, int* c, int* h, int* r) {
  *c = 2 + k / 4;
  *h = (k / 2) % 2;
  *r = (k % 2) * kClusterSectors + 1 + s;
}

}  // namespace fbasic
}  // namespace detail
}  // namespace filesystems

#endif  // SORAK_FILESYSTEMS_DETAIL_F_BASIC_LAYOUT_H
