/*
 * Builds N88-BASIC disks in memory. The constructor takes a variant's numbers from a fixed table
 * and formats the system track, which the other methods then read and change in place. Add spreads
 * a file over clusters, links them in the table copies and fills a directory slot; it finds free
 * clusters and slots from the disk's own bytes, so raw edits through Entry or SetTable steer later
 * calls.
 */
#include <n88_basic_images.h>

#include <algorithm>
#include <stdexcept>

namespace d88test {

namespace {

constexpr int kEntryBytes = 16;
constexpr int kSectorBytes = 256;

}  // namespace

namespace {

struct VariantLayout {
  const char* name;
  int heads;
  int trackSectors;
  int clusterSectors;
  int clusters;
  int systemC;
  int systemH;
  // Clusters marked FE, in ascending order. The system track's must come last, as Add starts its
  // search from the back: in 2d, track 37 (18/1) is clusters 74 and 75.
  std::vector<int> reserved;
};

const VariantLayout& LayoutOf(const std::string& variant) {
  static const VariantLayout kLayouts[] = {
      {"2d", 2, 16, 8, 160, 18, 1, {74, 75}},         {"1d", 1, 16, 8, 80, 18, 0, {36, 37}},
      {"1dd", 1, 16, 8, 160, 37, 0, {74, 75}},        {"2dd", 2, 16, 16, 160, 40, 0, {80}},
      {"2hd26fm", 2, 26, 26, 154, 35, 0, {0, 1, 70}}, {"2hd26", 2, 26, 26, 154, 35, 0, {0, 1, 70}},
  };
  for (const VariantLayout& layout : kLayouts) {
    if (variant == layout.name) return layout;
  }
  throw std::invalid_argument("no N88-BASIC variant " + variant);
}

}  // namespace

N88Disk::N88Disk(const std::string& variant) : m_disk(NamedGeometry(variant)) {
  const VariantLayout& layout = LayoutOf(variant);
  m_heads = layout.heads;
  m_trackSectors = layout.trackSectors;
  m_clusterSectors = layout.clusterSectors;
  m_clusters = layout.clusters;
  m_systemC = layout.systemC;
  m_systemH = layout.systemH;
  m_reserved = layout.reserved;
  // Directory, one ID sector and three table copies fill the system track exactly: 12 + 1 + 3 = 16
  // sectors, or 22 + 1 + 3 = 26.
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
  // Here two clusters share a track: cluster 75 starts 600 sectors in, so at R9 of track 37, which
  // is 18/1 with two heads. Otherwise a cluster is one whole track.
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
  // Slot 17 is byte 16 of sector R2; 12 directory sectors give slots 0 to 191.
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
        // Testing places as well gives an empty file its one sector. Stopping as soon as the data
        // fits makes places hold just the sectors used, which the end code is counted from.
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
      // Only table copy 0 decides what is free. On a new 2d disk the search meets 75, skips it as
      // FE and takes 76; after 159 it goes on from 0. Clusters given by the caller skip this test.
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
  // PIECES in N88BasicShowcase puts 4396 bytes in clusters 90, 10 and 120: 18 sectors, 16 of them
  // before the last cluster. That leaves 2 in the last, so the table gets 10 at 90, 120 at 10 and
  // C2 at 120.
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
    // Taken after the data is written, so the sector's old tail is included: PIECES ends with 44
    // data bytes and 212 older ones.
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
  // i * 7 alone repeats every 256 bytes, so all sectors of a file would look alike; i / 251 shifts
  // each sector by 1 or 2 from the one before.
  for (size_t i = 0; i < length; ++i)
    out[i] = uint8_t((i * 7 + size_t(seed) * 31 + i / 251) & 0xFF);
  return out;
}

}  // namespace

// The four files without given clusters fit in one each and land in 76 to 79 in the order added,
// with end codes C3, C6, C3 and C8. PIECES names clusters outside that run.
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
