#include "test_images.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "d88info_images.h"
#include "overlap_images.h"

namespace d88test {

namespace {

constexpr uint8_t kDeletedMark = 0x10;
constexpr uint8_t kDataCrcError = 0xB0;

// "1024-byte sectors" as "1024-byte-sectors".
std::string FileName(const std::string& words) {
  std::string name;
  for (const char ch : words) {
    const bool keep = std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '-' || ch == '.';
    name += keep ? char(std::tolower(static_cast<unsigned char>(ch))) : '-';
  }
  return name;
}

}  // namespace

Bytes SampleImage(int disks) {
  const Bytes disk = StandardDisk(80, 2, 16, 1).Name("SAMPLE").Build();
  return Concat(std::vector<Bytes>(size_t(disks), disk));
}

Bytes Interleaved() {
  const std::vector<int> order = {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16};
  DiskBuilder disk;
  for (int c = 0; c < 80; ++c) {
    for (int h = 0; h < 2; ++h) disk.Track(2 * c + h, StandardTrack(c, h, 16, 1, order));
  }
  return disk.Build();
}

DiskBuilder Duplicated() {
  auto track = StandardTrack(37, 0, 16, 1);
  Sector copy = track[4];
  copy.data = SectorData(200, 5, 256);
  track.push_back(copy);
  return StandardDisk(80, 2, 16, 1).Track(74, track);
}

Bytes Marked() {
  auto driver = StandardTrack(1, 0, 16, 1);
  driver[0].status = 0xB0;
  driver[1].deleted = 0x10;
  auto shared = StandardTrack(39, 1, 16, 1);
  shared[0].status = 0xA0;
  return StandardDisk(80, 2, 16, 1).Track(2, driver).Track(79, shared).Build();
}

std::vector<NamedImage> SorakImages() {
  std::vector<NamedImage> images;
  images.push_back({"standard", StandardDisk(80, 2, 16, 1).Name("SAMPLE").Build()});
  images.push_back({"single-sided", StandardDisk(80, 1, 16, 1).Build()});
  images.push_back({"interleaved", Interleaved()});
  images.push_back({"duplicated", Duplicated().Build()});
  images.push_back({"marked", Marked()});
  images.push_back({"header-0x2a0", StandardDisk(80, 2, 16, 1).HeaderSize(0x2A0).Build()});
  images.push_back({"1024-byte sectors", StandardDisk(77, 2, 8, 3).Build()});
  images.push_back({"26 sectors", StandardDisk(80, 2, 26, 1).Build()});
  auto wide = StandardTrack(37, 1, 16, 1);
  for (Sector& s : wide) s.data.resize(512, 0xEE);  // a data size field larger than the sector
  images.push_back({"wide data", StandardDisk(80, 2, 16, 1).Track(75, wide).Build()});
  DiskBuilder reversed;
  for (int track = 159; track >= 0; --track) {
    reversed.Track(track, StandardTrack(track / 2, track % 2, 16, 1));
  }
  images.push_back({"tracks as the builder orders them", reversed.Build()});
  auto fourOnly = StandardTrack(37, 0, 16, 1);
  fourOnly.erase(fourOnly.begin() + 4);
  images.push_back(
      {"short runs", StandardDisk(80, 2, 16, 1).Track(43, {}).Track(74, fourOnly).Build()});
  Bytes truncated = StandardDisk(80, 2, 16, 1).Build();
  truncated.resize(StandardDisk(80, 2, 16, 1).TrackOffset(79) + 2 * 272 + 16 + 100);
  images.push_back({"truncated", truncated});
  images.push_back(
      {"two disks",
       Concat({StandardDisk(40, 1, 16, 1).Build(), StandardDisk(80, 2, 16, 1).Build(), {0x77}})});
  return images;
}

Bytes OneChainForEveryTrack(int tail) {
  std::vector<Sector> chain;
  const auto junk = [&chain](int many) {
    for (int j = 0; j < many; ++j) {
      Sector s;
      s.c = s.h = s.r = 0xEE;
      s.n = 0;
      s.count = 65535;
      chain.push_back(s);
    }
  };
  junk(200);
  for (int t = 0; t < 164; ++t) {
    for (int r = 1; r <= 16; ++r) {
      Sector s;
      s.c = t / 2;
      s.h = t % 2;
      s.r = r;
      s.n = 0;
      s.count = 65535;
      s.data.assign(128, uint8_t((t * 16 + r) & 0xFF));
      chain.push_back(s);
    }
  }
  junk(tail);
  DiskBuilder disk;
  disk.Name("SLOW").Track(0, chain);
  for (int t = 0; t < 164; ++t) disk.TableEntry(t, disk.TrackOffset(0) + 16 * uint32_t(t));
  return disk.Build();
}

std::vector<NamedImage> WebTestImages() {
  std::vector<NamedImage> images;
  const DiskBuilder sample = StandardDisk(80, 2, 16, 1).Name("SAMPLE");
  DiskBuilder flagged = StandardDisk(80, 2, 16, 1).Name("SAMPLE");
  std::vector<Sector> track2 = StandardTrack(1, 0, 16, 1);
  track2[0].status = kDataCrcError;  // sector 1/0/1
  track2[1].deleted = kDeletedMark;  // sector 1/0/2
  flagged.Track(2, track2);
  images.push_back({"flagged.d88", flagged.Build()});

  // Tracks 74 to 79 hold MUS00 to MUS06 and track 43 MUS07: without them
  // those eight are cut as zeros, DRIVER and MUS08 whole.
  DiskBuilder zeroFilled = StandardDisk(80, 2, 16, 1).Name("SAMPLE");
  for (const int track : {43, 74, 75, 76, 77, 78, 79}) zeroFilled.TableEntry(track, 0);
  images.push_back({"zero-filled.d88", zeroFilled.Build()});

  // Every track points at one track of 65,535 empty sectors: the image is
  // 1 MiB, but its listing runs to ten million identifiers.
  DiskBuilder crowded;
  std::vector<Sector> headers(65535);
  for (size_t i = 0; i < headers.size(); ++i) {
    headers[i].c = 1;
    headers[i].r = int(i % 255) + 1;
  }
  crowded.Name("CROWDED").Track(2, headers);
  for (int track = 0; track < 164; ++track) crowded.TableEntry(track, crowded.TrackOffset(2));
  images.push_back({"crowded.d88", crowded.Build()});

  // The second disk lacks track 43, so its MUS07 differs from the first's;
  // its name is markup, which the page must show as text.
  DiskBuilder second = StandardDisk(80, 2, 16, 1).Name("<i>\"2nd\"</i>");
  second.TableEntry(43, 0).WriteProtect(0x10);
  images.push_back({"two-disks.d88", Concat({sample.Build(), second.Build()})});

  // Names as the machines wrote them, in Shift-JIS: "ゲーム１" (katakana,
  // the long vowel mark and a full-width digit) and "ディスク２".
  const std::string game = "\x83\x51\x81\x5B\x83\x80\x82\x50";
  const std::string disk = "\x83\x66\x83\x42\x83\x58\x83\x4E\x82\x51";
  DiskBuilder first = StandardDisk(80, 2, 16, 1).Name(game);
  DiskBuilder other = StandardDisk(80, 2, 16, 1).Name(disk);
  // The second lacks track 71 (MUS08's), so a cut of the wrong disk shows.
  other.TableEntry(71, 0);
  images.push_back({"japanese-names.d88", Concat({first.Build(), other.Build()})});

  // Plans of a thousand files over it once cost files times tracks.
  images.push_back({"one-chain.d88", OneChainForEveryTrack(65536)});
  images.push_back({"chain-inside-data.d88", ChainInsideData()});
  images.push_back({"flipped-size-bit.d88", FlippedSizeBit()});

  // A 2HD disk (media 0x20) of 77 cylinders, 2 heads and 8 sectors of 1,024
  // bytes a track, for plans whose files lie in sectors of size code 3.
  images.push_back({"2hd.d88", StandardDisk(77, 2, 8, 3).Name("2HD").MediaType(0x20).Build()});
  return images;
}

std::vector<NamedImage> EveryTestImage() {
  std::vector<NamedImage> all;
  all.push_back({"sample.d88", SampleImage()});
  all.push_back({"sample-3-disks.d88", SampleImage(3)});
  for (NamedImage& image : d88infotest::HostileImages()) {
    all.push_back({"d88info-" + image.name, std::move(image.bytes)});
  }
  for (NamedImage& image : SorakImages()) {
    all.push_back({"sorak-" + FileName(image.name) + ".d88", std::move(image.bytes)});
  }
  all.push_back({"overlap-chain-inside-data.d88", ChainInsideData()});
  all.push_back({"overlap-flipped-size-bit.d88", FlippedSizeBit()});
  for (NamedImage& image : WebTestImages()) {
    all.push_back({"web-" + image.name, std::move(image.bytes)});
  }
  // The same bytes under two names are one image, kept under the first.
  std::set<Bytes> seen;
  std::vector<NamedImage> distinct;
  for (NamedImage& image : all) {
    if (seen.insert(image.bytes).second) distinct.push_back(std::move(image));
  }
  return distinct;
}

}  // namespace d88test
