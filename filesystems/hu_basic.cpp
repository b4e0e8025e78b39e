// Hu-BASIC, the disk BASIC of the Sharp X1 and X1turbo.
//
// Logical sector L: track L / spt, cylinder track / 2, head track % 2,
// sector L % spt + 1, every sector 256 bytes. Cluster k is L 16k .. 16k+15;
// on 26-sector tracks a cluster crosses track ends.
//
//   variant  geometry     clusters  table   directory  reserved clusters
//   2d       40x2x16x256  80        L14     L16-31     0, 1
//   2dd      80x2x16x256  160       L14-15  L16-31     0, 1
//   2hd26    77x2x26x256  250       L28-29  L32-47     0, 1, 2
//
// Table of one byte a cluster (2d), byte k for cluster k: 00 free; 80+j
//   the last cluster, its sectors 0 to j used; any other value the next
//   cluster. The bytes past the last cluster read 8F.
// Table in two halves (2dd, 2hd26): each sector holds 128 entries, entry i
//   its low byte at i and its high byte at 0x80 + i; a number g = high << 8
//   | low names cluster (g >> 8) * 128 + (g & 0x7F). 00 00 is free. The
//   last cluster reads low 80+j, high 8F, so that the entries past the last
//   cluster, 8F 8F, read as they do on 2d: a full last cluster. A low byte
//   with bit 7 set is otherwise no cluster.
// The reserved clusters chain one to the next and end in 8F: 01 8F on 2d
//   and 2dd (high bytes 00 8F), 01 02 8F on 2hd26 (high bytes 00 00 8F).
//
// Directory entry, 32 bytes, 8 a sector; the root is the 16 sectors from
// the directory's L, a sub-folder one cluster of them:
//   0x00 mode: 00 deleted, FF unused; bits 0x80 folder, 0x40 read-only,
//        0x20 verify, 0x10 hidden, 0x08 or 0x04 ASCII, 0x02 BASIC,
//        0x01 binary
//   0x01 name, 13 bytes          0x0E extension, 3 bytes
//   0x11 password (20 none)      0x12 size LE16
//   0x14 load address LE16       0x16 run address LE16
//   0x18 date, 5 bytes BCD       0x1D start cluster, its top byte
//   0x1E start cluster LE16 (a number g as in the table)
//
// Track 0 sector 1 may hold a boot record shaped like an entry (0x00 01
// bootable, 0x12 size, 0x1E start sector LE16): its program is no file.
//
// Type words: "ascii" (0x04 or 0x08 set, whatever else is), "folder"
// (0x80), "basic" (0x02), "binary" (0x01, or no type bit, read only when
// asked for). Binary and BASIC files take the entry's size; an ASCII file
// records none that holds, so it is its used sectors whole, the text's
// 0x1A end mark and what follows it kept.
#include <filesystems/detail/hu_basic_layout.h>
#include <filesystems/detail/kinds.h>
#include <words/format.h>

#include <cstdint>
#include <string>
#include <vector>

namespace filesystems {
namespace detail {

namespace {

using hu_basic::Decode;
using hu_basic::k2d;
using hu_basic::k2dd;
using hu_basic::k2hd26;
using hu_basic::kClusterBytes;
using hu_basic::kClusterSectors;
using hu_basic::kDeleted;
using hu_basic::kDirectorySectors;
using hu_basic::kEntriesPerSector;
using hu_basic::kEntryBytes;
using hu_basic::kFullLast;
using hu_basic::kHalfEntries;
using hu_basic::kSectorBytes;
using hu_basic::kSectorN;
using hu_basic::kTypeBits;
using hu_basic::kUnused;
using hu_basic::Layout;
using hu_basic::Place;
using hu_basic::PlaceOf;
using hu_basic::StartOf;
using hu_basic::TypeOf;
using hu_basic::Value;
using hu_basic::What;

// A hostile table can send every entry down one long chain; the files'
// chains together are followed at most this many times the disk's
// clusters (a sound disk's files never share one, so take them once).
constexpr int64_t kChainBudgetTimes = 4;

std::string PlaceText(const Place& p) {
  return std::to_string(p.c) + "/" + std::to_string(p.h) + "/" + std::to_string(p.r);
}

std::string Hex2(unsigned value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text += kDigits[(value >> 4) & 0x0F];
  text += kDigits[value & 0x0F];
  return text;
}

std::string Hex4(unsigned value) { return Hex2((value >> 8) & 0xFF) + Hex2(value & 0xFF); }

bool Present(DiskSectors& disk, int c, int h, int r) {
  SectorRecord record;
  return disk.Find(c, h, r, kSectorN, &record);
}

class Table {
 public:
  explicit Table(const Layout& layout)
      : m_layout(layout),
        m_low(size_t(layout.clusters), 0),
        m_high(size_t(layout.clusters), 0),
        m_read(size_t(layout.clusters), 0) {}

  // Takes table sector `index` (0 first).
  void Load(int index, const std::vector<uint8_t>& bytes) {
    if (!m_layout.halves) {
      for (int k = 0; k < m_layout.clusters && k < kSectorBytes; ++k) Set(k, bytes[size_t(k)], 0);
      return;
    }
    for (int i = 0; i < kHalfEntries; ++i) {
      const int k = index * kHalfEntries + i;
      if (k >= m_layout.clusters) break;
      Set(k, bytes[size_t(i)], bytes[size_t(0x80 + i)]);
    }
  }

  Value At(int k) const {
    if (k < 0 || k >= m_layout.clusters || m_read[size_t(k)] == 0) return Value();
    return Decode(m_layout, m_low[size_t(k)], m_high[size_t(k)]);
  }

 private:
  void Set(int k, uint8_t low, uint8_t high) {
    m_low[size_t(k)] = low;
    m_high[size_t(k)] = high;
    m_read[size_t(k)] = 1;
  }

  const Layout& m_layout;
  std::vector<uint8_t> m_low;
  std::vector<uint8_t> m_high;
  std::vector<uint8_t> m_read;
};

struct Context {
  DiskSectors& disk;
  const Layout& layout;
  const Table& table;
  Reading* out;
  std::vector<int> takenBy;         // the chain that last took each cluster
  std::vector<uint8_t> folderRead;  // clusters read as a folder
  int chain = 0;
  int64_t steps = 0;
  int64_t budget = 0;
};

void AddPieces(const Context& ctx, int cluster, int used, Entry* entry) {
  for (int s = 0; s < used; ++s) {
    const Place p = PlaceOf(ctx.layout, int64_t(cluster) * kClusterSectors + s);
    entry->pieces.push_back(PieceOf(p.c, p.h, p.r, kSectorN, 0, kSectorBytes));
  }
}

void Fault(Entry* entry, const std::string& words) {
  entry->stop = int(entry->faults.size());
  entry->faults.push_back(words);
}

// Checks the entry's start cluster; false, with the fault said, if the
// chain cannot begin there.
bool StartCluster(const Context& ctx, const uint8_t* raw, Entry* entry, int* start) {
  int64_t cluster = 0;
  unsigned value = 0;
  if (!StartOf(ctx.layout, raw, &cluster, &value)) {
    Fault(entry, "start cluster value " + Hex4(value) + " names no cluster");
    return false;
  }
  const std::string k = std::to_string(cluster);
  if (cluster >= ctx.layout.clusters) {
    Fault(entry, "start cluster " + k + " is out of range");
    return false;
  }
  if (cluster < ctx.layout.reserved) {
    Fault(entry, "start cluster " + k + " is reserved");
    return false;
  }
  const What what = ctx.table.At(int(cluster)).what;
  if (what == What::kUnread) {
    Fault(entry, "start cluster " + k + "'s table sector was not read");
    return false;
  }
  if (what == What::kFree) {
    Fault(entry, "start cluster " + k + " is free");
    return false;
  }
  *start = int(cluster);
  return true;
}

// Follows the chain from `start`, each cluster's used sectors as pieces;
// true if it reached its last cluster.
bool FollowChain(Context& ctx, int start, Entry* entry) {
  const int id = ++ctx.chain;
  int current = start;
  ctx.takenBy[size_t(current)] = id;
  entry->clusters.push_back(current);
  ++ctx.steps;
  for (;;) {
    const Value v = ctx.table.At(current);
    if (v.what == What::kLast) {
      AddPieces(ctx, current, v.used, entry);
      return true;
    }
    AddPieces(ctx, current, kClusterSectors, entry);
    if (v.what != What::kNext) {
      Fault(entry, "cluster " + std::to_string(current) + "'s table value " + Hex4(v.raw) +
                       " names no cluster");
      return false;
    }
    const int next = v.next;
    const std::string k = std::to_string(next);
    std::string fault;
    if (next >= ctx.layout.clusters) {
      fault = "chain reaches cluster " + k + ", past the last (" +
              std::to_string(ctx.layout.clusters - 1) + ")";
    } else if (next < ctx.layout.reserved) {
      fault = "chain reaches reserved cluster " + k;
    } else if (ctx.takenBy[size_t(next)] == id) {
      fault = "chain loops back to cluster " + k;
    } else if (ctx.table.At(next).what == What::kUnread) {
      fault = "chain reaches cluster " + k + ", whose table sector was not read";
    } else if (ctx.table.At(next).what == What::kFree) {
      fault = "chain reaches free cluster " + k;
    } else if (ctx.steps >= ctx.budget) {
      fault = "chain cut at cluster " + k + ": the files' chains pass " +
              std::to_string(kChainBudgetTimes) + " times the disk's clusters";
    }
    if (!fault.empty()) {
      Fault(entry, fault);
      return false;
    }
    ctx.takenBy[size_t(next)] = id;
    entry->clusters.push_back(next);
    ++ctx.steps;
    current = next;
  }
}

void ReadFile(Context& ctx, const uint8_t* raw, Entry* entry) {
  int start = 0;
  const bool recorded = entry->type != "ascii";
  const int64_t size = int64_t(raw[0x12]) | (int64_t(raw[0x13]) << 8);
  entry->sizeFrom = recorded ? SizeFrom::kDirectory : SizeFrom::kSectors;
  entry->size = recorded ? size : 0;
  if (!StartCluster(ctx, raw, entry, &start)) return;
  const bool ended = FollowChain(ctx, start, entry);
  int64_t bytes = 0;
  for (const Piece& piece : entry->pieces) bytes += piece.length;
  if (!recorded) {
    entry->size = bytes;
    return;
  }
  // Cut to the size: the pieces past it dropped, the last one shortened.
  int64_t kept = 0;
  size_t count = 0;
  while (count < entry->pieces.size() && kept < size) {
    Piece& piece = entry->pieces[count];
    if (kept + piece.length > size) piece.length = int(size - kept);
    kept += piece.length;
    ++count;
  }
  entry->pieces.resize(count);
  if (ended && bytes < size) {
    Fault(entry, "chain ends at cluster " + std::to_string(entry->clusters.back()) +
                     ", before the size (" + image_words::Grouped(size) + " bytes)");
  }
  // A file holds its start cluster even when empty.
  const int64_t needs = size == 0 ? 1 : (size + kClusterBytes - 1) / kClusterBytes;
  const int64_t more = int64_t(entry->clusters.size()) - needs;
  if (more > 0) {
    entry->notes.push_back(image_words::Grouped(more) + (more == 1 ? " cluster" : " clusters") +
                           " more than the size needs");
  }
}

void ReadDirectory(Context& ctx, int64_t firstL, const std::vector<std::vector<uint8_t>>* given,
                   int parent, int depth);

void ReadFolder(Context& ctx, const uint8_t* raw, int index, int depth) {
  Entry* entry = &ctx.out->entries[size_t(index)];
  int start = 0;
  if (!StartCluster(ctx, raw, entry, &start)) return;
  if (depth > kMaxFolderDepth) {
    Fault(entry, "folder nests deeper than " + std::to_string(kMaxFolderDepth));
    return;
  }
  if (ctx.folderRead[size_t(start)] != 0) {
    Fault(entry, "folder loops back to cluster " + std::to_string(start));
    return;
  }
  ctx.folderRead[size_t(start)] = 1;
  entry->clusters.push_back(start);
  ReadDirectory(ctx, int64_t(start) * kClusterSectors, nullptr, index, depth);
}

// Reads the 16 directory sectors from `firstL` (or takes them from `given`,
// the root's, read once for detection) into entries under `parent`.
void ReadDirectory(Context& ctx, int64_t firstL, const std::vector<std::vector<uint8_t>>* given,
                   int parent, int depth) {
  std::vector<uint8_t> bytes;
  bool unusedSeen = false;
  int64_t pastUnused = 0;
  for (int s = 0; s < kDirectorySectors; ++s) {
    const uint8_t* sector = nullptr;
    if (given != nullptr) {
      if ((*given)[size_t(s)].empty()) continue;
      sector = (*given)[size_t(s)].data();
    } else {
      const Place p = PlaceOf(ctx.layout, firstL + s);
      std::string why;
      if (!ctx.disk.Read(p.c, p.h, p.r, kSectorN, &bytes, &why)) {
        ctx.out->faults.push_back("directory " + why);
        continue;
      }
      sector = bytes.data();
    }
    for (int e = 0; e < kEntriesPerSector; ++e) {
      const uint8_t* raw = sector + e * kEntryBytes;
      const uint8_t mode = raw[0x00];
      if (mode == kUnused) {
        unusedSeen = true;
        continue;
      }
      if (unusedSeen) ++pastUnused;
      if (mode == kDeleted) continue;
      Entry entry;
      entry.name.assign(raw + 0x01, raw + 0x0E);
      entry.extension.assign(raw + 0x0E, raw + 0x11);
      entry.parent = parent;
      entry.attributes = mode;
      entry.type = TypeOf(mode);
      entry.isFolder = entry.type == "folder";
      if (entry.isFolder) {
        const int index = int(ctx.out->entries.size());
        ctx.out->entries.push_back(std::move(entry));
        ReadFolder(ctx, raw, index, depth + 1);
      } else {
        ReadFile(ctx, raw, &entry);
        ctx.out->entries.push_back(std::move(entry));
      }
    }
  }
  if (pastUnused > 0) {
    ctx.out->notes.push_back("directory at " + PlaceText(PlaceOf(ctx.layout, firstL)) + ": " +
                             image_words::Grouped(pastUnused) +
                             (pastUnused == 1 ? " entry past the first unused one holds"
                                              : " entries past the first unused one hold") +
                             " something; read as well");
  }
}

// Why the table does not look like one a format wrote and files grew; empty
// if it does. `first` is the first table sector's bytes.
std::string TableRefusal(const Layout& layout, const Table& table,
                         const std::vector<uint8_t>& first) {
  const std::string at = PlaceText(PlaceOf(layout, layout.tableL));
  // The reserved clusters' chain: 01 (02) then 8F, high bytes 00 (00) 8F.
  std::string low;
  std::string high;
  std::string wantLow;
  std::string wantHigh;
  bool fits = true;
  for (int k = 0; k < layout.reserved; ++k) {
    const uint8_t want = k + 1 < layout.reserved ? uint8_t(k + 1) : kFullLast;
    const uint8_t wantH = k + 1 < layout.reserved ? uint8_t(0) : kFullLast;
    const std::string gap = k == 0 ? "" : " ";
    low += gap + Hex2(first[size_t(k)]);
    wantLow += gap + Hex2(want);
    fits = fits && first[size_t(k)] == want;
    if (layout.halves) {
      high += gap + Hex2(first[size_t(0x80 + k)]);
      wantHigh += gap + Hex2(wantH);
      fits = fits && first[size_t(0x80 + k)] == wantH;
    }
  }
  if (!fits) {
    return "table at " + at + " starts " + low + (layout.halves ? ", high bytes " + high : "") +
           ", not " + wantLow + (layout.halves ? ", high bytes " + wantHigh : "");
  }
  // On 2d the bytes past the last cluster read 8F (the two halves' last
  // sector is checked by PastReadsFull).
  if (!layout.halves) {
    for (int i = layout.clusters; i < kSectorBytes; ++i) {
      if (first[size_t(i)] != kFullLast) {
        return "table entries past cluster " + std::to_string(layout.clusters - 1) +
               " are not all 8F";
      }
    }
  }
  for (int k = layout.reserved; k < layout.clusters; ++k) {
    const Value v = table.At(k);
    const bool good =
        v.what == What::kFree || v.what == What::kLast || v.what == What::kUnread ||
        (v.what == What::kNext && v.next >= layout.reserved && v.next < layout.clusters);
    if (!good) {
      return "table value " + (layout.halves ? Hex4(v.raw) : Hex2(v.raw)) + " at cluster " +
             std::to_string(k) + " names no cluster of the disk";
    }
  }
  return "";
}

// Whether the last table sector's entries past the last cluster read 8F in
// both halves.
bool PastReadsFull(const Layout& layout, const std::vector<uint8_t>& last) {
  for (int i = layout.clusters % kHalfEntries; i < kHalfEntries; ++i) {
    if (last[size_t(i)] != kFullLast || last[size_t(0x80 + i)] != kFullLast) return false;
  }
  return true;
}

// Why an entry of the root is not one a file's or a folder's; empty if all
// are.
std::string DirectoryRefusal(const Layout& layout, const std::vector<std::vector<uint8_t>>& root) {
  for (int s = 0; s < kDirectorySectors; ++s) {
    if (root[size_t(s)].empty()) continue;
    for (int e = 0; e < kEntriesPerSector; ++e) {
      const uint8_t* raw = root[size_t(s)].data() + e * kEntryBytes;
      const uint8_t mode = raw[0x00];
      if (mode == kUnused || mode == kDeleted) continue;
      const std::string which = "directory entry " + std::to_string(s * kEntriesPerSector + e);
      if ((mode & kTypeBits) == 0) return which + " has mode " + Hex2(mode) + ", no type";
      int64_t cluster = 0;
      unsigned value = 0;
      if (!StartOf(layout, raw, &cluster, &value)) {
        return which + " starts at " + Hex4(value) + ", no cluster";
      }
      if (cluster < layout.reserved || cluster >= layout.clusters) {
        return which + " starts at cluster " + std::to_string(cluster) + ", not one for files";
      }
    }
  }
  return "";
}

}  // namespace

bool ReadHuBasic(DiskSectors& disk, bool forced, Reading* out, std::string* why) {
  // The track shape first: 26 sectors a track is 2hd26; else the 16-sector
  // variants, told apart by the table's high half.
  const bool spt26 = Present(disk, 0, 1, 26) || Present(disk, 0, 0, 26);
  const bool spt16 =
      !spt26 && (Present(disk, 0, 0, 15) || Present(disk, 0, 0, 16) || Present(disk, 0, 1, 1));
  if (!spt26 && !spt16) {
    *why = "no 256-byte sector where the table would be";
    return false;
  }
  const Layout* layout = &k2hd26;
  std::vector<uint8_t> first;
  std::string firstWhy;
  const Place tablePlace = PlaceOf(spt26 ? k2hd26 : k2d, spt26 ? k2hd26.tableL : k2d.tableL);
  const bool firstRead =
      disk.Read(tablePlace.c, tablePlace.h, tablePlace.r, kSectorN, &first, &firstWhy);
  if (!spt26) {
    // 2dd's high half starts 00 8F where 2d's bytes past its last cluster
    // read 8F 8F; a table that is neither goes by the cylinders present.
    if (firstRead && first[0x80] == 0x00 && first[0x81] == kFullLast) {
      layout = &k2dd;
    } else if (firstRead && first[0x80] == kFullLast) {
      layout = &k2d;
    } else {
      layout = Present(disk, 40, 0, 1) ? &k2dd : &k2d;
    }
  }
  std::string refusal;
  std::vector<std::string> faults;
  Table table(*layout);
  bool lastRead = false;
  std::vector<uint8_t> last;
  if (firstRead) {
    table.Load(0, first);
    lastRead = layout->tableSectors == 1;
  } else {
    refusal = "table " + firstWhy;
    faults.push_back(refusal);
  }
  for (int t = 1; t < layout->tableSectors; ++t) {
    const Place p = PlaceOf(*layout, layout->tableL + t);
    std::string sectorWhy;
    if (disk.Read(p.c, p.h, p.r, kSectorN, &last, &sectorWhy)) {
      table.Load(t, last);
      lastRead = t + 1 == layout->tableSectors;
    } else {
      faults.push_back("table " + sectorWhy);
    }
  }
  if (refusal.empty()) refusal = TableRefusal(*layout, table, first);
  if (refusal.empty() && layout->halves && lastRead && !PastReadsFull(*layout, last)) {
    refusal =
        "table entries past cluster " + std::to_string(layout->clusters - 1) + " are not all 8F 8F";
  }
  // The root's sectors, read once: for the entries' shapes, then the files.
  std::vector<std::vector<uint8_t>> root(static_cast<size_t>(kDirectorySectors));
  int rootRead = 0;
  for (int s = 0; s < kDirectorySectors; ++s) {
    const Place p = PlaceOf(*layout, layout->directoryL + s);
    std::string sectorWhy;
    if (disk.Read(p.c, p.h, p.r, kSectorN, &root[size_t(s)], &sectorWhy)) {
      ++rootRead;
    } else {
      root[size_t(s)].clear();
      faults.push_back("directory " + sectorWhy);
    }
  }
  if (refusal.empty()) refusal = DirectoryRefusal(*layout, root);
  if (!refusal.empty() && !forced) {
    *why = refusal;
    return false;
  }
  if (!firstRead && rootRead == 0) {
    *why = "no table or directory sector";
    return false;
  }

  out->variant = layout->variant;
  if (spt26 && disk.CountSize(0, 1) == 0 && disk.CountSize(0, 0) > 0) out->variant = "2hd26fm";
  const std::string clusters = std::to_string(layout->clusters) + " clusters";
  if (refusal.empty()) {
    std::string start = "01";
    for (int k = 1; k < layout->reserved; ++k) {
      start += " " + Hex2(k + 1 < layout->reserved ? unsigned(k + 1) : kFullLast);
    }
    const Place end = PlaceOf(*layout, layout->tableL + layout->tableSectors - 1);
    out->evidence = "table at " + PlaceText(tablePlace) +
                    (layout->tableSectors > 1 ? "-" + std::to_string(end.r) : "") + " starts " +
                    start + (layout->halves ? " in two halves" : "") + "; " + clusters;
  } else {
    out->evidence = "read as asked (" + refusal + "); " + clusters;
  }
  out->clusterBytes = kClusterBytes;
  out->faults = faults;
  for (int k = 0; k < layout->clusters; ++k) {
    out->freeClusters += table.At(k).what == What::kFree ? 1 : 0;
  }

  // A boot record names the program track 0's loader takes; that program
  // is no file.
  std::vector<uint8_t> boot;
  if ((disk.Read(0, 0, 1, kSectorN, &boot) || disk.Read(0, 0, 1, 0, &boot)) && boot[0] == 0x01) {
    const int64_t size = int64_t(boot[0x12]) | (int64_t(boot[0x13]) << 8);
    const int64_t from = int64_t(boot[0x1E]) | (int64_t(boot[0x1F]) << 8);
    out->notes.push_back("boot record at 0/0/1: " + image_words::Grouped(size) +
                         " bytes from logical sector " + image_words::Grouped(from) +
                         ", not a file");
  }

  Context ctx{disk,
              *layout,
              table,
              out,
              std::vector<int>(size_t(layout->clusters), 0),
              std::vector<uint8_t>(size_t(layout->clusters), 0),
              0,
              0,
              kChainBudgetTimes * layout->clusters};
  ReadDirectory(ctx, layout->directoryL, &root, -1, 0);
  return true;
}

}  // namespace detail
}  // namespace filesystems
