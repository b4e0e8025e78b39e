// Writes the images the browser test cuts besides the sample: a copy of the
// sample whose sector 1/0/1 carries a data-CRC error status and whose sector
// 1/0/2 carries a deleted-data mark, a copy that lacks the tracks of eight
// of the ten files, an image whose listing is far too long for a page, a
// file of two different disks, one of two disks with Japanese names, and two
// whose sectors to put lie inside the data of another record.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "overlap_images.h"

namespace {

constexpr uint8_t kDeletedMark = 0x10;
constexpr uint8_t kDataCrcError = 0xB0;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: make_web_test_images DIR\n", stderr);
    return 1;
  }
  const std::string dir = argv[1];
  try {
    const d88test::DiskBuilder sample = d88test::StandardDisk(80, 2, 16, 1).Name("SAMPLE");
    d88test::DiskBuilder flagged = d88test::StandardDisk(80, 2, 16, 1).Name("SAMPLE");
    std::vector<d88test::Sector> track2 = d88test::StandardTrack(1, 0, 16, 1);
    track2[0].status = kDataCrcError;  // sector 1/0/1
    track2[1].deleted = kDeletedMark;  // sector 1/0/2
    flagged.Track(2, track2);
    d88test::WriteFile(dir + "/flagged.d88", flagged.Build());

    // Tracks 74 to 79 hold MUS00 to MUS06 and track 43 MUS07: without them
    // those eight are cut as zeros, DRIVER and MUS08 whole.
    d88test::DiskBuilder zeroFilled = d88test::StandardDisk(80, 2, 16, 1).Name("SAMPLE");
    for (const int track : {43, 74, 75, 76, 77, 78, 79}) zeroFilled.TableEntry(track, 0);
    d88test::WriteFile(dir + "/zero-filled.d88", zeroFilled.Build());

    // Every track points at one track of 65,535 empty sectors: the image is
    // 1 MiB, but its listing runs to ten million identifiers.
    d88test::DiskBuilder crowded;
    std::vector<d88test::Sector> headers(65535);
    for (size_t i = 0; i < headers.size(); ++i) {
      headers[i].c = 1;
      headers[i].r = int(i % 255) + 1;
    }
    crowded.Name("CROWDED").Track(2, headers);
    for (int track = 0; track < 164; ++track) crowded.TableEntry(track, crowded.TrackOffset(2));
    d88test::WriteFile(dir + "/crowded.d88", crowded.Build());

    // The second disk lacks track 43, so its MUS07 differs from the first's;
    // its name is markup, which the page must show as text.
    d88test::DiskBuilder second = d88test::StandardDisk(80, 2, 16, 1).Name("<i>\"2nd\"</i>");
    second.TableEntry(43, 0).WriteProtect(0x10);
    d88test::WriteFile(dir + "/two-disks.d88", d88test::Concat({sample.Build(), second.Build()}));

    // Names as the machines wrote them, in Shift-JIS: "ゲーム１" (katakana,
    // the long vowel mark and a full-width digit) and "ディスク２".
    const std::string game = "\x83\x51\x81\x5B\x83\x80\x82\x50";
    const std::string disk = "\x83\x66\x83\x42\x83\x58\x83\x4E\x82\x51";
    d88test::DiskBuilder first = d88test::StandardDisk(80, 2, 16, 1).Name(game);
    d88test::DiskBuilder other = d88test::StandardDisk(80, 2, 16, 1).Name(disk);
    // The second lacks track 71 (MUS08's), so a cut of the wrong disk shows.
    other.TableEntry(71, 0);
    d88test::WriteFile(dir + "/japanese-names.d88",
                       d88test::Concat({first.Build(), other.Build()}));

    d88test::WriteFile(dir + "/chain-inside-data.d88", d88test::ChainInsideData());
    d88test::WriteFile(dir + "/flipped-size-bit.d88", d88test::FlippedSizeBit());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_web_test_images: %s\n", e.what());
    return 1;
  }
  return 0;
}
