/*
 * Checks the reading of sector data: single sectors by identifier, runs that carry on over tracks,
 * lists of a track's identifiers, and the spans that describe a run without copying it. Expected
 * bytes come from SectorData and RunData, whose content depends on track and sector, so data taken
 * from another place shows up as a mismatch. Many tests prefill the destination with kUntouched
 * and compare the whole buffer, which also catches writes past the result. A run's result counts
 * only sectors delivered as asked, although the bytes of a short last sector are copied too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "image_fixture.h"
#include "sector_record_compare.h"

namespace {

using d88test::Bytes;
using d88test::DiskBuilder;
using d88test::Sector;
using d88test::SectorData;
using d88test::StandardTrack;

constexpr uint8_t kUntouched = 0xEE;

// Builds the full expected buffer: the bytes that should have been written, then the fill value up
// to total. The head must not be longer than total, or resize would cut it.
Bytes WithTail(Bytes head, size_t total) {
  head.resize(total, kUntouched);
  return head;
}

// Works on its own copy, so moving the kept sectors out leaves the caller's track alone. The
// stored order of the rest is unchanged.
std::vector<Sector> WithoutSector(std::vector<Sector> sectors, int r) {
  std::vector<Sector> out;
  for (Sector& s : sectors) {
    if (s.r != r) out.push_back(std::move(s));
  }
  return out;
}

// The bytes that a run's spans point at, in run order, taken from the
// image's own bytes: what the run must have copied.
Bytes SpanBytes(const Bytes& image, const D88Image::RunSpan* spans, int count) {
  // On an interleaved track the offsets do not follow one another, so each span is located by
  // itself. Nothing checks the range here: a span must lie inside the image.
  Bytes out;
  for (int i = 0; i < count; ++i) {
    const auto at = image.begin() + spans[i].record.dataOffset;
    out.insert(out.end(), at, at + spans[i].length);
  }
  return out;
}

using SectorTest = ImageSourceTest;
D88_INSTANTIATE_SOURCES(SectorTest);

// Runs each case twice, once as a copy through ReadSectors and once as a plan through GetRunSpans,
// and requires both to describe the same bytes.
TEST_P(SectorTest, RunsReadConsecutiveSectorsAcrossTracks) {
  std::vector<int> interleaved, shuffled = {7, 2, 16, 11, 1, 9, 14, 4, 12, 5, 3, 15, 8, 10, 6, 13};
  // Gives the order 1, 9, 2, 10 and so on up to 8, 16, so that consecutive sector numbers are
  // never neighbours on the track.
  for (int r = 1; r <= 8; ++r) {
    interleaved.push_back(r);
    interleaved.push_back(r + 8);
  }
  auto shortSecond = StandardTrack(1, 0, 16, 1);
  // Only 100 bytes remain under a size code that still stands for 256, which makes this sector end
  // a run.
  shortSecond[1].data.resize(100);
  auto duplicate = StandardTrack(1, 0, 16, 1);
  Sector copy = duplicate[2];
  copy.data = SectorData(99, 3, 256);
  duplicate.push_back(copy);  // a later copy of sector 3 with other bytes
  auto eighteen = StandardTrack(1, 0, 18, 1);
  Bytes eighteenBytes;
  for (int r = 1; r <= 18; ++r)
    eighteenBytes = d88test::Concat({eighteenBytes, SectorData(2, r, 256)});

  // A null change leaves the standard disk as it is. The result and the expected bytes are
  // separate because a short last sector adds bytes to dst but nothing to the result.
  struct Case {
    const char* what;
    std::function<void(DiskBuilder&)> change;
    int track, c, h, r, n, length;
    int result;
    Bytes expected;  // what dst holds afterwards, without the untouched tail
    int first = 1, last = 16;
  };
  // From sector 13 of track 78, four sectors come from head 0 and twelve from head 1. The short
  // second sector returns 256 while 356 bytes arrive. Code 24 would mean 128 << 24 = 2^31, too
  // much for an int, and cylinder 257 would pass for 1 if cut to a byte. With the range 1 to 16, a
  // run over 18 sectors leaves track 2 after sector 16 and takes the last two from track 3. The
  // disk's last track is 163, so the final case gets two tracks of three.
  const Case cases[] = {
      {"six tracks across both heads", nullptr, 2, 1, 0, 1, 1, 24576, 24576,
       d88test::RunData(2, 1, 24576)},
      {"from sector 13 onto the other head", nullptr, 78, 39, 0, 13, 1, 4096, 4096,
       d88test::RunData(78, 13, 4096)},
      {"from head 1 onto the next cylinder", nullptr, 3, 1, 1, 9, 1, 4096, 4096,
       d88test::RunData(3, 9, 4096)},
      {"interleaved order",
       [&](DiskBuilder& d) { d.Track(2, StandardTrack(1, 0, 16, 1, interleaved)); }, 2, 1, 0, 1, 1,
       4096, 4096, d88test::RunData(2, 1, 4096)},
      {"shuffled order", [&](DiskBuilder& d) { d.Track(2, StandardTrack(1, 0, 16, 1, shuffled)); },
       2, 1, 0, 1, 1, 4096, 4096, d88test::RunData(2, 1, 4096)},
      {"part of a last sector", nullptr, 2, 1, 0, 1, 1, 600, 600, d88test::RunData(2, 1, 600)},
      {"fifth sector missing",
       [](DiskBuilder& d) { d.Track(2, WithoutSector(StandardTrack(1, 0, 16, 1), 5)); }, 2, 1, 0, 1,
       1, 4096, 1024, d88test::RunData(2, 1, 1024)},
      {"short second sector", [&](DiskBuilder& d) { d.Track(2, shortSecond); }, 2, 1, 0, 1, 1, 768,
       256, d88test::Concat({SectorData(2, 1, 256), SectorData(2, 2, 100)})},
      {"absent next track", [](DiskBuilder& d) { d.Track(3, {}); }, 2, 1, 0, 1, 1, 8192, 4096,
       d88test::RunData(2, 1, 4096)},
      {"size code of the stored sectors differs", nullptr, 2, 1, 0, 1, 2, 4096, 0, {}},
      {"size code 24 overflows", nullptr, 2, 1, 0, 1, 24, 4096, 0, {}},
      {"negative size code", nullptr, 2, 1, 0, 1, -1, 4096, 0, {}},
      {"length 0", nullptr, 2, 1, 0, 1, 1, 0, 0, {}},
      {"negative length", nullptr, 2, 1, 0, 1, 1, -256, 0, {}},
      {"cylinder outside a byte", nullptr, 2, 257, 0, 1, 1, 256, 0, {}},
      {"first stored duplicate wins", [&](DiskBuilder& d) { d.Track(2, duplicate); }, 2, 1, 0, 1, 1,
       4096, 4096, d88test::RunData(2, 1, 4096)},
      {"18 sectors with the range 1 to 18", [&](DiskBuilder& d) { d.Track(2, eighteen); }, 2, 1, 0,
       1, 1, 18 * 256, 18 * 256, eighteenBytes, 1, 18},
      {"18 sectors with the range 1 to 16", [&](DiskBuilder& d) { d.Track(2, eighteen); }, 2, 1, 0,
       1, 1, 18 * 256, 18 * 256, d88test::RunData(2, 1, 18 * 256)},
      {"a run that reaches track 164", nullptr, 162, 81, 0, 1, 1, 3 * 4096, 2 * 4096,
       d88test::RunData(162, 1, 2 * 4096)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskBuilder disk = d88test::StandardDisk(82, 2, 16, 1);
    if (c.change) c.change(disk);
    D88Image& image = OpenDisk(disk.Build());
    // The range decides after which sector a run moves to the next track and with which sector it
    // starts there.
    image.SetSectorRange(c.first, c.last);
    // The 64 extra bytes expose a write past the requested length, and they give the cases of zero
    // or negative length a buffer to check.
    const size_t room = size_t(c.length > 0 ? c.length : 0) + 64;
    Bytes dst(room, kUntouched);
    EXPECT_EQ(image.ReadSectors(c.track, c.c, c.h, c.r, c.n, dst.data(), c.length), c.result);
    EXPECT_EQ(dst, WithTail(c.expected, room));

    // The plan of the same run points at exactly the bytes it copied,
    // the short sector's included.
    std::vector<D88Image::RunSpan> spans(room / 128 + 2);
    const D88Image::RunOutcome plan =
        image.GetRunSpans(c.track, c.c, c.h, c.r, c.n, c.length, spans.data(), int(spans.size()));
    EXPECT_EQ(plan.taken, c.result);
    ASSERT_EQ(plan.spans, plan.stored);
    EXPECT_EQ(SpanBytes(m_bytes, spans.data(), plan.stored), c.expected);
    // Only the sector that ends a run may be taken in part; the whole ones
    // add up to what the run returns.
    int64_t whole = 0;
    for (int i = 0; i < plan.stored; ++i) {
      const D88Image::RunSpan& span = spans[size_t(i)];
      // A span is whole when everything asked of its sector was there, even if that was only a
      // part: a run of 600 bytes has spans of 256, 256 and 88, all whole.
      EXPECT_TRUE(span.whole || i == plan.stored - 1) << i;
      if (span.whole) whole += span.length;
    }
    EXPECT_EQ(whole, plan.taken);
  }
}

TEST_P(SectorTest, TheSpansOfARunTellWhereEachSectorLies) {
  // Track 2 stores its sectors interleaved; track 3's sector 2 holds 100
  // of its 256 bytes; track 4 lacks sector 3; track 5 stores sector 1 twice.
  std::vector<int> interleaved;
  for (int r = 1; r <= 8; ++r) {
    interleaved.push_back(r);
    interleaved.push_back(r + 8);
  }
  auto shortSecond = StandardTrack(1, 1, 16, 1);
  shortSecond[1].data.resize(100);
  auto twice = StandardTrack(2, 1, 16, 1);
  Sector later = twice[0];
  later.data = SectorData(77, 1, 256);
  twice.push_back(later);
  DiskBuilder disk = d88test::StandardDisk(4, 2, 16, 1);
  // Tracks 2 to 5 replace those of the standard disk, so the other tracks keep their plain layout
  // for the runs that start elsewhere.
  disk.Track(2, StandardTrack(1, 0, 16, 1, interleaved))
      .Track(3, shortSecond)
      .Track(4, WithoutSector(StandardTrack(2, 0, 16, 1), 3))
      .Track(5, twice);
  D88Image& image = OpenDisk(disk.Build());
  // File offset of the data of the sector stored at `index` on `track`
  // (all sectors before it 256 bytes).
  auto dataAt = [&](int track, int index) {
    return int64_t(disk.TrackOffset(track)) + index * (16 + 256) + 16;
  };

  struct Span {
    int track, c, h, r;
    int64_t dataOffset;
    int length;
    bool whole;
  };
  struct Where {
    int track, c, h, r;
  };
  // The end names the sector where the run would go on. After 10 bytes of sector 4 that is sector
  // 5, but for a short or missing sector it is that sector itself, and for length 0 it is the
  // start. The short sector's 100 bytes get a span but are left out of taken, which stays at 512.
  // After sector 16 of track 7 the end is sector 1 of track 8, even though that track has no
  // entry.
  const struct {
    const char* what;
    Where start;
    int length;
    int64_t taken;
    std::vector<Span> spans;
    Where end;
  } cases[] = {
      {"interleaved, ending inside a sector",
       {2, 1, 0, 1},
       3 * 256 + 10,
       3 * 256 + 10,
       {{2, 1, 0, 1, dataAt(2, 0), 256, true},
        {2, 1, 0, 2, dataAt(2, 2), 256, true},
        {2, 1, 0, 3, dataAt(2, 4), 256, true},
        {2, 1, 0, 4, dataAt(2, 6), 10, true}},
       {2, 1, 0, 5}},
      {"onto the next track, then a short sector",
       {2, 1, 0, 16},
       4096,
       512,
       {{2, 1, 0, 16, dataAt(2, 15), 256, true},
        {3, 1, 1, 1, dataAt(3, 0), 256, true},
        {3, 1, 1, 2, dataAt(3, 1), 100, false}},
       {3, 1, 1, 2}},
      {"a missing sector ends it with no span",
       {4, 2, 0, 1},
       4096,
       512,
       {{4, 2, 0, 1, dataAt(4, 0), 256, true}, {4, 2, 0, 2, dataAt(4, 1), 256, true}},
       {4, 2, 0, 3}},
      {"the first of two equal identifiers",
       {5, 2, 1, 1},
       256,
       256,
       {{5, 2, 1, 1, dataAt(5, 0), 256, true}},
       {5, 2, 1, 2}},
      {"a run that reaches a track with no entry",
       {7, 3, 1, 16},
       512,
       256,
       {{7, 3, 1, 16, dataAt(7, 15), 256, true}},
       {8, 4, 0, 1}},
      {"length 0", {2, 1, 0, 1}, 0, 0, {}, {2, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    D88Image::RunSpan spans[20];
    const D88Image::RunOutcome plan =
        image.GetRunSpans(c.start.track, c.start.c, c.start.h, c.start.r, 1, c.length, spans, 20);
    EXPECT_EQ(plan.taken, c.taken);
    ASSERT_EQ(plan.stored, int(c.spans.size()));
    EXPECT_EQ(plan.spans, plan.stored);
    for (size_t i = 0; i < c.spans.size(); ++i) {
      SCOPED_TRACE(i);
      const Span& want = c.spans[i];
      const D88Image::RunSpan& got = spans[i];
      EXPECT_EQ(got.track, want.track);
      EXPECT_EQ(got.record.id.c, want.c);
      EXPECT_EQ(got.record.id.h, want.h);
      EXPECT_EQ(got.record.id.r, want.r);
      EXPECT_EQ(got.record.dataOffset, want.dataOffset);
      EXPECT_EQ(got.length, want.length);
      EXPECT_EQ(got.whole, want.whole);
      // The record inside a span must be the one the single lookup returns, so callers can use
      // either.
      SectorRecord found;
      ASSERT_TRUE(image.FindSector(want.track, want.c, want.h, want.r, 1, &found));
      EXPECT_EQ(got.record, found);
    }
    EXPECT_EQ(plan.endTrack, c.end.track);
    EXPECT_EQ(plan.endC, c.end.c);
    EXPECT_EQ(plan.endH, c.end.h);
    EXPECT_EQ(plan.endR, c.end.r);
  }

  // A room too small keeps the rest of dst untouched and still counts the
  // run; a null room only counts.
  D88Image::RunSpan room[3];
  // Marks the slot just beyond the room of two, to show that it is not written.
  room[2].track = -7;
  // 8192 bytes are 32 sectors of 256 over tracks 0 and 1, so the count goes on long after the two
  // places are filled.
  const D88Image::RunOutcome part = image.GetRunSpans(0, 0, 0, 1, 1, 8192, room, 2);
  EXPECT_EQ(part.stored, 2);
  EXPECT_EQ(part.spans, 32);
  EXPECT_EQ(part.taken, 8192);
  EXPECT_EQ(room[1].record.id.r, 2);
  EXPECT_EQ(room[2].track, -7);
  const D88Image::RunOutcome counted = image.GetRunSpans(0, 0, 0, 1, 1, 8192, nullptr, 5);
  EXPECT_EQ(counted.stored, 0);
  EXPECT_EQ(counted.spans, 32);
  EXPECT_EQ(counted.taken, 8192);
  // A size code below 0 or one whose sector size overflows yields an empty plan.
  for (int n : {-1, 24}) {
    const D88Image::RunOutcome none = image.GetRunSpans(0, 0, 0, 1, n, 8192, room, 2);
    EXPECT_EQ(none.stored + none.spans + none.taken, 0) << n;
  }
  // Callers written against the outcome's older name still build.
  const D88Image::RunPlan older = image.GetRunSpans(0, 0, 0, 1, 1, 8192, nullptr, 0);
  EXPECT_EQ(older.taken, counted.taken);
  static_assert(std::is_same<D88Image::RunPlan, D88Image::RunOutcome>::value,
                "RunPlan names the same struct");
}

TEST_P(SectorTest, ARunStopsWhereATruncatedImageEnds) {
  Bytes bytes = d88test::StandardDisk(80, 2, 16, 1).Build();
  // The last track promises 16 sectors; the file ends 100 bytes into the third.
  bytes.resize(bytes.size() - 13 * (16 + 256) - 156);
  D88Image& image = OpenDisk(bytes);
  Bytes dst(4096, kUntouched);
  // Sectors 1 and 2 count as 512, and the 100 bytes of sector 3 are copied behind them without
  // being counted, so dst holds 612 bytes of data.
  EXPECT_EQ(image.ReadSectors(159, 79, 1, 1, 1, dst.data(), 4096), 512);
  const Bytes third = SectorData(159, 3, 100);
  EXPECT_EQ(dst, WithTail(d88test::Concat({d88test::RunData(159, 1, 512), third}), 4096));
  // The sector itself reads as what the file still holds.
  EXPECT_EQ(image.ReadSector(159, 79, 1, 3, 1, dst.data(), 256), 100);
  // Not even the header of sector 4 is left in the file, so nothing is found.
  EXPECT_EQ(image.ReadSector(159, 79, 1, 4, 1, dst.data(), 256), 0);
}

TEST_P(SectorTest, ReadSectorFindsSectorsByTheirWholeIdentifier) {
  std::vector<int> interleaved;
  for (int r = 1; r <= 8; ++r) {
    interleaved.push_back(r);
    interleaved.push_back(r + 8);
  }
  auto track0 = StandardTrack(0, 0, 16, 1, interleaved);
  // In the interleaved order index 3 holds sector 10. With its data gone the next header follows
  // directly, and the walk must still get past it to sector 16, the last one stored.
  track0[3].dataSize = 0;  // sector 10: matches, but holds no data
  track0[3].data.clear();
  DiskBuilder disk;
  disk.Track(0, track0).Track(1, StandardTrack(0, 1, 16, 1, interleaved));
  D88Image& image = OpenDisk(disk.Build());

  // A sector without data and a sector that is not there both give 0, so this result alone cannot
  // tell them apart. Head 257 would match head 1 if it were cut to a byte.
  const struct {
    const char* what;
    int track, c, h, r, n, maxLen;
    int result;
    Bytes data;
  } cases[] = {
      {"after skipping three data blocks", 1, 0, 1, 10, 1, 256, 256, SectorData(1, 10, 256)},
      {"at most maxLen bytes", 1, 0, 1, 4, 1, 100, 100, SectorData(1, 4, 100)},
      {"maxLen 0", 1, 0, 1, 4, 1, 0, 0, {}},
      {"negative maxLen", 1, 0, 1, 4, 1, -5, 0, {}},
      {"last stored sector", 0, 0, 0, 16, 1, 256, 256, SectorData(0, 16, 256)},
      {"other size code", 1, 0, 1, 10, 2, 256, 0, {}},
      {"other head", 1, 0, 0, 10, 1, 256, 0, {}},
      {"sector not on the track", 1, 0, 1, 17, 1, 256, 0, {}},
      {"matching sector of data size 0", 0, 0, 0, 10, 1, 256, 0, {}},
      {"absent track", 2, 1, 0, 1, 1, 256, 0, {}},
      {"track 164", 164, 82, 0, 1, 1, 256, 0, {}},
      {"track -1", -1, 0, 0, 1, 1, 256, 0, {}},
      {"value outside a byte", 1, 0, 1 + 256, 10, 1, 256, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Larger than any maxLen in the table, so at least 44 bytes must keep the fill value.
    Bytes dst(300, kUntouched);
    EXPECT_EQ(image.ReadSector(c.track, c.c, c.h, c.r, c.n, dst.data(), c.maxLen), c.result);
    EXPECT_EQ(dst, WithTail(c.data, 300));
  }
}

// Puts the same damage through the three ways of reading, ReadSector, ReadTrackIds and
// ReadSectors, which must agree on whether track 1 exists.
TEST_P(SectorTest, TrackOffsetsAndSizesOutsideTheDiskMakeTracksAbsent) {
  const DiskBuilder base = d88test::StandardDisk(1, 2, 4, 1);
  const uint32_t size = uint32_t(base.Build().size());
  // A disk size one below the track's offset already puts the track outside. An entry equal to the
  // disk size finds nothing either, because no header can begin there.
  const struct {
    const char* what;
    DiskBuilder disk;
    bool found;
  } cases[] = {
      {"well formed", base, true},
      {"table entry 0", DiskBuilder(base).TableEntry(1, 0), false},
      {"offset past the disk size", DiskBuilder(base).DiskSize(base.TrackOffset(1) - 1), false},
      {"offset equal to the disk size", DiskBuilder(base).TableEntry(1, size), false},
      {"offset of 2^31", DiskBuilder(base).TableEntry(1, 0x80000000u), false},
      {"offset of 2^32 - 16", DiskBuilder(base).TableEntry(1, 0xFFFFFFF0u), false},
      {"disk size of 2^31", DiskBuilder(base).DiskSize(0x80000000u), false},
      {"disk size 0", DiskBuilder(base).DiskSize(0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Uses Open and selects by hand because an altered size field may leave no disk to select;
    // such a case is skipped.
    D88Image& image = Open(c.disk.Build());
    if (image.GetDiskCount() == 0) continue;
    ASSERT_TRUE(image.SelectDisk(0));
    Bytes dst(256);
    uint8_t ids[16];
    EXPECT_EQ(image.ReadSector(1, 0, 1, 2, 1, dst.data(), 256), c.found ? 256 : 0);
    // Four sectors at 4 identifier bytes each make 16.
    EXPECT_EQ(image.ReadTrackIds(1, ids, 16), c.found ? 16 : 0);
    EXPECT_EQ(image.ReadSectors(1, 0, 1, 1, 1, dst.data(), 256), c.found ? 256 : 0);
  }
}

TEST_P(SectorTest, AWalkNeverLeavesTheSelectedDisk) {
  // Disk 0's first header promises a second sector and a data size that
  // would land exactly on the first sector header of disk 1; its entry for
  // track 1 points at its own end, where disk 1's header lies; and its
  // size field ends 100 bytes into the data of track 2's only sector.
  DiskBuilder first;
  auto track0 = StandardTrack(0, 0, 1, 1);
  first.Track(0, track0).Track(2, StandardTrack(1, 0, 1, 1));
  // Measured before the header is altered, since the false data size below is derived from it: 688
  // + 2 * 272 = 1232 bytes.
  const size_t firstSize = first.Build().size();
  track0[0].count = 2;
  // The walk goes from a header to the next by 16 plus the data size. With 1232 - 16 = 1216 it
  // arrives at 688 + 16 + 1216 = 1920, which is 1232 + 688, the first track of disk 1.
  track0[0].dataSize = int(firstSize - 0x2B0 - 16 + 0x2B0);
  first.Track(0, track0).TableEntry(1, uint32_t(firstSize));
  DiskBuilder second;
  second.Track(0, StandardTrack(0, 0, 2, 1));
  Bytes bytes = d88test::Concat({first.Build(), second.Build()});
  D88Image& image = Open(bytes);
  ASSERT_EQ(image.GetDiskCount(), 2);
  ASSERT_TRUE(image.SelectDisk(1));
  Bytes dst(256);
  ASSERT_EQ(image.ReadSector(0, 0, 0, 2, 1, dst.data(), 256), 256);  // it is there
  ASSERT_TRUE(image.SelectDisk(0));
  EXPECT_EQ(image.ReadSector(0, 0, 0, 2, 1, dst.data(), 256), 0);
  uint8_t ids[16];
  // One identifier of 4 bytes is listed. Following the false size into disk 1 would add a second
  // and give 8.
  EXPECT_EQ(image.ReadTrackIds(0, ids, 16), 4);
  EXPECT_EQ(image.ReadTrackIds(1, ids, 16), 0);
  // Track 2 has its own table entry, so the false size on track 0 does not affect it.
  EXPECT_EQ(image.ReadSector(2, 1, 0, 1, 1, dst.data(), 256), 256);

  // The same disk with its size field cut short inside track 2's sector.
  const size_t cut = first.TrackOffset(2) + 16 + 100;
  // The size field is stored low byte first. Writing two bytes is enough, because a disk of 1232
  // bytes has zeros in the upper two.
  bytes[0x1C] = uint8_t(cut & 0xFF);
  bytes[0x1D] = uint8_t(cut >> 8);
  D88Image& shortened = Open(bytes);
  ASSERT_TRUE(shortened.SelectDisk(0));
  Bytes part(256, kUntouched);
  // The file goes on past this point, but the read stops at the end the disk declares.
  EXPECT_EQ(shortened.ReadSector(2, 1, 0, 1, 1, part.data(), 256), 100);
  EXPECT_EQ(part, WithTail(SectorData(2, 1, 100), 256));
}

TEST_P(SectorTest, ReadSectorStopsAtACountOfZeroOrTheEndOfTheTrack) {
  auto zeroCount = StandardTrack(0, 0, 4, 1);
  // The second header ends the walk before its own sector is considered, so sector 1 is found
  // while 2 and 3 are not.
  zeroCount[1].count = 0;
  auto shortCount = StandardTrack(0, 1, 4, 1);
  for (Sector& s : shortCount) s.count = 2;  // the last two lie past the end
  DiskBuilder disk;
  disk.Track(0, zeroCount).Track(1, shortCount);
  D88Image& image = OpenDisk(disk.Build());
  Bytes dst(256);
  EXPECT_EQ(image.ReadSector(0, 0, 0, 1, 1, dst.data(), 256), 256);
  EXPECT_EQ(image.ReadSector(0, 0, 0, 2, 1, dst.data(), 256), 0);
  EXPECT_EQ(image.ReadSector(0, 0, 0, 3, 1, dst.data(), 256), 0);
  EXPECT_EQ(image.ReadSector(1, 0, 1, 2, 1, dst.data(), 256), 256);
  // Sector 3 is stored in the file, but the count of two ends the track before it.
  EXPECT_EQ(image.ReadSector(1, 0, 1, 3, 1, dst.data(), 256), 0);
}

TEST_P(SectorTest, TrackIdsComeInStoredOrderAndFitTheRoomGiven) {
  std::vector<int> interleaved;
  for (int r = 1; r <= 8; ++r) {
    interleaved.push_back(r);
    interleaved.push_back(r + 8);
  }
  // All three headers carry a count of 0. Unlike the lookup of a sector, which stops there, the
  // list still gives all three identifiers, 12 bytes.
  auto noCount = StandardTrack(0, 1, 3, 1);
  for (Sector& s : noCount) s.count = 0;
  DiskBuilder disk;
  disk.Track(0, StandardTrack(0, 0, 16, 1, interleaved)).Track(1, noCount);
  D88Image& image = OpenDisk(disk.Build());

  Bytes expected;
  for (int r : interleaved) expected.insert(expected.end(), {0, 0, uint8_t(r), 1});
  // Only whole identifiers of 4 bytes are written: room for 7 gives 4 and room for 3 gives
  // nothing.
  const struct {
    int track, len, result;
  } cases[] = {{0, 64, 64}, {0, 1024, 64}, {0, 8, 8},   {0, 7, 4},  {0, 3, 0},
               {0, 0, 0},   {0, -4, 0},    {1, 64, 12}, {2, 64, 0}, {164, 64, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "track " << c.track << " len " << c.len);
    Bytes dst(1100, kUntouched);
    EXPECT_EQ(image.ReadTrackIds(c.track, dst.data(), c.len), c.result);
    Bytes want;
    // For track 0 a shorter room must give the beginning of the full list, in stored order and not
    // sorted by sector number.
    if (c.track == 0) want.assign(expected.begin(), expected.begin() + c.result);
    if (c.track == 1) want = {0, 1, 1, 1, 0, 1, 2, 1, 0, 1, 3, 1};
    EXPECT_EQ(dst, WithTail(want, 1100));
  }
}

TEST_P(SectorTest, ATruncatedTrackListsTheHeadersThatAreThere) {
  Bytes bytes = d88test::StandardDisk(2, 2, 16, 1).Build();
  // Two cylinders with two heads make track 3 the last, and 15 of its 16 sectors are removed. One
  // header remains, although it still promises 16 sectors.
  bytes.resize(bytes.size() - 15 * (16 + 256));  // the file ends after the first sector
  D88Image& image = OpenDisk(bytes);
  uint8_t ids[64];
  EXPECT_EQ(image.ReadTrackIds(3, ids, 64), 4);
  EXPECT_EQ(Bytes(ids, ids + 4), (Bytes{1, 1, 1, 1}));
}

}  // namespace

namespace {

// Every sector of whole disks, read through windows that tracks and sectors
// straddle, including sectors larger than a quarter of the window.
TEST_P(SectorTest, WholeDisksReadBackExactly) {
  // Code 7 stands for 128 << 7 = 16384 bytes, so five such sectors make a track of 81920 bytes.
  const struct {
    int cylinders, heads, sectors, n;
  } layouts[] = {{80, 2, 16, 1}, {77, 2, 8, 3}, {40, 2, 26, 1}, {10, 2, 5, 7}};
  for (const auto& l : layouts) {
    SCOPED_TRACE(testing::Message()
                 << l.cylinders << "x" << l.heads << "x" << l.sectors << "x" << (128 << l.n));
    D88Image& image = OpenDisk(d88test::StandardDisk(l.cylinders, l.heads, l.sectors, l.n).Build());
    // Needed so that a run covers exactly one track: with an upper limit of 16, a track of 26
    // sectors would be left too early.
    image.SetSectorRange(1, l.sectors);
    const int length = 128 << l.n;
    Bytes dst(size_t(l.sectors * length));
    for (int c = 0; c < l.cylinders; ++c) {
      for (int h = 0; h < l.heads; ++h) {
        // Tracks are numbered with the two heads of a cylinder side by side, so cylinder 3, head 1
        // is track 7.
        const int track = 2 * c + h;
        ASSERT_EQ(image.ReadSectors(track, c, h, 1, l.n, dst.data(), int(dst.size())),
                  int(dst.size()))
            << "track " << track;
        for (int r = 1; r <= l.sectors; ++r) {
          // Each sector is compared by itself, so a failure names the track and sector, and the
          // assertion stops at the first one.
          ASSERT_TRUE(std::equal(dst.begin() + (r - 1) * length, dst.begin() + r * length,
                                 SectorData(track, r, length).begin()))
              << "track " << track << " sector " << r;
        }
      }
    }
  }
}

}  // namespace
