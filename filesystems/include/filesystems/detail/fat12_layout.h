// FAT12's layout, shared by its reader and its writer: where the parts of
// a disk lie by its parameter block or media byte, and what the reader saw
// that a writer needs besides the reading (each table copy as it is on the
// disk, each entry's slot in its folder, each folder's sectors). Inside the
// file system layer only.
#ifndef SORAK_FILESYSTEMS_DETAIL_FAT12_LAYOUT_H
#define SORAK_FILESYSTEMS_DETAIL_FAT12_LAYOUT_H

#include <filesystems/detail/disk_sectors.h>
#include <filesystems/file_system.h>

#include <cstdint>
#include <string>
#include <vector>

namespace filesystems {
namespace detail {

struct Fat12Layout {
  int n = 2;  // size code of the sectors
  int64_t sectorSize = 512;
  int64_t spc = 2;
  int64_t reserved = 1;
  int64_t copies = 2;
  int64_t tableSectors = 3;
  int64_t rootEntries = 112;
  int64_t total = 1440;
  int media = 0xF9;
  int64_t spt = 9;
  int64_t heads = 2;
  // Derived by Fat12Settle.
  int64_t rootStart = 0;
  int64_t rootSectors = 0;
  int64_t dataStart = 0;
  int clusters = 0;
  int Last() const { return clusters + 1; }
  // The first logical sector of cluster c (2 up).
  int64_t SectorOf(int cluster) const { return dataStart + (int64_t(cluster) - 2) * spc; }
};

// Works out where the parts lie; false, with *why, if the numbers make no
// disk FAT12 can be read from.
bool Fat12Settle(Fat12Layout* l, std::string* why);

struct Fat12Place {
  int c, h, r;
};

// Logical sector L: track L / spt, cylinder track / heads, head track %
// heads, sector L % spt + 1.
Fat12Place Fat12PlaceOf(const Fat12Layout& l, int64_t logical);

// Table entry `cluster` of a copy's bytes (12 bits at cluster * 3 / 2);
// false where those bytes were not read.
bool Fat12EntryOf(const std::vector<uint8_t>& table, const std::vector<bool>& known, int cluster,
                  uint32_t* value);

// One table copy as far as its clusters reach, as the disk holds it: the
// bytes of sectors that could not be read are unknown, each such sector
// with the fault the reading gave it.
struct Fat12TableCopy {
  std::vector<uint8_t> bytes;
  std::vector<bool> known;
  struct Lost {
    int64_t sector;  // within the copy
    std::string fault;
  };
  std::vector<Lost> lost;
};

// Where a 32-byte directory entry lies.
struct Fat12Slot {
  int64_t logical = 0;
  int offset = 0;
};

// A folder the reading read: its entry (-1 the root), its sectors in
// order, the entries they hold at most, and the faults of the sectors
// that could not be read.
struct Fat12Folder {
  int entry = -1;
  std::vector<int64_t> sectors;
  int64_t room = 0;
  std::vector<std::string> faults;
};

struct Fat12Detail {
  Fat12Layout layout;
  std::vector<Fat12TableCopy> copies;
  std::vector<Fat12Slot> slots;  // one an entry of the reading, in its order
  std::vector<Fat12Folder> folders;
};

// ReadFat12 with what a writer needs besides (`detail` may be null).
bool ReadFat12Detail(DiskSectors& disk, bool forced, Reading* out, Fat12Detail* detail,
                     std::string* why);

}  // namespace detail
}  // namespace filesystems

#endif  // SORAK_FILESYSTEMS_DETAIL_FAT12_LAYOUT_H
