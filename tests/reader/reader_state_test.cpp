/*
 * Checks what a D88Image answers and reads as images are opened, replaced, closed or fail to open.
 * The path under test is an open, then SelectDisk, then lookups and reads; a new open drops the
 * selection, so tracks and sectors stay out of reach until a disk is selected again. Open(nullptr)
 * closes the reader and counts as success. ImageA and ImageB differ in what they hold under the
 * same track number, which exposes anything kept from an earlier image. GetIoError gives the
 * reason for a failure as an errno value, or 0.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "image_fixture.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using d88test::Bytes;
using d88test::DiskBuilder;
using d88test::SectorData;

// Two images whose track tables differ: a's track 2 is cylinder 0 head 1
// (one-sided tracks numbered one after another), b's is cylinder 1 head 0.
Bytes ImageA() {
  // Only track numbers 0 and 2 are filled. Each track has four sectors of size code 1, which is
  // 256 bytes.
  DiskBuilder disk;
  disk.Track(0, d88test::StandardTrack(0, 0, 4, 1)).Track(2, d88test::StandardTrack(0, 1, 4, 1));
  return disk.Name("DISK A").MediaType(0x10).Build();
}
// Here the track number is cylinder * 2 + head, so track 3 is cylinder 1 head 1.
Bytes ImageB() { return d88test::StandardDisk(3, 2, 4, 1).Name("B").MediaType(0x20).Build(); }

// The answers expected for one selection. With no disk selected they are -1, an empty name, -1 and
// 0.
struct Expect {
  int selected;
  const char* name;
  int media;
  int size;
};

void ExpectSelection(D88Image& image, const Expect& want) {
  EXPECT_EQ(image.GetSelectedDisk(), want.selected);
  EXPECT_STREQ(image.GetDiskName(), want.name);
  EXPECT_EQ(image.GetMediaType(), want.media);
  EXPECT_EQ(image.GetDiskSize(), want.size);
  // Write protection has no field in Expect: it is -1 without a selection and 0 for the disks
  // built here, which are not protected.
  EXPECT_EQ(image.GetWriteProtect(), want.selected < 0 ? -1 : 0);
}

// Reopening from a file or from memory, in every order.
class ReopenTest : public ImageTest,
                   public ::testing::WithParamInterface<std::pair<ImageSource, ImageSource>> {
 protected:
  // The tests declare the byte vectors before the image, so a memory source outlives the reader
  // that uses it.
  bool OpenAs(D88Image& image, ImageSource source, const std::string& path, const Bytes& bytes) {
    return source == ImageSource::kFile ? image.Open(path.c_str())
                                        : image.OpenMemory(bytes.data(), bytes.size());
  }
};

// GoogleTest needs a unique name without spaces or punctuation for each parameter, such as
// FileThenMemory.
std::string PairName(const ::testing::TestParamInfo<std::pair<ImageSource, ImageSource>>& param) {
  return std::string(param.param.first == ImageSource::kFile ? "File" : "Memory") + "Then" +
         (param.param.second == ImageSource::kFile ? "File" : "Memory");
}

INSTANTIATE_TEST_SUITE_P(Sources, ReopenTest,
                         ::testing::Values(std::make_pair(ImageSource::kFile, ImageSource::kFile),
                                           std::make_pair(ImageSource::kFile, ImageSource::kMemory),
                                           std::make_pair(ImageSource::kMemory, ImageSource::kFile),
                                           std::make_pair(ImageSource::kMemory,
                                                          ImageSource::kMemory)),
                         PairName);

TEST_P(ReopenTest, OpeningAnotherImageLeavesNoDiskSelected) {
  const Bytes a = ImageA(), b = ImageB();
  const std::string pathA = m_dir.File("a.d88"), pathB = m_dir.File("b.d88");
  d88test::WriteFile(pathA, a);
  d88test::WriteFile(pathB, b);
  D88Image image;
  ASSERT_TRUE(OpenAs(image, GetParam().first, pathA, a));
  ASSERT_TRUE(image.SelectDisk(0));
  ExpectSelection(image, {0, "DISK A", 0x10, int(a.size())});
  uint8_t ids[64];
  // 16 is four sectors with four ID bytes each: cylinder, head, sector number and size code. The
  // first ID, 0 1 1 1, shows that track 2 comes from image A.
  ASSERT_EQ(image.ReadTrackIds(2, ids, 64), 16);
  EXPECT_EQ(Bytes(ids, ids + 4), (Bytes{0, 1, 1, 1}));

  // There is no close in between, so the open itself has to drop the old selection and track
  // table.
  ASSERT_TRUE(OpenAs(image, GetParam().second, pathB, b));
  ExpectSelection(image, {-1, "", -1, 0});
  // An offset of 0 means no track. Tracks 0 and 2 exist in both images and 3 only in B, so neither
  // the old table nor the new one may answer yet.
  for (int track : {0, 2, 3}) EXPECT_EQ(image.GetTrackOffset(track), 0);
  Bytes dst(256);
  EXPECT_EQ(image.ReadTrackIds(2, ids, 64), 0);
  // Track 2 is asked for with A's ID, cylinder 0 head 1, and then with B's, cylinder 1 head 0.
  // Both must read nothing while no disk is selected.
  EXPECT_EQ(image.ReadSector(2, 0, 1, 1, 1, dst.data(), 256), 0);
  EXPECT_EQ(image.ReadSector(2, 1, 0, 1, 1, dst.data(), 256), 0);
  EXPECT_EQ(image.ReadSectors(0, 0, 0, 1, 1, dst.data(), 256), 0);
  EXPECT_EQ(image.ReadTrackRecords(2, nullptr, 0).reason, NoTrackReason::kAbsent);
  EXPECT_FALSE(image.FindSector(2, 1, 0, 1, 1, nullptr));

  ASSERT_TRUE(image.SelectDisk(0));
  ExpectSelection(image, {0, "B", 0x20, int(b.size())});
  ASSERT_EQ(image.ReadTrackIds(2, ids, 64), 16);
  // The same track number now gives B's ID, which a track list cached from image A would get
  // wrong.
  EXPECT_EQ(Bytes(ids, ids + 4), (Bytes{1, 0, 1, 1}));
  ASSERT_EQ(image.ReadSector(2, 1, 0, 3, 1, dst.data(), 256), 256);
  EXPECT_EQ(dst, SectorData(2, 3, 256));
  EXPECT_EQ(image.GetIoError(), 0);
}

TEST_P(ReopenTest, CloseAndReopenAndAFailedOpenAfterAGoodOne) {
  const Bytes a = ImageA(), b = ImageB();
  const std::string pathA = m_dir.File("a.d88"), pathB = m_dir.File("b.d88");
  d88test::WriteFile(pathA, a);
  d88test::WriteFile(pathB, b);
  D88Image image;
  ASSERT_TRUE(OpenAs(image, GetParam().first, pathA, a));
  ASSERT_TRUE(image.SelectDisk(0));
  // A null path closes the reader: it returns true and leaves no error behind.
  ASSERT_TRUE(image.Open(nullptr));
  EXPECT_EQ(image.GetIoError(), 0);
  ASSERT_TRUE(OpenAs(image, GetParam().second, pathB, b));
  ExpectSelection(image, {-1, "", -1, 0});
  ASSERT_TRUE(image.SelectDisk(0));
  Bytes dst(256);
  EXPECT_EQ(image.ReadSector(3, 1, 1, 4, 1, dst.data(), 256), 256);
  EXPECT_EQ(dst, SectorData(3, 4, 256));

  // A failed open closes the reader; nothing reads any more.
  EXPECT_FALSE(image.Open(m_dir.File("missing.d88").c_str()));
  EXPECT_EQ(image.GetIoError(), ENOENT);
  EXPECT_EQ(image.GetDiskCount(), 0);
  EXPECT_STREQ(image.GetDiskName(), "B");
  EXPECT_EQ(image.ReadSector(3, 1, 1, 4, 1, dst.data(), 256), 0);
  EXPECT_FALSE(image.SelectDisk(0));
  // A null pointer with a length above zero is refused with EINVAL, which replaces the ENOENT of
  // the open before.
  EXPECT_FALSE(image.OpenMemory(nullptr, 10));
  EXPECT_EQ(image.GetIoError(), EINVAL);
  EXPECT_EQ(image.GetDiskCount(), 0);

  ASSERT_TRUE(OpenAs(image, GetParam().first, pathA, a));
  EXPECT_EQ(image.GetIoError(), 0);
  ASSERT_TRUE(image.SelectDisk(0));
  EXPECT_STREQ(image.GetDiskName(), "DISK A");
}

// Everything a caller can ask a reader without reading, to compare two.
struct Answers {
  // AnswersOf fills these by position, so their order must match its initializer. A new field also
  // has to be added to operator==, or a difference in it goes unnoticed.
  int count, selected, media, size, writeProtect, io;
  std::string name;
  std::vector<int> trackOffsets, diskOffsets;
  bool operator==(const Answers& o) const {
    return count == o.count && selected == o.selected && media == o.media && size == o.size &&
           writeProtect == o.writeProtect && io == o.io && name == o.name &&
           trackOffsets == o.trackOffsets && diskOffsets == o.diskOffsets;
  }
};

Answers AnswersOf(const D88Image& image) {
  Answers a{image.GetDiskCount(),
            image.GetSelectedDisk(),
            image.GetMediaType(),
            image.GetDiskSize(),
            image.GetWriteProtect(),
            image.GetIoError(),
            image.GetDiskName(),
            {},
            {}};
  // 164 is the number of entries in a D88 track table. Asking for each one, and not only those in
  // use, also catches offsets left over from an earlier disk.
  for (int track = 0; track < 164; ++track) a.trackOffsets.push_back(image.GetTrackOffset(track));
  for (int disk = 0; disk < 64; ++disk) a.diskOffsets.push_back(image.GetDiskOffset(disk));
  return a;
}

// GoogleTest prints both sides with this when a comparison fails. Only the first track offset is
// shown and no disk offsets, so two unequal values can print alike. It needs a non-empty
// trackOffsets, which AnswersOf provides.
std::ostream& operator<<(std::ostream& out, const Answers& a) {
  return out << "count " << a.count << " selected " << a.selected << " media " << a.media
             << " size " << a.size << " write-protect " << a.writeProtect << " io " << a.io
             << " name \"" << a.name << "\" track 0 at " << a.trackOffsets[0];
}

using FailedOpenTest = ImageTest;

// Whatever image was open and selected before, a failed open leaves the
// reader as a close does, with the failure's errno; the next good open
// works as on a new reader.
TEST_F(FailedOpenTest, LeavesTheReaderClosedWithTheFailuresErrno) {
  // Two disks in one image let the tests select disk 1, so that both the disk count and a
  // selection other than the first have to be reset.
  const Bytes two = d88test::Concat({ImageA(), ImageB()});
  d88test::WriteFile(m_path, two);
  const std::string folder = m_dir.File("folder");
  std::filesystem::create_directory(folder);

  // The reference comes from a reader that really was opened, selected and closed, not from
  // constants. The checks below pin its main values, so that two equally wrong readers cannot pass
  // as equal.
  D88Image closed;
  ASSERT_TRUE(closed.Open(m_path.c_str()));
  ASSERT_TRUE(closed.SelectDisk(1));
  ASSERT_TRUE(closed.Open(nullptr));
  Answers whenClosed = AnswersOf(closed);
  EXPECT_EQ(whenClosed.count, 0);
  EXPECT_EQ(whenClosed.selected, -1);
  EXPECT_EQ(whenClosed.size, 0);
  EXPECT_EQ(whenClosed.trackOffsets, std::vector<int>(164, 0));
  // A missing disk has offset -1, since 0 is where the first disk starts; a missing track has
  // offset 0.
  EXPECT_EQ(whenClosed.diskOffsets, std::vector<int>(64, -1));

  const struct {
    // Each open has to return false and leave error in GetIoError. The lambdas refer to the local
    // folder and to the fixture, so they may only run inside this test.
    const char* what;
    std::function<bool(D88Image&)> open;
    int error;
  } failures[] = {
      {"a missing file",
       [&](D88Image& image) { return image.Open(m_dir.File("missing.d88").c_str()); }, ENOENT},
#ifdef _WIN32
      // Windows refuses to open a folder as a file at all.
      {"a folder", [&](D88Image& image) { return image.Open(folder.c_str()); }, EACCES},
#else
      {"a folder", [&](D88Image& image) { return image.Open(folder.c_str()); }, EISDIR},
#endif
      {"no bytes in memory", [](D88Image& image) { return image.OpenMemory(nullptr, 10); }, EINVAL},
  };
  for (const auto& f : failures) {
    for (bool fromMemory : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << f.what << (fromMemory ? " after memory" : " after a file"));
      D88Image image;
      ASSERT_TRUE(fromMemory ? image.OpenMemory(two.data(), two.size())
                             : image.Open(m_path.c_str()));
      ASSERT_TRUE(image.SelectDisk(1));
      // Shows that the reader holds a track table before the failure, and the search below makes
      // it walk a track as well. Without both, finding nothing afterwards would prove little.
      EXPECT_NE(image.GetTrackOffset(0), 0);
      SectorRecord record;
      ASSERT_TRUE(image.FindSector(0, 0, 0, 1, 1, &record));

      EXPECT_FALSE(f.open(image));
      // The errno is the one answer that may differ from a closed reader, so it is set for each
      // failure before the full comparison.
      whenClosed.io = f.error;
      EXPECT_EQ(AnswersOf(image), whenClosed);
      EXPECT_FALSE(image.SelectDisk(0));
      // The very search that succeeded before the failed open must now find nothing, even if its
      // result had been remembered.
      EXPECT_FALSE(image.FindSector(0, 0, 0, 1, 1, &record));
      EXPECT_EQ(image.GetRunSpans(0, 0, 0, 1, 1, 256, nullptr, 0).taken, 0);

      // Open again: the scan and the walks start afresh.
      ASSERT_TRUE(image.Open(m_path.c_str()));
      EXPECT_EQ(image.GetIoError(), 0);
      EXPECT_EQ(image.GetDiskCount(), 2);
      ASSERT_TRUE(image.SelectDisk(0));
      Bytes dst(256);
      ASSERT_EQ(image.ReadSector(2, 0, 1, 3, 1, dst.data(), 256), 256);
      // Disk 0 is image A, where track number 2 holds cylinder 0 head 1. Its data is numbered 0 *
      // 2 + 1 = 1 by cylinder and head, not 2 by its place in the track table.
      EXPECT_EQ(dst, SectorData(1, 3, 256));  // cylinder 0, head 1
    }
  }
}

using IoErrorTest = ImageTest;

TEST_F(IoErrorTest, TellsWhyAnOpenOrAReadFailed) {
  const std::string good = m_dir.File("good.d88");
  d88test::WriteFile(good, ImageB());
  // opens and error are separate because an open can return true and still leave an error. Opening
  // /proc/self/mem works, but reading its start fails, so the result is true with EIO.
  const struct {
    const char* what;
    std::string path;
    bool opens;
    int error;
  } cases[] = {
      {"a good image", good, true, 0},
      {"a missing file", m_dir.File("missing.d88"), false, ENOENT},
#ifdef _WIN32
      {"a folder", m_dir.path(), false, EACCES},
#else
      {"a folder", m_dir.path(), false, EISDIR},
      {"a path through a file", good + "/x.d88", false, ENOTDIR},
#endif
#ifdef __linux__
      // Offset 0 of this process's memory is never mapped.
      {"a read that fails", "/proc/self/mem", true, EIO},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    D88Image image;
    EXPECT_EQ(image.Open(c.path.c_str()), c.opens);
    EXPECT_EQ(image.GetIoError(), c.error);
    // When the file opened but could not be read, no disk may be listed, and the error is what
    // sets it apart from an empty image.
    if (c.opens && c.error != 0) {
      EXPECT_EQ(image.GetDiskCount(), 0);
    }
  }
}

#ifndef _WIN32
// Mode 0 takes away the owner's read permission, which root is not bound by, hence the skip. The
// file can still be deleted, as that depends on the folder's permissions.
TEST_F(IoErrorTest, TellsAFileThatMayNotBeRead) {
  if (geteuid() == 0) GTEST_SKIP() << "root may read any file";
  const std::string locked = m_dir.File("locked.d88");
  d88test::WriteFile(locked, ImageB());
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  D88Image image;
  EXPECT_FALSE(image.Open(locked.c_str()));
  EXPECT_EQ(image.GetIoError(), EACCES);
}
#endif

TEST_F(IoErrorTest, OpensNamesInAnyScript) {
  // UTF-8 names, as the tools pass them on every system.
  for (const std::string name :
       {"\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF.d88", "caf\xC3\xA9 disk.d88"}) {
    const std::string path = m_dir.path() + "/" + name;
    {
      // u8path takes the string as UTF-8 on every system, so the file gets the very name that Open
      // is asked for. The inner block ends before the open, which closes out and writes its
      // buffered bytes to the file.
      std::ofstream out(std::filesystem::u8path(path), std::ios::binary);
      const Bytes b = ImageB();
      out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    D88Image image;
    ASSERT_TRUE(image.Open(path.c_str())) << image.GetIoError();
    ASSERT_TRUE(image.SelectDisk(0));
    EXPECT_STREQ(image.GetDiskName(), "B");
  }
}

// An empty vector's data() may be null, so null with length 0 must count as a valid image with no
// disks. Only null with a length above zero is an error.
TEST_F(IoErrorTest, AnEmptyBufferIsAnEmptyImage) {
  D88Image image;
  const std::vector<uint8_t> none;
  EXPECT_TRUE(image.OpenMemory(none.data(), none.size()));
  EXPECT_TRUE(image.OpenMemory(nullptr, 0));
  EXPECT_EQ(image.GetIoError(), 0);
  EXPECT_EQ(image.GetDiskCount(), 0);
  EXPECT_FALSE(image.SelectDisk(0));
}

#ifdef __linux__
TEST_F(IoErrorTest, ReopeningTenThousandTimesKeepsOneDescriptor) {
  d88test::WriteFile(m_path, ImageB());
  const Bytes b = ImageB();
  D88Image image;
  ASSERT_TRUE(image.Open(m_path.c_str()));
  // Taken while the image has its file open, so the baseline includes that one descriptor.
  const size_t before = OpenDescriptorCount();
  for (int i = 0; i < 10000; ++i) {
    // Every third round goes to memory and then back to the file, so file to file, file to memory
    // and memory to file are all repeated. Each round ends with the file open, as the baseline
    // was, and a descriptor leaked on any of these paths would add up.
    const bool ok = i % 3 == 2 ? image.OpenMemory(b.data(), b.size()) : image.Open(m_path.c_str());
    ASSERT_TRUE(ok) << i;
    if (i % 3 == 2) {
      ASSERT_TRUE(image.Open(m_path.c_str()));
    }
  }
  EXPECT_EQ(OpenDescriptorCount(), before);
  ASSERT_TRUE(image.Open(nullptr));
  // One fewer after closing shows that the baseline did count the reader's own descriptor and that
  // the close released it.
  EXPECT_EQ(OpenDescriptorCount(), before - 1);
}
#endif

}  // namespace
