/*
 * Checks the walk over a track's sector headers: which records it yields, why it stops, and
 * whether the lookups of single sectors agree with it. The tests build disk images in memory with
 * DiskBuilder, work out the expected records by layout arithmetic in Whole, trim them with First
 * and CutLast, and compare them with what D88Image returns. A track can be walked only while a
 * disk is selected: OpenDisk leaves one ready, whereas Open leaves the selecting to the test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_fixture.h"
#include "sector_record_compare.h"

namespace {

using d88test::Bytes;
using d88test::DiskBuilder;
using d88test::Sector;
using d88test::SectorData;
using d88test::StandardTrack;

// The first stored track begins here, 688 bytes into the disk. It applies to images with the
// builder's default header, whose length the last test checks through GetHeaderLength.
constexpr int kHeader = 0x2B0;

// The records of `sectors` stored from file offset `start`, each whole.
std::vector<SectorRecord> Whole(const std::vector<Sector>& sectors, int64_t start) {
  // A sector takes a 16-byte header plus its data, so with 256-byte sectors stored from 688 the
  // first record's data lies at 704 and the second's at 976.
  std::vector<SectorRecord> out;
  int64_t pos = start;
  for (const Sector& s : sectors) {
    SectorRecord r{};
    r.id = SectorId{uint8_t(s.c), uint8_t(s.h), uint8_t(s.r), uint8_t(s.n)};
    // A negative count or dataSize in a Sector means the natural value: the number of sectors on
    // the track, or of data bytes stored. Zero is therefore a real value that a test can put into
    // a header.
    r.count = uint16_t(s.count >= 0 ? s.count : int(sectors.size()));
    r.density = s.density;
    r.deleted = s.deleted;
    r.status = s.status;
    r.dataSize = uint16_t(s.dataSize >= 0 ? s.dataSize : int(s.data.size()));
    r.dataOffset = pos + 16;
    r.present = r.dataSize;
    r.cut = DataCut::kWhole;
    out.push_back(r);
    // Steps over the bytes stored, not over the declared dataSize, so the result matches a walk
    // only while the two agree for sectors that have a successor.
    pos += 16 + int64_t(s.data.size());
  }
  return out;
}

// Gives the expectation for a walk that stops early. n must not exceed the number of records,
// since resize would then append empty ones.
std::vector<SectorRecord> First(std::vector<SectorRecord> records, size_t n) {
  records.resize(n);
  return records;
}

// Both fields change together, because a record with bytes missing also has to say which end cut
// them off. The vector must not be empty, as back() needs an element.
std::vector<SectorRecord> CutLast(std::vector<SectorRecord> records, int present, DataCut cut) {
  records.back().present = present;
  records.back().cut = cut;
  return records;
}

// The length is independent of the size code n, so a test can store 100 or 512 bytes under code 1,
// whose nominal size is 128 << 1 = 256.
Sector Flagged(int r, int n, int length, uint8_t density, uint8_t deleted, uint8_t status) {
  Sector s;
  s.r = r;
  s.n = n;
  s.data = SectorData(0, r, length);
  s.density = density;
  s.deleted = deleted;
  s.status = status;
  return s;
}

using RecordsTest = ImageSourceTest;
D88_INSTANTIATE_SOURCES(RecordsTest);

// Each case builds one track, optionally changes the disk's size field or the file's length, and
// compares the walk's end, counts and records with the expectation.
TEST_P(RecordsTest, WalksGiveEveryHeaderDecodedAndHowTheyEnded) {
  const std::vector<Sector> flags = {
      Flagged(1, 1, 256, 0x00, 0x00, 0x00), Flagged(2, 1, 256, 0x00, 0x00, 0xA0),
      Flagged(3, 1, 256, 0x00, 0x10, 0xB0), Flagged(4, 0, 128, 0x40, 0x00, 0x00),
      Flagged(5, 1, 100, 0x00, 0x00, 0xE0), Flagged(6, 1, 512, 0x00, 0x00, 0xF0)};
  auto zeroThird = StandardTrack(0, 0, 4, 1);
  zeroThird[2].count = 0;
  auto zeroFirst = StandardTrack(0, 0, 3, 1);
  zeroFirst[0].count = 0;
  // The count is taken afresh from each header. After the first, three sectors are due; the second
  // lowers that to two, which the walk has then reached, so two of the five stored sectors come
  // out.
  auto differing = StandardTrack(0, 0, 5, 1);
  for (Sector& s : differing) s.count = 3;
  differing[1].count = 2;  // the second header ends the walk
  auto bigEndian = StandardTrack(0, 0, 16, 1);
  // 16 is 0x0010, and with its two bytes swapped it reads 0x1000, or 4096. Only the disk's end can
  // stop such a walk, after the 16 real sectors.
  for (Sector& s : bigEndian) s.count = 0x1000;  // 16 stored big-endian
  auto longer = StandardTrack(0, 0, 4, 1);
  for (Sector& s : longer) s.count = 6;  // promises two the disk does not hold

  const std::vector<SectorRecord> flagRecords = Whole(flags, kHeader);
  const std::vector<SectorRecord> fourRecords = Whole(StandardTrack(0, 0, 4, 1), kHeader);
  // 688 + 4 * 272 = 1776. The last header starts at 1504 and its data at 1520, which is where the
  // cut cases below get their numbers.
  const int64_t fourSize = kHeader + 4 * (16 + 256);

  struct Case {
    const char* what;
    std::vector<Sector> track;
    int64_t diskSize;  // -1: as built
    int64_t fileSize;  // -1: as built
    TrackEnd end;
    std::vector<SectorRecord> records;
  };
  // A disk ending at 1720 leaves 200 bytes of the last sector, a file ending at 1620 leaves 100,
  // and when both cut, the nearer end decides. Cut data still ends in kCount because all four
  // headers were read. A file of 1512 bytes holds only 8 of the last header's 16, so that record
  // is dropped and the end is kFileEnd.
  const Case cases[] = {
      {"flags, densities and data sizes", flags, -1, -1, TrackEnd::kCount, flagRecords},
      {"a count of 0 in the third header", zeroThird, -1, -1, TrackEnd::kCountZero,
       First(Whole(zeroThird, kHeader), 2)},
      {"a count of 0 in the first header", zeroFirst, -1, -1, TrackEnd::kCountZero, {}},
      {"counts that differ between headers", differing, -1, -1, TrackEnd::kCount,
       First(Whole(differing, kHeader), 2)},
      {"a big-endian count runs to the disk's end", bigEndian, -1, -1, TrackEnd::kDiskEnd,
       Whole(bigEndian, kHeader)},
      {"more sectors promised than the disk holds", longer, -1, -1, TrackEnd::kDiskEnd,
       Whole(longer, kHeader)},
      {"more sectors promised than the file holds", longer, fourSize + 5000, -1, TrackEnd::kFileEnd,
       Whole(longer, kHeader)},
      {"data cut by the disk's end", StandardTrack(0, 0, 4, 1), fourSize - 56, -1, TrackEnd::kCount,
       CutLast(fourRecords, 200, DataCut::kByDisk)},
      {"data cut by the file's end", StandardTrack(0, 0, 4, 1), -1, fourSize - 156,
       TrackEnd::kCount, CutLast(fourRecords, 100, DataCut::kByFile)},
      {"the file ends before the disk's end does", StandardTrack(0, 0, 4, 1), fourSize - 56,
       fourSize - 156, TrackEnd::kCount, CutLast(fourRecords, 100, DataCut::kByFile)},
      {"the header's bytes cut by the file", StandardTrack(0, 0, 4, 1), -1, fourSize - 256 - 8,
       TrackEnd::kFileEnd, First(fourRecords, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskBuilder disk;
    disk.Track(0, c.track);
    // The size field is set before building, while the file is shortened afterwards, so in the
    // second case the field still claims the full length.
    if (c.diskSize >= 0) disk.DiskSize(uint32_t(c.diskSize));
    Bytes bytes = disk.Build();
    if (c.fileSize >= 0) bytes.resize(size_t(c.fileSize));
    D88Image& image = OpenDisk(bytes);

    // Twenty places exceed the longest track here, 16 sectors, so stored and walked must be equal.
    std::vector<SectorRecord> got(20);
    const TrackRecords result = image.ReadTrackRecords(0, got.data(), int(got.size()));
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.reason, NoTrackReason::kNone);
    EXPECT_EQ(result.walked, int64_t(c.records.size()));
    ASSERT_EQ(result.stored, int(c.records.size()));
    got.resize(size_t(result.stored));
    EXPECT_EQ(got, c.records);

    // Each record is what the lookups find and read for its identifier.
    for (const SectorRecord& want : c.records) {
      SectorRecord found{};
      ASSERT_TRUE(image.FindSector(0, want.id.c, want.id.h, want.id.r, want.id.n, &found));
      EXPECT_EQ(found, want);
      // Larger than 65535, the most a 16-bit size field can declare, so the buffer does not limit
      // the read and the result is the number of bytes present.
      Bytes dst(70000);
      EXPECT_EQ(image.ReadSector(0, want.id.c, want.id.h, want.id.r, want.id.n, dst.data(),
                                 int(dst.size())),
                want.present)
          << want;
    }
    // Reaching the end of a shortened file is an ordinary outcome and must not be reported as an
    // I/O error.
    EXPECT_EQ(image.GetIoError(), 0);
  }
}

TEST_P(RecordsTest, TheRoomLimitsWhatIsStoredNotWhatIsWalked) {
  D88Image& image = OpenDisk(DiskBuilder().Track(0, StandardTrack(0, 0, 6, 1)).Build());
  const std::vector<SectorRecord> all = Whole(StandardTrack(0, 0, 6, 1), kHeader);
  // The nines differ from the track's real records, so a slot written beyond the room shows up in
  // the comparison.
  const SectorRecord kUntouched{SectorId{9, 9, 9, 9}, 9, 9, 9, 9, 9, 9, 9, DataCut::kByDisk};
  for (int room : {0, 1, 2, 6, 7, -3}) {
    SCOPED_TRACE(room);
    std::vector<SectorRecord> dst(8, kUntouched);
    const TrackRecords result = image.ReadTrackRecords(0, dst.data(), room);
    // A negative room counts as none, and a larger room gives no more than the track has: -3
    // stores 0, 2 stores 2 and 7 stores 6.
    const int stored = room < 0 ? 0 : room < 6 ? room : 6;
    EXPECT_EQ(result.stored, stored);
    EXPECT_EQ(result.walked, 6);
    EXPECT_EQ(result.end, TrackEnd::kCount);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(dst[size_t(i)], i < stored ? all[size_t(i)] : kUntouched);
  }
  // A null destination turns the call into a pure count, whatever room is claimed.
  const TrackRecords counted = image.ReadTrackRecords(0, nullptr, 5);
  EXPECT_EQ(counted.stored, 0);
  EXPECT_EQ(counted.walked, 6);
}

// Separates tracks that cannot be walked, which end in kNoTrack with a reason, from walks that
// start and find no whole header, which end in kDiskEnd or kFileEnd with no reason.
TEST_P(RecordsTest, TracksWithoutAWalkSayWhy) {
  const DiskBuilder base = d88test::StandardDisk(1, 2, 4, 1);
  const uint32_t size = uint32_t(base.Build().size());
  // The disk has 688 + 8 * 272 = 2864 bytes. An entry of 2865 is past its end and gives no track,
  // 2864 starts a walk that ends at once, and 2856 leaves room for half a header. The last case
  // raises the size field by 4096, so that the file's end is met before the disk's. Each case
  // alters its own copy of base.
  const struct {
    const char* what;
    DiskBuilder disk;
    int track;
    TrackEnd end;
    NoTrackReason reason;
  } cases[] = {
      {"a track", base, 1, TrackEnd::kCount, NoTrackReason::kNone},
      {"table entry 0", DiskBuilder(base).TableEntry(1, 0), 1, TrackEnd::kNoTrack,
       NoTrackReason::kAbsent},
      {"index -1", base, -1, TrackEnd::kNoTrack, NoTrackReason::kAbsent},
      {"index 164", base, 164, TrackEnd::kNoTrack, NoTrackReason::kAbsent},
      {"offset past the disk size", DiskBuilder(base).TableEntry(1, size + 1), 1,
       TrackEnd::kNoTrack, NoTrackReason::kPastDiskEnd},
      {"offset of 2^31", DiskBuilder(base).TableEntry(1, 0x80000000u), 1, TrackEnd::kNoTrack,
       NoTrackReason::kPastDiskEnd},
      {"offset of 2^32 - 16", DiskBuilder(base).TableEntry(1, 0xFFFFFFF0u), 1, TrackEnd::kNoTrack,
       NoTrackReason::kPastDiskEnd},
      {"disk size 0", DiskBuilder(base).DiskSize(0), 1, TrackEnd::kNoTrack,
       NoTrackReason::kDiskSizeZero},
      {"disk size 2^31", DiskBuilder(base).DiskSize(0x80000000u), 1, TrackEnd::kNoTrack,
       NoTrackReason::kDiskSizeTooLarge},
      {"disk size 2^32 - 1", DiskBuilder(base).DiskSize(0xFFFFFFFFu), 1, TrackEnd::kNoTrack,
       NoTrackReason::kDiskSizeTooLarge},
      // Writers that point unused entries at the disk's end.
      {"offset equal to the disk size", DiskBuilder(base).TableEntry(1, size), 1,
       TrackEnd::kDiskEnd, NoTrackReason::kNone},
      {"a first header crossing the disk's end", DiskBuilder(base).TableEntry(1, size - 8), 1,
       TrackEnd::kDiskEnd, NoTrackReason::kNone},
      {"a first header past the file's end",
       DiskBuilder(base).DiskSize(size + 4096).TableEntry(1, size + 100), 1, TrackEnd::kFileEnd,
       NoTrackReason::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    D88Image& image = OpenDisk(c.disk.Build());
    SectorRecord records[8];
    const TrackRecords result = image.ReadTrackRecords(c.track, records, 8);
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.reason, c.reason);
    const int want = c.end == TrackEnd::kCount ? 4 : 0;
    EXPECT_EQ(result.stored, want);
    EXPECT_EQ(result.walked, want);
    // A null record makes the lookup a plain test for existence.
    EXPECT_EQ(image.FindSector(c.track, 0, 1, 1, 1, nullptr), want > 0);
  }
}

TEST_P(RecordsTest, NoDiskSelectedMeansNoTrack) {
  D88Image& image = Open(d88test::StandardDisk(1, 2, 4, 1).Build());
  SectorRecord record{};
  const TrackRecords before = image.ReadTrackRecords(0, &record, 1);
  EXPECT_EQ(before.end, TrackEnd::kNoTrack);
  EXPECT_EQ(before.reason, NoTrackReason::kAbsent);
  EXPECT_FALSE(image.FindSector(0, 0, 0, 1, 1, &record));
  ASSERT_TRUE(image.SelectDisk(0));
  EXPECT_TRUE(image.FindSector(0, 0, 0, 1, 1, &record));
  // A selection that fails also drops the earlier one: disk 0 was selected, yet the next read
  // finds no track.
  EXPECT_FALSE(image.SelectDisk(1));
  EXPECT_EQ(image.ReadTrackRecords(0, &record, 1).reason, NoTrackReason::kAbsent);
  // Opening null succeeds and leaves no image to read from.
  ASSERT_TRUE(image.Open(nullptr));
  EXPECT_EQ(image.ReadTrackRecords(0, &record, 1).reason, NoTrackReason::kAbsent);
  EXPECT_FALSE(image.FindSector(0, 0, 0, 1, 1, &record));
}

TEST_P(RecordsTest, FindSectorTakesTheFirstOfEqualIdentifiersAndWholeIdentifiersOnly) {
  auto track = StandardTrack(0, 0, 4, 1);
  Sector copy = track[1];
  copy.data = SectorData(77, 2, 128);
  copy.status = 0xB0;
  track.push_back(copy);  // a later, damaged copy of sector 2
  // The count of five includes the copy, so it belongs to the track and loses only because an
  // equal identifier is stored before it.
  for (Sector& s : track) s.count = 5;
  D88Image& image = OpenDisk(DiskBuilder().Track(0, track).Build());
  const std::vector<SectorRecord> all = Whole(track, kHeader);
  SectorRecord found{};
  ASSERT_TRUE(image.FindSector(0, 0, 0, 2, 1, &found));
  EXPECT_EQ(found, all[1]);
  EXPECT_TRUE(image.FindSector(0, 0, 0, 2, 1, nullptr));
  const SectorRecord before = found;
  // Each list differs from sector 2's 0, 0, 2, 1 in one number. 256 would turn into 0 if cut to a
  // byte and then match, so values must be checked before they are narrowed.
  for (const auto& id :
       {std::vector<int>{0, 0, 2, 2}, {0, 1, 2, 1}, {0, 0, 5, 1}, {256, 0, 2, 1}, {0, 0, 2, -1}}) {
    EXPECT_FALSE(image.FindSector(0, id[0], id[1], id[2], id[3], &found));
  }
  EXPECT_EQ(found, before);  // a lookup that fails writes nothing
}

}  // namespace

namespace {

// Every record of a track into a room that grows, as ReadTrackRecords gives
// them into room enough: a track of 16 and one of 300 (read twice), an entry
// past the disk's end, and no track; and the header's length.
TEST_P(RecordsTest, AllOfATracksRecordsComeIntoARoomThatGrows) {
  std::vector<Sector> many;
  // 300 sectors exceed the 256 values of a byte, so r starts over at 0 for the last 44. The
  // records are therefore compared by position and not by identifier.
  for (int i = 0; i < 300; ++i) {
    Sector s;
    s.c = 2;
    s.r = i % 256;
    s.n = 0;
    s.data = SectorData(4, i, 128);
    many.push_back(s);
  }
  DiskBuilder disk;
  disk.Track(0, StandardTrack(0, 0, 16, 1)).Track(4, many).TableEntry(7, 0x7FFFFFF0);
  D88Image& image = OpenDisk(disk.Build());
  std::vector<SectorRecord> all, room(400);
  // The same vector serves all the calls, so it has to grow from 16 to 300 records, be refilled at
  // that size, and shrink to none for tracks 7 and 9.
  for (const int track : {0, 4, 4, 7, 9}) {
    SCOPED_TRACE(track);
    const TrackRecords got = image.ReadAllTrackRecords(track, &all);
    const TrackRecords want = image.ReadTrackRecords(track, room.data(), int(room.size()));
    EXPECT_EQ(got.walked, want.walked);
    EXPECT_EQ(got.stored, want.stored);
    EXPECT_EQ(got.end, want.end);
    EXPECT_EQ(got.reason, want.reason);
    ASSERT_EQ(all.size(), size_t(want.stored));
    for (size_t k = 0; k < all.size(); ++k) ASSERT_EQ(all[k], room[k]) << k;
  }
  EXPECT_EQ(image.ReadAllTrackRecords(4, &all).stored, 300);
  EXPECT_EQ(image.GetHeaderLength(), 0x2B0);
  // A disk's size field, read without selecting it: the selection stays.
  uint32_t size = 0;
  EXPECT_TRUE(image.ReadDiskSizeField(0, &size));
  EXPECT_EQ(size, uint32_t(image.GetDiskSize()));
  EXPECT_FALSE(image.ReadDiskSizeField(1, &size));
  EXPECT_FALSE(image.ReadDiskSizeField(-1, &size));
  EXPECT_EQ(image.GetSelectedDisk(), 0);

  // With a header 16 bytes shorter the track also begins 16 bytes earlier, and its four records
  // must still be found.
  D88Image& shorter =
      OpenDisk(DiskBuilder().HeaderSize(0x2A0).Track(0, StandardTrack(0, 0, 4, 1)).Build());
  EXPECT_EQ(shorter.GetHeaderLength(), 0x2A0);
  EXPECT_EQ(shorter.ReadAllTrackRecords(0, &all).stored, 4);
  shorter.Open(nullptr);
  EXPECT_EQ(shorter.GetHeaderLength(), 0);
}

}  // namespace
