// FAT12 written: an empty file system laid out for each geometry, and
// files changed through the table copies and the folders.
//
// The format, where the layouts known of the machines leave it open:
//   - 2hd is laid out as PC-98 disks are: the boot sector starts EB 1C 90
//     "NEC 2.00" with no 55 AA at its end (many PC-98 disks have none), the
//     parameter block to 0x1D; 2dd8, 2dd9 and 2hd18 start EB 3C 90
//     "SORAK   " with the block extended to 0x3D (drive 00, signature 29,
//     serial 0, the volume name or "NO NAME", "FAT12   ") and end 55 AA,
//     which DOS's and MSX-DOS 2's readers of such disks look for.
//   - At the jump's target a disk that boots nothing: FA F4 EB FD halts
//     the machine rather than running whatever bytes follow. The rest of
//     the boot sector is zero.
//   - Each table copy: the media byte, FF, FF, then zeros; the root zeros,
//     with the volume name (when given) as its first entry, a volume-label
//     entry of 11 bytes, upper-cased, code page 932, dated 0.
//   - The data area is not written: it keeps the blank disk's bytes, as a
//     format that only lays out the file system leaves them.
//
// An edit works on each table copy as the disk holds it: an entry is
// written only where every copy holds it and all say the same, and a
// cluster is free only where every copy says so and no broken chain steps
// onto it. New clusters are the lowest free ones; a sub-folder with no
// room left takes one more cluster (the root has a fixed size). A new
// entry takes the folder's first deleted slot, else the slot that ends
// the folder, and the slot after it is cleared to end the folder there.
// New entries are dated from the change's time (UTC, to DOS's two-second
// steps, held to 1980-2107); a replaced file keeps its entry's date. A new
// entry's attributes are 20 (archive) for a file, 10 for a folder; its
// other bytes zero. An add whose path ends in "/" makes a folder alone.
// Done words past the common ones: a file whose length stays but whose
// bytes change is "rewritten, N bytes"; an add that makes folders on its
// way says so after its clusters, which count the folders' too ("added, 3
// clusters taken, 2 folders made"). freeClusters counts the clusters free
// as an edit sees them: free in every copy and reached by no broken chain.
#include <filesystems/detail/fat12_layout.h>
#include <filesystems/detail/kinds.h>
#include <filesystems/edit.h>
#include <filesystems/host_names.h>
#include <words/format.h>
#include <words/image_words.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace filesystems {
namespace detail {

namespace {

struct VariantRow {
  const char* name;
  int cylinders;
  int spt;
  int n;
  int spc;
  int tableSectors;
  int rootEntries;
  int media;
  bool pc98;
};

// Each geometry's layout, as the reader's known layouts give them.
constexpr VariantRow kVariants[] = {
    {"2hd", 77, 8, 3, 1, 2, 192, 0xFE, true},
    {"2dd8", 80, 8, 2, 2, 2, 112, 0xFB, false},
    {"2dd9", 80, 9, 2, 2, 3, 112, 0xF9, false},
    {"2hd18", 80, 18, 2, 1, 9, 224, 0xF0, false},
};

constexpr uint32_t kLastMark = 0xFFF;

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

void Put16(uint8_t* p, uint32_t value) {
  p[0] = uint8_t(value & 0xFFu);
  p[1] = uint8_t((value >> 8) & 0xFFu);
}

void Put32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t((value >> (8 * i)) & 0xFFu);
}

std::string Clusters(int64_t count) {
  return image_words::Grouped(count) + (count == 1 ? " cluster" : " clusters");
}

SectorWrite WriteAt(const Fat12Layout& l, int64_t logical, int offset, std::vector<uint8_t> bytes) {
  const Fat12Place at = Fat12PlaceOf(l, logical);
  SectorWrite write;
  write.track = TrackOf(at.c, at.h);
  write.id = SectorId{uint8_t(at.c), uint8_t(at.h), uint8_t(at.r), uint8_t(l.n)};
  write.offset = offset;
  write.bytes = std::move(bytes);
  return write;
}

// The volume name as a label entry's 11 bytes; false, *why set, when it
// does not fit. Empty: no label.
bool LabelBytes(const std::string& text, std::vector<uint8_t>* out, std::string* why) {
  out->clear();
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = at;
    uint32_t code = 0;
    if (!image_words::NextUtf8(text, &at, &code)) {
      *why = "the volume name is not UTF-8";
      return false;
    }
    const std::string shown = text.substr(start, at - start);
    // The characters DOS keeps out of names, "." among them.
    static const char kRefused[] = "\"*+,./:;<=>?[\\]|";
    if (code < 0x20 || code == 0x7F ||
        (code < 0x80 && std::string(kRefused).find(char(code)) != std::string::npos)) {
      *why = "the volume name cannot hold " + shown;
      return false;
    }
    if (code >= 'a' && code <= 'z') code = code - 'a' + 'A';
    uint8_t bytes[2];
    int length = 0;
    if (!image_words::Cp932Encode(code, bytes, &length)) {
      *why = "the character " + shown + " has no code in code page 932";
      return false;
    }
    out->insert(out->end(), bytes, bytes + length);
  }
  if (out->size() > 11) {
    *why = "the volume name is too long: at most 11 bytes";
    return false;
  }
  // A name of spaces alone is no name.
  if (std::all_of(out->begin(), out->end(), [](uint8_t b) { return b == 0x20; })) out->clear();
  if (!out->empty() && (*out)[0] == 0xE5) (*out)[0] = 0x05;
  if (!out->empty()) out->resize(11, 0x20);
  return true;
}

// Days from 1970-01-01 of a date, and back (the proleptic Gregorian
// calendar).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yoe + era * 400 + (*m <= 2 ? 1 : 0);
}

// An entry's time (0x16) and date (0x18) of seconds since 1970 (UTC),
// held to the years the date holds.
void DosStamp(int64_t seconds, uint32_t* time, uint32_t* date) {
  const int64_t first = DaysFromCivil(1980, 1, 1) * 86400;
  const int64_t last = DaysFromCivil(2108, 1, 1) * 86400 - 1;
  const int64_t s = std::min(std::max(seconds, first), last);
  int64_t y = 0;
  int64_t m = 0;
  int64_t d = 0;
  CivilFromDays(s / 86400, &y, &m, &d);
  const int64_t within = s % 86400;
  *time = uint32_t((within / 3600) << 11 | ((within % 3600) / 60) << 5 | (within % 60) / 2);
  *date = uint32_t((y - 1980) << 9 | m << 5 | d);
}

// One change's path split at "/" into its folders and its name, each as
// stored fields.
struct Component {
  std::string text;  // as given
  std::vector<uint8_t> name;
  std::vector<uint8_t> extension;
  std::string host;  // as the listing names it
};

class Editor {
 public:
  Editor(DiskSectors& disk, const Reading& reading, const Fat12Detail& detail)
      : m_disk(disk), m_reading(reading), m_detail(detail), m_l(detail.layout) {}

  EditResult Run(const std::vector<FileChange>& changes) {
    EditResult result;
    std::string why;
    if (!Build(&why)) {
      result.refusals.push_back(why);
      return result;
    }
    // Every name first: each that cannot be stored is said.
    std::vector<std::vector<Component>> paths(changes.size());
    for (size_t i = 0; i < changes.size(); ++i) {
      if (changes[i].what != FileChange::What::kAdd) continue;
      if (!Components(changes[i], &paths[i], &why)) result.refusals.push_back(why);
    }
    if (!result.refusals.empty()) return result;
    for (size_t i = 0; i < changes.size(); ++i) {
      const FileChange& change = changes[i];
      std::string done;
      bool fine = false;
      switch (change.what) {
        case FileChange::What::kReplace:
          fine = Replace(change, &done);
          break;
        case FileChange::What::kDelete:
          fine = Delete(change, &done);
          break;
        case FileChange::What::kAdd:
          fine = Add(change, paths[i], &done);
          break;
      }
      if (!fine) {
        result.refusals.push_back(done);
        return result;
      }
      result.done.push_back(done);
    }
    result.ok = true;
    result.writes = Writes();
    result.freeClusters = int64_t(m_free.size());
    return result;
  }

 private:
  struct Sector {
    std::vector<uint8_t> original;  // as the disk holds it (directory sectors)
    std::vector<uint8_t> bytes;
    bool whole = false;  // written whole: a file's data or a new folder's
  };

  struct Folder {
    int item = -1;  // the item of its entry; -1 the root
    std::string path;
    int start = 0;  // its first cluster; 0 the root
    int depth = 0;
    std::vector<Fat12Slot> slots;
    std::vector<bool> usable;  // its sector was read
    int64_t end = 0;           // the first slot past its entries
    std::set<int64_t> holes;   // deleted entries' slots before the end
    std::string fault;         // what keeps an entry from being added
    // The items it holds, by their host names with ASCII folded to lower
    // case (names equal but for case are one name on the disk).
    std::multimap<std::string, int> names;
  };

  struct Item {
    int folder = 0;
    int64_t slot = 0;  // within its folder
    bool isFolder = false;
    int own = -1;  // its folder, for a folder
    std::vector<int> chain;
    int64_t size = 0;
    bool deleted = false;
    bool rewritten = false;  // its bytes are `content`
    std::vector<uint8_t> content;
    std::string shown;
    std::string host;
    int blocks = -1;  // the free cluster its broken chain steps onto
    const Entry* entry = nullptr;
  };

  // ---- the disk as read ----

  bool Build(std::string* why) {
    *why = "the disk is not as it was read";
    if (m_detail.slots.size() != m_reading.entries.size() ||
        int64_t(m_detail.copies.size()) != m_l.copies) {
      return false;
    }
    for (const Fat12TableCopy& copy : m_detail.copies) {
      m_table.push_back(copy.bytes);
      m_known.push_back(copy.known);
    }
    const size_t clusters = size_t(m_l.Last()) + 1;
    m_holders.assign(clusters, 0);
    m_blockers.assign(clusters, 0);
    // The folders as read, the root first.
    std::map<int, int> folderOf;
    std::map<std::pair<int64_t, int>, int64_t> slotOf;  // within its folder
    for (const Fat12Folder& read : m_detail.folders) {
      if (read.entry < -1 || read.entry >= int(m_reading.entries.size())) return false;
      Folder folder;
      folder.item = read.entry;
      if (!read.faults.empty()) folder.fault = read.faults.front();
      const int64_t perSector = m_l.sectorSize / 32;
      for (const int64_t logical : read.sectors) {
        const bool usable = Load(logical);
        for (int64_t k = 0; k < perSector && int64_t(folder.slots.size()) < read.room; ++k) {
          slotOf[{logical, int(k * 32)}] = int64_t(folder.slots.size());
          folder.slots.push_back(Fat12Slot{logical, int(k * 32)});
          folder.usable.push_back(usable);
        }
      }
      folder.end = int64_t(folder.slots.size());
      for (int64_t k = 0; k < int64_t(folder.slots.size()); ++k) {
        if (!folder.usable[size_t(k)]) continue;
        const uint8_t first = SlotBytes(folder.slots[size_t(k)])[0];
        if (first == 0x00) {
          folder.end = k;
          break;
        }
        if (first == 0xE5) folder.holes.insert(k);
      }
      folderOf[read.entry] = int(m_folders.size());
      m_folders.push_back(std::move(folder));
    }
    if (m_folders.empty() || m_folders[0].item != -1) return false;
    for (size_t i = 0; i < m_reading.entries.size(); ++i) {
      const Entry& entry = m_reading.entries[i];
      Item item;
      item.entry = &entry;
      item.isFolder = entry.isFolder;
      item.chain = entry.clusters;
      item.size = entry.size;
      item.shown = entry.path;
      item.host = HostName(entry.name, entry.extension, NameCode::kCp932);
      const auto parent = folderOf.find(entry.parent);
      if (parent == folderOf.end()) return false;
      item.folder = parent->second;
      Folder& folder = m_folders[size_t(item.folder)];
      const Fat12Slot& slot = m_detail.slots[i];
      const auto at = slotOf.find({slot.logical, slot.offset});
      if (at == slotOf.end() || entry.name.size() != 8 || entry.extension.size() != 3) return false;
      item.slot = at->second;
      if (folder.slots[size_t(item.slot)].logical != slot.logical) return false;
      const uint8_t* e = SlotBytes(slot);
      if (!std::equal(entry.name.begin(), entry.name.end(), e) ||
          !std::equal(entry.extension.begin(), entry.extension.end(), e + 8)) {
        return false;
      }
      for (const int cluster : entry.clusters) {
        if (cluster >= 2 && cluster <= m_l.Last()) ++m_holders[size_t(cluster)];
      }
      // A broken chain's next step: the cluster it would take next.
      if (entry.stop >= 0) {
        uint32_t next = Le16(e + 0x1A);
        if (!entry.clusters.empty() && !Current(entry.clusters.back(), &next)) next = 0;
        if (next >= 2 && next <= uint32_t(m_l.Last())) {
          item.blocks = int(next);
          ++m_blockers[next];
        }
      }
      folder.names.emplace(Folded(item.host), int(i));
      m_items.push_back(std::move(item));
    }
    for (size_t f = 1; f < m_folders.size(); ++f) {
      Folder& folder = m_folders[f];
      const Item& item = m_items[size_t(folder.item)];
      folder.path = item.shown;
      folder.start = item.chain.empty() ? 0 : item.chain.front();
      folder.depth = m_folders[size_t(item.folder)].depth + 1;
      if (folder.fault.empty() && !item.entry->faults.empty()) {
        folder.fault = item.entry->faults.front();
      }
      m_items[size_t(folder.item)].own = int(f);
    }
    // A folder the reading could not go into: nothing is added to it.
    for (size_t i = 0; i < m_items.size(); ++i) {
      Item& item = m_items[i];
      if (!item.isFolder || item.own >= 0) continue;
      Folder folder;
      folder.item = int(i);
      folder.path = item.shown;
      folder.depth = m_folders[size_t(item.folder)].depth + 1;
      folder.fault = item.entry->faults.empty() ? "folder not read" : item.entry->faults.front();
      item.own = int(m_folders.size());
      m_folders.push_back(std::move(folder));
    }
    for (int cluster = 2; cluster <= m_l.Last(); ++cluster) {
      if (FreeEverywhere(cluster) && m_blockers[size_t(cluster)] == 0) m_free.insert(cluster);
    }
    return true;
  }

  // Reads a directory sector into the sectors kept; false if it cannot be.
  bool Load(int64_t logical) {
    if (m_sectors.count(logical) != 0) return !m_sectors[logical].bytes.empty();
    const Fat12Place at = Fat12PlaceOf(m_l, logical);
    Sector sector;
    if (m_disk.Read(at.c, at.h, at.r, m_l.n, &sector.bytes) &&
        sector.bytes.size() == size_t(m_l.sectorSize)) {
      sector.original = sector.bytes;
    } else {
      sector.bytes.clear();
    }
    const bool read = !sector.bytes.empty();
    m_sectors[logical] = std::move(sector);
    return read;
  }

  uint8_t* SlotBytes(const Fat12Slot& slot) {
    return m_sectors[slot.logical].bytes.data() + slot.offset;
  }

  // ---- the table ----

  bool Current(int cluster, uint32_t* value) const {
    for (size_t k = 0; k < m_table.size(); ++k) {
      if (Fat12EntryOf(m_table[k], m_known[k], cluster, value)) return true;
    }
    return false;
  }

  bool FreeEverywhere(int cluster) const {
    for (size_t k = 0; k < m_table.size(); ++k) {
      uint32_t value = 0;
      if (!Fat12EntryOf(m_table[k], m_known[k], cluster, &value) || value != 0) return false;
    }
    return true;
  }

  // Whether the entry of `cluster` can be written: every copy holds it and
  // all say the same; else *fault says why.
  bool Writable(int cluster, std::string* fault) const {
    uint32_t first = 0;
    for (size_t k = 0; k < m_table.size(); ++k) {
      uint32_t value = 0;
      if (!Fat12EntryOf(m_table[k], m_known[k], cluster, &value)) {
        const int64_t at = int64_t(cluster) * 3 / 2;
        *fault = "table entry of cluster " + std::to_string(cluster) + " not read";
        for (const Fat12TableCopy::Lost& lost : m_detail.copies[k].lost) {
          if (lost.sector == at / m_l.sectorSize || lost.sector == (at + 1) / m_l.sectorSize) {
            *fault = lost.fault;
            break;
          }
        }
        return false;
      }
      if (k == 0) {
        first = value;
      } else if (value != first) {
        *fault = "copy " + std::to_string(k + 1) + " differs from copy 1 at cluster " +
                 std::to_string(cluster);
        return false;
      }
    }
    return true;
  }

  // Sets the entry of `cluster` in every copy, once Writable says it can.
  bool SetEntry(int cluster, uint32_t value, const FileChange& change, std::string* refusal) {
    std::string fault;
    if (!Writable(cluster, &fault)) {
      *refusal = change.shown + ": " + fault;
      return false;
    }
    const size_t at = size_t(cluster) * 3 / 2;
    for (std::vector<uint8_t>& table : m_table) {
      if ((cluster & 1) != 0) {
        table[at] = uint8_t((table[at] & 0x0Fu) | ((value << 4) & 0xF0u));
        table[at + 1] = uint8_t((value >> 4) & 0xFFu);
      } else {
        table[at] = uint8_t(value & 0xFFu);
        table[at + 1] = uint8_t((table[at + 1] & 0xF0u) | ((value >> 8) & 0x0Fu));
      }
    }
    return true;
  }

  // Takes the lowest free cluster, its sectors checked to be on the disk.
  bool Take(const FileChange& change, int* cluster, std::string* refusal) {
    if (NoRoom(change, 1, refusal)) return false;
    *cluster = *m_free.begin();
    for (int64_t i = 0; i < m_l.spc; ++i) {
      if (!Present(m_l.SectorOf(*cluster) + i, change, refusal)) return false;
    }
    m_free.erase(m_free.begin());
    m_holders[size_t(*cluster)] = 1;
    return SetEntry(*cluster, kLastMark, change, refusal);
  }

  // Lets a cluster go: free once no other chain holds it.
  bool Release(int cluster, const FileChange& change, int64_t* freed, std::string* refusal) {
    if (cluster < 2 || cluster > m_l.Last()) return true;
    if (--m_holders[size_t(cluster)] > 0) return true;
    if (!SetEntry(cluster, 0, change, refusal)) return false;
    ++*freed;
    if (m_blockers[size_t(cluster)] == 0) m_free.insert(cluster);
    return true;
  }

  bool Present(int64_t logical, const FileChange& change, std::string* refusal) {
    const Fat12Place at = Fat12PlaceOf(m_l, logical);
    if (m_disk.Has(at.c, at.h, at.r, m_l.n)) return true;
    std::vector<uint8_t> bytes;
    std::string why = "sector not found";
    m_disk.Read(at.c, at.h, at.r, m_l.n, &bytes, &why);
    *refusal = change.shown + ": " + why;
    return false;
  }

  bool NoRoom(const FileChange& change, int64_t needs, std::string* refusal) const {
    if (needs <= int64_t(m_free.size())) return false;
    *refusal = change.shown + ": needs " + Clusters(needs) + ", the disk has " +
               image_words::Grouped(int64_t(m_free.size())) + " free";
    return true;
  }

  // ---- sectors ----

  void WriteWhole(int64_t logical, std::vector<uint8_t> bytes) {
    Sector& sector = m_sectors[logical];
    sector.bytes = std::move(bytes);
    sector.whole = true;
  }

  // A file's bytes into its chain's sectors, the last sector's bytes past
  // the file zero.
  bool WriteData(const std::vector<int>& chain, const std::vector<uint8_t>& data,
                 const FileChange& change, std::string* refusal) {
    const int64_t size = int64_t(data.size());
    const int64_t sectors = (size + m_l.sectorSize - 1) / m_l.sectorSize;
    for (int64_t s = 0; s < sectors; ++s) {
      const int64_t logical = m_l.SectorOf(chain[size_t(s / m_l.spc)]) + s % m_l.spc;
      if (!Present(logical, change, refusal)) return false;
      std::vector<uint8_t> bytes(size_t(m_l.sectorSize), 0);
      const int64_t from = s * m_l.sectorSize;
      const int64_t length = std::min(m_l.sectorSize, size - from);
      std::copy_n(data.begin() + from, length, bytes.begin());
      WriteWhole(logical, std::move(bytes));
    }
    return true;
  }

  // The file's bytes as the disk holds them now; false if they cannot all
  // be read.
  bool ContentOf(const Item& item, std::vector<uint8_t>* out) {
    if (item.rewritten) {
      *out = item.content;
      return true;
    }
    out->clear();
    std::vector<uint8_t> bytes;
    for (const Piece& piece : item.entry->pieces) {
      if (!m_disk.Read(piece.id.c, piece.id.h, piece.id.r, piece.id.n, &bytes) ||
          int64_t(piece.offset) + piece.length > int64_t(bytes.size())) {
        return false;
      }
      out->insert(out->end(), bytes.begin() + piece.offset,
                  bytes.begin() + piece.offset + piece.length);
    }
    return int64_t(out->size()) == item.size;
  }

  // ---- folders ----

  bool HasSlot(const Folder& folder) const {
    return !folder.holes.empty() || folder.end < int64_t(folder.slots.size());
  }

  // The folder's next free slot, the folder grown by a cluster where it
  // has none (a sub-folder only: HasSlot was asked for the root).
  bool TakeSlot(int f, const FileChange& change, int64_t* slot, std::string* refusal) {
    Folder& folder = m_folders[size_t(f)];
    if (!folder.holes.empty()) {
      *slot = *folder.holes.begin();
      folder.holes.erase(folder.holes.begin());
      return true;
    }
    if (folder.end >= int64_t(folder.slots.size())) {
      Item& item = m_items[size_t(folder.item)];
      int cluster = 0;
      if (!Take(change, &cluster, refusal) ||
          !SetEntry(item.chain.back(), uint32_t(cluster), change, refusal)) {
        return false;
      }
      item.chain.push_back(cluster);
      const int64_t perSector = m_l.sectorSize / 32;
      for (int64_t i = 0; i < m_l.spc; ++i) {
        const int64_t logical = m_l.SectorOf(cluster) + i;
        m_sectors[logical].original.clear();
        WriteWhole(logical, std::vector<uint8_t>(size_t(m_l.sectorSize), 0));
        for (int64_t k = 0; k < perSector; ++k) {
          folder.slots.push_back(Fat12Slot{logical, int(k * 32)});
          folder.usable.push_back(true);
        }
      }
    }
    if (!folder.usable[size_t(folder.end)]) {
      *refusal = change.shown + ": " + (folder.fault.empty() ? "directory not read" : folder.fault);
      return false;
    }
    *slot = folder.end++;
    // The folder ends after the new entry.
    if (folder.end < int64_t(folder.slots.size()) && folder.usable[size_t(folder.end)]) {
      uint8_t* next = SlotBytes(folder.slots[size_t(folder.end)]);
      if (next[0] != 0x00) std::fill(next, next + 32, uint8_t(0));
    }
    return true;
  }

  static std::string Folded(const std::string& host) {
    std::string out = host;
    for (char& ch : out) {
      if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    }
    return out;
  }

  // The item of folder `f` whose name is the same as `host`, or -1.
  int Named(int f, const std::string& host) const {
    const auto found = m_folders[size_t(f)].names.find(Folded(host));
    return found == m_folders[size_t(f)].names.end() ? -1 : found->second;
  }

  std::string PathIn(int f, const std::string& host) const {
    const std::string& folder = m_folders[size_t(f)].path;
    return folder.empty() ? host : folder + "/" + host;
  }

  static std::vector<uint8_t> EntryBytes(const Component& name, uint8_t attributes, int start,
                                         int64_t size, int64_t time) {
    std::vector<uint8_t> e(32, 0);
    std::copy(name.name.begin(), name.name.end(), e.begin());
    std::copy(name.extension.begin(), name.extension.end(), e.begin() + 8);
    e[0x0B] = attributes;
    uint32_t dosTime = 0;
    uint32_t dosDate = 0;
    DosStamp(time, &dosTime, &dosDate);
    Put16(&e[0x16], dosTime);
    Put16(&e[0x18], dosDate);
    Put16(&e[0x1A], uint32_t(start));
    Put32(&e[0x1C], uint32_t(size));
    return e;
  }

  bool Components(const FileChange& change, std::vector<Component>* out, std::string* refusal) {
    size_t at = 0;
    const std::string& path = change.path;
    while (at <= path.size()) {
      const size_t slash = std::min(path.find('/', at), path.size());
      Component c;
      c.text = path.substr(at, slash - at);
      at = slash + 1;
      if (c.text.empty() && (slash < path.size() || !out->empty())) continue;
      std::string why;
      if (!StoredName(Kind::kFat12, c.text, &c.name, &c.extension, &why)) {
        *refusal = change.shown + ": " + c.text + " cannot be stored: " + why;
        return false;
      }
      c.host = HostName(c.name, c.extension, NameCode::kCp932);
      out->push_back(std::move(c));
    }
    return true;
  }

  // ---- the changes ----

  bool Gone(const FileChange& change, Item** item, std::string* refusal) {
    *item = &m_items[size_t(change.entry)];
    if (!(*item)->deleted) return false;
    *refusal = change.shown + ": no such file on the disk";
    return true;
  }

  bool Replace(const FileChange& change, std::string* done) {
    Item* item = nullptr;
    if (Gone(change, &item, done)) return false;
    std::vector<uint8_t> now;
    if (ContentOf(*item, &now) && now == change.bytes) {
      *done = "unchanged";
      return true;
    }
    if (!item->rewritten && !item->entry->faults.empty()) {
      *done = change.shown + ": " + item->entry->faults.front();
      return false;
    }
    const int64_t bytes = m_l.spc * m_l.sectorSize;
    const int64_t before = item->size;
    const int64_t after = int64_t(change.bytes.size());
    const int64_t needs = (after + bytes - 1) / bytes;
    const int64_t holds = int64_t(item->chain.size());
    int64_t taken = 0;
    int64_t freed = 0;
    if (needs > holds) {
      if (NoRoom(change, needs - holds, done)) return false;
      for (int64_t k = holds; k < needs; ++k) {
        int cluster = 0;
        if (!Take(change, &cluster, done)) return false;
        if (!item->chain.empty() &&
            !SetEntry(item->chain.back(), uint32_t(cluster), change, done)) {
          return false;
        }
        item->chain.push_back(cluster);
        ++taken;
      }
    } else if (needs < holds && after != before) {
      if (needs > 0 && !SetEntry(item->chain[size_t(needs - 1)], kLastMark, change, done)) {
        return false;
      }
      for (int64_t k = needs; k < holds; ++k) {
        if (!Release(item->chain[size_t(k)], change, &freed, done)) return false;
      }
      item->chain.resize(size_t(needs));
    }
    if (!WriteData(item->chain, change.bytes, change, done)) return false;
    uint8_t* e = SlotBytes(m_folders[size_t(item->folder)].slots[size_t(item->slot)]);
    Put16(e + 0x1A, item->chain.empty() ? 0 : uint32_t(item->chain.front()));
    Put32(e + 0x1C, uint32_t(after));
    item->size = after;
    item->rewritten = true;
    item->content = change.bytes;
    const std::string sizes =
        " from " + image_words::Grouped(before) + " to " + image_words::Grouped(after) + " bytes, ";
    if (after > before) {
      *done = "grown" + sizes + Clusters(taken) + " taken";
    } else if (after < before) {
      *done = "shrunk" + sizes + Clusters(freed) + " freed";
    } else {
      *done = "rewritten, " + image_words::Grouped(after) + " bytes";
    }
    return true;
  }

  bool Delete(const FileChange& change, std::string* done) {
    Item* item = nullptr;
    if (Gone(change, &item, done)) return false;
    if (item->isFolder) {
      const Folder& own = m_folders[size_t(item->own)];
      if (!own.fault.empty()) {
        *done = change.shown + ": " + own.fault;
        return false;
      }
      if (!own.names.empty()) {
        *done = change.shown + ": the folder is not empty";
        return false;
      }
    }
    int64_t freed = 0;
    for (const int cluster : item->chain) {
      if (!Release(cluster, change, &freed, done)) return false;
    }
    if (item->blocks >= 0 && --m_blockers[size_t(item->blocks)] == 0 &&
        m_holders[size_t(item->blocks)] == 0 && FreeEverywhere(item->blocks)) {
      m_free.insert(item->blocks);
    }
    Folder& folder = m_folders[size_t(item->folder)];
    SlotBytes(folder.slots[size_t(item->slot)])[0] = 0xE5;
    if (item->slot < folder.end) folder.holes.insert(item->slot);
    const int index = int(item - m_items.data());
    const auto range = folder.names.equal_range(Folded(item->host));
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == index) {
        folder.names.erase(it);
        break;
      }
    }
    item->deleted = true;
    *done = item->isFolder ? "deleted folder" : "deleted, " + Clusters(freed) + " freed";
    return true;
  }

  bool Add(const FileChange& change, const std::vector<Component>& path, std::string* done) {
    const bool folderAdd = !change.path.empty() && change.path.back() == '/';
    const size_t folders = folderAdd ? path.size() : path.size() - 1;
    // Down the folders that are there.
    int f = 0;
    size_t made = 0;
    for (; made < path.size(); ++made) {
      const int other = Named(f, path[made].host);
      const bool last = made + 1 == path.size();
      if (other < 0) break;
      const Item& found = m_items[size_t(other)];
      if (!found.isFolder || (last && folderAdd) || made >= folders) {
        *done = change.shown + " and " + found.shown +
                " give one name on the disk: " + PathIn(f, path[made].host);
        return false;
      }
      f = found.own;
    }
    // `made` is the first part not there: folders from it on are made.
    const int64_t toMake = int64_t(folders) - int64_t(made);
    Folder& into = m_folders[size_t(f)];
    if (!into.fault.empty()) {
      *done = change.shown + ": " + into.fault;
      return false;
    }
    if (into.depth + toMake > kMaxFolderDepth) {
      *done = change.shown + ": folder nests deeper than " + std::to_string(kMaxFolderDepth);
      return false;
    }
    int64_t grow = 0;
    if (!HasSlot(into)) {
      if (into.item < 0) {
        *done = change.shown + ": the directory is full (" +
                image_words::Grouped(int64_t(into.slots.size())) + " entries)";
        return false;
      }
      grow = 1;
    }
    const int64_t bytes = m_l.spc * m_l.sectorSize;
    const int64_t size = folderAdd ? 0 : int64_t(change.bytes.size());
    const int64_t fileClusters = (size + bytes - 1) / bytes;
    const int64_t needs = grow + toMake + fileClusters;
    if (NoRoom(change, needs, done)) return false;
    for (size_t k = made; k < folders; ++k) {
      if (!MakeFolder(change, path[k], &f, done)) return false;
    }
    if (!folderAdd) {
      std::vector<int> chain;
      for (int64_t k = 0; k < fileClusters; ++k) {
        int cluster = 0;
        if (!Take(change, &cluster, done)) return false;
        if (!chain.empty() && !SetEntry(chain.back(), uint32_t(cluster), change, done)) {
          return false;
        }
        chain.push_back(cluster);
      }
      if (!WriteData(chain, change.bytes, change, done)) return false;
      Item item;
      item.chain = chain;
      item.size = size;
      item.rewritten = true;
      item.content = change.bytes;
      if (!Enter(f, path.back(), 0x20, std::move(item), change, done)) return false;
    }
    const std::string folderWords =
        toMake == 1 ? "folder made" : image_words::Grouped(toMake) + " folders made";
    if (folderAdd) {
      *done = folderWords;
    } else {
      *done = "added, " + Clusters(needs) + " taken";
      if (toMake > 0) *done += ", " + folderWords;
    }
    return true;
  }

  // A new entry for `item` in folder f.
  bool Enter(int f, const Component& name, uint8_t attributes, Item item, const FileChange& change,
             std::string* refusal) {
    int64_t slot = 0;
    if (!TakeSlot(f, change, &slot, refusal)) return false;
    Folder& folder = m_folders[size_t(f)];
    const std::vector<uint8_t> e = EntryBytes(
        name, attributes, item.chain.empty() ? 0 : item.chain.front(), item.size, change.time);
    std::copy(e.begin(), e.end(), SlotBytes(folder.slots[size_t(slot)]));
    item.folder = f;
    item.slot = slot;
    item.isFolder = (attributes & 0x10) != 0;
    item.shown = change.shown;
    item.host = name.host;
    folder.names.emplace(Folded(item.host), int(m_items.size()));
    m_items.push_back(std::move(item));
    return true;
  }

  // A folder of one cluster holding "." and "..", in folder *f; *f becomes
  // the new folder.
  bool MakeFolder(const FileChange& change, const Component& name, int* f, std::string* refusal) {
    int cluster = 0;
    if (!Take(change, &cluster, refusal)) return false;
    const int parent = *f;
    Item item;
    item.chain = {cluster};
    item.own = int(m_folders.size());
    if (!Enter(parent, name, 0x10, std::move(item), change, refusal)) return false;
    Folder folder;
    folder.item = int(m_items.size()) - 1;
    folder.path = PathIn(parent, name.host);
    folder.start = cluster;
    folder.depth = m_folders[size_t(parent)].depth + 1;
    const int64_t perSector = m_l.sectorSize / 32;
    for (int64_t i = 0; i < m_l.spc; ++i) {
      const int64_t logical = m_l.SectorOf(cluster) + i;
      std::vector<uint8_t> bytes(size_t(m_l.sectorSize), 0);
      if (i == 0) {
        Component dot;
        dot.name = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        dot.extension = {' ', ' ', ' '};
        const std::vector<uint8_t> self = EntryBytes(dot, 0x10, cluster, 0, change.time);
        dot.name[1] = '.';
        const std::vector<uint8_t> up =
            EntryBytes(dot, 0x10, m_folders[size_t(parent)].start, 0, change.time);
        std::copy(self.begin(), self.end(), bytes.begin());
        std::copy(up.begin(), up.end(), bytes.begin() + 32);
      }
      m_sectors[logical].original.clear();
      WriteWhole(logical, std::move(bytes));
      for (int64_t k = 0; k < perSector; ++k) {
        folder.slots.push_back(Fat12Slot{logical, int(k * 32)});
        folder.usable.push_back(true);
      }
    }
    folder.end = 2;
    *f = int(m_folders.size());
    m_folders.push_back(std::move(folder));
    return true;
  }

  // ---- the writes ----

  std::vector<SectorWrite> Writes() const {
    std::vector<SectorWrite> writes;
    for (const auto& [logical, sector] : m_sectors) {
      if (sector.bytes.empty()) continue;
      if (sector.whole) {
        writes.push_back(WriteAt(m_l, logical, 0, sector.bytes));
        continue;
      }
      for (size_t at = 0; at + 32 <= sector.bytes.size(); at += 32) {
        if (!std::equal(sector.bytes.begin() + std::ptrdiff_t(at),
                        sector.bytes.begin() + std::ptrdiff_t(at + 32),
                        sector.original.begin() + std::ptrdiff_t(at))) {
          writes.push_back(
              WriteAt(m_l, logical, int(at),
                      std::vector<uint8_t>(sector.bytes.begin() + std::ptrdiff_t(at),
                                           sector.bytes.begin() + std::ptrdiff_t(at + 32))));
        }
      }
    }
    // Each copy's changed bytes, a run at a time within a sector.
    for (size_t k = 0; k < m_table.size(); ++k) {
      const std::vector<uint8_t>& now = m_table[k];
      const std::vector<uint8_t>& was = m_detail.copies[k].bytes;
      const int64_t first = m_l.reserved + int64_t(k) * m_l.tableSectors;
      size_t at = 0;
      while (at < now.size()) {
        if (now[at] == was[at]) {
          ++at;
          continue;
        }
        const size_t sectorEnd = (at / size_t(m_l.sectorSize) + 1) * size_t(m_l.sectorSize);
        size_t end = at;
        while (end < now.size() && end < sectorEnd && now[end] != was[end]) ++end;
        writes.push_back(WriteAt(m_l, first + int64_t(at) / m_l.sectorSize,
                                 int(int64_t(at) % m_l.sectorSize),
                                 std::vector<uint8_t>(now.begin() + std::ptrdiff_t(at),
                                                      now.begin() + std::ptrdiff_t(end))));
        at = end;
      }
    }
    return writes;
  }

  DiskSectors& m_disk;
  const Reading& m_reading;
  const Fat12Detail& m_detail;
  const Fat12Layout& m_l;
  std::vector<std::vector<uint8_t>> m_table;  // each copy as the edit leaves it
  std::vector<std::vector<bool>> m_known;
  std::vector<int> m_holders;   // the chains that hold each cluster
  std::vector<int> m_blockers;  // the broken chains that step onto each cluster
  std::set<int> m_free;
  std::map<int64_t, Sector> m_sectors;
  std::vector<Folder> m_folders;
  std::vector<Item> m_items;
};

}  // namespace

std::vector<std::string> Fat12Variants() {
  std::vector<std::string> out;
  for (const VariantRow& row : kVariants) out.push_back(row.name);
  return out;
}

bool FormatFat12(DiskSectors& disk, const std::string& variant, const std::string& volume,
                 std::vector<SectorWrite>* writes, std::string* why) {
  const VariantRow* row = nullptr;
  for (const VariantRow& candidate : kVariants) {
    if (variant == candidate.name) row = &candidate;
  }
  if (row == nullptr) {
    *why = "fat12 has no " + variant + " layout";
    return false;
  }
  Fat12Layout l;
  l.n = row->n;
  l.sectorSize = int64_t(128) << row->n;
  l.spc = row->spc;
  l.reserved = 1;
  l.copies = 2;
  l.tableSectors = row->tableSectors;
  l.rootEntries = row->rootEntries;
  l.total = int64_t(row->cylinders) * 2 * row->spt;
  l.media = row->media;
  l.spt = row->spt;
  l.heads = 2;
  if (!Fat12Settle(&l, why)) return false;
  // The blank disk: every sector of the geometry whole, and no more
  // sectors on a track or cylinders than it has.
  const std::string blank = "the disk is not a blank " + variant + " disk: ";
  for (int64_t logical = 0; logical < l.total; ++logical) {
    const Fat12Place at = Fat12PlaceOf(l, logical);
    if (!disk.Has(at.c, at.h, at.r, l.n)) {
      std::vector<uint8_t> bytes;
      std::string read = "sector not found";
      disk.Read(at.c, at.h, at.r, l.n, &bytes, &read);
      *why = blank + read;
      return false;
    }
  }
  if (disk.Has(0, 0, row->spt + 1, l.n)) {
    *why = blank + "track 0 holds a sector " + std::to_string(row->spt + 1);
    return false;
  }
  if (disk.Has(row->cylinders, 0, 1, l.n)) {
    *why = blank + "it has a cylinder " + std::to_string(row->cylinders);
    return false;
  }
  std::vector<uint8_t> label;
  if (!LabelBytes(volume, &label, why)) return false;
  writes->clear();
  const size_t size = size_t(l.sectorSize);
  std::vector<uint8_t> boot(size, 0);
  boot[0] = 0xEB;
  boot[2] = 0x90;
  const char* oem = row->pc98 ? "NEC 2.00" : "SORAK   ";
  for (int i = 0; i < 8; ++i) boot[size_t(3 + i)] = uint8_t(oem[i]);
  Put16(&boot[0x0B], uint32_t(l.sectorSize));
  boot[0x0D] = uint8_t(l.spc);
  Put16(&boot[0x0E], uint32_t(l.reserved));
  boot[0x10] = uint8_t(l.copies);
  Put16(&boot[0x11], uint32_t(l.rootEntries));
  Put16(&boot[0x13], uint32_t(l.total));
  boot[0x15] = uint8_t(l.media);
  Put16(&boot[0x16], uint32_t(l.tableSectors));
  Put16(&boot[0x18], uint32_t(l.spt));
  Put16(&boot[0x1A], uint32_t(l.heads));
  size_t code = 0x1E;
  if (row->pc98) {
    boot[1] = 0x1C;
  } else {
    boot[1] = 0x3C;
    code = 0x3E;
    boot[0x26] = 0x29;
    const char* kNoName = "NO NAME    ";
    for (size_t i = 0; i < 11; ++i) {
      boot[0x2B + i] = label.empty() ? uint8_t(kNoName[i]) : label[i];
    }
    for (size_t i = 0; i < 8; ++i) boot[0x36 + i] = uint8_t("FAT12   "[i]);
    boot[size - 2] = 0x55;
    boot[size - 1] = 0xAA;
  }
  const uint8_t halt[] = {0xFA, 0xF4, 0xEB, 0xFD};
  std::copy(halt, halt + 4, boot.begin() + std::ptrdiff_t(code));
  writes->push_back(WriteAt(l, 0, 0, boot));
  for (int64_t k = 0; k < l.copies; ++k) {
    for (int64_t s = 0; s < l.tableSectors; ++s) {
      std::vector<uint8_t> table(size, 0);
      if (s == 0) {
        table[0] = uint8_t(l.media);
        table[1] = 0xFF;
        table[2] = 0xFF;
      }
      writes->push_back(WriteAt(l, l.reserved + k * l.tableSectors + s, 0, table));
    }
  }
  for (int64_t s = 0; s < l.rootSectors; ++s) {
    std::vector<uint8_t> root(size, 0);
    if (s == 0 && !label.empty()) {
      std::copy(label.begin(), label.end(), root.begin());
      root[0x0B] = 0x08;
    }
    writes->push_back(WriteAt(l, l.rootStart + s, 0, root));
  }
  return true;
}

EditResult EditFat12(DiskSectors& disk, const Reading& reading,
                     const std::vector<FileChange>& changes) {
  Reading again;
  Fat12Detail detail;
  std::string why;
  if (!ReadFat12Detail(disk, true, &again, &detail, &why)) {
    EditResult result;
    result.refusals.push_back(why);
    return result;
  }
  Editor editor(disk, reading, detail);
  return editor.Run(changes);
}

}  // namespace detail
}  // namespace filesystems
