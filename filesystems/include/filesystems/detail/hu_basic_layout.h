// Hu-BASIC's layout, shared by its reader (hu_basic.cpp, where the layout
// is described) and its writer (hu_basic_write.cpp): the variants, where a
// logical sector is, what a table entry says and how a cluster is written
// as a number. Inside the file system layer only.
#ifndef SORAK_FILESYSTEMS_DETAIL_HU_BASIC_LAYOUT_H
#define SORAK_FILESYSTEMS_DETAIL_HU_BASIC_LAYOUT_H

#include <cstdint>
#include <string>

namespace filesystems {
namespace detail {
namespace hu_basic {

constexpr int kSectorN = 1;
constexpr int kSectorBytes = 256;
constexpr int kClusterSectors = 16;
constexpr int kClusterBytes = kClusterSectors * kSectorBytes;
constexpr int kEntryBytes = 32;
constexpr int kEntriesPerSector = kSectorBytes / kEntryBytes;
constexpr int kDirectorySectors = 16;  // the root's, and a sub-folder's one cluster
constexpr int kDirectoryEntries = kDirectorySectors * kEntriesPerSector;
constexpr int kHalfEntries = 128;  // entries of a table sector in two halves
constexpr uint8_t kUnused = 0xFF;
constexpr uint8_t kDeleted = 0x00;
constexpr uint8_t kFullLast = 0x8F;
constexpr uint8_t kTypeBits = 0x80 | 0x08 | 0x04 | 0x02 | 0x01;

struct Layout {
  const char* variant;
  int spt;
  int cylinders;
  int clusters;
  int tableL;
  int tableSectors;
  int directoryL;
  int reserved;
  bool halves;
};

constexpr Layout k2d{"2d", 16, 40, 80, 14, 1, 16, 2, false};
constexpr Layout k2dd{"2dd", 16, 80, 160, 14, 2, 16, 2, true};
constexpr Layout k2hd26{"2hd26", 26, 77, 250, 28, 2, 32, 3, true};

// The layout of a variant the reader reports ("2hd26fm" is 2hd26's); null
// for any other word.
inline const Layout* LayoutOf(const std::string& variant) {
  if (variant == "2d") return &k2d;
  if (variant == "2dd") return &k2dd;
  if (variant == "2hd26" || variant == "2hd26fm") return &k2hd26;
  return nullptr;
}

struct Place {
  int c = 0;
  int h = 0;
  int r = 1;
};

inline Place PlaceOf(const Layout& layout, int64_t logical) {
  const int64_t track = logical / layout.spt;
  return Place{int(track / 2), int(track % 2), int(logical % layout.spt) + 1};
}

enum class What : uint8_t { kFree, kLast, kNext, kNoCluster, kUnread };

struct Value {
  What what = What::kUnread;
  int next = 0;  // kNext: the cluster it names
  int used = 0;  // kLast: its sectors used
  unsigned raw = 0;
};

// What a read table entry says: its low byte, and its high byte in the
// two halves (unused on 2d).
inline Value Decode(const Layout& layout, uint8_t low, uint8_t high) {
  Value v;
  v.raw = layout.halves ? (unsigned(high) << 8) | low : low;
  if (!layout.halves) {
    if (low == 0) {
      v.what = What::kFree;
    } else if (low >= 0x80 && low <= kFullLast) {
      v.what = What::kLast;
      v.used = int(low - 0x80) + 1;
    } else {
      v.what = What::kNext;
      v.next = int(low);
    }
    return v;
  }
  if (low == 0 && high == 0) {
    v.what = What::kFree;
  } else if (high == kFullLast && low >= 0x80 && low <= kFullLast) {
    v.what = What::kLast;
    v.used = int(low - 0x80) + 1;
  } else if ((low & 0x80) == 0) {
    v.what = What::kNext;
    v.next = int(high) * kHalfEntries + int(low);
  } else {
    v.what = What::kNoCluster;
  }
  return v;
}

// The number cluster k is written as, in the table and at an entry's 0x1E:
// k itself on 2d; (k / 128) << 8 | k % 128 in the two halves.
inline uint32_t NumberOf(const Layout& layout, int cluster) {
  if (!layout.halves) return uint32_t(cluster);
  return (uint32_t(cluster / kHalfEntries) << 8) | uint32_t(cluster % kHalfEntries);
}

// An entry's start cluster: false when its number names no cluster (a
// low byte with bit 7 set in the two halves), *raw then its value.
inline bool StartOf(const Layout& layout, const uint8_t* entry, int64_t* cluster, unsigned* raw) {
  const uint32_t g = uint32_t(entry[0x1E]) | (uint32_t(entry[0x1F]) << 8);
  const uint32_t top = entry[0x1D];
  if (!layout.halves) {
    *cluster = int64_t((top << 16) | g);
    return true;
  }
  if (top == 0 && (g & 0x80) != 0) {
    *raw = g;
    return false;
  }
  const uint32_t whole = (top << 16) | g;
  *cluster = int64_t(whole >> 8) * kHalfEntries + int64_t(whole & 0x7F);
  return true;
}

// The type word of a mode byte.
inline const char* TypeOf(uint8_t mode) {
  if ((mode & 0x0C) != 0) return "ascii";
  if ((mode & 0x80) != 0) return "folder";
  if ((mode & 0x02) != 0) return "basic";
  return "binary";
}

}  // namespace hu_basic
}  // namespace detail
}  // namespace filesystems

#endif  // SORAK_FILESYSTEMS_DETAIL_HU_BASIC_LAYOUT_H
