// The reader walks each track once and answers later lookups from what it
// found; these cases would show a record used for the wrong track or disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "image_fixture.h"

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

}  // namespace
