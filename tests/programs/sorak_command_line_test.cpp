// sorak's command line as a process: every option in every form, wrong use,
// the multi-disk note, and names in any script.
#include <d88reader/d88_image.h>
#include <filesystems/file_system.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "sorak_outputs.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Lines;

using sorak_test::kNames;
using sorak_test::Progress;

// Disk 1's bytes differ from disk 0's everywhere, so a file cut from the
// wrong disk shows.
Bytes Invert(Bytes bytes) {
  // XOR with 0xFF flips every bit, so no byte keeps its value (0x5A becomes 0xA5), and a second
  // pass restores the input. The parameter is a copy, so the caller's bytes stay as they were.
  for (uint8_t& b : bytes) b = uint8_t(b ^ 0xFF);
  return bytes;
}

// Makes its tracks with StandardTrack and flips only the sector data. The sector numbers stay as
// they were, so sorak finds the same runs on either disk and the cut files differ in content
// alone.
d88test::DiskBuilder SecondDisk() {
  d88test::DiskBuilder disk;
  for (int c = 0; c < 80; ++c) {
    for (int h = 0; h < 2; ++h) {
      auto sectors = d88test::StandardTrack(c, h, 16, 1);
      for (auto& s : sectors) s.data = Invert(s.data);
      // Track numbers take both sides of a cylinder in turn: cylinder 21, side 1 is track 2 * 21 +
      // 1 = 43.
      disk.Track(2 * c + h, sectors);
    }
  }
  return disk.Name("SECOND");
}

// Inverting the expected files is enough for disk 1 because SecondDisk inverts the data of every
// sector; the two must change together. A number other than 1 gives disk 0's files, so callers
// deal with -1 themselves.
std::map<std::string, Bytes> DiskFiles(int disk) {
  std::map<std::string, Bytes> files = sorak_test::ExpectedFiles();
  if (disk == 1) {
    for (auto& entry : files) entry.second = Invert(entry.second);
  }
  return files;
}

// Follows errors about the form of the command line. An invalid disk number, and trouble with the
// image or the output folder, are reported without it.
const std::string kTry = "Try 'sorak --help' for more information.\n";

// Why no file system was found on a disk of the two-disk image, in the
// library's words: each kind's first reason.
std::string NoneFound(int disk) {
  // The image built here holds one disk, so disk 0 is the one to select below whichever disk was
  // asked for.
  const Bytes image =
      disk == 0 ? d88test::StandardDisk(80, 2, 16, 1).Build() : SecondDisk().Build();
  D88Image reader;
  // If the library cannot open the image, "?" lands in the expected message, and the comparison
  // with sorak's output fails there.
  if (!reader.OpenMemory(image.data(), image.size()) || !reader.SelectDisk(0)) return "?";
  return filesystems::ReadFileSystem(reader).why;
}
// Expected when the disk is left to the default and -q is absent. Giving "-d 0" picks the same
// disk, yet the note is then not expected.
const std::string kNote =
    "sorak: note: two.d88 holds 2 disks; this was disk 0 (choose another with --disk)\n";

// A folder holding a two-disk image and a one-disk image whose name starts
// with '-' (its files are disk 1's).
class Folder {
 public:
  // Every Folder writes its images anew into a temporary folder of its own, so a case that makes a
  // new Folder cannot pass on files left by the one before.
  Folder() {
    // A D88 file holds several disks by having their images one after another, so joining two
    // single-disk images gives disk 0 and disk 1.
    d88test::WriteFile(
        m_dir.File("two.d88"),
        d88test::Concat({d88test::StandardDisk(80, 2, 16, 1).Build(), SecondDisk().Build()}));
    d88test::WriteFile(m_dir.File("-odd.d88"), SecondDisk().Build());
  }
  // Runs sorak with this folder as its working folder, so the tables can use short relative names
  // and default output lands where Written looks.
  d88test::ProcessResult Sorak(const std::vector<std::string>& args) {
    return d88test::RunProcess(SORAK_EXE, args, m_dir.path());
  }
  // Every file in the folder (recursively) other than the images in it.
  std::vector<std::string> Written() {
    // Only regular files are collected; a folder that holds none leaves no trace in the result.
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(m_dir.path())) {
      if (!entry.is_regular_file()) continue;
      // generic_string separates with '/' on every system, so the names match expectations such as
      // "out/MUS00".
      const std::string name = fs::relative(entry.path(), m_dir.path()).generic_string();
      // The length test must come before the subtraction: for a name under four characters, size()
      // - 4 would wrap to a huge position and compare would throw.
      const bool image = name.find('/') == std::string::npos && name.size() > 4 &&
                         name.compare(name.size() - 4, 4, ".d88") == 0;
      if (!image) names.push_back(name);
    }
    // Directory iteration has no fixed order; sorting lets the result be compared with a list in
    // name order.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The path of name inside the folder, kept in UTF-8 on every system.
  std::string File(const std::string& name) const { return m_dir.path() + "/" + name; }

 private:
  d88test::TempDir m_dir;
};

// One command line and all it should lead to. The texts are written with plain "\n", and Check
// passes them through Lines before comparing. The folder has no trailing slash even where the
// option had one: "--output-dir a/" goes with folder "a" but Progress("a/").
struct Case {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
  std::string folder;  // where the files land ("" for the current folder)
  int disk;            // whose files they are; -1 for no file written
};

// Runs one case in a fresh Folder and compares status, both streams, the contents of each expected
// file and the full list of files written. The EXPECT macros let it go on after a mismatch, so one
// run shows every difference of the case.
void Check(const Case& c) {
  std::ostringstream trace;
  // The brackets make empty arguments and stray spaces visible in a failure: "-d", " 1" shows as
  // [-d] [ 1].
  for (const auto& a : c.args) trace << "[" << a << "] ";
  SCOPED_TRACE(trace.str());
  Folder folder;
  const auto result = folder.Sorak(c.args);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out, Lines(c.out));
  EXPECT_EQ(result.err, Lines(c.err));
  std::vector<std::string> expected;
  // With disk -1 the expected list stays empty, so the last comparison demands that nothing was
  // written.
  if (c.disk >= 0) {
    const std::string prefix = c.folder.empty() ? "" : c.folder + "/";
    // The map gives its names in sorted order, and one common prefix does not change that order,
    // so the list lines up with the sorted one from Written.
    for (const auto& [name, bytes] : DiskFiles(c.disk)) {
      expected.push_back(prefix + name);
      EXPECT_EQ(d88test::ReadFile(folder.File(prefix + name)), bytes) << name;
    }
  }
  // Comparing whole lists also catches files that should not be there, such as a second set
  // outside the chosen folder.
  EXPECT_EQ(folder.Written(), expected);
}

TEST(SorakCommandLine, EachFormOfEachOptionDoesWhatItSays) {
  // The rows cover separate, attached and "=" values, the shortened "--dis", options after the
  // image, and "-qd1", where the flag q is followed by d with its value 1. "01" is read as disk 1.
  // After "--" a name starting with '-' is an image, and "./" in front has the same effect.
  // Missing output folders are made, nested ones included, as "a/b/c" shows. The rows with
  // "-odd.d88" expect no note because that image holds a single disk.
  const Case cases[] = {
      {{"two.d88"}, 0, Progress(""), kNote, "", 0},
      {{"-d", "1", "two.d88"}, 0, Progress(""), "", "", 1},
      {{"-d1", "two.d88"}, 0, Progress(""), "", "", 1},
      {{"--disk=1", "two.d88"}, 0, Progress(""), "", "", 1},
      {{"--disk", "1", "two.d88"}, 0, Progress(""), "", "", 1},
      {{"two.d88", "--disk", "01"}, 0, Progress(""), "", "", 1},
      {{"--dis=1", "two.d88"}, 0, Progress(""), "", "", 1},
      {{"-d", "0", "two.d88"}, 0, Progress(""), "", "", 0},
      {{"-q", "two.d88"}, 0, "", "", "", 0},
      {{"-q", "--quiet", "-q", "two.d88"}, 0, "", "", "", 0},  // a flag may be repeated
      {{"--quiet", "--disk=1", "two.d88"}, 0, "", "", "", 1},
      {{"-qd1", "two.d88"}, 0, "", "", "", 1},
      {{"-o", "out", "-d", "1", "two.d88"}, 0, Progress("out/"), "", "out", 1},
      {{"--disk", "1", "-o", "out", "two.d88"}, 0, Progress("out/"), "", "out", 1},
      {{"--output-dir=a/b/c", "two.d88"}, 0, Progress("a/b/c/"), kNote, "a/b/c", 0},
      {{"two.d88", "--output-dir", "a/"}, 0, Progress("a/"), kNote, "a", 0},
      {{"-oout", "-q", "two.d88"}, 0, "", "", "out", 0},
      {{"--", "-odd.d88"}, 0, Progress(""), "", "", 1},
      {{"-q", "--", "-odd.d88"}, 0, "", "", "", 1},
      {{"./-odd.d88"}, 0, Progress(""), "", "", 1},
  };
  for (const Case& c : cases) Check(c);
}

TEST(SorakCommandLine, WrongUseWritesNothingAndSaysWhy) {
  // The same two lines serve for no image and for too many, so the message does not depend on
  // which of the two it was.
  const std::string usage = "Usage: sorak [d88file]\n" + kTry;
  // Status 1 stands for wrong use, an unusable output folder or a refused put; status 2 is for a
  // disk that is not in the image, or one without a file system when files are to be cut. The disk
  // number has its own limit: 64 is invalid whatever the image holds, while 63 is a valid number
  // that this two-disk image lacks, so it gives status 2. Signs, spaces, trailing letters and an
  // empty value are refused rather than skipped. Where no disk was chosen, the note is expected
  // even after a failure.
  const Case cases[] = {
      {{}, 1, "", usage, "", -1},
      {{"two.d88", "./-odd.d88"}, 1, "", usage, "", -1},
      {{"-q"}, 1, "", usage, "", -1},
      {{"--bogus", "two.d88"}, 1, "", "sorak: unrecognized option '--bogus'\n" + kTry, "", -1},
      {{"-x", "two.d88"}, 1, "", "sorak: invalid option -- 'x'\n" + kTry, "", -1},
      {{"-odd.d88"}, 1, "", usage, "", -1},  // -o with "dd.d88", and no IMAGE
      {{"two.d88", "--disk"},
       1,
       "",
       "sorak: option '--disk' requires an argument\n" + kTry,
       "",
       -1},
      {{"two.d88", "-d"}, 1, "", "sorak: option requires an argument -- 'd'\n" + kTry, "", -1},
      {{"--quiet=yes", "two.d88"},
       1,
       "",
       "sorak: option '--quiet' doesn't allow an argument\n" + kTry,
       "",
       -1},
      {{"-d", "+1", "two.d88"}, 1, "", "sorak: invalid disk number '+1'\n", "", -1},
      {{"-d", " 1", "two.d88"}, 1, "", "sorak: invalid disk number ' 1'\n", "", -1},
      {{"--disk=1x", "two.d88"}, 1, "", "sorak: invalid disk number '1x'\n", "", -1},
      {{"--disk=", "two.d88"}, 1, "", "sorak: invalid disk number ''\n", "", -1},
      {{"-d64", "two.d88"}, 1, "", "sorak: invalid disk number '64'\n", "", -1},
      {{"--disk", "2", "two.d88"}, 2, "", "sorak: two.d88: no disk 2, the image holds 2\n", "", -1},
      {{"-d63", "-o", "out", "two.d88"},
       2,
       "",
       "sorak: two.d88: no disk 63, the image holds 2\n",
       "",
       -1},
      {{"-o", "two.d88", "two.d88"},
       1,
       "",
       "sorak: cannot use two.d88: Not a directory\n" + kNote,
       "",
       -1},
      {{"-o", "two.d88/sub", "-d1", "two.d88"},
       1,
       "",
       "sorak: cannot use two.d88/sub: Not a directory\n",
       "",
       -1},
      {{"--files", "-o", "out", "-d1", "two.d88"},
       2,
       "",
       "sorak: two.d88: no file system on disk 1 (" + NoneFound(1) + ")\n",
       "",
       -1},
      // A put through the file system refuses a disk without one as it
      // refuses everything else it cannot do: status 1.
      {{"--files", "--put=new.d88", "two.d88"},
       1,
       "",
       "sorak: two.d88: no file system on disk 0 (" + NoneFound(0) + ")\n" + kNote +
           "sorak: nothing written to new.d88\n",
       "",
       -1},
      {{"--files", "-d2", "two.d88"},
       2,
       "",
       "sorak: two.d88: no disk 2, the image holds 2\n",
       "",
       -1},
  };
  for (const Case& c : cases) Check(c);
}

// An option whose value is empty, or given a second time, is wrong use found
// before the image is opened. The folder holds a cut set in out/, so that a
// put or a cut that went ahead would leave a file behind.
TEST(SorakCommandLine, AnOptionNamingNothingOrGivenTwiceIsRefusedBeforeAnyWork) {
  // This refusal comes without the "Try" line, so the rows using it do not add kTry.
  const std::string toStandardOutput =
      "sorak: the new image cannot be standard output; name a file (./- for one called -)\n";
  // Neither status nor output is listed, because every row expects status 1 and an empty standard
  // output. Values are checked as they are read, so "-d x -d 1" reports the invalid x, while "-d 1
  // -d x" reports the repeat before looking at x. The row with missing.d88 expects no complaint
  // about opening it, which shows that the image has not been touched yet. "fat" is refused for
  // --fs although fat12 is the only listed choice it begins: values are not completed as option
  // names are.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-o", "out", "--put=", "two.d88"}, "sorak: --put needs the new image's name\n" + kTry},
      {{"-o", "out", "--put", "", "two.d88"}, "sorak: --put needs the new image's name\n" + kTry},
      {{"-o", "out", "--put=a", "--put", "b", "two.d88"}, "sorak: --put given twice\n" + kTry},
      {{"--put=a", "-o", "out", "--put=a", "two.d88"}, "sorak: --put given twice\n" + kTry},
      {{"-o", "a", "-o", "b", "two.d88"}, "sorak: -o given twice\n" + kTry},
      {{"-o", "a", "--output-dir=b", "two.d88"}, "sorak: -o given twice\n" + kTry},
      {{"--output-dir", "a", "-ob", "two.d88"}, "sorak: -o given twice\n" + kTry},
      {{"-d0", "--disk", "1", "two.d88"}, "sorak: -d given twice\n" + kTry},
      {{"--disk=1", "-qd1", "two.d88"}, "sorak: -d given twice\n" + kTry},
      // The first mistake on the line is the one reported.
      {{"-d", "1", "-d", "x", "two.d88"}, "sorak: -d given twice\n" + kTry},
      {{"-d", "x", "-d", "1", "two.d88"}, "sorak: invalid disk number 'x'\n"},
      {{"-o", "out", "--put=-", "--put=a", "two.d88"}, toStandardOutput},
      {{"-o", "out", "--put=a", "--put=-", "two.d88"}, "sorak: --put given twice\n" + kTry},
      {{"--put=", "--put=-", "two.d88"}, "sorak: --put needs the new image's name\n" + kTry},
      {{"-o", "a", "-d", "x", "-o", "b", "two.d88"}, "sorak: invalid disk number 'x'\n"},
      {{"-d0", "-o", "a", "-o", "b", "-d1", "two.d88"}, "sorak: -o given twice\n" + kTry},
      // Options are checked before the count of images.
      {{"-o", "a", "-o", "b"}, "sorak: -o given twice\n" + kTry},
      {{"--put=", "two.d88", "./-odd.d88"}, "sorak: --put needs the new image's name\n" + kTry},
      {{"-d0", "-d0", "missing.d88"}, "sorak: -d given twice\n" + kTry},
      {{"-o", "out", "--fs=fat12", "two.d88"}, "sorak: --fs needs --files\n" + kTry},
      {{"-o", "out", "--files", "--plan=builtin", "two.d88"},
       "sorak: --files and --plan cannot be used together\n" + kTry},
      {{"-o", "out", "--files", "--fs=fat", "two.d88"},
       "sorak: invalid argument 'fat' for '--fs' (fat12, hu-basic, n88-basic, f-basic)\n" + kTry},
      {{"--files", "--fs=fat12", "--fs=f-basic", "two.d88"}, "sorak: --fs given twice\n" + kTry},
      // What only a put through the disk's file system takes.
      {{"-o", "out", "--files", "--delete=A", "two.d88"},
       "sorak: --delete needs --files and --put\n" + kTry},
      {{"-o", "out", "--put=new.d88", "--type=basic", "two.d88"},
       "sorak: --type needs --files and --put\n" + kTry},
      {{"--force", "two.d88"}, "sorak: --force needs --files and --put\n" + kTry},
      {{"-o", "out", "--put=new.d88", "--dry-run", "two.d88"},
       "sorak: --dry-run needs --files and --put\n" + kTry},
      {{"--files", "--put=new.d88", "--delete=", "two.d88"},
       "sorak: --delete needs a path on the disk\n" + kTry},
      {{"--files", "--put=new.d88", "--type=text", "two.d88"},
       "sorak: invalid argument 'text' for '--type' (binary, basic, ascii)\n" + kTry},
      {{"--files", "--put=new.d88", "--type=ascii", "--type=ascii", "two.d88"},
       "sorak: --type given twice\n" + kTry},
  };
  for (const auto& c : cases) {
    std::ostringstream trace;
    for (const auto& a : c.args) trace << "[" << a << "] ";
    SCOPED_TRACE(trace.str());
    Folder folder;
    // Makes the cut set that the rest of the loop compares against. It is an ASSERT because
    // without those files the later checks would have nothing to protect, and the whole test stops
    // here.
    ASSERT_EQ(folder.Sorak({"-q", "-o", "out", "two.d88"}).status, 0);
    // Taken after the first run, so it lists the cut set in out/ and any change comes from the run
    // under test.
    const std::vector<std::string> before = folder.Written();
    const auto result = folder.Sorak(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, Lines(c.err));
    EXPECT_EQ(folder.Written(), before);
    // Equal names do not rule out a rewrite, so the bytes are compared too. A cut from disk 1
    // would show as inverted data.
    for (const auto& [name, bytes] : DiskFiles(0)) {
      EXPECT_EQ(d88test::ReadFile(folder.File("out/" + name)), bytes) << name;
    }
  }
  // --help still wins when it comes first, and only then.
  Folder folder;
  // Arguments are taken from left to right: --help ends the run before the repeated -d is reached,
  // hence status 0 and no error.
  const auto help = folder.Sorak({"--help", "-d0", "-d1", "two.d88"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // Here the second -d is met first, so its error is reported and --help has no effect.
  EXPECT_EQ(folder.Sorak({"-d0", "-d1", "--help", "two.d88"}).err,
            Lines("sorak: -d given twice\n" + kTry));
  // This Folder was made after the loop and had no cut set, so it must hold nothing but its
  // images.
  EXPECT_TRUE(folder.Written().empty());
}

TEST(SorakCommandLine, HelpAndVersionGoToStandardOutput) {
  Folder folder;
  const auto help = folder.Sorak({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // The image named here does not exist, yet the text is the same as for --help alone: help is
  // given without opening anything.
  EXPECT_EQ(folder.Sorak({"-h", "missing.d88"}).out, help.out);
  // rfind with position 0 can match only at the start, which makes this a test for a prefix.
  EXPECT_EQ(help.out.rfind(Lines("Usage: sorak [OPTION]... IMAGE\n"), 0), 0u) << help.out;
  for (const char* option : {"--disk=N", "--output-dir=DIR", "--quiet", "--help", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  // Within 80 columns, and every option's words start in one column.
  std::istringstream lines(help.out);
  // 0 means that no option line has been seen yet; the first one sets the column for the others.
  size_t column = 0;
  for (std::string line; std::getline(lines, line);) {
    // getline removes only the "\n", so with "\r\n" endings a '\r' remains and would make a line
    // of 80 columns count as 81.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    EXPECT_LE(line.size(), 80u) << line;
    // Option lines start with two spaces and a short option, or with six spaces when there is only
    // a long one. Other lines are checked for width alone.
    if (line.rfind("  -", 0) == 0 || line.rfind("      --", 0) == 0) {
      // Searching from the first '-' skips the indent, and two spaces in a row mark the end of the
      // option names. In "  -q, --quiet   words" the single space after the comma does not count,
      // so the gap is found at 13 and the words at 16.
      const size_t at = line.find("  ", line.find('-'));
      const size_t words = line.find_first_not_of(' ', at);
      if (column == 0) column = words;
      EXPECT_EQ(words, column) << line;
    }
  }
  // Without this, a help text with no recognised option line would pass, since the comparison in
  // the loop would not have run.
  EXPECT_GT(column, 0u);
  EXPECT_TRUE(folder.Written().empty());

  const auto version = folder.Sorak({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  std::istringstream text(version.out);
  std::string first, copyright, licence, rest;
  std::getline(text, first);
  std::getline(text, copyright);
  std::getline(text, licence);
  // Only the major version is fixed, so a new minor version does not break the test.
  EXPECT_EQ(first.rfind("sorak 1.", 0), 0u) << first;
  EXPECT_EQ(copyright.rfind("Copyright (C) ", 0), 0u) << copyright;
  EXPECT_EQ(licence.rfind("License MIT", 0), 0u) << licence;
  // The version text has exactly three lines: a fourth read must fail. The line end after the
  // licence does not count as another line.
  EXPECT_FALSE(std::getline(text, rest));
}

TEST(SorakCommandLine, TheNoteComesAfterTheRunWhateverItsOutcome) {
  Folder folder;
  // Two disks with none of the sectors: the note follows the outcome.
  const Bytes empty = d88test::DiskBuilder().Build();
  // The builder is given no tracks, so every disk in this image is found but has no sector to cut.
  d88test::WriteFile(folder.File("blank.d88"), d88test::Concat({empty, empty, empty}));
  const auto result = folder.Sorak({"blank.d88"});
  // Not one sector could be read, so no files are made at all. A disk that gives at least some of
  // the data gets its full set, padded with zeros, as the next test shows.
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            Lines("sorak: blank.d88: disk 0 holds none of the sectors to cut; no file written\n"
                  "sorak: blank.d88: sector 1/0/1/1 not found: track 2 is absent\n"
                  "sorak: note: blank.d88 holds 3 disks; this was disk 0 (choose another with "
                  "--disk)\n"));
  // Quiet drops the note but keeps the error and its cause, which names the first sector looked
  // for: cylinder 1, side 0, hence track 2.
  EXPECT_EQ(folder.Sorak({"-q", "blank.d88"}).err,
            Lines("sorak: blank.d88: disk 0 holds none of the sectors to cut; no file written\n"
                  "sorak: blank.d88: sector 1/0/1/1 not found: track 2 is absent\n"));
  // Disk 2 is the last one in the image. Choosing it explicitly leaves out the note without -q.
  EXPECT_EQ(folder.Sorak({"-d", "2", "blank.d88"}).err,
            Lines("sorak: blank.d88: disk 2 holds none of the sectors to cut; no file written\n"
                  "sorak: blank.d88: sector 1/0/1/1 not found: track 2 is absent\n"));
  EXPECT_TRUE(folder.Written().empty());
}

TEST(SorakCommandLine, QuietKeepsWarningsAndCauses) {
  Folder folder;
  d88test::DiskBuilder disk = d88test::StandardDisk(80, 2, 16, 1);
  // Replaces track 43 with one that has no sectors. All of MUS07 lies there: 16 sectors of 256
  // bytes make its 4096, so it is the one file affected.
  disk.Track(43, {});
  d88test::WriteFile(folder.File("short.d88"), disk.Build());
  const auto result = folder.Sorak({"--quiet", "short.d88"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, Lines("sorak: MUS07: 0 of 4096 bytes read, the rest filled with zeros\n"
                              "sorak: MUS07: sector 21/1/1/1 not found: track 43 is absent\n"));
  // MUS07 is written too, filled with zeros, so the count stays at ten although the status is 2.
  EXPECT_EQ(folder.Written().size(), 10u);
}

// Japanese names are the norm for these images: they must open and show as
// given, on every system.
TEST(SorakCommandLine, JapaneseNamesOpenAndShowAsGiven) {
  Folder folder;
  const std::string image = "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.d88";         // ゲーム.d88
  // Two levels, neither of which exists yet, so making nested folders is tried with such names as
  // well.
  const std::string out = "\xE5\x87\xBA\xE5\x8A\x9B/\xE9\x9F\xB3\xE6\xA5\xBD";  // 出力/音楽
  Bytes bytes = d88test::StandardDisk(80, 2, 16, 1).Build();
  d88test::WriteBytes(folder.File(image), bytes);
  const auto result = folder.Sorak({"-o", out, image});
  EXPECT_EQ(result.status, 0) << result.err;
  // The folder must come back in the progress lines byte for byte as it was given in UTF-8.
  EXPECT_EQ(result.out, Lines(Progress(out + "/")));
  EXPECT_EQ(result.err, "");
  for (const auto& [name, data] : DiskFiles(0)) {
    EXPECT_EQ(d88test::ReadBytes(folder.File(out + "/" + name)), data) << name;
  }
  // The failure path has to show the name unchanged too, not only the path that succeeds.
  const auto missing = folder.Sorak({"\xE9\x9F\xB3.d88"});
  EXPECT_EQ(missing.status, 1);
  const std::string reason = "sorak: cannot open \xE9\x9F\xB3.d88: No such file or directory\n";
  // A search rather than an equality, because the message about an image that cannot be opened has
  // another line before this one.
  EXPECT_NE(missing.err.find(Lines(reason)), std::string::npos) << missing.err;
}

}  // namespace
