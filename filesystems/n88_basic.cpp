// N88-BASIC disks (PC-8801, PC-9801) and the PC-6001's disk BASIC: one
// system track holds the directory, an ID sector and three copies of the
// cluster table.
//
//   variant  geometry        cluster   clusters  system  dir    ID   tables  FE
//   2d       40x2x16x256     8         160       18/1    R1-12  R13  R14-16  74, 75
//   1d       40x1x16x256     8          80       18/0    R1-12  R13  R14-16  36, 37
//   1dd      80x1x16x256     8         160       37/0    R1-12  R13  R14-16  74, 75
//   2dd      80x2x16x256     a track   160       40/0    R1-12  R13  R14-16  80
//   2hd26fm  77x2x26x256 (*) a track   154       35/0    R1-22  R23  R24-26  0, 1, 70
//   (*) track 0/0 of 26 FM sectors of 128 bytes
//
// Clusters of 8 sectors: cluster k is logical sector 8k on, counted over
// the tracks of the disk's heads (two clusters a track side; a
// single-sided disk's cylinder c is its track c). A track a cluster:
// cluster k is track k, cylinder k / 2, head k % 2; cluster 0 of a 2HD
// disk is track 0/0 of 128-byte sectors, or 256-byte ones on a disk
// whose track 0 was written like the rest (variant `2hd26`).
//
// Table sector, one byte a cluster (byte k for cluster k; bytes past the
// clusters are not read):
//   below the count   the next cluster
//   C1 .. C0 + S      the last cluster, its first (value - 0xC0) sectors
//                     used (S the cluster's sectors)
//   FE                system (the system track, track 0 on 2HD)
//   FF                free
//
// Directory entry, 16 bytes, 16 a sector:
//   0x00  name, 6 bytes, JIS X 0201 (first byte FF unused, 00 deleted)
//   0x06  extension, 3 bytes
//   0x09  attribute: 0x80 tokenized BASIC, 0x01 machine code, neither
//         ASCII text; 0x10 write-protected, 0x20 encoded, 0x40 verify
//   0x0A  start cluster
//   0x0B  5 bytes FF
//
// No byte length is stored: a file is its used sectors, whole (an ASCII
// file's 0x1A and what follows it in the last sector are kept).
//
// Types: "basic" (0x80), "machine" (0x01), "ascii" (neither); a byte with
// both bits reads as "basic".
//
// Detection, each layout in turn, by what a disk the BASICs formatted
// holds: the system track's table sectors there, their copies differing
// at no more than a quarter of the clusters, FE at the layout's system
// clusters and at no more than a quarter of the others, no more than a
// sixteenth of the values meaning nothing, a directory sector there and
// no more than a quarter of its used entries without their five FF
// bytes; a single-sided layout refuses a disk with the other side at its
// system cylinder. The ID sector's contents differ between the BASICs
// and are not read. Where two layouts hold, the one whose geometry fits
// the disk's tracks wins; asked for the kind, the best fitting is read.
//
// An end code of 0 sectors, or of more than the cluster holds, and any
// other value of no meaning end the chain with a fault, the cluster taken
// whole: what the file holds is in it.
#include <filesystems/detail/kinds.h>
#include <filesystems/detail/n88_basic_layout.h>

#include <cstdint>
#include <string>
#include <vector>

namespace filesystems {
namespace detail {

namespace {

using namespace n88;

std::string Place(const Layout& layout) {
  return std::to_string(layout.systemC) + "/" + std::to_string(layout.systemH);
}

std::string Hex(uint8_t value) {
  const char* digits = "0123456789ABCDEF";
  return std::string{digits[value >> 4], digits[value & 0x0F]};
}

// The reserved clusters as words: "74, 75".
std::string ReservedList(const Layout& layout) {
  std::string out;
  for (int i = 0; i < layout.reservedCount; ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(layout.reserved[i]);
  }
  return out;
}

// What a candidate's system track gave, read once.
struct SystemTrack {
  const Layout* layout = nullptr;
  std::string name;  // the variant: the layout's, or "2hd26"
  bool smallTrack0 = false;
  std::vector<uint8_t> copies[kCopies];  // each `clusters` bytes, or empty when not read
  std::string copyWhy[kCopies];
  int used = -1;                                // the copy the reading follows
  std::vector<std::vector<uint8_t>> directory;  // each sector, empty when not read
  std::vector<std::string> directoryWhy;
  int sectorsRead = 0;
  std::string refusal;  // empty when every check holds
  int checksHeld = 0;
  bool geometryFits = true;
};

bool Meaningful(const Layout& layout, uint8_t value) {
  return value < layout.clusters || (value > kEndBase && value <= MaxEnd(layout)) ||
         value == kFree || value == kSystem;
}

void ReadTables(DiskSectors& disk, SystemTrack& track) {
  const Layout& layout = *track.layout;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < kCopies; ++i) {
    std::string why;
    if (disk.Read(layout.systemC, layout.systemH, FirstTableR(layout) + i, kSectorN, &bytes,
                  &why)) {
      track.copies[i].assign(bytes.begin(), bytes.begin() + layout.clusters);
      ++track.sectorsRead;
      if (track.used < 0) track.used = i;
    } else {
      track.copyWhy[i] = "table " + why;
    }
  }
}

void ReadDirectory(DiskSectors& disk, SystemTrack& track) {
  const Layout& layout = *track.layout;
  track.directory.assign(size_t(layout.directorySectors), std::vector<uint8_t>());
  track.directoryWhy.assign(size_t(layout.directorySectors), std::string());
  for (int i = 0; i < layout.directorySectors; ++i) {
    std::string why;
    if (disk.Read(layout.systemC, layout.systemH, 1 + i, kSectorN, &track.directory[size_t(i)],
                  &why)) {
      ++track.sectorsRead;
    } else {
      track.directory[size_t(i)].clear();
      track.directoryWhy[size_t(i)] = "directory " + why;
    }
  }
}

// Whether the entry's five bytes after its start cluster are FF, as every
// entry the BASICs write has them.
bool Shaped(const uint8_t* entry) {
  for (int i = kFillerAt; i < kEntryBytes; ++i) {
    if (entry[i] != 0xFF) return false;
  }
  return true;
}

// Reads a candidate's system track and checks it, in the order of the
// checks' strength: the first that fails is its refusal.
void Assess(DiskSectors& disk, const Layout& layout, SystemTrack& track) {
  track.layout = &layout;
  // A 2HD disk's track 0 is 26 FM sectors of 128 bytes, or, on disks whose
  // track 0 was written like the rest, 256-byte ones.
  const bool twoHd = layout.clusterSectors == 26;
  track.smallTrack0 = twoHd && disk.CountSize(0, 0) > 0;
  track.name = twoHd && !track.smallTrack0 ? kTwoHd26 : layout.name;
  const auto refuse = [&](const std::string& why) {
    if (track.refusal.empty()) track.refusal = track.name + ": " + why;
  };
  const auto hold = [&](bool held, const std::string& why) {
    if (held) {
      ++track.checksHeld;
    } else {
      refuse(why);
    }
  };
  // A single-sided layout on a disk with the other side is the wrong one.
  const bool secondSide =
      layout.heads == 1 && disk.CountSize(TrackOf(layout.systemC, 1), kSectorN) > 0;
  hold(!secondSide, "the disk has a second side at cylinder " + std::to_string(layout.systemC));
  // Where nothing holds, the layout that fits the disk's tracks is read:
  // its own side and cylinders, its system track's sectors all there.
  // (Both sides at its system cylinder for a two-sided one, no cylinder
  // past its last, its track's sectors and no more.)
  track.geometryFits =
      !secondSide &&
      (layout.heads == 1 || (disk.CountSize(TrackOf(layout.systemC, 0), kSectorN) > 0 &&
                             disk.CountSize(TrackOf(layout.systemC, 1), kSectorN) > 0)) &&
      disk.CountSize(TrackOf(layout.cylinders, 0), kSectorN) == 0 &&
      disk.Has(layout.systemC, layout.systemH, layout.sectors, kSectorN) &&
      !disk.Has(layout.systemC, layout.systemH, layout.sectors + 1, kSectorN);
  ReadTables(disk, track);
  if (track.used < 0) {
    refuse("no table sector at " + Place(layout) + "/" + std::to_string(FirstTableR(layout)) + "-" +
           std::to_string(FirstTableR(layout) + 2));
    ReadDirectory(disk, track);
    return;
  }
  const std::vector<uint8_t>& table = track.copies[track.used];
  int differing = 0;
  for (int i = 0; i < kCopies; ++i) {
    if (i == track.used || track.copies[i].empty()) continue;
    int here = 0;
    for (int k = 0; k < layout.clusters; ++k)
      here += track.copies[i][size_t(k)] != table[size_t(k)];
    if (here > differing) differing = here;
  }
  // A few entries may differ where a write was cut short; copies of
  // anything else differ nearly everywhere.
  hold(differing * 4 <= layout.clusters, "table copies differ at " + std::to_string(differing) +
                                             " of " + std::to_string(layout.clusters) +
                                             " clusters");
  for (int i = 0; i < layout.reservedCount; ++i) {
    const int k = layout.reserved[i];
    hold(table[size_t(k)] == kSystem,
         "table has " + Hex(table[size_t(k)]) + ", not FE, at cluster " + std::to_string(k));
  }
  int meaningless = 0;
  int system = 0;
  for (int k = 0; k < layout.clusters; ++k) {
    meaningless += !Meaningful(layout, table[size_t(k)]);
    system += table[size_t(k)] == kSystem;
  }
  // Format marks bad clusters FE too, but never most of a disk.
  system -= layout.reservedCount;
  hold(system * 4 <= layout.clusters,
       std::to_string(system) + " clusters besides the system's are FE");
  hold(meaningless * 16 <= layout.clusters, std::to_string(meaningless) + " of " +
                                                std::to_string(layout.clusters) +
                                                " table entries mean nothing");
  ReadDirectory(disk, track);
  int readSectors = 0;
  int used = 0;
  int misshapen = 0;
  for (const std::vector<uint8_t>& sector : track.directory) {
    if (sector.empty()) continue;
    ++readSectors;
    for (int e = 0; e < kEntriesPerSector; ++e) {
      const uint8_t* entry = sector.data() + e * kEntryBytes;
      if (entry[0] == kUnused || entry[0] == kDeleted) continue;
      ++used;
      misshapen += !Shaped(entry);
    }
  }
  hold(readSectors > 0,
       "no directory sector at " + Place(layout) + "/1-" + std::to_string(layout.directorySectors));
  hold(misshapen * 4 <= used, std::to_string(misshapen) + " of " + std::to_string(used) +
                                  " entries lack the five FF bytes");
}

// Follows the chain of an entry whose start cluster is `start`.
void FollowChain(const Layout& layout, bool smallTrack0, const std::vector<uint8_t>& table,
                 int start, Entry& entry) {
  const auto stopAt = [&](const std::string& fault) {
    entry.stop = int(entry.faults.size());
    entry.faults.push_back(fault);
  };
  const auto take = [&](int k, int sectors) {
    const std::vector<SectorAt> all = ClusterSectors(layout, smallTrack0, k);
    for (int i = 0; i < sectors && i < int(all.size()); ++i) {
      const SectorAt& s = all[size_t(i)];
      entry.pieces.push_back(PieceOf(s.c, s.h, s.r, s.n, 0, 128 << s.n));
    }
  };
  if (start >= layout.clusters) {
    stopAt("start cluster " + std::to_string(start) + " is out of range");
    return;
  }
  if (table[size_t(start)] == kFree) {
    stopAt("start cluster " + std::to_string(start) + " is free");
    return;
  }
  if (table[size_t(start)] == kSystem) {
    stopAt("start cluster " + std::to_string(start) + " is reserved");
    return;
  }
  std::vector<bool> visited(size_t(layout.clusters), false);
  int k = start;
  // Each step visits a cluster not visited before: at most `clusters` steps.
  while (true) {
    visited[size_t(k)] = true;
    entry.clusters.push_back(k);
    const uint8_t value = table[size_t(k)];
    const int whole = layout.clusterSectors;
    if (value < layout.clusters) {
      take(k, whole);
      if (visited[value]) {
        stopAt("chain loops back to cluster " + std::to_string(value));
      } else if (table[value] == kFree) {
        stopAt("chain reaches free cluster " + std::to_string(value));
      } else if (table[value] == kSystem) {
        stopAt("chain reaches reserved cluster " + std::to_string(value));
      } else {
        k = value;
        continue;
      }
      return;
    }
    if (value > kEndBase && value <= MaxEnd(layout)) {
      take(k, value - kEndBase);
      return;
    }
    // The cluster is taken whole where its entry makes no sense: what the
    // file holds is in it, and the fault says it may hold more.
    take(k, whole);
    if (value < kEndBase) {
      stopAt("chain reaches cluster " + std::to_string(value) + ", past the last (" +
             std::to_string(layout.clusters - 1) + ")");
    } else if (value == kEndBase) {
      stopAt("last cluster " + std::to_string(k) + " marks 0 sectors used (C0)");
    } else {
      stopAt("last cluster " + std::to_string(k) + " marks " + std::to_string(value - kEndBase) +
             " sectors used, more than its " + std::to_string(whole) + " (" + Hex(value) + ")");
    }
    return;
  }
}

std::string TypeOf(uint8_t attribute) {
  if ((attribute & kBasic) != 0) return "basic";
  if ((attribute & kMachine) != 0) return "machine";
  return "ascii";
}

void ReadAs(const SystemTrack& track, bool forcedPast, Reading* out) {
  const Layout& layout = *track.layout;
  const bool smallTrack0 = track.smallTrack0;
  out->variant = track.name;
  out->clusterBytes = int64_t(layout.clusterSectors) * kSectorBytes;

  for (int i = 0; i < kCopies; ++i) {
    if (!track.copyWhy[i].empty()) out->faults.push_back(track.copyWhy[i]);
  }
  std::vector<uint8_t> table(size_t(layout.clusters), kFree);
  if (track.used >= 0) {
    table = track.copies[track.used];
    for (int i = 0; i < kCopies; ++i) {
      if (i == track.used || track.copies[i].empty()) continue;
      for (int k = 0; k < layout.clusters; ++k) {
        if (track.copies[i][size_t(k)] != table[size_t(k)]) {
          out->faults.push_back("copy " + std::to_string(i + 1) + " differs from copy " +
                                std::to_string(track.used + 1) + " at cluster " +
                                std::to_string(k) + "; copy " + std::to_string(track.used + 1) +
                                " used");
          break;
        }
      }
    }
  } else {
    out->faults.push_back("no table copy could be read: every cluster reads free");
  }
  for (const std::string& why : track.directoryWhy) {
    if (!why.empty()) out->faults.push_back(why);
  }
  for (int k = 0; k < layout.clusters; ++k) out->freeClusters += table[size_t(k)] == kFree;

  out->evidence = "system track " + Place(layout) + " (directory R1-" +
                  std::to_string(layout.directorySectors) + ", tables R" +
                  std::to_string(FirstTableR(layout)) + "-" +
                  std::to_string(FirstTableR(layout) + 2) + "); FE at clusters " +
                  ReservedList(layout) + "; " + std::to_string(layout.clusters) + " clusters of " +
                  std::to_string(layout.clusterSectors) + " sectors" +
                  (layout.clusterSectors == 8 ? "" : " (a track)");
  if (forcedPast) out->evidence = "as asked, though " + track.refusal + "; " + out->evidence;

  bool unusedSeen = false;
  bool afterUnused = false;
  for (const std::vector<uint8_t>& sector : track.directory) {
    if (sector.empty()) continue;
    for (int e = 0; e < kEntriesPerSector; ++e) {
      const uint8_t* p = sector.data() + e * kEntryBytes;
      if (p[0] == kUnused) {
        unusedSeen = true;
        continue;
      }
      if (p[0] == kDeleted) continue;
      afterUnused = afterUnused || unusedSeen;
      Entry entry;
      entry.name.assign(p + kNameAt, p + kNameAt + kNameBytes);
      entry.extension.assign(p + kExtensionAt, p + kExtensionAt + kExtensionBytes);
      entry.attributes = p[kAttributeAt];
      entry.type = TypeOf(entry.attributes);
      entry.sizeFrom = SizeFrom::kSectors;
      FollowChain(layout, smallTrack0, table, p[kStartAt], entry);
      for (const Piece& piece : entry.pieces) entry.size += piece.length;
      if (!Shaped(p)) entry.notes.push_back("its entry's last five bytes are not FF");
      if ((entry.attributes & kEncoded) != 0) {
        entry.notes.push_back("encoded (attribute 20): its bytes are as stored, not decoded");
      }
      out->entries.push_back(std::move(entry));
    }
  }
  if (afterUnused) {
    out->notes.push_back("entries follow an unused one (FF): the directory was read on past it");
  }
}

}  // namespace

bool ReadN88Basic(DiskSectors& disk, bool forced, Reading* out, std::string* why) {
  SystemTrack tracks[kLayoutCount];
  const auto score = [](const SystemTrack& t) {
    return (t.geometryFits ? 1000 : 0) + t.checksHeld * 100 + t.sectorsRead;
  };
  // Every layout is looked at (their system tracks are apart, so no sector
  // is read twice): one that holds and fits the disk's tracks wins over
  // one that only holds, as a 2DD disk's cylinder 18 could pass for 2D's.
  int held = -1;
  int best = -1;
  for (int i = 0; i < kLayoutCount; ++i) {
    Assess(disk, kLayouts[i], tracks[i]);
    if (tracks[i].refusal.empty()) {
      if (held < 0 || (tracks[i].geometryFits && !tracks[held].geometryFits)) held = i;
      continue;
    }
    if (tracks[i].sectorsRead == 0) continue;
    if (best < 0 || score(tracks[i]) > score(tracks[best])) best = i;
  }
  if (held >= 0) {
    ReadAs(tracks[held], false, out);
    return true;
  }
  if (best < 0) {
    *why = "no system track of 256-byte sectors at 18/1, 18/0, 40/0, 37/0 or 35/0";
    return false;
  }
  // The layout that fits the disk best is the one read when asked, and its
  // refusal says most.
  if (forced) {
    ReadAs(tracks[best], true, out);
    return true;
  }
  *why = tracks[best].refusal;
  return false;
}

}  // namespace detail
}  // namespace filesystems
