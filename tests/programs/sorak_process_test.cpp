// Runs the built sorak as a process in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "sorak_outputs.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::DiskBuilder;
using d88test::Lines;
using d88test::SectorData;

using sorak_test::ExpectedFiles;
using sorak_test::kNames;
const std::string kProgress = sorak_test::Progress();
// Shift_JIS bytes written as escapes, so the encoding of the source file plays no part. sorak
// prints this line first, ahead of its own "cannot open" line with the reason.
const std::string kOpenFailure =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\n";

// GoogleTest makes a new fixture object for each test, so every test starts with an empty folder.
// Runs within one test share it, and files from an earlier run are still there for the next.
class SorakTest : public ::testing::Test {
 protected:
  // With mergeErr the error text arrives in result.out together with the normal output, so a test
  // can check how the two are interleaved.
  d88test::ProcessResult Sorak(const std::vector<std::string>& args, bool mergeErr = false) {
    return d88test::RunProcess(SORAK_EXE, args, m_dir.path(), mergeErr);
  }
  // Writes the image under a fixed name, replacing the one from an earlier call; Listing leaves
  // out that same name, so the two must agree.
  d88test::ProcessResult SorakOn(const Bytes& image, bool mergeErr = false) {
    d88test::WriteFile(m_dir.File("image.d88"), image);
    return Sorak({"image.d88"}, mergeErr);
  }
  Bytes Output(const std::string& name) { return d88test::ReadFile(m_dir.File(name)); }
  // The names in the folder other than the image.
  std::vector<std::string> Listing() {
    // Looks at the top level only, counts folders and links as well as files, and does not sort.
    // The tests therefore compare it with a list of at most one name, or use just its size.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "image.d88") names.push_back(name);
    }
    return names;
  }

  d88test::TempDir m_dir;
};

TEST_F(SorakTest, AWrongArgumentCountPrintsTheUsageLine) {
  // Neither a.d88 nor b.d88 exists, yet the usage line is expected: the count is checked before an
  // image is opened.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a.d88", "b.d88"}}) {
    const auto result = Sorak(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              Lines("Usage: sorak [d88file]\nTry 'sorak --help' for more information.\n"));
    EXPECT_TRUE(Listing().empty());
  }
}

TEST_F(SorakTest, AnImageThatCannotBeOpenedIsReportedInShiftJisWithTheReason) {
  // A folder under an image's name gives a second kind of failure, which shows that the reason
  // comes from the system and is not a fixed text.
  fs::create_directory(m_dir.File("folder.d88"));
  const struct {
    const char* path;
    const char* reason;
  } cases[] = {{"missing.d88", "No such file or directory"}, {"folder.d88", "Is a directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto result = Sorak({c.path});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              Lines(kOpenFailure + "sorak: cannot open " + c.path + ": " + c.reason + "\n"));
  }
  EXPECT_EQ(Listing(), std::vector<std::string>{"folder.d88"});
}

TEST_F(SorakTest, AWellFormedImageGivesTheTenFilesByteForByte) {
  // Files left by an earlier run, one longer than its new contents.
  d88test::WriteFile(m_dir.File("DRIVER"), Bytes(30000, 0x5A));
  // This one has to grow from 2 to 4096 bytes, while DRIVER has to shrink from 30000 to 24576:
  // without truncation, 5424 old bytes would remain at its end.
  d88test::WriteFile(m_dir.File("MUS04"), Bytes{0x01, 0x02});
  const auto result = SorakOn(d88test::StandardDisk(80, 2, 16, 1).Name("SAMPLE").Build());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, Lines(kProgress));
  EXPECT_EQ(result.err, "");
  for (const auto& [name, bytes] : ExpectedFiles()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Output(name), bytes);
  }
  // Ten entries besides the image: the two old files were replaced in place, and no extra file was
  // left behind.
  EXPECT_EQ(Listing().size(), 10u);
}

TEST_F(SorakTest, AnImageWithoutADiskWritesNothingAndSaysSo) {
  // Earlier outputs stay as they were: zeros over them would serve nobody.
  d88test::WriteFile(m_dir.File("MUS03"), Bytes{0x03, 0x30});
  // An empty file and one of 687 bytes both open, but neither yields a disk, so the status is 2
  // and not the 1 of an open failure.
  for (const Bytes& image : {Bytes{}, Bytes(687, 0x41)}) {
    // The streams are merged so that the single expected line also rules out any progress line
    // before it.
    const auto result = SorakOn(image, true);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, Lines("sorak: image.d88: no disk found in the image\n"));
    EXPECT_EQ(Listing(), std::vector<std::string>{"MUS03"});
    EXPECT_EQ(Output("MUS03"), (Bytes{0x03, 0x30}));
  }
}

TEST_F(SorakTest, ShortRunsAreZeroFilledAndReported) {
  auto fourOnly = d88test::StandardTrack(37, 0, 16, 1);
  // Sector numbers start at 1, so index 4 is sector 5; 15 sectors remain on the track.
  fourOnly.erase(fourOnly.begin() + 4);  // MUS02 stops after its fourth sector
  DiskBuilder disk = d88test::StandardDisk(80, 2, 16, 1);
  // Track 43 holds all of MUS07, track 74 is cylinder 37, side 0, where MUS02 lies, and track 2 is
  // where DRIVER begins.
  disk.Track(43, {}).Track(74, fourOnly).Track(2, {});
  const auto result = SorakOn(disk.Build(), true);
  EXPECT_EQ(result.status, 2);

  auto files = ExpectedFiles();
  // Losing its first track leaves DRIVER with nothing, although the later tracks are there:
  // reading stops at the first missing sector.
  files["DRIVER"] = Bytes(24576, 0);
  files["MUS07"] = Bytes(4096, 0);  // not what MUS06 left in the buffer
  // Four sectors of 256 bytes were read. The first resize drops what sectors 6 to 16 would have
  // given, though they are still on the disk, and the second pads with zeros to the full 4096.
  files["MUS02"].resize(1024);
  files["MUS02"].resize(4096, 0);
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Output(name), bytes);
  }
  // Each warning must come right after the progress line of its own file, followed by the cause,
  // which only the merged streams can show.
  const std::string transcript =
      "cutting ... DRIVER\nsorak: DRIVER: 0 of 24576 bytes read, the rest filled with zeros\n"
      "sorak: DRIVER: sector 1/0/1/1 not found: track 2 is absent\n"
      "cutting ... MUS00\ncutting ... MUS01\n"
      "cutting ... MUS02\nsorak: MUS02: 1024 of 4096 bytes read, the rest filled with zeros\n"
      "sorak: MUS02: sector 37/0/5/1 not found: track 74 holds 15 sectors, 37/0/1/1 to 37/0/16/1\n"
      "cutting ... MUS03\ncutting ... MUS04\ncutting ... MUS05\ncutting ... MUS06\n"
      "cutting ... MUS07\nsorak: MUS07: 0 of 4096 bytes read, the rest filled with zeros\n"
      "sorak: MUS07: sector 21/1/1/1 not found: track 43 is absent\n"
      "cutting ... MUS08\n";
  EXPECT_EQ(result.out, Lines(transcript));
}

TEST_F(SorakTest, ATruncatedImageReportsHowMuchOfEachFileItHeld) {
  Bytes image = d88test::StandardDisk(80, 2, 16, 1).Build();
  // The file ends 100 bytes into sector 3 of track 79: MUS01 holds 612 bytes
  // of the image, MUS00 1,024 + 612.
  DiskBuilder disk = d88test::StandardDisk(80, 2, 16, 1);
  // A sector takes 272 bytes, a 16-byte header and 256 of data. Two whole sectors, the third
  // header and 100 bytes of its data remain.
  image.resize(disk.TrackOffset(79) + 2 * 272 + 16 + 100);
  const auto result = SorakOn(image);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, Lines(kProgress));
  // Only whole sectors count: the 100 bytes of the broken one are left out, so MUS01 has 2 * 256 =
  // 512 and MUS00 has 1024 + 512 = 1536. Both files run into the same sector, so it is reported
  // for each.
  EXPECT_EQ(result.err,
            Lines("sorak: MUS00: 1536 of 4096 bytes read, the rest filled with zeros\n"
                  "sorak: MUS00: sector 39/1/3/1 is cut off by the end of the file after 100 of "
                  "256 bytes\n"
                  "sorak: MUS01: 512 of 4096 bytes read, the rest filled with zeros\n"
                  "sorak: MUS01: sector 39/1/3/1 is cut off by the end of the file after 100 of "
                  "256 bytes\n"));
  // The partial sector must not leak into the file: zeros start right after byte 512.
  Bytes mus01 = d88test::RunData(79, 1, 512);
  mus01.resize(4096, 0);
  EXPECT_EQ(Output("MUS01"), mus01);
}

TEST_F(SorakTest, AFileThatCannotBeCreatedIsReportedAndTheRestAreWritten) {
  // A folder already has the output's name, so creating the file fails whatever the permissions
  // are.
  fs::create_directory(m_dir.File("MUS03"));
  DiskBuilder disk = d88test::StandardDisk(80, 2, 16, 1);
  disk.Track(43, {});  // also short: a create failure still wins
  const auto result = SorakOn(disk.Build());
  // The short MUS07 alone would give status 2; the failed creation gives 1, and 1 is what the run
  // returns.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, Lines(kProgress));
  const std::string prefix = Lines("sorak: cannot create MUS03: Is a directory\n");
  ASSERT_EQ(result.err.compare(0, prefix.size(), prefix), 0) << result.err;
  // The later warning shows that the run went on past the failure.
  EXPECT_NE(result.err.find("sorak: MUS07: 0 of 4096"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(m_dir.File("MUS03")));
  auto files = ExpectedFiles();
  // MUS03 is now a folder with no bytes to compare; the other nine files are checked in full.
  files.erase("MUS03");
  files["MUS07"] = Bytes(4096, 0);
  for (const auto& [name, bytes] : files) EXPECT_EQ(Output(name), bytes) << name;
}

#ifndef _WIN32
TEST_F(SorakTest, ALinkToADeviceAtAnOutputNameIsLeftAlone) {
  // The device is not present on every system, so the test is skipped where it is missing.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  fs::create_symlink("/dev/full", m_dir.File("MUS05"));
  const auto result = SorakOn(d88test::StandardDisk(80, 2, 16, 1).Build());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, Lines(kProgress));
  // The reason names the link and not a full device, so the output is refused before any data is
  // written. Lines is not needed, as this test is not built on Windows.
  EXPECT_EQ(result.err, "sorak: cannot create MUS05: Is a symbolic link\n");
  EXPECT_TRUE(fs::is_symlink(m_dir.File("MUS05")));
  // The file after the refused one is still cut in full.
  EXPECT_EQ(Output("MUS06"), ExpectedFiles()["MUS06"]);
}
#endif

}  // namespace
