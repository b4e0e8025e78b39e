// Every file of a plan planned at once: the runs are exactly those each
// file's own run gives, over every test image and random runs of every
// shape, and the cost is one read of each track whatever the files.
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
std::vector<plans::Entry> RandomEntries(std::mt19937& random, int count) {
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<plans::Entry> entries;
  for (int i = 0; i < count; ++i) {
    plans::Entry e;
    e.name = "f" + std::to_string(i);
    e.c = pick(0, 9) == 0 ? pick(0, 300) : pick(0, 81);
    e.h = pick(0, 9) == 0 ? pick(0, 3) : pick(0, 1);
    e.track = 2 * e.c + e.h;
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

void ExpectSameRun(const plans::FileRun& got, const plans::FileRun& want) {
  EXPECT_EQ(got.want, want.want);
  EXPECT_EQ(got.plan.stored, want.plan.stored);
  EXPECT_EQ(got.plan.spans, want.plan.spans);
  EXPECT_EQ(got.plan.taken, want.plan.taken);
  EXPECT_EQ(got.plan.endTrack, want.plan.endTrack);
  EXPECT_EQ(got.plan.endC, want.plan.endC);
  EXPECT_EQ(got.plan.endH, want.plan.endH);
  EXPECT_EQ(got.plan.endR, want.plan.endR);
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
      const std::vector<plans::Entry> entries = RandomEntries(random, 60);
      ASSERT_TRUE(image->SelectDisk(disk));
      const std::vector<plans::FileRun> together = plans::PlanFiles(*image, entries);
      ASSERT_EQ(together.size(), entries.size());
      for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].name);
        ExpectSameRun(together[i], plans::PlanFile(*image, entries[i]));
        found += together[i].plan.spans > 0;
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
  const std::vector<plans::FileRun> builtin = plans::PlanFiles(*image, plans::Builtin().files);
  for (size_t i = 0; i < builtin.size(); ++i) {
    ExpectSameRun(builtin[i], plans::PlanFile(*image, plans::Builtin().files[i]));
    EXPECT_EQ(builtin[i].plan.taken, plans::Builtin().files[i].length);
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
    const std::vector<plans::FileRun> runs = plans::PlanFiles(*image, parsed.plan.files, &cost);
    // Cylinders 0 to 49 and the 32 tracks after each: tracks 0 to 129.
    EXPECT_EQ(cost.trackReads, 130);
    if (files == 50) first = cost;
    EXPECT_EQ(cost.records, first.records);
    for (size_t i = 0; i < runs.size(); i += 97) {
      EXPECT_EQ(runs[i].plan.taken, 65536);
      const int track = 2 * int(i % 50);
      EXPECT_EQ(runs[i].spans.front().record.id.c, track / 2);
      EXPECT_EQ(runs[i].spans.back().track, track + 31);
      ExpectSameRun(runs[i], plans::PlanFile(*image, parsed.plan.files[i]));
    }
  }
}

}  // namespace
