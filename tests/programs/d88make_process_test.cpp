// Runs the built d88make as a process: wrong use in its exact words, every
// geometry's blank as d88info lists it, raw images through the printed
// plan and sorak, merges and splits, header edits, and the ways NEW must
// stay whole (NEW as the input, a link, a missing folder, a full disk, a
// size limit, a closed standard output).
#include <d88reader/d88_image.h>
#include <d88reader/version.h>
#include <filesystems/edit.h>
#include <filesystems/file_system.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "d88_builder.h"
#include "kept_images.h"
#include "test_files.h"

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Lines;
using d88test::StandardDisk;

// Follows each wrong-use message on standard error, except in the cases marked `noTry`; failures
// over files, such as a missing input, end with other lines.
const char kTry[] = "Try 'd88make --help' for more information.\n";
// The exact start of the --help text, and also the whole complaint, before the Try line, when no
// mode is given or the number of files is wrong.
const char kUsage[] =
    "Usage: d88make --blank=GEOMETRY [--fs=KIND] [--name=TEXT] NEW\n"
    "  or:  d88make --raw=FILE --geometry=GEOMETRY NEW\n"
    "  or:  d88make --print-raw-plan=GEOMETRY\n"
    "  or:  d88make --merge IMAGE... NEW\n"
    "  or:  d88make --split IMAGE [-o DIR]\n"
    "  or:  d88make --from=IMAGE [-d N] [--name=TEXT] [--protect=on|off]\n"
    "                 [--media=KIND] NEW\n";

// A fixed seed gives the same bytes in every run, since the standard fixes mt19937's output, so a
// failure can be repeated. Only the low 8 bits of each 32-bit number are kept.
Bytes RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = uint8_t(random());
  return bytes;
}

// The first line of a program's output, without its line end.
std::string FirstLine(const std::string& text) {
  // With no line end in the text, find gives npos and substr takes the whole text, so a single
  // unfinished line comes back as it is.
  std::string line = text.substr(0, text.find('\n'));
  // Where lines end in CR LF, the CR is still there after the cut at LF. The empty test comes
  // first because back() on an empty string is undefined.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// GoogleTest builds a new fixture for each test, so each one starts in its own empty folder. The
// programs run with that folder as their current one: a bare name such as "new.d88" in the
// arguments is the same file that File, Read and Write reach, and the messages can be compared
// word for word without a path in them.
class D88MakeTest : public ::testing::Test {
 protected:
  // The options carry what some tests change about the process: its standard input from a file or
  // a pipe, its standard output, or a limit on file size. Info and Sorak are run without them.
  d88test::ProcessResult Make(const std::vector<std::string>& args,
                              const d88test::ProcessOptions& options = {}) {
    return d88test::RunProcess(D88MAKE_EXE, args, m_dir.path(), options);
  }
  d88test::ProcessResult Info(const std::vector<std::string>& args) {
    return d88test::RunProcess(D88INFO_EXE, args, m_dir.path());
  }
  d88test::ProcessResult Sorak(const std::vector<std::string>& args) {
    return d88test::RunProcess(SORAK_EXE, args, m_dir.path());
  }
  std::string File(const std::string& name) const { return m_dir.File(name); }
  void Write(const std::string& name, const Bytes& bytes) { d88test::WriteFile(File(name), bytes); }
  Bytes Read(const std::string& name) { return d88test::ReadFile(File(name)); }
  // The names in the folder (and one level down), sorted: a temporary file
  // left behind shows here.
  std::vector<std::string> Names() const {
    // The iterator goes down through every level, and folders are listed as well as files, so an
    // output folder made by a refused run shows here too.
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(m_dir.path())) {
      // generic_string puts forward slashes between the parts on Windows also, so one expected
      // list serves each platform.
      names.push_back(fs::relative(entry.path(), m_dir.path()).generic_string());
    }
    // The order of a directory walk is unspecified, so the names must be sorted before they are
    // compared with a written list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Holds all that a test writes. Names() walks it, so a test must put its helper files in here
  // only when its expected list allows for them.
  d88test::TempDir m_dir;
};

// The folder stays empty, so a.d88, x.raw and the other inputs named here do not exist. Each
// message must therefore come from the arguments alone: if d88make opened a file before it had
// checked its options, "cannot open" would appear instead.
TEST_F(D88MakeTest, WrongUseSaysWhatAndWritesNothing) {
  // The UTF-8 bytes E2 98 83 are U+2603, which code page 932 lacks. The message gives the whole
  // name first and then the one character at fault. Its line end is cut off where the table uses
  // it, because the loop adds one.
  const std::string unknown =
      "--name 'A\xE2\x98\x83': '\xE2\x98\x83' (U+2603) has no code in code "
      "page 932\n";
  // The order of two clashing options matters: the message names them as they were given, so
  // --blank with --raw and --raw with --blank are separate cases.
  const struct {
    std::vector<std::string> args;
    // Empty means that the usage text is expected in place of a message.
    std::string err;  // after "d88make: "; ends with the Try line unless `noTry`
    bool noTry;
  } cases[] = {
      {{}, "", false},
      {{"--blank=2d", "--raw=x.raw", "n.d88"}, "--blank and --raw cannot be used together", false},
      {{"--raw=x.raw", "--blank=2d", "n.d88"}, "--raw and --blank cannot be used together", false},
      {{"--merge", "--split", "a.d88", "b.d88"},
       "--merge and --split cannot be used together",
       false},
      {{"--from=a.d88", "--merge", "n.d88"}, "--from and --merge cannot be used together", false},
      {{"--print-raw-plan=2d", "--blank=2d"},
       "--print-raw-plan and --blank cannot be used together",
       false},
      {{"--blank=2d", "--blank=2hd", "n.d88"}, "--blank given twice", false},
      {{"--from=a.d88", "--from=b.d88", "n.d88"}, "--from given twice", false},
      {{"--blank=2d"}, "", false},
      {{"--blank=2d", "a.d88", "b.d88"}, "", false},
      {{"--merge", "a.d88"}, "", false},
      {{"--split", "a.d88", "b.d88"}, "", false},
      {{"--split"}, "", false},
      {{"--blank=2hd19", "n.d88"},
       "invalid geometry '2hd19' (1d, 1dd, 2d, 2dd, 2dd8, 2dd9, 2hd, 2hd18, 2hd26, 2hd26fm, or "
       "CxHxSxBYTES)",
       false},
      {{"--blank=83x2x16x256", "n.d88"},
       "invalid geometry '83x2x16x256': cylinders are 1 to 82",
       false},
      {{"--raw=x.raw", "--geometry=40x2x16x300", "n.d88"},
       "invalid geometry '40x2x16x300': a sector is 128 to 8,192 bytes, a power of two",
       false},
      {{"--raw=x.raw", "n.d88"}, "--raw needs --geometry", false},
      {{"--blank=2d", "--geometry=2d", "n.d88"}, "--geometry needs --raw", false},
      {{"--raw=x.raw", "--geometry=2d", "--geometry=2d", "n.d88"}, "--geometry given twice", false},
      {{"--raw=", "--geometry=2d", "n.d88"}, "--raw needs a file name", false},
      {{"--from=", "n.d88"}, "--from needs the image's name", false},
      {{"--blank=2d", "-d", "1", "n.d88"}, "-d needs --from", false},
      {{"--blank=2d", "-o", "out", "n.d88"}, "-o needs --split", false},
      {{"--split", "-o", "a", "-o", "b", "a.d88"}, "-o given twice", false},
      {{"--merge", "--name=X", "a.d88", "n.d88"}, "--name cannot be used with --merge", false},
      {{"--split", "--media=2d", "a.d88"}, "--media cannot be used with --split", false},
      {{"--split", "--protect=on", "a.d88"}, "--protect cannot be used with --split", false},
      {{"--from=a.d88", "--protect=yes", "n.d88"},
       "invalid argument 'yes' for '--protect' (on or off)",
       false},
      {{"--from=a.d88", "--media=0x11", "n.d88"},
       "invalid argument '0x11' for '--media' (2d, 2dd, 2hd, or 0xHH: 0x00, 0x10, 0x20, 0x30, "
       "0x40)",
       false},
      {{"--from=a.d88", "--name=A", "--name=B", "n.d88"}, "--name given twice", false},
      {{"--from=a.d88", "--media=2d", "--media=2d", "n.d88"}, "--media given twice", false},
      {{"--from=a.d88", "--protect=on", "--protect=on", "n.d88"}, "--protect given twice", false},
      {{"--from=a.d88", "-d", "1", "-d", "1", "n.d88"}, "-d given twice", false},
      {{"--from=a.d88", "--name=A\xE2\x98\x83", "n.d88"},
       unknown.substr(0, unknown.size() - 1),
       true},
      {{"--from=a.d88", "--name=12345678901234567", "n.d88"},
       "--name '12345678901234567': 17 bytes in code page 932, more than the 16 a disk's name "
       "holds",
       true},
      {{"--from=a.d88", "-d", "64", "n.d88"}, "invalid disk number '64'", true},
      {{"--print-raw-plan=2d", "-q"}, "--print-raw-plan takes no file and no other option", false},
      {{"--print-raw-plan=2d", "x"}, "--print-raw-plan takes no file and no other option", false},
      {{"--blank=2d", "-"},
       "the new image cannot be standard output; name a file (./- for one called -)",
       true},
      {{"--merge", "-", "-", "n.d88"}, "standard input given twice", false},
      {{"--bogus"}, "unrecognized option '--bogus'", false},
      {{"-x"}, "invalid option -- 'x'", false},
      {{"--blank"}, "option '--blank' requires an argument", false},
      {{"--from=a.d88", "--fs=fat12", "n.d88"}, "--fs needs --blank", false},
      {{"--blank=2d", "--fs=fat", "n.d88"},
       "invalid argument 'fat' for '--fs' (fat12, hu-basic, n88-basic, f-basic)",
       false},
      {{"--blank=2d", "--fs=fat12", "--fs=fat12", "n.d88"}, "--fs given twice", false},
  };
  for (const auto& c : cases) {
    // The joined arguments go in the trace, so a failure in this long table tells which command
    // line it was.
    std::string line;
    for (const std::string& arg : c.args) line += " " + arg;
    SCOPED_TRACE(line);
    const auto result = Make(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // The usage text is printed without the "d88make: " in front that the messages have.
    const std::string said = c.err.empty() ? std::string(kUsage) : "d88make: " + c.err + "\n";
    EXPECT_EQ(result.err, Lines(said + (c.noTry ? "" : kTry)));
    // An empty list proves that neither NEW nor a temporary file was made, nor the folder named by
    // -o.
    EXPECT_EQ(Names(), std::vector<std::string>{});
  }
}

TEST_F(D88MakeTest, HelpAndVersion) {
  const auto help = Make({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the start, so a result of 0 means that the output
  // begins with the usage text; more may follow it.
  EXPECT_EQ(help.out.rfind(Lines(kUsage), 0), 0u);
  EXPECT_NE(help.out.find("--print-raw-plan=GEOMETRY"), std::string::npos);
  EXPECT_EQ(help.err, "");
  // Help wins over a complete and valid command: the output is the same as for --help alone, and
  // the check of the names below shows that n.d88 was not made.
  EXPECT_EQ(Make({"--blank=2d", "-h", "n.d88"}).out, help.out);
  const auto version = Make({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind(Lines(std::string("d88make ") + D88READER_VERSION_STRING + "\n"), 0),
            0u);
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

// The listing d88info gives of a blank of the geometry.
std::string BlankListing(const std::string& name, int cylinders, int heads, int sectors, int n,
                         const std::string& media, int size, bool fm) {
  // Builds the expected text from the geometry's numbers, separately from the programs under test.
  // `n` is the sector size code, 128 << n bytes: 1 is 256 and 3 is 1024. `size` is the whole disk
  // with its headers, not the data alone.
  std::string out = "disk 0: \"" + name + "\" media " + media + " write-protect no size " +
                    std::to_string(size) + "\n";
  for (int c = 0; c < cylinders; ++c) {
    for (int h = 0; h < heads; ++h) {
      // With `fm`, only cylinder 0 head 0 differs: 26 sectors of code 0 (128 bytes), each marked
      // [fm]. The other tracks keep the geometry's own count and code.
      const bool first = fm && c == 0 && h == 0;
      const int count = first ? 26 : sectors;
      // The track number is 2 * c + h even for one head, so a one-sided disk fills only the even
      // numbers: cylinder 3 of 1d is track 6 and track 7 is not listed. The singular "sector" is
      // met by 3x1x1x8192.
      out += "  track " + std::to_string(2 * c + h) + ": " + std::to_string(count) +
             (count == 1 ? " sector:" : " sectors:");
      // Sector numbers start at 1, and the cylinder and head in each sector's ID are those of the
      // track it lies on.
      for (int r = 1; r <= count; ++r) {
        out += " " + std::to_string(c) + "/" + std::to_string(h) + "/" + std::to_string(r) + "/" +
               std::to_string(first ? 0 : n) + (first ? "[fm]" : "");
      }
      out += "\n";
    }
  }
  return out;
}

// Each size is the 688-byte disk header plus, for each sector, a 16-byte header and its data. For
// 2d: 688 + 40 * 2 * 16 * (16 + 256) = 348848. For 2hd26fm the first track is smaller: 688 + 26 *
// (16 + 128) + 153 * 26 * (16 + 256) = 1086448.
TEST_F(D88MakeTest, EveryGeometryNameMakesABlankThatListsAsItSays) {
  const struct {
    const char* geometry;
    int cylinders, heads, sectors, n;
    const char* media;
    int size;
    bool fm;
  } cases[] = {
      {"1d", 40, 1, 16, 1, "0x00 (2D)", 174768, false},
      {"1dd", 80, 1, 16, 1, "0x10 (2DD)", 348848, false},
      {"2d", 40, 2, 16, 1, "0x00 (2D)", 348848, false},
      {"2dd", 80, 2, 16, 1, "0x10 (2DD)", 697008, false},
      {"2dd8", 80, 2, 8, 2, "0x10 (2DD)", 676528, false},
      {"2dd9", 80, 2, 9, 2, "0x10 (2DD)", 761008, false},
      {"2hd", 77, 2, 8, 3, "0x20 (2HD)", 1281968, false},
      {"2hd18", 80, 2, 18, 2, "0x20 (2HD)", 1521328, false},
      {"2hd26", 77, 2, 26, 1, "0x20 (2HD)", 1089776, false},
      {"2hd26fm", 77, 2, 26, 1, "0x20 (2HD)", 1086448, true},
      {"3x1x1x8192", 3, 1, 1, 6, "0x20 (2HD)", 688 + 3 * 8208, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.geometry);
    const std::string name = std::string(c.geometry) + ".d88";
    const auto made = Make({"--blank=" + std::string(c.geometry), "--name=BLANK", name});
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.out, Lines("wrote " + name + "\n"));
    EXPECT_EQ(made.err, "");
    // The same number is checked twice: here as the file's real length, and below as the size
    // d88info reads from the image.
    EXPECT_EQ(int(Read(name).size()), c.size);
    const auto listed = Info({name});
    EXPECT_EQ(listed.status, 0);
    // The whole listing is compared, so one sector too many, or one out of order, fails the case.
    EXPECT_EQ(listed.out, Lines(BlankListing("BLANK", c.cylinders, c.heads, c.sectors, c.n, c.media,
                                             c.size, c.fm)));
  }
  // --media overrides the geometry's; -q says nothing.
  const auto quiet = Make({"-q", "--blank=2d", "--media=0x30", "--protect=on", "one.d88"});
  // The options used with --from work on a blank too, and without --name the disk's name is empty.
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
  // Only the media byte follows --media. The size is still that of 2d's 80 tracks, although 0x30
  // is listed as 1D.
  EXPECT_EQ(FirstLine(Info({"one.d88"}).out),
            "disk 0: \"\" media 0x30 (1D) write-protect yes size 348848");
}

// Takes random data from raw to D88 with d88make, then back to raw with sorak, using the plan
// d88make prints for that geometry. The sizes count sector data alone: 2d is 40 * 2 * 16 * 256 =
// 327680, and 2hd26fm is 26 * 128 + 153 * 26 * 256 = 1021696.
TEST_F(D88MakeTest, RawImagesGoThroughThePrintedPlanAndBack) {
  const struct {
    const char* geometry;
    size_t size;
  } cases[] = {{"1d", 163840},     {"1dd", 327680},      {"2d", 327680},       {"2dd", 655360},
               {"2dd8", 655360},   {"2dd9", 737280},     {"2hd", 1261568},     {"2hd18", 1474560},
               {"2hd26", 1025024}, {"2hd26fm", 1021696}, {"5x2x3x2048", 61440}};
  // A new seed for each case matters because some sizes are equal (1dd and 2d, 2dd and 2dd8): with
  // the same bytes, a file left by the case before could pass for this one's.
  unsigned seed = 11;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.geometry);
    const std::string geometry = c.geometry;
    const Bytes raw = RandomBytes(c.size, seed++);
    Write("disk.raw.in", raw);
    const auto made = Make({"-q", "--raw=disk.raw.in", "--geometry=" + geometry, "made.d88"});
    // ASSERT rather than EXPECT: the steps below read what this one made, so going on after a
    // failure would only report the same trouble again.
    ASSERT_EQ(made.status, 0) << made.err;
    const auto plan = Make({"--print-raw-plan=" + geometry});
    ASSERT_EQ(plan.status, 0);
    // The plan goes to the file as the very bytes d88make printed, so this also tests that sorak
    // accepts its output unedited.
    d88test::WriteFile(File("raw.plan"), Bytes(plan.out.begin(), plan.out.end()));
    // Each case cuts into the same folder, so the last case's files must go first; otherwise a cut
    // that wrote nothing could be hidden by them.
    fs::remove_all(File("out"));
    const auto cut = Sorak({"-q", "--plan=raw.plan", "-o", "out", "made.d88"});
    ASSERT_EQ(cut.status, 0) << cut.err;
    // The plan for 2hd26fm cuts two files, the 128-byte-sector track 0 and the rest. Joined in
    // that order they are the raw image again.
    const Bytes back =
        geometry == "2hd26fm"
            ? d88test::Concat({Read("out/disk-track0.raw"), Read("out/disk-rest.raw")})
            : Read("out/disk.raw");
    EXPECT_EQ(back, raw);
    // The raw image cut from the disk made makes the same disk again.
    if (geometry != "2hd26fm") {
      // Skipped for 2hd26fm, whose plan leaves no single out/disk.raw to read.
      ASSERT_EQ(Make({"-q", "--raw=out/disk.raw", "--geometry=" + geometry, "again.d88"}).status,
                0);
      EXPECT_EQ(Read("again.d88"), Read("made.d88"));
    }
  }
}

// A 2hd track is 8 * 1024 = 8192 bytes and the disk has 154 of them, 1261568 bytes in all.
TEST_F(D88MakeTest, ARawImageShortOfATrackOrPastTheDiskIsRefusedWithTheNumbers) {
  const Bytes raw = RandomBytes(1261568, 3);
  // One byte short: 1261567 = 153 * 8192 + 8191, the two numbers the message must give.
  Write("short.hdm", Bytes(raw.begin(), raw.end() - 1));
  // Too long by exactly one track, 155 * 8192 = 1269760. It is a whole number of tracks, so only
  // the check against the disk's capacity can refuse it.
  Write("long.hdm", d88test::Concat({raw, Bytes(8192, 0)}));
  // NEW already exists with known bytes, so the test can tell "nothing written" from a file
  // emptied or cut short.
  Write("old.d88", Bytes{5, 5, 5});
  const auto shortOne = Make({"--raw=short.hdm", "--geometry=2hd", "old.d88"});
  EXPECT_EQ(shortOne.status, 1);
  EXPECT_EQ(shortOne.out, "");
  EXPECT_EQ(shortOne.err, Lines("d88make: short.hdm: 1261567 bytes, not a whole number of tracks "
                                "of 2hd (153 tracks and 8191 bytes; a track is 8192 bytes)\n"
                                "d88make: nothing written to old.d88\n"));
  const auto longOne = Make({"--raw=long.hdm", "--geometry=2hd", "old.d88"});
  EXPECT_EQ(longOne.status, 1);
  EXPECT_EQ(longOne.err, Lines("d88make: long.hdm: 1269760 bytes, more than 2hd holds (1261568 "
                               "bytes in 154 tracks)\nd88make: nothing written to old.d88\n"));
  EXPECT_EQ(Read("old.d88"), (Bytes{5, 5, 5}));
  // Fewer whole tracks make a disk of those tracks, and a note says so.
  Write("part.hdm", Bytes(raw.begin(), raw.begin() + 8192 * 100));
  const auto part = Make({"--raw=part.hdm", "--geometry=2hd", "part.d88"});
  EXPECT_EQ(part.status, 0);
  EXPECT_EQ(part.out, Lines("wrote part.d88\n"));
  EXPECT_EQ(part.err, Lines("d88make: note: part.hdm holds 100 of the 154 tracks of 2hd; the "
                            "disk has those 100\n"));
  const auto listed = Info({"part.d88"});
  // The last of the 100 tracks is number 99 = 2 * 49 + 1, so cylinder 49, head 1. Track 100 must
  // be missing altogether, not listed as empty.
  EXPECT_NE(listed.out.find("  track 99: 8 sectors: 49/1/1/3"), std::string::npos);
  EXPECT_EQ(listed.out.find("  track 100:"), std::string::npos);
  // -q silences the note as well as the "wrote" line.
  EXPECT_EQ(Make({"-q", "--raw=part.hdm", "--geometry=2hd", "part.d88"}).err, "");
  // A raw image from a pipe is read as a file is.
  d88test::ProcessOptions pipe;
  // A pipe has no length to ask for beforehand, so the track count can be known only once the
  // input has been read to its end.
  pipe.stdinPipe = true;
  pipe.stdinData.assign(raw.begin(), raw.end());
  ASSERT_EQ(Make({"-q", "--raw=-", "--geometry=2hd", "piped.d88"}, pipe).status, 0);
  Write("whole.hdm", raw);
  ASSERT_EQ(Make({"-q", "--raw=whole.hdm", "--geometry=2hd", "whole.d88"}).status, 0);
  // Equal files also show that nothing of where the data came from gets into the image.
  EXPECT_EQ(Read("piped.d88"), Read("whole.d88"));
}

// The four disks differ in geometry and in name, so a disk dropped, doubled or put in the wrong
// place changes the bytes compared.
TEST_F(D88MakeTest, ThreeImagesMergeAndSplitBackByteForByte) {
  const Bytes a = StandardDisk(40, 2, 16, 1).Name("A").Build();
  const Bytes b1 = StandardDisk(3, 1, 8, 3).Name("B1").Build();
  const Bytes b2 = StandardDisk(2, 2, 16, 1).Name("B2").Build();
  const Bytes c = StandardDisk(80, 2, 9, 2).Name("C").Build();
  Write("a.d88", a);
  // An image of two disks with two stray bytes after them. A merge must drop the strays: kept,
  // they would stand between b2 and c, where the next disk has to start.
  Write("b.d88", d88test::Concat({b1, b2, Bytes{0x42, 0x42}}));
  Write("c.img", c);
  // The last name is NEW and those before it are inputs. The name c.img shows that an input need
  // not end in .d88.
  const auto merged = Make({"--merge", "a.d88", "b.d88", "c.img", "all.d88"});
  EXPECT_EQ(merged.status, 0);
  EXPECT_EQ(merged.out, Lines("wrote all.d88\n"));
  EXPECT_EQ(merged.err, Lines("d88make: note: b.d88: 2 bytes after its last disk dropped\n"));
  EXPECT_EQ(Read("all.d88"), d88test::Concat({a, b1, b2, c}));

  // -o may come after the image, and its folder is made along with the parents it lacks. The files
  // take the image's name without its extension, then the disk's number from 0.
  const auto split = Make({"--split", "all.d88", "-o", "parts/deeper"});
  EXPECT_EQ(split.status, 0);
  EXPECT_EQ(split.out, Lines("wrote parts/deeper/all-0.d88\nwrote parts/deeper/all-1.d88\n"
                             "wrote parts/deeper/all-2.d88\nwrote parts/deeper/all-3.d88\n"));
  EXPECT_EQ(split.err, "");
  EXPECT_EQ(Read("parts/deeper/all-0.d88"), a);
  EXPECT_EQ(Read("parts/deeper/all-1.d88"), b1);
  EXPECT_EQ(Read("parts/deeper/all-2.d88"), b2);
  EXPECT_EQ(Read("parts/deeper/all-3.d88"), c);
  // Standard input's disks are disk-K.d88, in the current folder without -o.
  d88test::ProcessOptions in;
  // Standard input is the file b.d88 itself here, not a pipe. Its name is not used: the messages
  // say "-" and the files are called disk-K.
  in.stdinFile = File("b.d88");
  const auto fromInput = Make({"--split", "-"}, in);
  EXPECT_EQ(fromInput.status, 0);
  EXPECT_EQ(fromInput.out, Lines("wrote disk-0.d88\nwrote disk-1.d88\n"));
  EXPECT_EQ(fromInput.err, Lines("d88make: note: -: 2 bytes after its last disk dropped\n"));
  EXPECT_EQ(Read("disk-1.d88"), b2);
  // Merged back, the parts are the image merged before.
  const auto again = Make({"-q", "--merge", "parts/deeper/all-0.d88", "parts/deeper/all-1.d88",
                           "parts/deeper/all-2.d88", "parts/deeper/all-3.d88", "again.d88"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out + again.err, "");
  EXPECT_EQ(Read("again.d88"), Read("all.d88"));
}

// A merge must find the trouble in a later input before NEW is touched: a.d88 is good and comes
// first, yet old.d88 has to keep its one byte.
TEST_F(D88MakeTest, MergeAndSplitRefusals) {
  Write("a.d88", StandardDisk(2, 2, 16, 1).Build());
  Write("junk.bin", Bytes(100, 7));
  Bytes cut = StandardDisk(2, 2, 16, 1).Build();
  // The disk is 688 + 2 * 2 * 16 * 272 = 18096 bytes, and its size field still says so after one
  // byte is taken off; the file then holds 18095.
  cut.pop_back();
  Write("cut.d88", cut);
  // Serves twice: as the NEW that must stay whole, and as a plain file given to -o where a folder
  // is needed.
  Write("old.d88", Bytes{1});
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--merge", "a.d88", "junk.bin", "old.d88"},
       "d88make: junk.bin: no disk found in the image\nd88make: nothing written to old.d88\n"},
      {{"--merge", "a.d88", "cut.d88", "old.d88"},
       "d88make: cut.d88: disk 0 is cut off by the end of the file (its size field 18096, the "
       "file holds 18095 bytes from its start)\nd88make: nothing written to old.d88\n"},
      {{"--merge", "a.d88", "missing.d88", "old.d88"},
       "d88make: cannot open missing.d88: No such file or directory\n"
       "d88make: nothing written to old.d88\n"},
      {{"--split", "cut.d88", "-o", "out"},
       "d88make: cut.d88: disk 0 is cut off by the end of the file (its size field 18096, the "
       "file holds 18095 bytes from its start)\nd88make: no file written\n"},
      {{"--split", "junk.bin"},
       "d88make: junk.bin: no disk found in the image\nd88make: no file written\n"},
      {{"--split", "a.d88", "-o", "old.d88"},
       "d88make: cannot use old.d88: Not a directory\nd88make: no file written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const auto result = Make(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, Lines(c.err));
    EXPECT_EQ(Read("old.d88"), Bytes{1});
    // The list has no "out": a refused split does not even make its output folder.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.d88", "cut.d88", "junk.bin", "old.d88"}));
  }
}

#ifndef _WIN32
TEST_F(D88MakeTest, ASplitNeverWritesOverItsImage) {
  // Two disks, so that one output name can clash with the input while the other is free.
  const Bytes image = d88test::Concat(
      {StandardDisk(2, 2, 16, 1).Name("X").Build(), StandardDisk(1, 1, 16, 1).Build()});
  fs::create_directory(File("out"));
  Write("img.d88", image);
  // A hard link at the second disk's name is the image by another name.
  fs::create_hard_link(File("img.d88"), File("out/img-1.d88"));
  // The two paths differ as text, so only the identity of the file itself shows that writing
  // out/img-1.d88 would destroy the input.
  const auto linked = Make({"--split", "img.d88", "-o", "out"});
  EXPECT_EQ(linked.status, 1);
  EXPECT_EQ(linked.out, "");
  EXPECT_EQ(linked.err,
            "d88make: img.d88 is also the output file out/img-1.d88\n"
            "d88make: no file written\n");
  // The clash is with the second file, yet the first is not there either: all output names are
  // checked before anything is written.
  EXPECT_FALSE(d88test::PathExists(File("out/img-0.d88")));
  // Standard input is known by its open file.
  Write("out/disk-0.d88", image);
  d88test::ProcessOptions in;
  in.stdinFile = File("out/disk-0.d88");
  // The input's name is only "-", so the clash has to be found from the open file.
  const auto same = Make({"--split", "-o", "out", "-"}, in);
  EXPECT_EQ(same.status, 1);
  EXPECT_EQ(same.out, "");
  EXPECT_EQ(same.err,
            "d88make: - is also the output file out/disk-0.d88\n"
            "d88make: no file written\n");
  EXPECT_EQ(Read("out/disk-0.d88"), image);
  EXPECT_EQ(Read("img.d88"), image);
  EXPECT_FALSE(d88test::PathExists(File("out/disk-1.d88")));
}
#endif

// Every byte of `after` is `before`'s but those of `changed` (offset, byte).
void ExpectOnly(const Bytes& before, const Bytes& after,
                const std::vector<std::pair<size_t, uint8_t>>& changed) {
  // at() throws on an offset past the end, so a wrong offset in a table fails the test instead of
  // writing outside the vector. Comparing whole vectors checks the length too.
  Bytes expected = before;
  for (const auto& [at, byte] : changed) expected.at(at) = byte;
  EXPECT_EQ(after, expected);
}

// --from copies the whole image: the other disk and the stray last byte stay, unlike in a merge,
// which drops such bytes. The offsets used are the name from 0, write protection at 0x1A and the
// media at 0x1B, each counted from the start of its disk.
TEST_F(D88MakeTest, HeaderEditsChangeTheHeaderAndNothingElse) {
  const Bytes first = StandardDisk(4, 2, 16, 1).Name("OLDNAME").Build();
  const Bytes image =
      d88test::Concat({first, StandardDisk(2, 1, 8, 3).Name("TWO").Build(), Bytes{3}});
  // The second disk starts where the first ends, so an edit with -d 1 shows at `two` plus the
  // header offset.
  const size_t two = first.size();
  Write("image.d88", image);
  // A name of the full 16 bytes fills offsets 0 to 15. Offset 16 is not in the list, so it must
  // stay as it was.
  std::vector<std::pair<size_t, uint8_t>> sixteen;
  for (size_t i = 0; i < 16; ++i) sixteen.emplace_back(i, uint8_t("ABCDEFGHIJKLMNOP"[i]));
  // Katakana in UTF-8 become code page 932: half-width ones take a byte each (U+FF79 is B9),
  // full-width ones two (U+30B2 is 83 51). A shorter name must clear what the old one leaves: "A"
  // over "OLDNAME" sets offsets 1 to 6 to 0. An empty `changed` means an exact copy, as when the
  // value asked for is already there.
  const struct {
    std::vector<std::string> args;
    std::vector<std::pair<size_t, uint8_t>> changed;
    std::string err;
  } cases[] = {
      {{"--name=ABCDEFGHIJKLMNOP"},
       sixteen,
       "d88make: note: image.d88 holds 2 disks; this was disk 0 (choose another with -d)\n"},
      {{"-d", "1", "--name=\xEF\xBD\xB9\xEF\xBE\x9E\xEF\xBD\xB0\xEF\xBE\x91"},
       {{two + 0, 0xB9}, {two + 1, 0xDE}, {two + 2, 0xB0}, {two + 3, 0xD1}},
       ""},
      {{"-d1", "--name=\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0"},
       {{two + 0, 0x83},
        {two + 1, 0x51},
        {two + 2, 0x81},
        {two + 3, 0x5B},
        {two + 4, 0x83},
        {two + 5, 0x80}},
       ""},
      {{"-d0", "--name=A"}, {{0, 'A'}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}, ""},
      {{"-d0", "--protect=on"}, {{0x1A, 0x10}}, ""},
      {{"-d0", "--protect=off"}, {}, ""},
      {{"-d0", "--media=2dd"}, {{0x1B, 0x10}}, ""},
      {{"-d1", "--media=2hd"}, {{two + 0x1B, 0x20}}, ""},
      {{"-d0", "--media=0x40"}, {{0x1B, 0x40}}, ""},
      {{"-d0", "--media=2d"}, {}, ""},
      {{"-d0"}, {}, ""},
  };
  for (const auto& c : cases) {
    // The case's options go between the input and NEW, which has to come last.
    std::vector<std::string> args = {"--from=image.d88"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("new.d88");
    SCOPED_TRACE(args[1]);
    const auto result = Make(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, Lines("wrote new.d88\n"));
    EXPECT_EQ(result.err, Lines(c.err));
    // Compared with the original each time, not with the last result: every case starts again from
    // image.d88, which no case writes to.
    ExpectOnly(image, Read("new.d88"), c.changed);
  }
  // Protect off where it was on; each edit of a copy made by the last.
  ASSERT_EQ(Make({"-q", "--from=image.d88", "-d0", "--protect=on", "on.d88"}).status, 0);
  ASSERT_EQ(Make({"-q", "--from=on.d88", "-d0", "--protect=off", "off.d88"}).status, 0);
  // Turning protection on and then off gives back the original image byte for byte, the second
  // disk and the last byte included.
  EXPECT_EQ(Read("off.d88"), image);
  // new.d88 is what the table's last case left, a plain copy. The listing keeps the disk's own
  // number, 1, and its size is 688 + 2 * 8 * (16 + 1024) = 17328.
  const auto listed = Info({"-d", "1", "new.d88"});
  EXPECT_EQ(FirstLine(listed.out), "disk 1: \"TWO\" media 0x00 (2D) write-protect no size 17328");
}

// When NEW is also an input, the input has to be read in full before the file is replaced. Each
// step here would lose data if the output were written over the file while it was still being
// read.
TEST_F(D88MakeTest, NewMayBeTheInputItselfAndIsReplacedWhole) {
  const Bytes image = StandardDisk(40, 2, 16, 1).Name("SAME").Build();
  Write("image.d88", image);
  const auto result = Make({"--from=image.d88", "--name=NEW", "image.d88"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, Lines("wrote image.d88\n"));
  EXPECT_EQ(result.err, "");
  // "NEW" over "SAME" leaves the old fourth letter, which must become 0. There is no note about
  // -d, since the image holds one disk.
  ExpectOnly(image, Read("image.d88"), {{0, 'N'}, {1, 'E'}, {2, 'W'}, {3, 0}});
  // A merge into its first input, and a raw image made into a disk over itself.
  ASSERT_EQ(Make({"-q", "--merge", "image.d88", "image.d88", "image.d88"}).status, 0);
  // The same file is both inputs and the output, and the result is two whole copies.
  EXPECT_EQ(Read("image.d88").size(), 2 * image.size());
  Write("disk.raw", RandomBytes(327680, 5));
  const Bytes raw = Read("disk.raw");
  ASSERT_EQ(Make({"-q", "--raw=disk.raw", "--geometry=2d", "disk.raw"}).status, 0);
  // The file grows from 327680 to 348848 bytes, as the headers go in between the data: 688 + 1280
  // * 16 = 21168 more.
  EXPECT_EQ(Read("disk.raw").size(), 348848u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"disk.raw", "image.d88"}));
  const auto plan = Make({"--print-raw-plan=2d"});
  Write("2d.plan", Bytes(plan.out.begin(), plan.out.end()));
  ASSERT_EQ(Sorak({"-q", "--plan=2d.plan", "-o", "cut", "disk.raw"}).status, 0);
  // Cutting the disk again gives the raw bytes that were there before the file was replaced, so
  // nothing was overwritten before it was read.
  EXPECT_EQ(Read("cut/disk.raw"), raw);
#ifndef _WIN32
  // An edit from standard input into the file it is (on Windows the file
  // open as standard input cannot be replaced).
  d88test::ProcessOptions in;
  in.stdinFile = File("image.d88");
  const Bytes merged = Read("image.d88");
  ASSERT_EQ(Make({"-q", "--from=-", "-d", "1", "--protect=on", "image.d88"}, in).status, 0);
  // image.d88 holds two copies since the merge, so disk 1 starts at image.size() and only its
  // protect byte changes.
  ExpectOnly(merged, Read("image.d88"), {{image.size() + 0x1A, 0x10}});
#endif
}

TEST_F(D88MakeTest, NewThatCannotBeWrittenStaysAsItWas) {
  Write("image.d88", StandardDisk(2, 2, 16, 1).Build());
  // A folder that has the name later given as NEW: it must be refused, not replaced or written
  // into.
  fs::create_directory(File("folder.d88"));
  // The parent folder of NEW is not made, unlike the folder given to split's -o.
  const auto missing = Make({"--blank=2d", "nowhere/new.d88"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, Lines("d88make: cannot create nowhere/new.d88: No such file or directory\n"
                               "d88make: nothing written to nowhere/new.d88\n"));
  const auto folder = Make({"--from=image.d88", "--name=X", "folder.d88"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, Lines("d88make: cannot create folder.d88: Is a directory\n"
                              "d88make: nothing written to folder.d88\n"));
  const auto input = Make({"--from=missing.d88", "new.d88"});
  EXPECT_EQ(input.status, 1);
  EXPECT_EQ(input.err, Lines("d88make: cannot open missing.d88: No such file or directory\n"
                             "d88make: nothing written to new.d88\n"));
  // Number 2 is a valid argument, so this is found only once the image is read, and the message
  // tells how many disks it holds. Number 64 is refused as an argument without opening a file.
  const auto noDisk = Make({"--from=image.d88", "-d", "2", "new.d88"});
  EXPECT_EQ(noDisk.status, 1);
  EXPECT_EQ(noDisk.err, Lines("d88make: image.d88: no disk 2, the image holds 1\n"
                              "d88make: nothing written to new.d88\n"));
  // No new.d88 and no temporary file remain after any of the four failures.
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder.d88", "image.d88"}));
}

#ifndef _WIN32
TEST_F(D88MakeTest, NewALinkIsLeftAsItIs) {
  Write("image.d88", StandardDisk(2, 2, 16, 1).Build());
  Write("target.d88", Bytes{1, 2, 3});
  // The target is relative, so it is looked up from the link's own folder and leads to target.d88
  // beside it.
  fs::create_symlink("target.d88", File("new.d88"));
  const auto result = Make({"--from=image.d88", "--name=X", "new.d88"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "d88make: cannot create new.d88: Is a symbolic link\n"
            "d88make: nothing written to new.d88\n");
  // symlink_status looks at the link itself without following it. Both halves matter: the link is
  // still a link, and the file it leads to is unchanged.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(File("new.d88"))));
  EXPECT_EQ(Read("target.d88"), (Bytes{1, 2, 3}));
  // A split's file that is a link is left too, and the others are written.
  fs::create_symlink("target.d88", File("image-0.d88"));
  Write("two.d88",
        d88test::Concat({StandardDisk(1, 1, 1, 0).Build(), StandardDisk(1, 1, 2, 0).Build()}));
  // On POSIX systems rename replaces an existing file, so image.d88 now holds two disks and its
  // split has two names to write: image-0.d88, the link, and image-1.d88.
  fs::rename(File("two.d88"), File("image.d88"));
  const auto split = Make({"--split", "image.d88"});
  // One failed file makes the status 1 but does not stop the others, so the "no file written" line
  // is absent. A clash with the input, by contrast, stops the split before its first file.
  EXPECT_EQ(split.status, 1);
  EXPECT_EQ(split.out, "wrote image-1.d88\n");
  EXPECT_EQ(split.err, "d88make: cannot create image-0.d88: Is a symbolic link\n");
  EXPECT_EQ(Read("target.d88"), (Bytes{1, 2, 3}));
}

TEST_F(D88MakeTest, ASizeLimitOrAClosedStandardOutputLeavesNoTornImage) {
  Write("new.d88", Bytes{7, 7, 7});
  d88test::ProcessOptions limited;
  // 65536 bytes is far less than the 1281968 of a 2hd blank, so the write fails after it has
  // begun.
  limited.fileSizeLimit = 65536;
  const auto tooLarge = Make({"--blank=2hd", "new.d88"}, limited);
  EXPECT_EQ(tooLarge.status, 1);
  EXPECT_EQ(tooLarge.out, "");
  EXPECT_EQ(tooLarge.err,
            "d88make: cannot write new.d88: File too large\nd88make: nothing written to new.d88\n");
  EXPECT_EQ(Read("new.d88"), (Bytes{7, 7, 7}));
  // The part written before the limit was reached must be removed as well, so only the old file is
  // left.
  EXPECT_EQ(Names(), std::vector<std::string>{"new.d88"});
  // Standard output that cannot be written: NEW is written all the same.
  if (!fs::exists("/dev/full")) return;
  d88test::ProcessOptions full;
  // Each write to /dev/full fails for lack of space. A system without that device ends the test
  // above, as passed.
  full.stdoutFile = "/dev/full";
  const auto result = Make({"--blank=2d", "new.d88"}, full);
  // The status tells that the "wrote" line was lost, not that the image was: new.d88 has the full
  // size of a 2d blank.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "d88make: cannot write standard output: No space left on device\n");
  EXPECT_EQ(Read("new.d88").size(), 348848u);
}

// Two edits of one image into itself at once: each lands with the other's
// edit under it, or says the image changed and writes nothing; none is lost.
TEST_F(D88MakeTest, TwoEditsOfAnImageIntoItselfLoseNeither) {
  // The two edits touch different bytes, the name at 0 and protection at 0x1A, so the final file
  // shows which of them landed.
  const Bytes image = StandardDisk(40, 2, 16, 1).Build();
  // Read by name, and from standard input: the file it is, guarded alike.
  for (int round = 0; round < 10; ++round) {
    // Even rounds read by name, odd ones from standard input. Ten rounds give the two processes
    // several chances to overlap in different ways.
    const std::string from = round % 2 == 0 ? "image.d88" : "-";
    Write("image.d88", image);
    d88test::ProcessOptions in;
    if (from == "-") in.stdinFile = File("image.d88");
    d88test::ProcessResult first, second;
    // Each thread writes only its own result and both only read `in` and `from`, so no lock is
    // needed. The results may be read only after both joins.
    std::thread a([&] { first = Make({"-q", "--from=" + from, "--name=A", "image.d88"}, in); });
    std::thread b([&] {
      second = Make({"-q", "--from=" + from, "--protect=on", "image.d88"}, in);
    });
    a.join();
    b.join();
    const std::string changed = "d88make: " + from +
                                " changed while it was read; run again\n"
                                "d88make: nothing written to image.d88\n";
    for (const auto* run : {&first, &second}) {
      // Two outcomes are allowed: success, which is silent because of -q, or the exact message
      // that the image changed. Any other failure is an error even if the file is whole.
      EXPECT_TRUE(run->status == 0 ? run->err.empty() : run->err == changed) << run->err;
    }
    // One run may give way to the other, but they must not both give up.
    EXPECT_TRUE(first.status == 0 || second.status == 0);
    const Bytes now = Read("image.d88");
    ASSERT_EQ(now.size(), image.size());
    // Each edit must be in the file exactly when its run reported success. If both exit with 0,
    // both bytes must be there: a run that wrote back a copy read before the other's edit would
    // fail this.
    EXPECT_EQ(now[0] == 'A', first.status == 0);
    EXPECT_EQ(now[0x1A] == 0x10, second.status == 0);
    // Whatever the runs use to guard the file or to prepare the new one must be gone when they
    // end.
    EXPECT_EQ(Names(), std::vector<std::string>{"image.d88"});
  }
}

TEST_F(D88MakeTest, NewOnAFullFileSystemKeepsItsOldContent) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  d88test::TempDir mountPoint;
  // 256k is 262144 bytes: room for the old 100000-byte file, but not for a 348848-byte 2d blank
  // even with the old file gone, so the write must run out of space.
  if (mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  // Unmounts on every way out, also when a check throws or returns early. It is declared after
  // mountPoint and so destroyed before it: the file system is gone by the time the folder is
  // cleaned up.
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{mountPoint.path()};
  // A full path, because the mount is outside the fixture's folder; the messages must repeat it as
  // it was given.
  const std::string target = mountPoint.File("new.d88");
  d88test::WriteFile(target, Bytes(100000, 0x4E));
  const auto result = Make({"--blank=2d", target});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "d88make: cannot write " + target +
                            ": No space left on device\nd88make: nothing written to " + target +
                            "\n");
  EXPECT_EQ(d88test::ReadFile(target), Bytes(100000, 0x4E));
  // Counts the entries on the small file system: one means that only new.d88 is there, with no
  // partly written file beside it. Names() cannot see this folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(mountPoint.path()), fs::directory_iterator()), 1);
}
#endif

}  // namespace

namespace {

// An empty file system of each kind on a blank of each geometry it lays
// out: found again as that kind and variant, with no file and every
// cluster free; a geometry the kind has none for is refused with its own.
TEST_F(D88MakeTest, ABlankWithAFileSystemReadsBackEmpty) {
  for (const filesystems::Kind kind : filesystems::kKinds) {
    // The same word is given to --fs and looked for in d88info's listing, and `variant` serves
    // both as the geometry for --blank and as the variant expected back.
    const std::string word = filesystems::KindName(kind);
    for (const std::string& variant : filesystems::FormatVariants(kind)) {
      SCOPED_TRACE(word + " " + variant);
      const auto made = Make({"-q", "--blank=" + variant, "--fs=" + word, "fs.d88"});
      ASSERT_EQ(made.status, 0) << made.err;
      // A blank FAT12 disk is read by the formatting tools too, after the
      // tests (SORAK_KEEP_IMAGES).
      if (kind == filesystems::Kind::kFat12) {
        d88test::KeepImageFile("d88make-blank-fat12-" + variant, File("fs.d88"));
      }
      const Bytes image = Read("fs.d88");
      D88Image reader;
      // The reader needs a disk selected before the file system on it can be read. Both steps must
      // succeed, or the reading below would mean nothing.
      ASSERT_TRUE(reader.OpenMemory(image.data(), image.size()) && reader.SelectDisk(0));
      const filesystems::Reading reading = filesystems::ReadFileSystem(reader);
      // `why` is printed on failure, so the test's output gives the reader's own reason for
      // finding no file system.
      ASSERT_TRUE(reading.found) << reading.why;
      EXPECT_EQ(reading.kind, kind);
      EXPECT_EQ(reading.variant, variant);
      EXPECT_TRUE(reading.entries.empty());
      EXPECT_TRUE(reading.faults.empty());
      // The exact number of free clusters differs with the layout and is not compared here; the
      // check is that there is room at all.
      EXPECT_GT(reading.freeClusters, 0);
      const auto listed = Info({"--files", "fs.d88"});
      EXPECT_NE(listed.out.find("  file system: " + word + " " + variant + " ("), std::string::npos)
          << listed.out;
      // The blank's bytes are the file system's only change to a blank.
      ASSERT_EQ(Make({"-q", "--blank=" + variant, "plain.d88"}).status, 0);
      // This compares lengths: a file system goes into the sectors the blank already has and adds
      // none.
      EXPECT_EQ(Read("plain.d88").size(), image.size());
    }
  }
  // 2hd is a good geometry for a plain blank, so the refusal comes from the pair. It is reported
  // as a failure to make NEW, with the geometries that would do and without the Try line.
  const auto refused = Make({"--blank=2hd", "--fs=hu-basic", "no.d88"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, d88test::Lines("d88make: hu-basic has no 2hd layout (its geometries: "
                                        "2d, 2dd, 2hd26)\nd88make: nothing written to no.d88\n"));
  EXPECT_FALSE(fs::exists(fs::u8path(File("no.d88"))));
}

}  // namespace
