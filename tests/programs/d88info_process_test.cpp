// Runs the built d88info as a process on built images.
#include <d88reader/version.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "d88info_images.h"
#include "test_files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <utility>
#endif

namespace {

using d88test::Bytes;
using d88test::DiskBuilder;
using d88test::Lines;
using d88test::StandardTrack;

// Second half of the complaints about how the options were used. It does not follow "invalid disk
// number" or failures to open or read a file, so the table of wrong uses adds it case by case.
const char kTry[] = "Try 'd88info --help' for more information.\n";
// Goes to standard error, followed by kTry, when the number of images is wrong, and is also the
// opening of what --help writes to standard output.
const char kUsage[] =
    "Usage: d88info [--disk N] [--json | --map [--plan=FILE]] IMAGE\n"
    "  or:  d88info --files [--fs=KIND] [--disk N] [--json | --map] IMAGE\n";

// Gives each test its own temporary folder and runs d88info with that folder as the working
// directory. Images are therefore named by bare file names, and the expected messages can quote
// those names exactly as passed. A test puts its files in m_dir first, then calls Info with the
// arguments, or InfoOn to do both for a single image.
class D88InfoTest : public ::testing::Test {
 protected:
  d88test::ProcessResult Info(const std::vector<std::string>& args) {
    return d88test::RunProcess(D88INFO_EXE, args, m_dir.path());
  }
  // Writes the bytes as image.d88 and puts that name after the options. A second call in the same
  // test replaces the file of the first, so each result has to be taken before the next image is
  // written. The file also stays behind for later commands, which ReadsPipesAsFiles relies on.
  d88test::ProcessResult InfoOn(const Bytes& image, std::vector<std::string> options = {}) {
    d88test::WriteFile(m_dir.File("image.d88"), image);
    options.push_back("image.d88");
    return Info(options);
  }
  d88test::TempDir m_dir;
};

// "  track T: K sectors: C/H/1/N ... C/H/K/N" for a standard track.
std::string StandardLine(int track, int count, int n = 1, const std::string& cut = "") {
  // StandardLine(3, 2) gives "  track 3: 2 sectors: 1/1/1/1 1/1/2/1" and a line end. The heading
  // is plural whatever the count, so expected tracks of one sector are written out by hand.
  std::string line = "  track " + std::to_string(track) + ": ";
  // With a cut text, that text replaces the "K sectors" heading, while count still says how many
  // sectors are listed. For "2 of 4 sectors, cut off ..." the count is 2.
  line += cut.empty() ? std::to_string(count) + " sectors:" : cut + ":";
  for (int r = 1; r <= count; ++r) {
    // Tracks alternate between the two heads: track 5 is cylinder 5 / 2 = 2, head 5 % 2 = 1.
    line += " " + std::to_string(track / 2) + "/" + std::to_string(track % 2) + "/" +
            std::to_string(r) + "/" + std::to_string(n);
  }
  return line + "\n";
}

TEST_F(D88InfoTest, ListsEveryDiskAndTrack) {
  const Bytes image = d88infotest::HostileImage("two-disks.d88");
  const auto result = InfoOn(image);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // A quote and a backslash in a name come out as \x22 and \x5C, so the closing quote stays
  // unambiguous. Sectors are listed in stored order and repeats are kept: 2, 1, 3, 2. The size is
  // the 688-byte header plus six sectors of 16 + 1024 bytes: 688 + 6 * 1040 = 6928.
  const std::string first =
      "disk 0: \"GAME\xE3\x81\x82\\x22\\x5C\" media 0x20 (2HD) write-protect yes size 6928\n"
      "  track 0: 4 sectors: 0/0/2/3 0/0/1/3 0/0/3/3 0/0/2/3\n  track 1: 2 sectors: 0/1/1/3 "
      "0/1/2/3\n  track 2: no sectors (offset past the disk's end)\n";
  // Sixteen characters fill the name field. A warning about one disk is indented under its line,
  // while a warning about the whole image starts at the margin.
  const std::string second =
      "disk 1: \"0123456789ABCDEF\" media 0x77 (unknown) write-protect no size 1760\n  warning: "
      "media byte 0x77 is no known kind\n  track 0: 2 sectors: 0/0/1/1 0/0/2/1\n  track 1: 2 "
      "sectors: 0/1/1/1 0/1/2/1\n";
  EXPECT_EQ(result.out, Lines(first + second));
  // Equal ways to ask for disk 1: value apart, after = or attached, with a leading zero, after the
  // image name, with the long option shortened, and with -- ending the options. Each has to give
  // the second disk's block alone, still numbered 1 and not renumbered to 0.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--disk", "1", "image.d88"},
                                               {"--disk=1", "image.d88"},
                                               {"-d", "1", "image.d88"},
                                               {"-d1", "image.d88"},
                                               {"-d01", "image.d88"},
                                               {"image.d88", "--disk", "1"},
                                               {"--di=1", "image.d88"},
                                               {"-d", "1", "--", "image.d88"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const auto one = Info(args);
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, Lines(second));
    EXPECT_EQ(one.err, "");
  }
}

TEST_F(D88InfoTest, NamesEachMediaKind) {
  // The five known media bytes get a kind and no warning. 0x01 lies next to a known value and 0xFF
  // is the largest byte; both have to be named unknown and warned about.
  const struct {
    uint8_t type;
    const char* kind;
    const char* warning;
  } cases[] = {{0x00, "0x00 (2D)", ""},
               {0x10, "0x10 (2DD)", ""},
               {0x20, "0x20 (2HD)", ""},
               {0x30, "0x30 (1D)", ""},
               {0x40, "0x40 (1DD)", ""},
               {0x01, "0x01 (unknown)", "  warning: media byte 0x01 is no known kind\n"},
               {0xFF, "0xFF (unknown)", "  warning: media byte 0xFF is no known kind\n"}};
  for (const auto& c : cases) {
    // A builder given no tracks yields just the 688-byte header, so the disk line and a possible
    // warning are the whole output.
    const auto result = InfoOn(DiskBuilder().MediaType(c.type).Build());
    EXPECT_EQ(result.out, Lines("disk 0: \"\" media " + std::string(c.kind) +
                                " write-protect no size 688\n" + c.warning));
  }
}

// What each hostile image gives, line for line.
TEST_F(D88InfoTest, ListsWhatIsWrongWithEachImage) {
  // Flags stand in brackets after their sector, joined by commas when there are several, and a
  // status without a name of its own is shown as its number. The ten sectors account for the disk
  // size: 688 + 10 * (16 + 256) = 3408.
  std::string marks =
      "  track 2: 10 sectors: 1/0/1/1[id-crc] 1/0/2/1[data-crc] 1/0/3/1[no-id] 1/0/4/1[no-data] "
      "1/0/5/1[deleted] 1/0/6/1[status=0x01] 1/0/7/1[deleted] 1/0/8/1[fm] "
      "1/0/9/1[data-crc,deleted,fm] 1/0/10/1\n";
  // A count of 16 with its two bytes swapped reads as 0x1000 = 4096. The walk of track 2 therefore
  // runs on through track 3's sectors until the disk ends, which makes 32 sectors: 688 + 32 * 272
  // = 9392 bytes.
  std::string bigEndian =
      StandardLine(2, 16, 1, "32 of 4096 sectors, cut off by the end of the disk");
  // Joins both tracks into one line: the line end of track 2 is dropped, then track 3's sectors
  // are added without their heading. The space before the first of them is kept as the separator.
  bigEndian.pop_back();
  bigEndian += StandardLine(3, 16).substr(std::string("  track 3: 16 sectors:").size());
  // The sizes can be checked by hand, as a sector of N = 1 takes 16 + 256 = 272 bytes. In
  // cut-by-disk the disk ends at 1176 = 688 + 272 + 16 + 200, so 200 bytes of the second sector
  // are present and the other 56 belong to no disk. In cut-by-file the disk claims 1232 bytes but
  // the file stops at 1032, which leaves 1032 - 976 = 56 bytes of that sector.
  const struct {
    const char* image;
    std::string out;
  } cases[] = {
      {"marks.d88", "disk 0: \"\" media 0x00 (2D) write-protect no size 3408\n" + marks},
      {"sizes.d88",
       "disk 0: \"\" media 0x00 (2D) write-protect no size 2660\n  track 2: 5 sectors: "
       "1/0/1/1[size=100] 1/0/2/1[size=512] 1/0/3/1 1/0/4/3 1/0/5/0[size=0]\n"},
      {"cut-by-disk.d88",
       "disk 0: \"\" media 0x00 (2D) write-protect no size 1176\n  track 2: 2 sectors: 1/0/1/1 "
       "1/0/2/1[cut=200]\nwarning: 56 bytes after the last disk belong to no disk\n"},
      {"cut-by-file.d88",
       "disk 0: \"\" media 0x00 (2D) write-protect no size 1232\n  warning: size field 1232 larger "
       "than what the file holds from the disk's start (1032)\n  track 2: 2 sectors: 1/0/1/1 "
       "1/0/2/1[cut=56]\n"},
      {"truncated-track.d88",
       "disk 0: \"\" media 0x00 (2D) write-protect no size 5040\n  warning: size field 5040 larger "
       "than what the file holds from the disk's start (960)\n  track 2: 1 of 16 sectors, cut off "
       "by the end of the file: 1/0/1/1\n"},
      {"walk-past-disk.d88",
       "disk 0: \"\" media 0x00 (2D) write-protect no size 1232\n" +
           StandardLine(2, 2, 1, "2 of 4 sectors, cut off by the end of the disk") +
           "warning: 544 bytes after the last disk belong to no disk\n"},
      {"count-zero.d88",
       "disk 0: \"\" media 0x00 (2D) write-protect no size 6128\n  track 2: no sectors (count "
       "0)\n" +
           StandardLine(3, 2, 1, "2 of 16 sectors, cut off by a count of 0")},
      {"counts-differ.d88", "disk 0: \"\" media 0x00 (2D) write-protect no size 9392\n" +
                                StandardLine(2, 2) + StandardLine(3, 16)},
      {"big-endian-count.d88",
       "disk 0: \"\" media 0x00 (2D) write-protect no size 9392\n" + bigEndian +
           StandardLine(3, 16, 1, "16 of 4096 sectors, cut off by the end of the disk")},
      {"zeros-track.d88",
       "disk 0: \"\" media 0x00 (2D) write-protect no size 960\n  track 2: 1 sector: 1/0/1/1\n  "
       "track 4: no sectors (count 0)\n"},
      {"past-disk-end.d88",
       "disk 0: \"\" media 0x00 (2D) write-protect no size 1232\n" + StandardLine(2, 2) +
           "  track 5: no sectors (offset past the disk's end)\n  track 6: no sectors (offset past "
           "the disk's end)\n  track 7: no sectors (offset past the disk's end)\n  track 8: no "
           "sectors (offset past the disk's end)\n"},
      {"disk-size-0.d88",
       "disk 0: \"\" media 0x10 (2DD) write-protect no size 0\n  track 0: no sectors (disk size "
       "0)\n  track 1: no sectors (disk size 0)\nwarning: 1088 bytes after the last disk belong to "
       "no disk\n"},
      {"disk-size-2-31.d88",
       "disk 0: \"\" media 0x00 (2D) write-protect no size 2147483648\n  warning: size field "
       "2147483648 larger than what the file holds from the disk's start (1776)\n  track 0: no "
       "sectors (disk size 2^31 or more)\n  track 1: no sectors (disk size 2^31 or more)\n"},
      {"header-faults.d88",
       "disk 0: \"\" media 0x11 (unknown) write-protect yes size 688\n  warning: media byte 0x11 "
       "is no known kind\n  warning: write-protect byte 0x01 is neither 0x00 nor 0x10\n"},
      {"trailing-byte.d88", "disk 0: \"\" media 0x00 (2D) write-protect no size 1232\n" +
                                StandardLine(0, 2) +
                                "warning: 1 byte after the last disk belongs to no disk\n"},
  };
  // Damage in an image is something to list, not a failure: each of these has to end with status 0
  // and an empty standard error, with the warnings in the listing itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    const auto result = InfoOn(d88infotest::HostileImage(c.image));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, Lines(c.out));
  }
}

TEST_F(D88InfoTest, ShowsTheFlaggedSampleAndTracksOfAnyLength) {
  const auto flagged = InfoOn(d88infotest::HostileImage("flagged-sample.d88"));
  EXPECT_EQ(flagged.status, 0);
  // Starts from the line of an undamaged track and swaps in two flagged sectors. The 7 is the
  // length of "1/0/1/1" and of "1/0/2/1".
  std::string track2 = StandardLine(2, 16);
  track2.replace(track2.find("1/0/1/1"), 7, "1/0/1/1[data-crc]");
  track2.replace(track2.find("1/0/2/1"), 7, "1/0/2/1[deleted]");
  // Searching for the three lines as one string also checks that they follow each other directly,
  // with nothing between them.
  EXPECT_NE(flagged.out.find(Lines(StandardLine(1, 16) + track2 + StandardLine(3, 16))),
            std::string::npos);

  // Long tracks are listed whole; a walk stops after 65,536 headers.
  const auto longTrack = InfoOn(d88infotest::HostileImage("long-track.d88"));
  // Comparing with the position after the first line end shows that track 0 comes right after the
  // disk line, so no warning was printed between them.
  EXPECT_EQ(longTrack.out.find("  track 0: 2016 sectors: 0/0/1/0 0/0/2/0 "),
            longTrack.out.find('\n') + 1);
  // R is a single byte and wraps: counting from 1, the last of 2016 sectors has R = 2016 mod 256 =
  // 224. Finding it at a line end shows that the list was not shortened.
  EXPECT_NE(longTrack.out.find(" 0/0/224/0" + std::string(d88test::kLineEnd)), std::string::npos);
  const auto overrun = InfoOn(d88infotest::HostileImage("overrun.d88"));
  EXPECT_EQ(overrun.status, 0);
  EXPECT_NE(overrun.out.find("  track 0: 65536 of 65535 sectors, cut off after 65,536 headers: "
                             "0/0/0/0[size=0] 0/0/1/0[size=0] "),
            std::string::npos);
  // These headers count R from 0, so the 65,536th has R = 65535 mod 256 = 255 and is the last one
  // listed.
  EXPECT_NE(overrun.out.find(" 0/0/255/0[size=0]" + std::string(d88test::kLineEnd)),
            std::string::npos);

  const auto many = InfoOn(d88infotest::HostileImage("sixty-five-disks.d88"));
  EXPECT_EQ(many.status, 0);
  EXPECT_NE(
      many.out.find(Lines(
          "disk 63: \"D63\" media 0x00 (2D) write-protect no size 688\nwarning: the image holds "
          "more than 64 disks; only the first 64 are read (688 bytes follow disk 63)\n")),
      std::string::npos);
  // Disks are numbered from 0, so the first 64 end at disk 63. The warning's own words "64 disks"
  // do not match this search.
  EXPECT_EQ(many.out.find("disk 64"), std::string::npos);
}

TEST_F(D88InfoTest, SaysWhenAFileIsNoImage) {
  // Plain text is still read as a header, since the format has no signature to refuse it by. The
  // size 1986622052 is 0x76697264, four letters of the text taken as a little-endian number, and
  // the write-protect byte 0x63 is the letter c.
  const auto result = InfoOn(d88infotest::HostileImage("not-an-image.d88"));
  EXPECT_EQ(result.status, 0);
  // rfind with position 0 can match just at the start, so this checks how the output begins and
  // leaves the track lines after it open.
  EXPECT_EQ(
      result.out.rfind(Lines("disk 0: \"# sorak\\x0A\\x0Asorak c\" media 0x20 (2HD) write-protect "
                             "yes size 1986622052\n  warning: size field 1986622052 larger than "
                             "what the file holds from the disk's start (11032)\n  warning: "
                             "write-protect byte 0x63 is neither 0x00 nor 0x10\n"),
                       0),
      0u);
}

TEST_F(D88InfoTest, ReportsWrongUseAndFailuresWithTheirOwnStatus) {
  const Bytes one = DiskBuilder().Name("ONE").Build();
  const std::string listing = "disk 0: \"ONE\" media 0x00 (2D) write-protect no size 688\n";
  // Status 1 stands for wrong use and for files that cannot be opened or read, 2 for an image
  // without the disk asked for, 0 for a listing. Faults are reported in the order they are met:
  // "--disk x -d0" complains about x, not about the repeat, and a faulty plan is reported before a
  // missing image. "--color never" leaves never as a second image, hence the usage text.
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"no argument", {}, 1, "", std::string(kUsage) + kTry},
      {"two images", {"image.d88", "image.d88"}, 1, "", std::string(kUsage) + kTry},
      {"short option of none",
       {"-x", "image.d88"},
       1,
       "",
       std::string("d88info: invalid option -- 'x'\n") + kTry},
      {"long option of none",
       {"--bogus", "image.d88"},
       1,
       "",
       std::string("d88info: unrecognized option '--bogus'\n") + kTry},
      {"--disk without a number",
       {"image.d88", "--disk"},
       1,
       "",
       std::string("d88info: option '--disk' requires an argument\n") + kTry},
      {"-d without a number",
       {"image.d88", "-d"},
       1,
       "",
       std::string("d88info: option requires an argument -- 'd'\n") + kTry},
      {"--json with a value",
       {"--json=1", "image.d88"},
       1,
       "",
       std::string("d88info: option '--json' doesn't allow an argument\n") + kTry},
      {"letters", {"--disk", "x1", "image.d88"}, 1, "", "d88info: invalid disk number 'x1'\n"},
      {"plus sign", {"--disk=+1", "image.d88"}, 1, "", "d88info: invalid disk number '+1'\n"},
      {"space", {"-d", " 1", "image.d88"}, 1, "", "d88info: invalid disk number ' 1'\n"},
      {"trailing letter", {"-d1x", "image.d88"}, 1, "", "d88info: invalid disk number '1x'\n"},
      {"empty", {"--disk=", "image.d88"}, 1, "", "d88info: invalid disk number ''\n"},
      {"past 63", {"-d", "64", "image.d88"}, 1, "", "d88info: invalid disk number '64'\n"},
      {"-d twice",
       {"-d", "1", "-d", "0", "image.d88"},
       1,
       "",
       std::string("d88info: -d given twice\n") + kTry},
      {"-d and --disk",
       {"-d0", "--disk=0", "image.d88"},
       1,
       "",
       std::string("d88info: -d given twice\n") + kTry},
      {"a bad number before the repeat",
       {"--disk", "x", "-d0", "image.d88"},
       1,
       "",
       "d88info: invalid disk number 'x'\n"},
      {"a flag twice",
       {"--json", "--json", "empty.d88"},
       2,
       "{\n  \"image\": \"empty.d88\",\n  \"file_size\": 0,\n  \"disks\": [],\n  \"warnings\": "
       "[]\n}\n",
       "d88info: empty.d88: no disk found in the image\n"},
      {"missing image",
       {"missing.d88"},
       1,
       "",
       "d88info: cannot open missing.d88: No such file or directory\n"},
      {"a folder", {"sub"}, 1, "", "d88info: cannot open sub: Is a directory\n"},
      {"no disk N",
       {"--disk", "1", "image.d88"},
       2,
       "",
       "d88info: image.d88: no disk 1, the image holds 1\n"},
      {"no disk", {"empty.d88"}, 2, "", "d88info: empty.d88: no disk found in the image\n"},
      {"--map and --json",
       {"--json", "--map", "image.d88"},
       1,
       "",
       std::string("d88info: --map and --json cannot be used together\n") + kTry},
      {"--plan without --map",
       {"--plan=builtin", "image.d88"},
       1,
       "",
       std::string("d88info: --plan needs --map\n") + kTry},
      {"--fs without --files",
       {"--fs=fat12", "image.d88"},
       1,
       "",
       std::string("d88info: --fs needs --files\n") + kTry},
      {"--files with --plan",
       {"--files", "--map", "--plan=builtin", "image.d88"},
       1,
       "",
       std::string("d88info: --files and --plan cannot be used together\n") + kTry},
      {"--fs of no kind",
       {"--files", "--fs=FAT12", "image.d88"},
       1,
       "",
       std::string("d88info: invalid argument 'FAT12' for '--fs' (fat12, hu-basic, n88-basic, "
                   "f-basic)\n") +
           kTry},
      {"--fs twice",
       {"--files", "--fs=fat12", "--fs=fat12", "image.d88"},
       1,
       "",
       std::string("d88info: --fs given twice\n") + kTry},
      {"--plan twice",
       {"--map", "--plan=builtin", "--plan", "builtin", "image.d88"},
       1,
       "",
       std::string("d88info: --plan given twice\n") + kTry},
      {"--plan naming nothing",
       {"--map", "--plan=", "image.d88"},
       1,
       "",
       std::string("d88info: --plan needs a file name\n") + kTry},
      {"--color twice",
       {"--map", "--color", "--color=never", "image.d88"},
       1,
       "",
       std::string("d88info: --color given twice\n") + kTry},
      {"--color of an unknown kind",
       {"--map", "--color=sometimes", "image.d88"},
       1,
       "",
       std::string("d88info: invalid argument 'sometimes' for '--color' (auto, always or "
                   "never)\n") +
           kTry},
      {"--color takes its WHEN only after =",
       {"--map", "--color", "never", "image.d88"},
       1,
       "",
       std::string(kUsage) + kTry},
      {"the plan and the image both standard input",
       {"--map", "--plan=-", "-"},
       1,
       "",
       std::string("d88info: the plan and the image cannot both be standard input\n") + kTry},
      {"a plan that is not there",
       {"--map", "--plan=missing.plan", "image.d88"},
       1,
       "",
       "d88info: cannot read missing.plan: No such file or directory\n"},
      {"a plan that is a folder",
       {"--map", "--plan", "sub", "image.d88"},
       1,
       "",
       "d88info: cannot read sub: Is a directory\n"},
      {"a plan with a fault, read before the image",
       {"--map", "--plan=bad.plan", "missing.d88"},
       1,
       "",
       "d88info: bad.plan:2: head 2 is out of range (0 to 1)\n"},
      {"a plan with no file",
       {"--map", "--plan=empty.d88", "image.d88"},
       1,
       "",
       "d88info: empty.d88: no file to cut\n"},
      {"a map of no disk",
       {"--map", "empty.d88"},
       2,
       "",
       "d88info: empty.d88: no disk found in the image\n"},
      {"a name starting with -", {"--", "-odd.d88"}, 0, listing, ""},
      {"disk 0 of one", {"-d0", "image.d88"}, 0, listing, ""},
  };
  // The files the cases name. Missing.d88 and missing.plan are left out on purpose, as their cases
  // need them to be absent.
  d88test::WriteFile(m_dir.File("image.d88"), one);
  d88test::WriteFile(m_dir.File("-odd.d88"), one);
  d88test::WriteFile(m_dir.File("empty.d88"), {});
  const std::string bad = "# two files\nx 0/2/1/1 256\n";
  d88test::WriteFile(m_dir.File("bad.plan"), Bytes(bad.begin(), bad.end()));
  // A folder where a file is expected, for both the image and the plan.
  std::filesystem::create_directory(m_dir.File("sub"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = Info(c.args);
    EXPECT_EQ(result.status, c.status);
    // Both streams are compared whole, so an extra line, or a message on the wrong stream, fails
    // the case.
    EXPECT_EQ(result.err, Lines(c.err));
    EXPECT_EQ(result.out, Lines(c.out));
  }
}

TEST_F(D88InfoTest, HelpAndVersionGoToStandardOutput) {
  const auto help = Info({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind(Lines(kUsage), 0), 0u);
  for (const char* option : {"-d, --disk=N ", "--json ", "--map ", "--plan=FILE ",
                             "--color[=WHEN] ", "-h, --help ", "--version "}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  // Within 80 columns, and the descriptions of the options in one column.
  size_t start = 0;
  size_t column = 0;
  while (start < help.out.size()) {
    size_t end = help.out.find('\n', start);
    // Text after the last line end still counts as a line; start then moves past the size and ends
    // the loop.
    if (end == std::string::npos) end = help.out.size();
    std::string line = help.out.substr(start, end - start);
    // Windows ends lines with CR LF, and the CR would count as one column too many.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_LE(line.size(), 80u) << line;
    const size_t dash = line.find_first_not_of(' ');
    // An option line is indented and has a dash as its first character after the spaces. Blank
    // lines and unindented text are just measured for length.
    if (dash != std::string::npos && dash > 0 && line[dash] == '-') {
      // Two spaces mark where the description starts. The single space in "-d, --disk=N" is passed
      // over.
      const size_t at = line.find("  ", dash + 1);
      const size_t text = line.find_first_not_of(' ', at);
      if (column == 0) column = text;
      EXPECT_EQ(text, column) << line;
    }
    start = end + 1;
  }
  // Without this, help in which no line is recognised as an option line would pass the loop with
  // nothing compared.
  EXPECT_NE(column, 0u);
  EXPECT_EQ(Info({"-h"}).out, help.out);
  // No image.d88 exists in this test's folder, so --help has to win without the image being
  // opened.
  EXPECT_EQ(Info({"image.d88", "--help"}).out, help.out);

  const auto version = Info({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, Lines(std::string("d88info ") + D88READER_VERSION_STRING +
                               "\nCopyright (C) 2026 The sorak developers\nLicense MIT: "
                               "<https://opensource.org/licenses/MIT>.\n"));
}

TEST_F(D88InfoTest, JsonIsOneDocumentEvenWithoutDisks) {
  d88test::WriteFile(m_dir.File("empty.d88"), {});
  // A script that reads the output gets a complete JSON document even when the status is 2; the
  // reason goes to standard error, where it cannot spoil the document.
  const auto empty = Info({"--json", "empty.d88"});
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.out, Lines("{\n  \"image\": \"empty.d88\",\n  \"file_size\": 0,\n  \"disks\": "
                             "[],\n  \"warnings\": []\n}\n"));
  EXPECT_EQ(empty.err, Lines("d88info: empty.d88: no disk found in the image\n"));

  // A table entry of 2^31 is shown as stored.
  const auto past = InfoOn(d88infotest::HostileImage("past-disk-end.d88"), {"--json"});
  EXPECT_NE(past.out.find("{\"track\": 8, \"offset\": 2147483648, \"end\": \"none\", \"reason\": "
                          "\"offset past the disk's end\", \"sectors\": []}"),
            std::string::npos);

  // The offsets follow from the sizes: the first sector's header is at 688 and its data at 688 +
  // 16 = 704. The second header is at 704 + 256 = 960 and its data at 976. The file ends at 1032,
  // so 1032 - 976 = 56 of the 256 bytes are present. The size warning belongs to the disk, which
  // leaves the image's own list of warnings empty.
  const auto json = InfoOn(d88infotest::HostileImage("cut-by-file.d88"), {"--json"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(
      json.out,
      Lines(
          "{\n  \"image\": \"image.d88\",\n  \"file_size\": 1032,\n  \"disks\": [\n    {\n      "
          "\"index\": 0,\n      \"offset\": 0,\n      \"name\": \"\",\n      \"name_text\": \"\",\n"
          "      \"media\": 0,\n      \"kind\": \"2D\",\n      \"write_protect\": 0,\n      "
          "\"size\": 1232,\n      "
          "\"warnings\": [\"size field 1232 larger than what the file holds from the disk's "
          "start (1032)\"],\n      \"tracks\": [\n        {\"track\": 2, \"offset\": 688, "
          "\"end\": \"count\", \"sectors\": [\n          {\"c\": 1, \"h\": 0, \"r\": 1, \"n\": "
          "1, \"count\": 2, \"density\": 0, \"deleted\": 0, \"status\": 0, \"data_size\": 256, "
          "\"data_offset\": 704, \"present\": 256, \"flags\": []},\n          {\"c\": 1, \"h\": "
          "0, \"r\": 2, \"n\": 1, \"count\": 2, \"density\": 0, \"deleted\": 0, \"status\": 0, "
          "\"data_size\": 256, \"data_offset\": 976, \"present\": 56, \"flags\": [\"cut=56\"]}\n "
          "       ]}\n      ]\n    }\n  ],\n  \"warnings\": []\n}\n"));
}

#ifdef _WIN32

// Converts UTF-8 to UTF-16 in two calls: the first, with no buffer, asks for the length, and the
// second fills the string. Text that cannot be converted gives an empty string.
std::wstring Wide(const std::string& utf8) {
  // A length of -1 means "up to the terminating zero", and n then counts that zero too.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  // At least one character even when the conversion fails, so that taking one off below cannot
  // wrap round to a huge size.
  std::wstring out(size_t(n > 0 ? n : 1), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &out[0], n);
  out.resize(out.size() - 1);
  return out;
}

// Opens the file by its UTF-16 name, because a narrow name would be read in the system's code page
// and could create a file of another name. ASSERT_NE needs a function returning void and leaves
// just this function, so the test that called it goes on.
void WriteUnicode(const std::string& path, const Bytes& bytes) {
  std::FILE* f = _wfopen(Wide(path).c_str(), L"wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

#endif

// A Japanese file name opens and is shown as given, on Windows too.
TEST_F(D88InfoTest, JapaneseNamesOpenAndShowAsGiven) {
  const std::string name = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.d88";  // ゲーム.d88
#ifdef _WIN32
  WriteUnicode(m_dir.path() + "\\" + name, DiskBuilder().Name("JP").Build());
#else
  d88test::WriteFile(m_dir.File(name), DiskBuilder().Name("JP").Build());
#endif
  // Info is d88test::RunProcess, which on Windows hands the arguments over
  // as UTF-16, as Explorer and every Unicode program start a program.
  const auto listed = Info({name});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, Lines("disk 0: \"JP\" media 0x00 (2D) write-protect no size 688\n"));
  // The name has to appear in an error message as it was given: its UTF-8 letters are not turned
  // into \x escapes the way control bytes are.
  const auto missing = Info({"-d", "3", name});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, Lines("d88info: " + name + ": no disk 3, the image holds 1\n"));
  const auto json = Info({"--json", name});
  EXPECT_NE(json.out.find("\"image\": \"" + name + "\""), std::string::npos);
}

TEST_F(D88InfoTest, MapsWithAPlanAndColourAsAsked) {
  std::vector<d88test::Sector> track = StandardTrack(0, 0, 16, 1);
  // Index 2 is the sector with R = 3. This status makes it a data-crc error, which the map shows
  // as C in the third place of the row.
  track[2].status = 0xB0;
  DiskBuilder disk = d88test::StandardDisk(1, 2, 16, 1);
  d88test::WriteFile(m_dir.File("image.d88"), disk.Track(0, track).Build());
  // 1024 bytes from sector 0/0/1/1 on, at 256 bytes a sector, are four sectors: R 1 to 4.
  const std::string plan = "first 0/0/1/1 1024\n";
  d88test::WriteFile(m_dir.File("x.plan"), Bytes(plan.begin(), plan.end()));
  // The row of cylinder 0, with a group of sixteen sectors for each head. In the red form just the
  // C is wrapped, and the colour is reset right after it, so the rest of the row is the same text.
  const std::string row = "    0  ..C.............  ................\n";
  const std::string red = "    0  ..\x1b[31mC\x1b[0m.............  ................\n";
  const auto plain = Info({"--map", "image.d88"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
  EXPECT_NE(plain.out.find(Lines(row)), std::string::npos) << plain.out;
  // The output goes to the test and not to a terminal, so without --color no escape byte may
  // appear.
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);

  const struct {
    const char* what;
    std::vector<std::string> args;
    bool colored;
  } cases[] = {
      {"--color alone is always", {"--map", "--color", "image.d88"}, true},
      {"always", {"--map", "--color=always", "image.d88"}, true},
      {"never", {"--map", "--color=never", "image.d88"}, false},
      {"auto, not a terminal", {"--map", "--color=auto", "image.d88"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = Info(c.args);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find(Lines(c.colored ? red : row)), std::string::npos) << result.out;
#ifndef _WIN32
    // NO_COLOR asks only the default: a --color=always stands.
    d88test::ProcessOptions noColor;
    noColor.ownEnvironment = true;
    noColor.environment = {"NO_COLOR=1"};
    const auto asked = d88test::RunProcess(D88INFO_EXE, c.args, m_dir.path(), noColor);
    EXPECT_EQ(asked.out, result.out);
#endif
  }

  // A plan from a file, from standard input, and the built-in one.
  const std::string lettered = "    0  aaCa............  ................\n";
  const auto fromFile = Info({"--map", "--plan=x.plan", "image.d88"});
  EXPECT_EQ(fromFile.status, 0);
  EXPECT_NE(fromFile.out.find(Lines(lettered + "  first reads 0/0/3/1[data-crc]\n")),
            std::string::npos)
      << fromFile.out;
  EXPECT_NE(fromFile.out.find(Lines("  a first: 4 sectors\n")), std::string::npos);
  d88test::ProcessOptions planInput;
  planInput.stdinFile = m_dir.File("x.plan");
  const auto fromInput =
      d88test::RunProcess(D88INFO_EXE, {"--map", "--plan=-", "image.d88"}, m_dir.path(), planInput);
  // Where the plan comes from must not show in the map, so both outputs have to be identical.
  EXPECT_EQ(fromInput.out, fromFile.out);
  // None of the built-in plan's first two files has a sector on this one-cylinder disk. They are
  // still listed, with a count of 0.
  const auto builtin = Info({"--map", "--plan=builtin", "image.d88"});
  EXPECT_EQ(builtin.status, 0);
  EXPECT_NE(builtin.out.find(Lines("  a DRIVER: 0 sectors\n  b MUS00: 0 sectors\n")),
            std::string::npos)
      << builtin.out;
}

#ifndef _WIN32

// Runs a shell command line in the test's folder.
d88test::ProcessResult Shell(const std::string& dir, const std::string& script) {
  return d88test::RunProcess("/bin/sh", {"-c", script}, dir);
}

// An image that comes through a pipe cannot be measured or searched backwards like a file, yet the
// listing has to be the same. The image has bytes after its last disk, so the warning that counts
// them is compared too.
TEST_F(D88InfoTest, ReadsPipesAsFiles) {
  const Bytes image = d88infotest::HostileImage("cut-by-disk.d88");
  const auto file = InfoOn(image);
  ASSERT_EQ(file.status, 0);
  // Quoted for the shell, so that a build path with spaces stays one word.
  const std::string exe = std::string("'") + D88INFO_EXE + "'";
  // Covers a redirected file, a pipe named as -, a pipe opened by its path, and a named pipe. The
  // writer of the named pipe runs in the background because opening it waits until the other end
  // is opened as well; in the foreground, cat would block and d88info would never start.
  for (const std::string& script :
       {exe + " - < image.d88", "cat image.d88 | " + exe + " -",
        "cat image.d88 | " + exe + " /dev/stdin",
        "mkfifo fifo && (cat image.d88 > fifo &) && " + exe + " fifo"}) {
    SCOPED_TRACE(script);
    const auto piped = Shell(m_dir.path(), script);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.out, file.out);
  }
}

// Runs d88info with standard output on a terminal (a pseudo-terminal the
// test reads), with NO_COLOR set to noColor unless it is null; gives what it
// wrote, or nothing if no terminal could be had.
std::string OnATerminal(const std::string& dir, const std::vector<std::string>& args,
                        const char* noColor) {
  // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test program
  // itself.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "";
  // ptsname returns a buffer that a later call may overwrite, so the name is copied at once.
  const std::string slave = ptsname(master);
  std::vector<std::string> words = {D88INFO_EXE};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into words, which must not grow or change from here until execv. The null
  // pointer added next ends the list, as execv requires.
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // A session of its own detaches the child from the terminal the tests were started on.
    setsid();
    const int terminal = open(slave.c_str(), O_RDWR);
    if (terminal < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(terminal, 1);
    // Errors are thrown away, so whatever is read from the terminal is standard output alone.
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (noColor != nullptr) {
      // An empty string leaves NO_COLOR set but empty, which is not the same as unset. The caller
      // picks between the two with "" and nullptr.
      setenv("NO_COLOR", noColor, 1);
    } else {
      unsetenv("NO_COLOR");
    }
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit leaves at once, without running the test program's exit
    // handlers or flushing its copied buffers a second time.
    _exit(127);
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the child has closed the terminal
    out.append(buffer, size_t(got));
  }
  close(master);
  int status = 0;
  // Waiting comes after the reading: a child with more output than the terminal buffers would
  // block on its write, and a parent waiting first would never drain it.
  waitpid(pid, &status, 0);
  // The terminal turns each line end into CR LF.
  std::string lines;
  for (const char c : out) {
    if (c != '\r') lines.push_back(c);
  }
  return lines;
}

TEST_F(D88InfoTest, ColoursATerminalUnlessNoColorIsSet) {
  std::vector<d88test::Sector> track = StandardTrack(0, 0, 16, 1);
  track[2].status = 0xB0;
  d88test::WriteFile(m_dir.File("image.d88"),
                     d88test::StandardDisk(1, 2, 16, 1).Track(0, track).Build());
  const std::string row = "    0  ..C.............  ................\n";
  const std::string red = "    0  ..\x1b[31mC\x1b[0m.............  ................\n";
  const std::string terminal = OnATerminal(m_dir.path(), {"--map", "image.d88"}, nullptr);
  // An empty result stands for having no terminal, so the test is skipped and not failed.
  if (terminal.empty()) GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_NE(terminal.find(red), std::string::npos) << terminal;
  // NO_COLOR counts only when it is not empty: "" still gives the red row, "1" the plain one. The
  // last two checks show that an explicit --color overrides both the terminal and NO_COLOR.
  EXPECT_NE(OnATerminal(m_dir.path(), {"--map", "image.d88"}, "").find(red), std::string::npos);
  EXPECT_NE(OnATerminal(m_dir.path(), {"--map", "image.d88"}, "1").find(row), std::string::npos);
  EXPECT_NE(OnATerminal(m_dir.path(), {"--map", "--color=never", "image.d88"}, nullptr).find(row),
            std::string::npos);
  EXPECT_NE(OnATerminal(m_dir.path(), {"--map", "--color", "image.d88"}, "1").find(red),
            std::string::npos);
}

TEST_F(D88InfoTest, ReportsFailedReadsAndOutput) {
  // This file can be opened, but reading it from address 0 fails because nothing is mapped there.
  // It tests the failure of a read, apart from the failure of an open.
  const auto mem = Info({"/proc/self/mem"});
  EXPECT_EQ(mem.status, 1);
  EXPECT_EQ(mem.err, "d88info: cannot read /proc/self/mem: Input/output error\n");
  EXPECT_EQ(mem.out, "");

  d88test::WriteFile(m_dir.File("image.d88"), d88test::StandardDisk(4, 2, 16, 1).Build());
  const std::string exe = std::string("'") + D88INFO_EXE + "'";
  // /dev/full accepts being opened and fails each write with "no space left". Short output such as
  // --version may sit in a buffer until the end, so the error has to be noticed at the final flush
  // too and turned into status 1.
  for (const char* option :
       {"", "--json ", "--map ", "--map --plan=builtin --color ", "--help ", "--version "}) {
    SCOPED_TRACE(option);
    const auto full = Shell(m_dir.path(), exe + " " + option + "image.d88 > /dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "d88info: cannot write standard output: No space left on device\n");
  }

  // A pipe whose reader is gone before the first write.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Closed before the fork, so that neither process holds a reading end and the first write has no
  // reader.
  close(fds[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (chdir(m_dir.path().c_str()) != 0) _exit(127);
    // The null pointer needs the cast because execl takes a variable number of arguments, where a
    // bare null constant might not be passed as a pointer.
    execl(D88INFO_EXE, D88INFO_EXE, "image.d88", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // By default, writing to a pipe without a reader kills the process with SIGPIPE. d88info has to
  // end by itself, with status 1.
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(D88InfoTest, ShowsControlBytesInNamesSafely) {
  // Escape and delete bytes have to appear as \x1B and \x7F, so that a file name or an argument
  // cannot recolour or control the terminal that shows the message.
  const auto result = Info({"bad\x1B[31m\x7F.d88"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "d88info: cannot open bad\\x1B[31m\\x7F.d88: No such file or directory\n");
  const auto disk = Info({"-d", "\x1B"});
  EXPECT_EQ(disk.err, "d88info: invalid disk number '\\x1B'\n");
}

TEST_F(D88InfoTest, StreamsAreReadWithinTheirCapUnderAnAddressSpaceLimit) {
  if (d88test::kSanitized) GTEST_SKIP() << "address-space limits do not hold under sanitizers";
  if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero here";
  // 700 MB of zeros as a sparse file, fed as standard input: a stream.
  const std::string zeros = m_dir.File("zeros");
  { std::ofstream(zeros, std::ios::binary).put('\0'); }
  // Growing the file leaves a hole that reads as zeros, so it takes up almost no disk space.
  std::filesystem::resize_file(zeros, 700000000);
  // Zeros read as a nameless 2D disk of size 0, of which just the header counts: 700000000 - 688 =
  // 699999312 bytes are left over. A limit of 500 MB cannot hold the stream, which has to give a
  // message and not a crash. /dev/zero has no end, so reading has to stop at 1 GiB, 1073741824
  // bytes, which is still below the limit of 1200000000.
  const struct {
    const char* what;
    const char* image;
    long long limit;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"700 MB", "-", 1200000000LL, 0,
       "disk 0: \"\" media 0x00 (2D) write-protect no size 0\nwarning: 699999312 bytes after the "
       "last disk belong to no disk\n",
       ""},
      {"700 MB with room for less", "-", 500000000LL, 1, "",
       "d88info: -: not enough memory to read the image\n"},
      {"/dev/zero to the cap", "/dev/zero", 1200000000LL, 1, "",
       "d88info: /dev/zero: larger than 1 GiB on a stream that cannot seek\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    d88test::ProcessOptions options;
    options.addressSpaceLimit = c.limit;
    if (std::string(c.image) == "-") options.stdinFile = zeros;
    const auto result = d88test::RunProcess(D88INFO_EXE, {c.image}, m_dir.path(), options);
    // Distinguishes a reported shortage of memory from a process that was killed or aborted.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

// A header claiming 100,000 bytes where the file holds what `holds` says.
const char kClaims[] = "disk 0: \"CLAIMS\" media 0x00 (2D) write-protect no size 100000\n";
std::string ClaimsWarning(const std::string& holds) {
  return "  warning: size field 100000 larger than what the file holds from the disk's start (" +
         holds + ")\n";
}

// Files under /proc report a size of 0 although reading them gives data. Here the header is handed
// over as the process's environment, so /proc/self/environ returns its 688 bytes. Both the warning
// and the JSON file_size have to show 688, not 0.
TEST_F(D88InfoTest, AFileThatSaysItHoldsNothingIsMeasuredByWhatItGives) {
  if (!std::filesystem::exists("/proc/self/environ")) GTEST_SKIP() << "no /proc here";
  const Bytes header = DiskBuilder().Name("CLAIMS").DiskSize(100000).Build();
  d88test::ProcessOptions options;
  options.ownEnvironment = true;
  options.environment = d88test::AsEnvironment(header);
  const auto text = d88test::RunProcess(D88INFO_EXE, {"/proc/self/environ"}, m_dir.path(), options);
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out, kClaims + ClaimsWarning("688"));
  const auto json =
      d88test::RunProcess(D88INFO_EXE, {"--json", "/proc/self/environ"}, m_dir.path(), options);
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.out.find("\"file_size\": 688,"), std::string::npos) << json.out;
}

TEST_F(D88InfoTest, ABlockDeviceHasNoSizeToCompareWith) {
  Bytes image = DiskBuilder().Name("CLAIMS").DiskSize(100000).Build();
  // Padded to 4096 bytes, as a loop device is made of whole 512-byte blocks and would not expose a
  // partial one.
  image.resize(4096, 0);
  d88test::WriteFile(m_dir.File("loop.d88"), image);
  const std::string device = d88test::AttachLoop(m_dir.File("loop.d88"));
  if (device.empty()) GTEST_SKIP() << "no loop device here (needs root and losetup)";
  // The same bytes read as an ordinary file do give the size warning. This shows that its absence
  // below comes from the device and not from the image.
  const auto file = Info({"loop.d88"});
  const auto text = Info({device});
  const auto json = Info({"--json", device});
  // Detached straight after the last run, before any result is checked.
  d88test::DetachLoop(device);
  EXPECT_EQ(file.out, kClaims + ClaimsWarning("4096"));
  EXPECT_EQ(text.status, 0);
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out, kClaims);
  EXPECT_EQ(json.status, 0);
  // The size is null and not 0, so a reader can tell "not known" from an empty image.
  EXPECT_NE(json.out.find("\"file_size\": null,"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("larger than"), std::string::npos) << json.out;
}

// d88info listing the image as JSON into a pipe of 4 KiB that is not read,
// so that it waits in the middle of its listing; `change` alters the image
// then, and the listing is drained. Returns the exit status and the errors.
std::pair<int, std::string> ListWhileChanging(const std::string& dir,
                                              const std::function<void()>& change) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, "no pipe"};
  // The listing has to be longer than this for the child to block on a full pipe while it still
  // has work left.
  fcntl(fds[0], F_SETPIPE_SZ, 4096);
  // Errors go to a file because nothing reads them until the child has ended.
  const std::string errPath = dir + "/info.err";
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(fds[1], 1);
    dup2(err, 2);
    // Otherwise the child would itself count as a reader of its own output pipe.
    close(fds[0]);
    execl(D88INFO_EXE, D88INFO_EXE, "--json", "image.d88", static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent's copy of the writing end has to go, or the draining loop below would never see the
  // end of the pipe.
  close(fds[1]);
  // Its first bytes show that the image is open and the listing under way.
  struct pollfd ready = {fds[0], POLLIN, 0};
  // Waits at most 10 seconds, so a child that writes nothing cannot hang the test here.
  poll(&ready, 1, 10000);
  change();
  char buffer[65536];
  // Draining lets the blocked child go on. The text itself is not kept: the status and the message
  // are what count.
  while (read(fds[0], buffer, sizeof buffer) > 0) {
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(errPath);
  const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A child killed by a signal gives -1, which matches none of the expected statuses.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

TEST_F(D88InfoTest, AnImageThatChangesWhileItIsListedIsNoListing) {
  // 80 * 2 * 16 = 2560 sectors, each an entry in the JSON, which is far more than the 4 KiB the
  // pipe holds.
  const Bytes image = d88test::StandardDisk(80, 2, 16, 1).Build();
  const std::string path = m_dir.File("image.d88");
  const std::string changed = "d88info: image.d88 changed while it was read; run again\n";
  Bytes other = image;
  // The changed byte lies in a sector's data, not in a header: (0x1000 - 688) mod 272 = 144, past
  // the 16 header bytes. The listing would read the same, yet the change has to be noticed.
  other[0x1000] ^= 0xFF;
  // The untouched image is the control: pausing in the middle must not be taken for a change. The
  // others change the length, the file behind the name, or just the contents at the same length.
  const struct {
    const char* what;
    std::function<void()> change;
    int status;
    std::string err;
  } cases[] = {
      {"left alone", [] {}, 0, ""},
      {"cut short", [&] { std::filesystem::resize_file(path, image.size() / 2); }, 1, changed},
      {"replaced by another file",
       [&] {
         d88test::WriteFile(path + ".new", other);
         // The rename puts a different file under the name, while the process still has the old,
         // unchanged one open.
         std::filesystem::rename(path + ".new", path);
       },
       1, changed},
      {"rewritten in place, same size",
       [&] {
         // Opening for both reading and writing keeps the contents; opening for writing alone
         // would empty the file and change its size for a moment.
         std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
         out.seekp(0x1000);
         out.put(char(other[0x1000]));
       },
       1, changed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written afresh each time, because the case before may have cut, replaced or altered it.
    d88test::WriteFile(path, image);
    const auto [status, err] = ListWhileChanging(m_dir.path(), c.change);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(err, c.err);
  }
}

// A disk whose end lies past 2^31: the next one cannot be reached. The file
// is sparse, so it costs a few blocks.
TEST_F(D88InfoTest, WarnsOfDisksPast2To31) {
  // Disk A ends at 0x7FFFFF00 = 2147483392, just 256 bytes below 2^31, so B starts in reach and is
  // listed. B ends at 2147483392 + 1024 = 2147484416, which is past 2^31, so C is not read and its
  // 688 bytes are named in the warning.
  const uint32_t first = 0x7FFFFF00u;
  const std::string path = m_dir.File("big.d88");
  {
    std::ofstream out(path, std::ios::binary);
    const Bytes a = DiskBuilder().Name("A").DiskSize(first).Build();
    out.write(reinterpret_cast<const char*>(a.data()), std::streamsize(a.size()));
    // Seeking past the end leaves a hole between the disks, which is what keeps the file sparse.
    out.seekp(std::streamoff(first));
    const Bytes b = DiskBuilder().Name("B").DiskSize(0x400).Build();
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    out.seekp(std::streamoff(first) + 0x400);
    const Bytes c = DiskBuilder().Name("C").Build();
    out.write(reinterpret_cast<const char*>(c.data()), std::streamsize(c.size()));
    ASSERT_TRUE(out.good());
  }
  const auto result = Info({"big.d88"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "disk 0: \"A\" media 0x00 (2D) write-protect no size 2147483392\ndisk 1: \"B\" media "
            "0x00 (2D) write-protect no size 1024\nwarning: the disks from offset 2147484416 on "
            "lie past 2^31 and are not read (688 bytes)\n");
}

#endif

// A disk named in Shift-JIS lists as UTF-8, byte for byte the same from the
// Windows build (whose console takes UTF-8) as from the Linux one.
TEST_F(D88InfoTest, JapaneseDiskNamesListAsUtf8) {
  const std::string game = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xEF\xBC\x91";  // ゲーム１
  // The first name is whole Shift-JIS characters of two bytes. The second has four half-width kana
  // of one byte each, then the pair 85 40, which stands for no character, and a lead byte 82 with
  // nothing after it.
  d88test::WriteFile(
      m_dir.File("image.d88"),
      d88test::Concat({DiskBuilder().Name("\x83\x51\x81\x5B\x83\x80\x82\x50").Build(),
                       DiskBuilder().Name("\xB9\xDE\xB0\xD1\x85\x40\x82").Build()}));
  const auto listed = Info({"image.d88"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
  // Bytes that do not decode are escaped one at a time. For 85 40 just the 85 is escaped, and the
  // 40 is shown as the @ it is in ASCII.
  EXPECT_EQ(listed.out, Lines("disk 0: \"" + game +
                              "\" media 0x00 (2D) write-protect no size 688\ndisk 1: \""
                              "\xEF\xBD\xB9\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x91"  // ｹﾞｰﾑ
                              "\\x85@\\x82\" media 0x00 (2D) write-protect no size 688\n"));
  const auto json = Info({"--json", "image.d88"});
  EXPECT_EQ(json.status, 0);
  EXPECT_NE(json.out.find(Lines("      \"name\": \"\\u0083Q\\u0081[\\u0083\\u0080\\u0082P\",\n"
                                "      \"name_text\": \"" +
                                game + "\",\n")),
            std::string::npos);
  // Where the listing escapes an undecodable byte, name_text puts U+FFFD, EF BF BD in UTF-8: one
  // for 85, then the @, and one for the lone 82.
  EXPECT_NE(json.out.find("\"name_text\": \"\xEF\xBD\xB9\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x91"
                          "\xEF\xBF\xBD@\xEF\xBF\xBD\""),
            std::string::npos);
}

}  // namespace
