// The reader walks each track once and answers later lookups from what it
// found; these cases would show a record used for the wrong track or disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "image_fixture.h"
#include "sector_record_compare.h"

namespace {

using d88test::Bytes;
using d88test::DiskBuilder;
using d88test::Sector;
using d88test::SectorData;

// Sectors 0/0/1/1 to 0/0/count/1 whose bytes tell `tag` apart.
std::vector<Sector> SameIds(int tag, int count) {
  std::vector<Sector> sectors;
  for (int r = 1; r <= count; ++r) {
    Sector s;
    s.r = r;
    s.data = SectorData(tag, r, 256);
    sectors.push_back(s);
  }
  return sectors;
}

using TrackWalkTest = ImageSourceTest;
D88_INSTANTIATE_SOURCES(TrackWalkTest);

TEST_P(TrackWalkTest, LookupsThatAlternateBetweenTracksKeepThemApart) {
  // Tracks 2, 3 and 4 hold the same identifiers with different bytes.
  DiskBuilder disk;
  disk.Track(2, SameIds(2, 8)).Track(3, SameIds(3, 8)).Track(4, SameIds(4, 5));
  D88Image& image = OpenDisk(disk.Build());
  Bytes dst(256);
  for (int round = 0; round < 2; ++round) {
    for (int r = 1; r <= 8; ++r) {
      for (int track : {2, 4, 3}) {
        SCOPED_TRACE(testing::Message() << "round " << round << " track " << track << " r " << r);
        const bool there = track != 4 || r <= 5;
        ASSERT_EQ(image.ReadSector(track, 0, 0, r, 1, dst.data(), 256), there ? 256 : 0);
        if (there) {
          EXPECT_EQ(dst, SectorData(track, r, 256));
        }
        SectorRecord record{};
        ASSERT_EQ(image.FindSector(track, 0, 0, r, 1, &record), there);
        if (there) {
          EXPECT_EQ(record.dataOffset,
                    int64_t(disk.TrackOffset(track)) + (r - 1) * (16 + 256) + 16);
        }
      }
    }
  }
  SectorRecord records[10];
  EXPECT_EQ(image.ReadTrackRecords(4, records, 10).walked, 5);
  EXPECT_EQ(image.ReadTrackRecords(3, records, 10).walked, 8);
}

TEST_P(TrackWalkTest, TracksThatShareATableEntryReadTheSameSectors) {
  DiskBuilder disk;
  disk.Track(2, SameIds(2, 4)).Track(3, SameIds(3, 4));
  // Track 9 points at track 2; track 10 at track 3's last header.
  disk.TableEntry(9, disk.TrackOffset(2)).TableEntry(10, disk.TrackOffset(3) + 3 * (16 + 256));
  D88Image& image = OpenDisk(disk.Build());
  Bytes dst(256);
  for (int track : {9, 2, 10, 3, 9}) {
    SCOPED_TRACE(track);
    const int data = track == 9 ? 2 : track == 10 ? 3 : track;
    for (int r = 1; r <= 4; ++r) {
      const bool there = track != 10 || r == 4;
      ASSERT_EQ(image.ReadSector(track, 0, 0, r, 1, dst.data(), 256), there ? 256 : 0) << r;
      if (there) {
        EXPECT_EQ(dst, SectorData(data, r, 256)) << r;
      }
    }
  }
  uint8_t ids[64];
  EXPECT_EQ(image.ReadTrackIds(10, ids, 64), 4);
  SectorRecord records[8];
  const TrackRecords shared = image.ReadTrackRecords(10, records, 8);
  EXPECT_EQ(shared.walked, 1);  // the one header counts 4: it ends nowhere else
  EXPECT_EQ(shared.end, TrackEnd::kDiskEnd);
}

TEST_P(TrackWalkTest, SelectingADiskForgetsTheWalksOfTheOther) {
  // Both disks lay their tracks out at the same offsets; only the bytes differ.
  DiskBuilder a, b;
  a.Track(0, SameIds(10, 4)).Track(1, SameIds(11, 4));
  b.Track(0, SameIds(20, 3)).Track(1, SameIds(21, 4));
  D88Image& image = Open(d88test::Concat({a.Build(), b.Build()}));
  Bytes dst(256);
  for (int round = 0; round < 3; ++round) {
    for (int disk : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "round " << round << " disk " << disk);
      ASSERT_TRUE(image.SelectDisk(disk));
      ASSERT_EQ(image.ReadSector(0, 0, 0, 2, 1, dst.data(), 256), 256);
      EXPECT_EQ(dst, SectorData(disk == 0 ? 10 : 20, 2, 256));
      EXPECT_EQ(image.ReadSector(0, 0, 0, 4, 1, dst.data(), 256), disk == 0 ? 256 : 0);
      SectorRecord records[8];
      EXPECT_EQ(image.ReadTrackRecords(0, records, 8).walked, disk == 0 ? 4 : 3);
      EXPECT_EQ(records[0].dataOffset, int64_t(disk == 0 ? 0 : a.Build().size()) + 0x2B0 + 16);
    }
  }
}

// More headers than the records may hold (16 MiB): past the bound, tracks
// are walked for every lookup, with the same results.
TEST_P(TrackWalkTest, TracksPastTheBoundOfTheRecordsReadTheSame) {
  constexpr int kTracks = 40;
  constexpr int kHeaders = 0xFFFF;  // the most a count lets a walk reach
  const int64_t trackBytes = int64_t(kHeaders) * 16 + 16 + 256;
  Bytes bytes(size_t(0x2B0 + kTracks * trackBytes), 0);
  for (int t = 0; t < kTracks; ++t) {
    const size_t start = size_t(0x2B0 + t * trackBytes);
    for (size_t k = 0; k < 4; ++k) bytes[0x20 + 4 * size_t(t) + k] = uint8_t(start >> (8 * k));
    // 0xFFFF junk headers with no data; the last is sector 1, with data.
    for (int i = 0; i < kHeaders; ++i) {
      uint8_t* h = bytes.data() + start + 16 * size_t(i);
      h[0] = uint8_t(t);
      h[2] = uint8_t(i == kHeaders - 1 ? 1 : 0xFF);
      h[3] = 1;
      h[4] = 0xFF;
      h[5] = 0xFF;
      if (i == kHeaders - 1) h[0x0F] = 1;  // 256 data bytes
    }
    const Bytes data = SectorData(t, 1, 256);
    std::copy(data.begin(), data.end(), bytes.begin() + long(start + 16 * size_t(kHeaders)));
  }
  const size_t size = bytes.size();
  for (size_t k = 0; k < 4; ++k) bytes[0x1C + k] = uint8_t(size >> (8 * k));
  D88Image& image = OpenDisk(bytes);
  Bytes dst(256);
  for (int round = 0; round < 2; ++round) {
    for (int t = 0; t < kTracks; ++t) {
      SCOPED_TRACE(testing::Message() << "round " << round << " track " << t);
      ASSERT_EQ(image.ReadSector(t, t, 0, 1, 1, dst.data(), 256), 256);
      ASSERT_EQ(dst, SectorData(t, 1, 256));
    }
  }
  const TrackRecords last = image.ReadTrackRecords(kTracks - 1, nullptr, 0);
  EXPECT_EQ(last.walked, kHeaders);
  EXPECT_EQ(last.end, TrackEnd::kCount);
}

// A header with no data and an identifier no run asks for (n 0).
Sector Junk(int index, int count) {
  Sector s;
  s.c = (index >> 8) & 0xFF;
  s.h = index >> 16;
  s.r = index & 0xFF;
  s.n = 0;
  s.count = count;
  return s;
}

// Track 0: a chain of 70,000 headers, the first counting 2 and the rest 1,
// so that no count ends its walk. Tracks 2 to 19 start 16 bytes apart in a
// second chain of headers that count 0xFFFF (65,535 headers a walk), whose
// headers 100 to 163 are the 16 sectors of tracks 16 to 19 each.
struct Chains {
  DiskBuilder disk;
  int64_t limitChain;  // file offset of track 0's first header
};
Chains TwoChains() {
  std::vector<Sector> limit;
  for (int i = 0; i < 70000; ++i) limit.push_back(Junk(i, i == 0 ? 2 : 1));
  std::vector<Sector> apart;
  for (int i = 0; i < 100; ++i) apart.push_back(Junk(i, 0xFFFF));
  for (int track = 16; track < 20; ++track) {
    for (Sector s : d88test::StandardTrack(track / 2, track % 2, 16, 1)) {
      s.count = 0xFFFF;
      apart.push_back(s);
    }
  }
  for (int i = 164; i < 65600; ++i) apart.push_back(Junk(i, 0xFFFF));
  Chains chains;
  chains.disk.Track(0, limit).Track(2, apart);
  for (int t = 3; t < 20; ++t) {
    chains.disk.TableEntry(t, chains.disk.TrackOffset(2) + 16 * uint32_t(t - 2));
  }
  chains.limitChain = chains.disk.TrackOffset(0);
  return chains;
}

// Whatever the counts say, a walk ends after 65,536 headers, with the same
// answers from a track's record and from a walk past the records' bound.
TEST_P(TrackWalkTest, AWalkStopsAfter65536Headers) {
  const Chains chains = TwoChains();
  const Bytes bytes = chains.disk.Build();
  for (bool recordsFull : {false, true}) {
    SCOPED_TRACE(recordsFull ? "track 0 walked past the records' bound" : "track 0 recorded");
    D88Image& image = OpenDisk(bytes);
    // 16 walks of 65,535 headers leave no room for one of 65,536.
    if (recordsFull) {
      for (int t = 2; t < 18; ++t) ASSERT_EQ(image.ReadTrackRecords(t, nullptr, 0).walked, 65535);
    }
    for (int round = 0; round < 2; ++round) {
      const TrackRecords walk = image.ReadTrackRecords(0, nullptr, 0);
      EXPECT_EQ(walk.walked, 65536);
      EXPECT_EQ(walk.end, TrackEnd::kHeaderLimit);
      SectorRecord last;
      ASSERT_TRUE(image.FindSector(0, 255, 0, 255, 0, &last));  // header 65,535
      EXPECT_EQ(last.dataOffset, chains.limitChain + 65535 * 16 + 16);
      EXPECT_FALSE(image.FindSector(0, 0, 1, 0, 0, nullptr));  // header 65,536
      std::vector<uint8_t> ids(70000 * 4);
      EXPECT_EQ(image.ReadTrackIds(0, ids.data(), int(ids.size())), 65536 * 4);
    }
  }
}

// Past the records' bound a run still reads each sector as stored (it walks
// each track once for all of them), and its spans are those of a run whose
// tracks were recorded.
TEST_P(TrackWalkTest, ARunPastTheRecordsBoundReadsAsStored) {
  const Bytes bytes = TwoChains().disk.Build();
  D88Image recorded;
  ASSERT_TRUE(recorded.OpenMemory(bytes.data(), bytes.size()));
  ASSERT_TRUE(recorded.SelectDisk(0));
  std::vector<D88Image::RunSpan> want(70);
  const D88Image::RunOutcome wantPlan =
      recorded.GetRunSpans(16, 8, 0, 1, 1, 4 * 4096, want.data(), int(want.size()));
  ASSERT_EQ(wantPlan.taken, 4 * 4096);

  D88Image& image = OpenDisk(bytes);
  // Tracks 2 to 16 and track 0 fill the records: 17 to 19 stay unrecorded.
  ASSERT_EQ(image.ReadTrackRecords(0, nullptr, 0).walked, 65536);
  for (int t = 2; t < 17; ++t) ASSERT_EQ(image.ReadTrackRecords(t, nullptr, 0).walked, 65535);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Bytes dst(4 * 4096);
    ASSERT_EQ(image.ReadSectors(16, 8, 0, 1, 1, dst.data(), int(dst.size())), 4 * 4096);
    EXPECT_EQ(dst, d88test::RunData(16, 1, 4 * 4096));
    std::vector<D88Image::RunSpan> got(70);
    const D88Image::RunOutcome plan =
        image.GetRunSpans(16, 8, 0, 1, 1, 4 * 4096, got.data(), int(got.size()));
    EXPECT_EQ(plan.taken, wantPlan.taken);
    ASSERT_EQ(plan.stored, wantPlan.stored);
    for (int i = 0; i < plan.stored; ++i) {
      EXPECT_EQ(got[size_t(i)].track, want[size_t(i)].track) << i;
      EXPECT_EQ(got[size_t(i)].record.dataOffset, want[size_t(i)].record.dataOffset) << i;
      EXPECT_EQ(got[size_t(i)].length, want[size_t(i)].length) << i;
    }
    EXPECT_EQ(plan.endTrack, 20);
    EXPECT_EQ(plan.endC, 10);
  }
}

// Headers a window or more apart, as in a chain of long junk sectors, are
// read on their own; the sectors between and after them read as stored.
TEST_P(TrackWalkTest, HeadersFarApartReadAsStored) {
  std::vector<Sector> track;
  for (int j = 0; j < 5; ++j) {
    Sector junk;
    junk.c = 0xFF;
    junk.r = j;
    junk.dataSize = 0xFFFF;
    junk.hole = true;
    track.push_back(junk);
    Sector real;
    real.r = j + 1;
    real.data = SectorData(7, j + 1, 256);
    track.push_back(real);
  }
  for (Sector& s : track) s.count = 10;
  DiskBuilder disk;
  disk.Track(0, track).Track(1, SameIds(1, 2));
  D88Image& image = OpenDisk(disk.Build());
  Bytes dst(256);
  for (int r : {5, 1, 3, 2, 4}) {
    ASSERT_EQ(image.ReadSector(0, 0, 0, r, 1, dst.data(), 256), 256) << r;
    EXPECT_EQ(dst, SectorData(7, r, 256)) << r;
    ASSERT_EQ(image.ReadSector(1, 0, 0, 2, 1, dst.data(), 256), 256);
    EXPECT_EQ(dst, SectorData(1, 2, 256));
  }
  SectorRecord records[12];
  const TrackRecords got = image.ReadTrackRecords(0, records, 12);
  ASSERT_EQ(got.stored, 10);
  EXPECT_EQ(got.end, TrackEnd::kCount);
  int64_t at = 0x2B0;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(records[i].dataOffset, at + 16) << i;
    EXPECT_EQ(records[i].present, i % 2 == 0 ? 0xFFFF : 256) << i;
    at += 16 + (i % 2 == 0 ? 0xFFFF : 256);
  }
  uint8_t ids[64];
  ASSERT_EQ(image.ReadTrackIds(0, ids, 64), 40);
  EXPECT_EQ(Bytes(ids + 36, ids + 40), (Bytes{0, 0, 5, 1}));
}

}  // namespace

namespace {

// Every table entry 16 bytes apart in one chain of headers counting 3,000:
// 200 junk headers, then the 16 sectors of each of the 164 tracks, then 300
// junk headers. A walk from entry t ends at its count for the first tracks
// and at the disk's end for the last; each is the walk before it less a
// header at its start and (but at the disk's end) one more at its end.
DiskBuilder OneChainForEveryTrack(int count) {
  std::vector<Sector> chain;
  for (int i = 0; i < 200; ++i) chain.push_back(Junk(i, count));
  for (int t = 0; t < 164; ++t) {
    for (Sector s : d88test::StandardTrack(t / 2, t % 2, 16, 0)) {
      s.count = count;
      chain.push_back(s);
    }
  }
  for (int i = 0; i < 300; ++i) chain.push_back(Junk(1000 + i, count));
  DiskBuilder disk;
  disk.Name("CHAIN").Track(0, chain);
  for (int t = 1; t < 164; ++t) disk.TableEntry(t, disk.TrackOffset(0) + 16 * uint32_t(t));
  return disk;
}

}  // namespace

// Records made from another track's record, in any order of the tracks,
// are those of a walk of each track alone: its records, how it ended, and
// the sectors its lookups and runs find.
TEST_P(TrackWalkTest, ATrackStartingInsideAnothersWalkReadsAsAWalkOfItsOwn) {
  const Bytes bytes = OneChainForEveryTrack(3000).Build();
  auto alone = std::make_unique<D88Image>();
  ASSERT_TRUE(alone->OpenMemory(bytes.data(), bytes.size()));
  std::vector<int> ascending(164), descending(164), mixed(164);
  for (int t = 0; t < 164; ++t) ascending[size_t(t)] = t;
  descending.assign(ascending.rbegin(), ascending.rend());
  for (int t = 0; t < 164; ++t) mixed[size_t(t)] = (t * 37 + 11) % 164;
  std::vector<SectorRecord> got(4096), want(4096);
  Bytes dst(128), wanted(128);
  for (const std::vector<int>* order : {&ascending, &descending, &mixed}) {
    D88Image& image = OpenDisk(bytes);
    for (const int t : *order) {
      SCOPED_TRACE(testing::Message() << "track " << t << " after " << order->front());
      ASSERT_TRUE(alone->SelectDisk(0));  // no record of any other track
      const TrackRecords a = alone->ReadTrackRecords(t, want.data(), 4096);
      const TrackRecords b = image.ReadTrackRecords(t, got.data(), 4096);
      ASSERT_EQ(b.walked, a.walked);
      ASSERT_EQ(b.stored, a.stored);
      EXPECT_EQ(b.end, a.end);
      EXPECT_EQ(b.end, t + 2999 < 200 + 164 * 16 + 300 ? TrackEnd::kCount : TrackEnd::kDiskEnd);
      for (int k = 0; k < b.stored; ++k) ASSERT_EQ(got[size_t(k)], want[size_t(k)]) << k;
      const int far = (t + 57) % 164;
      ASSERT_TRUE(alone->SelectDisk(0));
      const int wantedLength = alone->ReadSector(t, far / 2, far % 2, 16, 0, wanted.data(), 128);
      EXPECT_EQ(image.ReadSector(t, far / 2, far % 2, 16, 0, dst.data(), 128), wantedLength);
      EXPECT_EQ(dst, wanted);
      ASSERT_TRUE(alone->SelectDisk(0));
      const D88Image::RunOutcome run = alone->GetRunSpans(t, t / 2, t % 2, 3, 0, 5000, nullptr, 0);
      const D88Image::RunOutcome same = image.GetRunSpans(t, t / 2, t % 2, 3, 0, 5000, nullptr, 0);
      EXPECT_EQ(same.taken, run.taken);
      EXPECT_EQ(same.endTrack, run.endTrack);
      EXPECT_EQ(same.endR, run.endR);
    }
  }
}
