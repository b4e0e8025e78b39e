/*
 * Checks how PlanOf turns the entries of a Reading, which list sectors piece by piece, into plan
 * files made of runs. The main test builds a disk per case, opens it from memory and compares what
 * the runs cut through the reader with bytes copied straight from the fixture, so a wrong split
 * and wrong data both show. A second test feeds entries by hand, with no disk behind them, to see
 * lengths, faults and notes carried over. The last checks the names and order of the file system
 * kinds.
 */
#include <d88reader/d88_image.h>
#include <filesystems/file_system.h>
#include <fs_disk.h>
#include <gtest/gtest.h>
#include <plans/plan_run.h>

#include <string>
#include <vector>

#include "fs_test.h"

namespace {

using d88test::Bytes;
using d88test::FsDisk;
using filesystems::Entry;
using filesystems::Piece;
using filesystems::Reading;

// Tracks are numbered two to a cylinder whatever the disk's sides: P(1, 1, ...) is on track 3, and
// on the single-sided disk cylinders 3 and 4 are tracks 6 and 8.
Piece P(int c, int h, int r, int n, int offset, int length) {
  Piece piece;
  piece.track = 2 * c + h;
  piece.id = SectorId{uint8_t(c), uint8_t(h), uint8_t(r), uint8_t(n)};
  piece.offset = offset;
  piece.length = length;
  return piece;
}

// What the pieces give, read straight from the fixture.
Bytes Expected(FsDisk& disk, const std::vector<Piece>& pieces) {
  // Pieces are joined in the order given, so an out-of-order list must give out-of-order bytes
  // from the plan too.
  Bytes out;
  for (const Piece& p : pieces) {
    const uint8_t* data = disk.Sector(p.id.c, p.id.h, p.id.r);
    out.insert(out.end(), data + p.offset, data + p.offset + p.length);
  }
  return out;
}

using fstest::Cut;

TEST(PlanOf, PiecesBecomeRunsThatReadTheSameBytes) {
  struct RunCase {
    const char* what;
    const char* geometry;
    std::vector<Piece> pieces;
    size_t runs;
  };
  // A run goes on from the end of a full sector to the start of the next, over heads and
  // cylinders. Sector 5 taken for 200 bytes ends its run, since reading on would bring in its
  // other 56 bytes, and a piece starting at byte 16 needs a run of its own.
  const RunCase cases[] = {
      {"one track, in order",
       "2d",
       {P(1, 0, 3, 1, 0, 256), P(1, 0, 4, 1, 0, 256), P(1, 0, 5, 1, 0, 10)},
       1},
      {"across both heads and a cylinder",
       "2d",
       {P(1, 0, 15, 1, 0, 256), P(1, 0, 16, 1, 0, 256), P(1, 1, 1, 1, 0, 256),
        P(1, 1, 16, 1, 0, 256)},
       2},
      {"head 1 to the next cylinder",
       "2d",
       {P(1, 1, 16, 1, 0, 256), P(2, 0, 1, 1, 0, 256), P(2, 0, 2, 1, 0, 100)},
       1},
      {"single-sided steps two entries", "1d", {P(3, 0, 16, 1, 0, 256), P(4, 0, 1, 1, 0, 256)}, 1},
      {"out of order", "2d", {P(1, 0, 5, 1, 0, 256), P(1, 0, 4, 1, 0, 256)}, 2},
      {"a piece inside a sector starts a run",
       "2d",
       {P(1, 0, 5, 1, 0, 256), P(1, 0, 6, 1, 16, 32), P(1, 0, 7, 1, 0, 256)},
       3},
      {"a part sector ends a run", "2d", {P(1, 0, 5, 1, 0, 200), P(1, 0, 6, 1, 0, 256)}, 2},
      {"a track range kept after the first step",
       "2d",
       {P(1, 0, 16, 1, 0, 256), P(1, 1, 1, 1, 0, 256), P(1, 1, 2, 1, 0, 256),
        P(1, 1, 3, 1, 0, 256)},
       1},
      {"clusters of 8 sectors half a track apart",
       "2d",
       {P(2, 0, 1, 1, 0, 256), P(2, 0, 8, 1, 0, 256), P(2, 1, 9, 1, 0, 256)},
       3},
      {"a 1,024-byte disk across cylinders",
       "2hd",
       {P(5, 1, 7, 3, 0, 1024), P(5, 1, 8, 3, 0, 1024), P(6, 0, 1, 3, 0, 1024)},
       1},
  };
  for (const RunCase& c : cases) {
    FsDisk disk(d88test::NamedGeometry(c.geometry));
    const Bytes image = disk.Build();
    D88Image reader;
    ASSERT_TRUE(reader.OpenMemory(image.data(), image.size()));
    ASSERT_TRUE(reader.SelectDisk(0));
    Reading reading;
    Entry entry;
    entry.path = "F";
    entry.pieces = c.pieces;
    reading.entries.push_back(entry);
    const plans::Plan plan = filesystems::PlanOf(reading);
    ASSERT_EQ(plan.files.size(), 1u) << c.what;
    EXPECT_EQ(plan.files[0].runs.size(), c.runs) << c.what;
    const Bytes expected = Expected(disk, c.pieces);
    EXPECT_EQ(plan.files[0].length, int64_t(expected.size())) << c.what;
    EXPECT_EQ(Cut(reader, plan.files[0]), expected) << c.what;
  }
}

TEST(PlanOf, ARecordedSizeAndTheFaultTheChainStoppedAt) {
  Reading reading;
  Entry folder;
  folder.isFolder = true;
  folder.path = "SUB";
  reading.entries.push_back(folder);
  Entry sized;
  sized.path = "SUB/A";
  // Entry 0 is the folder pushed above, which gives no file: three entries make two files.
  sized.parent = 0;
  sized.sizeFrom = filesystems::SizeFrom::kDirectory;
  // The recorded size stays the file's length although its one piece holds 256 bytes.
  sized.size = 1000;
  sized.pieces = {P(1, 0, 1, 1, 0, 256)};
  sized.faults = {"shares cluster 4 with B", "chain reaches free cluster 9"};
  // An index into faults: fault 1 becomes the cause and leaves the list, while fault 0 stays in
  // it.
  sized.stop = 1;
  sized.notes = {"a note"};
  reading.entries.push_back(sized);
  // The copy keeps the faults and the stop, so sizeFrom and size are what make B's result differ.
  Entry unsized = sized;
  unsized.path = "B";
  unsized.sizeFrom = filesystems::SizeFrom::kSectors;
  unsized.size = 256;
  reading.entries.push_back(unsized);
  const plans::Plan plan = filesystems::PlanOf(reading);
  ASSERT_EQ(plan.files.size(), 2u);
  EXPECT_EQ(plan.files[0].path, "SUB/A");
  EXPECT_EQ(plan.files[0].length, 1000);
  EXPECT_EQ(plan.files[0].cause, "chain reaches free cluster 9");
  EXPECT_EQ(plan.files[0].faults, std::vector<std::string>{"shares cluster 4 with B"});
  EXPECT_EQ(plan.files[0].notes, std::vector<std::string>{"a note"});
  // Without a recorded size nothing is added: every fault is said.
  EXPECT_EQ(plan.files[1].length, 256);
  EXPECT_EQ(plan.files[1].cause, "");
  EXPECT_EQ(plan.files[1].faults.size(), 2u);
}

TEST(Kinds, NamesAndDetectionOrder) {
  filesystems::Kind kind;
  for (const char* word : {"fat12", "hu-basic", "n88-basic", "f-basic"}) {
    ASSERT_TRUE(filesystems::KindFromName(word, &kind)) << word;
    EXPECT_STREQ(filesystems::KindName(kind), word);
  }
  // Names are matched exactly, so another case is refused, as is an empty name.
  EXPECT_FALSE(filesystems::KindFromName("FAT12", &kind));
  EXPECT_FALSE(filesystems::KindFromName("", &kind));
  EXPECT_EQ(filesystems::kKinds[0], filesystems::Kind::kFat12);
  EXPECT_EQ(filesystems::kKinds[1], filesystems::Kind::kFBasic);
  EXPECT_EQ(filesystems::kKinds[2], filesystems::Kind::kN88Basic);
  EXPECT_EQ(filesystems::kKinds[3], filesystems::Kind::kHuBasic);
}

}  // namespace
