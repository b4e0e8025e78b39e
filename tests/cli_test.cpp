#include "cli.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "d88_builder.h"
#include "test_files.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Parse uses these values as indexes into its letters "doqhv", so their order and that string must
// change together.
enum { kDisk, kOutput, kQuiet, kHelp, kVersion };

// The second field is the short letter, 0 for an option with a long form only; the third says
// whether the option takes an argument.
const std::vector<cli::Option> kOptions = {
    {"disk", 'd', true, kDisk},  {"output-dir", 'o', true, kOutput}, {"quiet", 'q', false, kQuiet},
    {"help", 'h', false, kHelp}, {"version", 0, false, kVersion},
};

// The program's name is not part of args; Parse puts it in front.
struct ParseCase {
  std::vector<std::string> args;
  bool ok;
  std::string parsed;  // id=argument pairs then |operands, or the messages
};

// The parse in one line: "d=1 q |a b", or what it printed.
std::string Parse(const std::vector<std::string>& args, bool* ok) {
  // Storage is filled before a pointer into it is taken: growing it later could move the strings
  // and leave argv dangling.
  std::vector<std::string> storage = {"prog"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(&s[0]);
  // A null ends argv as it does for main, and the count passed to the parser leaves it out.
  argv.push_back(nullptr);
  cli::CommandLine line;
  testing::internal::CaptureStderr();
  *ok = cli::ParseCommandLine("prog", int(storage.size()), argv.data(), kOptions, &line);
  const std::string err = testing::internal::GetCapturedStderr();
  // A refused line is judged by its message alone; whatever the parser had gathered by then is not
  // looked at.
  if (!*ok) return err;
  std::string out;
  const char letters[] = "doqhv";
  for (const cli::ParsedOption& o : line.options) {
    out += letters[o.id];
    if (o.argument != nullptr) out += std::string("=") + o.argument;
    out += ' ';
  }
  out += '|';
  for (size_t i = 0; i < line.operands.size(); ++i) {
    if (i > 0) out += ' ';
    out += line.operands[i];
  }
  // A good parse should print nothing, so err is put in front: a stray message would then break
  // the comparison.
  return err + out;
}

TEST(CommandLineTest, ParsesTheGnuForms) {
  const std::string kTry = "Try 'prog --help' for more information.\n";
  // In -qd4 the q takes no argument, so d follows in the same word and takes the rest, giving "q
  // d=4". An argument is whatever comes next, even -1, and "--output-dir=" gives an empty one
  // rather than a missing one. Options may follow operands, but after "--" every word is an
  // operand, and a lone "-" is one too.
  const std::vector<ParseCase> cases = {
      {{"image.d88"}, true, "|image.d88"},
      {{"--disk=1", "image.d88"}, true, "d=1 |image.d88"},
      {{"--disk", "1", "image.d88"}, true, "d=1 |image.d88"},
      {{"image.d88", "--disk", "2"}, true, "d=2 |image.d88"},
      {{"-d3", "image.d88"}, true, "d=3 |image.d88"},
      {{"-d", "3", "image.d88"}, true, "d=3 |image.d88"},
      {{"-qd4", "a"}, true, "q d=4 |a"},
      {{"-qo", "out", "a"}, true, "q o=out |a"},
      {{"--output-dir=", "a"}, true, "o= |a"},
      {{"--out", "dir", "a"}, true, "o=dir |a"},
      {{"--disk", "-1", "a"}, true, "d=-1 |a"},
      {{"--", "-odd.d88"}, true, "|-odd.d88"},
      {{"a", "--", "--disk"}, true, "|a --disk"},
      {{"-"}, true, "|-"},
      {{"--quiet", "--help", "--version"}, true, "q h v |"},
      {{"--bogus"}, false, "prog: unrecognized option '--bogus'\n" + kTry},
      {{"--bogus=1", "a"}, false, "prog: unrecognized option '--bogus=1'\n" + kTry},
      {{"-x"}, false, "prog: invalid option -- 'x'\n" + kTry},
      {{"-qx"}, false, "prog: invalid option -- 'x'\n" + kTry},
      {{"--disk"}, false, "prog: option '--disk' requires an argument\n" + kTry},
      {{"a", "-d"}, false, "prog: option requires an argument -- 'd'\n" + kTry},
      {{"--quiet=yes"}, false, "prog: option '--quiet' doesn't allow an argument\n" + kTry},
  };
  for (const ParseCase& c : cases) {
    bool ok = false;
    const std::string got = Parse(c.args, &ok);
    std::string shown;
    // Brackets show where one argument ends and the next begins.
    for (const std::string& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(ok, c.ok) << shown;
    EXPECT_EQ(got, c.parsed) << shown;
  }
}

TEST(CommandLineTest, AnAmbiguousPrefixNamesThePossibilities) {
  // Both names begin with "d" and neither is just that, so "--d" cannot be settled. "--out" in the
  // test above is accepted because it fits one name only.
  const std::vector<cli::Option> options = {{"disk", 'd', true, 0}, {"dump", 0, false, 1}};
  std::vector<std::string> storage = {"prog", "--d"};
  std::vector<char*> argv = {&storage[0][0], &storage[1][0], nullptr};
  cli::CommandLine line;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(cli::ParseCommandLine("prog", 2, argv.data(), options, &line));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog: option '--d' is ambiguous; possibilities: '--disk' '--dump'\n"
            "Try 'prog --help' for more information.\n");
}

TEST(CommandLineTest, DiskNumbersAreDecimalDigitsUpTo63) {
  // A want of -1 marks text that must be refused. The limit is on the value, not the count of
  // digits: 0063 is 63, while 64 is one too many. The twenty nines overflow a 64-bit integer and
  // must not wrap round into the range.
  const std::vector<std::pair<std::string, int>> cases = {
      {"0", 0},     {"1", 1},
      {"01", 1},    {"63", 63},
      {"0063", 63}, {"64", -1},
      {"", -1},     {"+1", -1},
      {" 1", -1},   {"1x", -1},
      {"-1", -1},   {"1 ", -1},
      {"0x1", -1},  {"99999999999999999999", -1},
  };
  for (const auto& [text, want] : cases) {
    // No case expects -7, so a parse that returns true without setting index is caught.
    int index = -7;
    const bool ok = cli::ParseDiskNumber(text.c_str(), &index);
    EXPECT_EQ(ok, want >= 0) << "'" << text << "'";
    if (want >= 0) {
      EXPECT_EQ(index, want) << "'" << text << "'";
    }
  }
}

TEST(CommandLineTest, PathsShowControlBytesAsHex) {
  EXPECT_EQ(cli::ShowPath("game.d88"), "game.d88");
  // Each control byte becomes a backslash, an x and two upper-case hex digits, so this colour
  // sequence would reach a terminal as plain text and the line end would not split a message.
  EXPECT_EQ(cli::ShowPath("a\x1b[31mb\x7f\n"), "a\\x1B[31mb\\x7F\\x0A");
  // UTF-8 and Shift-JIS bytes pass as they are.
  EXPECT_EQ(cli::ShowPath("\xE3\x82\xB2\x83\x51.d88"), "\xE3\x82\xB2\x83\x51.d88");
}

class OpenImageTest : public ::testing::Test {
 protected:
  // Eight tracks of 16 sectors of 256 bytes. It is built anew at each call, and the tests count on
  // equal bytes each time.
  d88test::Bytes Sample() const {
    return d88test::StandardDisk(4, 2, 16, 1).Name("SAMPLE").Build();
  }
  d88test::TempDir m_dir;
};

TEST_F(OpenImageTest, OpensAFileAsAFile) {
  const std::string path = m_dir.File("game.d88");
  d88test::WriteFile(path, Sample());
  D88Image image;
  cli::ImageSource source;
  int error = 0;
  ASSERT_EQ(cli::OpenImage(image, path.c_str(), &source, &error), cli::ImageOpen::kOk);
  EXPECT_FALSE(source.fromStream);
  EXPECT_TRUE(source.identity.regular);
  EXPECT_EQ(source.identity.size, int64_t(Sample().size()));
  EXPECT_EQ(image.GetDiskCount(), 1);
  EXPECT_FALSE(cli::ImageChanged(path.c_str(), source));
  // The new content has another length than the sample, so the test need not wait for the clock to
  // tell the two writes apart.
  d88test::WriteFile(path, d88test::Bytes(10, 1));
  EXPECT_TRUE(cli::ImageChanged(path.c_str(), source));
}

TEST_F(OpenImageTest, NamesWhyAPathCannotBeOpened) {
  D88Image image;
  cli::ImageSource source;
  int error = 0;
  EXPECT_EQ(cli::OpenImage(image, m_dir.File("missing.d88").c_str(), &source, &error),
            cli::ImageOpen::kCannotOpen);
  EXPECT_EQ(error, ENOENT);
  error = 0;
  EXPECT_EQ(cli::OpenImage(image, m_dir.path().c_str(), &source, &error),
            cli::ImageOpen::kCannotOpen);
  EXPECT_EQ(error, EISDIR);
  EXPECT_EQ(cli::ErrorText(EISDIR), "Is a directory");
}

#ifndef _WIN32

TEST_F(OpenImageTest, ReadsAFifoWholeAndGivesTheSameImage) {
  const std::string fifo = m_dir.File("pipe.d88");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const d88test::Bytes bytes = Sample();
  // Opening a FIFO for writing waits for a reader, so the write needs a thread of its own while
  // OpenImage reads here.
  std::thread writer([&] { d88test::WriteFile(fifo, bytes); });
  D88Image image;
  cli::ImageSource source;
  int error = 0;
  const cli::ImageOpen result = cli::OpenImage(image, fifo.c_str(), &source, &error);
  // Joined before the assertion: a failed ASSERT leaves the test at once, and destroying a thread
  // not yet joined ends the whole program.
  writer.join();
  ASSERT_EQ(result, cli::ImageOpen::kOk);
  EXPECT_TRUE(source.fromStream);
  EXPECT_EQ(d88test::Bytes(source.bytes.begin(), source.bytes.end()), bytes);
  ASSERT_TRUE(image.SelectDisk(0));
  EXPECT_STREQ(image.GetDiskName(), "SAMPLE");
  uint8_t sector[256];
  // Track 5 is cylinder 2, head 1, and size code 1 means 256 bytes, so a sector well inside the
  // image is checked, not just its header.
  ASSERT_EQ(image.ReadSector(5, 2, 1, 7, 1, sector, 256), 256);
  EXPECT_EQ(d88test::Bytes(sector, sector + 256), d88test::SectorData(5, 7, 256));
  EXPECT_FALSE(cli::ImageChanged(fifo.c_str(), source));
}

TEST_F(OpenImageTest, AFileWhoseStatusSaysNothingIsReadAsAStream) {
  // /proc files say 0 bytes and give what they hold.
  D88Image image;
  cli::ImageSource source;
  int error = 0;
  ASSERT_EQ(cli::OpenImage(image, "/proc/self/status", &source, &error), cli::ImageOpen::kOk);
  EXPECT_TRUE(source.fromStream);
  EXPECT_TRUE(source.identity.regular);
  EXPECT_EQ(source.identity.size, 0);
  // What the system writes there varies from run to run, so only the presence of bytes can be
  // checked.
  EXPECT_GT(source.bytes.size(), 0u);
  // The size known is that of the bytes held, not the 0 of the file's status.
  EXPECT_EQ(cli::KnownImageSize(source), int64_t(source.bytes.size()));
  // A regular file that really is empty is the same, and holds nothing.
  const std::string empty = m_dir.File("empty.d88");
  d88test::WriteFile(empty, {});
  // The same image and source are used again, so this also checks that nothing of the /proc file's
  // bytes is left in them.
  ASSERT_EQ(cli::OpenImage(image, empty.c_str(), &source, &error), cli::ImageOpen::kOk);
  EXPECT_TRUE(source.fromStream);
  EXPECT_EQ(cli::KnownImageSize(source), 0);
  EXPECT_EQ(image.GetDiskCount(), 0);
  EXPECT_FALSE(cli::ImageChanged(empty.c_str(), source));
  // Checked as a file all the same: it grew while it was read.
  d88test::WriteFile(empty, {0x01});
  EXPECT_TRUE(cli::ImageChanged(empty.c_str(), source));
}

TEST_F(OpenImageTest, AReadThatFailsIsNotTheEndOfTheFile) {
  // /proc/self/mem opens, but reading its first page fails.
  D88Image image;
  cli::ImageSource source;
  int error = 0;
  // The file's first page is address 0 of the process, which is not mapped. The open itself works,
  // so the result must be kCannotRead, and not kOk with an empty image.
  EXPECT_EQ(cli::OpenImage(image, "/proc/self/mem", &source, &error), cli::ImageOpen::kCannotRead);
  EXPECT_EQ(error, EIO);
}

#endif

}  // namespace
