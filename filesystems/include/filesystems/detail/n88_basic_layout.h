// The N88-BASIC layouts (see n88_basic.cpp for the table of them), shared
// by the reader and the writer: the system track's places, the table's
// values, the entry's fields and the sectors of a cluster. Inside the file
// system layer only.
#ifndef SORAK_FILESYSTEMS_DETAIL_N88_BASIC_LAYOUT_H
#define SORAK_FILESYSTEMS_DETAIL_N88_BASIC_LAYOUT_H

#include <cstdint>
#include <string>
#include <vector>

namespace filesystems {
namespace detail {
namespace n88 {

constexpr int kSectorN = 1;  // 256-byte sectors, the system track's and the data's
constexpr int kSectorBytes = 256;
constexpr int kEntryBytes = 16;
constexpr int kEntriesPerSector = kSectorBytes / kEntryBytes;
constexpr int kCopies = 3;

// Table values.
constexpr uint8_t kFree = 0xFF;
constexpr uint8_t kSystem = 0xFE;
constexpr uint8_t kEndBase = 0xC0;

// An entry's first byte.
constexpr uint8_t kUnused = 0xFF;
constexpr uint8_t kDeleted = 0x00;

// Entry fields.
constexpr int kNameAt = 0x00;
constexpr int kNameBytes = 6;
constexpr int kExtensionAt = 0x06;
constexpr int kExtensionBytes = 3;
constexpr int kAttributeAt = 0x09;
constexpr int kStartAt = 0x0A;
constexpr int kFillerAt = 0x0B;  // 5 bytes FF to the entry's end

// Attribute bits.
constexpr uint8_t kBasic = 0x80;
constexpr uint8_t kMachine = 0x01;
constexpr uint8_t kEncoded = 0x20;

struct Layout {
  const char* name;
  int heads;
  int cylinders;
  int sectors;         // a track
  int clusterSectors;  // 8, or a track
  int clusters;
  int systemC;
  int systemH;
  int directorySectors;  // R1 on; the ID sector follows, then the tables
  int reserved[3];
  int reservedCount;
};

// In the order detection tries them.
inline constexpr Layout kLayouts[] = {
    {"2d", 2, 40, 16, 8, 160, 18, 1, 12, {74, 75, 0}, 2},
    {"1d", 1, 40, 16, 8, 80, 18, 0, 12, {36, 37, 0}, 2},
    {"2dd", 2, 80, 16, 16, 160, 40, 0, 12, {80, 0, 0}, 1},
    {"1dd", 1, 80, 16, 8, 160, 37, 0, 12, {74, 75, 0}, 2},
    {"2hd26fm", 2, 77, 26, 26, 154, 35, 0, 22, {0, 1, 70}, 3},
};
constexpr int kLayoutCount = int(sizeof kLayouts / sizeof kLayouts[0]);

// The 2HD layout on a disk whose track 0 was written like the rest.
constexpr const char* kTwoHd26 = "2hd26";

inline int IdR(const Layout& layout) { return layout.directorySectors + 1; }
inline int FirstTableR(const Layout& layout) { return layout.directorySectors + 2; }

// The largest number of sectors an end code can mark for the layout.
inline int MaxEnd(const Layout& layout) { return kEndBase + layout.clusterSectors; }

inline bool IsReserved(const Layout& layout, int k) {
  for (int i = 0; i < layout.reservedCount; ++i) {
    if (layout.reserved[i] == k) return true;
  }
  return false;
}

// The layout a variant name read back gives: null for none. *smallTrack0
// says whether track 0/0 holds 26 FM sectors of 128 bytes.
inline const Layout* LayoutNamed(const std::string& variant, bool* smallTrack0) {
  const bool twoHd26 = variant == kTwoHd26;
  for (const Layout& layout : kLayouts) {
    if (variant == layout.name || (twoHd26 && layout.clusterSectors == 26)) {
      *smallTrack0 = layout.clusterSectors == 26 && !twoHd26;
      return &layout;
    }
  }
  return nullptr;
}

// The sectors of cluster k: c, h, r and n.
struct SectorAt {
  int c;
  int h;
  int r;
  int n;
};

// Clusters of 8 sectors: cluster k is logical sector 8k on, counted over
// the tracks of the disk's heads. A track a cluster: cluster k is track k.
inline std::vector<SectorAt> ClusterSectors(const Layout& layout, bool smallTrack0, int k) {
  std::vector<SectorAt> out;
  if (layout.clusterSectors == 8) {
    const int64_t logical = int64_t(k) * 8;
    const int track = int(logical / layout.sectors);
    const int first = int(logical % layout.sectors) + 1;
    const int c = layout.heads == 2 ? track / 2 : track;
    const int h = layout.heads == 2 ? track % 2 : 0;
    for (int i = 0; i < 8; ++i) out.push_back({c, h, first + i, kSectorN});
  } else {
    const int n = smallTrack0 && k == 0 ? 0 : kSectorN;
    for (int r = 1; r <= layout.sectors; ++r) out.push_back({k / 2, k % 2, r, n});
  }
  return out;
}

}  // namespace n88
}  // namespace detail
}  // namespace filesystems

#endif  // SORAK_FILESYSTEMS_DETAIL_N88_BASIC_LAYOUT_H
