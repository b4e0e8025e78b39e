/*
 * Checks how the reader finds the disks stored in an image, selects one of them, and gives its
 * state up on a failed selection or a close. Images are built as bytes by the d88test helpers and
 * handed over through the fixture's Open or OpenDisk; opening follows the size fields to find the
 * disks, and SelectDisk then makes one disk's name, media type, tracks and sectors readable.
 * Suites on ContainerSourceTest run for every image source instantiated below, while plain
 * ContainerTest cases need a real file, its stream, or a reader of their own. Several cases
 * shorten the file after opening, since disk offsets are found at open but headers can be read
 * again later.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image_fixture.h"

namespace {

using d88test::Bytes;
using d88test::DiskBuilder;

// A header-only disk whose name tells which disk it is.
Bytes NamedDisk(const std::string& name, int64_t size = -1) {
  DiskBuilder disk;
  disk.Name(name);
  // Only the size field changes, not the bytes built, so the field can disagree with the 688 bytes
  // present. The parameter is 64 bits wide so that -1, meaning the builder's own size, stays
  // distinct from a stored 0xFFFFFFFF.
  if (size >= 0) disk.DiskSize(uint32_t(size));
  return disk.Build();
}

// One cylinder, two heads and two 128-byte sectors a track: 688 + 4 * (16 + 128) = 1,264 bytes,
// the offset of whatever disk follows it.
Bytes SmallDisk(const std::string& name) {
  return d88test::StandardDisk(1, 2, 2, 0).Name(name).Build();
}

using ContainerTest = ImageTest;
using ContainerSourceTest = ImageSourceTest;
D88_INSTANTIATE_SOURCES(ContainerSourceTest);

// A reader can be queried before any Open: the name is an empty string rather than null, and reads
// give 0 bytes.
TEST_F(ContainerTest, ANewReaderHasNoDiskAndReadsNothing) {
  D88Image image;
  EXPECT_EQ(image.GetDiskCount(), 0);
  EXPECT_STREQ(image.GetDiskName(), "");
  EXPECT_EQ(image.GetMediaType(), -1);
  EXPECT_EQ(image.GetSelectedDisk(), -1);
  EXPECT_FALSE(image.SelectDisk(0));
  uint8_t buf[256];
  EXPECT_EQ(image.ReadSector(0, 0, 0, 1, 1, buf, 256), 0);
  EXPECT_EQ(image.ReadTrackIds(0, buf, 256), 0);
}

// A disk counts when a whole 688-byte header remains at its offset, and the next one is looked for
// at offset plus stored size. A size below a header ends the scan, or size 0 would find the same
// disk forever. In the last case the second disk's end is 688 + 0x7FFFFFFF, past what an int
// offset can hold, so the scan stops there.
TEST_P(ContainerSourceTest, ScanFindsTheDisksStoredBackToBack) {
  const Bytes a = SmallDisk("A");
  const Bytes b = d88test::StandardDisk(2, 1, 3, 1).Name("B").Build();
  std::vector<Bytes> sixtyFive;
  for (int i = 0; i < 65; ++i) sixtyFive.push_back(NamedDisk("D" + std::to_string(i)));
  const struct {
    const char* what;
    Bytes bytes;
    std::vector<int> offsets;
  } cases[] = {
      {"empty file", {}, {}},
      {"one byte short of a header", Bytes(687, 0x5A), {}},
      {"header only", NamedDisk("H"), {0}},
      {"size 0 is counted once", NamedDisk("Z", 0), {0}},
      {"size below a header", NamedDisk("S", 100), {0}},
      {"two disks and 100 trailing bytes",
       d88test::Concat({a, b, Bytes(100, 0x33)}),
       {0, int(a.size())}},
      {"688 trailing bytes count as a disk",
       d88test::Concat({a, NamedDisk("T", 5000)}),
       {0, int(a.size())}},
      {"size past the end of the file", NamedDisk("L", 1 << 20), {0}},
      {"size of 2^32 - 1", NamedDisk("M", 0xFFFFFFFF), {0}},
      {"next offset past 2^31 - 1",
       d88test::Concat({NamedDisk("P"), NamedDisk("Q", 0x7FFFFFFF)}),
       {0, 688}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    D88Image& image = Open(c.bytes);
    ASSERT_EQ(image.GetDiskCount(), int(c.offsets.size()));
    for (size_t i = 0; i < c.offsets.size(); ++i)
      EXPECT_EQ(image.GetDiskOffset(int(i)), c.offsets[i]);
  }
  // The scan keeps 64 disks at most: of 65 headers, D0 to D63 are kept, the last at 63 * 688 =
  // 43,344, and D64 cannot be selected.
  std::vector<int> offsets;
  D88Image& image = Open(d88test::Concat(sixtyFive));
  ASSERT_EQ(image.GetDiskCount(), 64);
  EXPECT_EQ(image.GetDiskOffset(63), 63 * 688);
  ASSERT_TRUE(image.SelectDisk(63));
  EXPECT_STREQ(image.GetDiskName(), "D63");
  EXPECT_FALSE(image.SelectDisk(64));
}

// The extent's size is the header field as stored, neither raised to a header's length nor cut at
// the end of the file. It needs 64 bits, as 0xFFFFFFFF would turn negative in an int.
TEST_P(ContainerSourceTest, EachDisksExtentIsGivenWithoutSelectingIt) {
  const Bytes a = SmallDisk("A");
  const Bytes b = d88test::StandardDisk(2, 1, 3, 1).Name("B").Build();
  struct Extent {
    int64_t offset;
    int64_t size;
  };
  const struct {
    const char* what;
    Bytes bytes;
    std::vector<Extent> extents;
  } cases[] = {
      {"no disk", Bytes(300, 0x41), {}},
      {"header only", NamedDisk("H"), {{0, 688}}},
      {"two disks and 100 trailing bytes",
       d88test::Concat({a, b, Bytes(100, 0x33)}),
       {{0, int64_t(a.size())}, {int64_t(a.size()), int64_t(b.size())}}},
      {"size 0, as stored", NamedDisk("Z", 0), {{0, 0}}},
      {"size below a header, as stored", NamedDisk("S", 100), {{0, 100}}},
      {"size past the end of the file", NamedDisk("L", 1 << 20), {{0, 1 << 20}}},
      {"size of 2^32 - 1", NamedDisk("M", 0xFFFFFFFF), {{0, 0xFFFFFFFF}}},
      {"next offset past 2^31 - 1",
       d88test::Concat({NamedDisk("P"), NamedDisk("Q", 0x7FFFFFFF)}),
       {{0, 688}, {688, 0x7FFFFFFF}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    D88Image& image = Open(c.bytes);
    ASSERT_EQ(image.GetDiskCount(), int(c.extents.size()));
    // With no disk this is -1, the same value GetSelectedDisk gives when nothing is selected, so
    // the check after the loops holds for the empty case too.
    const int selected = int(c.extents.size()) - 1;
    if (selected >= 0) {
      ASSERT_TRUE(image.SelectDisk(selected));
    }
    for (size_t i = 0; i < c.extents.size(); ++i) {
      // No case has -5 as an offset or size, so a value left unset shows.
      int64_t offset = -5;
      int64_t size = -5;
      ASSERT_TRUE(image.GetDiskExtent(int(i), &offset, &size)) << i;
      EXPECT_EQ(offset, c.extents[i].offset) << i;
      EXPECT_EQ(offset, image.GetDiskOffset(int(i))) << i;
      EXPECT_EQ(size, c.extents[i].size) << i;
      // Either half alone.
      size = -5;
      EXPECT_TRUE(image.GetDiskExtent(int(i), nullptr, &size));
      EXPECT_EQ(size, c.extents[i].size) << i;
      EXPECT_TRUE(image.GetDiskExtent(int(i), &offset, nullptr));
    }
    // No such disk: false, nothing set.
    for (const int index : {-1, int(c.extents.size()), 64}) {
      int64_t offset = -5;
      int64_t size = -5;
      EXPECT_FALSE(image.GetDiskExtent(index, &offset, &size)) << index;
      EXPECT_EQ(offset, -5);
      EXPECT_EQ(size, -5);
    }
    // The disk selected and what it reads stay as they were.
    EXPECT_EQ(image.GetSelectedDisk(), selected);
    EXPECT_EQ(image.GetIoError(), 0);
  }
  // A's sectors have N 0 and B's have N 1, so the read below would find nothing if asking for B's
  // extent had moved the reader to B.
  D88Image& image = Open(d88test::Concat({a, b}));
  ASSERT_TRUE(image.SelectDisk(0));
  int64_t size = 0;
  ASSERT_TRUE(image.GetDiskExtent(1, nullptr, &size));
  EXPECT_EQ(image.GetSelectedDisk(), 0);
  EXPECT_STREQ(image.GetDiskName(), "A");
  uint8_t buf[128];
  EXPECT_EQ(image.ReadSector(0, 0, 0, 1, 0, buf, 128), 128);
  EXPECT_EQ(Bytes(buf, buf + 128), d88test::SectorData(0, 1, 128));
  // A closed reader has no disk.
  image.Open(nullptr);
  EXPECT_FALSE(image.GetDiskExtent(0, nullptr, &size));
}

TEST_F(ContainerTest, ADisksExtentFailsWhenItsHeaderIsGoneSinceTheScan) {
  // A first disk larger than the reader's window, whose track 0 is read
  // last: the second disk's header is read from the file again.
  const Bytes one = d88test::StandardDisk(10, 2, 16, 1).Name("ONE").Build();
  // 20 tracks of 16 * (16 + 256) bytes and the header make 87,728, more than the 65,536 the window
  // holds.
  ASSERT_GT(one.size(), size_t(64) << 10);
  D88Image& image = Open(d88test::Concat({one, SmallDisk("TWO")}));
  ASSERT_EQ(image.GetDiskCount(), 2);
  ASSERT_TRUE(image.SelectDisk(0));
  uint8_t buf[256];
  ASSERT_EQ(image.ReadSector(0, 0, 0, 1, 1, buf, 256), 256);
  // Ten bytes of the second disk's 688-byte header are left, so it can no longer be read whole.
  std::filesystem::resize_file(m_path, one.size() + 10);
  int64_t offset = -5;
  int64_t size = -5;
  EXPECT_FALSE(image.GetDiskExtent(1, &offset, &size));
  EXPECT_EQ(offset, -5);
  EXPECT_EQ(size, -5);
  // The end of the file is no failed read, and the first disk is still there.
  EXPECT_EQ(image.GetIoError(), 0);
  EXPECT_TRUE(image.GetDiskExtent(0, &offset, &size));
  EXPECT_EQ(size, int64_t(one.size()));
  EXPECT_EQ(image.GetSelectedDisk(), 0);
}

// The two disks differ in name, media type, size and track count, so anything kept from the
// earlier selection shows. Track 3 is cylinder 1, head 1 on the second disk; the first has a
// single track, so the same call gives 0 there.
TEST_P(ContainerSourceTest, SelectDiskLoadsTheHeaderOfTheChosenDisk) {
  const Bytes first = d88test::StandardDisk(1, 1, 2, 1).Name("FIRST").MediaType(0x10).Build();
  const Bytes second =
      d88test::StandardDisk(2, 2, 1, 1).Name("SECOND DISK").MediaType(0x20).Build();
  D88Image& image = Open(d88test::Concat({first, second}));
  ASSERT_EQ(image.GetDiskCount(), 2);

  ASSERT_TRUE(image.SelectDisk(1));
  EXPECT_EQ(image.GetSelectedDisk(), 1);
  EXPECT_STREQ(image.GetDiskName(), "SECOND DISK");
  EXPECT_EQ(image.GetMediaType(), 0x20);
  EXPECT_EQ(image.GetDiskSize(), int(second.size()));
  uint8_t ids[16];
  ASSERT_EQ(image.ReadTrackIds(3, ids, 16), 4);
  EXPECT_EQ(Bytes(ids, ids + 4), (Bytes{1, 1, 1, 1}));

  ASSERT_TRUE(image.SelectDisk(0));
  EXPECT_EQ(image.GetSelectedDisk(), 0);
  EXPECT_STREQ(image.GetDiskName(), "FIRST");
  EXPECT_EQ(image.GetMediaType(), 0x10);
  EXPECT_EQ(image.ReadTrackIds(3, ids, 16), 0);
}

// A failed selection drops the disk that was selected before it. Only index 2 fails with a disk
// selected; the later indices fail with none, and must leave the same empty state.
TEST_P(ContainerSourceTest, AFailedSelectionLeavesNoDiskSelected) {
  D88Image& image = Open(d88test::Concat({SmallDisk("ONE"), SmallDisk("TWO")}));
  ASSERT_TRUE(image.SelectDisk(1));
  for (int index : {2, -1, 64, 1 << 30}) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(image.SelectDisk(index));
    EXPECT_EQ(image.GetSelectedDisk(), -1);
    EXPECT_STREQ(image.GetDiskName(), "");
    EXPECT_EQ(image.GetMediaType(), -1);
    EXPECT_EQ(image.GetDiskSize(), 0);
    uint8_t buf[128];
    EXPECT_EQ(image.ReadSector(0, 0, 0, 1, 0, buf, 128), 0);
  }
  // A selection after a failed one works as on a fresh reader.
  ASSERT_TRUE(image.SelectDisk(0));
  EXPECT_STREQ(image.GetDiskName(), "ONE");
  uint8_t buf[128];
  EXPECT_EQ(image.ReadSector(0, 0, 0, 1, 0, buf, 128), 128);
  EXPECT_EQ(Bytes(buf, buf + 128), d88test::SectorData(0, 1, 128));
}

TEST_P(ContainerSourceTest, AnImageWithoutADiskOpensButSelectsNothing) {
  D88Image& image = Open(Bytes(300, 0x41));
  EXPECT_EQ(image.GetDiskCount(), 0);
  EXPECT_FALSE(image.SelectDisk(0));
  EXPECT_EQ(image.GetMediaType(), -1);
  EXPECT_EQ(image.GetDiskSize(), 0);
  EXPECT_STREQ(image.GetDiskName(), "");
}

// SelectDisk reads the header again even for the disk already selected. At 1,000 bytes the file
// ends before the second disk's offset of 1,264, yet still holds the first disk's whole header.
TEST_F(ContainerTest, SelectDiskFailsWhenTheFileShrankSinceTheScan) {
  D88Image& image = Open(d88test::Concat({SmallDisk("ONE"), SmallDisk("TWO")}));
  ASSERT_EQ(image.GetDiskCount(), 2);
  ASSERT_TRUE(image.SelectDisk(1));
  std::filesystem::resize_file(m_path, 1000);
  EXPECT_FALSE(image.SelectDisk(1));
  EXPECT_EQ(image.GetSelectedDisk(), -1);
  EXPECT_STREQ(image.GetDiskName(), "");
  EXPECT_TRUE(image.SelectDisk(0));
}

// The name ends at 16 bytes even if no NUL follows, and its bytes are passed on as they are:
// trailing spaces stay and non-ASCII bytes are not converted.
TEST_P(ContainerSourceTest, DiskNamesStopAtTheFirstNulOrAfterSixteenBytes) {
  const struct {
    const char* what;
    DiskBuilder disk;
    const char* name;
  } cases[] = {
      {"short name", DiskBuilder().Name("ABC"), "ABC"},
      {"empty name", DiskBuilder(), ""},
      {"sixteen bytes running on", DiskBuilder().Name("0123456789ABCDEF").NameOverflow("XYZ"),
       "0123456789ABCDEF"},
      {"padded with spaces", DiskBuilder().Name("GAME    "), "GAME    "},
      {"non-ASCII bytes", DiskBuilder().Name("\xB2\xBD\x82\xA0"), "\xB2\xBD\x82\xA0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    D88Image& image = OpenDisk(c.disk.Build());
    EXPECT_STREQ(image.GetDiskName(), c.name);
  }
}

// The name outlives the close, so a caller can still show it. On a closed reader a failed
// SelectDisk leaves it alone, whereas on an open one a failed selection empties it.
TEST_F(ContainerTest, ClosingKeepsTheSelectedDisksNameButNothingElse) {
  D88Image image;
  EXPECT_TRUE(image.Open(nullptr));  // nothing open: nothing to close

  d88test::WriteFile(m_path,
                     d88test::StandardDisk(1, 1, 1, 1).Name("KEPT").MediaType(0x30).Build());
  ASSERT_TRUE(image.Open(m_path.c_str()));
  ASSERT_TRUE(image.SelectDisk(0));
  EXPECT_TRUE(image.Open(nullptr));
  EXPECT_EQ(image.GetDiskCount(), 0);
  EXPECT_EQ(image.GetMediaType(), -1);
  EXPECT_EQ(image.GetSelectedDisk(), -1);
  EXPECT_STREQ(image.GetDiskName(), "KEPT");
  uint8_t buf[256];
  EXPECT_EQ(image.ReadSector(0, 0, 0, 1, 1, buf, 256), 0);
  EXPECT_FALSE(image.SelectDisk(0));
  EXPECT_STREQ(image.GetDiskName(), "KEPT");  // a closed reader changes nothing
}

// The earlier image is given up even though the new one cannot be opened, so offset 1, valid
// before, now gives -1.
TEST_P(ContainerSourceTest, OpeningAMissingFileFailsAndClosesTheReader) {
  D88Image& image = Open(d88test::Concat({SmallDisk("A"), SmallDisk("B")}));
  EXPECT_FALSE(image.Open(m_dir.File("missing.d88").c_str()));
  EXPECT_EQ(image.GetDiskCount(), 0);
  EXPECT_EQ(image.GetDiskOffset(1), -1);
  EXPECT_FALSE(image.SelectDisk(0));
}

#ifdef __linux__
TEST_F(ContainerTest, OpeningAgainClosesTheEarlierStream) {
  d88test::WriteFile(m_path, SmallDisk("A"));
  D88Image image;
  ASSERT_TRUE(image.Open(m_path.c_str()));
  // Counted with one stream already open: each later Open must release its predecessor's
  // descriptor, or the count would end 50 higher.
  const size_t before = OpenDescriptorCount();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(image.Open(m_path.c_str()));
  EXPECT_EQ(OpenDescriptorCount(), before);
}
#endif

// The table starts at 0x20 with 4 bytes an entry, so a first track at 0x2A0 leaves (0x2A0 - 0x20)
// / 4 = 160 entries. Entry 161 would overlay the first sector's count of 16 and the two zero bytes
// after it, and pass for a track offset of 16.
TEST_P(ContainerSourceTest, AShortHeaderEndsTheTrackTableAtTheFirstTrack) {
  // 160 entries, the first track at 0x2A0: the four entries after them are
  // the first sector header's bytes, one of which reads as 16.
  DiskBuilder disk = d88test::StandardDisk(80, 2, 16, 1).HeaderSize(0x2A0);
  D88Image& image = OpenDisk(disk.Build());
  uint8_t ids[64];
  for (int track = 160; track < 164; ++track) EXPECT_EQ(image.ReadTrackIds(track, ids, 64), 0);
  EXPECT_EQ(image.ReadTrackIds(0, ids, 64), 64);
  // Only 8 bytes of room are given, so two of the track's sixteen 4-byte IDs are stored.
  EXPECT_EQ(image.ReadTrackIds(159, ids, 8), 8);
  EXPECT_EQ(Bytes(ids, ids + 4), (Bytes{79, 1, 1, 1}));
}

TEST_P(ContainerSourceTest, AFirstTrackPastTheHeaderKeepsTheWholeTable) {
  // Two tracks laid out from 0x2B0; entry 163 is a real track.
  DiskBuilder disk;
  // Entry 163 is the last, at 0x20 + 4 * 163 = 0x2AC, and ends right where the first track begins.
  // Cylinder 81, head 1 gives 81 * 2 + 1 = 163.
  disk.Track(0, d88test::StandardTrack(0, 0, 2, 1)).Track(163, d88test::StandardTrack(81, 1, 2, 1));
  D88Image& image = OpenDisk(disk.Build());
  uint8_t ids[8];
  EXPECT_EQ(image.ReadTrackIds(163, ids, 8), 8);
  EXPECT_EQ(Bytes(ids, ids + 4), (Bytes{81, 1, 1, 1}));
}

}  // namespace
