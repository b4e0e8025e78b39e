/*
 * Puts files on a blank 2D F-BASIC disk by keeping three places in step: the data sectors, the
 * cluster table and the directory entries. FBasicDisk's constructor blanks the table and
 * directory; Add then picks clusters, copies the data, links the clusters in the table and fills
 * the entry last. Add also appends to m_stored and m_clusters, which share their index with the
 * entry number. The showcase makes its disk with Add, then undoes one file by raw access to get a
 * deleted entry.
 */
#include <f_basic_images.h>

#include <stdexcept>

namespace d88test {

namespace {

constexpr int kSectorBytes = 256;
constexpr int kClusterSectors = 8;
constexpr int kTableFirst = 0x05;

// Bytes that differ from file to file and from offset to offset.
Bytes Pattern(int seed, size_t length) {
  // An xorshift generator gives the bytes, taken from the top of its state. The same seed and
  // length give the same file each run.
  Bytes out(length);
  uint32_t x = uint32_t(seed) * 0x9E3779B1u + 0x7F4A7C15u;
  for (size_t i = 0; i < length; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = uint8_t(x >> 24);
  }
  return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

Bytes FBasicName(const std::string& text) {
  Bytes name(text.begin(), text.end());
  // Text longer than 8 bytes is cut here, as resize works both ways.
  name.resize(8, 0x20);
  return name;
}

// A cylinder holds four clusters, two on each side. Cluster 77 is on cylinder 2 + 19 = 21, head 38
// % 2 = 0, sectors 9 to 16, since an odd cluster takes the second half of the track.
void FBasicDisk::ClusterSector(int k, int s, int* c, int* h, int* r) {
  *c = 2 + k / 4;
  *h = (k / 2) % 2;
  *r = (k % 2) * kClusterSectors + 1 + s;
}

// Sectors 0 to 12 are 1/0/4 to 1/0/16 and 13 to 28 are 1/1/1 to 1/1/16, so 13 is the first on head
// 1.
void FBasicDisk::DirectorySector(int i, int* c, int* h, int* r) {
  *c = 1;
  *h = i < 13 ? 0 : 1;
  *r = i < 13 ? 4 + i : i - 12;
}

FBasicDisk::FBasicDisk(uint8_t tableByte0) : m_disk(NamedGeometry("2d")) {
  m_disk.Sector(0, 0, 3)[0] = 'S';
  uint8_t* table = m_disk.Sector(1, 0, 1);
  for (int i = 0; i < kSectorBytes; ++i) table[i] = 0xFF;
  table[0] = tableByte0;
  for (int i = 0; i < 29; ++i) {
    int c = 0;
    int h = 0;
    int r = 0;
    DirectorySector(i, &c, &h, &r);
    uint8_t* data = m_disk.Sector(c, h, r);
    for (int b = 0; b < kSectorBytes; ++b) data[b] = 0xFF;
  }
}

void FBasicDisk::SetTable(int cluster, uint8_t value) {
  m_disk.Sector(1, 0, 1)[kTableFirst + cluster] = value;
}

uint8_t FBasicDisk::Table(int cluster) { return m_disk.Sector(1, 0, 1)[kTableFirst + cluster]; }

uint8_t* FBasicDisk::Entry(int index) {
  // Eight entries of 32 bytes share a sector: entry 107 is in directory sector 13, at offset 3 *
  // 32 = 96.
  if (index < 0 || index >= kFBasicEntries) throw std::out_of_range("no such entry");
  int c = 0;
  int h = 0;
  int r = 0;
  DirectorySector(index / 8, &c, &h, &r);
  return m_disk.Sector(c, h, r) + (index % 8) * 32;
}

int FBasicDisk::Add(const FBasicFile& file) {
  if (m_next >= kFBasicEntries) throw std::length_error("directory full");
  const int sectors =
      file.data.empty() ? 1 : int((file.data.size() + kSectorBytes - 1) / kSectorBytes);
  // Both divisions round up. The showcase's 7433-byte file takes 30 sectors, and so 4 clusters.
  const int count = (sectors + kClusterSectors - 1) / kClusterSectors;
  std::vector<int> clusters = file.clusters;
  if (clusters.empty()) {
    // Too few free clusters leave the list short, and the check below throws before the disk is
    // changed. A list given by the caller is checked for its length alone, so the caller must
    // choose clusters that no other file uses.
    for (int k = 0; k < kFBasicClusters && int(clusters.size()) < count; ++k) {
      if (Table(k) == 0xFF) clusters.push_back(k);
    }
  }
  if (int(clusters.size()) != count) throw std::invalid_argument("clusters do not fit the file");
  Bytes stored;
  for (int s = 0; s < sectors; ++s) {
    int c = 0;
    int h = 0;
    int r = 0;
    ClusterSector(clusters[size_t(s / kClusterSectors)], s % kClusterSectors, &c, &h, &r);
    uint8_t* data = m_disk.Sector(c, h, r);
    for (int b = 0; b < kSectorBytes; ++b) {
      const size_t at = size_t(s) * kSectorBytes + size_t(b);
      if (at < file.data.size()) data[b] = file.data[at];
      stored.push_back(data[b]);
    }
  }
  // Each cluster's table byte names the next one. The last holds 0xC0 plus the index of its last
  // used sector: 30 sectors end with 0xC0 + 29 % 8 = 0xC5. Cluster numbers stop at 151, below
  // 0xC0, so a link and an end mark cannot be confused.
  for (size_t i = 0; i + 1 < clusters.size(); ++i) SetTable(clusters[i], uint8_t(clusters[i + 1]));
  SetTable(clusters.back(), uint8_t(0xC0 + (sectors - 1) % kClusterSectors));

  uint8_t* e = Entry(m_next);
  for (int b = 0; b < 32; ++b) e[b] = 0xFF;
  for (int b = 0; b < 8; ++b) e[b] = size_t(b) < file.name.size() ? file.name[size_t(b)] : 0x20;
  e[0x08] = 0x00;
  e[0x09] = 0x00;
  e[0x0A] = 0x00;
  e[0x0B] = file.type;
  e[0x0C] = file.ascii;
  e[0x0D] = file.random;
  e[0x0E] = uint8_t(clusters.front());
  m_stored.push_back(stored);
  m_clusters.push_back(clusters);
  // The number goes up only once all is written, and never down, so a deleted entry is not used
  // again.
  return m_next++;
}

FBasicDisk FBasicShowcaseDisk() {
  FBasicDisk disk;

  // A tokenized BASIC program of three sectors and a part.
  FBasicFile basic;
  basic.name = FBasicName("SORAK");
  basic.type = kFBasicBasic;
  basic.data = Pattern(1, 3 * 256 + 77);
  disk.Add(basic);

  // An ASCII data file, its text ended by 0x1A inside its last sector.
  FBasicFile data;
  data.name = FBasicName("SCORES");
  data.type = kFBasicData;
  data.ascii = 0xFF;
  std::string text;
  for (int i = 0; i < 60; ++i)
    text += std::to_string(i * 37 % 1000) + "," + std::to_string(i) + "\r\n";
  data.data = Text(text);
  data.data.push_back(0x1A);
  disk.Add(data);

  // A machine-code file: 00, length BE16, load address BE16, the body,
  // FF 00 00, the run address BE16, 0x1A.
  FBasicFile machine;
  machine.name = FBasicName("LOADER");
  machine.type = kFBasicMachine;
  const Bytes body = Pattern(3, 2600);
  machine.data = {0x00, uint8_t(body.size() >> 8), uint8_t(body.size() & 0xFF), 0x60, 0x00};
  machine.data.insert(machine.data.end(), body.begin(), body.end());
  machine.data.insert(machine.data.end(), {0xFF, 0x00, 0x00, 0x60, 0x10, 0x1A});
  disk.Add(machine);

  // A file gone astray over the disk: its clusters out of order and apart.
  FBasicFile fragmented;
  fragmented.name = FBasicName("FRAG");
  fragmented.type = kFBasicData;
  fragmented.data = Pattern(4, 3 * 2048 + 5 * 256 + 9);
  fragmented.clusters = {100, 41, 77, 42};
  disk.Add(fragmented);

  // A katakana name: "ｿﾗｸ ﾃﾞｰﾀ".
  FBasicFile katakana;
  katakana.name = {0xBF, 0xD7, 0xB8, 0x20, 0xC3, 0xDE, 0xB0, 0xC0};
  katakana.type = kFBasicData;
  katakana.random = 0xFF;
  // Exactly eight sectors: one full cluster, end mark 0xC7, and no fixture bytes after the data.
  katakana.data = Pattern(5, 2048);
  disk.Add(katakana);

  // A deleted entry: its first byte 00, the rest as it was.
  FBasicFile gone;
  gone.name = FBasicName("GONE");
  gone.data = Pattern(6, 300);
  const int index = disk.Add(gone);
  disk.Entry(index)[0] = 0x00;
  // Freeing the clusters lets a later Add reuse them, while Stored and Clusters still answer for
  // the deleted entry.
  for (const int k : disk.Clusters(index)) disk.SetTable(k, 0xFF);
  return disk;
}

Bytes FBasicShowcase() { return FBasicShowcaseDisk().Build(); }

}  // namespace d88test
