// Plans given as text, cut and put in-process: the built-in plan as a file
// is the built-in plan, raw images of whole disks, files that take part of
// a sector or share sectors, single-sided runs.
#include <core/extraction.h>
#include <core/put.h>
#include <d88reader/d88_image.h>
#include <gtest/gtest.h>
#include <plans/plan_text.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "sorak_outputs.h"
#include "test_files.h"
#include "test_images.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Lines;
using d88test::StandardDisk;

const uint8_t kNoBytes[1] = {0};

plans::Plan PlanOf(const std::string& text) {
  const plans::Parsed parsed =
      plans::Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_TRUE(parsed.ok) << parsed.line << ": " << parsed.what;
  return parsed.plan;
}

// A cut in memory: the files and every line, in order, with its kind.
struct Cut {
  ExtractionOutcome outcome = ExtractionOutcome::kNoDisk;
  std::vector<Bytes> files;
  std::vector<std::string> lines;
  int status = 0;
};

Cut CutWith(const Bytes& image, const plans::Plan* plan, int disk = 0) {
  auto reader = std::make_unique<D88Image>();
  reader->OpenMemory(image.empty() ? kNoBytes : image.data(), image.size());
  ExtractionRequest request;
  request.disk = disk;
  request.image = "image.d88";
  request.fileSize = int64_t(image.size());
  const ExtractionResult result =
      Extract(*reader, plan != nullptr ? *plan : plans::Builtin(), request);
  Cut cut;
  cut.outcome = result.outcome;
  cut.status = result.Status();
  for (const ExtractedFile& file : result.files)
    cut.files.emplace_back(file.bytes.begin(), file.bytes.end());
  for (const Line& line : result.lines) {
    cut.lines.push_back(std::to_string(int(line.kind)) + " " + std::to_string(line.file) + " " +
                        line.text);
  }
  return cut;
}

struct Put {
  bool ready = false;
  int status = 0;
  Bytes image;
  std::vector<std::string> lines;
};

// Puts files (absent where empty optional) back with plan.
Put PutWith(Bytes image, const plans::Plan* plan, const std::vector<const Bytes*>& files,
            int disk = 0) {
  std::vector<PutFile> given(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i] == nullptr) continue;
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
  const PutResult result =
      ::Put(image.data(), image.size(), plan != nullptr ? *plan : plans::Builtin(), given, request);
  Put put;
  put.ready = result.ready;
  put.status = result.status;
  put.image = std::move(image);
  for (const Line& line : result.lines) {
    put.lines.push_back(std::to_string(int(line.kind)) + " " + std::to_string(line.file) + " " +
                        line.text);
  }
  return put;
}

std::vector<d88test::NamedImage> EveryImageAndSeed() {
  std::vector<d88test::NamedImage> images = d88test::EveryTestImage();
  for (const auto& entry : fs::directory_iterator(FUZZ_CORPUS_DIR)) {
    images.push_back({entry.path().filename().string(), d88test::ReadFile(entry.path().string())});
  }
  return images;
}

TEST(PlanRun, TheBuiltinPlanGivenAsTextCutsAndPutsAsTheBuiltinPlan) {
  const plans::Plan asText = PlanOf(plans::BuiltinText());
  int images = 0;
  for (const auto& image : EveryImageAndSeed()) {
    SCOPED_TRACE(image.name);
    ++images;
    for (int disk : {0, 1}) {
      const Cut builtin = CutWith(image.bytes, nullptr, disk);
      const Cut given = CutWith(image.bytes, &asText, disk);
      EXPECT_EQ(given.outcome, builtin.outcome);
      EXPECT_EQ(given.status, builtin.status);
      EXPECT_EQ(given.files, builtin.files);
      EXPECT_EQ(given.lines, builtin.lines);
      if (builtin.files.empty()) continue;
      // The cut files back, one of them changed.
      std::vector<Bytes> edited = builtin.files;
      edited[4][17] ^= 0x5A;
      std::vector<const Bytes*> files;
      for (const Bytes& file : edited) files.push_back(&file);
      files[6] = nullptr;
      const Put a = PutWith(image.bytes, nullptr, files, disk);
      const Put b = PutWith(image.bytes, &asText, files, disk);
      EXPECT_EQ(b.ready, a.ready);
      EXPECT_EQ(b.status, a.status);
      EXPECT_EQ(b.lines, a.lines);
      EXPECT_TRUE(b.image == a.image);
    }
  }
  EXPECT_GT(images, 40);
}

// The whole disk in raw order: every sector of every track, one after the
// other, as the header-less images of other tools hold them.
Bytes RawImage(int cylinders, int heads, int sectors, int n) {
  Bytes raw;
  for (int track = 0; track < cylinders * heads; ++track) {
    for (int r = 1; r <= sectors; ++r) {
      const Bytes data = d88test::SectorData(heads == 2 ? track : 2 * track, r, 128 << n);
      raw.insert(raw.end(), data.begin(), data.end());
    }
  }
  return raw;
}

TEST(PlanRun, RawImagesOfWholeDisksGoOutAndBackByteForByte) {
  const struct {
    const char* what;
    Bytes image;
    std::string plan;
    Bytes raw;
    size_t size;
  } cases[] = {
      {"2D, 40 cylinders", StandardDisk(40, 2, 16, 1).Build(),
       "sectors 1-16\ngame.2d 0/0/1/1 327680\n", RawImage(40, 2, 16, 1), 327680},
      {"2HD, 77 cylinders of 8 x 1024", StandardDisk(77, 2, 8, 3).Build(),
       "sectors 1-8\ndisk.hdm 0/0/1/3 1261568\n", RawImage(77, 2, 8, 3), 1261568},
      {"single-sided, heads 1", StandardDisk(40, 1, 16, 1).Build(),
       "heads 1\nside.1d 0/0/1/1 163840\n", RawImage(40, 1, 16, 1), 163840},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.raw.size(), c.size);
    const plans::Plan plan = PlanOf(c.plan);
    const Cut cut = CutWith(c.image, &plan);
    ASSERT_EQ(cut.outcome, ExtractionOutcome::kFiles);
    EXPECT_EQ(cut.status, 0) << testing::PrintToString(cut.lines);
    ASSERT_EQ(cut.files.size(), 1u);
    EXPECT_TRUE(cut.files[0] == c.raw);
    // An edited raw image back into a copy of the D88: only those bytes.
    Bytes edited = c.raw;
    edited[0] ^= 0x01;
    edited[edited.size() / 2] ^= 0x02;
    edited.back() ^= 0x04;
    const Put put = PutWith(c.image, &plan, {&edited});
    ASSERT_TRUE(put.ready) << testing::PrintToString(put.lines);
    size_t differs = 0;
    for (size_t at = 0; at < c.image.size(); ++at) differs += put.image[at] != c.image[at];
    EXPECT_EQ(differs, 3u);
    EXPECT_TRUE(CutWith(put.image, &plan).files.at(0) == edited);
  }
}

TEST(PlanRun, ARunStopsAtTheFirstSectorItLacksAndSaysWhich) {
  // Track 0 of 26 sectors of 128 bytes, as many 2D disks have it.
  d88test::DiskBuilder disk = StandardDisk(40, 2, 16, 1);
  disk.Track(0, d88test::StandardTrack(0, 0, 26, 0));
  const plans::Plan plan = PlanOf("game.2d 0/0/1/1 327680\n");
  const Cut cut = CutWith(disk.Build(), &plan);
  ASSERT_EQ(cut.outcome, ExtractionOutcome::kNoneFound);
  EXPECT_EQ(cut.lines.at(1),
            "2 -1 sorak: image.d88: sector 0/0/1/1 not found: track 0 holds 26 sectors of size "
            "code 0 (128 bytes each)");
  // A plan of two lines takes such a disk whole.
  const plans::Plan two =
      PlanOf("sectors 1-26\nboot 0/0/1/0 3328\nsectors 1-16\nrest 0/1/1/1 323584\n");
  const Cut whole = CutWith(disk.Build(), &two);
  EXPECT_EQ(whole.status, 0) << testing::PrintToString(whole.lines);
}

TEST(PlanRun, PartsOfSectorsPutOnlyTheirBytesAndPackedFilesNeverConflict) {
  const Bytes image = StandardDisk(80, 2, 16, 1).Build();
  const Bytes run = d88test::RunData(2, 1, 1024);
  // a and b share sector 1/0/1 but no byte of it; p starts 10 bytes into
  // 1/0/2 and ends 30 bytes into 1/0/3; w and x share all of 1/0/4.
  const plans::Plan plan = PlanOf(
      "a 1/0/1/1 100\nb 1/0/1/1 100 skip=100\np 1/0/2/1 276 skip=10\n"
      "w 1/0/3/1 512\nx 1/0/4/1 256\n");
  const Cut cut = CutWith(image, &plan);
  ASSERT_EQ(cut.status, 0) << testing::PrintToString(cut.lines);
  EXPECT_EQ(cut.files[0], Bytes(run.begin(), run.begin() + 100));
  EXPECT_EQ(cut.files[1], Bytes(run.begin() + 100, run.begin() + 200));
  EXPECT_EQ(cut.files[2], Bytes(run.begin() + 266, run.begin() + 542));

  std::vector<Bytes> edited = cut.files;
  edited[0][99] ^= 0x11;  // the last byte of a, next to b's first
  edited[1][0] ^= 0x22;
  edited[2][0] ^= 0x33;
  edited[2][275] ^= 0x44;
  std::vector<const Bytes*> files;
  for (const Bytes& file : edited) files.push_back(&file);
  files[3] = files[4] = nullptr;
  const Put put = PutWith(image, &plan, files);
  ASSERT_TRUE(put.ready) << testing::PrintToString(put.lines);
  const Bytes again = CutWith(put.image, &plan).files[0];
  EXPECT_EQ(again, edited[0]);
  EXPECT_EQ(CutWith(put.image, &plan).files[1], edited[1]);
  EXPECT_EQ(CutWith(put.image, &plan).files[2], edited[2]);
  size_t differs = 0;
  for (size_t at = 0; at < image.size(); ++at) differs += put.image[at] != image[at];
  EXPECT_EQ(differs, 4u);

  // Two files that change the sector they share in different ways: even
  // different bytes of it.
  std::vector<Bytes> both = cut.files;
  both[3][256 + 1] ^= 0x01;
  both[4][2] ^= 0x02;
  std::vector<const Bytes*> shared = {nullptr, nullptr, nullptr, &both[3], &both[4]};
  const Put refused = PutWith(image, &plan, shared);
  EXPECT_FALSE(refused.ready);
  EXPECT_EQ(refused.lines.front(), "2 4 sorak: w and x change sector 1/0/4/1 in different ways");
  // The same change through both is one change.
  both[4][1] = both[3][256 + 1];
  both[4][2] = cut.files[4][2];
  const Put agreed = PutWith(image, &plan, shared);
  ASSERT_TRUE(agreed.ready) << testing::PrintToString(agreed.lines);
}

TEST(PlanRun, EditedCutsOfEveryTestImageGoRoundWithAPlan) {
  const plans::Plan plan = PlanOf(
      "sectors 1-16\nhead 1/0/1/1 100\ntail 1/0/1/1 156 skip=100\n"
      "mid 2/1/3/1 1000 skip=17\nlong 38/0/16/1 4096\n");
  int round = 0;
  for (const auto& image : EveryImageAndSeed()) {
    SCOPED_TRACE(image.name);
    const Cut cut = CutWith(image.bytes, &plan);
    if (cut.outcome != ExtractionOutcome::kFiles) continue;
    std::vector<Bytes> edited = cut.files;
    for (Bytes& file : edited) file[file.size() / 2] ^= 0x5A;
    std::vector<const Bytes*> files;
    for (const Bytes& file : edited) files.push_back(&file);
    const Put put = PutWith(image.bytes, &plan, files);
    bool whole = true;
    for (const std::string& line : cut.lines) {
      whole = whole && line.find("the rest filled with zeros") == std::string::npos;
    }
    if (!put.ready) {
      // Refused only for what the image lacks, for overlapping data, or for
      // files that a table makes share sectors.
      const std::string& why = put.lines.front();
      EXPECT_TRUE(!whole || why.find(" overlaps ") != std::string::npos ||
                  why.find(" in different ways") != std::string::npos)
          << testing::PrintToString(put.lines);
      continue;
    }
    ++round;
    EXPECT_EQ(CutWith(put.image, &plan).files, edited);
  }
  EXPECT_GT(round, 10);
}

}  // namespace
