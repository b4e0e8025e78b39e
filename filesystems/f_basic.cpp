// F-BASIC, the disk BASIC of the FM-7, FM-77 and FM-8: one byte a cluster
// in one table, 32-byte entries, no byte size stored. Only the 2D layout
// (40 cylinders, 2 heads, 16 sectors of 256 bytes) is read; a 2DD disk
// (ID E) has clusters of 16 sectors, which the last-cluster codes C0-C7
// cannot describe, so it is refused rather than guessed at.
//
//   track 0          boot code in raw sectors (not files)
//   0/0/3            ID sector: 0x00 'S' (2D), 'E' (2DD, refused)
//   1/0/1            table: 0x00 00 (E5 on a blank disk), 0x01-0x04 FF,
//                    0x05 + k cluster k, k 0..151
//   1/0/4-16,        directory: 29 sectors of 8 entries of 32 bytes
//   1/1/1-16
//   entry            0x00 name, 8 bytes, space padded, JIS X 0201 (first
//                    byte FF unused, 00 deleted); 0x08-0x0A 00; 0x0B type
//                    (0 BASIC, 1 data, 2 machine code); 0x0C 00 binary,
//                    FF ASCII; 0x0D 00 sequential, FF random; 0x0E start
//                    cluster; 0x0F-0x1F FF
//   cluster k        8 sectors from track 2: C = 2 + k / 4,
//                    H = (k / 2) % 2, R = (k % 2) * 8 + 1 .. + 8
//   table value      0x00-0x97 the next cluster; C0-C7 the last cluster,
//                    value - 0xBF sectors used; FE system; FF free;
//                    98-BF a cluster past the last; C8-FD no known code
//
// Entries: type words "basic", "data", "machine" (by 0x0B; "unknown" for
// any other value, with a note); the attribute byte is 0x0C (00 binary,
// FF ASCII), as it is what a reader of the bytes needs; a random-access
// file (0x0D FF) is noted. The size is the used sectors whole: nothing is
// trimmed at 0x1A, and a machine-code file's header is part of its bytes.
// The directory is read to its end: an entry marked unused does not end
// it, and files after one are read and the disk notes them.
#include <filesystems/detail/f_basic_layout.h>
#include <filesystems/detail/kinds.h>

#include <array>
#include <cstdio>

namespace filesystems {
namespace detail {

namespace {

using namespace fbasic;

// A table as the machine writes it holds no value outside the codes: a
// few are taken as damage to a real table, more as a sector that is none.
constexpr int kMostUnknownValues = kClusters / 8;

std::string Hex(uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", unsigned(value));
  return text;
}

std::string SectorName(int c, int h, int r) {
  return std::to_string(c) + "/" + std::to_string(h) + "/" + std::to_string(r);
}

bool IsKnown(uint8_t v) { return v < kClusters || IsLast(v) || v == kSystem || v == kFree; }

// Whether a live entry looks as F-BASIC writes one.
bool Shaped(const uint8_t* e) {
  return e[0x08] == 0x00 && e[0x09] == 0x00 && e[0x0A] == 0x00 && e[0x0B] <= 0x02 &&
         (e[0x0C] == 0x00 || e[0x0C] == 0xFF) && (e[0x0D] == 0x00 || e[0x0D] == 0xFF);
}

const char* TypeWord(uint8_t type) {
  switch (type) {
    case 0x00:
      return "basic";
    case 0x01:
      return "data";
    case 0x02:
      return "machine";
    default:
      return "unknown";
  }
}

// Sector s (0..7) of cluster k.
Piece ClusterPiece(int k, int s) {
  int c = 0;
  int h = 0;
  int r = 0;
  ClusterSector(k, s, &c, &h, &r);
  return PieceOf(c, h, r, kN, 0, kSectorBytes);
}

void TakeCluster(int k, int sectors, Entry* entry) {
  for (int s = 0; s < sectors; ++s) {
    entry->pieces.push_back(ClusterPiece(k, s));
    entry->size += kSectorBytes;
  }
}

void Stop(Entry* entry, const std::string& fault) {
  entry->stop = int(entry->faults.size());
  entry->faults.push_back(fault);
}

// Follows the chain from `start`; each cluster is taken at most once, so
// the walk is at most kClusters steps.
void FollowChain(const std::array<uint8_t, kClusters>& table, int start, Entry* entry) {
  if (start >= kClusters) {
    Stop(entry, "start cluster " + std::to_string(start) + " is out of range");
    return;
  }
  std::array<bool, kClusters> taken{};
  int k = start;
  for (int step = 0; step < kClusters; ++step) {
    const uint8_t v = table[size_t(k)];
    const bool first = k == start;
    if (v == kFree) {
      Stop(entry, first ? "start cluster " + std::to_string(k) + " is free"
                        : "chain reaches free cluster " + std::to_string(k));
      return;
    }
    if (v == kSystem) {
      Stop(entry, first ? "start cluster " + std::to_string(k) + " is reserved"
                        : "chain reaches reserved cluster " + std::to_string(k));
      return;
    }
    // C8-FD read as a last-cluster code would name more sectors than a
    // cluster has: how much of the cluster is the file's is not known.
    if (v > kLastEnd && v < kSystem) {
      Stop(entry, "chain reaches cluster " + std::to_string(k) + " with unknown code " + Hex(v));
      return;
    }
    taken[size_t(k)] = true;
    entry->clusters.push_back(k);
    if (IsLast(v)) {
      TakeCluster(k, v - kLastFirst + 1, entry);
      return;
    }
    TakeCluster(k, kClusterSectors, entry);
    if (v >= kClusters) {
      Stop(entry, "chain reaches cluster " + std::to_string(v) + ", past the last (" +
                      std::to_string(kClusters - 1) + ")");
      return;
    }
    if (taken[v]) {
      Stop(entry, "chain loops back to cluster " + std::to_string(v));
      return;
    }
    k = v;
  }
}

struct Layout {
  bool idFound = false;
  uint8_t id = 0;
  bool tableFound = false;
  std::vector<uint8_t> tableSector;
  std::string tableWhy;
};

bool TablePrefix(const std::vector<uint8_t>& t) {
  return (t[0] == 0x00 || t[0] == 0xE5) && t[1] == 0xFF && t[2] == 0xFF && t[3] == 0xFF &&
         t[4] == 0xFF;
}

std::string PrefixText(const std::vector<uint8_t>& t) {
  std::string text;
  for (int i = 0; i < kTableFirst; ++i) text += (i == 0 ? "" : " ") + Hex(t[size_t(i)]);
  return text;
}

}  // namespace

bool ReadFBasic(DiskSectors& disk, bool forced, Reading* out, std::string* why) {
  Layout layout;
  std::vector<uint8_t> idSector;
  std::string idWhy;
  layout.idFound = disk.Read(kIdC, kIdH, kIdR, kN, &idSector, &idWhy);
  if (layout.idFound) layout.id = idSector[0];
  layout.tableFound =
      disk.Read(kTableC, kTableH, kTableR, kN, &layout.tableSector, &layout.tableWhy);
  const bool prefix = layout.tableFound && TablePrefix(layout.tableSector);

  // 2DD's clusters are 16 sectors: what its last-cluster codes mean is not
  // known, so even a forced read would have to guess.
  if (layout.idFound && layout.id == 'E' && (prefix || forced)) {
    *why = "2DD (ID E) is not read: its last-cluster codes are not known";
    return false;
  }
  if (!forced) {
    if (!layout.idFound) {
      *why = "no ID sector: " + idWhy;
      return false;
    }
    if (layout.id != kId2d) {
      *why = "ID sector 0/0/3 starts " + Hex(layout.id) + ", not S";
      return false;
    }
    if (!layout.tableFound) {
      *why = "no table: " + layout.tableWhy;
      return false;
    }
    if (!prefix) {
      *why = "table at 1/0/1 starts " + PrefixText(layout.tableSector) + ", not 00 FF FF FF FF";
      return false;
    }
  }

  std::array<uint8_t, kClusters> table{};
  table.fill(kFree);
  int unknown = 0;
  int firstUnknown = -1;
  if (layout.tableFound) {
    for (int k = 0; k < kClusters; ++k) {
      const uint8_t v = layout.tableSector[size_t(kTableFirst + k)];
      table[size_t(k)] = v;
      if (!IsKnown(v)) {
        if (firstUnknown < 0) firstUnknown = k;
        ++unknown;
      }
    }
  }
  if (!forced && unknown > kMostUnknownValues) {
    *why = "table holds " + std::to_string(unknown) + " values that are no cluster nor code";
    return false;
  }

  // The directory, each sector read once; entries kept as raw bytes until
  // detection has seen them.
  std::vector<std::string> diskFaults;
  if (!layout.tableFound) diskFaults.push_back("table " + layout.tableWhy);
  struct Raw {
    std::array<uint8_t, kEntryBytes> bytes;
    int sector;
    int index;
  };
  std::vector<Raw> live;
  int directoryRead = 0;
  int misshapen = 0;
  int firstUnused = -1;  // entry number of the first unused entry
  bool liveAfterUnused = false;
  std::vector<uint8_t> sector;
  for (int i = 0; i < kDirectorySectors; ++i) {
    int h = 0;
    int r = 0;
    DirectorySector(i, &h, &r);
    std::string sectorWhy;
    if (!disk.Read(kDirectoryC, h, r, kN, &sector, &sectorWhy)) {
      diskFaults.push_back("directory " + sectorWhy);
      continue;
    }
    ++directoryRead;
    for (int j = 0; j < kEntriesPerSector; ++j) {
      const uint8_t* e = sector.data() + j * kEntryBytes;
      const int number = i * kEntriesPerSector + j;
      if (e[0] == kEntryUnused) {
        if (firstUnused < 0) firstUnused = number;
        continue;
      }
      if (e[0] == kEntryDeleted) continue;
      if (firstUnused >= 0) liveAfterUnused = true;
      if (!Shaped(e)) ++misshapen;
      Raw raw;
      for (int b = 0; b < kEntryBytes; ++b) raw.bytes[size_t(b)] = e[b];
      raw.sector = i;
      raw.index = j;
      live.push_back(raw);
    }
  }
  if (!layout.tableFound && directoryRead == 0) {
    *why = "no sector of the 2D layout is there (table 1/0/1, directory 1/0/4-16, 1/1/1-16)";
    return false;
  }
  if (!forced && misshapen * 4 > int(live.size())) {
    *why = "directory holds " + std::to_string(misshapen) + " of " + std::to_string(live.size()) +
           " entries not shaped as files";
    return false;
  }

  out->variant = "2d";
  out->clusterBytes = int64_t(kClusterSectors) * kSectorBytes;
  out->faults = diskFaults;
  if (layout.tableFound) {
    const std::string id = !layout.idFound                         ? "missing"
                           : layout.id >= 0x20 && layout.id < 0x7F ? std::string(1, char(layout.id))
                                                                   : Hex(layout.id);
    out->evidence = "ID " + id + " at 0/0/3; table at 1/0/1 starts " +
                    PrefixText(layout.tableSector) + "; " + std::to_string(kClusters) + " clusters";
  } else {
    out->evidence = "read as F-BASIC 2D without a table";
  }
  if (layout.idFound && layout.id != kId2d) {
    out->notes.push_back("ID sector 0/0/3 starts " + Hex(layout.id) + ", not S");
  }
  if (layout.tableFound && !prefix) {
    out->notes.push_back("table starts " + PrefixText(layout.tableSector) + ", not 00 FF FF FF FF");
  }
  if (unknown > 0) {
    out->faults.push_back("table holds " + std::to_string(unknown) +
                          (unknown == 1 ? " value that is" : " values that are") +
                          " no cluster nor code (the first " + Hex(table[size_t(firstUnknown)]) +
                          ", at cluster " + std::to_string(firstUnknown) + ")");
  }
  if (liveAfterUnused) {
    int h = 0;
    int r = 0;
    DirectorySector(firstUnused / kEntriesPerSector, &h, &r);
    out->notes.push_back("files follow the first unused entry (" + SectorName(1, h, r) + " entry " +
                         std::to_string(firstUnused % kEntriesPerSector + 1) + "); they are read");
  }
  if (layout.tableFound) {
    for (const uint8_t v : table) out->freeClusters += v == kFree ? 1 : 0;
  }

  for (const Raw& raw : live) {
    const uint8_t* e = raw.bytes.data();
    Entry entry;
    entry.name.assign(e, e + 0x08);
    entry.type = TypeWord(e[0x0B]);
    entry.attributes = e[0x0C];
    entry.sizeFrom = SizeFrom::kSectors;
    if (e[0x0B] > 0x02) entry.notes.push_back("type byte " + Hex(e[0x0B]) + " is none known");
    if (e[0x0C] != 0x00 && e[0x0C] != 0xFF) {
      entry.notes.push_back("binary/ASCII byte " + Hex(e[0x0C]) + " is neither 00 nor FF");
    }
    if (e[0x0D] == 0xFF) {
      entry.notes.push_back("random access");
    } else if (e[0x0D] != 0x00) {
      entry.notes.push_back("access byte " + Hex(e[0x0D]) + " is neither 00 nor FF");
    }
    if (layout.tableFound) {
      FollowChain(table, e[0x0E], &entry);
    } else {
      Stop(&entry, "chain not followed: " + layout.tableWhy);
    }
    out->entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace detail
}  // namespace filesystems
