// The put in-process: the round trip over every image the tests build and
// every fuzz seed, files that share sectors, interleaved and duplicated
// sectors, a second disk, marked sectors and spans that overlap.
#include <core/extraction.h>
#include <core/put.h>
#include <d88reader/d88_image.h>
#include <gtest/gtest.h>
#include <plans/plan_text.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "d88info_images.h"
#include "overlap_images.h"
#include "sorak_outputs.h"
#include "test_images.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::DiskBuilder;
using d88test::Duplicated;
using d88test::Interleaved;
using d88test::Marked;
using d88test::Sector;
using d88test::SorakImages;
using d88test::StandardDisk;
using d88test::StandardTrack;
using Files = std::vector<std::optional<Bytes>>;

// The built-in plan's files.
constexpr int kPlanSize = 10;
constexpr int kDriver = 0;
constexpr int kMus00 = 1;
constexpr int kMus01 = 2;
constexpr int kMus02 = 3;
constexpr int kMus03 = 4;
constexpr int kMus04 = 5;
constexpr int kMus06 = 7;
constexpr int kMus07 = 8;
constexpr int kMus08 = 9;

const uint8_t kNoBytes[1] = {0};

std::unique_ptr<D88Image> Reader(const Bytes& image) {
  auto reader = std::make_unique<D88Image>();
  EXPECT_TRUE(reader->OpenMemory(image.empty() ? kNoBytes : image.data(), image.size()));
  return reader;
}

// What cutting gives: the ten files, and for each the line that names the
// sector its run stopped at (empty when it is whole).
struct Cut {
  ExtractionOutcome outcome = ExtractionOutcome::kNoDisk;
  bool whole = false;
  Files files;
  std::vector<std::string> stops;
};

Cut CutOut(const Bytes& image, int disk) {
  const auto reader = Reader(image);
  ExtractionRequest request;
  request.disk = disk;
  request.image = "image.d88";
  const ExtractionResult result = Extract(*reader, plans::Builtin(), request);
  Cut cut;
  cut.outcome = result.outcome;
  cut.whole = result.outcome == ExtractionOutcome::kFiles;
  for (size_t i = 0; i < result.files.size(); ++i) {
    const ExtractedFile& file = result.files[i];
    cut.files.emplace_back(Bytes(file.bytes.begin(), file.bytes.end()));
    const bool whole = file.got == int(file.bytes.size());
    cut.stops.push_back(whole ? std::string() : sorak_test::Said(result, int(i)).at(1));
    cut.whole = cut.whole && whole;
  }
  return cut;
}

struct PutOutcome {
  PutResult result;
  Bytes image;  // the bytes after the put: patched when ready
  std::vector<std::string> lines;
};

PutOutcome PutBack(Bytes image, const Files& files, int disk = 0) {
  std::vector<PutFile> given(kPlanSize);
  for (size_t i = 0; i < given.size() && i < files.size(); ++i) {
    if (!files[i]) continue;
    given[i].state = PutFileState::kPresent;
    given[i].size = int64_t(files[i]->size());
    given[i].bytes = ByteSpan{files[i]->data(), files[i]->size()};
  }
  PutRequest request;
  request.disk = disk;
  request.diskChosen = true;
  request.image = "image.d88";
  request.folder = ".";
  request.newImage = "new.d88";
  PutOutcome put;
  put.result = ::Put(image.data(), image.size(), plans::Builtin(), given, request);
  put.image = std::move(image);
  for (const Line& line : put.result.lines) put.lines.push_back(line.text);
  return put;
}

// Where each byte of each file lies in the image, from the reader's plan of
// its run; empty for a file whose run is not whole.
std::vector<std::vector<int64_t>> ByteOffsets(const Bytes& image, int disk) {
  const auto reader = Reader(image);
  EXPECT_TRUE(reader->SelectDisk(disk));
  reader->SetSectorRange(1, 16);
  const std::vector<plans::File>& plan = plans::Builtin().files;
  std::vector<std::vector<int64_t>> offsets(kPlanSize);
  for (int i = 0; i < kPlanSize; ++i) {
    const plans::Run& e = plan[size_t(i)].runs.front();
    std::vector<D88Image::RunSpan> spans(size_t(e.length / 256 + 2));
    const D88Image::RunOutcome run = reader->GetRunSpans(e.Track(), e.c, e.h, e.r, e.n, e.length,
                                                         spans.data(), int(spans.size()));
    if (run.taken < e.length) continue;
    for (int k = 0; k < run.stored; ++k) {
      for (int b = 0; b < spans[size_t(k)].length; ++b) {
        offsets[size_t(i)].push_back(spans[size_t(k)].record.dataOffset + b);
      }
    }
  }
  return offsets;
}

// The file bytes to change: first, last, a middle sector, and both sides of
// each step from head 0 to head 1 and from one cylinder to the next.
std::vector<int> Changes(int file) {
  if (file == kDriver) return {0, 4095, 4096, 8191, 8192, 12345, 24575};
  // MUS00 steps from 39/0/16 to 39/1/1.
  if (file == kMus00) return {0, 1023, 1024, 2048 + 17, 4095};
  return {0, 2048 + 17, 4095};
}

// Changes bytes in every file, one file per sector (two files changing a
// sector would refuse), puts them, and checks that NEW differs from the
// image in exactly those bytes and that cutting NEW gives the changed files.
void ChangeEveryFile(const Bytes& image, int disk, const Cut& cut, int status) {
  const auto offsets = ByteOffsets(image, disk);
  Files files = cut.files;
  std::map<int64_t, int> sectorOwner;
  std::map<int64_t, uint8_t> changed;
  for (int i = 0; i < kPlanSize; ++i) {
    ASSERT_EQ(offsets[size_t(i)].size(), files[size_t(i)]->size());
    for (int k : Changes(i)) {
      const int64_t sector = offsets[size_t(i)][size_t(k - k % 256)];
      const auto owner = sectorOwner.emplace(sector, i).first;
      if (owner->second != i) continue;
      Bytes& bytes = *files[size_t(i)];
      bytes[size_t(k)] = uint8_t(bytes[size_t(k)] ^ (0x5A + i));
      changed[offsets[size_t(i)][size_t(k)]] = bytes[size_t(k)];
    }
  }
  const PutOutcome put = PutBack(image, files, disk);
  ASSERT_TRUE(put.result.ready) << testing::PrintToString(put.lines);
  EXPECT_EQ(put.result.status, status);
  ASSERT_EQ(put.image.size(), image.size());
  std::map<int64_t, uint8_t> differs;
  for (size_t at = 0; at < image.size(); ++at) {
    if (put.image[at] != image[at]) differs[int64_t(at)] = put.image[at];
  }
  EXPECT_EQ(differs, changed);

  // Cut again: every file shows each change at its bytes, also a change
  // made through another file that holds the same sector.
  const Cut again = CutOut(put.image, disk);
  ASSERT_EQ(again.files.size(), size_t(kPlanSize));
  for (int i = 0; i < kPlanSize; ++i) {
    Bytes expected = *cut.files[size_t(i)];
    for (size_t k = 0; k < expected.size(); ++k) {
      const auto it = changed.find(offsets[size_t(i)][k]);
      if (it != changed.end()) expected[k] = it->second;
    }
    EXPECT_TRUE(*again.files[size_t(i)] == expected) << "file " << i;
  }
}

// Puts the untouched cut of each disk back: the same bytes, or a refusal
// naming the sector at which cutting stopped; whole cuts then go round with
// changes in every file.
void RoundTrip(const std::string& name, const Bytes& image) {
  SCOPED_TRACE(name);
  const auto reader = Reader(image);
  const int disks = std::max(1, std::min(reader->GetDiskCount(), 3));
  for (int disk = 0; disk < disks; ++disk) {
    SCOPED_TRACE("disk " + std::to_string(disk));
    const Cut cut = CutOut(image, disk);
    Files files = cut.files;
    // Nothing cut: files of zeros, as a user might make them.
    if (files.empty()) files.assign(kPlanSize, Bytes());
    const std::vector<plans::File>& plan = plans::Builtin().files;
    for (int i = 0; i < kPlanSize; ++i) files[size_t(i)]->resize(size_t(plan[size_t(i)].length), 0);
    const PutOutcome put = PutBack(image, files, disk);
    if (!cut.whole) {
      EXPECT_FALSE(put.result.ready);
      EXPECT_TRUE(put.image == image);
      EXPECT_EQ(put.lines.back(), "sorak: nothing written to new.d88");
      for (const std::string& stop : cut.stops) {
        if (stop.empty()) continue;
        EXPECT_NE(std::find(put.lines.begin(), put.lines.end(), stop), put.lines.end())
            << stop << "\n"
            << testing::PrintToString(put.lines);
      }
      continue;
    }
    ASSERT_TRUE(put.result.ready) << testing::PrintToString(put.lines);
    EXPECT_TRUE(put.image == image);
    ChangeEveryFile(image, disk, cut, put.result.status);
  }
}

Files Untouched(const Bytes& image, int disk = 0) { return CutOut(image, disk).files; }

// Track 71's entry points into the data of track 43's first sector, where
// headers for 35/1/1 to 16 are planted at the start of each of its sectors'
// data: MUS08's sectors then overlap MUS07's and the headers of track 43,
// and MUS07's sectors hold the headers that track 71's walk reads.
Bytes Overlapping() {
  auto track = StandardTrack(21, 1, 16, 1);
  for (int k = 0; k < 16; ++k) {
    Bytes& data = track[size_t(k)].data;
    const uint8_t header[16] = {35, 1, uint8_t(k + 1), 1,   16, 0, 0, 0, 0, 0, 0, 0,
                                0,  0, 0x00,           0x01};
    std::copy(header, header + 16, data.begin());
  }
  DiskBuilder disk = StandardDisk(80, 2, 16, 1).Track(43, track);
  return disk.TableEntry(71, disk.TrackOffset(43) + 16).Build();
}

TEST(PutRoundTrip, EveryImageTheTestsBuildGoesRoundByteForByte) {
  for (const auto& image : SorakImages()) RoundTrip(image.name, image.bytes);
  for (const auto& image : d88infotest::HostileImages()) RoundTrip(image.name, image.bytes);
}

TEST(PutRoundTrip, EveryFuzzSeedGoesRoundByteForByte) {
  int seeds = 0;
  for (const auto& entry : fs::directory_iterator(FUZZ_CORPUS_DIR)) {
    RoundTrip(entry.path().filename().string(), d88test::ReadFile(entry.path().string()));
    ++seeds;
  }
  EXPECT_GT(seeds, 0);
}

class PutTest : public ::testing::Test {
 protected:
  Bytes m_image = StandardDisk(80, 2, 16, 1).Build();
  Files m_files = Untouched(m_image);
};

TEST_F(PutTest, AChangeInOneOfTwoFilesThatShareASectorLandsInBoth) {
  // MUS01 alone: its first sector is MUS00's fifth.
  (*m_files[kMus01])[0] ^= 0x11;
  (*m_files[kMus01])[4095] ^= 0x22;
  const PutOutcome first = PutBack(m_image, m_files);
  ASSERT_TRUE(first.result.ready);
  EXPECT_EQ(first.lines.size(), 10u);
  Files again = Untouched(first.image);
  EXPECT_TRUE(again[kMus01] == m_files[kMus01]);
  Bytes mus00 = *Untouched(m_image)[kMus00];
  mus00[4 * 256] ^= 0x11;
  EXPECT_TRUE(*again[kMus00] == mus00);

  // MUS00 alone, where it holds MUS06's last four sectors.
  m_files = Untouched(m_image);
  (*m_files[kMus00])[255] ^= 0x33;
  const PutOutcome second = PutBack(m_image, m_files);
  ASSERT_TRUE(second.result.ready);
  again = Untouched(second.image);
  EXPECT_TRUE(again[kMus00] == m_files[kMus00]);
  Bytes mus06 = *Untouched(m_image)[kMus06];
  mus06[12 * 256 + 255] ^= 0x33;
  EXPECT_TRUE(*again[kMus06] == mus06);
}

TEST_F(PutTest, TwoFilesThatChangeOneSectorMustChangeItTheSameWay) {
  // In different bytes of 39/1/1: still two versions of one sector.
  (*m_files[kMus00])[4 * 256] ^= 0x01;
  (*m_files[kMus01])[1] ^= 0x02;
  const PutOutcome conflict = PutBack(m_image, m_files);
  EXPECT_FALSE(conflict.result.ready);
  EXPECT_EQ(conflict.result.status, 1);
  EXPECT_EQ(conflict.lines, (std::vector<std::string>{
                                "sorak: MUS00 and MUS01 change sector 39/1/1/1 in different ways",
                                "sorak: nothing written to new.d88"}));
  EXPECT_TRUE(conflict.image == m_image);

  // The same change made in both lands once.
  (*m_files[kMus01])[1] ^= 0x02;
  (*m_files[kMus01])[0] ^= 0x01;
  const PutOutcome agreed = PutBack(m_image, m_files);
  ASSERT_TRUE(agreed.result.ready);
  EXPECT_TRUE(Untouched(agreed.image) == m_files);
}

TEST_F(PutTest, AnAbsentFileLeavesItsSectorsAndIsNamed) {
  (*m_files[kMus03])[7] ^= 0x44;
  const Bytes mus03 = *m_files[kMus03];
  m_files[kDriver].reset();
  m_files[kMus06].reset();
  const PutOutcome put = PutBack(m_image, m_files);
  ASSERT_TRUE(put.result.ready);
  EXPECT_EQ(put.result.status, 0);
  EXPECT_EQ(put.result.lines.front().kind, LineKind::kNote);
  EXPECT_EQ(put.lines.front(), "sorak: note: DRIVER not found; its sectors left as they are");
  EXPECT_EQ(put.lines[7], "sorak: note: MUS06 not found; its sectors left as they are");
  EXPECT_EQ(put.lines[4], "putting ... MUS03");
  EXPECT_EQ(put.result.lines[4].kind, LineKind::kProgress);
  EXPECT_TRUE(*Untouched(put.image)[kMus03] == mus03);
}

TEST(PutImages, AnInterleavedDiskTakesEachSectorWhereItIsStored) {
  const Bytes image = Interleaved();
  Files files = Untouched(image);
  // 37/1/2 is stored third on its track, 37/1/9 second.
  (*files[kMus03])[256] ^= 0x0F;
  (*files[kMus03])[8 * 256] ^= 0xF0;
  const PutOutcome put = PutBack(image, files);
  ASSERT_TRUE(put.result.ready);
  const size_t track = StandardDisk(80, 2, 16, 1).TrackOffset(75);
  std::vector<size_t> differs;
  for (size_t at = 0; at < image.size(); ++at) {
    if (put.image[at] != image[at]) differs.push_back(at);
  }
  EXPECT_EQ(differs, (std::vector<size_t>{track + 272 + 16, track + 2 * 272 + 16}));
}

TEST(PutImages, OfTwoSectorsWithOneIdentifierTheFirstStoredTakesTheBytes) {
  const DiskBuilder disk = Duplicated();
  const Bytes image = disk.Build();
  Files files = Untouched(image);
  for (uint8_t& b : *files[3]) b = uint8_t(~b);  // MUS02: every byte of 37/0/1 to 16
  const PutOutcome put = PutBack(image, files);
  ASSERT_TRUE(put.result.ready);
  EXPECT_TRUE(Untouched(put.image)[3] == files[3]);
  // The second copy, stored last on the track, is as it was.
  const size_t copy = disk.TrackOffset(74) + 16 * 272 + 16;
  EXPECT_EQ(Bytes(put.image.begin() + long(copy), put.image.begin() + long(copy + 256)),
            d88test::SectorData(200, 5, 256));
}

TEST(PutImages, TheSecondDiskOfTwoIsPutAndEverythingElseKept) {
  const Bytes first = StandardDisk(80, 2, 16, 1).Name("ONE").Build();
  const Bytes image =
      d88test::Concat({first, StandardDisk(80, 2, 16, 1).Name("TWO").Build(), {0x77}});
  Files files = Untouched(image, 1);
  (*files[kMus07])[100] ^= 0x5C;
  const PutOutcome put = PutBack(image, files, 1);
  ASSERT_TRUE(put.result.ready);
  EXPECT_EQ(Bytes(put.image.begin(), put.image.begin() + long(first.size())), first);
  EXPECT_EQ(put.image.back(), 0x77);
  EXPECT_TRUE(Untouched(put.image, 1) == files);
  EXPECT_TRUE(Untouched(put.image, 0) == Untouched(image, 0));
}

TEST(PutImages, AMarkedSectorTakesTheBytesAndKeepsItsMarks) {
  const Bytes image = Marked();
  Files files = Untouched(image);
  (*files[kDriver])[0] ^= 0x01;
  (*files[kMus01])[0] ^= 0x02;
  const PutOutcome put = PutBack(image, files);
  ASSERT_TRUE(put.result.ready);
  EXPECT_EQ(put.result.status, 2);
  const std::vector<std::string> expected = {
      "putting ... DRIVER",
      "sorak: DRIVER: sector 1/0/1/1 is marked data-crc; written as stored",
      "sorak: DRIVER: sector 1/0/2/1 is marked deleted; written as stored",
      "putting ... MUS00",
      "sorak: MUS00: sector 39/1/1/1 is marked id-crc; written as stored",
      "putting ... MUS01",
      "sorak: MUS01: sector 39/1/1/1 is marked id-crc; written as stored",
      "putting ... MUS02",
      "putting ... MUS03",
      "putting ... MUS04",
      "putting ... MUS05",
      "putting ... MUS06",
      "putting ... MUS07",
      "putting ... MUS08"};
  EXPECT_EQ(put.lines, expected);
  EXPECT_EQ(put.result.lines[1].kind, LineKind::kMessage);
  // Two bytes of data changed, no header byte: the marks are as stored.
  size_t differs = 0;
  for (size_t at = 0; at < image.size(); ++at) differs += put.image[at] != image[at] ? 1 : 0;
  EXPECT_EQ(differs, 2u);
  // MUS00 holds 39/1/1 too: it shows MUS01's change.
  (*files[kMus00])[4 * 256] ^= 0x02;
  EXPECT_TRUE(Untouched(put.image) == files);
}

TEST(PutImages, SpansThatOverlapHeadersOrOtherSectorsAreRefused) {
  const Bytes image = Overlapping();
  Files all = Untouched(image);
  ASSERT_EQ(all.size(), size_t(kPlanSize));
  const auto onlyOf = [&](std::initializer_list<int> keep) {
    Files files(kPlanSize);
    for (int i : keep) files[size_t(i)] = all[size_t(i)];
    return files;
  };
  const struct {
    const char* what;
    Files files;
    std::vector<std::string> lines;
  } cases[] = {
      {"both",
       all,
       {"sorak: MUS07: sector 21/1/1/1 overlaps the image's headers or another sector",
        "sorak: MUS08: sector 35/1/1/1 overlaps the image's headers or another sector"}},
      {"MUS08 alone: over track 43's headers",
       onlyOf({kMus08}),
       {"sorak: MUS08: sector 35/1/1/1 overlaps the image's headers or another sector"}},
      {"MUS07 alone: over the headers of track 71's walk",
       onlyOf({kMus07}),
       {"sorak: MUS07: sector 21/1/1/1 overlaps the image's headers or another sector"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PutOutcome put = PutBack(image, c.files);
    EXPECT_FALSE(put.result.ready);
    std::vector<std::string> lines = c.lines;
    lines.push_back("sorak: nothing written to new.d88");
    EXPECT_EQ(put.lines, lines);
    EXPECT_TRUE(put.image == image);
  }
}

// A record that is not written but whose data holds sectors to write: the
// put would change what that record reads.
TEST(PutImages, SpansInsideTheDataOfAnotherRecordAreRefused) {
  const Bytes chain = d88test::ChainInsideData();
  const Bytes flipped = d88test::FlippedSizeBit();
  const auto only = [](const Bytes& image, std::initializer_list<int> keep) {
    const Files all = Untouched(image);
    Files files(kPlanSize);
    for (int i : keep) files[size_t(i)] = all[size_t(i)];
    return files;
  };
  const std::string inBig = " overlaps the data of sector 50/0/1/7 of track 100";
  const std::string inBlank = " overlaps the data of sector 229/229/229/229 of track 73";
  const struct {
    const char* what;
    const Bytes& image;
    Files files;
    std::vector<std::string> lines;
  } cases[] = {
      {"a table entry into a 16 KiB sector's data",
       chain,
       Untouched(chain),
       {"sorak: MUS00: sector 39/0/13/1" + inBig, "sorak: MUS06: sector 39/0/1/1" + inBig}},
      {"a flipped size bit: the walk reads a header from blank data",
       flipped,
       only(flipped, {kMus02}),
       {"sorak: MUS02: sector 37/0/1/1" + inBlank}},
      {"every file over the blank record",
       flipped,
       Untouched(flipped),
       {"sorak: MUS00: sector 39/0/13/1" + inBlank, "sorak: MUS01: sector 39/1/1/1" + inBlank,
        "sorak: MUS02: sector 37/0/1/1" + inBlank, "sorak: MUS03: sector 37/1/1/1" + inBlank,
        "sorak: MUS04: sector 38/0/1/1" + inBlank, "sorak: MUS05: sector 38/1/1/1" + inBlank,
        "sorak: MUS06: sector 39/0/1/1" + inBlank}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PutOutcome put = PutBack(c.image, c.files);
    EXPECT_FALSE(put.result.ready);
    std::vector<std::string> lines = c.lines;
    lines.push_back("sorak: nothing written to new.d88");
    EXPECT_EQ(put.lines, lines);
    EXPECT_TRUE(put.image == c.image);
  }

  // The files that lie clear of the other records' data still go back.
  Files clear = only(flipped, {kDriver, kMus07, kMus08});
  (*clear[kMus07])[17] ^= 0x5A;
  const PutOutcome put = PutBack(flipped, clear);
  ASSERT_TRUE(put.result.ready) << testing::PrintToString(put.lines);
  EXPECT_TRUE(Untouched(put.image)[kMus07] == clear[kMus07]);
}

// Tracks whose entries reach one chain read one record each, not records
// that overlap: a put through any of them works as it does on its own.
TEST(PutImages, ARecordReachedFromSeveralTracksIsNoOverlap) {
  DiskBuilder disk = StandardDisk(80, 2, 16, 1);
  // Track 76 (38/0, MUS04) also reached from unused track 150, and from
  // track 151 at its fifth header.
  disk.TableEntry(150, disk.TrackOffset(76)).TableEntry(151, disk.TrackOffset(76) + 4 * 272);
  const Bytes image = disk.Build();
  Files files = Untouched(image);
  (*files[kMus04])[4 * 256 + 3] ^= 0x77;
  const PutOutcome put = PutBack(image, files);
  ASSERT_TRUE(put.result.ready) << testing::PrintToString(put.lines);
  EXPECT_TRUE(Untouched(put.image)[kMus04] == files[kMus04]);
}

TEST(PutImages, ASingleSidedDiskIsRefusedWithTheCauseOfEachFileOnHeadOne) {
  const Bytes image = StandardDisk(80, 1, 16, 1).Build();
  const PutOutcome put = PutBack(image, Untouched(StandardDisk(80, 2, 16, 1).Build()));
  EXPECT_FALSE(put.result.ready);
  const std::string cause =
      " not found: track %d is absent (the disk has no head-1 tracks: single-sided)";
  const auto line = [&](const char* name, const char* id, int track) {
    char text[200];
    std::snprintf(text, sizeof text, ("sorak: %s: sector %s" + cause).c_str(), name, id, track);
    return std::string(text);
  };
  EXPECT_EQ(put.lines, (std::vector<std::string>{
                           line("DRIVER", "1/1/1/1", 3), line("MUS00", "39/1/1/1", 79),
                           line("MUS01", "39/1/1/1", 79), line("MUS03", "37/1/1/1", 75),
                           line("MUS05", "38/1/1/1", 77), line("MUS07", "21/1/1/1", 43),
                           line("MUS08", "35/1/1/1", 71), "sorak: nothing written to new.d88"}));
  EXPECT_TRUE(put.image == image);
}

TEST(PutImages, NoDiskOrNoSuchDiskOrNoFileIsRefused) {
  const Bytes image = StandardDisk(80, 2, 16, 1).Build();
  const struct {
    const char* what;
    Bytes image;
    Files files;
    int disk;
    std::string line;
  } cases[] = {
      {"no disk", Bytes(100, 0x41), Untouched(image), 0,
       "sorak: image.d88: no disk found in the image"},
      {"no disk 1", image, Untouched(image), 1, "sorak: image.d88: no disk 1, the image holds 1"},
      {"no file", image, Files(kPlanSize), 0, "sorak: no file to put in ."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PutOutcome put = PutBack(c.image, c.files, c.disk);
    EXPECT_FALSE(put.result.ready);
    EXPECT_EQ(put.lines, (std::vector<std::string>{c.line, "sorak: nothing written to new.d88"}));
    EXPECT_TRUE(put.image == c.image);
  }
}

}  // namespace
