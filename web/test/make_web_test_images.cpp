// Writes the images the browser test cuts besides the sample: a copy of the
// sample whose sector 1/0/1 carries a data-CRC error status and whose sector
// 1/0/2 carries a deleted-data mark, a copy that lacks the tracks of eight
// of the ten files, an image whose listing is far too long for a page, a
// file of two different disks, one of two disks with Japanese names, two
// whose sectors to put lie inside the data of another record, and a 2HD disk
// of 8 sectors of 1,024 bytes for plans of size code 3. Those images are
// d88test::WebTestImages (tests/support/test_images.cpp).
//
// Then the ones only the page's map draws: a disk of 26 sectors of 256
// bytes a track, and the sample's layout with a record of every kind the
// map tells apart and a gap in DRIVER's run, beside a small disk whose last
// record has no data in the file.
//
// Then disks with file systems of their own, for the files by name: the
// showcase of each kind the tools read (tests/support), and a FAT12 one
// damaged: a file whose chain reaches a free cluster, and a file in the
// root of the same name as one in a folder.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "f_basic_images.h"
#include "fat12_images.h"
#include "hu_basic_images.h"
#include "n88_basic_images.h"
#include "test_images.h"

namespace {

using d88test::Bytes;
using d88test::DiskBuilder;
using d88test::Sector;

constexpr uint8_t kDeletedMark = 0x10;
constexpr uint8_t kIdCrcError = 0xA0;
constexpr uint8_t kDataCrcError = 0xB0;
constexpr uint8_t kNoAddressMark = 0xE0;
constexpr uint8_t kNoDataMark = 0xF0;
constexpr uint8_t kOtherStatus = 0x40;
constexpr uint8_t kSingleDensity = 0x40;

// The sample's layout, every cell of the map's legend somewhere on it:
// track 2 (1/0) has 1/0/1 data-crc and 1/0/2 deleted, both in DRIVER's
// run; track 4 (2/0) lacks 2/0/8, so DRIVER stops short there; track 20
// (10/0) has an id-crc, a no-id, a no-data, another status and a deleted
// record; track 21 (10/1) a short data size field, an FM record and a
// second copy of 10/1/5 with other bytes; track 30 (15/0) a count of 0;
// track 41 (20/1) 130 records of 128 bytes, more than the map shows; 39/1/2
// (in MUS00 and MUS01) an id-crc; and the disk's last record, 79/1/16,
// holds 100 of its 256 bytes before the disk ends.
Bytes Damaged() {
  DiskBuilder disk = d88test::StandardDisk(80, 2, 16, 1).Name("DAMAGED");
  std::vector<Sector> t2 = d88test::StandardTrack(1, 0, 16, 1);
  t2[0].status = kDataCrcError;
  t2[1].deleted = kDeletedMark;
  disk.Track(2, t2);

  std::vector<Sector> t4 = d88test::StandardTrack(2, 0, 16, 1);
  t4.erase(t4.begin() + 7);
  disk.Track(4, t4);

  std::vector<Sector> t20 = d88test::StandardTrack(10, 0, 16, 1);
  t20[2].status = kIdCrcError;
  t20[4].status = kNoAddressMark;
  t20[5].status = kNoDataMark;
  t20[6].status = kOtherStatus;
  t20[7].deleted = kDeletedMark;
  disk.Track(20, t20);

  std::vector<Sector> t21 = d88test::StandardTrack(10, 1, 16, 1);
  t21[8].data.resize(128);
  t21[9].density = kSingleDensity;
  Sector copy = t21[4];
  copy.data = d88test::SectorData(99, 5, 256);
  t21.push_back(copy);
  disk.Track(21, t21);

  Sector counted;
  counted.c = 15;
  counted.r = 1;
  counted.count = 0;
  counted.data = d88test::SectorData(30, 1, 256);
  disk.Track(30, {counted});

  std::vector<Sector> t41;
  for (int r = 1; r <= 130; ++r) {
    Sector s;
    s.c = 20;
    s.h = 1;
    s.r = r;
    s.n = 0;
    s.data = d88test::SectorData(41, r, 128);
    t41.push_back(s);
  }
  disk.Track(41, t41);

  std::vector<Sector> t79 = d88test::StandardTrack(39, 1, 16, 1);
  t79[1].status = kIdCrcError;
  disk.Track(79, t79);

  std::vector<Sector> t159 = d88test::StandardTrack(79, 1, 16, 1);
  t159[15].dataSize = 256;
  t159[15].data.resize(100);
  disk.Track(159, t159);

  // A disk of one track whose last record's data lies wholly past the
  // disk's end: the map says it holds no bytes.
  std::vector<Sector> last = d88test::StandardTrack(0, 0, 4, 1);
  last[3].dataSize = 256;
  last[3].data.clear();
  const Bytes small = DiskBuilder().Name("NO DATA").Track(0, last).Build();
  return d88test::Concat({disk.Build(), small});
}

// The FAT12 showcase with two more files in the root: A.TXT, whose name
// DOCS/A.TXT has too, and BROKEN.DAT of three clusters whose second
// cluster's entry points at a free cluster, so that its chain ends there
// and its last cluster's bytes are not its own.
Bytes Fat12Damaged() {
  d88test::Fat12Disk disk = d88test::Fat12ShowcaseDisk("2hd");
  disk.AddFile("A", "TXT", d88test::Fat12Data(7, 700));
  const std::vector<int> clusters = disk.FreeClusters(3);
  disk.AddFile("BROKEN", "DAT", d88test::Fat12Data(8, 3 * disk.ClusterBytes() - 10), clusters);
  const int free = disk.FreeClusters(1).front();
  disk.SetEntry(clusters[1], free);
  return disk.Build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: make_web_test_images DIR\n", stderr);
    return 1;
  }
  const std::string dir = argv[1];
  try {
    for (const d88test::NamedImage& image : d88test::WebTestImages()) {
      d88test::WriteFile(dir + "/" + image.name, image.bytes);
    }
    // 77 cylinders of 26 sectors of 256 bytes, two heads: the map's widest
    // common disk.
    d88test::WriteFile(dir + "/26x256.d88",
                       d88test::StandardDisk(77, 2, 26, 1).Name("26X256").MediaType(0x20).Build());
    d88test::WriteFile(dir + "/damaged.d88", Damaged());
    d88test::WriteFile(dir + "/fat12.d88", d88test::Fat12Showcase());
    d88test::WriteFile(dir + "/hu-basic.d88", d88test::HuBasicShowcase());
    d88test::WriteFile(dir + "/n88-basic.d88", d88test::N88BasicShowcase());
    d88test::WriteFile(dir + "/f-basic.d88", d88test::FBasicShowcase());
    d88test::WriteFile(dir + "/fat12-damaged.d88", Fat12Damaged());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_web_test_images: %s\n", e.what());
    return 1;
  }
  return 0;
}
