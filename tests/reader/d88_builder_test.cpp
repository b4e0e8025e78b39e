// The reader library's writer: images it makes read back field for field,
// its bytes lie where the format puts them, disks chain, and what the
// format cannot hold is refused with nothing written.
#include "d88_builder.h"

#include <d88reader/d88_image.h>
#include <d88reader/d88_writer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Allocations made so far (allocation_counter.cpp).
long AllocationCount();

namespace {

using d88test::Bytes;
using d88test::SectorData;
using Error = D88Writer::Error;

// A record's data in a table of cases: `size` bytes, given (distinct bytes
// from SectorData) or left to the writer as zeros (no bytes given).
struct DataCase {
  size_t size;
  bool given;
};
DataCase Given(size_t size) { return DataCase{size, true}; }
DataCase Zeros(size_t size) { return DataCase{size, false}; }

struct TrackCase {
  int index;
  std::vector<DataCase> data;
};

// A disk with everything its D88Writer::Disk points at.
class DiskCase {
 public:
  DiskCase(std::string name, uint8_t media, uint8_t protect, int headerSize,
           const std::vector<TrackCase>& tracks)
      : m_name(std::move(name)), m_media(media), m_protect(protect), m_headerSize(headerSize) {
    for (const TrackCase& t : tracks) {
      std::vector<D88Writer::Record>& records = m_records.emplace_back();
      for (size_t k = 0; k < t.data.size(); ++k) {
        records.push_back(MakeRecord(t.index, k, t.data[k]));
      }
      m_indices.push_back(t.index);
    }
  }

  // The record of position k of the track of table index `index`: every
  // field differs from its neighbours' and from the other fields.
  D88Writer::Record MakeRecord(int index, size_t k, DataCase wanted) {
    static const uint8_t kStatus[] = {0x00, 0xA0, 0xB0, 0xE0, 0xF0};
    D88Writer::Record r;
    r.id = SectorId{uint8_t(0x20 + index), uint8_t(0x80 + k), uint8_t(1 + k), uint8_t(k % 4)};
    r.density = k % 2 == 1 ? 0x40 : 0x00;
    r.deleted = k % 3 == 2 ? 0x10 : 0x00;
    r.status = kStatus[k % 5];
    r.size = wanted.size;
    if (wanted.given) {
      m_data.push_back(SectorData(index, int(k), int(wanted.size)));
      r.data = m_data.back().data();
    }
    return r;
  }

  D88Writer::Disk Disk() {
    m_tracks.clear();
    for (size_t t = 0; t < m_records.size(); ++t) {
      D88Writer::Track track;
      track.index = m_indices[t];
      track.records = m_records[t].empty() ? nullptr : m_records[t].data();
      track.count = m_records[t].size();
      m_tracks.push_back(track);
    }
    D88Writer::Disk disk;
    disk.name = m_name;
    disk.mediaType = m_media;
    disk.writeProtect = m_protect;
    disk.headerSize = m_headerSize;
    disk.tracks = m_tracks.empty() ? nullptr : m_tracks.data();
    disk.trackCount = m_tracks.size();
    return disk;
  }

  // The bytes a record stands for: its data, or zeros.
  static Bytes DataOf(const D88Writer::Record& r) {
    return r.data != nullptr ? Bytes(r.data, r.data + r.size) : Bytes(r.size, 0);
  }

  std::string m_name;
  uint8_t m_media;
  uint8_t m_protect;
  int m_headerSize;
  std::vector<int> m_indices;
  std::vector<std::vector<D88Writer::Record>> m_records;
  std::deque<Bytes> m_data;  // stays where it is as more is added
  std::vector<D88Writer::Track> m_tracks;
};

DiskCase SmallDisk(const std::string& name) {
  return DiskCase(name, 0x10, 0x00, 0x2B0,
                  {{4, {Given(256), Given(128)}}, {9, {Zeros(64), Given(512), Given(3)}}});
}

// Checks that disk `index` of `image` is `wanted`, laid out from `base`.
void ExpectDisk(D88Image& image, int index, DiskCase& wanted, int64_t base, int64_t size) {
  ASSERT_TRUE(image.SelectDisk(index));
  EXPECT_EQ(image.GetDiskOffset(index), base);
  EXPECT_EQ(std::string(image.GetDiskName()), wanted.m_name);
  EXPECT_EQ(image.GetMediaType(), wanted.m_media);
  EXPECT_EQ(image.GetWriteProtect(), wanted.m_protect);
  EXPECT_EQ(image.GetDiskSize(), size);
  std::vector<int64_t> entries(d88::kTrackCount, 0);
  int64_t at = wanted.m_headerSize;
  for (size_t t = 0; t < wanted.m_records.size(); ++t) {
    const std::vector<D88Writer::Record>& given = wanted.m_records[t];
    const int track = wanted.m_indices[t];
    SCOPED_TRACE("track " + std::to_string(track));
    if (!given.empty()) entries[size_t(track)] = at;
    std::vector<SectorRecord> got(given.size() + 1);
    const TrackRecords walk = image.ReadTrackRecords(track, got.data(), int(got.size()));
    ASSERT_EQ(walk.stored, int(given.size()));
    EXPECT_EQ(walk.end, given.empty() ? TrackEnd::kNoTrack : TrackEnd::kCount);
    for (size_t k = 0; k < given.size(); ++k) {
      SCOPED_TRACE("record " + std::to_string(k));
      const D88Writer::Record& r = given[k];
      const SectorRecord& s = got[k];
      EXPECT_EQ(s.id.c, r.id.c);
      EXPECT_EQ(s.id.h, r.id.h);
      EXPECT_EQ(s.id.r, r.id.r);
      EXPECT_EQ(s.id.n, r.id.n);
      EXPECT_EQ(s.count, given.size());
      EXPECT_EQ(s.density, r.density);
      EXPECT_EQ(s.deleted, r.deleted);
      EXPECT_EQ(s.status, r.status);
      EXPECT_EQ(s.dataSize, r.size);
      EXPECT_EQ(s.dataOffset, base + at + 16);
      EXPECT_EQ(s.present, int32_t(r.size));
      Bytes data(r.size + 1, 0xEE);
      EXPECT_EQ(
          image.ReadSector(track, r.id.c, r.id.h, r.id.r, r.id.n, data.data(), int(data.size())),
          int(r.size));
      data.pop_back();
      EXPECT_EQ(data, DiskCase::DataOf(r));
      at += 16 + int64_t(r.size);
    }
  }
  EXPECT_EQ(at, size);
  for (int t = 0; t < d88::kTrackCount; ++t) {
    EXPECT_EQ(image.GetTrackOffset(t), entries[size_t(t)]) << t;
  }
}

// Keeps what a writer hands it, and where the zero runs lie when it skips
// them; refuses the bytes that would take it past `room`, if set.
class KeepingSink : public D88Writer::Sink {
 public:
  explicit KeepingSink(bool skipZeros, int64_t room = -1) : m_skipZeros(skipZeros), m_room(room) {}
  bool Write(const uint8_t* bytes, size_t n) override {
    ++calls;
    if (m_room >= 0 && int64_t(kept.size() + n) > m_room) return false;
    kept.insert(kept.end(), bytes, bytes + n);
    return true;
  }
  bool WriteZeros(uint64_t n) override {
    if (!m_skipZeros) return D88Writer::Sink::WriteZeros(n);
    ++calls;
    zeroRuns.push_back({kept.size(), n});
    kept.resize(kept.size() + size_t(n), 0);
    return true;
  }
  void Restart() {
    kept.clear();
    m_room = -1;
  }
  Bytes kept;
  std::vector<std::pair<size_t, uint64_t>> zeroRuns;
  int calls = 0;

 private:
  bool m_skipZeros;
  int64_t m_room;
};

// Counts what a writer hands it, keeping only the first disk header (in
// room of its own: it allocates nothing).
class CountingSink : public D88Writer::Sink {
 public:
  bool Write(const uint8_t* bytes, size_t n) override {
    for (size_t i = 0; i < n && headerHeld < sizeof header; ++i) header[headerHeld++] = bytes[i];
    taken += n;
    return true;
  }
  bool WriteZeros(uint64_t n) override {
    taken += n;
    return true;
  }
  Bytes Header(size_t from, size_t to) const { return Bytes(header + from, header + to); }
  uint8_t header[d88::kDiskHeaderSize] = {};
  size_t headerHeld = 0;
  uint64_t taken = 0;
};

struct ReadBackCase {
  const char* what;
  std::string name;
  uint8_t media;
  uint8_t protect;
  int headerSize;
  std::vector<TrackCase> tracks;  // in the order given
};

TEST(D88WriterTest, AnImageReadsBackAsGiven) {
  const ReadBackCase cases[] = {
      {"the 0x2B0 header, a name of all 16 bytes, the first and last index",
       "SIXTEEN-BYTES-AB",
       0x00,
       0x10,
       0x2B0,
       {{0, {Given(256), Given(128), Zeros(1024), Given(0), Given(300)}},
        {1, {Given(65535)}},
        {163, {Given(256), Zeros(256), Given(256), Given(256), Given(256), Given(256)}}}},
      {"the 0x2A0 header, its last index 159 and a track left empty",
       "SHORT",
       0x20,
       0x00,
       0x2A0,
       {{0, {Given(1024), Given(1024)}}, {7, {}}, {159, {Given(128), Zeros(7), Given(9)}}}},
      {"tracks stored in the order given, not by index",
       "ORDER",
       0x30,
       0x10,
       0x2B0,
       {{40, {Given(256)}}, {2, {Given(512), Given(5)}}, {100, {Zeros(33)}}, {3, {Given(17)}}}},
      {"a name of Shift-JIS bytes, no track at all",
       "\x83\x51\x81\x5B\x83\x80",
       0x40,
       0x00,
       0x2B0,
       {}},
  };
  for (const ReadBackCase& c : cases) {
    SCOPED_TRACE(c.what);
    DiskCase wanted(c.name, c.media, c.protect, c.headerSize, c.tracks);
    D88Writer writer;
    const D88Writer::Result result = writer.AddDisk(wanted.Disk());
    ASSERT_EQ(result.error, Error::kNone);
    EXPECT_EQ(result.track, -1);
    EXPECT_EQ(result.record, -1);
    EXPECT_EQ(writer.GetDiskCount(), 1);
    ASSERT_NE(writer.GetData(), nullptr);
    auto image = std::make_unique<D88Image>();
    ASSERT_TRUE(image->OpenMemory(writer.GetData(), size_t(writer.GetSize())));
    ASSERT_EQ(image->GetDiskCount(), 1);
    ExpectDisk(*image, 0, wanted, 0, writer.GetSize());
  }
}

// The most records a track holds: every count field reads 0xFFFF, and the
// walk ends after that many.
TEST(D88WriterTest, ATrackHoldsAsManyRecordsAsItsCountCan) {
  DiskCase wanted("MANY", 0x00, 0x00, 0x2B0,
                  {{5, std::vector<DataCase>(D88Writer::kMaxRecords, Zeros(0))}});
  D88Writer writer;
  ASSERT_EQ(writer.AddDisk(wanted.Disk()).error, Error::kNone);
  EXPECT_EQ(writer.GetSize(), 0x2B0 + 16 * 0xFFFF);
  auto image = std::make_unique<D88Image>();
  ASSERT_TRUE(image->OpenMemory(writer.GetData(), size_t(writer.GetSize())));
  ASSERT_TRUE(image->SelectDisk(0));
  std::vector<SectorRecord> records(0x10000);
  const TrackRecords walk = image->ReadTrackRecords(5, records.data(), int(records.size()));
  ASSERT_EQ(walk.stored, 0xFFFF);
  EXPECT_EQ(walk.end, TrackEnd::kCount);
  for (int k : {0, 1, 0xFFFE}) EXPECT_EQ(records[size_t(k)].count, 0xFFFF) << k;
  EXPECT_EQ(records[0xFFFE].dataOffset, 0x2B0 + 16 * 0xFFFF);
}

// The bytes themselves: every field at its offset, little-endian, the rest
// zeros. The sizes make each multi-byte field's bytes differ.
TEST(D88WriterTest, EveryFieldLiesWhereTheFormatPutsIt) {
  // Track 3: 0x0102 records, 3 + 256 * 272 + 114 = 69,749 data bytes in
  // all, so the disk is 0x2B0 + 0x102 * 16 + 69,749 = 0x12345 bytes.
  std::vector<DataCase> data = {Given(3)};
  for (int k = 1; k <= 256; ++k) data.push_back(Given(272));
  data.push_back(Zeros(114));
  DiskCase wanted("AB", 0x20, 0x10, 0x2B0, {{3, data}});
  D88Writer writer;
  ASSERT_EQ(writer.AddDisk(wanted.Disk()).error, Error::kNone);
  ASSERT_EQ(writer.GetSize(), 0x12345);
  const Bytes got(writer.GetData(), writer.GetData() + writer.GetSize());

  Bytes header(0x2B0, 0);
  header[0x00] = 'A';
  header[0x01] = 'B';
  header[0x1A] = 0x10;
  header[0x1B] = 0x20;
  const uint8_t size[] = {0x45, 0x23, 0x01, 0x00};
  const uint8_t entry[] = {0xB0, 0x02, 0x00, 0x00};
  std::copy(size, size + 4, header.begin() + 0x1C);
  std::copy(entry, entry + 4, header.begin() + 0x20 + 4 * 3);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 0x2B0), header);

  // Record 0: 0x23/0x80/1/0, count 0x0102, MFM, normal, good, 3 bytes.
  const Bytes first = {0x23, 0x80, 0x01, 0x00, 0x02, 0x01, 0x00, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00};
  EXPECT_EQ(Bytes(got.begin() + 0x2B0, got.begin() + 0x2C0), first);
  EXPECT_EQ(Bytes(got.begin() + 0x2C0, got.begin() + 0x2C3), SectorData(3, 0, 3));
  // Record 1: 0x23/0x81/2/1, FM, normal, ID CRC error, 272 bytes (0x0110).
  const Bytes second = {0x23, 0x81, 0x02, 0x01, 0x02, 0x01, 0x40, 0x00,
                        0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x01};
  EXPECT_EQ(Bytes(got.begin() + 0x2C3, got.begin() + 0x2D3), second);
  EXPECT_EQ(Bytes(got.begin() + 0x2D3, got.begin() + 0x2D3 + 272), SectorData(3, 1, 272));
  // Record 257, the last: 0x23/0x81/2/1 (H and R wrapped past 255), FM,
  // deleted, data CRC error, 114 zero bytes (0x72) given as none.
  const size_t last = got.size() - 114 - 16;
  const Bytes tail = {0x23, 0x81, 0x02, 0x01, 0x02, 0x01, 0x40, 0x10,
                      0xB0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x72, 0x00};
  EXPECT_EQ(Bytes(got.begin() + long(last), got.begin() + long(last) + 16), tail);
  EXPECT_EQ(Bytes(got.begin() + long(last) + 16, got.end()), Bytes(114, 0));
}

TEST(D88WriterTest, DisksChainByTheirSizeFields) {
  DiskCase first("FIRST", 0x00, 0x10, 0x2B0, {{0, {Given(256), Given(256)}}, {2, {Given(100)}}});
  DiskCase second("SECOND", 0x10, 0x00, 0x2A0, {{1, {Given(1024)}}, {6, {Zeros(512), Given(9)}}});
  DiskCase third("THIRD", 0x30, 0x10, 0x2B0, {});
  DiskCase fourth("FOURTH", 0x40, 0x00, 0x2B0, {{162, {Given(128), Given(128), Given(128)}}});
  DiskCase* disks[] = {&first, &second, &third, &fourth};
  D88Writer writer;
  std::vector<int64_t> offsets = {0};
  for (DiskCase* d : disks) {
    ASSERT_EQ(writer.AddDisk(d->Disk()).error, Error::kNone) << d->m_name;
    offsets.push_back(writer.GetSize());
  }
  EXPECT_EQ(writer.GetDiskCount(), 4);
  auto image = std::make_unique<D88Image>();
  ASSERT_TRUE(image->OpenMemory(writer.GetData(), size_t(writer.GetSize())));
  ASSERT_EQ(image->GetDiskCount(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(disks[i]->m_name);
    ExpectDisk(*image, i, *disks[i], offsets[size_t(i)],
               offsets[size_t(i) + 1] - offsets[size_t(i)]);
  }

  // Clear starts a new image at offset 0.
  writer.Clear();
  EXPECT_EQ(writer.GetSize(), 0);
  EXPECT_EQ(writer.GetData(), nullptr);
  EXPECT_EQ(writer.GetDiskCount(), 0);
  ASSERT_EQ(writer.AddDisk(fourth.Disk()).error, Error::kNone);
  EXPECT_EQ(writer.GetSize(), offsets[4] - offsets[3]);
}

// A sink gets the bytes the writer would keep in memory, in file order; the
// data of records given no bytes as zeros, skipped by a sink that wants to.
TEST(D88WriterTest, ASinkTakesTheImageInFileOrder) {
  DiskCase a = SmallDisk("A");
  DiskCase b("B", 0x20, 0x10, 0x2A0, {{0, {Zeros(5000), Given(10)}}, {3, {Zeros(1)}}});
  D88Writer memory;
  ASSERT_EQ(memory.AddDisk(a.Disk()).error, Error::kNone);
  ASSERT_EQ(memory.AddDisk(b.Disk()).error, Error::kNone);
  const Bytes want(memory.GetData(), memory.GetData() + memory.GetSize());
  for (bool holes : {false, true}) {
    SCOPED_TRACE(holes ? "zeros skipped" : "zeros through Write");
    KeepingSink sink(holes);
    D88Writer writer(&sink);
    ASSERT_EQ(writer.AddDisk(a.Disk()).error, Error::kNone);
    ASSERT_EQ(writer.AddDisk(b.Disk()).error, Error::kNone);
    EXPECT_EQ(writer.GetData(), nullptr);
    EXPECT_EQ(writer.GetSize(), int64_t(want.size()));
    EXPECT_EQ(sink.kept, want);
    // The zero runs: record 0 of A's track 9, B's 5000 and its 1.
    const size_t b0 = size_t(memory.GetSize()) - (0x2A0 + 16 + 5000 + 16 + 10 + 16 + 1);
    using Runs = std::vector<std::pair<size_t, uint64_t>>;
    const Runs runs = {{0x2B0 + 16 + 256 + 16 + 128 + 16, 64},
                       {b0 + 0x2A0 + 16, 5000},
                       {b0 + 0x2A0 + 16 + 5000 + 16 + 10 + 16, 1}};
    EXPECT_EQ(sink.zeroRuns, holes ? runs : Runs());
  }
}

TEST(D88WriterTest, ASinkThatFailsStopsTheWriterUntilClear) {
  DiskCase disk = SmallDisk("FAILS");
  KeepingSink whole(false);
  D88Writer reference(&whole);
  ASSERT_EQ(reference.AddDisk(disk.Disk()).error, Error::kNone);

  KeepingSink sink(false, 0x2B0 + 100);
  D88Writer writer(&sink);
  EXPECT_EQ(writer.AddDisk(disk.Disk()).error, Error::kSinkFailed);
  EXPECT_EQ(writer.GetDiskCount(), 0);
  // What it took is the start of the disk, and counted.
  ASSERT_GE(sink.kept.size(), size_t(0x2B0));
  EXPECT_EQ(sink.kept, Bytes(whole.kept.begin(), whole.kept.begin() + long(sink.kept.size())));
  EXPECT_EQ(writer.GetSize(), int64_t(sink.kept.size()));
  // A writer whose sink failed hands it nothing more.
  const int calls = sink.calls;
  EXPECT_EQ(writer.AddDisk(disk.Disk()).error, Error::kSinkFailed);
  EXPECT_EQ(sink.calls, calls);

  writer.Clear();
  sink.Restart();
  EXPECT_EQ(writer.GetSize(), 0);
  ASSERT_EQ(writer.AddDisk(disk.Disk()).error, Error::kNone);
  EXPECT_EQ(sink.kept, whole.kept);
  EXPECT_EQ(writer.GetSize(), int64_t(whole.kept.size()));
}

struct RefusalCase {
  const char* what;
  int disksBefore;                                          // good disks already in the image
  std::function<DiskCase()> make;                           // the disk refused
  std::function<void(DiskCase&, D88Writer::Disk&)> change;  // applied to it, if set
  Error error;
  int track;
  int record;
};

std::vector<DataCase> Many(size_t n, DataCase d) { return std::vector<DataCase>(n, d); }

TEST(D88WriterTest, RefusesWhatTheFormatCannotHoldAndWritesNothing) {
  const auto plain = [](int headerSize, std::vector<TrackCase> tracks) {
    return [headerSize, tracks] { return DiskCase("BAD", 0x00, 0x00, headerSize, tracks); };
  };
  const auto good = plain(0x2B0, {{0, {Given(256)}}, {1, {Given(128)}}});
  const RefusalCase cases[] = {
      {"a name of 17 bytes", 1, [] { return DiskCase("SEVENTEEN-BYTES-X", 0, 0, 0x2B0, {}); },
       nullptr, Error::kNameTooLong, -1, -1},
      {"a header of 0x2C0 bytes", 1, plain(0x2C0, {}), nullptr, Error::kBadHeaderSize, -1, -1},
      {"a header of 0x2B1 bytes", 1, plain(0x2B1, {}), nullptr, Error::kBadHeaderSize, -1, -1},
      {"a header of 0 bytes", 1, plain(0, {}), nullptr, Error::kBadHeaderSize, -1, -1},
      {"tracks null with a count", 1, good,
       [](DiskCase&, D88Writer::Disk& d) { d.tracks = nullptr; }, Error::kNullArray, -1, -1},
      {"a track's records null with a count", 1, good,
       [](DiskCase& wanted, D88Writer::Disk&) { wanted.m_tracks[1].records = nullptr; },
       Error::kNullArray, 1, -1},
      {"index -1", 1, plain(0x2B0, {{0, {Given(1)}}, {-1, {Given(1)}}}), nullptr,
       Error::kTrackOutsideTable, 1, -1},
      {"index 164", 1, plain(0x2B0, {{164, {Given(1)}}}), nullptr, Error::kTrackOutsideTable, 0,
       -1},
      {"index 160 under the 0x2A0 header", 1, plain(0x2A0, {{0, {}}, {1, {}}, {160, {Given(1)}}}),
       nullptr, Error::kTrackOutsideTable, 2, -1},
      {"index 5 twice", 1, plain(0x2B0, {{5, {Given(1)}}, {9, {Given(2)}}, {5, {}}}), nullptr,
       Error::kTrackTwice, 2, -1},
      {"65,536 records in a track", 1,
       plain(0x2B0, {{0, {Given(1)}}, {8, Many(D88Writer::kMaxRecords + 1, Zeros(0))}}), nullptr,
       Error::kTooManyRecords, 1, -1},
      {"65,536 data bytes in a record", 1,
       plain(0x2B0, {{0, {Given(1)}}, {1, {Given(2), Zeros(65535), Zeros(65536)}}}), nullptr,
       Error::kDataTooLong, 1, 2},
      // 0x2B0 + 32,761 * (16 + 65,535) is the first to pass 2^31 - 1.
      {"a disk of more than 2^31 - 1 bytes", 1,
       plain(0x2B0, {{0, {Given(1)}}, {1, Many(40000, Zeros(65535))}}), nullptr,
       Error::kDiskTooLarge, 1, 32760},
      {"a 65th disk", 64, good, nullptr, Error::kTooManyDisks, -1, -1},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    D88Writer writer;
    for (int i = 0; i < c.disksBefore; ++i) {
      DiskCase before = SmallDisk("GOOD" + std::to_string(i));
      ASSERT_EQ(writer.AddDisk(before.Disk()).error, Error::kNone);
    }
    const Bytes image(writer.GetData(), writer.GetData() + writer.GetSize());
    DiskCase bad = c.make();
    D88Writer::Disk disk = bad.Disk();
    if (c.change) c.change(bad, disk);
    const D88Writer::Result result = writer.AddDisk(disk);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.track, c.track);
    EXPECT_EQ(result.record, c.record);
    EXPECT_EQ(writer.GetDiskCount(), c.disksBefore);
    EXPECT_EQ(Bytes(writer.GetData(), writer.GetData() + writer.GetSize()), image);
  }
}

// The offsets' bound: a disk of 2^31 - 1 bytes is made, one a byte larger
// is not, and neither is a disk that takes the image past the bound.
TEST(D88WriterTest, DisksAndImagesEndAtTheLastOffsetAReaderReaches) {
  // 2^31 - 1 = 0x2B0 + 32,760 * (16 + 65,535) + 16 + 32,183.
  std::vector<DataCase> most = Many(32760, Zeros(65535));
  most.push_back(Zeros(32183));
  std::vector<DataCase> over = most;
  over.back().size += 1;
  // A disk of 1,073,726,068 bytes, and one that ends the image at 2^31 - 1
  // after it: 0x2B0 + 16,380 * (16 + 65,535) + 16 + 31,495.
  const std::vector<DataCase> half = Many(16380, Zeros(65535));
  const uint64_t halfSize = 0x2B0 + 16380ull * (16 + 65535);
  std::vector<DataCase> rest = half;
  rest.push_back(Zeros(31495));
  std::vector<DataCase> pastRest = half;
  pastRest.push_back(Zeros(31496));
  struct Case {
    const char* what;
    std::vector<std::vector<DataCase>> disks;  // one track each
    Error error;                               // of the last disk
    int record;
    uint64_t taken;
  };
  const Case cases[] = {
      {"a disk of 2^31 - 1 bytes", {most}, Error::kNone, -1, 0x7FFFFFFF},
      {"a disk of 2^31 bytes", {over}, Error::kDiskTooLarge, 32760, 0},
      {"a second disk that ends the image at 2^31 - 1", {half, rest}, Error::kNone, -1, 0x7FFFFFFF},
      {"a second disk a byte larger", {half, pastRest}, Error::kImageTooLarge, -1, halfSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingSink sink;
    D88Writer writer(&sink);
    D88Writer::Result result{};
    for (size_t i = 0; i < c.disks.size(); ++i) {
      DiskCase disk("LARGE", 0x00, 0x00, 0x2B0, {{0, c.disks[i]}});
      result = writer.AddDisk(disk.Disk());
      if (i + 1 < c.disks.size()) {
        ASSERT_EQ(result.error, Error::kNone);
      }
    }
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.track, c.record < 0 ? -1 : 0);
    EXPECT_EQ(result.record, c.record);
    EXPECT_EQ(sink.taken, c.taken);
    EXPECT_EQ(uint64_t(writer.GetSize()), c.taken);
  }
  // The largest disk's size field: every bit of 2^31 - 1.
  CountingSink sink;
  D88Writer writer(&sink);
  DiskCase disk("LARGE", 0x00, 0x00, 0x2B0, {{0, most}});
  ASSERT_EQ(writer.AddDisk(disk.Disk()).error, Error::kNone);
  ASSERT_EQ(sink.headerHeld, size_t(0x2B0));
  EXPECT_EQ(sink.Header(0x1C, 0x20), Bytes({0xFF, 0xFF, 0xFF, 0x7F}));
}

// The cost the header promises: one disk in memory is one allocation, more
// disks a doubling room, and a sink's writer allocates nothing.
TEST(D88WriterTest, TheRoomGrowsByDoublingAndASinkNeedsNone) {
  DiskCase disk = SmallDisk("ROOM");
  const D88Writer::Disk d = disk.Disk();
  struct Case {
    const char* what;
    bool toSink;
    int disks;
    long allocations;
  };
  const Case cases[] = {
      {"one disk in memory", false, 1, 1},
      {"64 disks in memory: rooms of 1, 2, 4 ... 64 disks", false, 64, 7},
      {"64 disks to a sink", true, 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingSink sink;
    D88Writer writer(c.toSink ? &sink : nullptr);
    const long before = AllocationCount();
    for (int i = 0; i < c.disks; ++i) ASSERT_EQ(writer.AddDisk(d).error, Error::kNone);
    EXPECT_EQ(AllocationCount() - before, c.allocations);
  }
}

}  // namespace
