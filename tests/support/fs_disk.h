// Disks for file-system tests: every sector of a geometry held as bytes
// that differ from sector to sector, written by logical sector or by
// identifier, then built into a D88 image with the project's builder.
// Sectors can be dropped, cut short or marked to make damaged disks.
#ifndef SORAK_TESTS_SUPPORT_FS_DISK_H
#define SORAK_TESTS_SUPPORT_FS_DISK_H

#include <d88_builder.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace d88test {

struct Geometry {
  int cylinders = 40;
  int heads = 2;
  int sectors = 16;  // a track, numbered 1 up
  int n = 1;         // size code: 128 << n bytes a sector
  bool fm = false;   // every track single density
  // Cylinder 0 head 0 of other sectors (0: like the rest), as some 2HD
  // disks carry a track 0 of 26 FM sectors of 128 bytes.
  int track0Sectors = 0;
  int track0N = 0;
  bool track0Fm = false;
};

// The geometries the file systems are laid out for, by their names.
Geometry NamedGeometry(const std::string& name);

class FsDisk {
 public:
  explicit FsDisk(const Geometry& geometry);

  const Geometry& GetGeometry() const { return m_geometry; }
  int Sectors(int c, int h) const;  // sectors on the track
  int SectorSize(int c, int h) const;
  int LogicalCount() const;      // sectors of the disk, track 0 as the others
  int LogicalSize(int l) const;  // bytes of logical sector l

  // The data of sector c/h/r, or of logical sector L (track L / sectors,
  // cylinder track / heads, head track % heads, sector L % sectors + 1).
  uint8_t* Sector(int c, int h, int r);
  uint8_t* Logical(int l);
  void Put(int l, int offset, const Bytes& bytes);  // across sector ends, each its own size
  void Fill(int l, uint8_t value);

  // Damage: a sector left out, stored with fewer bytes, or marked.
  void Drop(int c, int h, int r);
  void Cut(int c, int h, int r, int bytes);
  void Mark(int c, int h, int r, uint8_t status, uint8_t deleted = 0);

  void Media(uint8_t type) { m_media = type; }
  Bytes Build() const;

 private:
  Geometry m_geometry;
  uint8_t m_media = 0x00;
  std::map<std::tuple<int, int, int>, Bytes> m_data;
  std::map<std::tuple<int, int, int>, int> m_cut;
  std::map<std::tuple<int, int, int>, std::pair<uint8_t, uint8_t>> m_marks;
  std::map<std::tuple<int, int, int>, bool> m_dropped;
};

}  // namespace d88test

#endif  // SORAK_TESTS_SUPPORT_FS_DISK_H
