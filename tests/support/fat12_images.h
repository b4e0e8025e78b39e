// FAT12 disks for tests: a blank file system of a variant, formatted as
// the machine's format lays it out, then files and folders added along
// chosen clusters, and any table entry or directory field set raw to make
// damaged disks.
#ifndef SORAK_TESTS_SUPPORT_FAT12_IMAGES_H
#define SORAK_TESTS_SUPPORT_FAT12_IMAGES_H

#include <fs_disk.h>

#include <cstdint>
#include <string>
#include <vector>

namespace d88test {

// How the boot sector starts. The parameter block is at 0x0B in each but
// kNone, which leaves the boot sector as the fixture's bytes (the first
// DOS versions and MSX-DOS 1: the media byte gives the layout).
enum class Fat12Boot {
  kPc98,   // EB 1C 90 "NEC 2.00", no 55 AA
  kTowns,  // "IPL4" at 0, no 55 AA
  kMsx,    // EB FE 90, 55 AA
  kDos,    // EB 3C 90, 55 AA
  kNone,
};

struct Fat12Format {
  std::string variant;  // "2hd", "2dd8", "2dd9", "2hd18", or CxHxSxBYTES of a media byte
  Geometry geometry;
  int sectorSize = 512;
  int spc = 2;  // sectors a cluster
  int reserved = 1;
  int copies = 2;
  int tableSectors = 3;
  int rootEntries = 112;
  int total = 1440;
  uint8_t media = 0xF9;
  Fat12Boot boot = Fat12Boot::kMsx;
};

// The format of a variant: "2hd" (PC-98), "2dd8", "2dd9" (MSX-DOS),
// "2hd18", or one of DOS's media layouts by geometry ("40x1x8x512" FE,
// "40x1x9x512" FC, "40x2x8x512" FF, "40x2x9x512" FD, "80x1x8x512" FA,
// "80x1x9x512" F8), those without a parameter block.
Fat12Format Fat12FormatOf(const std::string& variant);

// A file the builder wrote: its name fields, its folder's start cluster
// (0 the root) and its bytes.
struct Fat12File {
  Bytes name;
  Bytes extension;
  int folder = 0;
  Bytes data;
};

class Fat12Disk {
 public:
  explicit Fat12Disk(const std::string& variant);
  explicit Fat12Disk(const Fat12Format& format);

  FsDisk& Disk() { return m_disk; }
  const Fat12Format& Format() const { return m_format; }
  int Clusters() const { return m_clusters; }  // the last is Clusters() + 1
  int ClusterBytes() const { return m_format.spc * m_format.sectorSize; }
  int RootSector() const;
  int DataSector() const;
  int SectorOf(int cluster) const;  // the cluster's first logical sector
  int TableSector(int copy) const;  // the first of a copy (0 the first copy)

  // Table entry `cluster` in every copy, or in one (0 the first).
  void SetEntry(int cluster, int value, int copy = -1);
  int GetEntry(int cluster, int copy = 0);

  // The `count` lowest clusters no file or folder takes yet.
  std::vector<int> FreeClusters(int count) const;

  // Where a 32-byte directory entry lies.
  struct Slot {
    int logical = 0;
    int offset = 0;
  };

  // A file in folder `folder` (0 the root, else a folder's start cluster
  // from AddFolder): its bytes along `clusters` (empty: the lowest free
  // ones its size needs), chained and ended in the table; the last
  // cluster's bytes past the size stay the fixture's. Name and extension
  // are stored bytes, space padded to 8 and 3.
  Slot AddFile(const std::string& name, const std::string& extension, const Bytes& data,
               std::vector<int> clusters = {}, int folder = 0, uint8_t attributes = 0x20);
  // A folder of `clusters` (empty: one free cluster), zero-filled, holding
  // "." and ".."; returns its slot in its parent; its start cluster is the
  // first of `clusters` (FolderCluster).
  Slot AddFolder(const std::string& name, std::vector<int> clusters = {}, int folder = 0);
  int FolderCluster(const Slot& slot);
  Slot AddLabel(const std::string& label);
  // Any 32 bytes as the folder's next entry.
  Slot AddRaw(const Bytes& entry, int folder = 0);
  void SetField(const Slot& slot, int offset, const Bytes& bytes);
  uint8_t* EntryAt(const Slot& slot);

  const std::vector<Fat12File>& Files() const { return m_files; }
  Bytes Build() const { return m_disk.Build(); }

 private:
  Slot NextSlot(int folder);
  void Take(const std::vector<int>& clusters);

  Fat12Format m_format;
  FsDisk m_disk;
  int m_clusters = 0;
  std::vector<bool> m_taken;
  // Each folder's clusters (0 the root, whose sectors are its own) and the
  // entries it holds so far.
  std::vector<std::pair<int, std::vector<int>>> m_folders;
  std::vector<std::pair<int, int>> m_used;
  std::vector<Fat12File> m_files;
};

// Bytes of a file, distinct for each seed and from the fixture's sectors.
Bytes Fat12Data(int seed, int length);

// The showcase's files on a disk of `variant` ("2hd" or "2dd9"): a volume
// label; in the root README.TXT ending mid-sector, ONE.BIN of exactly one
// cluster, FRAG.DAT along scattered clusters, a file with a katakana name;
// the folder DOCS with two files.
Fat12Disk Fat12ShowcaseDisk(const std::string& variant);

// The showcase as a PC-98 2HD disk (77 x 2 x 8 x 1,024).
Bytes Fat12Showcase();

}  // namespace d88test

#endif  // SORAK_TESTS_SUPPORT_FAT12_IMAGES_H
