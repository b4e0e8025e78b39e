#include "d88info_images.h"

#include <cstddef>

namespace d88infotest {

using d88test::Bytes;
using d88test::DiskBuilder;
using d88test::Sector;
using d88test::StandardDisk;
using d88test::StandardTrack;

namespace {

Sector Make(int c, int h, int r, int n, int length) {
  Sector s;
  s.c = c;
  s.h = h;
  s.r = r;
  s.n = n;
  s.data = d88test::SectorData(2 * c + h, r, length);
  return s;
}

// Sets the density, deleted mark and status of sector `index`.
void Mark(std::vector<Sector>& sectors, size_t index, uint8_t density, uint8_t deleted,
          uint8_t status) {
  sectors.at(index).density = density;
  sectors.at(index).deleted = deleted;
  sectors.at(index).status = status;
}

// A copy of the 80x2x16 sample with a data CRC error on 1/0/1 and a deleted
// mark on 1/0/2, as damaged disks are dumped.
Bytes FlaggedSample() {
  auto track = StandardTrack(1, 0, 16, 1);
  Mark(track, 0, 0, 0, 0xB0);
  Mark(track, 1, 0, 0x10, 0);
  return StandardDisk(80, 2, 16, 1).Name("SAMPLE").Track(2, track).Build();
}

// One sector per header byte value the listing names, and a clean one last.
Bytes Marks() {
  auto track = StandardTrack(1, 0, 10, 1);
  const uint8_t statuses[] = {0xA0, 0xB0, 0xE0, 0xF0, 0x10, 0x01};
  for (size_t i = 0; i < 6; ++i) Mark(track, i, 0, 0, statuses[i]);
  Mark(track, 6, 0, 0x10, 0);
  Mark(track, 7, 0x40, 0, 0);
  Mark(track, 8, 0x40, 0x10, 0xB0);
  return DiskBuilder().Track(2, track).Build();
}

Bytes Sizes() {
  return DiskBuilder()
      .Track(2, {Make(1, 0, 1, 1, 100), Make(1, 0, 2, 1, 512), Make(1, 0, 3, 1, 256),
                 Make(1, 0, 4, 3, 1024), Make(1, 0, 5, 0, 0)})
      .Build();
}

// The last sector's data crosses the disk's end; 56 bytes lie past it.
Bytes CutByDisk() {
  DiskBuilder disk;
  disk.Track(2, StandardTrack(1, 0, 2, 1));
  const size_t size = disk.Build().size();
  return disk.DiskSize(uint32_t(size - 56)).Build();
}

// The file ends 56 bytes into the last sector's data.
Bytes CutByFile() {
  Bytes image = DiskBuilder().Track(2, StandardTrack(1, 0, 2, 1)).Build();
  image.resize(image.size() - 200);
  return image;
}

// The headers promise 16 sectors; the file ends after the first.
Bytes TruncatedTrack() {
  Bytes image = DiskBuilder().Track(2, StandardTrack(1, 0, 16, 1)).Build();
  image.resize(0x2B0 + 16 + 256);
  return image;
}

// The disk's size field ends the track after two of its four sectors; the
// other two lie after the disk, too few bytes for another disk header.
Bytes WalkPastDisk() {
  return DiskBuilder().Track(2, StandardTrack(1, 0, 4, 1)).DiskSize(0x2B0 + 2 * (16 + 256)).Build();
}

Bytes CountZero() {
  auto zero = StandardTrack(1, 0, 4, 1);
  for (Sector& s : zero) s.count = 0;
  auto third = StandardTrack(1, 1, 16, 1);
  third[2].count = 0;
  return DiskBuilder().Track(2, zero).Track(3, third).Build();
}

// A header in the middle with another count ends the walk early; a first
// header with another count does not.
Bytes CountsDiffer() {
  auto second = StandardTrack(1, 0, 16, 1);
  second[1].count = 2;
  auto first = StandardTrack(1, 1, 16, 1);
  first[0].count = 3;
  return DiskBuilder().Track(2, second).Track(3, first).Build();
}

// An old converter's fault: 16 stored as 0x1000. The walk runs on into the
// next track and stops at the disk's end.
Bytes BigEndianCount() {
  DiskBuilder disk;
  for (int track : {2, 3}) {
    auto sectors = StandardTrack(1, track - 2, 16, 1);
    for (Sector& s : sectors) s.count = 0x1000;
    disk.Track(track, sectors);
  }
  return disk.Build();
}

// Track 4's entry points into a sector's data of zeros.
Bytes ZerosTrack() {
  Sector zeros = Make(1, 0, 1, 1, 0);
  zeros.data.assign(256, 0);
  DiskBuilder disk;
  disk.Track(2, {zeros});
  disk.TableEntry(4, disk.TrackOffset(2) + 16);
  return disk.Build();
}

// Unused entries pointing at or past the disk's end, and one of 2^31.
Bytes PastDiskEnd() {
  DiskBuilder disk;
  disk.Track(2, StandardTrack(1, 0, 2, 1));
  const uint32_t size = uint32_t(disk.Build().size());
  return disk.TableEntry(5, size)
      .TableEntry(6, size - 8)
      .TableEntry(7, size + 100)
      .TableEntry(8, 0x80000000u)
      .Build();
}

// A README's first bytes, as a user hands a wrong file to the tools.
Bytes NotAnImage() {
  const std::string line =
      "sorak cuts a music driver and nine music data blocks out of a D88 floppy disk image and "
      "saves each as a plain file.\n";
  std::string text = "# sorak\n\n";
  while (text.size() < 11032) text += line;
  return Bytes(text.begin(), text.begin() + 11032);
}

Bytes LongTrack() { return DiskBuilder().Track(0, StandardTrack(0, 0, 2016, 0)).Build(); }

// More headers than the listing's room: every count but one is 0xFFFF, and
// the one whose position would end the walk says 1.
Bytes Overrun() {
  std::vector<Sector> headers(70000);
  for (size_t i = 0; i < headers.size(); ++i) {
    headers[i].r = int(i % 256);
    headers[i].n = 0;
    headers[i].count = i == 65534 ? 1 : 0xFFFF;
  }
  return DiskBuilder().Track(0, headers).Build();
}

Bytes SixtyFiveDisks() {
  std::vector<Bytes> disks;
  for (int i = 0; i < 65; ++i) {
    disks.push_back(DiskBuilder().Name("D" + std::to_string(i)).Build());
  }
  return d88test::Concat(disks);
}

// Disk 0: 2HD, write-protected, a non-ASCII name, a duplicate sector, an
// entry at the disk's end. Disk 1: a 0x2A0 header and a 16-byte name.
Bytes TwoDisks() {
  auto dup = StandardTrack(0, 0, 3, 3, {2, 1, 3});
  Sector copy = dup[0];
  dup.push_back(copy);
  DiskBuilder first;
  first.Name("GAME\x82\xA0\"\\")
      .MediaType(0x20)
      .WriteProtect(0x10)
      .Track(0, dup)
      .Track(1, StandardTrack(0, 1, 2, 3));
  const uint32_t end = uint32_t(first.Build().size());
  first.TableEntry(2, end);
  DiskBuilder second = StandardDisk(1, 2, 2, 1);
  second.HeaderSize(0x2A0).Name("0123456789ABCDEF").NameOverflow("Z").MediaType(0x77);
  return d88test::Concat({first.Build(), second.Build()});
}

// Disks named in Shift-JIS: a whole name of kanji and kana, a half-width
// one ending with a lead byte cut off by the field's end, and one of bytes
// that do not decode among control bytes, a quote and a backslash.
Bytes JapaneseNames() {
  return d88test::Concat(
      {DiskBuilder()
           .Name("\x83\x51\x81\x5B\x83\x80\x82\x50\x88\x9F\xEA\xA4\x87\x40\xFA\x40")
           .Build(),
       DiskBuilder()
           .Name("\xB9\xDE\xB0\xD1 \x83\x5C\x81\x5F 0123\x82")
           .NameOverflow("\xA0")
           .Build(),
       DiskBuilder().Name("\x85\x40\xF0\x40\x80\xA0\xFD\xFF\x01\x7F\"\\\x82\x20").Build()});
}

}  // namespace

std::vector<NamedImage> HostileImages() {
  std::vector<NamedImage> images;
  images.push_back({"flagged-sample.d88", FlaggedSample()});
  images.push_back({"marks.d88", Marks()});
  images.push_back({"sizes.d88", Sizes()});
  images.push_back({"cut-by-disk.d88", CutByDisk()});
  images.push_back({"cut-by-file.d88", CutByFile()});
  images.push_back({"truncated-track.d88", TruncatedTrack()});
  images.push_back({"walk-past-disk.d88", WalkPastDisk()});
  images.push_back({"count-zero.d88", CountZero()});
  images.push_back({"counts-differ.d88", CountsDiffer()});
  images.push_back({"big-endian-count.d88", BigEndianCount()});
  images.push_back({"zeros-track.d88", ZerosTrack()});
  images.push_back({"past-disk-end.d88", PastDiskEnd()});
  images.push_back(
      {"disk-size-0.d88", StandardDisk(1, 2, 2, 1).DiskSize(0).MediaType(0x10).Build()});
  images.push_back({"disk-size-2-31.d88", StandardDisk(1, 2, 2, 1).DiskSize(0x80000000u).Build()});
  images.push_back({"header-faults.d88", DiskBuilder().MediaType(0x11).WriteProtect(0x01).Build()});
  images.push_back({"not-an-image.d88", NotAnImage()});
  images.push_back({"long-track.d88", LongTrack()});
  images.push_back({"overrun.d88", Overrun()});
  images.push_back(
      {"trailing-byte.d88", d88test::Concat({StandardDisk(1, 1, 2, 1).Build(), {0x5A}})});
  images.push_back({"sixty-five-disks.d88", SixtyFiveDisks()});
  images.push_back({"two-disks.d88", TwoDisks()});
  images.push_back({"japanese-names.d88", JapaneseNames()});
  images.push_back({"empty.d88", {}});
  return images;
}

Bytes HostileImage(const std::string& name) {
  for (NamedImage& image : HostileImages()) {
    if (image.name == name) return std::move(image.bytes);
  }
  return {};
}

}  // namespace d88infotest
