// FAT12 disks: PC-98 and FM Towns 2HD, MSX-DOS and MS-DOS 2DD and 2HD.
//
// Boot sector, 0/0/1 (PC-98 disks start EB 1C 90 "NEC 2.00", FM Towns
// "IPL4", MSX-DOS EB FE 90; many PC-98 disks lack the 55 AA at its end, so
// nothing here looks for it). The parameter block, little-endian:
//   0x0B bytes a sector (LE16)       0x0D sectors a cluster
//   0x0E reserved sectors (LE16)     0x10 table copies
//   0x11 root entries (LE16)         0x13 sectors of the disk (LE16; 0: LE32 at 0x20)
//   0x15 media byte                  0x16 sectors a table copy (LE16)
//   0x18 sectors a track (LE16)      0x1A heads (LE16)
// Logical sector L: track L / spt, cylinder track / heads, head track %
// heads, sector L % spt + 1. The disk: reserved sectors, the table copies,
// the root directory, then cluster 2 on, `sectors a cluster` each.
//
// Table: entry n is 12 bits at byte n * 3 / 2, the low 12 of the LE16
// there for even n, the high 12 for odd. 000 free, 001 and FF0-FF6
// reserved, FF7 bad, FF8-FFF the last cluster, else the next. Entry 0
// holds the media byte and FF, entry 1 FFF.
//
// Directory entry, 32 bytes:
//   0x00 name, 8 bytes (space padded, code page 932; 00 ends the
//        directory, E5 a deleted entry, 05 a first byte E5)
//   0x08 extension, 3 bytes
//   0x0B attributes (01 read-only, 02 hidden, 04 system, 08 volume label,
//        10 folder, 20 archive; 0F a long-name slot)
//   0x16 time, 0x18 date, 0x1A start cluster (LE16), 0x1C size (LE32)
//
// Disks of the first DOS versions and MSX-DOS 1 may carry no parameter
// block: on 512-byte sectors the media byte at the table's first byte (L1)
// then gives the layout, by DOS's values.
//
// Type words: "file" and "folder".
#include <filesystems/detail/fat12_layout.h>
#include <filesystems/detail/kinds.h>
#include <filesystems/host_names.h>
#include <words/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace filesystems {
namespace detail {

namespace {

// FAT12 numbers at most this many clusters (2 to 0xFF5).
constexpr int kMaxClusters = 4084;
// The D88 table's 164 entries: 82 cylinders of two heads, or of one head
// stored at every other entry.
constexpr int64_t kMaxCylinders = 82;
constexpr int kMaxRootEntries = 4096;
// A disk's files may share clusters (a damaged table links them); past
// this many times the disk's clusters the chains are not followed on, so
// that a table linking every file to one long chain costs no more than a
// few times the disk.
constexpr int64_t kChainCover = 4;

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::string Hex2(unsigned value) {
  std::string text;
  image_words::AppendFormat(text, "%02X", value & 0xFFu);
  return text;
}

std::string Id3(int c, int h, int r) {
  return std::to_string(c) + "/" + std::to_string(h) + "/" + std::to_string(r);
}

using Layout = Fat12Layout;

bool PowerOfTwo(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

// DOS's layouts by media byte, for disks of 512-byte sectors without a
// parameter block.
struct MediaRow {
  int media;
  int cylinders;
  int heads;
  int spt;
  int spc;
  int tableSectors;
  int rootEntries;
};
constexpr MediaRow kMediaRows[] = {
    {0xFE, 40, 1, 8, 1, 1, 64},  {0xFC, 40, 1, 9, 1, 2, 64},  {0xFF, 40, 2, 8, 2, 1, 112},
    {0xFD, 40, 2, 9, 2, 2, 112}, {0xFA, 80, 1, 8, 2, 1, 112}, {0xF8, 80, 1, 9, 2, 2, 112},
    {0xFB, 80, 2, 8, 2, 2, 112}, {0xF9, 80, 2, 9, 2, 3, 112},
};

const MediaRow* MediaRowOf(int media) {
  for (const MediaRow& row : kMediaRows) {
    if (row.media == media) return &row;
  }
  return nullptr;
}

Layout LayoutOfRow(const MediaRow& row) {
  Layout l;
  l.n = 2;
  l.sectorSize = 512;
  l.spc = row.spc;
  l.reserved = 1;
  l.copies = 2;
  l.tableSectors = row.tableSectors;
  l.rootEntries = row.rootEntries;
  l.total = int64_t(row.cylinders) * row.heads * row.spt;
  l.media = row.media;
  l.spt = row.spt;
  l.heads = row.heads;
  return l;
}

// The geometry's name: the named ones, else CxHxSxBYTES.
std::string VariantOf(const Layout& l) {
  const int64_t cylinders = (l.total + l.spt * l.heads - 1) / (l.spt * l.heads);
  struct Named {
    const char* name;
    int64_t cylinders, heads, spt, bytes;
  };
  static const Named kNamed[] = {{"2hd", 77, 2, 8, 1024},
                                 {"2dd8", 80, 2, 8, 512},
                                 {"2dd9", 80, 2, 9, 512},
                                 {"2hd18", 80, 2, 18, 512}};
  for (const Named& named : kNamed) {
    if (named.cylinders == cylinders && named.heads == l.heads && named.spt == l.spt &&
        named.bytes == l.sectorSize) {
      return named.name;
    }
  }
  return std::to_string(cylinders) + "x" + std::to_string(l.heads) + "x" + std::to_string(l.spt) +
         "x" + std::to_string(l.sectorSize);
}

using Place = Fat12Place;

Place PlaceOf(const Layout& l, int64_t logical) { return Fat12PlaceOf(l, logical); }

// The size code of sector 0/0/1, or -1 if the disk has none.
int BootSizeCode(DiskSectors& disk) {
  SectorRecord record;
  for (int n = 0; n <= 7; ++n) {
    if (disk.Find(0, 0, 1, n, &record)) return n;
  }
  return -1;
}

// Whether table entries 0 and 1 look as a format leaves them: the media
// byte (F0 up) with FF, then FFF (FF8 up seen too).
bool TableStartFits(const std::vector<uint8_t>& sector) {
  if (sector.size() < 3) return false;
  const uint32_t entry0 = Le16(&sector[0]) & 0xFFFu;
  const uint32_t entry1 = Le16(&sector[1]) >> 4;
  return entry0 >= 0xFF0 && entry1 >= 0xFF8;
}

std::string StartText(const std::vector<uint8_t>& sector) {
  return Hex2(sector[0]) + " " + Hex2(sector[1]) + " " + Hex2(sector[2]);
}

// Whether the disk holds the layout's tracks as it numbers them: sector
// `spt` on track 0, and head 1 where the layout has two.
bool GeometryFits(DiskSectors& disk, const Layout& l, std::string* why) {
  if (!disk.Has(0, 0, int(l.spt), l.n)) {
    *why = "track 0 holds no sector " + std::to_string(l.spt) + " of " +
           image_words::Grouped(l.sectorSize) + " bytes";
    return false;
  }
  if (l.heads == 2 && l.total > l.spt && !disk.Has(0, 1, 1, l.n)) {
    *why = "no sector 0/1/1 for the second head";
    return false;
  }
  return true;
}

struct Found {
  Layout layout;
  std::string evidence;
  std::vector<std::string> notes;
};

// The layout the parameter block gives. `usable` is set when its numbers
// make a layout; the result is true when it is plausible as well.
bool FromBlock(DiskSectors& disk, Found* found, bool* usable, std::string* why) {
  *usable = false;
  const int n = BootSizeCode(disk);
  if (n < 0) {
    *why = "no sector 0/0/1";
    return false;
  }
  std::vector<uint8_t> boot;
  std::string read;
  if (!disk.Read(0, 0, 1, n, &boot, &read)) {
    *why = read;
    return false;
  }
  if (boot.size() < 0x24) {
    *why = "sector 0/0/1 is too short for a parameter block";
    return false;
  }
  Layout l;
  l.n = n;
  l.sectorSize = 128 << n;
  const int64_t bytes = Le16(&boot[0x0B]);
  if (bytes != l.sectorSize) {
    *why = "no parameter block at 0/0/1 (" + image_words::Grouped(bytes) + " bytes a sector on " +
           image_words::Grouped(l.sectorSize) + "-byte sectors)";
    return false;
  }
  l.spc = boot[0x0D];
  l.reserved = Le16(&boot[0x0E]);
  l.copies = boot[0x10];
  l.rootEntries = Le16(&boot[0x11]);
  l.total = Le16(&boot[0x13]);
  if (l.total == 0) l.total = Le32(&boot[0x20]);
  l.media = boot[0x15];
  l.tableSectors = Le16(&boot[0x16]);
  l.spt = Le16(&boot[0x18]);
  l.heads = Le16(&boot[0x1A]);
  std::string unfit;
  if (!Fat12Settle(&l, &unfit)) {
    *why = "no parameter block at 0/0/1 (" + unfit + ")";
    return false;
  }
  *usable = true;
  found->layout = l;
  found->evidence = "parameter block: " + image_words::Grouped(l.sectorSize) + "-byte sectors, " +
                    image_words::Grouped(l.total) + " sectors, media " + Hex2(unsigned(l.media)) +
                    "; " + image_words::Grouped(l.clusters) + " clusters";
  bool plausible = true;
  if (l.media != 0xF0 && l.media < 0xF8) {
    *why = "the parameter block's media byte " + Hex2(unsigned(l.media)) + " is none of FAT's";
    plausible = false;
  } else if (!GeometryFits(disk, l, &unfit)) {
    *why = "the parameter block's tracks are not on the disk (" + unfit + ")";
    plausible = false;
  }
  // The first sector of the first copy that is there: a copy's sector
  // lost is a fault of the disk, not a sign of another kind.
  std::vector<uint8_t> table;
  Place at{0, 0, 0};
  std::string lost;
  bool got = false;
  for (int64_t k = 0; k < l.copies && !got; ++k) {
    at = PlaceOf(l, l.reserved + k * l.tableSectors);
    got = disk.Read(at.c, at.h, at.r, n, &table, &read);
    if (k == 0) lost = read;
  }
  if (!got) {
    if (plausible) *why = "the parameter block's table is not there (" + lost + ")";
    return false;
  }
  if (!TableStartFits(table)) {
    if (plausible) {
      *why =
          "the parameter block's table at " + Id3(at.c, at.h, at.r) + " starts " + StartText(table);
    }
    return false;
  }
  if (table[0] != l.media) {
    found->notes.push_back("table entry 0 says media " + Hex2(table[0]) + ", the parameter block " +
                           Hex2(unsigned(l.media)));
  }
  return plausible;
}

// The layout of a disk without a parameter block: 512-byte sectors, the
// media byte at the table's first byte. With `loose` the table's first
// bytes need only name a media byte of DOS's.
bool FromMedia(DiskSectors& disk, bool loose, Found* found, std::string* why) {
  std::vector<uint8_t> table;
  std::string read;
  if (!disk.Read(0, 0, 2, 2, &table, &read)) {
    *why = "no table at 0/0/2 (" + read + ")";
    return false;
  }
  const MediaRow* row = MediaRowOf(table[0]);
  if (row == nullptr) {
    *why = "the media byte " + Hex2(table[0]) + " at 0/0/2 is none of DOS's";
    return false;
  }
  if (!loose && (table[1] != 0xFF || table[2] != 0xFF)) {
    *why = "0/0/2 starts " + StartText(table) + ", not a table";
    return false;
  }
  Layout l = LayoutOfRow(*row);
  std::string unfit;
  if (!Fat12Settle(&l, &unfit)) {
    *why = unfit;
    return false;
  }
  if (!loose && !GeometryFits(disk, l, &unfit)) {
    *why = "media " + Hex2(unsigned(l.media)) + " does not fit the disk (" + unfit + ")";
    return false;
  }
  found->layout = l;
  found->evidence = "no parameter block; table at 0/0/2 starts " + StartText(table) + ": media " +
                    Hex2(unsigned(l.media)) + "; " + image_words::Grouped(l.clusters) + " clusters";
  return true;
}

// For a read on request with neither: the layout a format gives the
// sectors track 0 holds, if it is one of the usual ones.
bool FromShape(DiskSectors& disk, Found* found, std::string* why) {
  const int n = BootSizeCode(disk);
  if (n < 0) {
    *why = "no sector 0/0/1";
    return false;
  }
  int spt = 0;
  while (spt < 63 && disk.Has(0, 0, spt + 1, n)) ++spt;
  const int heads = disk.Has(0, 1, 1, n) ? 2 : 1;
  Layout l;
  bool known = false;
  if (n == 3 && spt == 8 && heads == 2) {
    // The PC-98 and FM Towns 2HD format.
    l.n = 3;
    l.sectorSize = 1024;
    l.spc = 1;
    l.tableSectors = 2;
    l.rootEntries = 192;
    l.total = 1232;
    l.media = 0xFE;
    l.spt = 8;
    l.heads = 2;
    known = true;
  } else if (n == 2 && spt == 18 && heads == 2) {
    l.spc = 1;
    l.tableSectors = 9;
    l.rootEntries = 224;
    l.total = 2880;
    l.media = 0xF0;
    l.spt = 18;
    l.heads = 2;
    known = true;
  } else if (n == 2 && (spt == 8 || spt == 9)) {
    // 40 or 80 cylinders, by whether cylinder 40 is there.
    const bool eighty = disk.Has(40, 0, 1, 2);
    for (const MediaRow& row : kMediaRows) {
      if (row.spt == spt && row.heads == heads && row.cylinders == (eighty ? 80 : 40)) {
        l = LayoutOfRow(row);
        known = true;
      }
    }
  }
  std::string unfit;
  if (!known || !Fat12Settle(&l, &unfit)) {
    *why = "no layout fits track 0's " + std::to_string(spt) + " sectors of " +
           image_words::Grouped(int64_t(128) << n) + " bytes";
    return false;
  }
  found->layout = l;
  found->evidence = "no parameter block or table start; laid out as media " +
                    Hex2(unsigned(l.media)) + " for track 0's " + std::to_string(spt) +
                    " sectors of " + image_words::Grouped(l.sectorSize) + " bytes; " +
                    image_words::Grouped(l.clusters) + " clusters";
  return true;
}

// What a table entry says of its cluster.
enum class Mark { kNext, kEnd, kFree, kReserved, kBad, kUnread };

class Fat12Reader {
 public:
  Fat12Reader(DiskSectors& disk, const Layout& layout, Reading* out, Fat12Detail* detail)
      : m_disk(disk), m_l(layout), m_out(out), m_detail(detail) {}

  void Read() {
    ReadTable();
    CountFree();
    m_stamp.assign(size_t(m_l.Last()) + 1, -1);
    m_folderSeen.assign(size_t(m_l.Last()) + 1, false);
    m_stepsLeft = kChainCover * (int64_t(m_l.clusters) + 2);
    std::vector<int64_t> sectors;
    for (int64_t s = 0; s < m_l.rootSectors; ++s) sectors.push_back(m_l.rootStart + s);
    ReadFolder(sectors, m_l.rootEntries, -1, 0);
    const Place last = PlaceOf(m_l, m_l.total - 1);
    if (!m_disk.Has(last.c, last.h, last.r, m_l.n)) {
      m_out->notes.push_back("the disk lacks sector " + Id3(last.c, last.h, last.r) + "/" +
                             std::to_string(m_l.n) + ", the last the layout counts");
    }
  }

 private:
  bool ReadLogical(int64_t logical, std::vector<uint8_t>* bytes, std::string* why) {
    const Place at = PlaceOf(m_l, logical);
    return m_disk.Read(at.c, at.h, at.r, m_l.n, bytes, why);
  }

  // Copy 1 of the table as far as its clusters reach, a sector that copy
  // lacks taken from the next copy that has it; then each other copy
  // compared with it.
  void ReadTable() {
    const int64_t need = (int64_t(m_l.Last()) + 1) * 3 / 2 + 1;
    const int64_t sectors = (need + m_l.sectorSize - 1) / m_l.sectorSize;
    const size_t size = size_t(sectors * m_l.sectorSize);
    m_table.assign(size, 0);
    m_known.assign(size, false);
    std::vector<std::vector<uint8_t>> copies(size_t(m_l.copies));
    std::vector<std::vector<bool>> known(size_t(m_l.copies));
    std::vector<uint8_t> bytes;
    for (int64_t k = 0; k < m_l.copies; ++k) {
      copies[size_t(k)].assign(size, 0);
      known[size_t(k)].assign(size, false);
      for (int64_t s = 0; s < sectors; ++s) {
        std::string why;
        if (!ReadLogical(m_l.reserved + k * m_l.tableSectors + s, &bytes, &why)) {
          m_missing.push_back({k, s, why});
          continue;
        }
        for (int64_t i = 0; i < m_l.sectorSize; ++i) {
          copies[size_t(k)][size_t(s * m_l.sectorSize + i)] = bytes[size_t(i)];
          known[size_t(k)][size_t(s * m_l.sectorSize + i)] = true;
        }
      }
    }
    for (const Missing& missing : m_missing) {
      if (missing.copy != 0) continue;
      int64_t from = -1;
      for (int64_t k = 1; k < m_l.copies && from < 0; ++k) {
        if (known[size_t(k)][size_t(missing.sector * m_l.sectorSize)]) from = k;
      }
      std::string fault = "table " + missing.why;
      if (from > 0) fault += " (copy " + std::to_string(from + 1) + " used for it)";
      m_out->faults.push_back(fault);
      if (m_detail != nullptr) m_lostFaults.push_back({missing.copy, missing.sector, fault});
      if (from > 0) {
        for (int64_t i = 0; i < m_l.sectorSize; ++i) {
          const size_t at = size_t(missing.sector * m_l.sectorSize + i);
          copies[0][at] = copies[size_t(from)][at];
          known[0][at] = true;
        }
      }
    }
    for (const Missing& missing : m_missing) {
      if (missing.copy != 0) {
        m_out->faults.push_back("table " + missing.why);
        if (m_detail != nullptr) {
          m_lostFaults.push_back({missing.copy, missing.sector, "table " + missing.why});
        }
      }
    }
    if (m_detail != nullptr) {
      // Each copy as the disk holds it, before copy 1 is mended from the
      // others.
      m_detail->copies.assign(size_t(m_l.copies), Fat12TableCopy());
      for (int64_t k = 0; k < m_l.copies; ++k) {
        Fat12TableCopy& copy = m_detail->copies[size_t(k)];
        copy.bytes = copies[size_t(k)];
        copy.known = known[size_t(k)];
        if (k == 0) {
          for (const Missing& missing : m_missing) {
            if (missing.copy != 0) continue;
            for (int64_t i = 0; i < m_l.sectorSize; ++i) {
              copy.known[size_t(missing.sector * m_l.sectorSize + i)] = false;
            }
          }
        }
      }
      for (const LostFault& lost : m_lostFaults) {
        m_detail->copies[size_t(lost.copy)].lost.push_back({lost.sector, lost.fault});
      }
    }
    m_table = copies[0];
    m_known = known[0];
    for (int64_t k = 1; k < m_l.copies; ++k) {
      for (int cluster = 0; cluster <= m_l.Last(); ++cluster) {
        uint32_t a = 0;
        uint32_t b = 0;
        if (!EntryOf(copies[0], known[0], cluster, &a) ||
            !EntryOf(copies[size_t(k)], known[size_t(k)], cluster, &b) || a == b) {
          continue;
        }
        m_out->faults.push_back("copy " + std::to_string(k + 1) +
                                " differs from copy 1 at cluster " + std::to_string(cluster) +
                                "; copy 1 used");
        break;
      }
    }
  }

  static bool EntryOf(const std::vector<uint8_t>& table, const std::vector<bool>& known,
                      int cluster, uint32_t* value) {
    return Fat12EntryOf(table, known, cluster, value);
  }

  Mark MarkOf(int cluster, uint32_t* value) {
    if (!EntryOf(m_table, m_known, cluster, value)) return Mark::kUnread;
    const uint32_t v = *value;
    if (v == 0) return Mark::kFree;
    if (v == 1 || (v >= 0xFF0 && v <= 0xFF6)) return Mark::kReserved;
    if (v == 0xFF7) return Mark::kBad;
    if (v >= 0xFF8) return Mark::kEnd;
    return Mark::kNext;
  }

  void CountFree() {
    for (int cluster = 2; cluster <= m_l.Last(); ++cluster) {
      uint32_t value = 0;
      if (MarkOf(cluster, &value) == Mark::kFree) ++m_out->freeClusters;
    }
    m_out->clusterBytes = m_l.spc * m_l.sectorSize;
  }

  // Why a chain cannot step onto `cluster` (empty if it can): the start's
  // words for the first cluster, the chain's for the others.
  std::string Refusal(int cluster, bool first) {
    uint32_t next = 0;
    // Most steps of most chains are fine: no words made for them.
    if (cluster >= 2 && cluster <= m_l.Last()) {
      const Mark mark = MarkOf(cluster, &next);
      if (mark == Mark::kNext || mark == Mark::kEnd) return std::string();
    }
    const std::string k = std::to_string(cluster);
    if (cluster < 2 || cluster > m_l.Last()) {
      return first ? "start cluster " + k + " is out of range"
                   : "chain reaches cluster " + k + ", past the last (" +
                         std::to_string(m_l.Last()) + ")";
    }
    uint32_t value = 0;
    switch (MarkOf(cluster, &value)) {
      case Mark::kFree:
        return first ? "start cluster " + k + " is free" : "chain reaches free cluster " + k;
      case Mark::kReserved:
        return first ? "start cluster " + k + " is reserved"
                     : "chain reaches reserved cluster " + k;
      case Mark::kBad:
        return first ? "start cluster " + k + " is bad" : "chain reaches bad cluster " + k;
      case Mark::kUnread:
        return "table entry of cluster " + k + " not read";
      case Mark::kNext:
      case Mark::kEnd:
        break;
    }
    return "";
  }

  void Push(Entry&& entry) {
    m_out->entries.push_back(std::move(entry));
    if (m_detail != nullptr) m_detail->slots.push_back(m_slot);
  }

  void Fault(Entry& entry, const std::string& fault) {
    entry.stop = int(entry.faults.size());
    entry.faults.push_back(fault);
  }

  // Follows a chain from `start`, handing each cluster to `take`; a
  // folder's clusters may be met once on the whole disk, a file's once in
  // its own chain. Returns whether it reached a last cluster.
  template <typename Take>
  bool Follow(Entry& entry, int start, bool folder, int stamp, Take take) {
    int cluster = start;
    bool first = true;
    for (;;) {
      const std::string refusal = Refusal(cluster, first);
      if (!refusal.empty()) {
        Fault(entry, refusal);
        return false;
      }
      const size_t at = size_t(cluster);
      if (folder ? bool(m_folderSeen[at]) : m_stamp[at] == stamp) {
        Fault(entry, (folder ? "folder loops back to cluster " : "chain loops back to cluster ") +
                         std::to_string(cluster));
        return false;
      }
      if (!folder && m_stepsLeft <= 0) {
        Fault(entry, "chain not followed past cluster " + std::to_string(cluster) +
                         " (the files' chains already cover the disk " +
                         std::to_string(kChainCover) + " times)");
        return false;
      }
      if (folder) {
        m_folderSeen[at] = true;
      } else {
        m_stamp[at] = stamp;
        --m_stepsLeft;
      }
      entry.clusters.push_back(cluster);
      take(cluster);
      uint32_t value = 0;
      if (MarkOf(cluster, &value) == Mark::kEnd) return true;
      cluster = int(value);
      first = false;
    }
  }

  void AddFile(const uint8_t* e, int parent) {
    Entry entry;
    entry.name.assign(e, e + 8);
    entry.extension.assign(e + 8, e + 11);
    entry.parent = parent;
    entry.type = "file";
    entry.attributes = e[0x0B];
    entry.size = int64_t(Le32(e + 0x1C));
    entry.sizeFrom = SizeFrom::kDirectory;
    const int start = int(Le16(e + 0x1A));
    const int stamp = int(m_out->entries.size());
    if (!(start == 0 && entry.size == 0)) {
      const int64_t bytes = m_l.spc * m_l.sectorSize;
      const int64_t needed = (entry.size + bytes - 1) / bytes;
      int64_t left = entry.size;
      int64_t count = 0;
      // A size past the disk reserves no more than the disk holds.
      const int64_t room = std::min<int64_t>(needed, m_l.Last()) * m_l.spc;
      entry.pieces.reserve(size_t(room));
      entry.clusters.reserve(size_t(std::min<int64_t>(needed, m_l.Last())));
      const bool ended = Follow(entry, start, false, stamp, [&](int cluster) {
        ++count;
        for (int64_t i = 0; i < m_l.spc && left > 0; ++i) {
          const Place at = PlaceOf(m_l, m_l.dataStart + (int64_t(cluster) - 2) * m_l.spc + i);
          const int64_t length = left < m_l.sectorSize ? left : m_l.sectorSize;
          entry.pieces.push_back(PieceOf(at.c, at.h, at.r, m_l.n, 0, int(length)));
          left -= length;
        }
      });
      if (ended && left > 0) {
        Fault(entry, "chain ends at cluster " + std::to_string(entry.clusters.back()) +
                         ", before the size (" + image_words::Grouped(entry.size) + " bytes)");
      }
      if (count > needed) {
        const int64_t more = count - needed;
        entry.notes.push_back(image_words::Grouped(more) + (more == 1 ? " cluster" : " clusters") +
                              " more than the size needs");
      }
    }
    Push(std::move(entry));
  }

  void AddFolder(const uint8_t* e, int parent, int depth) {
    Entry entry;
    entry.name.assign(e, e + 8);
    entry.extension.assign(e + 8, e + 11);
    entry.parent = parent;
    entry.isFolder = true;
    entry.type = "folder";
    entry.attributes = e[0x0B];
    entry.size = 0;
    entry.sizeFrom = SizeFrom::kSectors;
    const int index = int(m_out->entries.size());
    std::vector<int64_t> sectors;
    if (depth + 1 > kMaxFolderDepth) {
      Fault(entry, "folder nests deeper than " + std::to_string(kMaxFolderDepth));
    } else {
      Follow(entry, int(Le16(e + 0x1A)), true, -1, [&](int cluster) {
        for (int64_t i = 0; i < m_l.spc; ++i) {
          sectors.push_back(m_l.dataStart + (int64_t(cluster) - 2) * m_l.spc + i);
        }
      });
    }
    Push(std::move(entry));
    if (!sectors.empty()) {
      ReadFolder(sectors, int64_t(sectors.size()) * (m_l.sectorSize / 32), index, depth + 1);
    }
  }

  // The entries of one folder's sectors, at most `room` of them; `depth`
  // is the folder's (the root's 0).
  void ReadFolder(const std::vector<int64_t>& sectors, int64_t room, int parent, int depth) {
    std::vector<uint8_t> bytes;
    std::string why;
    int64_t seen = 0;
    size_t folder = 0;
    if (m_detail != nullptr) {
      folder = m_detail->folders.size();
      m_detail->folders.push_back(Fat12Folder{parent, sectors, room, {}});
    }
    for (const int64_t logical : sectors) {
      if (!ReadLogical(logical, &bytes, &why)) {
        m_out->faults.push_back("directory " + why);
        if (m_detail != nullptr) m_detail->folders[folder].faults.push_back("directory " + why);
        seen += m_l.sectorSize / 32;
        continue;
      }
      for (int64_t at = 0; at + 32 <= m_l.sectorSize && seen < room; at += 32, ++seen) {
        const uint8_t* e = &bytes[size_t(at)];
        m_slot = Fat12Slot{logical, int(at)};
        if (e[0] == 0x00) return;
        if (e[0] == 0xE5) continue;
        const uint8_t attributes = e[0x0B];
        if ((attributes & 0x3F) == 0x0F) continue;  // a long-name slot
        if ((attributes & 0x08) != 0) {
          if (parent < 0 && m_label.empty()) {
            m_label = HostName(std::vector<uint8_t>(e, e + 11), {}, NameCode::kCp932);
          }
          continue;
        }
        if (IsDots(e)) continue;
        if ((attributes & 0x10) != 0) {
          AddFolder(e, parent, depth);
        } else {
          AddFile(e, parent);
        }
      }
      if (seen >= room) return;
    }
  }

  static bool IsDots(const uint8_t* e) {
    if (e[0] != '.') return false;
    const int from = e[1] == '.' ? 2 : 1;
    for (int i = from; i < 11; ++i) {
      if (e[i] != ' ') return false;
    }
    return true;
  }

 public:
  const std::string& Label() const { return m_label; }

 private:
  struct Missing {
    int64_t copy;
    int64_t sector;
    std::string why;
  };
  struct LostFault {
    int64_t copy;
    int64_t sector;
    std::string fault;
  };

  DiskSectors& m_disk;
  Layout m_l;
  Reading* m_out;
  Fat12Detail* m_detail;
  std::vector<LostFault> m_lostFaults;
  Fat12Slot m_slot;  // the slot of the entry being read
  std::vector<uint8_t> m_table;
  std::vector<bool> m_known;
  std::vector<Missing> m_missing;
  std::vector<int> m_stamp;        // the file whose chain last took each cluster
  std::vector<bool> m_folderSeen;  // clusters a folder's chain has taken
  int64_t m_stepsLeft = 0;
  std::string m_label;
};

}  // namespace

// Works out where the parts lie; false, with *why, if the numbers make no
// disk FAT12 can be read from.
bool Fat12Settle(Fat12Layout* l, std::string* why) {
  const auto refuse = [&](const std::string& text) {
    *why = text;
    return false;
  };
  if (!PowerOfTwo(l->spc) || l->spc > 128) {
    return refuse(image_words::Grouped(l->spc) + " sectors a cluster");
  }
  if (l->reserved < 1) return refuse("no reserved sector");
  if (l->copies < 1 || l->copies > 4) return refuse(std::to_string(l->copies) + " table copies");
  if (l->tableSectors < 1) return refuse("no table sector");
  if (l->rootEntries < 1 || l->rootEntries > kMaxRootEntries) {
    return refuse(image_words::Grouped(l->rootEntries) + " root entries");
  }
  if (l->spt < 1 || l->spt > 63) return refuse(std::to_string(l->spt) + " sectors a track");
  if (l->heads < 1 || l->heads > 2) return refuse(std::to_string(l->heads) + " heads");
  const int64_t cylinders = (l->total + l->spt * l->heads - 1) / (l->spt * l->heads);
  if (l->total < 1 || cylinders > kMaxCylinders) {
    return refuse(image_words::Grouped(l->total) + " sectors of " + std::to_string(l->spt) +
                  " a track");
  }
  l->rootStart = l->reserved + l->copies * l->tableSectors;
  l->rootSectors = (l->rootEntries * 32 + l->sectorSize - 1) / l->sectorSize;
  l->dataStart = l->rootStart + l->rootSectors;
  if (l->dataStart + l->spc > l->total) {
    return refuse("no room for clusters in " + image_words::Grouped(l->total) + " sectors");
  }
  const int64_t clusters = (l->total - l->dataStart) / l->spc;
  if (clusters > kMaxClusters) return refuse(image_words::Grouped(clusters) + " clusters");
  l->clusters = int(clusters);
  // Each table copy holds an entry for every cluster.
  if (l->tableSectors * l->sectorSize * 2 < (int64_t(l->Last()) + 1) * 3) {
    return refuse(std::to_string(l->tableSectors) + " table sectors for " +
                  image_words::Grouped(clusters) + " clusters");
  }
  return true;
}

Fat12Place Fat12PlaceOf(const Fat12Layout& l, int64_t logical) {
  const int64_t track = logical / l.spt;
  return Fat12Place{int(track / l.heads), int(track % l.heads), int(logical % l.spt) + 1};
}

bool Fat12EntryOf(const std::vector<uint8_t>& table, const std::vector<bool>& known, int cluster,
                  uint32_t* value) {
  const size_t at = size_t(cluster) * 3 / 2;
  if (at + 1 >= table.size() || !known[at] || !known[at + 1]) return false;
  const uint32_t pair = Le16(&table[at]);
  *value = (cluster & 1) != 0 ? pair >> 4 : pair & 0xFFFu;
  return true;
}

bool ReadFat12(DiskSectors& disk, bool forced, Reading* out, std::string* why) {
  return ReadFat12Detail(disk, forced, out, nullptr, why);
}

bool ReadFat12Detail(DiskSectors& disk, bool forced, Reading* out, Fat12Detail* detail,
                     std::string* why) {
  Found block;
  bool usable = false;
  std::string blockWhy;
  Found found;
  if (FromBlock(disk, &block, &usable, &blockWhy)) {
    found = block;
  } else {
    std::string mediaWhy;
    if (!FromMedia(disk, false, &found, &mediaWhy)) {
      // A block whose numbers make a layout is what the disk is said to
      // be; the media byte is worth naming only where there is none.
      const std::string refused = usable ? blockWhy : blockWhy + ", and " + mediaWhy;
      if (!forced) {
        *why = refused;
        return false;
      }
      // On request: the parameter block where its numbers make a layout,
      // else a media byte of DOS's, else the usual layout of the disk's
      // tracks.
      std::string shapeWhy;
      if (usable) {
        found = block;
      } else if (!FromMedia(disk, true, &found, &mediaWhy) && !FromShape(disk, &found, &shapeWhy)) {
        *why = refused + "; " + shapeWhy;
        return false;
      }
      found.notes.insert(found.notes.begin(), "read as FAT12 on request: " + refused);
    }
  }
  out->variant = VariantOf(found.layout);
  out->evidence = found.evidence;
  out->notes = found.notes;
  if (detail != nullptr) *detail = Fat12Detail{found.layout, {}, {}, {}};
  Fat12Reader reader(disk, found.layout, out, detail);
  reader.Read();
  if (!reader.Label().empty()) out->evidence += "; volume label " + reader.Label();
  return true;
}

}  // namespace detail
}  // namespace filesystems
