/*
 * Formats a Hu-BASIC file system onto an FsDisk and adds files to it: data into clusters, the
 * chain into the table, then a 32-byte entry into the folder. Clusters are picked by m_taken and
 * slots by m_slots, not by reading the disk, so raw edits of the table or directory do not change
 * where later files go. A folder is added as a file whose cluster serves as a directory, and that
 * cluster's number is the folder argument of later calls.
 */
#include <hu_basic_images.h>

#include <algorithm>
#include <stdexcept>

namespace d88test {

namespace {

constexpr int kSectorBytes = 256;
constexpr int kClusterSectors = 16;
constexpr int kClusterBytes = kSectorBytes * kClusterSectors;
constexpr int kEntriesPerDirectory = 128;

// Text longer than the width is cut, and no terminator is written.
void PutPadded(uint8_t* at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; ++i) at[i] = i < text.size() ? uint8_t(text[i]) : uint8_t(0x20);
}

}  // namespace

HuBasicDisk::HuBasicDisk(const std::string& variant) : m_disk(NamedGeometry(variant)) {
  if (variant == "2d") {
    m_clusters = 80;
  } else if (variant == "2dd") {
    m_clusters = 160;
    m_halves = true;
  } else if (variant == "2hd26" || variant == "2hd26fm") {
    m_clusters = 250;
    // Three clusters are sectors 0 to 47, with the table from 28 and the directory from 32. The
    // lowest free cluster thus lies past track 0, whose sectors have 128 bytes in 2hd26fm, while
    // AddFile counts on 256.
    m_reserved = 3;
    m_halves = true;
    m_tableL = 28;
    m_directoryL = 32;
  } else {
    throw std::invalid_argument("no Hu-BASIC variant " + variant);
  }
  m_taken.assign(size_t(m_clusters), 0);
  const int tableSectors = m_halves ? 2 : 1;
  // The fill has to come before the loop below, which writes the entries of real clusters over it.
  // On 2dd the second sector keeps 8F from entry 32 on in each half.
  for (int t = 0; t < tableSectors; ++t) m_disk.Fill(m_tableL + t, 0x8F);
  for (int k = 0; k < m_clusters; ++k) {
    if (k + 1 < m_reserved) {
      SetNext(k, k + 1);
    } else if (k + 1 == m_reserved) {
      SetLast(k, 16);
    } else {
      SetFree(k);
    }
    m_taken[size_t(k)] = k < m_reserved ? 1 : 0;
  }
  for (int s = 0; s < 16; ++s) m_disk.Fill(m_directoryL + s, 0xFF);
  m_disk.Sector(0, 0, 1)[0] = 0x00;
}

// In the halves cluster 130 is 0x0102, kept at bytes 0x02 and 0x82 of the second table sector. The
// low byte stays under 0x80, which leaves 80 and up for end marks.
uint32_t HuBasicDisk::Number(int cluster) const {
  return m_halves ? (uint32_t(cluster / 128) << 8) | uint32_t(cluster % 128) : uint32_t(cluster);
}

void HuBasicDisk::SetTable(int cluster, uint8_t low, uint8_t high) {
  if (!m_halves) {
    m_disk.Logical(m_tableL)[cluster] = low;
    return;
  }
  uint8_t* sector = m_disk.Logical(m_tableL + cluster / 128);
  sector[cluster % 128] = low;
  sector[0x80 + cluster % 128] = high;
}

void HuBasicDisk::SetNext(int cluster, int next) {
  const uint32_t g = Number(next);
  SetTable(cluster, uint8_t(g & 0xFF), uint8_t((g >> 8) & 0xFF));
}

// One used sector gives 80, all 16 give 8F. Without halves SetTable ignores the high byte.
void HuBasicDisk::SetLast(int cluster, int used) {
  SetTable(cluster, uint8_t(0x80 + used - 1), uint8_t(0x8F));
}

uint8_t* HuBasicDisk::Entry(int folder, int slot) {
  return m_disk.Logical(DirectoryOf(folder) + slot / 8) + (slot % 8) * 32;
}

void HuBasicDisk::SetStart(int folder, int slot, int cluster) {
  const uint32_t g = Number(cluster);
  uint8_t* entry = Entry(folder, slot);
  entry[0x1D] = 0x00;
  entry[0x1E] = uint8_t(g & 0xFF);
  entry[0x1F] = uint8_t((g >> 8) & 0xFF);
}

int HuBasicDisk::NextSlot(int folder) const {
  const auto found = m_slots.find(folder);
  return found == m_slots.end() ? 0 : found->second;
}

// The clusters in `also` are picked for the same file but not yet marked in m_taken; without them
// AddFile's loop would get the same one again.
int HuBasicDisk::FreeCluster(const std::vector<int>& also) const {
  for (int k = m_reserved; k < m_clusters; ++k) {
    bool used = m_taken[size_t(k)] != 0;
    for (const int a : also) used = used || a == k;
    if (!used) return k;
  }
  throw std::length_error("the disk is full");
}

HuAdded HuBasicDisk::AddFile(const HuFile& file) {
  HuAdded added;
  added.folder = file.folder;
  added.slot = NextSlot(file.folder);
  if (added.slot >= kEntriesPerDirectory) throw std::length_error("the folder is full");
  m_slots[file.folder] = added.slot + 1;
  // An empty file still takes one cluster; 5000 bytes take two.
  const size_t needed =
      file.bytes.empty() ? 1 : (file.bytes.size() + kClusterBytes - 1) / kClusterBytes;
  // A given list is used in its own order without a look at m_taken, and one too short is filled
  // up with the lowest free clusters.
  added.clusters = file.clusters;
  while (added.clusters.size() < needed) added.clusters.push_back(FreeCluster(added.clusters));
  for (size_t i = 0; i < file.bytes.size(); ++i) {
    const int cluster = added.clusters[i / kClusterBytes];
    const int within = int(i % kClusterBytes);
    m_disk.Logical(LogicalOf(cluster, within / kSectorBytes))[within % kSectorBytes] =
        file.bytes[i];
  }
  // 1000 bytes make 4 used sectors. A full last cluster gives 4096 here, not 0, and so 16 sectors;
  // 0 comes only from an empty file, which counts as one.
  const size_t inLast = file.bytes.size() - (needed - 1) * kClusterBytes;
  const int used = inLast == 0 ? 1 : int((inLast + kSectorBytes - 1) / kSectorBytes);
  for (size_t k = 0; k < added.clusters.size(); ++k) {
    m_taken[size_t(added.clusters[k])] = 1;
    if (k + 1 < added.clusters.size()) {
      SetNext(added.clusters[k], added.clusters[k + 1]);
    } else {
      SetLast(added.clusters[k], used);
    }
  }
  const bool ascii = (file.mode & 0x0C) != 0;
  // This reads the disk after the bytes are written, so the rest of the last used sector comes
  // along: 301 bytes given are 512 expected.
  if (ascii) {
    for (size_t k = 0; k < added.clusters.size(); ++k) {
      const int sectors = k + 1 < added.clusters.size() ? kClusterSectors : used;
      for (int s = 0; s < sectors; ++s) {
        const uint8_t* data = m_disk.Logical(LogicalOf(added.clusters[k], s));
        added.expected.insert(added.expected.end(), data, data + kSectorBytes);
      }
    }
  } else {
    added.expected = file.bytes;
  }
  const int64_t size = file.size >= 0 ? file.size : ascii ? 0 : int64_t(file.bytes.size());
  uint8_t* entry = Entry(file.folder, added.slot);
  entry[0x00] = file.mode;
  PutPadded(entry + 0x01, file.name, 13);
  PutPadded(entry + 0x0E, file.extension, 3);
  entry[0x11] = 0x20;
  entry[0x12] = uint8_t(size & 0xFF);
  entry[0x13] = uint8_t((size >> 8) & 0xFF);
  entry[0x14] = uint8_t(file.load & 0xFF);
  entry[0x15] = uint8_t(file.load >> 8);
  entry[0x16] = uint8_t(file.run & 0xFF);
  entry[0x17] = uint8_t(file.run >> 8);
  // 1986, May (a Thursday), the 22nd, 10:30.
  const uint8_t date[5] = {0x86, 0x54, 0x22, 0x10, 0x30};
  for (int i = 0; i < 5; ++i) entry[0x18 + i] = date[i];
  SetStart(file.folder, added.slot, added.clusters[0]);
  return added;
}

int HuBasicDisk::AddFolder(const std::string& name, int folder, int cluster, uint8_t mode) {
  HuFile file;
  file.mode = mode;
  file.name = name;
  file.folder = folder;
  file.size = 0;
  if (cluster >= 0) file.clusters = {cluster};
  // These 4096 bytes fill one cluster, so its 128 entries are unused and its table entry ends as
  // 8F. The size field still gets the 0 set above.
  file.bytes.assign(kClusterBytes, 0xFF);
  const HuAdded added = AddFile(file);
  return added.clusters[0];
}

FsDisk HuBasicBlank(const std::string& variant) {
  FsDisk disk(NamedGeometry(variant));
  const Geometry& g = disk.GetGeometry();
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = 0; h < g.heads; ++h) {
      for (int r = 1; r <= disk.Sectors(c, h); ++r) {
        std::fill(disk.Sector(c, h, r), disk.Sector(c, h, r) + disk.SectorSize(c, h), 0xE5);
      }
    }
  }
  return disk;
}

namespace {

// Bytes of their own for each file: a file's seed shows in every byte.
Bytes Pattern(int seed, size_t length) {
  Bytes bytes(length);
  for (size_t i = 0; i < length; ++i) {
    bytes[i] = uint8_t((size_t(seed) * 61 + i * 7 + (i >> 8) * 13) & 0xFF);
  }
  return bytes;
}

}  // namespace

HuBasicDisk HuBasicShowcaseDisk(std::vector<HuAdded>* files) {
  HuBasicDisk disk("2d");
  std::vector<HuAdded> added;
  HuFile game;
  game.name = "GAME";
  game.extension = "BIN";
  game.bytes = Pattern(1, 1000);  // three sectors and 232 bytes
  game.load = 0x3000;
  game.run = 0x3000;
  added.push_back(disk.AddFile(game));
  HuFile prog;
  prog.mode = kHuBasicMode;
  prog.name = "PROG";
  prog.extension = "BAS";
  prog.bytes = Pattern(2, 5000);  // two clusters
  added.push_back(disk.AddFile(prog));
  HuFile text;
  text.mode = kHuAscii;
  text.name = "README";
  text.extension = "TXT";
  const std::string words = "10 PRINT \"HELLO\"\r\n20 GOTO 10\r\n";
  text.bytes.assign(words.begin(), words.end());
  text.bytes.resize(300, 0x20);
  text.bytes.push_back(0x1A);  // the end mark, inside the second sector
  added.push_back(disk.AddFile(text));
  HuFile frag;
  frag.name = "FRAG";
  frag.extension = "DAT";
  frag.bytes = Pattern(4, 9000);
  // The chain goes back as well as forward, and cluster 30 holds the last 808 bytes in 4 sectors.
  frag.clusters = {20, 9, 30};
  added.push_back(disk.AddFile(frag));
  // SUB takes cluster 6, the lowest free one, and INNER then 7. The folder itself is not put in
  // the list of files.
  const int sub = disk.AddFolder("SUB");
  HuFile inner;
  inner.name = "INNER";
  inner.extension = "BIN";
  inner.folder = sub;
  inner.bytes = Pattern(5, 700);
  added.push_back(disk.AddFile(inner));
  HuFile kana;
  kana.name = "\xB6\xC0\xB6\xC5";  // katakana KA TA KA NA
  kana.extension = "BIN";
  kana.bytes = Pattern(6, 4096);  // exactly one cluster
  added.push_back(disk.AddFile(kana));
  if (files != nullptr) *files = added;
  return disk;
}

Bytes HuBasicShowcase() { return HuBasicShowcaseDisk(nullptr).Build(); }

}  // namespace d88test
