// Writing N88-BASIC disks (the layouts in detail/n88_basic_layout.h, read
// in n88_basic.cpp).
//
// Format lays out what the BASICs' format leaves on the system track: the
// directory sectors and the ID sector all FF (every entry unused; the ID
// sector's contents differ between the BASICs and are never read, so FF
// is the one choice that claims nothing), each of the three table copies
// FF with FE at the variant's system clusters, the bytes past the clusters
// FF too. Nothing is written elsewhere: no boot program (the disk keeps
// its blank sectors), and a disk's sectors are not checked to be E5, only
// to be that geometry's whole.
//
// An edit works on the system track as read: the three table copies, the
// directory sectors. Each change is checked whole before it counts; a
// refused one leaves the state as it was and the changes after it are
// still checked, so that every refusal shows at once (of the refusals for
// room only the first: the later ones would count against a state that
// already fails). Once every change holds, the writes are made: each
// file's data sectors, in the order of the changes, then the directory
// entries that differ from the disk's (16 bytes each), then in each table
// copy the runs of entries that differ.
//
// A cluster is taken when it is FF in every copy, no chain holds it and
// no broken chain reaches it (a start cluster or a last link that leads
// to it), lowest-numbered first. No byte length is stored: a file is its
// used sectors, the last padded with zeros; the last cluster's code is C0
// plus its used sectors; a file of no bytes has no sector to be.
//
// A new name clashes with another only byte for byte: the BASICs keep a
// name's case, and "abc" and "ABC" are two files on the disk (the host
// tells them apart by ~2). The clash names the refused add first, then
// the file or the earlier add it meets. New entries take the first slot
// whose first byte is FF or 00, in the directory sectors that could be
// read; with none there and a sector unread, that sector's words refuse.
//
// What an edit will not write over: a file with a fault (a broken chain,
// a cluster shared with another) is not rewritten, its first fault the
// refusal (its own bytes given back are still "unchanged"); it can be
// deleted, its clusters that another chain holds left to that one. A
// table entry that changes is written into all three copies, so a copy
// that cannot be read, or copies that disagree at that entry, refuse it
// ("copy 2 differs from copy 1 at cluster 5; copy 1 used", the reading's
// words at that cluster); a sector to write that is not there whole
// refuses with its words. Bytes of the file's length that differ are
// "rewritten, N bytes". freeClusters counts the clusters a later edit
// could take: on a sound disk what a reading says, less on one whose
// copies disagree or whose broken chains reach a free cluster.
#include <filesystems/detail/kinds.h>
#include <filesystems/detail/n88_basic_layout.h>
#include <filesystems/edit.h>
#include <filesystems/host_names.h>
#include <words/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace filesystems {
namespace detail {

namespace {

using namespace n88;

// The kind's word, as the reader gives it: "n88-basic".
const char* KindWord() { return KindName(Kind::kN88Basic); }

// The geometries a format lays out, as d88make names them.
const char* const kFormatVariants[] = {"1d", "1dd", "2d", "2dd", "2hd26fm"};

std::string ClusterCount(int64_t count) {
  return image_words::Grouped(count) + (count == 1 ? " cluster" : " clusters");
}

std::string TrackText(int c, int h) { return std::to_string(c) + "/" + std::to_string(h); }

// The geometry in words: "40 cylinders, 2 sides, 16 sectors of 256 bytes
// a track".
std::string Shape(const Layout& layout, bool smallTrack0) {
  std::string out = std::to_string(layout.cylinders) + " cylinders, " +
                    std::to_string(layout.heads) + (layout.heads == 1 ? " side, " : " sides, ") +
                    std::to_string(layout.sectors) + " sectors of 256 bytes a track";
  if (smallTrack0) out += ", track 0/0 of " + std::to_string(layout.sectors) + " of 128 bytes";
  return out;
}

// Whether the disk holds the layout's geometry and no more: each track of
// it its sectors R1 on, whole, and no track past it.
bool FitsGeometry(DiskSectors& disk, const Layout& layout, bool smallTrack0, std::string* why) {
  std::vector<SectorRecord> records;
  std::vector<uint8_t> data;
  for (int track = 0; track < d88::kTrackCount; ++track) {
    const int c = track / 2;
    const int h = track % 2;
    const bool there = c < layout.cylinders && h < layout.heads;
    const int expected = there ? layout.sectors : 0;
    disk.Image().ReadAllTrackRecords(track, &records);
    if (int(records.size()) != expected) {
      *why = "track " + TrackText(c, h) + " holds " + std::to_string(records.size()) +
             " sectors, not " + std::to_string(expected);
      return false;
    }
    const int n = smallTrack0 && track == 0 ? 0 : kSectorN;
    for (int r = 1; r <= expected; ++r) {
      if (!disk.Read(c, h, r, n, &data, why)) return false;
    }
  }
  return true;
}

// Data writes of a file's bytes (whole sectors, the last padded with
// zeros) over the chain's clusters; false, *why the sector's words, if a
// sector to write is not on the disk whole.
bool DataWrites(DiskSectors& disk, const Layout& layout, bool smallTrack0,
                const std::vector<int>& chain, const std::vector<uint8_t>& padded,
                std::vector<SectorWrite>* out, std::string* why) {
  const size_t sectors = padded.size() / kSectorBytes;
  for (size_t i = 0; i < sectors; ++i) {
    const int k = chain[i / size_t(layout.clusterSectors)];
    const SectorAt s = ClusterSectors(layout, smallTrack0, k)[i % size_t(layout.clusterSectors)];
    if (!disk.Has(s.c, s.h, s.r, s.n) || s.n != kSectorN) {
      std::vector<uint8_t> data;
      if (!disk.Read(s.c, s.h, s.r, s.n, &data, why)) return false;
      *why = "cluster " + std::to_string(k) + " has sectors of " + std::to_string(128 << s.n) +
             " bytes";
      return false;
    }
    SectorWrite w;
    w.track = TrackOf(s.c, s.h);
    w.id = SectorId{uint8_t(s.c), uint8_t(s.h), uint8_t(s.r), uint8_t(s.n)};
    w.offset = 0;
    w.bytes.assign(padded.begin() + int64_t(i) * kSectorBytes,
                   padded.begin() + int64_t(i + 1) * kSectorBytes);
    out->push_back(std::move(w));
  }
  return true;
}

// A file's bytes as the disk will hold them: its used sectors whole.
std::vector<uint8_t> Padded(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out = bytes;
  const size_t over = out.size() % kSectorBytes;
  if (over != 0) out.resize(out.size() + kSectorBytes - over, 0);
  return out;
}

class Editor {
 public:
  Editor(DiskSectors& disk, const Reading& reading) : m_disk(disk), m_reading(reading) {}

  EditResult Run(const std::vector<FileChange>& changes);

 private:
  // A file as the edit has it so far.
  struct File {
    bool live = true;
    int slot = -1;
    std::vector<uint8_t> name;  // name and extension, 9 bytes
    std::string shown;
    std::vector<int> chain;
    int reach = -1;  // a free cluster its broken chain leads to
    int64_t size = 0;
    bool loaded = false;  // bytes read (or written)
    bool known = false;   // bytes whole
    std::vector<uint8_t> bytes;
    std::vector<std::string> faults;
  };

  bool Setup(std::string* why);
  void Replace(const FileChange& change);
  void Add(const FileChange& change);
  void Delete(const FileChange& change);

  bool Free(int k) const;
  void Refresh(int k);
  uint8_t* SlotBytes(int slot) {
    return m_dir[size_t(slot / kEntriesPerSector)].data() +
           (slot % kEntriesPerSector) * kEntryBytes;
  }
  void Load(File& file, const Entry& entry);
  // The table entries to set, with those already holding their value
  // dropped; false (refused) where one cannot be written.
  bool CheckTable(std::vector<std::pair<int, uint8_t>>* sets, const std::string& shown);
  void SetTable(const std::vector<std::pair<int, uint8_t>>& sets);
  // The `count` lowest clusters to take, or false (refused) with too few.
  bool Take(size_t count, const std::string& shown, std::vector<int>* taken);
  // The table entries of a chain: links, then the last's end code.
  void ChainSets(const std::vector<int>& chain, size_t sectors,
                 std::vector<std::pair<int, uint8_t>>* sets) const;
  void Refuse(const std::string& words) { m_refusals.push_back(words); }

  DiskSectors& m_disk;
  const Reading& m_reading;
  const Layout* m_layout = nullptr;
  bool m_small = false;
  std::vector<uint8_t> m_table[kCopies];
  std::vector<uint8_t> m_tableWas[kCopies];
  std::string m_tableWhy[kCopies];  // empty for a copy read
  int m_used = -1;                  // the copy chains follow: the first read
  std::vector<std::vector<uint8_t>> m_dir;
  std::vector<std::vector<uint8_t>> m_dirWas;
  std::vector<std::string> m_dirWhy;  // empty for a sector read
  std::vector<File> m_files;          // the reading's entries, then the new ones
  std::vector<int> m_holders;         // chains that hold each cluster
  std::vector<int> m_reached;         // broken chains that lead to each cluster
  std::set<int> m_free;
  std::vector<SectorWrite> m_data;
  std::vector<std::string> m_refusals;
  std::vector<std::string> m_done;
  bool m_roomRefused = false;
};

bool Editor::Setup(std::string* why) {
  m_layout = LayoutNamed(m_reading.variant, &m_small);
  if (m_layout == nullptr) {
    *why = "no " + std::string(KindWord()) + " layout " + m_reading.variant;
    return false;
  }
  const Layout& layout = *m_layout;
  for (int i = 0; i < kCopies; ++i) {
    std::string sectorWhy;
    if (m_disk.Read(layout.systemC, layout.systemH, FirstTableR(layout) + i, kSectorN, &m_table[i],
                    &sectorWhy)) {
      m_tableWas[i] = m_table[i];
      if (m_used < 0) m_used = i;
    } else {
      m_table[i].clear();
      m_tableWhy[i] = "table " + sectorWhy;
    }
  }
  m_dir.assign(size_t(layout.directorySectors), std::vector<uint8_t>());
  m_dirWhy.assign(size_t(layout.directorySectors), std::string());
  std::vector<int> slots;
  for (int s = 0; s < layout.directorySectors; ++s) {
    std::string sectorWhy;
    if (!m_disk.Read(layout.systemC, layout.systemH, 1 + s, kSectorN, &m_dir[size_t(s)],
                     &sectorWhy)) {
      m_dir[size_t(s)].clear();
      m_dirWhy[size_t(s)] = "directory " + sectorWhy;
      continue;
    }
    for (int e = 0; e < kEntriesPerSector; ++e) {
      const uint8_t first = m_dir[size_t(s)][size_t(e * kEntryBytes)];
      if (first != kUnused && first != kDeleted) slots.push_back(s * kEntriesPerSector + e);
    }
  }
  m_dirWas = m_dir;
  // The entries are the used slots in order, as the reading took them.
  if (slots.size() != m_reading.entries.size()) {
    *why = "the directory is not as it was read";
    return false;
  }
  m_holders.assign(size_t(layout.clusters), 0);
  m_reached.assign(size_t(layout.clusters), 0);
  for (size_t i = 0; i < slots.size(); ++i) {
    const Entry& entry = m_reading.entries[i];
    File file;
    file.slot = slots[i];
    const uint8_t* p = SlotBytes(file.slot);
    file.name.assign(p + kNameAt, p + kExtensionAt + kExtensionBytes);
    std::vector<uint8_t> was = entry.name;
    was.insert(was.end(), entry.extension.begin(), entry.extension.end());
    if (was != file.name) {
      *why = "the directory is not as it was read";
      return false;
    }
    file.shown = entry.path;
    file.chain = entry.clusters;
    // A chain visits each cluster once, each on the disk.
    std::vector<bool> seen(size_t(layout.clusters), false);
    for (const int k : file.chain) {
      if (k < 0 || k >= layout.clusters || seen[size_t(k)]) {
        *why = "the directory is not as it was read";
        return false;
      }
      seen[size_t(k)] = true;
    }
    file.size = entry.size;
    file.faults = entry.faults;
    for (const int k : file.chain) ++m_holders[size_t(k)];
    if (m_used >= 0) {
      const int to = file.chain.empty() ? p[kStartAt] : m_table[m_used][size_t(file.chain.back())];
      if (to < layout.clusters) {
        file.reach = to;
        ++m_reached[size_t(to)];
      }
    }
    m_files.push_back(std::move(file));
  }
  for (int k = 0; k < layout.clusters; ++k) Refresh(k);
  return true;
}

bool Editor::Free(int k) const {
  if (IsReserved(*m_layout, k) || m_holders[size_t(k)] > 0 || m_reached[size_t(k)] > 0) {
    return false;
  }
  for (int i = 0; i < kCopies; ++i) {
    if (!m_table[i].empty() && m_table[i][size_t(k)] != kFree) return false;
  }
  return true;
}

void Editor::Refresh(int k) {
  if (k < 0 || k >= m_layout->clusters) return;
  if (Free(k)) {
    m_free.insert(k);
  } else {
    m_free.erase(k);
  }
}

void Editor::Load(File& file, const Entry& entry) {
  if (file.loaded) return;
  file.loaded = true;
  file.known = true;
  std::vector<uint8_t> data;
  for (const Piece& piece : entry.pieces) {
    if (!m_disk.Read(piece.id.c, piece.id.h, piece.id.r, piece.id.n, &data) || piece.offset < 0 ||
        piece.length < 0 || int64_t(piece.offset) + piece.length > int64_t(data.size())) {
      file.known = false;
      file.bytes.clear();
      return;
    }
    file.bytes.insert(file.bytes.end(), data.begin() + piece.offset,
                      data.begin() + piece.offset + piece.length);
  }
}

bool Editor::CheckTable(std::vector<std::pair<int, uint8_t>>* sets, const std::string& shown) {
  std::vector<std::pair<int, uint8_t>> kept;
  for (const auto& [k, value] : *sets) {
    if (m_used >= 0 && m_table[m_used][size_t(k)] == value) continue;
    kept.emplace_back(k, value);
  }
  *sets = std::move(kept);
  if (sets->empty()) return true;
  // Every copy is written: one that cannot be read cannot be.
  for (int i = 0; i < kCopies; ++i) {
    if (!m_tableWhy[i].empty()) {
      Refuse(shown + ": " + m_tableWhy[i]);
      return false;
    }
  }
  for (const auto& [k, value] : *sets) {
    for (int i = 0; i < kCopies; ++i) {
      if (m_table[i][size_t(k)] != m_table[m_used][size_t(k)]) {
        Refuse(shown + ": copy " + std::to_string(i + 1) + " differs from copy " +
               std::to_string(m_used + 1) + " at cluster " + std::to_string(k) + "; copy " +
               std::to_string(m_used + 1) + " used");
        return false;
      }
    }
  }
  return true;
}

void Editor::SetTable(const std::vector<std::pair<int, uint8_t>>& sets) {
  for (const auto& [k, value] : sets) {
    for (int i = 0; i < kCopies; ++i) m_table[i][size_t(k)] = value;
  }
}

bool Editor::Take(size_t count, const std::string& shown, std::vector<int>* taken) {
  taken->clear();
  if (m_free.size() < count) {
    if (!m_roomRefused) {
      Refuse(shown + ": needs " + ClusterCount(int64_t(count)) + ", the disk has " +
             image_words::Grouped(int64_t(m_free.size())) + " free");
    }
    m_roomRefused = true;
    return false;
  }
  for (auto it = m_free.begin(); taken->size() < count; ++it) taken->push_back(*it);
  return true;
}

void Editor::ChainSets(const std::vector<int>& chain, size_t sectors,
                       std::vector<std::pair<int, uint8_t>>* sets) const {
  for (size_t i = 0; i + 1 < chain.size(); ++i) sets->emplace_back(chain[i], uint8_t(chain[i + 1]));
  const size_t used = sectors - (chain.size() - 1) * size_t(m_layout->clusterSectors);
  sets->emplace_back(chain.back(), uint8_t(kEndBase + used));
}

void Editor::Replace(const FileChange& change) {
  const std::string& shown = change.shown;
  File& file = m_files[size_t(change.entry)];
  if (!file.live) {
    Refuse(shown + ": no such file on the disk");
    return;
  }
  if (change.bytes.empty()) {
    Refuse(shown + ": a file of 0 bytes cannot be stored on " + KindWord());
    return;
  }
  Load(file, m_reading.entries[size_t(change.entry)]);
  const std::vector<uint8_t> padded = Padded(change.bytes);
  if (file.known && padded == file.bytes) {
    m_done.push_back("unchanged");
    return;
  }
  // Its data is written over its chain: a chain that is broken, or that
  // another file's shares, is no place to write.
  if (!file.faults.empty()) {
    Refuse(shown + ": " + file.faults.front());
    return;
  }
  const size_t sectors = padded.size() / kSectorBytes;
  const size_t cs = size_t(m_layout->clusterSectors);
  const size_t needed = (sectors + cs - 1) / cs;
  const size_t held = file.chain.size();
  std::vector<int> taken;
  if (needed > held && !Take(needed - held, shown, &taken)) return;
  std::vector<int> chain(file.chain.begin(), file.chain.begin() + int64_t(std::min(held, needed)));
  chain.insert(chain.end(), taken.begin(), taken.end());
  std::vector<std::pair<int, uint8_t>> sets;
  ChainSets(chain, sectors, &sets);
  std::vector<int> freed(file.chain.begin() + int64_t(chain.size() - taken.size()),
                         file.chain.end());
  for (const int k : freed) sets.emplace_back(k, kFree);
  if (!CheckTable(&sets, shown)) return;
  std::vector<SectorWrite> writes;
  std::string why;
  if (!DataWrites(m_disk, *m_layout, m_small, chain, padded, &writes, &why)) {
    Refuse(shown + ": " + why);
    return;
  }
  SetTable(sets);
  for (const int k : freed) --m_holders[size_t(k)];
  for (const int k : taken) ++m_holders[size_t(k)];
  for (const int k : freed) Refresh(k);
  for (const int k : taken) Refresh(k);
  m_data.insert(m_data.end(), writes.begin(), writes.end());
  const int64_t was = file.size;
  const int64_t now = int64_t(change.bytes.size());
  file.chain = chain;
  file.bytes = padded;
  file.known = true;
  file.size = int64_t(padded.size());
  const std::string from = " from " + image_words::Grouped(was) + " to " +
                           image_words::Grouped(now) + (now == 1 ? " byte, " : " bytes, ");
  if (now > was) {
    m_done.push_back("grown" + from + ClusterCount(int64_t(taken.size())) + " taken");
  } else if (now < was) {
    m_done.push_back("shrunk" + from + ClusterCount(int64_t(freed.size())) + " freed");
  } else {
    m_done.push_back("rewritten, " + image_words::Grouped(now) + " bytes");
  }
}

void Editor::Add(const FileChange& change) {
  const std::string& shown = change.shown;
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= change.path.size()) {
    const size_t slash = std::min(change.path.find('/', at), change.path.size());
    if (slash > at) parts.push_back(change.path.substr(at, slash - at));
    at = slash + 1;
  }
  if (parts.size() > 1) {
    Refuse(shown + ": " + KindWord() + " has no folders");
    return;
  }
  const std::string host = parts.empty() ? std::string() : parts.front();
  std::vector<uint8_t> name;
  std::vector<uint8_t> extension;
  std::string why;
  if (!StoredName(Kind::kN88Basic, host, &name, &extension, &why)) {
    Refuse(shown + ": " + host + " cannot be stored: " + why);
    return;
  }
  if (change.bytes.empty()) {
    Refuse(shown + ": a file of 0 bytes cannot be stored on " + KindWord());
    return;
  }
  std::vector<uint8_t> stored = name;
  stored.insert(stored.end(), extension.begin(), extension.end());
  for (const File& other : m_files) {
    if (other.live && other.name == stored) {
      Refuse(shown + " and " + other.shown +
             " give one name on the disk: " + HostName(name, extension, NameCode::kJisX0201));
      return;
    }
  }
  int slot = -1;
  for (int s = 0; s < m_layout->directorySectors && slot < 0; ++s) {
    if (m_dir[size_t(s)].empty()) continue;
    for (int e = 0; e < kEntriesPerSector; ++e) {
      const uint8_t first = m_dir[size_t(s)][size_t(e * kEntryBytes)];
      if (first == kUnused || first == kDeleted) {
        slot = s * kEntriesPerSector + e;
        break;
      }
    }
  }
  if (slot < 0) {
    // A sector that could not be read may hold a free slot, or entries.
    for (const std::string& sectorWhy : m_dirWhy) {
      if (!sectorWhy.empty()) {
        Refuse(shown + ": " + sectorWhy);
        return;
      }
    }
    Refuse(shown + ": the directory is full (" +
           image_words::Grouped(int64_t(m_layout->directorySectors) * kEntriesPerSector) +
           " entries)");
    return;
  }
  const std::vector<uint8_t> padded = Padded(change.bytes);
  const size_t sectors = padded.size() / kSectorBytes;
  const size_t cs = size_t(m_layout->clusterSectors);
  std::vector<int> chain;
  if (!Take((sectors + cs - 1) / cs, shown, &chain)) return;
  std::vector<std::pair<int, uint8_t>> sets;
  ChainSets(chain, sectors, &sets);
  if (!CheckTable(&sets, shown)) return;
  std::vector<SectorWrite> writes;
  if (!DataWrites(m_disk, *m_layout, m_small, chain, padded, &writes, &why)) {
    Refuse(shown + ": " + why);
    return;
  }
  SetTable(sets);
  for (const int k : chain) {
    ++m_holders[size_t(k)];
    Refresh(k);
  }
  m_data.insert(m_data.end(), writes.begin(), writes.end());
  uint8_t* p = SlotBytes(slot);
  std::copy(stored.begin(), stored.end(), p + kNameAt);
  switch (change.type) {
    case NewType::kBinary:
      p[kAttributeAt] = kMachine;
      break;
    case NewType::kBasic:
      p[kAttributeAt] = kBasic;
      break;
    case NewType::kAscii:
      p[kAttributeAt] = 0x00;
      break;
  }
  p[kStartAt] = uint8_t(chain.front());
  std::fill(p + kFillerAt, p + kEntryBytes, uint8_t(0xFF));
  File file;
  file.slot = slot;
  file.name = stored;
  file.shown = shown;
  file.chain = chain;
  file.size = int64_t(padded.size());
  file.loaded = true;
  file.known = true;
  file.bytes = padded;
  m_files.push_back(std::move(file));
  m_done.push_back("added, " + ClusterCount(int64_t(chain.size())) + " taken");
}

void Editor::Delete(const FileChange& change) {
  const std::string& shown = change.shown;
  File& file = m_files[size_t(change.entry)];
  if (!file.live) {
    Refuse(shown + ": no such file on the disk");
    return;
  }
  // A cluster another chain holds too stays with it: freeing it would
  // spread this file's damage to that one.
  std::vector<int> freed;
  for (const int k : file.chain) {
    if (m_holders[size_t(k)] == 1) freed.push_back(k);
  }
  std::vector<std::pair<int, uint8_t>> sets;
  for (const int k : freed) sets.emplace_back(k, kFree);
  if (!CheckTable(&sets, shown)) return;
  SetTable(sets);
  for (const int k : file.chain) --m_holders[size_t(k)];
  if (file.reach >= 0) --m_reached[size_t(file.reach)];
  for (const int k : file.chain) Refresh(k);
  Refresh(file.reach);
  SlotBytes(file.slot)[kNameAt] = kDeleted;
  file.live = false;
  m_done.push_back("deleted, " + ClusterCount(int64_t(freed.size())) + " freed");
}

EditResult Editor::Run(const std::vector<FileChange>& changes) {
  EditResult result;
  std::string why;
  if (!Setup(&why)) {
    result.refusals.push_back(why);
    return result;
  }
  for (const FileChange& change : changes) {
    if (change.what != FileChange::What::kAdd &&
        (change.entry < 0 || size_t(change.entry) >= m_reading.entries.size())) {
      Refuse(change.shown + ": no such file on the disk");
      continue;
    }
    switch (change.what) {
      case FileChange::What::kReplace:
        Replace(change);
        break;
      case FileChange::What::kAdd:
        Add(change);
        break;
      case FileChange::What::kDelete:
        Delete(change);
        break;
    }
  }
  if (!m_refusals.empty()) {
    result.refusals = std::move(m_refusals);
    return result;
  }
  const Layout& layout = *m_layout;
  result.writes = std::move(m_data);
  const auto systemWrite = [&](int r, int offset, const uint8_t* from, int length) {
    SectorWrite w;
    w.track = TrackOf(layout.systemC, layout.systemH);
    w.id = SectorId{uint8_t(layout.systemC), uint8_t(layout.systemH), uint8_t(r), kSectorN};
    w.offset = offset;
    w.bytes.assign(from, from + length);
    result.writes.push_back(std::move(w));
  };
  for (size_t s = 0; s < m_dir.size(); ++s) {
    if (m_dir[s].empty()) continue;
    for (int e = 0; e < kEntriesPerSector; ++e) {
      const auto from = m_dir[s].begin() + e * kEntryBytes;
      if (!std::equal(from, from + kEntryBytes, m_dirWas[s].begin() + e * kEntryBytes)) {
        systemWrite(1 + int(s), e * kEntryBytes, m_dir[s].data() + e * kEntryBytes, kEntryBytes);
      }
    }
  }
  for (int i = 0; i < kCopies; ++i) {
    if (m_table[i].empty()) continue;
    for (int k = 0; k < layout.clusters;) {
      if (m_table[i][size_t(k)] == m_tableWas[i][size_t(k)]) {
        ++k;
        continue;
      }
      int end = k + 1;
      while (end < layout.clusters && m_table[i][size_t(end)] != m_tableWas[i][size_t(end)]) ++end;
      systemWrite(FirstTableR(layout) + i, k, m_table[i].data() + k, end - k);
      k = end;
    }
  }
  result.ok = true;
  result.done = std::move(m_done);
  result.freeClusters = int64_t(m_free.size());
  return result;
}

}  // namespace

std::vector<std::string> N88BasicVariants() {
  return std::vector<std::string>(std::begin(kFormatVariants), std::end(kFormatVariants));
}

bool FormatN88Basic(DiskSectors& disk, const std::string& variant, const std::string&,
                    std::vector<SectorWrite>* writes, std::string* why) {
  bool smallTrack0 = false;
  const Layout* found = LayoutNamed(variant, &smallTrack0);
  if (found == nullptr || variant == kTwoHd26) {
    *why = std::string(KindWord()) + " has no " + variant + " layout";
    return false;
  }
  const Layout& layout = *found;
  std::string geometryWhy;
  if (!FitsGeometry(disk, layout, smallTrack0, &geometryWhy)) {
    *why = "not a blank " + variant + " disk (" + Shape(layout, smallTrack0) + "): " + geometryWhy;
    return false;
  }
  writes->clear();
  const auto whole = [&](int r, const std::vector<uint8_t>& bytes) {
    SectorWrite w;
    w.track = TrackOf(layout.systemC, layout.systemH);
    w.id = SectorId{uint8_t(layout.systemC), uint8_t(layout.systemH), uint8_t(r), kSectorN};
    w.offset = 0;
    w.bytes = bytes;
    writes->push_back(std::move(w));
  };
  const std::vector<uint8_t> unused(kSectorBytes, kUnused);
  for (int r = 1; r <= IdR(layout); ++r) whole(r, unused);
  std::vector<uint8_t> table(kSectorBytes, kFree);
  for (int i = 0; i < layout.reservedCount; ++i) table[size_t(layout.reserved[i])] = kSystem;
  for (int i = 0; i < kCopies; ++i) whole(FirstTableR(layout) + i, table);
  return true;
}

EditResult EditN88Basic(DiskSectors& disk, const Reading& reading,
                        const std::vector<FileChange>& changes) {
  Editor editor(disk, reading);
  return editor.Run(changes);
}

}  // namespace detail
}  // namespace filesystems
