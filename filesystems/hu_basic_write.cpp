// Hu-BASIC's writing half: a format laid on a blank disk, and files
// changed through the table and the directories (the layout is described
// in hu_basic.cpp).
//
// The format writes the table and the root, nothing else of the disk:
// - the table: the reserved clusters chained one to the next, the last of
//   them a full last cluster (01 8F on 2d and 2dd, 01 02 8F on 2hd26, high
//   bytes 00 8F and 00 00 8F in the two halves), every other cluster 00
//   (free), every entry past the last cluster 8F (8F 8F), as the reader
//   takes a table its own machine formatted;
// - the root: every byte FF, every entry unused;
// - 0/0/1 byte 0 is 00, so that no boot record is read there; the rest of
//   the disk keeps its bytes (the blank's E5).
//
// An edit keeps a copy of the table and of every directory sector it read,
// changes them in order, and writes at the end only the table entries and
// the directory entries that differ, with the data sectors of the files it
// changed. What it chooses where the disks say nothing:
// - a new entry takes the first slot of its folder that is deleted (00) or
//   unused (FF), so that the unused ones stay at the end;
// - a new file: its mode from its type (01 binary, 02 BASIC, 04 ASCII),
//   password 20 (none), load and run addresses 0, the start cluster's top
//   byte at 0x1D 0; an ASCII file's size field its length where 16 bits
//   hold it, else 0, as its reader trusts none; a file of 0 bytes holds
//   its start cluster, one sector of zeros used, as the reader takes it;
// - a new folder: one cluster, marked a full last cluster, its 16 sectors
//   FF (every entry unused); its entry's size field 0;
// - a path ending in "/" makes its folders and no file ("folder made");
//   an add that makes folders on its way says "folder made, added, ...",
//   its clusters counting the folders';
// - a replace of the same length with other bytes is "rewritten, N bytes";
//   a replace keeps the entry's date, load and run addresses;
// - a deleted entry keeps every byte but its mode (00); a deleted folder's
//   sectors, and the entries of files deleted in it by the same edit, keep
//   theirs (the folder's cluster is free again);
// - a delete frees the clusters of the file that no other entry's chain
//   holds or reaches; a folder its reading could not read is not deleted,
//   as what it holds is not known;
// - no entry is written into a folder whose own entry has a fault (its
//   cluster shared with a chain): its sectors are another file's too;
// - folders nest at most as deep as the reader reads them.
// - a change short of room on a disk one of whose table sectors could not
//   be read is refused with that sector's fault: the clusters it numbers
//   may be free.
#include <filesystems/detail/hu_basic_layout.h>
#include <filesystems/detail/kinds.h>
#include <filesystems/edit.h>
#include <filesystems/host_names.h>
#include <words/format.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace filesystems {
namespace detail {

namespace {

using hu_basic::kClusterBytes;
using hu_basic::kClusterSectors;
using hu_basic::kDeleted;
using hu_basic::kDirectoryEntries;
using hu_basic::kDirectorySectors;
using hu_basic::kEntriesPerSector;
using hu_basic::kEntryBytes;
using hu_basic::kFullLast;
using hu_basic::kHalfEntries;
using hu_basic::kSectorBytes;
using hu_basic::kSectorN;
using hu_basic::kUnused;
using hu_basic::Layout;
using hu_basic::Place;
using hu_basic::PlaceOf;
using hu_basic::Value;
using hu_basic::What;

constexpr int64_t kMaxRecordedSize = 0xFFFF;
constexpr uint8_t kModeBinary = 0x01;
constexpr uint8_t kModeBasic = 0x02;
constexpr uint8_t kModeAscii = 0x04;
constexpr uint8_t kModeFolder = 0x80;
constexpr uint8_t kNoPassword = 0x20;
constexpr size_t kNameBytes = 13;
constexpr size_t kKeyBytes = 16;  // name and extension, as the directory holds them

SectorWrite WriteAt(const Layout& layout, int64_t logical, int offset, std::vector<uint8_t> bytes) {
  const Place p = PlaceOf(layout, logical);
  SectorWrite w;
  w.track = TrackOf(p.c, p.h);
  w.id = SectorId{uint8_t(p.c), uint8_t(p.h), uint8_t(p.r), uint8_t(kSectorN)};
  w.offset = offset;
  w.bytes = std::move(bytes);
  return w;
}

std::string ClusterCount(int64_t count) {
  return image_words::Grouped(count) + (count == 1 ? " cluster" : " clusters");
}

// The table bytes of cluster k in a fresh format: the reserved clusters
// chained and ended, the rest free.
void FreshEntry(const Layout& layout, int k, uint8_t* low, uint8_t* high) {
  if (k + 1 < layout.reserved) {
    const uint32_t g = hu_basic::NumberOf(layout, k + 1);
    *low = uint8_t(g & 0xFF);
    *high = uint8_t((g >> 8) & 0xFF);
  } else if (k + 1 == layout.reserved) {
    *low = kFullLast;
    *high = kFullLast;
  } else {
    *low = 0x00;
    *high = 0x00;
  }
}

uint8_t Bcd(int64_t value) { return uint8_t(((value / 10) << 4) | (value % 10)); }

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0))); }

// The 5 date bytes of an entry for `time`, seconds since 1970 in UTC: the
// year's last two digits, month << 4 | weekday (0 Sunday), day, hour and
// minute, each digit pair BCD. The days turn into a civil date by the
// proleptic Gregorian calendar's 400-year eras.
void DateBytes(int64_t time, uint8_t* out) {
  // Far beyond any disk's date, and kept so for the arithmetic below.
  constexpr int64_t kLimit = int64_t(1) << 50;
  if (time > kLimit) time = kLimit;
  if (time < -kLimit) time = -kLimit;
  const int64_t days = FloorDiv(time, 86400);
  const int64_t seconds = time - days * 86400;
  const int64_t weekday = days + 4 - FloorDiv(days + 4, 7) * 7;  // 1970-01-01 a Thursday
  const int64_t z = days + 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  out[0] = Bcd(year - FloorDiv(year, 100) * 100);
  out[1] = uint8_t((month << 4) | weekday);
  out[2] = Bcd(day);
  out[3] = Bcd(seconds / 3600);
  out[4] = Bcd(seconds % 3600 / 60);
}

// The blank's check: every sector of the variant's geometry there whole,
// none past it.
bool BlankOf(DiskSectors& disk, const Layout& layout, std::string* why) {
  const std::string lead = std::string("the disk is not a blank ") + layout.variant + " disk: ";
  for (int c = 0; c < layout.cylinders; ++c) {
    for (int h = 0; h < 2; ++h) {
      for (int r = 1; r <= layout.spt; ++r) {
        if (disk.Has(c, h, r, kSectorN)) continue;
        std::vector<uint8_t> bytes;
        std::string sectorWhy;
        disk.Read(c, h, r, kSectorN, &bytes, &sectorWhy);
        *why = lead + sectorWhy;
        return false;
      }
    }
  }
  SectorRecord record;
  if (disk.Find(layout.cylinders, 0, 1, kSectorN, &record)) {
    *why = lead + "it has a cylinder " + std::to_string(layout.cylinders);
    return false;
  }
  if (disk.Find(0, 0, layout.spt + 1, kSectorN, &record)) {
    *why = lead + "it has more than " + std::to_string(layout.spt) + " sectors a track";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The edit.

struct DirSector {
  std::vector<uint8_t> old;
  std::vector<uint8_t> now;
  bool whole = false;  // a new folder's: written whole
};

struct Folder {
  int64_t firstL = 0;
  int item = -1;  // its entry's index in the reading; -1 the root or one this edit made
  int depth = 0;  // the root 0
  std::string path;
  std::string unread;      // the first fault of a sector of it not read
  std::vector<int> items;  // the entries it holds now
};

struct Item {
  bool live = true;
  bool isFolder = false;
  int reading = -1;  // its index in the reading; -1 made by this edit
  int folder = 0;    // the folder it is in
  int slot = 0;
  int own = -1;  // a folder's own Folder; -1 if its reading did not read it
  uint8_t mode = 0;
  std::vector<uint8_t> key;   // name and extension fields
  std::vector<int> clusters;  // the chain it holds
  std::vector<int> reach;     // every cluster it holds or its chain reaches
  std::string path;           // for the words
  std::string shown;          // made by this edit: its change's
  int64_t size = 0;           // its bytes as its reading gives them
  bool changed = false;       // its bytes given by this edit, in `bytes`
  std::vector<uint8_t> bytes;
};

class Editor {
 public:
  Editor(DiskSectors& disk, const Layout& layout, const Reading& reading)
      : m_disk(disk),
        m_layout(layout),
        m_reading(reading),
        m_low(size_t(layout.clusters), 0),
        m_high(size_t(layout.clusters), 0),
        m_read(size_t(layout.clusters), 0),
        m_reachers(size_t(layout.clusters), 0) {}

  // Reads the table and the folders the reading read; false, *why set,
  // when they are not what the reading found.
  bool Load(std::string* why);

  void Apply(const FileChange& change, EditResult* result);

  void Finish(EditResult* result) const;

 private:
  Value At(int k) const {
    return m_read[size_t(k)] == 0 ? Value()
                                  : hu_basic::Decode(m_layout, m_low[size_t(k)], m_high[size_t(k)]);
  }

  bool Walk(int folder, std::string* why);
  uint8_t* EntryBytes(int folder, int slot);
  int FreeSlot(int folder) const;
  int Find(int folder, const std::vector<uint8_t>& key) const;
  std::string FolderFault(int folder) const;

  void SetTable(int k, uint8_t low, uint8_t high) {
    m_low[size_t(k)] = low;
    m_high[size_t(k)] = high;
  }
  void SetChain(const std::vector<int>& chain, int used);
  void Release(Item& item, int64_t* freed);
  bool Writable(const std::vector<int>& chain, int used, std::string* why);
  std::vector<int> Lowest(size_t count) const;
  void Take(Item& item, const std::vector<int>& clusters);
  void PutData(const std::vector<int>& chain, const std::vector<uint8_t>& bytes, int used);
  bool CurrentBytes(const Item& item, std::vector<uint8_t>* out);
  std::string NoRoom(const FileChange& change, int64_t needs);
  int MakeEntry(int folder, uint8_t mode, const std::vector<uint8_t>& key, int64_t size, int start,
                int64_t time, const std::string& path, const std::string& shown);

  void Delete(const FileChange& change, EditResult* result);
  void Replace(const FileChange& change, EditResult* result);
  void Add(const FileChange& change, EditResult* result);

  DiskSectors& m_disk;
  const Layout& m_layout;
  const Reading& m_reading;
  std::vector<uint8_t> m_low;
  std::vector<uint8_t> m_high;
  std::vector<uint8_t> m_read;
  std::vector<uint8_t> m_oldLow;
  std::vector<uint8_t> m_oldHigh;
  std::vector<std::string> m_tableUnread;  // each table sector not read, its fault
  std::vector<int> m_reachers;             // live entries holding or reaching each cluster
  std::set<int> m_available;               // free clusters no chain reaches
  std::map<int64_t, DirSector> m_directory;
  std::map<int64_t, std::vector<uint8_t>> m_data;  // data sectors to write
  std::vector<Folder> m_folders;
  std::vector<Item> m_items;
  std::vector<int> m_itemOf;  // the reading's entry → its item
  size_t m_walked = 0;
  bool m_refusedRoom = false;
};

bool Editor::Load(std::string* why) {
  for (int t = 0; t < m_layout.tableSectors; ++t) {
    const Place p = PlaceOf(m_layout, m_layout.tableL + t);
    std::vector<uint8_t> bytes;
    std::string sectorWhy;
    if (!m_disk.Read(p.c, p.h, p.r, kSectorN, &bytes, &sectorWhy)) {
      m_tableUnread.push_back("table " + sectorWhy);
      continue;
    }
    const int per = m_layout.halves ? kHalfEntries : kSectorBytes;
    for (int i = 0; i < per; ++i) {
      const int k = t * per + i;
      if (k >= m_layout.clusters) break;
      m_low[size_t(k)] = bytes[size_t(i)];
      m_high[size_t(k)] = m_layout.halves ? bytes[size_t(0x80 + i)] : 0;
      m_read[size_t(k)] = 1;
    }
  }
  m_oldLow = m_low;
  m_oldHigh = m_high;

  m_itemOf.assign(m_reading.entries.size(), -1);
  Folder root;
  root.firstL = m_layout.directoryL;
  m_folders.push_back(root);
  if (!Walk(0, why)) return false;
  if (m_walked != m_reading.entries.size()) {
    *why = "the disk's directory is not the one its reading found";
    return false;
  }

  // What each entry holds or reaches: its chain, its start, and the
  // cluster a broken chain runs on to; none of them is free to take.
  std::vector<int> stamp(size_t(m_layout.clusters), -1);
  for (size_t i = 0; i < m_items.size(); ++i) {
    Item& item = m_items[i];
    const uint8_t* raw = EntryBytes(item.folder, item.slot);
    std::vector<int> candidates = item.clusters;
    int64_t start = 0;
    unsigned value = 0;
    if (hu_basic::StartOf(m_layout, raw, &start, &value) && start >= 0 &&
        start < m_layout.clusters) {
      candidates.push_back(int(start));
    }
    for (const int k : item.clusters) {
      const Value v = At(k);
      if (v.what == What::kNext && v.next < m_layout.clusters) candidates.push_back(v.next);
    }
    for (const int k : candidates) {
      if (stamp[size_t(k)] == int(i)) continue;
      stamp[size_t(k)] = int(i);
      item.reach.push_back(k);
      ++m_reachers[size_t(k)];
    }
  }
  for (int k = m_layout.reserved; k < m_layout.clusters; ++k) {
    if (At(k).what == What::kFree && m_reachers[size_t(k)] == 0) m_available.insert(k);
  }
  return true;
}

// Reads a folder's 16 sectors in the reader's order, each entry matched
// with the reading's next, a folder's own read where the reading read it.
bool Editor::Walk(int folder, std::string* why) {
  if (m_folders[size_t(folder)].depth > kMaxFolderDepth + 1) {
    *why = "the disk's folders nest deeper than its reading read";
    return false;
  }
  for (int s = 0; s < kDirectorySectors; ++s) {
    const int64_t logical = m_folders[size_t(folder)].firstL + s;
    const Place p = PlaceOf(m_layout, logical);
    std::vector<uint8_t> bytes;
    std::string sectorWhy;
    if (!m_disk.Read(p.c, p.h, p.r, kSectorN, &bytes, &sectorWhy)) {
      if (m_folders[size_t(folder)].unread.empty()) {
        m_folders[size_t(folder)].unread = "directory " + sectorWhy;
      }
      continue;
    }
    if (m_directory.count(logical) != 0) {
      *why = "the disk's folders share a sector";
      return false;
    }
    m_directory[logical] = DirSector{bytes, bytes, false};
    for (int e = 0; e < kEntriesPerSector; ++e) {
      const uint8_t* raw = bytes.data() + e * kEntryBytes;
      const uint8_t mode = raw[0x00];
      if (mode == kUnused || mode == kDeleted) continue;
      const size_t index = m_walked++;
      if (index >= m_reading.entries.size()) {
        *why = "the disk's directory is not the one its reading found";
        return false;
      }
      const Entry& entry = m_reading.entries[index];
      if (entry.attributes != mode || entry.name != std::vector<uint8_t>(raw + 1, raw + 0x0E) ||
          entry.extension != std::vector<uint8_t>(raw + 0x0E, raw + 0x11) ||
          entry.parent != m_folders[size_t(folder)].item) {
        *why = "the disk's directory is not the one its reading found";
        return false;
      }
      for (const int k : entry.clusters) {
        if (k < 0 || k >= m_layout.clusters) {
          *why = "the disk's directory is not the one its reading found";
          return false;
        }
      }
      Item item;
      item.reading = int(index);
      item.isFolder = entry.isFolder;
      item.folder = folder;
      item.slot = s * kEntriesPerSector + e;
      item.mode = mode;
      item.key.assign(raw + 1, raw + 1 + kKeyBytes);
      item.clusters = entry.clusters;
      item.path = entry.path;
      item.size = entry.size;
      const int id = int(m_items.size());
      m_itemOf[index] = id;
      m_folders[size_t(folder)].items.push_back(id);
      m_items.push_back(item);
      if (entry.isFolder && !entry.clusters.empty()) {
        Folder own;
        own.firstL = int64_t(entry.clusters[0]) * kClusterSectors;
        own.item = int(index);
        own.depth = m_folders[size_t(folder)].depth + 1;
        own.path = entry.path;
        m_items[size_t(id)].own = int(m_folders.size());
        m_folders.push_back(own);
        if (!Walk(int(m_folders.size()) - 1, why)) return false;
      }
    }
  }
  return true;
}

uint8_t* Editor::EntryBytes(int folder, int slot) {
  const int64_t logical = m_folders[size_t(folder)].firstL + slot / kEntriesPerSector;
  return m_directory[logical].now.data() + (slot % kEntriesPerSector) * kEntryBytes;
}

int Editor::FreeSlot(int folder) const {
  const Folder& f = m_folders[size_t(folder)];
  for (int s = 0; s < kDirectorySectors; ++s) {
    const auto found = m_directory.find(f.firstL + s);
    if (found == m_directory.end()) continue;
    for (int e = 0; e < kEntriesPerSector; ++e) {
      const uint8_t mode = found->second.now[size_t(e * kEntryBytes)];
      if (mode == kUnused || mode == kDeleted) return s * kEntriesPerSector + e;
    }
  }
  return -1;
}

int Editor::Find(int folder, const std::vector<uint8_t>& key) const {
  for (const int id : m_folders[size_t(folder)].items) {
    if (m_items[size_t(id)].key == key) return id;
  }
  return -1;
}

// A fault of the folder's own entry (its cluster shared with a chain):
// its sectors are not written then.
std::string Editor::FolderFault(int folder) const {
  const int index = m_folders[size_t(folder)].item;
  if (index < 0) return "";
  const Entry& entry = m_reading.entries[size_t(index)];
  return entry.faults.empty() ? "" : entry.faults[0];
}

// The chain's table entries: each names the next, the last its used
// sectors (high byte 8F in the two halves).
void Editor::SetChain(const std::vector<int>& chain, int used) {
  for (size_t i = 0; i < chain.size(); ++i) {
    if (i + 1 < chain.size()) {
      const uint32_t g = hu_basic::NumberOf(m_layout, chain[i + 1]);
      SetTable(chain[i], uint8_t(g & 0xFF), uint8_t((g >> 8) & 0xFF));
    } else {
      SetTable(chain[i], uint8_t(0x80 + used - 1), m_layout.halves ? kFullLast : 0);
    }
  }
}

// The item no longer holds or reaches anything: each cluster of its chain
// that no other entry holds or reaches is free again, the bytes this edit
// would have written there left unwritten.
void Editor::Release(Item& item, int64_t* freed) {
  for (const int k : item.reach) --m_reachers[size_t(k)];
  for (const int k : item.clusters) {
    if (m_reachers[size_t(k)] != 0 || At(k).what == What::kFree) continue;
    SetTable(k, 0x00, 0x00);
    m_available.insert(k);
    ++*freed;
    for (int s = 0; s < kClusterSectors; ++s) {
      const int64_t logical = int64_t(k) * kClusterSectors + s;
      m_data.erase(logical);
      const auto found = m_directory.find(logical);
      if (found != m_directory.end()) {
        found->second.now = found->second.old;
        found->second.whole = false;
      }
    }
  }
  item.reach.clear();
  item.clusters.clear();
}

// Whether every sector the chain's bytes go to is there whole.
bool Editor::Writable(const std::vector<int>& chain, int used, std::string* why) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < chain.size(); ++i) {
    const int sectors = i + 1 < chain.size() ? kClusterSectors : used;
    for (int s = 0; s < sectors; ++s) {
      const Place p = PlaceOf(m_layout, int64_t(chain[i]) * kClusterSectors + s);
      if (!m_disk.Has(p.c, p.h, p.r, kSectorN)) {
        m_disk.Read(p.c, p.h, p.r, kSectorN, &bytes, why);
        return false;
      }
    }
  }
  return true;
}

std::vector<int> Editor::Lowest(size_t count) const {
  std::vector<int> out;
  for (auto it = m_available.begin(); it != m_available.end() && out.size() < count; ++it) {
    out.push_back(*it);
  }
  return out;
}

void Editor::Take(Item& item, const std::vector<int>& clusters) {
  for (const int k : clusters) {
    m_available.erase(k);
    item.clusters.push_back(k);
    item.reach.push_back(k);
    ++m_reachers[size_t(k)];
  }
}

// The file's bytes into its chain's used sectors, the last one's bytes
// past the file zeros.
void Editor::PutData(const std::vector<int>& chain, const std::vector<uint8_t>& bytes, int used) {
  for (size_t i = 0; i < chain.size(); ++i) {
    const int sectors = i + 1 < chain.size() ? kClusterSectors : used;
    for (int s = 0; s < sectors; ++s) {
      const size_t from = (i * kClusterSectors + size_t(s)) * kSectorBytes;
      std::vector<uint8_t> sector(kSectorBytes, 0x00);
      for (size_t b = 0; b < size_t(kSectorBytes) && from + b < bytes.size(); ++b) {
        sector[b] = bytes[from + b];
      }
      m_data[int64_t(chain[i]) * kClusterSectors + s] = std::move(sector);
    }
  }
}

// The item's bytes as its reading gives them; false where they cannot be
// read whole.
bool Editor::CurrentBytes(const Item& item, std::vector<uint8_t>* out) {
  if (item.changed) {
    *out = item.bytes;
    return true;
  }
  const Entry& entry = m_reading.entries[size_t(item.reading)];
  out->clear();
  std::vector<uint8_t> sector;
  for (const Piece& piece : entry.pieces) {
    if (!m_disk.Read(piece.id.c, piece.id.h, piece.id.r, piece.id.n, &sector)) return false;
    const int64_t end = int64_t(piece.offset) + int64_t(piece.length);
    if (piece.offset < 0 || end > int64_t(sector.size())) return false;
    out->insert(out->end(), sector.begin() + piece.offset, sector.begin() + end);
  }
  return int64_t(out->size()) == entry.size;
}

std::string Editor::NoRoom(const FileChange& change, int64_t needs) {
  m_refusedRoom = true;
  // An unread table sector hides the clusters it holds: that is the cause.
  if (!m_tableUnread.empty()) return change.shown + ": " + m_tableUnread[0];
  return change.shown + ": needs " + ClusterCount(needs) + ", the disk has " +
         image_words::Grouped(int64_t(m_available.size())) + " free";
}

int Editor::MakeEntry(int folder, uint8_t mode, const std::vector<uint8_t>& key, int64_t size,
                      int start, int64_t time, const std::string& path, const std::string& shown) {
  const int slot = FreeSlot(folder);
  uint8_t* raw = EntryBytes(folder, slot);
  raw[0x00] = mode;
  for (size_t i = 0; i < kKeyBytes; ++i) raw[1 + i] = key[i];
  raw[0x11] = kNoPassword;
  raw[0x12] = uint8_t(size & 0xFF);
  raw[0x13] = uint8_t((size >> 8) & 0xFF);
  for (int i = 0x14; i < 0x18; ++i) raw[i] = 0x00;  // load and run addresses
  DateBytes(time, raw + 0x18);
  const uint32_t g = hu_basic::NumberOf(m_layout, start);
  raw[0x1D] = 0x00;
  raw[0x1E] = uint8_t(g & 0xFF);
  raw[0x1F] = uint8_t((g >> 8) & 0xFF);
  Item item;
  item.folder = folder;
  item.slot = slot;
  item.mode = mode;
  item.isFolder = (mode & kModeFolder) != 0;
  item.key = key;
  item.path = path;
  item.shown = shown;
  const int id = int(m_items.size());
  m_items.push_back(item);
  m_folders[size_t(folder)].items.push_back(id);
  return id;
}

void Editor::Delete(const FileChange& change, EditResult* result) {
  const int id = m_itemOf[size_t(change.entry)];
  Item& item = m_items[size_t(id)];
  const Entry& entry = m_reading.entries[size_t(change.entry)];
  if (!item.live) {
    result->refusals.push_back(change.shown + ": no such file on the disk");
    return;
  }
  if (item.isFolder) {
    if (item.own < 0) {
      result->refusals.push_back(
          change.shown + ": " +
          (entry.faults.empty() ? "its folder was not read" : entry.faults[0]));
      return;
    }
    if (!m_folders[size_t(item.own)].items.empty() || !m_folders[size_t(item.own)].unread.empty()) {
      result->refusals.push_back(change.shown + ": the folder is not empty");
      return;
    }
  }
  const std::string fault = FolderFault(item.folder);
  if (!fault.empty()) {
    result->refusals.push_back(change.shown + ": " + fault);
    return;
  }
  EntryBytes(item.folder, item.slot)[0x00] = kDeleted;
  item.live = false;
  std::vector<int>& held = m_folders[size_t(item.folder)].items;
  held.erase(std::find(held.begin(), held.end(), id));
  int64_t freed = 0;
  Release(item, &freed);
  result->done.push_back(item.isFolder ? "deleted folder"
                                       : "deleted, " + ClusterCount(freed) + " freed");
}

void Editor::Replace(const FileChange& change, EditResult* result) {
  const int id = m_itemOf[size_t(change.entry)];
  const Entry& entry = m_reading.entries[size_t(change.entry)];
  if (!m_items[size_t(id)].live) {
    result->refusals.push_back(change.shown + ": no such file on the disk");
    return;
  }
  const bool recorded = std::string(hu_basic::TypeOf(m_items[size_t(id)].mode)) != "ascii";
  const std::vector<uint8_t>& bytes = change.bytes;
  const int64_t length = int64_t(bytes.size());
  std::vector<uint8_t> current;
  if (CurrentBytes(m_items[size_t(id)], &current)) {
    // An ASCII file reads as its used sectors whole: the same bytes with
    // the zeros that pad the last sector are the file's own.
    bool same = current.size() == bytes.size();
    if (!recorded) {
      const int64_t padded =
          length == 0 ? kSectorBytes : (length + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
      same = padded == int64_t(current.size());
      for (size_t i = bytes.size(); same && i < current.size(); ++i) same = current[i] == 0x00;
    }
    for (size_t i = 0; same && i < bytes.size(); ++i) same = current[i] == bytes[i];
    if (same) {
      result->done.push_back("unchanged");
      return;
    }
  }
  if (!m_items[size_t(id)].changed && !entry.faults.empty()) {
    result->refusals.push_back(change.shown + ": " + entry.faults[0]);
    return;
  }
  if (recorded && length > kMaxRecordedSize) {
    result->refusals.push_back(change.shown + ": " + image_words::Grouped(length) +
                               " bytes, more than the 65,535 a binary file's size holds");
    return;
  }
  Item& item = m_items[size_t(id)];
  const size_t needs = length == 0 ? 1 : size_t((length + kClusterBytes - 1) / kClusterBytes);
  const int64_t inLast = length - int64_t(needs - 1) * kClusterBytes;
  const int used = inLast == 0 ? 1 : int((inLast + kSectorBytes - 1) / kSectorBytes);
  std::vector<int> chain(item.clusters.begin(),
                         item.clusters.begin() + int64_t(std::min(needs, item.clusters.size())));
  std::vector<int> taken;
  if (needs > item.clusters.size()) {
    const size_t more = needs - item.clusters.size();
    if (m_available.size() < more) {
      if (!m_refusedRoom) result->refusals.push_back(NoRoom(change, int64_t(more)));
      return;
    }
    taken = Lowest(more);
    chain.insert(chain.end(), taken.begin(), taken.end());
  }
  std::string why;
  if (!Writable(chain, used, &why)) {
    result->refusals.push_back(change.shown + ": " + why);
    return;
  }
  const int64_t field = length <= kMaxRecordedSize ? length : 0;
  uint8_t* raw = EntryBytes(item.folder, item.slot);
  const bool fieldChanges = raw[0x12] != uint8_t(field & 0xFF) || raw[0x13] != uint8_t(field >> 8);
  const std::string fault = fieldChanges ? FolderFault(item.folder) : "";
  if (!fault.empty()) {
    result->refusals.push_back(change.shown + ": " + fault);
    return;
  }
  // The clusters past the new end leave the chain; the new ones join it.
  // (A file with no fault reaches no cluster but those of its chain.)
  int64_t freed = 0;
  if (needs < item.clusters.size()) {
    Item dropped;
    dropped.clusters.assign(item.clusters.begin() + int64_t(needs), item.clusters.end());
    dropped.reach = dropped.clusters;
    item.clusters.resize(needs);
    item.reach = item.clusters;
    Release(dropped, &freed);
  }
  Take(item, taken);
  SetChain(item.clusters, used);
  PutData(item.clusters, bytes, used);
  raw[0x12] = uint8_t(field & 0xFF);
  raw[0x13] = uint8_t((field >> 8) & 0xFF);
  const int64_t was = item.size;
  item.changed = true;
  item.bytes = bytes;
  if (!recorded) item.bytes.resize(size_t(needs - 1) * kClusterBytes + size_t(used) * kSectorBytes);
  item.size = int64_t(item.bytes.size());
  const std::string from = " from " + image_words::Grouped(was) + " to " +
                           image_words::Grouped(length) + (length == 1 ? " byte, " : " bytes, ");
  if (length > was) {
    result->done.push_back("grown" + from + ClusterCount(int64_t(taken.size())) + " taken");
  } else if (length < was) {
    result->done.push_back("shrunk" + from + ClusterCount(freed) + " freed");
  } else {
    result->done.push_back("rewritten, " + image_words::Grouped(length) + " bytes");
  }
}

void Editor::Add(const FileChange& change, EditResult* result) {
  // The path's parts: its folders, then the file (none after a last "/").
  std::vector<std::string> parts;
  std::string part;
  for (const char ch : change.path) {
    if (ch == '/') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += ch;
    }
  }
  const bool folderOnly = part.empty() && !parts.empty();
  if (!folderOnly) parts.push_back(part);
  std::vector<std::vector<uint8_t>> keys;
  for (const std::string& p : parts) {
    std::vector<uint8_t> name;
    std::vector<uint8_t> extension;
    std::string why;
    if (!StoredName(Kind::kHuBasic, p, &name, &extension, &why)) {
      result->refusals.push_back(change.shown + ": " + p + " cannot be stored: " + why);
      return;
    }
    name.insert(name.end(), extension.begin(), extension.end());
    keys.push_back(name);
  }
  const size_t folders = folderOnly ? parts.size() : parts.size() - 1;
  // Down the folders that are there.
  int folder = 0;
  size_t at = 0;
  const auto nameOf = [&](size_t i) {
    const std::vector<uint8_t> name(keys[i].begin(), keys[i].begin() + kNameBytes);
    const std::vector<uint8_t> extension(keys[i].begin() + kNameBytes, keys[i].end());
    const std::string& within = m_folders[size_t(folder)].path;
    return (within.empty() ? "" : within + "/") + HostName(name, extension, NameCode::kJisX0201);
  };
  for (; at < parts.size(); ++at) {
    const int found = Find(folder, keys[at]);
    if (found < 0) break;
    const Item& there = m_items[size_t(found)];
    if (at + 1 == parts.size() || !there.isFolder) {
      const std::string other = there.reading >= 0 ? there.path : there.shown;
      result->refusals.push_back(
          (there.reading >= 0 ? change.shown + " and " + other : other + " and " + change.shown) +
          " give one name on the disk: " + nameOf(at));
      return;
    }
    if (there.own < 0) {
      const Entry& entry = m_reading.entries[size_t(there.reading)];
      result->refusals.push_back(
          change.shown + ": " +
          (entry.faults.empty() ? "its folder was not read" : entry.faults[0]));
      return;
    }
    folder = there.own;
  }
  const int64_t length = int64_t(change.bytes.size());
  uint8_t mode = kModeBinary;
  if (change.type == NewType::kBasic) mode = kModeBasic;
  if (change.type == NewType::kAscii) mode = kModeAscii;
  if (!folderOnly && mode != kModeAscii && length > kMaxRecordedSize) {
    result->refusals.push_back(change.shown + ": " + image_words::Grouped(length) +
                               " bytes, more than the 65,535 a binary file's size holds");
    return;
  }
  const size_t made = folders - at;
  if (m_folders[size_t(folder)].depth + int64_t(made) > kMaxFolderDepth) {
    result->refusals.push_back(change.shown + ": folders nest at most " +
                               std::to_string(kMaxFolderDepth) + " deep");
    return;
  }
  const std::string fault = FolderFault(folder);
  if (!fault.empty()) {
    result->refusals.push_back(change.shown + ": " + fault);
    return;
  }
  if (FreeSlot(folder) < 0) {
    const Folder& f = m_folders[size_t(folder)];
    const std::string full = " is full (" + std::to_string(kDirectoryEntries) + " entries)";
    result->refusals.push_back(change.shown + ": " +
                               (!f.unread.empty() ? f.unread
                                : f.path.empty()  ? "the directory" + full
                                                  : "the folder " + f.path + full));
    return;
  }
  const size_t fileClusters = folderOnly    ? 0
                              : length == 0 ? 1
                                            : size_t((length + kClusterBytes - 1) / kClusterBytes);
  const size_t needs = made + fileClusters;
  if (m_available.size() < needs) {
    if (!m_refusedRoom) result->refusals.push_back(NoRoom(change, int64_t(needs)));
    return;
  }
  const std::vector<int> taken = Lowest(needs);
  const int64_t inLast = length - int64_t(fileClusters == 0 ? 0 : fileClusters - 1) * kClusterBytes;
  const int used = inLast == 0 ? 1 : int((inLast + kSectorBytes - 1) / kSectorBytes);
  std::string why;
  for (size_t i = 0; i < made; ++i) {
    if (!Writable({taken[i]}, kClusterSectors, &why)) {
      result->refusals.push_back(change.shown + ": " + why);
      return;
    }
  }
  const std::vector<int> chain(taken.begin() + int64_t(made), taken.end());
  if (!chain.empty() && !Writable(chain, used, &why)) {
    result->refusals.push_back(change.shown + ": " + why);
    return;
  }
  // The folders, each one cluster of unused entries.
  for (size_t i = 0; i < made; ++i, ++at) {
    const int k = taken[i];
    const std::string path = nameOf(at);
    const int id = MakeEntry(folder, kModeFolder, keys[at], 0, k, change.time, path, change.shown);
    Take(m_items[size_t(id)], {k});
    SetChain({k}, kClusterSectors);
    Folder own;
    own.firstL = int64_t(k) * kClusterSectors;
    own.item = -1;
    own.depth = m_folders[size_t(folder)].depth + 1;
    own.path = path;
    for (int s = 0; s < kDirectorySectors; ++s) {
      const int64_t logical = own.firstL + s;
      DirSector& sector = m_directory[logical];
      if (sector.old.empty()) {
        const Place p = PlaceOf(m_layout, logical);
        m_disk.Read(p.c, p.h, p.r, kSectorN, &sector.old);
      }
      sector.now.assign(kSectorBytes, kUnused);
      sector.whole = true;
      m_data.erase(logical);
    }
    m_items[size_t(id)].own = int(m_folders.size());
    m_folders.push_back(own);
    folder = m_items[size_t(id)].own;
  }
  std::string done = made > 0 ? "folder made" : "";
  if (!folderOnly) {
    const int64_t field = length <= kMaxRecordedSize ? length : 0;
    const int id =
        MakeEntry(folder, mode, keys[at], field, chain[0], change.time, nameOf(at), change.shown);
    Item& item = m_items[size_t(id)];
    Take(item, chain);
    SetChain(chain, used);
    PutData(chain, change.bytes, used);
    item.changed = true;
    item.bytes = change.bytes;
    if (mode == kModeAscii) {
      item.bytes.resize((fileClusters - 1) * kClusterBytes + size_t(used) * kSectorBytes);
    }
    item.size = int64_t(item.bytes.size());
    done += (done.empty() ? "" : ", ") + std::string("added, ") + ClusterCount(int64_t(needs)) +
            " taken";
  }
  result->done.push_back(done);
}

void Editor::Apply(const FileChange& change, EditResult* result) {
  switch (change.what) {
    case FileChange::What::kDelete:
      Delete(change, result);
      return;
    case FileChange::What::kReplace:
      Replace(change, result);
      return;
    case FileChange::What::kAdd:
      Add(change, result);
      return;
  }
}

void Editor::Finish(EditResult* result) const {
  for (const auto& [logical, bytes] : m_data) {
    result->writes.push_back(WriteAt(m_layout, logical, 0, bytes));
  }
  // The table entries that changed, a run of neighbours a write; in the
  // two halves the low bytes' run and the high bytes' run.
  const int per = m_layout.halves ? kHalfEntries : kSectorBytes;
  for (int t = 0; t < m_layout.tableSectors; ++t) {
    for (int i = 0; i < per;) {
      const auto differs = [&](int at) {
        const int k = t * per + at;
        return k < m_layout.clusters && (m_low[size_t(k)] != m_oldLow[size_t(k)] ||
                                         m_high[size_t(k)] != m_oldHigh[size_t(k)]);
      };
      if (!differs(i)) {
        ++i;
        continue;
      }
      int end = i;
      while (end < per && differs(end)) ++end;
      std::vector<uint8_t> low;
      std::vector<uint8_t> high;
      for (int at = i; at < end; ++at) {
        low.push_back(m_low[size_t(t * per + at)]);
        high.push_back(m_high[size_t(t * per + at)]);
      }
      result->writes.push_back(WriteAt(m_layout, m_layout.tableL + t, i, low));
      if (m_layout.halves) {
        result->writes.push_back(WriteAt(m_layout, m_layout.tableL + t, 0x80 + i, high));
      }
      i = end;
    }
  }
  for (const auto& [logical, sector] : m_directory) {
    if (sector.whole) {
      result->writes.push_back(WriteAt(m_layout, logical, 0, sector.now));
      continue;
    }
    for (int e = 0; e < kEntriesPerSector; ++e) {
      const auto from = sector.now.begin() + e * kEntryBytes;
      if (std::equal(from, from + kEntryBytes, sector.old.begin() + e * kEntryBytes)) continue;
      result->writes.push_back(WriteAt(m_layout, logical, e * kEntryBytes,
                                       std::vector<uint8_t>(from, from + kEntryBytes)));
    }
  }
  int64_t free = 0;
  for (int k = 0; k < m_layout.clusters; ++k) free += At(k).what == What::kFree ? 1 : 0;
  result->freeClusters = free;
}

}  // namespace

std::vector<std::string> HuBasicVariants() { return {"2d", "2dd", "2hd26"}; }

bool FormatHuBasic(DiskSectors& disk, const std::string& variant, const std::string&,
                   std::vector<SectorWrite>* writes, std::string* why) {
  const Layout* layout = hu_basic::LayoutOf(variant);
  if (layout == nullptr || variant == "2hd26fm") {
    *why = "hu-basic has no " + variant + " layout";
    return false;
  }
  if (!BlankOf(disk, *layout, why)) return false;
  const int per = layout->halves ? kHalfEntries : kSectorBytes;
  for (int t = 0; t < layout->tableSectors; ++t) {
    std::vector<uint8_t> sector(kSectorBytes, kFullLast);
    for (int i = 0; i < per; ++i) {
      const int k = t * per + i;
      if (k >= layout->clusters) break;
      uint8_t low = 0;
      uint8_t high = 0;
      FreshEntry(*layout, k, &low, &high);
      sector[size_t(i)] = low;
      if (layout->halves) sector[size_t(0x80 + i)] = high;
    }
    writes->push_back(WriteAt(*layout, layout->tableL + t, 0, sector));
  }
  for (int s = 0; s < kDirectorySectors; ++s) {
    writes->push_back(
        WriteAt(*layout, layout->directoryL + s, 0, std::vector<uint8_t>(kSectorBytes, kUnused)));
  }
  // 0/0/1 byte 0 not 01: no boot record.
  writes->push_back(WriteAt(*layout, 0, 0, {0x00}));
  return true;
}

EditResult EditHuBasic(DiskSectors& disk, const Reading& reading,
                       const std::vector<FileChange>& changes) {
  EditResult result;
  const Layout* layout = hu_basic::LayoutOf(reading.variant);
  if (layout == nullptr) {
    result.refusals.push_back("hu-basic has no " + reading.variant + " layout");
    return result;
  }
  Editor editor(disk, *layout, reading);
  std::string why;
  if (!editor.Load(&why)) {
    result.refusals.push_back(why);
    return result;
  }
  for (const FileChange& change : changes) editor.Apply(change, &result);
  if (!result.refusals.empty()) {
    result.done.clear();
    return result;
  }
  editor.Finish(&result);
  result.ok = true;
  return result;
}

}  // namespace detail
}  // namespace filesystems
