// N88-BASIC disks for tests: a variant formatted as the BASICs' format
// lays it out, files added along the table's chains, and any directory
// byte or table entry set raw to make faults.
//
// What the format writes (where the machines' notes are silent, chosen
// here): the system track's directory sectors and ID sector all FF; each
// table copy FF but FE at the variant's system clusters (and on bytes
// past the clusters FF); every other sector keeps the fixture's distinct
// bytes, so a sector read from the wrong place shows.
#ifndef SORAK_TESTS_SUPPORT_N88_BASIC_IMAGES_H
#define SORAK_TESTS_SUPPORT_N88_BASIC_IMAGES_H

#include <fs_disk.h>

#include <cstdint>
#include <string>
#include <vector>

namespace d88test {

// A file as added: its clusters in chain order, its directory slot and the
// bytes it reads as (its used sectors whole: the data, then what the last
// sector held after it).
struct N88File {
  std::vector<int> clusters;
  int slot = -1;
  Bytes bytes;
};

class N88Disk {
 public:
  // "2d", "1d", "2dd", "1dd", "2hd26fm", or "2hd26" (a 2HD disk whose
  // track 0 holds 256-byte sectors like the rest).
  explicit N88Disk(const std::string& variant);

  FsDisk& Disk() { return m_disk; }
  int Clusters() const { return m_clusters; }
  int ClusterSectors() const { return m_clusterSectors; }
  int DirectorySectors() const { return m_directorySectors; }
  int SystemCylinder() const { return m_systemC; }
  int SystemHead() const { return m_systemH; }
  const std::vector<int>& Reserved() const { return m_reserved; }
  int FirstTableR() const { return m_directorySectors + 2; }

  // The sectors of cluster k, c/h/r each, in order.
  struct Place {
    int c;
    int h;
    int r;
  };
  std::vector<Place> ClusterPlaces(int k) const;
  int PlaceBytes(const Place& place) const;

  // Adds a file: its data over `clusters` (or, empty, the next free ones
  // counting up from the system track and then from cluster 0, as the
  // BASICs allocate near the system track first), the chain and its end
  // code in all three copies, its entry in the first unused or deleted
  // slot. Name and extension are padded with spaces to 6 and 3 bytes. An
  // empty file takes one sector.
  N88File Add(const std::string& name, const std::string& extension, uint8_t attribute,
              const Bytes& data, std::vector<int> clusters = {});

  // The 16 bytes of directory slot i (16 a sector, from R1).
  uint8_t* Entry(int slot);
  // Table entry `cluster` in every copy, or in copy 0, 1 or 2 only.
  void SetTable(int cluster, uint8_t value);
  void SetTableCopy(int copy, int cluster, uint8_t value);
  uint8_t TableAt(int cluster, int copy = 0);

  Bytes Build() const { return m_disk.Build(); }

 private:
  FsDisk m_disk;
  int m_clusters = 0;
  int m_clusterSectors = 0;
  int m_directorySectors = 0;
  int m_systemC = 0;
  int m_systemH = 0;
  int m_heads = 2;
  int m_trackSectors = 16;
  std::vector<int> m_reserved;
};

// A 2D disk of varied files, each's bytes distinct: a tokenized BASIC
// program, a machine-code file (starting with its start and end
// addresses), an ASCII text ending in 0x1A inside its last sector, a file
// in three pieces, and a file with a katakana name.
Bytes N88BasicShowcase();

}  // namespace d88test

#endif  // SORAK_TESTS_SUPPORT_N88_BASIC_IMAGES_H
