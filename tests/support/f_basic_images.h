// F-BASIC disks for tests and fuzz seeds, on top of FsDisk: a freshly
// formatted 2D disk, files written along clusters (the next free ones, or
// a given list for a fragmented file), and raw access to the table and
// the directory entries to make faults.
//
// The format lays out (where the machine's own format is not known byte
// for byte, this builder's choice):
// - track 0 keeps the fixture's distinct bytes, as boot code in raw
//   sectors would be; the ID sector 0/0/3 gets 'S' at byte 0 and keeps
//   the fixture's bytes after it (only byte 0 is read);
// - the table sector 1/0/1: 00 (or E5, as a blank disk was seen), FF FF
//   FF FF, then FF for every cluster and for the rest of the sector;
// - 1/0/2 and 1/0/3 keep the fixture's bytes (nothing reads them);
// - every directory sector (1/0/4-16, 1/1/1-16) is all FF;
// - data clusters keep the fixture's bytes until a file is written.
// A file takes the lowest free clusters in order unless given a list; its
// bytes are written from the first sector of its first cluster, and the
// rest of its last sector keeps the fixture's bytes, which the file holds
// too (no size is stored: a file is its used sectors whole).
#ifndef SORAK_TESTS_SUPPORT_F_BASIC_IMAGES_H
#define SORAK_TESTS_SUPPORT_F_BASIC_IMAGES_H

#include <fs_disk.h>

#include <cstdint>
#include <string>
#include <vector>

namespace d88test {

constexpr int kFBasicClusters = 152;
constexpr int kFBasicEntries = 29 * 8;

// The file types at entry offset 0x0B.
constexpr uint8_t kFBasicBasic = 0x00;
constexpr uint8_t kFBasicData = 0x01;
constexpr uint8_t kFBasicMachine = 0x02;

struct FBasicFile {
  Bytes name;  // the name field's bytes, padded with spaces to 8
  uint8_t type = kFBasicBasic;
  uint8_t ascii = 0x00;       // 0x0C: 00 binary, FF ASCII
  uint8_t random = 0x00;      // 0x0D: 00 sequential, FF random
  Bytes data;                 // its bytes; an empty file still takes one sector
  std::vector<int> clusters;  // where it goes; empty: the lowest free ones
};

class FBasicDisk {
 public:
  // A blank 2D disk; `tableByte0` is the table's first byte (00 or E5).
  explicit FBasicDisk(uint8_t tableByte0 = 0x00);

  FsDisk& Disk() { return m_disk; }

  // Writes the file in the next unused directory entry; returns its entry
  // number.
  int Add(const FBasicFile& file);

  // The bytes the file holds as stored: its data and the rest of its last
  // used sector.
  const Bytes& Stored(int entry) const { return m_stored.at(size_t(entry)); }
  const std::vector<int>& Clusters(int entry) const { return m_clusters.at(size_t(entry)); }

  // Raw access: table value of cluster k, and the 32 bytes of entry i.
  void SetTable(int cluster, uint8_t value);
  uint8_t Table(int cluster);
  uint8_t* Entry(int index);

  // Sector s (0..7) of cluster k.
  static void ClusterSector(int k, int s, int* c, int* h, int* r);
  // Directory sector i (0..28).
  static void DirectorySector(int i, int* c, int* h, int* r);

  Bytes Build() const { return m_disk.Build(); }

 private:
  FsDisk m_disk;
  int m_next = 0;
  std::vector<Bytes> m_stored;
  std::vector<std::vector<int>> m_clusters;
};

// A name field of 8 bytes: `text` padded with spaces.
Bytes FBasicName(const std::string& text);

// A 2D disk with a BASIC program, an ASCII data file, a machine-code file
// with its header, a fragmented file and one with a katakana name, each
// file's bytes distinct.
Bytes FBasicShowcase();
// The same disk as a builder, for tests that check the showcase's files.
FBasicDisk FBasicShowcaseDisk();

}  // namespace d88test

#endif  // SORAK_TESTS_SUPPORT_F_BASIC_IMAGES_H
