// Writes the fuzz seed corpus: small images, well formed and with each quirk
// the tests know, into the folder given.
#include <d88reader/d88_image.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "f_basic_images.h"
#include "fat12_images.h"
#include "hu_basic_images.h"
#include "n88_basic_images.h"

using d88test::Bytes;
using d88test::DiskBuilder;
using d88test::Sector;
using d88test::StandardDisk;
using d88test::StandardTrack;

namespace {

// Two 256-byte sectors on each track that sorak's plan reads.
DiskBuilder PlanShaped() {
  DiskBuilder disk;
  // Track numbers count both heads of a cylinder, so 43 becomes cylinder 21, head 1. Track 78
  // alone is given its own sector numbers, 13 and then 1.
  for (int track : {2, 3, 4, 5, 6, 7, 43, 71, 74, 75, 76, 77, 78, 79}) {
    disk.Track(track, StandardTrack(track / 2, track % 2, 2, 1,
                                    track == 78 ? std::vector<int>{13, 1} : std::vector<int>{}));
  }
  return disk;
}

// The tracks of a disk that its file system's tables and folders lie on
// (and a little data): a seed small enough to fuzz, whose file system is
// still found. A track of `firstOnly` keeps only its first sectors.
Bytes KeepTracks(const Bytes& image, const std::vector<int>& tracks,
                 const std::map<int, size_t>& firstOnly = {}) {
  D88Image reader;
  DiskBuilder disk;
  if (!reader.OpenMemory(image.data(), image.size()) || !reader.SelectDisk(0)) return Bytes();
  disk.MediaType(uint8_t(reader.GetMediaType()));
  for (const int track : tracks) {
    std::vector<SectorRecord> records;
    reader.ReadAllTrackRecords(track, &records);
    std::vector<Sector> sectors;
    for (const SectorRecord& record : records) {
      Sector sector;
      sector.c = record.id.c;
      sector.h = record.id.h;
      sector.r = record.id.r;
      sector.n = record.id.n;
      sector.density = record.density;
      sector.data.resize(size_t(record.present));
      reader.ReadSector(track, record.id.c, record.id.h, record.id.r, record.id.n,
                        sector.data.data(), record.present);
      sectors.push_back(sector);
    }
    const auto first = firstOnly.find(track);
    if (first != firstOnly.end() && sectors.size() > first->second) sectors.resize(first->second);
    disk.Track(track, sectors);
  }
  return disk.Build();
}

// Disks for the put through a file system, each under the 16 KB a fuzzer
// run takes: whatever the put takes for a file is there (on the BASICs
// every cluster off the tracks kept is marked used), so that files grow,
// shrink, arrive and leave rather than meet missing sectors.

// FAT12 on one cylinder of 8 sectors of 512 bytes a side, whole: 12
// clusters, two files and a folder holding one, 7 clusters free.
Bytes PutFat12() {
  d88test::Fat12Format format;
  format.variant = "1x2x8x512";
  format.geometry.cylinders = 1;
  format.geometry.heads = 2;
  format.geometry.sectors = 8;
  format.geometry.n = 2;
  format.sectorSize = 512;
  format.spc = 1;
  format.tableSectors = 1;
  format.rootEntries = 16;
  format.total = 16;
  format.media = 0xF0;
  format.boot = d88test::Fat12Boot::kDos;
  d88test::Fat12Disk disk(format);
  disk.AddFile("README", "TXT", d88test::Fat12Data(1, 700));
  disk.AddFile("ONE", "BIN", d88test::Fat12Data(2, 512));
  const int docs = disk.FolderCluster(disk.AddFolder("DOCS"));
  disk.AddFile("A", "TXT", d88test::Fat12Data(3, 100), {}, docs);
  return disk.Build();
}

// Hu-BASIC 2d: the table and root (tracks 0 and 1), a binary file in
// cluster 2, and cluster 3 free with its first 6 sectors kept.
Bytes PutHuBasic() {
  d88test::HuBasicDisk disk("2d");
  d88test::HuFile game;
  game.name = "GAME";
  game.extension = "BIN";
  game.bytes = d88test::Fat12Data(4, 1000);
  game.clusters = {2};
  disk.AddFile(game);
  for (int k = 4; k < disk.Clusters(); ++k) disk.SetLast(k, 16);
  return KeepTracks(disk.Build(), {0, 1, 2, 3}, {{3, 6}});
}

// The same with a folder in cluster 2 holding a file in cluster 3: what
// a put adds to the folder has room in its sectors, the root none.
Bytes PutHuBasicFolder() {
  d88test::HuBasicDisk disk("2d");
  const int sub = disk.AddFolder("SUB", -1, 2);
  d88test::HuFile inner;
  inner.name = "INNER";
  inner.extension = "BIN";
  inner.bytes = d88test::Fat12Data(8, 700);
  inner.clusters = {3};
  inner.folder = sub;
  disk.AddFile(inner);
  for (int k = 4; k < disk.Clusters(); ++k) disk.SetLast(k, 16);
  return KeepTracks(disk.Build(), {0, 1, 2, 3}, {{3, 6}});
}

// N88-BASIC 2d: the system track 18/1, then a BASIC file and an ASCII one
// on 19/0, and 19/1 free (clusters 78 and 79).
Bytes PutN88Basic() {
  d88test::N88Disk disk("2d");
  disk.Add("HELLO", "", 0x80, d88test::Fat12Data(5, 600), {76});
  disk.Add("README", "TXT", 0x00, d88test::Fat12Data(6, 300), {77});
  for (int k = 0; k < disk.Clusters(); ++k) {
    const bool system =
        std::find(disk.Reserved().begin(), disk.Reserved().end(), k) != disk.Reserved().end();
    if (!system && (k < 76 || k > 79)) disk.SetTable(k, 0xC1);
  }
  return KeepTracks(disk.Build(), {37, 38, 39});
}

// F-BASIC 2d: the ID sector, the table and directory (cylinder 1), a file
// in cluster 0 and cluster 1 free.
Bytes PutFBasic() {
  d88test::FBasicDisk disk;
  d88test::FBasicFile file;
  file.name = d88test::FBasicName("SORAK");
  file.data = d88test::Fat12Data(7, 700);
  file.clusters = {0};
  disk.Add(file);
  for (int k = 2; k < d88test::kFBasicClusters; ++k) disk.SetTable(k, 0xC0);
  return KeepTracks(disk.Build(), {0, 2, 3, 4}, {{0, 3}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: make_fuzz_seeds FOLDER\n", stderr);
    return 1;
  }
  const std::string dir = argv[1];
  try {
    std::vector<std::pair<std::string, Bytes>> seeds;
    seeds.emplace_back("well-formed", StandardDisk(2, 2, 4, 1).Name("WELL").Build());
    seeds.emplace_back("plan-shaped", PlanShaped().Name("PLAN").Build());
    seeds.emplace_back("header-0x2a0", StandardDisk(1, 2, 3, 0).HeaderSize(0x2A0).Build());
    seeds.emplace_back(
        "name-16-bytes",
        StandardDisk(1, 1, 2, 0).Name("0123456789ABCDEF").NameOverflow("GH").Build());
    Bytes truncated = StandardDisk(1, 2, 4, 1).Build();
    truncated.resize(truncated.size() - 3 * 272 - 100);
    seeds.emplace_back("truncated-track", truncated);

    auto dup = StandardTrack(0, 0, 4, 1);
    Sector copy = dup[1];
    copy.data = d88test::SectorData(50, 2, 256);
    dup.insert(dup.begin() + 3, copy);
    seeds.emplace_back("duplicate-ids", DiskBuilder().Track(0, dup).Build());

    seeds.emplace_back("size-0", StandardDisk(1, 1, 2, 0).DiskSize(0).Build());
    seeds.emplace_back("offset-2-31", StandardDisk(1, 2, 2, 0).TableEntry(1, 0x80000000u).Build());
    seeds.emplace_back("size-2-31", StandardDisk(1, 2, 2, 0).DiskSize(0x80000000u).Build());
    seeds.emplace_back("multi-disk",
                       d88test::Concat({StandardDisk(1, 2, 2, 0).Name("A").Build(),
                                        StandardDisk(1, 1, 3, 1).Name("B").MediaType(0x10).Build(),
                                        DiskBuilder().Name("C").Build(), Bytes(5, 0x7E)}));

    std::vector<int> interleaved;
    for (int r = 1; r <= 9; ++r) interleaved.insert(interleaved.end(), {r, r + 9});
    seeds.emplace_back("eighteen-interleaved",
                       DiskBuilder().Track(0, StandardTrack(0, 0, 18, 0, interleaved)).Build());

    auto odd = StandardTrack(0, 0, 3, 0);
    odd[0].count = 0x1000;  // stored big-endian by an old converter
    odd[1].dataSize = 0xFFFF;
    odd[2].count = 0;
    seeds.emplace_back("bad-counts",
                       DiskBuilder().Track(0, odd).Track(1, StandardTrack(0, 1, 2, 0)).Build());

    seeds.emplace_back("header-only", DiskBuilder().Name("BLANK").Build());
    seeds.emplace_back("empty", Bytes{});
    seeds.emplace_back("end-pointers",
                       StandardDisk(1, 1, 2, 0)
                           .TableEntry(5, uint32_t(StandardDisk(1, 1, 2, 0).Build().size()))
                           .Build());
    // A plan before the image: files packed into a sector, a skip, a run
    // across heads, and one single-sided.
    const auto withPlan = [](const std::string& text, const Bytes& image) {
      Bytes bytes(text.begin(), text.end());
      bytes.insert(bytes.end(), image.begin(), image.end());
      return bytes;
    };
    seeds.emplace_back("plan-packed",
                       withPlan("PLAN\nsectors 1-2\na 0/0/1/0 100\nb 0/0/1/0 28 skip=100\n"
                                "c 0/0/2/0 300 skip=3\n\n",
                                StandardDisk(1, 2, 2, 0).Build()));
    seeds.emplace_back("plan-single-sided",
                       withPlan("PLAN\nheads 1\nsectors 1-3\nall 0/0/1/1 1536\n\n",
                                StandardDisk(2, 1, 3, 1).Build()));
    // A file longer than any of the built-in plan's, other sector ranges
    // and heads 1 together, and a run past the last track.
    const Bytes few = StandardDisk(1, 2, 2, 0).Build();
    seeds.emplace_back("plan-long-file", withPlan("PLAN\nheor.l 2/0/1/1 153115\n\n",
                                                  Bytes(few.begin(), few.begin() + 21)));
    seeds.emplace_back(
        "plan-shapes",
        withPlan("PLAN\nsectors 3-9\nx 0/1/3/1 4000\nheads 1\nsectors 2-5\n"
                 "y 1/0/4/1 3000 skip=17\nheads 2\nsectors 1-16\nz 81/1/16/1 9000\n\n",
                 StandardDisk(4, 2, 9, 1).Build()));
    seeds.emplace_back("fs-fat12", KeepTracks(d88test::Fat12Showcase(), {0, 1}));
    seeds.emplace_back("fs-hu-basic", KeepTracks(d88test::HuBasicShowcase(), {0, 1, 2}));
    seeds.emplace_back("fs-n88-basic", KeepTracks(d88test::N88BasicShowcase(), {37, 38}));
    seeds.emplace_back("fs-f-basic", KeepTracks(d88test::FBasicShowcase(), {0, 2, 3}));
    seeds.emplace_back("put-fat12", PutFat12());
    seeds.emplace_back("put-hu-basic", PutHuBasic());
    seeds.emplace_back("put-hu-basic-folder", PutHuBasicFolder());
    seeds.emplace_back("put-n88-basic", PutN88Basic());
    seeds.emplace_back("put-f-basic", PutFBasic());
    // A file system on the second disk: the put leaves the first as it is.
    seeds.emplace_back("put-second-disk",
                       d88test::Concat({StandardDisk(1, 1, 2, 0).Name("FIRST").Build(), PutFat12(),
                                        Bytes(3, 0x7E)}));
    for (const auto& [name, bytes] : seeds) d88test::WriteFile(dir + "/" + name + ".d88", bytes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_fuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
