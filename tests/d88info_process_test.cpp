// Runs the built d88info as a process on built images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d88_builder.h"
#include "test_files.h"

namespace {

using d88test::Bytes;
using d88test::DiskBuilder;
using d88test::Lines;
using d88test::Sector;
using d88test::StandardTrack;

// Every run has the temporary folder as its working directory, so images are passed by bare name
// and the messages compared contain no machine-dependent path.
class D88InfoTest : public ::testing::Test {
 protected:
  d88test::ProcessResult Info(const std::vector<std::string>& args) {
    return d88test::RunProcess(D88INFO_EXE, args, m_dir.path());
  }
  // `options` is taken by value because the image name is appended to it; options therefore come
  // before the image on the command line.
  d88test::ProcessResult InfoOn(const Bytes& image, std::vector<std::string> options = {}) {
    d88test::WriteFile(m_dir.File("image.d88"), image);
    options.push_back("image.d88");
    return Info(options);
  }
  d88test::TempDir m_dir;
};

// Disk 0: 2HD, write-protected, a non-ASCII name, a track with a duplicate
// sector, a track whose entry points at the disk's end. Disk 1: a short
// 0x2A0 header, sixteen-byte name.
Bytes TwoDisks() {
  // The sectors are stored in the order 2, 1, 3 and then 2 again, so the listing must keep the
  // stored order and repeat the duplicate, neither sorting nor merging.
  auto dup = StandardTrack(0, 0, 3, 3, {2, 1, 3});
  Sector copy = dup[0];
  dup.push_back(copy);
  DiskBuilder first;
  first.Name("GAME\x82\xA0\"\\")
      .MediaType(0x20)
      .WriteProtect(0x10)
      .Track(0, dup)
      .Track(1, StandardTrack(0, 1, 2, 3));
  // Measured before the entry is set: 688 bytes of header and 6 sectors of 16 + 1024 bytes make
  // 6928. An entry equal to the disk's size is present but leaves no room for a sector, hence "no
  // sectors" in the listing.
  const uint32_t end = uint32_t(first.Build().size());
  first.TableEntry(2, end);
  DiskBuilder second = d88test::StandardDisk(1, 2, 2, 1);
  // The name fills all 16 characters, so the output must stop there and not run on into the "Z"
  // stored after it. With the 672-byte header and 4 slots of 272 bytes the disk is 1760 bytes
  // long.
  second.HeaderSize(0x2A0).Name("0123456789ABCDEF").NameOverflow("Z").MediaType(0x77);
  return d88test::Concat({first.Build(), second.Build()});
}

TEST_F(D88InfoTest, ListsEveryDiskAndTrack) {
  const Bytes image = TwoDisks();
  const auto result = InfoOn(image);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::string first =
      "disk 0: \"GAME\\x82\\xA0\\x22\\x5C\" media 0x20 (2HD) write-protect yes size 6928\n"
      "  track 0: 4 sectors: 0/0/2/3 0/0/1/3 0/0/3/3 0/0/2/3\n"
      "  track 1: 2 sectors: 0/1/1/3 0/1/2/3\n"
      "  track 2: no sectors\n";
  const std::string second =
      "disk 1: \"0123456789ABCDEF\" media 0x77 (unknown) write-protect no size 1760\n"
      "  track 0: 2 sectors: 0/0/1/1 0/0/2/1\n"
      "  track 1: 2 sectors: 0/1/1/1 0/1/2/1\n";
  EXPECT_EQ(result.out, Lines(first + second));
  // Choosing a disk drops the other's block but keeps the number, so the heading still reads "disk
  // 1".
  EXPECT_EQ(InfoOn(image, {"--disk", "1"}).out, Lines(second));
}

TEST_F(D88InfoTest, NamesEachMediaKind) {
  const struct {
    uint8_t type;
    const char* kind;
  } cases[] = {{0x00, "0x00 (2D)"},     {0x10, "0x10 (2DD)"}, {0x20, "0x20 (2HD)"},
               {0x30, "0x30 (1D)"},     {0x40, "0x40 (1DD)"}, {0x01, "0x01 (unknown)"},
               {0xFF, "0xFF (unknown)"}};
  for (const auto& c : cases) {
    // A disk without tracks gives just its heading line, with the bare 688-byte header as its
    // size.
    const auto result = InfoOn(DiskBuilder().MediaType(c.type).Build());
    EXPECT_EQ(result.out,
              Lines("disk 0: \"\" media " + std::string(c.kind) + " write-protect no size 688\n"));
  }
}

// Status 1 stands for a bad command line or a file that cannot be opened, status 2 for an image
// that opens but lacks the disk wanted. In each case standard output stays empty.
TEST_F(D88InfoTest, ReportsErrorsWithTheirOwnStatus) {
  const Bytes one = DiskBuilder().Name("ONE").Build();
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"no argument", {}, 1, "Usage: d88info [--disk N] IMAGE\n"},
      {"two images", {"image.d88", "image.d88"}, 1, "Usage: d88info [--disk N] IMAGE\n"},
      {"unknown option",
       {"-x", "image.d88"},
       1,
       "d88info: unknown option '-x'\nUsage: d88info [--disk N] IMAGE\n"},
      {"--disk without a number", {"image.d88", "--disk"}, 1, "Usage: d88info [--disk N] IMAGE\n"},
      {"--disk not a number",
       {"--disk", "x1", "image.d88"},
       1,
       "d88info: --disk takes a disk number, not 'x1'\n"},
      {"missing image", {"missing.d88"}, 1, "d88info: cannot open missing.d88\n"},
      {"disk out of range",
       {"--disk", "1", "image.d88"},
       2,
       "d88info: image.d88: no disk 1, the image holds 1\n"},
  };
  // Both files must exist before the loop, since the cases only name them; missing.d88 is left
  // unwritten on purpose.
  d88test::WriteFile(m_dir.File("image.d88"), one);
  d88test::WriteFile(m_dir.File("empty.d88"), {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = Info(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, Lines(c.err));
    EXPECT_EQ(result.out, "");
  }
  // An empty file opens, so it ends with status 2 and not with the 1 of a missing file.
  const auto empty = Info({"empty.d88"});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err, Lines("d88info: empty.d88: no disk found in the image\n"));
}

TEST_F(D88InfoTest, HelpAndVersionGoToStandardOutput) {
  const auto help = Info({"--help"});
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can match only at the start, so this checks a prefix and
  // leaves the rest of the help text free to change.
  EXPECT_EQ(help.out.rfind(Lines("Usage: d88info [--disk N] IMAGE\n"), 0), 0u);
  EXPECT_EQ(Info({"-h"}).out, help.out);
  const auto version = Info({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("d88info ", 0), 0u);
}

}  // namespace
