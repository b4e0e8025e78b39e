/*
 * Keeps a disk in memory as a map from cylinder, head and sector number to bytes, and turns it
 * into an image on demand. A geometry sizes the map, the constructor fills it with the fixture's
 * bytes, and writes go through Sector or Logical straight into it. Drop, Cut and Mark only record
 * damage in maps of their own. Build applies them to copies, so the held bytes stay whole and a
 * disk can be changed and built again.
 */
#include <fs_disk.h>

#include <stdexcept>

namespace d88test {

Geometry NamedGeometry(const std::string& name) {
  Geometry g;
  const auto set = [&](int c, int h, int s, int n) {
    g.cylinders = c;
    g.heads = h;
    g.sectors = s;
    g.n = n;
  };
  if (name == "1d") {
    set(40, 1, 16, 1);
  } else if (name == "1dd") {
    set(80, 1, 16, 1);
  } else if (name == "2d") {
    set(40, 2, 16, 1);
  } else if (name == "2dd") {
    set(80, 2, 16, 1);
  } else if (name == "2dd8") {
    set(80, 2, 8, 2);
  } else if (name == "2dd9") {
    set(80, 2, 9, 2);
  } else if (name == "2hd") {
    set(77, 2, 8, 3);
  } else if (name == "2hd18") {
    set(80, 2, 18, 2);
  } else if (name == "2hd26") {
    set(77, 2, 26, 1);
  } else if (name == "2hd26fm") {
    set(77, 2, 26, 1);
    // A count above 0 is what gives cylinder 0 head 0 its own size code and density. It equals the
    // other tracks' 26, so logical numbers still line up.
    g.track0Sectors = 26;
    g.track0N = 0;
    g.track0Fm = true;
  } else {
    throw std::invalid_argument("no geometry " + name);
  }
  return g;
}

FsDisk::FsDisk(const Geometry& geometry) : m_geometry(geometry) {
  for (int c = 0; c < geometry.cylinders; ++c) {
    for (int h = 0; h < geometry.heads; ++h) {
      for (int r = 1; r <= Sectors(c, h); ++r) {
        // Tracks are numbered 2 * c + h even with one head, as in Build, so a one-sided disk
        // leaves the odd numbers out.
        m_data[{c, h, r}] = SectorData(2 * c + h, r, SectorSize(c, h));
      }
    }
  }
}

int FsDisk::Sectors(int c, int h) const {
  return c == 0 && h == 0 && m_geometry.track0Sectors > 0 ? m_geometry.track0Sectors
                                                          : m_geometry.sectors;
}

int FsDisk::SectorSize(int c, int h) const {
  return 128 << (c == 0 && h == 0 && m_geometry.track0Sectors > 0 ? m_geometry.track0N
                                                                  : m_geometry.n);
}

int FsDisk::LogicalCount() const {
  return m_geometry.cylinders * m_geometry.heads * m_geometry.sectors;
}

uint8_t* FsDisk::Sector(int c, int h, int r) {
  auto found = m_data.find({c, h, r});
  if (found == m_data.end()) throw std::out_of_range("no such sector");
  return found->second.data();
}

// With 16 sectors and 2 heads, logical 37 is on track 2: cylinder 1, head 0, sector 6. A number
// past the disk's end throws in Sector.
uint8_t* FsDisk::Logical(int l) {
  const int track = l / m_geometry.sectors;
  return Sector(track / m_geometry.heads, track % m_geometry.heads, l % m_geometry.sectors + 1);
}

// The size of logical sector l: a track 0 of other sectors has its own.
int FsDisk::LogicalSize(int l) const {
  const int track = l / m_geometry.sectors;
  return SectorSize(track / m_geometry.heads, track % m_geometry.heads);
}

void FsDisk::Put(int l, int offset, const Bytes& bytes) {
  // The offset may lie beyond sector l, as the loop takes off the size of each sector it leaves:
  // with 128-byte sectors, offset 300 from logical 0 is byte 44 of logical 2.
  int64_t at = offset;
  for (size_t i = 0; i < bytes.size(); ++i, ++at) {
    while (at >= LogicalSize(l)) at -= LogicalSize(l++);
    Logical(l)[at] = bytes[i];
  }
}

void FsDisk::Fill(int l, uint8_t value) {
  uint8_t* data = Logical(l);
  for (int i = 0; i < LogicalSize(l); ++i) data[i] = value;
}

void FsDisk::Drop(int c, int h, int r) { m_dropped[{c, h, r}] = true; }
void FsDisk::Cut(int c, int h, int r, int bytes) { m_cut[{c, h, r}] = bytes; }
void FsDisk::Mark(int c, int h, int r, uint8_t status, uint8_t deleted) {
  m_marks[{c, h, r}] = {status, deleted};
}

Bytes FsDisk::Build() const {
  DiskBuilder disk;
  disk.MediaType(m_media);
  for (int c = 0; c < m_geometry.cylinders; ++c) {
    for (int h = 0; h < m_geometry.heads; ++h) {
      std::vector<d88test::Sector> sectors;
      const bool track0 = c == 0 && h == 0 && m_geometry.track0Sectors > 0;
      for (int r = 1; r <= Sectors(c, h); ++r) {
        if (m_dropped.count({c, h, r}) != 0) continue;
        d88test::Sector s;
        s.c = c;
        s.h = h;
        s.r = r;
        s.n = track0 ? m_geometry.track0N : m_geometry.n;
        s.data = m_data.at({c, h, r});
        const auto cut = m_cut.find({c, h, r});
        // s.n keeps the full size code, so only the stored data gets shorter.
        if (cut != m_cut.end()) s.data.resize(size_t(cut->second));
        s.density = (track0 ? m_geometry.track0Fm : m_geometry.fm) ? 0x40 : 0x00;
        const auto mark = m_marks.find({c, h, r});
        if (mark != m_marks.end()) {
          s.status = mark->second.first;
          s.deleted = mark->second.second;
        }
        sectors.push_back(std::move(s));
      }
      disk.Track(2 * c + h, std::move(sectors));
    }
  }
  return disk.Build();
}

}  // namespace d88test
