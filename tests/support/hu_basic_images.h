// Hu-BASIC disks (Sharp X1, X1turbo) for tests: a freshly formatted file
// system of each variant, files added with given bytes (along the lowest
// free clusters or a given cluster list), and any table entry or directory
// field set raw to make damaged disks.
//
// What the format writes, where the disks themselves say nothing:
// - the table: the reserved clusters chained one to the next and ending in
//   8F (01 8F on 2d; 01 8F with high bytes 00 8F on 2dd; 01 02 8F with
//   high bytes 00 00 8F on 2hd26), every other cluster 00 (free), every
//   entry past the last cluster 8F (8F 8F in the two halves);
// - the directory: every byte FF, so every entry unused;
// - 0/0/1 byte 0 is 00: no boot record; the other sectors keep the
//   fixture's bytes.
// In the two halves (2dd, 2hd26) a cluster k is the number (k / 128) << 8 |
// k % 128, its low byte at i, its high byte at 0x80 + i of table sector
// k / 128; the last cluster of a file is low 80+j (sectors 0 to j used),
// high 8F.
#ifndef SORAK_TESTS_SUPPORT_HU_BASIC_IMAGES_H
#define SORAK_TESTS_SUPPORT_HU_BASIC_IMAGES_H

#include <fs_disk.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace d88test {

// Mode bits of an entry.
constexpr uint8_t kHuBinary = 0x01;
constexpr uint8_t kHuBasicMode = 0x02;
constexpr uint8_t kHuAscii = 0x04;
constexpr uint8_t kHuHidden = 0x10;
constexpr uint8_t kHuVerify = 0x20;
constexpr uint8_t kHuReadOnly = 0x40;
constexpr uint8_t kHuFolder = 0x80;

struct HuFile {
  uint8_t mode = kHuBinary;
  std::string name;       // its bytes, space padded to 13
  std::string extension;  // space padded to 3
  Bytes bytes;
  std::vector<int> clusters;  // empty: the lowest free ones the bytes need
  int folder = -1;            // the cluster of the folder it is in; -1 the root
  int64_t size = -1;          // the size field; -1: the bytes' length (0 for ASCII)
  uint16_t load = 0x0000;
  uint16_t run = 0x0000;
};

// A file as added: its entry and what reading it must give.
struct HuAdded {
  int folder = -1;
  int slot = 0;
  std::vector<int> clusters;
  // Its bytes as read back: the bytes given; for an ASCII file its used
  // sectors whole, as they are on the disk when it is added.
  Bytes expected;
};

class HuBasicDisk {
 public:
  // A freshly formatted disk of "2d", "2dd", "2hd26" or "2hd26fm" (2hd26
  // with a track 0 of 26 FM sectors of 128 bytes).
  explicit HuBasicDisk(const std::string& variant);

  FsDisk& Disk() { return m_disk; }
  int Clusters() const { return m_clusters; }
  int Reserved() const { return m_reserved; }
  bool Halves() const { return m_halves; }
  int TableL() const { return m_tableL; }
  int DirectoryL() const { return m_directoryL; }
  // The logical sector of sector s of cluster k; of a folder's first (the
  // root's: -1).
  int LogicalOf(int cluster, int s = 0) const { return cluster * 16 + s; }
  int DirectoryOf(int folder) const { return folder < 0 ? m_directoryL : folder * 16; }

  // The number a cluster is written as, in the table and the directory.
  uint32_t Number(int cluster) const;

  HuAdded AddFile(const HuFile& file);
  // A folder (one cluster, its entries unused) in `folder`; its cluster.
  int AddFolder(const std::string& name, int folder = -1, int cluster = -1,
                uint8_t mode = kHuFolder);

  // Table entries: raw bytes; the next cluster; the last with `used`
  // sectors; free.
  void SetTable(int cluster, uint8_t low, uint8_t high = 0);
  void SetNext(int cluster, int next);
  void SetLast(int cluster, int used);
  void SetFree(int cluster) { SetTable(cluster, 0, 0); }

  // The 32 bytes of entry `slot` of a folder (-1 the root).
  uint8_t* Entry(int folder, int slot);
  void SetStart(int folder, int slot, int cluster);
  // The next entry a file added to the folder takes.
  int NextSlot(int folder) const;

  Bytes Build() const { return m_disk.Build(); }

 private:
  int FreeCluster(const std::vector<int>& also) const;

  FsDisk m_disk;
  int m_clusters = 80;
  int m_reserved = 2;
  bool m_halves = false;
  int m_tableL = 14;
  int m_directoryL = 16;
  std::vector<uint8_t> m_taken;
  std::map<int, int> m_slots;
};

// A blank disk of a variant's geometry, as a format finds it: every sector
// there, every byte E5.
FsDisk HuBasicBlank(const std::string& variant);

// A 2d disk with a binary file ending mid-sector, a BASIC file, an ASCII
// file with its 0x1A inside a sector, a fragmented file, a folder holding a
// file and a file of a katakana name; each file's bytes its own.
Bytes HuBasicShowcase();

// The showcase's disk and its files, in directory order (the folder's file
// last), for tests that check them.
HuBasicDisk HuBasicShowcaseDisk(std::vector<HuAdded>* files);

}  // namespace d88test

#endif  // SORAK_TESTS_SUPPORT_HU_BASIC_IMAGES_H
