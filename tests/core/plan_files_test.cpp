// Every file of a plan planned at once: the runs are exactly those each
// file's own run gives, over every test image and random runs of every
// shape, and the cost is one read of each track whatever the files.
#include <core/extraction.h>
#include <core/put.h>
#include <d88reader/d88_image.h>
#include <gtest/gtest.h>
#include <plans/plan_run.h>
#include <plans/plan_text.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "sector_record_compare.h"
#include "test_images.h"

namespace {

using d88test::Bytes;

// Runs of every shape, most of them on the tracks a disk holds, some that
// start past the range, past the last track or with values no run takes.
std::vector<plans::Run> RandomRuns(std::mt19937& random, int count) {
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<plans::Run> entries;
  for (int i = 0; i < count; ++i) {
    plans::Run e;
    e.c = pick(0, 9) == 0 ? pick(0, 300) : pick(0, 81);
    e.h = pick(0, 9) == 0 ? pick(0, 3) : pick(0, 1);
    e.shape.firstSector = pick(0, 4) == 0 ? pick(1, 30) : 1;
    e.shape.lastSector = e.shape.firstSector + (pick(0, 4) == 0 ? pick(0, 30) : 15);
    e.shape.heads = pick(0, 19) == 0 ? pick(0, 3) : pick(1, 2);
    e.r = pick(0, 9) == 0 ? pick(0, 300) : pick(e.shape.firstSector, e.shape.lastSector);
    e.n = pick(0, 19) == 0 ? pick(-1, 24) : pick(0, 2) == 0 ? pick(0, 3) : 1;
    e.length = pick(0, 3) == 0 ? pick(1, 600) : pick(1, 200000);
    e.skip = pick(0, 3) == 0 ? pick(0, 127) : 0;
    entries.push_back(e);
  }
  return entries;
}

void ExpectSameRun(const plans::PlannedRun& got, const plans::PlannedRun& want) {
  EXPECT_EQ(got.want, want.want);
  EXPECT_EQ(got.outcome.stored, want.outcome.stored);
  EXPECT_EQ(got.outcome.spans, want.outcome.spans);
  EXPECT_EQ(got.outcome.taken, want.outcome.taken);
  EXPECT_EQ(got.outcome.endTrack, want.outcome.endTrack);
  EXPECT_EQ(got.outcome.endC, want.outcome.endC);
  EXPECT_EQ(got.outcome.endH, want.outcome.endH);
  EXPECT_EQ(got.outcome.endR, want.outcome.endR);
  ASSERT_EQ(got.spans.size(), want.spans.size());
  for (size_t k = 0; k < got.spans.size(); ++k) {
    EXPECT_EQ(got.spans[k].track, want.spans[k].track) << k;
    EXPECT_EQ(got.spans[k].record, want.spans[k].record) << k;
    EXPECT_EQ(got.spans[k].length, want.spans[k].length) << k;
    EXPECT_EQ(got.spans[k].whole, want.spans[k].whole) << k;
  }
}

TEST(PlanFiles, EveryRunIsTheOneItsFileAloneGives) {
  std::mt19937 random(20270101);
  auto image = std::make_unique<D88Image>();
  int found = 0, crossed = 0;
  for (const d88test::NamedImage& named : d88test::EveryTestImage()) {
    SCOPED_TRACE(named.name);
    ASSERT_TRUE(image->OpenMemory(named.bytes.data(), named.bytes.size()));
    const int disks = image->GetDiskCount() < 2 ? image->GetDiskCount() : 2;
    for (int disk = 0; disk < disks; ++disk) {
      const std::vector<plans::Run> entries = RandomRuns(random, 60);
      ASSERT_TRUE(image->SelectDisk(disk));
      const std::vector<plans::PlannedRun> together = plans::PlanRuns(*image, entries);
      ASSERT_EQ(together.size(), entries.size());
      for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameRun(together[i], plans::PlanRun(*image, entries[i]));
        found += together[i].outcome.spans > 0;
        crossed += together[i].spans.size() > 1 &&
                   together[i].spans.back().track != together[i].spans.front().track;
      }
    }
  }
  // Enough of them find sectors, and cross tracks, to show.
  EXPECT_GT(found, 400);
  EXPECT_GT(crossed, 200);
  // The built-in plan, as cutting takes it.
  const Bytes sample = d88test::SampleImage();
  ASSERT_TRUE(image->OpenMemory(sample.data(), sample.size()));
  ASSERT_TRUE(image->SelectDisk(0));
  const std::vector<plans::PlannedFile> builtin = plans::PlanFiles(*image, plans::Builtin());
  for (size_t i = 0; i < builtin.size(); ++i) {
    const plans::File& file = plans::Builtin().files[i];
    ASSERT_EQ(builtin[i].runs.size(), 1u);
    ExpectSameRun(builtin[i].runs.front(), plans::PlanRun(*image, file.runs.front()));
    EXPECT_EQ(builtin[i].got, file.length);
    EXPECT_EQ(builtin[i].shortRun, -1);
  }
}

// Every table entry 16 bytes apart in one chain of headers counting 65,535,
// which holds every track's 16 sectors of 128 bytes: each track's walk finds
// them all. A plan whose files each cross 32 tracks would read each track
// once per file; planned together, it reads each once.
TEST(PlanFiles, ATrackIsReadOnceWhateverTheNumberOfFiles) {
  const Bytes bytes = d88test::OneChainForEveryTrack(300);
  auto image = std::make_unique<D88Image>();
  ASSERT_TRUE(image->OpenMemory(bytes.data(), bytes.size()));
  ASSERT_TRUE(image->SelectDisk(0));

  plans::PlanCost first;
  for (const int files : {50, 200, 1024}) {
    SCOPED_TRACE(files);
    std::string text = "sectors 1-16\n";
    for (int i = 0; i < files; ++i) {
      text += "s" + std::to_string(i) + " " + std::to_string(i % 50) + "/0/1/0 65536\n";
    }
    const plans::Parsed parsed =
        plans::Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_TRUE(parsed.ok) << parsed.what;
    plans::PlanCost cost;
    const std::vector<plans::PlannedFile> planned = plans::PlanFiles(*image, parsed.plan, &cost);
    // Cylinders 0 to 49 and the 32 tracks after each: tracks 0 to 129.
    EXPECT_EQ(cost.trackReads, 130);
    if (files == 50) first = cost;
    EXPECT_EQ(cost.records, first.records);
    for (size_t i = 0; i < planned.size(); i += 97) {
      const plans::PlannedRun& run = planned[i].runs.front();
      EXPECT_EQ(run.outcome.taken, 65536);
      const int track = 2 * int(i % 50);
      EXPECT_EQ(run.spans.front().record.id.c, track / 2);
      EXPECT_EQ(run.spans.back().track, track + 31);
      ExpectSameRun(run, plans::PlanRun(*image, parsed.plan.files[i].runs.front()));
    }
  }
}

}  // namespace

namespace {

// A file of three runs on a standard disk of 16 sectors of 256 bytes:
// 300 bytes from 1/0/1, 100 bytes from 5/1/3 after a skip of 7, then 512
// bytes from 2/0/16, so its bytes come from three places in that order.
plans::File ThreeRuns() {
  plans::File file = plans::OneRunFile("parts/three.bin", 1, 0, 1, 1, 300);
  file.runs.push_back(plans::OneRunFile("", 5, 1, 3, 1, 100, 7).runs.front());
  file.runs.push_back(plans::OneRunFile("", 2, 0, 16, 1, 512).runs.front());
  file.length = 300 + 100 + 512;
  return file;
}

Bytes ThreeRunsBytes() {
  const Bytes second = d88test::RunData(11, 3, 107);
  return d88test::Concat({d88test::RunData(2, 1, 300), Bytes(second.begin() + 7, second.end()),
                          d88test::RunData(4, 16, 512)});
}

struct Extracted {
  ExtractionResult result;
  std::vector<std::string> said;
};

Extracted CutOut(const Bytes& image, const plans::Plan& plan) {
  auto reader = std::make_unique<D88Image>();
  EXPECT_TRUE(reader->OpenMemory(image.data(), image.size()));
  ExtractionRequest request;
  request.image = "image.d88";
  Extracted out{Extract(*reader, plan, request), {}};
  for (const Line& line : out.result.lines) out.said.push_back(line.text);
  return out;
}

}  // namespace

// A file's bytes are its runs' in order; the first run that stops ends it
// with that run's cause; a maker's own cause ends a file past its runs.
TEST(PlanFiles, AFileOfSeveralRunsIsCutRunByRunAndStopsAtTheFirstThatStops) {
  const Bytes disk = d88test::StandardDisk(80, 2, 16, 1).Build();
  plans::Plan plan;
  plan.files.push_back(ThreeRuns());
  plans::File broken = ThreeRuns();
  broken.path = "broken";
  broken.runs[1].c = 90;  // no such cylinder: the second run takes nothing
  plan.files.push_back(broken);
  plans::File past = plans::OneRunFile("past", 1, 0, 1, 1, 256);
  past.length = 1000;
  past.cause = "the chain ends at cluster 7, marked free";
  plan.files.push_back(past);

  const Extracted cut = CutOut(disk, plan);
  ASSERT_EQ(cut.result.outcome, ExtractionOutcome::kFiles);
  const auto bytesOf = [&cut](size_t i) {
    return Bytes(cut.result.files[i].bytes.begin(), cut.result.files[i].bytes.end());
  };
  EXPECT_EQ(bytesOf(0), ThreeRunsBytes());
  Bytes firstOnly = d88test::RunData(2, 1, 300);
  firstOnly.resize(912, 0);
  EXPECT_EQ(bytesOf(1), firstOnly);
  Bytes sector = d88test::SectorData(2, 1, 256);
  sector.resize(1000, 0);
  EXPECT_EQ(bytesOf(2), sector);
  EXPECT_EQ(cut.said, (std::vector<std::string>{
                          "cutting ... parts/three.bin",
                          "cutting ... broken",
                          "sorak: broken: 300 of 912 bytes read, the rest filled with zeros",
                          "sorak: broken: sector 90/1/3/1 not found: track 181 is absent",
                          "cutting ... past",
                          "sorak: past: 256 of 1000 bytes read, the rest filled with zeros",
                          "sorak: past: the chain ends at cluster 7, marked free",
                      }));
  EXPECT_EQ(cut.result.Status(), kExitIncomplete);
}

// A put writes each run's bytes where cutting read them, and refuses a
// file its runs do not hold whole, with the same cause.
TEST(PlanFiles, AFileOfSeveralRunsGoesBackWhereItsRunsLie) {
  const Bytes disk = d88test::StandardDisk(80, 2, 16, 1).Build();
  plans::Plan plan;
  plan.files.push_back(ThreeRuns());
  Bytes edited = ThreeRunsBytes();
  for (const size_t at :
       {size_t(0), size_t(299), size_t(300), size_t(399), size_t(400), size_t(911)}) {
    edited[at] ^= 0x5A;
  }
  std::vector<PutFile> files(1);
  files[0].state = PutFileState::kPresent;
  files[0].size = int64_t(edited.size());
  files[0].bytes = ByteSpan{edited.data(), edited.size()};
  PutRequest request;
  request.diskChosen = true;
  request.image = "image.d88";
  request.folder = ".";
  request.newImage = "new.d88";
  Bytes image = disk;
  const PutResult put = Put(image.data(), image.size(), plan, files, request);
  ASSERT_TRUE(put.ready);
  const Extracted back = CutOut(image, plan);
  ASSERT_EQ(back.result.files.size(), 1u);
  EXPECT_EQ(Bytes(back.result.files[0].bytes.begin(), back.result.files[0].bytes.end()), edited);
  // Every other byte of the image is as it was.
  size_t changed = 0;
  for (size_t i = 0; i < image.size(); ++i) changed += image[i] != disk[i];
  EXPECT_EQ(changed, 6u);

  plans::Plan past;
  past.files.push_back(plans::OneRunFile("past", 1, 0, 1, 1, 256));
  past.files[0].length = 300;
  past.files[0].cause = "the chain ends at cluster 7, marked free";
  Bytes three(300, 0x33);
  files[0].size = 300;
  files[0].bytes = ByteSpan{three.data(), three.size()};
  Bytes untouched = disk;
  const PutResult refused = Put(untouched.data(), untouched.size(), past, files, request);
  EXPECT_FALSE(refused.ready);
  EXPECT_EQ(untouched, disk);
  ASSERT_GE(refused.lines.size(), 2u);
  EXPECT_EQ(refused.lines[0].text, "sorak: past: the chain ends at cluster 7, marked free");
  EXPECT_EQ(refused.lines.back().text, "sorak: nothing written to new.d88");
}
