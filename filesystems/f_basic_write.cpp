// F-BASIC's writing half, on the 2D layout its reading reads
// (f_basic_layout.h).
//
// Format lays out what the reading takes for a freshly formatted disk, and
// no more: the machine's own boot code is not known, so track 0 is left
// blank but for the ID byte 'S' at byte 0 of 0/0/3 (the rest of that
// sector keeps its blank bytes, as only byte 0 is read); the table 1/0/1
// is 00, FF FF FF FF, then FF for every cluster and for the rest of the
// sector (tracks 0 and 1 are no clusters, so no value marks them as the
// system's); 1/0/2 and 1/0/3 are left blank (nothing reads them); every
// directory sector is all FF, each entry unused; the data clusters keep
// their blank bytes.
//
// An edit works on a copy of the table sector and of each directory slot,
// and writes only the bytes that differ from the disk's at the end: the
// runs of changed table values, the span of each entry that changed (a
// deleted entry is its first byte, 00), and each written file's used
// sectors whole. No size is stored: a file is its used sectors, so its
// last sector's bytes past the file are written as zeros, and bytes equal
// to the file's own once padded that way are "unchanged".
//
// Where the machine's own way is not known, this module's choices:
// - a new entry takes the lowest slot whose first byte is FF (unused) or
//   00 (deleted), so the directory's live entries stay before its first
//   unused one as the machine keeps them;
// - a name whose first byte would be 00 or FF is refused: it would read as
//   a deleted or an unused entry;
// - "the disk has F free" counts the clusters the edit could take, free
//   and reached by no broken chain; freeClusters counts every free value,
//   as the reading does;
// - bytes of the file's own length that differ from its own are
//   "rewritten, N bytes".
#include <filesystems/detail/f_basic_layout.h>
#include <filesystems/detail/kinds.h>
#include <filesystems/host_names.h>
#include <words/format.h>
#include <words/image_words.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace filesystems {
namespace detail {

namespace {

using namespace fbasic;
using Bytes = std::vector<uint8_t>;

std::string ClusterCount(int64_t count) {
  return image_words::Grouped(count) + (count == 1 ? " cluster" : " clusters");
}

// Whole sectors a file of `length` bytes takes, and the clusters they fill.
int64_t SectorsOf(int64_t length) { return (length + kSectorBytes - 1) / kSectorBytes; }
int64_t ClustersOf(int64_t length) {
  return (SectorsOf(length) + kClusterSectors - 1) / kClusterSectors;
}

// The bytes as stored: padded with zeros to whole sectors.
Bytes Padded(const Bytes& bytes) {
  Bytes out = bytes;
  out.resize(size_t(SectorsOf(int64_t(bytes.size())) * kSectorBytes), 0x00);
  return out;
}

std::string SectorWords(int c, int h, int r) {
  return "sector " +
         image_words::IdText(SectorId{uint8_t(c), uint8_t(h), uint8_t(r), uint8_t(kN)}) +
         " not found";
}

// One directory slot: where it is, its bytes as the disk holds them and as
// the edit leaves them.
struct Slot {
  int sector = 0;  // 0..28
  int index = 0;   // 0..7
  std::array<uint8_t, kEntryBytes> was{};
  std::array<uint8_t, kEntryBytes> now{};
};

// A file as the edit sees it.
struct File {
  size_t slot = 0;
  bool live = true;
  std::string shown;       // how a message names it: its path, or the change's shown
  int reading = -1;        // its index in the reading, -1 for a new file
  std::vector<int> chain;  // its clusters in order
  int64_t size = 0;        // its bytes as stored: used sectors whole
  std::string fault;       // the reading's first fault for it, or empty
  int reached = -1;        // a free cluster its broken chain reaches, or -1
  bool known = false;      // `content` holds its stored bytes
  Bytes content;
  bool written = false;  // its bytes are to be written
};

class Editor {
 public:
  Editor(DiskSectors& disk, const Reading& reading) : m_disk(disk), m_reading(reading) {}

  bool Load(std::string* why);
  void Apply(const FileChange& change);
  EditResult Finish();

 private:
  void Refuse(const std::string& words) { m_result.refusals.push_back(words); }
  void Add(const FileChange& change);
  void Replace(const FileChange& change, File& file);
  void Delete(File& file);

  // The clusters the edit could take: free, and reached by no broken
  // chain; lowest-numbered first.
  std::vector<int> Takeable() const;
  // Whether every sector of the first `sectors` of `chain` is there to be
  // written; *why the first missing one's words.
  bool SectorsThere(const std::vector<int>& chain, int64_t sectors, std::string* why);
  // Sets the table along `chain`, its last cluster `sectors` used sectors
  // in all.
  void Link(const std::vector<int>& chain, int64_t sectors);
  bool StoredBytes(File& file);

  DiskSectors& m_disk;
  const Reading& m_reading;
  EditResult m_result;
  bool m_tableFound = false;
  std::string m_tableFault;
  Bytes m_tableWas;
  Bytes m_table;                           // the sector as the edit leaves it
  std::array<int, kClusters> m_holders{};  // live files whose chain holds each cluster
  std::array<int, kClusters> m_reached{};  // broken chains reaching each free cluster
  std::vector<Slot> m_slots;
  std::vector<File> m_files;
  bool m_noRoomSaid = false;
};

bool Editor::Load(std::string* why) {
  std::string tableWhy;
  m_tableFound = m_disk.Read(kTableC, kTableH, kTableR, kN, &m_tableWas, &tableWhy);
  if (m_tableFound) {
    m_table = m_tableWas;
  } else {
    m_tableFault = "table " + tableWhy;  // the reading's words for it
  }

  // The live entries in the order the reading found them: every readable
  // directory sector, each entry neither unused nor deleted.
  std::vector<uint8_t> sector;
  std::vector<size_t> live;
  for (int i = 0; i < kDirectorySectors; ++i) {
    int h = 0;
    int r = 0;
    DirectorySector(i, &h, &r);
    if (!m_disk.Read(kDirectoryC, h, r, kN, &sector)) continue;
    for (int j = 0; j < kEntriesPerSector; ++j) {
      Slot slot;
      slot.sector = i;
      slot.index = j;
      for (int b = 0; b < kEntryBytes; ++b)
        slot.was[size_t(b)] = sector[size_t(j * kEntryBytes + b)];
      slot.now = slot.was;
      if (slot.was[0] != kEntryUnused && slot.was[0] != kEntryDeleted)
        live.push_back(m_slots.size());
      m_slots.push_back(slot);
    }
  }
  if (live.size() != m_reading.entries.size()) {
    *why = "the disk is not as it was read";
    return false;
  }
  for (size_t i = 0; i < live.size(); ++i) {
    const Entry& entry = m_reading.entries[i];
    const Slot& slot = m_slots[live[i]];
    if (entry.name.size() != 8 ||
        !std::equal(entry.name.begin(), entry.name.end(), slot.was.begin())) {
      *why = "the disk is not as it was read";
      return false;
    }
    File file;
    file.slot = live[i];
    file.shown = entry.path;
    file.reading = int(i);
    file.size = entry.size;
    if (!entry.faults.empty()) file.fault = entry.faults.front();
    for (const int k : entry.clusters) {
      if (k < 0 || k >= kClusters) {
        *why = "the disk is not as it was read";
        return false;
      }
      file.chain.push_back(k);
      ++m_holders[size_t(k)];
    }
    // A chain that ended at a free cluster still reaches it: taking it
    // would join that file to a new one.
    if (m_tableFound && entry.stop >= 0) {
      const int next =
          file.chain.empty() ? slot.was[0x0E] : m_table[size_t(kTableFirst + file.chain.back())];
      if (next < kClusters && m_table[size_t(kTableFirst + next)] == kFree) {
        file.reached = next;
        ++m_reached[size_t(next)];
      }
    }
    m_files.push_back(std::move(file));
  }
  return true;
}

std::vector<int> Editor::Takeable() const {
  std::vector<int> out;
  if (!m_tableFound) return out;
  for (int k = 0; k < kClusters; ++k) {
    if (m_table[size_t(kTableFirst + k)] == kFree && m_reached[size_t(k)] == 0) out.push_back(k);
  }
  return out;
}

bool Editor::SectorsThere(const std::vector<int>& chain, int64_t sectors, std::string* why) {
  for (int64_t s = 0; s < sectors; ++s) {
    int c = 0;
    int h = 0;
    int r = 0;
    ClusterSector(chain[size_t(s / kClusterSectors)], int(s % kClusterSectors), &c, &h, &r);
    if (!m_disk.Has(c, h, r, kN)) {
      *why = SectorWords(c, h, r);
      return false;
    }
  }
  return true;
}

void Editor::Link(const std::vector<int>& chain, int64_t sectors) {
  for (size_t i = 0; i + 1 < chain.size(); ++i) {
    m_table[size_t(kTableFirst + chain[i])] = uint8_t(chain[i + 1]);
  }
  const int64_t lastUsed = sectors - int64_t(chain.size() - 1) * kClusterSectors;
  m_table[size_t(kTableFirst + chain.back())] = uint8_t(kLastFirst + lastUsed - 1);
}

// The file's bytes as the disk holds them, read once; false if a sector of
// them cannot be read.
bool Editor::StoredBytes(File& file) {
  if (file.known) return true;
  if (file.reading < 0) return false;
  Bytes out;
  std::vector<uint8_t> sector;
  for (const Piece& piece : m_reading.entries[size_t(file.reading)].pieces) {
    if (!m_disk.Read(piece.id.c, piece.id.h, piece.id.r, piece.id.n, &sector)) return false;
    const int64_t end = int64_t(piece.offset) + int64_t(piece.length);
    if (piece.offset < 0 || end > int64_t(sector.size())) return false;
    out.insert(out.end(), sector.begin() + piece.offset, sector.begin() + end);
  }
  file.content = std::move(out);
  file.known = true;
  return true;
}

void Editor::Apply(const FileChange& change) {
  switch (change.what) {
    case FileChange::What::kAdd:
      Add(change);
      return;
    case FileChange::What::kReplace:
    case FileChange::What::kDelete: {
      File& file = m_files[size_t(change.entry)];
      if (!file.live) {
        Refuse(change.shown + ": no such file on the disk");
      } else if (change.what == FileChange::What::kReplace) {
        Replace(change, file);
      } else {
        Delete(file);
      }
      return;
    }
  }
}

void Editor::Add(const FileChange& change) {
  const std::string& shown = change.shown;
  std::vector<std::string> parts;
  std::string part;
  for (const char ch : change.path + "/") {
    if (ch != '/') {
      part += ch;
    } else if (!part.empty()) {
      parts.push_back(part);
      part.clear();
    }
  }
  if (parts.size() > 1) {
    Refuse(shown + ": " + KindName(Kind::kFBasic) + " has no folders");
    return;
  }
  const std::string host = parts.empty() ? std::string() : parts.front();
  Bytes name;
  Bytes extension;
  std::string why;
  if (!StoredName(Kind::kFBasic, host, &name, &extension, &why)) {
    Refuse(shown + ": " + host + " cannot be stored: " + why);
    return;
  }
  if (name[0] == kEntryDeleted || name[0] == kEntryUnused) {
    Refuse(shown + ": " + host + " cannot be stored: its first byte " +
           (name[0] == kEntryDeleted ? "00 marks a deleted entry" : "FF marks an unused entry"));
    return;
  }
  if (change.bytes.empty()) {
    Refuse(shown + ": a file of 0 bytes cannot be stored on " + KindName(Kind::kFBasic));
    return;
  }
  for (const File& other : m_files) {
    if (other.live && std::equal(name.begin(), name.end(), m_slots[other.slot].now.begin())) {
      Refuse(other.shown + " and " + shown +
             " give one name on the disk: " + HostName(name, extension, NameCode::kJisX0201));
      return;
    }
  }
  size_t slot = m_slots.size();
  for (size_t i = 0; i < m_slots.size(); ++i) {
    const uint8_t first = m_slots[i].now[0];
    if (first == kEntryUnused || first == kEntryDeleted) {
      slot = i;
      break;
    }
  }
  if (slot == m_slots.size()) {
    Refuse(shown + ": the directory is full (" + image_words::Grouped(int64_t(m_slots.size())) +
           " entries)");
    return;
  }
  if (!m_tableFound) {
    Refuse(shown + ": " + m_tableFault);
    return;
  }
  const int64_t length = int64_t(change.bytes.size());
  const int64_t needed = ClustersOf(length);
  const std::vector<int> takeable = Takeable();
  if (needed > int64_t(takeable.size())) {
    if (!m_noRoomSaid) {
      Refuse(shown + ": needs " + ClusterCount(needed) + ", the disk has " +
             image_words::Grouped(int64_t(takeable.size())) + " free");
    }
    m_noRoomSaid = true;
    return;
  }
  File file;
  file.chain.assign(takeable.begin(), takeable.begin() + needed);
  if (!SectorsThere(file.chain, SectorsOf(length), &why)) {
    Refuse(shown + ": " + why);
    return;
  }
  Link(file.chain, SectorsOf(length));
  for (const int k : file.chain) ++m_holders[size_t(k)];

  std::array<uint8_t, kEntryBytes>& e = m_slots[slot].now;
  e.fill(0xFF);
  for (size_t b = 0; b < 8; ++b) e[b] = name[b];
  e[0x08] = 0x00;
  e[0x09] = 0x00;
  e[0x0A] = 0x00;
  // 0x0B the type (0 BASIC, 1 data, 2 machine code); 0x0C 00 binary, FF
  // ASCII; 0x0D 00 sequential.
  switch (change.type) {
    case NewType::kBinary:
      e[0x0B] = 0x02;
      e[0x0C] = 0x00;
      break;
    case NewType::kBasic:
      e[0x0B] = 0x00;
      e[0x0C] = 0x00;
      break;
    case NewType::kAscii:
      e[0x0B] = 0x01;
      e[0x0C] = 0xFF;
      break;
  }
  e[0x0D] = 0x00;
  e[0x0E] = uint8_t(file.chain.front());

  file.slot = slot;
  file.shown = shown;
  file.size = SectorsOf(length) * kSectorBytes;
  file.content = Padded(change.bytes);
  file.known = true;
  file.written = true;
  m_files.push_back(std::move(file));
  m_result.done.push_back("added, " + ClusterCount(needed) + " taken");
}

void Editor::Replace(const FileChange& change, File& file) {
  const std::string& shown = change.shown;
  if (change.bytes.empty()) {
    Refuse(shown + ": a file of 0 bytes cannot be stored on " + KindName(Kind::kFBasic));
    return;
  }
  const Bytes padded = Padded(change.bytes);
  if (StoredBytes(file) && file.content == padded) {
    m_result.done.push_back("unchanged");
    return;
  }
  if (!file.fault.empty()) {
    Refuse(shown + ": " + file.fault);
    return;
  }
  if (!m_tableFound) {
    Refuse(shown + ": " + m_tableFault);
    return;
  }
  const int64_t length = int64_t(change.bytes.size());
  const int64_t needed = ClustersOf(length);
  const int64_t held = int64_t(file.chain.size());
  std::vector<int> chain = file.chain;
  if (needed > held) {
    const std::vector<int> takeable = Takeable();
    if (needed - held > int64_t(takeable.size())) {
      if (!m_noRoomSaid) {
        Refuse(shown + ": needs " + ClusterCount(needed - held) + ", the disk has " +
               image_words::Grouped(int64_t(takeable.size())) + " free");
      }
      m_noRoomSaid = true;
      return;
    }
    chain.insert(chain.end(), takeable.begin(), takeable.begin() + (needed - held));
  } else {
    chain.resize(size_t(needed));
  }
  std::string why;
  if (!SectorsThere(chain, SectorsOf(length), &why)) {
    Refuse(shown + ": " + why);
    return;
  }
  for (size_t i = chain.size(); i < file.chain.size(); ++i) {
    const int k = file.chain[i];
    --m_holders[size_t(k)];
    m_table[size_t(kTableFirst + k)] = kFree;
  }
  for (size_t i = file.chain.size(); i < chain.size(); ++i) ++m_holders[size_t(chain[i])];
  Link(chain, SectorsOf(length));

  const int64_t was = file.size;
  file.chain = chain;
  file.size = SectorsOf(length) * kSectorBytes;
  file.content = padded;
  file.known = true;
  file.written = true;
  const std::string to = image_words::Grouped(length) + (length == 1 ? " byte" : " bytes");
  const std::string from = image_words::Grouped(was) + " to " + to;
  if (length > was) {
    m_result.done.push_back("grown from " + from + ", " + ClusterCount(needed - held) + " taken");
  } else if (length < was) {
    m_result.done.push_back("shrunk from " + from + ", " + ClusterCount(held - needed) + " freed");
  } else {
    m_result.done.push_back("rewritten, " + to);
  }
}

void Editor::Delete(File& file) {
  // A cluster another file's chain also holds stays with that file.
  int64_t freed = 0;
  for (const int k : file.chain) {
    if (--m_holders[size_t(k)] == 0 && m_tableFound) {
      m_table[size_t(kTableFirst + k)] = kFree;
      ++freed;
    }
  }
  if (file.reached >= 0) --m_reached[size_t(file.reached)];
  m_slots[file.slot].now[0] = kEntryDeleted;
  file.live = false;
  file.written = false;
  file.chain.clear();
  m_result.done.push_back("deleted, " + ClusterCount(freed) + " freed");
}

EditResult Editor::Finish() {
  if (!m_result.refusals.empty()) {
    m_result.done.clear();
    return m_result;
  }
  m_result.ok = true;
  for (const File& file : m_files) {
    if (!file.live || !file.written) continue;
    const int64_t sectors = file.size / kSectorBytes;
    for (int64_t s = 0; s < sectors; ++s) {
      int c = 0;
      int h = 0;
      int r = 0;
      ClusterSector(file.chain[size_t(s / kClusterSectors)], int(s % kClusterSectors), &c, &h, &r);
      SectorWrite write;
      write.track = TrackOf(c, h);
      write.id = SectorId{uint8_t(c), uint8_t(h), uint8_t(r), uint8_t(kN)};
      const auto from = file.content.begin() + s * kSectorBytes;
      write.bytes.assign(from, from + kSectorBytes);
      m_result.writes.push_back(std::move(write));
    }
  }
  // Each changed entry from its first changed byte to its last.
  for (const Slot& slot : m_slots) {
    int first = -1;
    int last = -1;
    for (int b = 0; b < kEntryBytes; ++b) {
      if (slot.now[size_t(b)] == slot.was[size_t(b)]) continue;
      if (first < 0) first = b;
      last = b;
    }
    if (first < 0) continue;
    int h = 0;
    int r = 0;
    DirectorySector(slot.sector, &h, &r);
    SectorWrite write;
    write.track = TrackOf(kDirectoryC, h);
    write.id = SectorId{uint8_t(kDirectoryC), uint8_t(h), uint8_t(r), uint8_t(kN)};
    write.offset = slot.index * kEntryBytes + first;
    write.bytes.assign(slot.now.begin() + first, slot.now.begin() + last + 1);
    m_result.writes.push_back(std::move(write));
  }
  // Each run of changed table values.
  if (m_tableFound) {
    for (size_t b = 0; b < m_table.size();) {
      if (m_table[b] == m_tableWas[b]) {
        ++b;
        continue;
      }
      size_t end = b;
      while (end < m_table.size() && m_table[end] != m_tableWas[end]) ++end;
      SectorWrite write;
      write.track = TrackOf(kTableC, kTableH);
      write.id = SectorId{uint8_t(kTableC), uint8_t(kTableH), uint8_t(kTableR), uint8_t(kN)};
      write.offset = int(b);
      write.bytes.assign(m_table.begin() + int64_t(b), m_table.begin() + int64_t(end));
      m_result.writes.push_back(std::move(write));
      b = end;
    }
    for (int k = 0; k < kClusters; ++k) {
      m_result.freeClusters += m_table[size_t(kTableFirst + k)] == kFree ? 1 : 0;
    }
  } else {
    m_result.freeClusters = m_reading.freeClusters;
  }
  return m_result;
}

}  // namespace

std::vector<std::string> FBasicVariants() { return {"2d"}; }

// Any disk of the 2D geometry takes the format, whatever its bytes: the
// variant is "2d", the only one FBasicVariants gives.
bool FormatFBasic(DiskSectors& disk, const std::string&, const std::string&,
                  std::vector<SectorWrite>* writes, std::string* why) {
  const std::string blank =
      "not a blank 2D disk (40 cylinders, 2 heads, 16 sectors of 256 bytes): ";
  for (int c = 0; c < kCylinders; ++c) {
    for (int h = 0; h < kHeads; ++h) {
      for (int r = 1; r <= kTrackSectors; ++r) {
        std::vector<uint8_t> sector;
        std::string sectorWhy;
        if (!disk.Read(c, h, r, kN, &sector, &sectorWhy)) {
          *why = blank + sectorWhy;
          return false;
        }
      }
    }
  }
  if (disk.CountSize(TrackOf(kCylinders, 0), kN) > 0) {
    *why = blank + "it has a cylinder " + std::to_string(kCylinders);
    return false;
  }
  const auto put = [&](int c, int h, int r, int offset, Bytes bytes) {
    SectorWrite write;
    write.track = TrackOf(c, h);
    write.id = SectorId{uint8_t(c), uint8_t(h), uint8_t(r), uint8_t(kN)};
    write.offset = offset;
    write.bytes = std::move(bytes);
    writes->push_back(std::move(write));
  };
  put(kIdC, kIdH, kIdR, 0, Bytes{kId2d});
  Bytes table(size_t(kSectorBytes), kFree);
  table[0] = 0x00;
  put(kTableC, kTableH, kTableR, 0, table);
  for (int i = 0; i < kDirectorySectors; ++i) {
    int h = 0;
    int r = 0;
    DirectorySector(i, &h, &r);
    put(kDirectoryC, h, r, 0, Bytes(size_t(kSectorBytes), kEntryUnused));
  }
  return true;
}

EditResult EditFBasic(DiskSectors& disk, const Reading& reading,
                      const std::vector<FileChange>& changes) {
  Editor editor(disk, reading);
  std::string why;
  if (!editor.Load(&why)) {
    EditResult result;
    result.refusals.push_back(why);
    return result;
  }
  for (const FileChange& change : changes) editor.Apply(change);
  return editor.Finish();
}

}  // namespace detail
}  // namespace filesystems
