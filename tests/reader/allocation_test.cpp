// Reading a good image allocates nothing: the reader's records of its
// walks fit inside the instance.
#include <gtest/gtest.h>

#include <vector>

#include "image_fixture.h"

// Allocations made so far (allocation_counter.cpp).
long AllocationCount();

namespace {

using d88test::Bytes;

using AllocationTest = ImageSourceTest;
D88_INSTANTIATE_SOURCES(AllocationTest);

TEST_P(AllocationTest, ReadingAGoodImageAllocatesNothing) {
  const Bytes bytes = d88test::StandardDisk(80, 2, 16, 1).Build();
  d88test::WriteFile(m_path, bytes);
  auto image = std::make_unique<D88Image>();
  std::vector<uint8_t> dst(4096);
  std::vector<SectorRecord> records(64);
  std::vector<D88Image::RunSpan> spans(16);
  uint8_t ids[256];
  int64_t total = 0;
  bool ok = true;

  const long before = AllocationCount();
  for (int round = 0; round < 2; ++round) {
    ok = ok && (m_source == ImageSource::kFile ? image->Open(m_path.c_str())
                                               : image->OpenMemory(bytes.data(), bytes.size()));
    ok = ok && image->SelectDisk(0);
    for (int track = 0; track < 160; ++track) {
      total += image->ReadSectors(track, track / 2, track % 2, 1, 1, dst.data(), 4096);
      total += image->ReadTrackRecords(track, records.data(), 64).stored;
      total += image->ReadTrackIds(track, ids, 256);
      total += image->GetRunSpans(track, track / 2, track % 2, 1, 1, 4096, spans.data(), 16).taken;
      SectorRecord record;
      ok = ok && image->FindSector(track, track / 2, track % 2, 16, 1, &record);
    }
  }
  ok = ok && image->Open(nullptr);
  const long during = AllocationCount() - before;

  EXPECT_TRUE(ok);
  EXPECT_EQ(total, 2 * 160 * (4096 + 16 + 64 + 4096));
  EXPECT_EQ(during, 0);
}

TEST_P(AllocationTest, RecordsPastTheInstancesOwnRoomAreAllocated) {
  // 160 tracks of 32 sectors: more headers than the instance holds.
  const Bytes bytes = d88test::StandardDisk(80, 2, 32, 0).Build();
  D88Image& image = OpenDisk(bytes);
  const long before = AllocationCount();
  std::vector<SectorRecord> records(40);
  int64_t walked = 0;
  for (int track = 0; track < 160; ++track) {
    walked += image.ReadTrackRecords(track, records.data(), 40).walked;
  }
  EXPECT_EQ(walked, 160 * 32);
  EXPECT_GT(AllocationCount() - before, 0);
  uint8_t dst[128];
  EXPECT_EQ(image.ReadSector(159, 79, 1, 32, 0, dst, 128), 128);
  EXPECT_EQ(Bytes(dst, dst + 128), d88test::SectorData(159, 32, 128));
}

// One chain of 3,124 headers that every table entry points into, 16 bytes
// apart, each walk 3,000 headers long: recorded once, the chain fits inside
// the instance, where a record of each walk would take 164 times as much.
TEST_P(AllocationTest, AChainThatEveryTrackWalksIsRecordedOnce) {
  std::vector<d88test::Sector> chain;
  for (int i = 0; i < 3124; ++i) {
    d88test::Sector s;
    s.c = i & 0xFF;
    s.h = i >> 8;
    s.r = 0xEE;
    s.n = 0;
    s.count = 3000;
    chain.push_back(s);
  }
  d88test::DiskBuilder disk;
  disk.Track(0, chain);
  for (int t = 1; t < 164; ++t) disk.TableEntry(t, disk.TrackOffset(0) + 16 * uint32_t(t));
  D88Image& image = OpenDisk(disk.Build());
  int64_t walked = 0;
  const long before = AllocationCount();
  for (int round = 0; round < 2; ++round) {
    for (int track = 0; track < 164; ++track) {
      walked += image.ReadTrackRecords(track, nullptr, 0).walked;
      SectorRecord record;
      EXPECT_EQ(image.FindSector(track, track & 0xFF, 0, 0xEE, 0, &record), track < 256);
    }
  }
  EXPECT_EQ(AllocationCount() - before, 0);
  // Tracks 0 to 124 walk 3,000 headers each; the rest reach the disk's end.
  int64_t want = 0;
  for (int track = 0; track < 164; ++track) want += track <= 124 ? 3000 : 3124 - track;
  EXPECT_EQ(walked, 2 * want);
}

}  // namespace
