// Builds D88 images in memory for tests, fuzz seeds, benchmarks and the
// sample image. The reader library's writer (<d88reader/d88_writer.h>)
// makes each disk; the quirks of real and hostile images that it refuses
// to make (wrong counts and data sizes, forced table entries and disk
// sizes, bytes after the name, tracks of more records than a count holds)
// are then forced over its bytes, and BuildSparse keeps the zeros of hole
// sectors out of memory.
#ifndef SORAK_TESTS_SUPPORT_D88_BUILDER_H
#define SORAK_TESTS_SUPPORT_D88_BUILDER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace d88test {

using Bytes = std::vector<uint8_t>;

// The byte at `offset` of the sector (track, r): differs between sectors and
// between neighbouring offsets, so a misplaced or shifted byte shows.
uint8_t SectorByte(int track, int r, int offset);
Bytes SectorData(int track, int r, int length);
// The first `length` bytes of a run from sector r of `track` on a standard
// disk of 16 sectors of 256 bytes, stepping from sector 16 to the next track.
Bytes RunData(int track, int r, int length);

struct Sector {
  int c = 0;
  int h = 0;
  int r = 1;
  int n = 1;
  Bytes data;
  int count = -1;       // sector-count field; -1 for the track's real count
  int dataSize = -1;    // data-size field; -1 for data.size()
  uint8_t density = 0;  // 0x00 double density, 0x40 single (FM)
  uint8_t deleted = 0;  // deleted-data mark
  uint8_t status = 0;   // controller status byte
  // The data is dataSize zero bytes, `data` unused: BuildSparse leaves them
  // as a hole, so that images of gigabytes take no memory or disk space.
  bool hole = false;
};

// An image as the runs of bytes it stores, the rest zeros: written to a
// sparse file, holes take no space.
struct Extent {
  uint64_t offset;
  Bytes bytes;
};
struct SparseImage {
  uint64_t size = 0;
  std::vector<Extent> extents;  // in file order, not overlapping
};

class DiskBuilder {
 public:
  DiskBuilder& Name(const std::string& name);           // up to 16 bytes, may lack a NUL
  DiskBuilder& NameOverflow(const std::string& bytes);  // written at 0x10 onwards
  DiskBuilder& MediaType(uint8_t type);
  DiskBuilder& WriteProtect(uint8_t flag);
  DiskBuilder& HeaderSize(int size);  // 0x2B0, or 0x2A0 for 160 entries
  DiskBuilder& Track(int index, std::vector<Sector> sectors);
  DiskBuilder& TableEntry(int index, uint32_t offset);  // forced entry
  DiskBuilder& DiskSize(uint32_t size);                 // forced size field
  // Offset of track `index` in the disk as Build lays it out, 0 if absent.
  uint32_t TrackOffset(int index) const;
  Bytes Build() const;
  SparseImage BuildSparse() const;

 private:
  // Writes the disk into `flat`, or as `sparse` extents, the other null.
  void Write(Bytes* flat, SparseImage* sparse) const;

  std::string m_name;
  std::string m_nameOverflow;
  uint8_t m_mediaType = 0;
  uint8_t m_writeProtect = 0;
  int m_headerSize = 0x2B0;
  std::map<int, std::vector<Sector>> m_tracks;
  std::map<int, uint32_t> m_forcedEntries;
  int64_t m_forcedSize = -1;
};

// The sectors of one well-formed track: sectors 1..count of 128 << n bytes
// with SectorData contents, in the order given by `order` if not empty.
std::vector<Sector> StandardTrack(int cylinder, int head, int count, int n,
                                  const std::vector<int>& order = {});

// A disk of cylinders x heads tracks of `sectors` sectors of 128 << n bytes.
DiskBuilder StandardDisk(int cylinders, int heads, int sectors, int n);

Bytes Concat(const std::vector<Bytes>& parts);
// The images one after another, as Concat does for bytes.
SparseImage ConcatSparse(const std::vector<SparseImage>& parts);
// Writes the image's extents and extends the file to its size (holes left
// unwritten, so a file system with sparse files stores only the extents).
void WriteSparseFile(const std::string& path, const SparseImage& image);
void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

// An image and the name it is known by in the tests (a file name, or words).
struct NamedImage {
  std::string name;
  Bytes bytes;
};

}  // namespace d88test

#endif  // SORAK_TESTS_SUPPORT_D88_BUILDER_H
