// FAT12 fixtures. Where the machines' formats are not described the
// choices are: table sectors past entries 0 and 1 are zero, as is the root
// directory; the data area keeps the fixture's distinct bytes (a format
// fills it with E5 or F6), so that a file read from the wrong cluster or
// past its size shows; boot sectors keep the fixture's bytes outside the
// jump, the name and the parameter block.
#include <fat12_images.h>

#include <algorithm>
#include <stdexcept>

namespace d88test {

namespace {

// Stores the low 16 bits, low byte first, as the FAT fields need.
void Put16(uint8_t* p, int value) {
  p[0] = uint8_t(value & 0xFF);
  p[1] = uint8_t((value >> 8) & 0xFF);
}

void Put32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t((value >> (8 * i)) & 0xFF);
}

// Text longer than `width` is cut, so a name cannot run into the next field.
Bytes Padded(const std::string& text, size_t width) {
  Bytes out(width, ' ');
  for (size_t i = 0; i < text.size() && i < width; ++i) out[i] = uint8_t(text[i]);
  return out;
}

}  // namespace

// Builds the parameters for a named variant and throws on an unknown name. Nothing here sets
// `reserved` or `copies`, which keep the values Fat12Format starts with, and sectorSize is changed
// for "2hd" alone.
Fat12Format Fat12FormatOf(const std::string& variant) {
  Fat12Format f;
  f.variant = variant;
  const auto set = [&](int spc, int tableSectors, int rootEntries, int total, uint8_t media,
                       Fat12Boot boot) {
    f.spc = spc;
    f.tableSectors = tableSectors;
    f.rootEntries = rootEntries;
    f.total = total;
    f.media = media;
    f.boot = boot;
  };
  if (variant == "2hd") {
    f.geometry = NamedGeometry("2hd");
    f.sectorSize = 1024;
    set(1, 2, 192, 1232, 0xFE, Fat12Boot::kPc98);
  } else if (variant == "2dd8") {
    f.geometry = NamedGeometry("2dd8");
    set(2, 2, 112, 1280, 0xFB, Fat12Boot::kDos);
  } else if (variant == "2dd9") {
    f.geometry = NamedGeometry("2dd9");
    set(2, 3, 112, 1440, 0xF9, Fat12Boot::kMsx);
  } else if (variant == "2hd18") {
    f.geometry = NamedGeometry("2hd18");
    set(1, 9, 224, 2880, 0xF0, Fat12Boot::kDos);
  } else {
    struct Row {
      const char* name;
      int cylinders, heads, spt, spc, tableSectors, rootEntries;
      uint8_t media;
    };
    static const Row kRows[] = {
        {"40x1x8x512", 40, 1, 8, 1, 1, 64, 0xFE},  {"40x1x9x512", 40, 1, 9, 1, 2, 64, 0xFC},
        {"40x2x8x512", 40, 2, 8, 2, 1, 112, 0xFF}, {"40x2x9x512", 40, 2, 9, 2, 2, 112, 0xFD},
        {"80x1x8x512", 80, 1, 8, 2, 1, 112, 0xFA}, {"80x1x9x512", 80, 1, 9, 2, 2, 112, 0xF8},
    };
    bool found = false;
    for (const Row& row : kRows) {
      if (variant != row.name) continue;
      f.geometry.cylinders = row.cylinders;
      f.geometry.heads = row.heads;
      f.geometry.sectors = row.spt;
      // Size code 2 means 128 << 2 = 512 bytes, the size in these variants' names.
      f.geometry.n = 2;
      set(row.spc, row.tableSectors, row.rootEntries, row.cylinders * row.heads * row.spt,
          row.media, Fat12Boot::kNone);
      found = true;
    }
    if (!found) throw std::invalid_argument("no FAT12 format " + variant);
  }
  return f;
}

Fat12Disk::Fat12Disk(const std::string& variant) : Fat12Disk(Fat12FormatOf(variant)) {}

Fat12Disk::Fat12Disk(const Fat12Format& format) : m_format(format), m_disk(format.geometry) {
  const Fat12Format& f = m_format;
  // What remains after the tables and root is divided into whole clusters. With one reserved
  // sector and two table copies, "2hd" has its root at 1 + 2 * 2 = 5 and its data at 5 + 6 = 11,
  // leaving 1232 - 11 = 1221 clusters.
  m_clusters = (f.total - DataSector()) / f.spc;
  // Indexed by cluster number. Data clusters start at 2, so the two extra places let numbers be
  // used without shifting.
  m_taken.assign(size_t(m_clusters) + 2, false);
  uint8_t* boot = m_disk.Logical(0);
  switch (f.boot) {
    case Fat12Boot::kPc98:
      boot[0] = 0xEB;
      boot[1] = 0x1C;
      boot[2] = 0x90;
      for (int i = 0; i < 8; ++i) boot[3 + i] = uint8_t("NEC 2.00"[i]);
      break;
    case Fat12Boot::kTowns:
      for (int i = 0; i < 4; ++i) boot[i] = uint8_t("IPL4"[i]);
      break;
    case Fat12Boot::kMsx:
      boot[0] = 0xEB;
      boot[1] = 0xFE;
      boot[2] = 0x90;
      break;
    case Fat12Boot::kDos:
      boot[0] = 0xEB;
      boot[1] = 0x3C;
      boot[2] = 0x90;
      break;
    case Fat12Boot::kNone:
      break;
  }
  // With kNone the boot sector gets no parameter block, and the media byte is then found only at
  // the start of each table copy.
  if (f.boot != Fat12Boot::kNone) {
    Put16(boot + 0x0B, f.sectorSize);
    boot[0x0D] = uint8_t(f.spc);
    Put16(boot + 0x0E, f.reserved);
    boot[0x10] = uint8_t(f.copies);
    Put16(boot + 0x11, f.rootEntries);
    Put16(boot + 0x13, f.total);
    boot[0x15] = f.media;
    Put16(boot + 0x16, f.tableSectors);
    Put16(boot + 0x18, f.geometry.sectors);
    Put16(boot + 0x1A, f.geometry.heads);
    Put32(boot + 0x1C, 0);  // hidden sectors
    Put32(boot + 0x20, 0);
    if (f.boot == Fat12Boot::kMsx || f.boot == Fat12Boot::kDos) {
      boot[f.sectorSize - 2] = 0x55;
      boot[f.sectorSize - 1] = 0xAA;
    }
  }
  // The tables must be zeroed before SetEntry runs: it keeps the neighbouring entry's half byte,
  // which would otherwise still be a fixture byte.
  for (int s = f.reserved; s < RootSector(); ++s) m_disk.Fill(s, 0x00);
  for (int s = RootSector(); s < DataSector(); ++s) m_disk.Fill(s, 0x00);
  // Entries 0 and 1 together make the table's first three bytes: the media byte, 0xFF, 0xFF.
  SetEntry(0, 0xF00 | f.media);
  SetEntry(1, 0xFFF);
  // m_folders and m_used run in parallel: the same index gives a folder's clusters and its count
  // of used slots. The root has the key 0 and no clusters, as it lies outside the data area.
  m_folders.push_back({0, {}});
  m_used.push_back({0, 0});
}

int Fat12Disk::RootSector() const {
  return m_format.reserved + m_format.copies * m_format.tableSectors;
}

// The root's size is rounded up to whole sectors, so the data area starts on a sector boundary.
int Fat12Disk::DataSector() const {
  return RootSector() + (m_format.rootEntries * 32 + m_format.sectorSize - 1) / m_format.sectorSize;
}

int Fat12Disk::SectorOf(int cluster) const { return DataSector() + (cluster - 2) * m_format.spc; }

int Fat12Disk::TableSector(int copy) const {
  return m_format.reserved + copy * m_format.tableSectors;
}

// Two entries share three bytes. An even cluster has its low 8 bits in the first byte and its top
// 4 in the low half of the second; an odd one has its low 4 bits in the high half of the first
// byte and the rest in the second. Writing 0xABC to cluster 5 changes byte 7 to 0xC in its high
// half and byte 8 to 0xAB. A negative `copy` writes to every copy; another value to that one
// alone, which makes copies that differ.
void Fat12Disk::SetEntry(int cluster, int value, int copy) {
  for (int k = 0; k < m_format.copies; ++k) {
    if (copy >= 0 && k != copy) continue;
    const int at = cluster * 3 / 2;
    uint8_t* lo =
        &m_disk.Logical(TableSector(k) + at / m_format.sectorSize)[at % m_format.sectorSize];
    // The second byte's sector is worked out separately because an entry can straddle two sectors:
    // with 512-byte sectors, cluster 341 starts at byte 511 and ends in the next one.
    uint8_t* hi = &m_disk.Logical(TableSector(k) +
                                  (at + 1) / m_format.sectorSize)[(at + 1) % m_format.sectorSize];
    if (cluster % 2 == 0) {
      *lo = uint8_t(value & 0xFF);
      *hi = uint8_t((*hi & 0xF0) | ((value >> 8) & 0x0F));
    } else {
      *lo = uint8_t((*lo & 0x0F) | ((value << 4) & 0xF0));
      *hi = uint8_t((value >> 4) & 0xFF);
    }
  }
}

// Reads one copy. Unlike in SetEntry, a negative `copy` has no special meaning here, so pass a
// real index.
int Fat12Disk::GetEntry(int cluster, int copy) {
  const int at = cluster * 3 / 2;
  const int lo =
      m_disk.Logical(TableSector(copy) + at / m_format.sectorSize)[at % m_format.sectorSize];
  const int hi = m_disk.Logical(TableSector(copy) +
                                (at + 1) / m_format.sectorSize)[(at + 1) % m_format.sectorSize];
  const int pair = lo | (hi << 8);
  return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
}

// Only looks up the lowest free clusters; until Take is called, a second call returns the same
// ones. It goes by m_taken and not by the table, so entries forced with SetEntry do not change
// what counts as free.
std::vector<int> Fat12Disk::FreeClusters(int count) const {
  std::vector<int> out;
  for (int c = 2; c <= m_clusters + 1 && int(out.size()) < count; ++c) {
    if (!m_taken[size_t(c)]) out.push_back(c);
  }
  if (int(out.size()) < count) throw std::runtime_error("the disk is full");
  return out;
}

// Links the clusters in the order given and ends the chain with 0xFFF. An empty list changes
// nothing.
void Fat12Disk::Take(const std::vector<int>& clusters) {
  for (size_t i = 0; i < clusters.size(); ++i) {
    m_taken.at(size_t(clusters[i])) = true;
    SetEntry(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFF);
  }
}

// Hands out a folder's slots in order, and does not reuse any. A folder keeps the clusters it was
// made with and throws when they are full. With 512-byte sectors and two sectors per cluster,
// index 35 falls in the folder's second cluster, slot 3 of its first sector, offset 96.
Fat12Disk::Slot Fat12Disk::NextSlot(int folder) {
  for (size_t i = 0; i < m_folders.size(); ++i) {
    if (m_folders[i].first != folder) continue;
    const int index = m_used[i].second++;
    const int perSector = m_format.sectorSize / 32;
    if (folder == 0) {
      if (index >= m_format.rootEntries) throw std::runtime_error("the root is full");
      return Slot{RootSector() + index / perSector, (index % perSector) * 32};
    }
    const std::vector<int>& clusters = m_folders[i].second;
    const int perCluster = perSector * m_format.spc;
    const size_t k = size_t(index / perCluster);
    if (k >= clusters.size()) throw std::runtime_error("the folder is full");
    const int within = index % perCluster;
    return Slot{SectorOf(clusters[k]) + within / perSector, (within % perSector) * 32};
  }
  throw std::invalid_argument("no folder at cluster " + std::to_string(folder));
}

uint8_t* Fat12Disk::EntryAt(const Slot& slot) { return m_disk.Logical(slot.logical) + slot.offset; }

void Fat12Disk::SetField(const Slot& slot, int offset, const Bytes& bytes) {
  uint8_t* e = EntryAt(slot);
  for (size_t i = 0; i < bytes.size(); ++i) e[size_t(offset) + i] = bytes[i];
}

// Takes the next slot and copies the bytes as they are, with no check of their meaning, so odd
// entries can be made. An entry shorter than 32 bytes leaves the rest of the slot untouched.
Fat12Disk::Slot Fat12Disk::AddRaw(const Bytes& entry, int folder) {
  const Slot slot = NextSlot(folder);
  SetField(slot, 0, entry);
  return slot;
}

Fat12Disk::Slot Fat12Disk::AddFile(const std::string& name, const std::string& extension,
                                   const Bytes& data, std::vector<int> clusters, int folder,
                                   uint8_t attributes) {
  // Empty data with no list takes no cluster, and its entry then gets start cluster 0.
  if (clusters.empty() && !data.empty()) {
    clusters =
        FreeClusters(int((data.size() + size_t(ClusterBytes()) - 1) / size_t(ClusterBytes())));
  }
  Take(clusters);
  size_t at = 0;
  // `at` runs on through all clusters while `i` starts again in each. Bytes after the data stay as
  // they were, and data beyond a short given list is not written, though the size field still
  // holds its full length.
  for (const int cluster : clusters) {
    for (int i = 0; i < ClusterBytes() && at < data.size(); ++i, ++at) {
      m_disk.Logical(SectorOf(cluster) + i / m_format.sectorSize)[i % m_format.sectorSize] =
          data[at];
    }
  }
  Bytes entry(32, 0);
  const Bytes n = Padded(name, 8);
  const Bytes e = Padded(extension, 3);
  std::copy(n.begin(), n.end(), entry.begin());
  std::copy(e.begin(), e.end(), entry.begin() + 8);
  entry[0x0B] = attributes;
  // Time packs the hour from bit 11: 12 << 11 = 0x6000. The date is (2025 - 1980) << 9 | 1 << 5 |
  // 1 = 0x5A21.
  Put16(&entry[0x16], 0x6000);  // 12:00
  Put16(&entry[0x18], 0x5A21);  // 2025-01-01
  Put16(&entry[0x1A], clusters.empty() ? 0 : clusters[0]);
  Put32(&entry[0x1C], uint32_t(data.size()));
  m_files.push_back(Fat12File{n, e, folder, data});
  return AddRaw(entry, folder);
}

// Makes a folder of fixed size, one cluster unless a list is given. `name` fills the whole 11-byte
// field, so an extension must already stand at its ninth byte.
Fat12Disk::Slot Fat12Disk::AddFolder(const std::string& name, std::vector<int> clusters,
                                     int folder) {
  if (clusters.empty()) clusters = FreeClusters(1);
  Take(clusters);
  for (const int cluster : clusters) {
    // Zeros mark the unused slots; fixture bytes left here would read as entries.
    for (int s = 0; s < m_format.spc; ++s) m_disk.Fill(SectorOf(cluster) + s, 0x00);
  }
  // The folder must be registered before its dot entries are added, because NextSlot finds it by
  // its first cluster.
  m_folders.push_back({clusters[0], clusters});
  m_used.push_back({clusters[0], 0});
  Bytes dot(32, 0);
  const Bytes dots = Padded(".", 11);
  std::copy(dots.begin(), dots.end(), dot.begin());
  dot[0x0B] = 0x10;
  Put16(&dot[0x1A], clusters[0]);
  AddRaw(dot, clusters[0]);
  Bytes dotdot = dot;
  dotdot[1] = '.';
  // The parent's first cluster, which is 0 when the parent is the root.
  Put16(&dotdot[0x1A], folder);
  AddRaw(dotdot, clusters[0]);
  // Copied from the dot entry for its folder attribute and start cluster; the padded name then
  // covers all 11 bytes of the old one.
  Bytes entry = dot;
  const Bytes n = Padded(name, 11);
  std::copy(n.begin(), n.end(), entry.begin());
  return AddRaw(entry, folder);
}

// Reads the start cluster back from the entry on the disk. That number is the key AddFile and
// AddFolder take as `folder`.
int Fat12Disk::FolderCluster(const Slot& slot) {
  const uint8_t* e = EntryAt(slot);
  return e[0x1A] | (e[0x1B] << 8);
}

// A label is a root entry with attribute 0x08 and neither clusters nor size.
Fat12Disk::Slot Fat12Disk::AddLabel(const std::string& label) {
  Bytes entry(32, 0);
  const Bytes n = Padded(label, 11);
  std::copy(n.begin(), n.end(), entry.begin());
  entry[0x0B] = 0x08;
  return AddRaw(entry, 0);
}

Bytes Fat12Data(int seed, int length) {
  Bytes out(size_t(length > 0 ? length : 0));
  // The multiplier is odd, so the start is zero only for seed -1. From zero the generator would
  // give nothing but zeros.
  uint32_t x = 0x9E3779B9u * uint32_t(seed + 1);
  for (size_t i = 0; i < out.size(); ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = uint8_t(x >> 24);
  }
  return out;
}

Fat12Disk Fat12ShowcaseDisk(const std::string& variant) {
  Fat12Disk disk(variant);
  const int cluster = disk.ClusterBytes();
  const int sector = disk.Format().sectorSize;
  disk.AddLabel("SORAK DISK");
  // Ends partway through its second cluster, while ONE below fills its cluster exactly, so both
  // cases of a file's end are covered.
  disk.AddFile("README", "TXT", Fat12Data(1, cluster + sector / 2 + 17));
  disk.AddFile("ONE", "BIN", Fat12Data(2, cluster));
  // Scattered, out of order, with a hole another file fills.
  const std::vector<int> frag = disk.FreeClusters(12);
  // The free clusters here are 5 to 16, and this file goes to 8, 9, 14, 11 in that order. The next
  // file gets 5 and DOCS gets 6, so A, which needs three, is split over 7, 10 and 12.
  disk.AddFile("FRAG", "DAT", Fat12Data(3, 3 * cluster + 100),
               {frag[3], frag[4], frag[9], frag[6]});
  disk.AddFile("\x83\x74\x83\x40\x83\x43\x83\x8B", "TXT", Fat12Data(4, 300));  // "ファイル"
  const Fat12Disk::Slot docs = disk.AddFolder("DOCS");
  const int folder = disk.FolderCluster(docs);
  disk.AddFile("A", "TXT", Fat12Data(5, 2 * cluster + 1), {}, folder);
  disk.AddFile("B", "", Fat12Data(6, 50), {}, folder);
  return disk;
}

Bytes Fat12Showcase() { return Fat12ShowcaseDisk("2hd").Build(); }

}  // namespace d88test
