#include <n88_basic_images.h>

#include <algorithm>
#include <stdexcept>

namespace d88test {

namespace {

constexpr int kEntryBytes = 16;
constexpr int kSectorBytes = 256;

}  // namespace

const std::vector<std::string>& N88Disk::Variants() {
  static const std::vector<std::string> kVariants = {"2d", "1d", "2dd", "1dd", "2hd26fm"};
  return kVariants;
}

N88Disk::N88Disk(const std::string& variant) : m_disk(NamedGeometry(variant)) {
  if (variant == "2d") {
    m_clusters = 160, m_clusterSectors = 8, m_systemC = 18, m_systemH = 1, m_reserved = {74, 75};
  } else if (variant == "1d") {
    m_clusters = 80, m_clusterSectors = 8, m_systemC = 18, m_systemH = 0, m_reserved = {36, 37};
    m_heads = 1;
  } else if (variant == "1dd") {
    m_clusters = 160, m_clusterSectors = 8, m_systemC = 37, m_systemH = 0, m_reserved = {74, 75};
    m_heads = 1;
  } else if (variant == "2dd") {
    m_clusters = 160, m_clusterSectors = 16, m_systemC = 40, m_systemH = 0, m_reserved = {80};
  } else if (variant == "2hd26fm" || variant == "2hd26") {
    m_clusters = 154, m_clusterSectors = 26, m_systemC = 35, m_systemH = 0, m_reserved = {0, 1, 70};
    m_trackSectors = 26;
  } else {
    throw std::invalid_argument("no N88-BASIC variant " + variant);
  }
  m_directorySectors = m_trackSectors == 26 ? 22 : 12;
  // Directory and ID sector all FF; the tables FF, FE at the system's
  // clusters.
  for (int r = 1; r <= m_directorySectors + 1; ++r) {
    std::fill_n(m_disk.Sector(m_systemC, m_systemH, r), kSectorBytes, uint8_t(0xFF));
  }
  for (int copy = 0; copy < 3; ++copy) {
    uint8_t* table = m_disk.Sector(m_systemC, m_systemH, FirstTableR() + copy);
    std::fill_n(table, kSectorBytes, uint8_t(0xFF));
    for (const int k : m_reserved) table[k] = 0xFE;
  }
}

std::vector<N88Disk::Place> N88Disk::ClusterPlaces(int k) const {
  std::vector<Place> out;
  if (m_clusterSectors == 8) {
    const int track = k * 8 / m_trackSectors;
    const int first = k * 8 % m_trackSectors + 1;
    for (int i = 0; i < 8; ++i) {
      out.push_back({m_heads == 2 ? track / 2 : track, m_heads == 2 ? track % 2 : 0, first + i});
    }
  } else {
    for (int r = 1; r <= m_trackSectors; ++r) out.push_back({k / 2, k % 2, r});
  }
  return out;
}

int N88Disk::PlaceBytes(const Place& place) const { return m_disk.SectorSize(place.c, place.h); }

uint8_t* N88Disk::Entry(int slot) {
  if (slot < 0 || slot >= m_directorySectors * 16) throw std::out_of_range("no such slot");
  return m_disk.Sector(m_systemC, m_systemH, 1 + slot / 16) + (slot % 16) * kEntryBytes;
}

void N88Disk::SetTableCopy(int copy, int cluster, uint8_t value) {
  m_disk.Sector(m_systemC, m_systemH, FirstTableR() + copy)[cluster] = value;
}

void N88Disk::SetTable(int cluster, uint8_t value) {
  for (int copy = 0; copy < 3; ++copy) SetTableCopy(copy, cluster, value);
}

uint8_t N88Disk::TableAt(int cluster, int copy) {
  return m_disk.Sector(m_systemC, m_systemH, FirstTableR() + copy)[cluster];
}

N88File N88Disk::Add(const std::string& name, const std::string& extension, uint8_t attribute,
                     const Bytes& data, std::vector<int> clusters) {
  // The sectors the data takes, cluster by cluster.
  std::vector<Place> places;
  int64_t room = 0;
  const auto sectorsFor = [&](const std::vector<int>& chain) {
    places.clear();
    room = 0;
    for (const int k : chain) {
      for (const Place& p : ClusterPlaces(k)) {
        if (room >= int64_t(data.size()) && !places.empty()) return;
        places.push_back(p);
        room += PlaceBytes(p);
      }
    }
  };
  if (clusters.empty()) {
    std::vector<int> order;
    for (int k = m_reserved.back(); k < m_clusters; ++k) order.push_back(k);
    for (int k = 0; k < m_reserved.back(); ++k) order.push_back(k);
    for (const int k : order) {
      if (TableAt(k) != 0xFF) continue;
      clusters.push_back(k);
      sectorsFor(clusters);
      if (room >= int64_t(data.size())) break;
    }
  }
  sectorsFor(clusters);
  if (room < int64_t(data.size())) throw std::invalid_argument("the clusters cannot hold the data");
  // Every cluster of the chain must be used: the last holds a sector at least.
  const size_t lastPlaces = size_t(m_clusterSectors);
  const size_t before = (clusters.size() - 1) * lastPlaces;
  if (places.size() <= before) {
    throw std::invalid_argument("more clusters than the data takes");
  }
  const size_t usedLast = places.size() - before;
  if (usedLast > lastPlaces) throw std::invalid_argument("the last cluster overflows");
  for (size_t i = 0; i + 1 < clusters.size(); ++i) SetTable(clusters[i], uint8_t(clusters[i + 1]));
  SetTable(clusters.back(), uint8_t(0xC0 + usedLast));

  N88File file;
  file.clusters = clusters;
  size_t at = 0;
  for (const Place& p : places) {
    uint8_t* sector = m_disk.Sector(p.c, p.h, p.r);
    const int size = PlaceBytes(p);
    for (int i = 0; i < size && at < data.size(); ++i) sector[i] = data[at++];
    file.bytes.insert(file.bytes.end(), sector, sector + size);
  }
  for (int slot = 0; slot < m_directorySectors * 16; ++slot) {
    uint8_t* entry = Entry(slot);
    if (entry[0] != 0xFF && entry[0] != 0x00) continue;
    for (int i = 0; i < 6; ++i) entry[i] = i < int(name.size()) ? uint8_t(name[size_t(i)]) : 0x20;
    for (int i = 0; i < 3; ++i) {
      entry[6 + i] = i < int(extension.size()) ? uint8_t(extension[size_t(i)]) : 0x20;
    }
    entry[0x09] = attribute;
    entry[0x0A] = uint8_t(clusters.front());
    for (int i = 0x0B; i < kEntryBytes; ++i) entry[i] = 0xFF;
    file.slot = slot;
    return file;
  }
  throw std::invalid_argument("the directory is full");
}

namespace {

// Bytes that differ from file to file and from offset to offset.
Bytes Distinct(int seed, size_t length) {
  Bytes out(length);
  for (size_t i = 0; i < length; ++i)
    out[i] = uint8_t((i * 7 + size_t(seed) * 31 + i / 251) & 0xFF);
  return out;
}

}  // namespace

Bytes N88BasicShowcase() {
  N88Disk disk("2d");
  // A tokenized program: a line link, line number 10, tokens.
  Bytes basic = {0x0D, 0x01, 0x0A, 0x00, 0x91, 0x20, 0x22, 0x48, 0x49, 0x22, 0x00, 0x00, 0x00};
  const Bytes body = Distinct(1, 600);
  basic.insert(basic.end(), body.begin(), body.end());
  disk.Add("HELLO ", "   ", 0x80, basic);
  // Machine code from C000 to C4FF: the addresses, then the bytes.
  Bytes machine = {0x00, 0xC0, 0xFF, 0xC4};
  const Bytes code = Distinct(2, 0x500);
  machine.insert(machine.end(), code.begin(), code.end());
  disk.Add("MON", "BIN", 0x01, machine);
  Bytes text;
  const std::string lines = "10 PRINT \"N88\"\r\n20 GOTO 10\r\n";
  for (int i = 0; i < 20; ++i) text.insert(text.end(), lines.begin(), lines.end());
  text.push_back(0x1A);
  disk.Add("README", "TXT", 0x00, text);
  disk.Add("PIECES", "DAT", 0x00, Distinct(3, 8 * 256 * 2 + 300), {90, 10, 120});
  // Katakana: "ｹﾞｰﾑ" as JIS X 0201.
  disk.Add("\xB9\xDE\xB0\xD1", "", 0x80, Distinct(4, 2000));
  return disk.Build();
}

}  // namespace d88test
