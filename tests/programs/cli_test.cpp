/*
 * Exercises the cli library against real arguments, captured standard error and real files: option
 * parsing, disk numbers, path display, file identity, capped reads and opening disk images. Most
 * tests walk a table of cases and attach the failing input to the message. The file tests build
 * what they need in a temporary folder, and the cases for FIFOs, links, sockets and /proc are
 * compiled for non-Windows builds alone. A last block checks which folders an OutputSet keeps
 * locked between Hold and Finish.
 */
#include <cli/cli.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "d88_builder.h"
#include "test_files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

// Parse uses these values as indexes into its letter string, so their order has to match "doqhv".
enum { kDisk, kOutput, kQuiet, kHelp, kVersion };

// Each entry gives the long name, the short letter, whether an argument is taken, and the id
// reported back. A letter of 0 leaves the option with its long form alone.
const std::vector<cli::Option> kOptions = {
    {"disk", 'd', true, kDisk},  {"output-dir", 'o', true, kOutput}, {"quiet", 'q', false, kQuiet},
    {"help", 'h', false, kHelp}, {"version", 0, false, kVersion},
};

struct ParseCase {
  // Without the program name, which Parse puts in front.
  std::vector<std::string> args;
  bool ok;
  std::string parsed;  // id=argument pairs then |operands, or the messages
};

// The parse in one line: "d=1 q |a b", or what it printed.
std::string Parse(const std::vector<std::string>& args, bool* ok) {
  // The char pointers in argv point into these strings, so storage gets its final size first.
  // Growing it afterwards could move the strings and leave argv dangling.
  std::vector<std::string> storage = {"prog"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(&s[0]);
  // The closing null is not counted: the parser is given storage.size() as argc, one less than
  // argv.size().
  argv.push_back(nullptr);
  cli::CommandLine line;
  // GoogleTest allows one stderr capture at a time, so the capture is ended right after the parse,
  // before any return.
  testing::internal::CaptureStderr();
  *ok = cli::ParseCommandLine("prog", int(storage.size()), argv.data(), kOptions, &line);
  const std::string err = testing::internal::GetCapturedStderr();
  if (!*ok) return err;
  std::string out;
  const char letters[] = "doqhv";
  for (const cli::ParsedOption& o : line.options) {
    out += letters[o.id];
    // A null argument means none was given, while an empty one still prints its equals sign:
    // "--output-dir=" becomes "o= ".
    if (o.argument != nullptr) out += std::string("=") + o.argument;
    out += ' ';
  }
  out += '|';
  for (size_t i = 0; i < line.operands.size(); ++i) {
    if (i > 0) out += ' ';
    out += line.operands[i];
  }
  // Messages stay in front even on success, so a parse that succeeds but prints something fails
  // the comparison.
  return err + out;
}

TEST(CommandLineTest, ParsesTheGnuForms) {
  const std::string kTry = "Try 'prog --help' for more information.\n";
  // Some rows worth tracing: in "-qo out" q takes nothing and o ends the cluster, so it takes the
  // next word; "--out" is accepted as a unique prefix of output-dir; "-1" after "--disk" is an
  // argument despite its dash; and options are still found after an operand until "--" ends them.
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
    // Brackets keep word boundaries visible in a failure, so {"-d", "3"} shows as [-d][3] and not
    // like [-d3].
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(ok, c.ok) << shown;
    EXPECT_EQ(got, c.parsed) << shown;
  }
}

TEST(CommandLineTest, AnAmbiguousPrefixNamesThePossibilities) {
  // A table of its own is needed because in kOptions just one name starts with d, so "--d" would
  // resolve to disk there.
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
  // A want of -1 marks text that must be refused. Leading zeros are accepted, so "0063" is 63, but
  // signs, spaces and a 0x prefix are not, and the last value is too large for 64 bits.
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
    // No row expects -7, so a call that reports success without storing a number is caught.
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
  // The escape byte 0x1B turns into the four characters \x1B, so a terminal prints the colour
  // sequence as text instead of obeying it. The "[31m" after it is printable and stays.
  EXPECT_EQ(cli::ShowPath("a\x1b[31mb\x7f\n"), "a\\x1B[31mb\\x7F\\x0A");
  // UTF-8 and Shift-JIS bytes pass as they are.
  EXPECT_EQ(cli::ShowPath("\xE3\x82\xB2\x83\x51.d88"), "\xE3\x82\xB2\x83\x51.d88");
}

class OpenImageTest : public ::testing::Test {
 protected:
  // Builds the image anew on each call. Tests compare one call's size with a file written from
  // another, so equal calls must give equal images.
  d88test::Bytes Sample() const {
    return d88test::StandardDisk(4, 2, 16, 1).Name("SAMPLE").Build();
  }
  // GoogleTest constructs a new fixture for each test, so each one has its own m_dir.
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
  // Ten bytes differ from the sample in size, so the change shows even if both writes fall within
  // one timestamp tick.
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
  // Cleared so that the next check sees what the second call stored, not the ENOENT left by the
  // first.
  error = 0;
  EXPECT_EQ(cli::OpenImage(image, m_dir.path().c_str(), &source, &error),
            cli::ImageOpen::kCannotOpen);
  EXPECT_EQ(error, EISDIR);
  EXPECT_EQ(cli::ErrorText(EISDIR), "Is a directory");
}

TEST(WarnTest, PutsTheLineOnStandardErrorWithALineEnd) {
  testing::internal::CaptureStderr();
  cli::Warn("sorak: MUS00: 4096 of 4096 bytes");
  cli::Warn("");
  // One line end is added per call, even for empty text, which accounts for the second newline.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "sorak: MUS00: 4096 of 4096 bytes\n\n");
}

struct CapCase {
  // Also seeds the file's content and forms its name, so each case writes a different file.
  size_t fileSize;
  size_t limit;
  size_t want;  // bytes read: the file's first ones
};

TEST(ReadFileUpToTest, ReadsAFileUpToTheCap) {
  const std::vector<CapCase> cases = {
      {5, 11, 5},           // shorter than the cap: all of it
      {11, 11, 11},         // as long as the cap
      {12, 11, 11},         // one byte longer: the cap shows it is longer
      {70000, 4097, 4097},  // far longer: only the cap is read
      {0, 4, 0},            // empty
      {3, 0, 0},            // no room: opened, nothing read
  };
  d88test::TempDir dir;
  for (const CapCase& c : cases) {
    d88test::Bytes content(c.fileSize);
    // Neighbouring bytes differ, so a shifted or repeated read shows. For size 5 the bytes are 5,
    // 12, 19, 26, 33.
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7 + c.fileSize);
    const std::string path = dir.File("MUS0" + std::to_string(c.fileSize));
    d88test::WriteFile(path, content);
    // The stale byte proves that the read replaces the vector's content instead of appending, also
    // when nothing is read.
    std::vector<uint8_t> bytes = {0xEE};
    EXPECT_EQ(cli::ReadFileUpTo(path.c_str(), c.limit, &bytes), 0) << c.fileSize << "/" << c.limit;
    EXPECT_EQ(bytes, d88test::Bytes(content.begin(), content.begin() + long(c.want)))
        << c.fileSize << "/" << c.limit;
  }
}

TEST(ReadFileUpToTest, AFailedOpenGivesItsErrorAndNoBytes) {
  d88test::TempDir dir;
  std::vector<uint8_t> bytes = {1, 2, 3};
  EXPECT_EQ(cli::ReadFileUpTo(dir.File("MISSING").c_str(), 10, &bytes), ENOENT);
  // The three old bytes must be gone, so a caller that overlooks the error does not take them for
  // file content.
  EXPECT_TRUE(bytes.empty());
}

TEST(NotRegularReasonTest, NamesAFolder) {
  d88test::TempDir dir;
  const cli::FileIdentity folder = cli::IdentifyFile(dir.path().c_str());
  // The kind flags are worth checking only on a valid identity, so the test stops here otherwise.
  ASSERT_TRUE(folder.valid);
  EXPECT_FALSE(folder.regular);
  EXPECT_EQ(cli::NotRegularReason(folder), "Is a directory");
}

#ifndef _WIN32

// Reads the FIFO in a thread; should the read block, the FIFO's writer
// (*writer, or one opened here) is closed to let it go, so that the test
// fails rather than hangs.
int ReadWithoutHanging(const std::string& fifo, int* writer, std::vector<uint8_t>* bytes,
                       bool* blocked) {
  // The async policy is needed: a deferred task would not start until get(), and wait_for would
  // report it as not ready at once.
  std::future<int> result =
      std::async(std::launch::async, [&] { return cli::ReadFileUpTo(fifo.c_str(), 4097, bytes); });
  *blocked = result.wait_for(std::chrono::seconds(10)) != std::future_status::ready;
  if (*blocked) {
    // A non-blocking open for writing fails with ENXIO when the FIFO has no reader, so the
    // descriptor may still be negative afterwards.
    if (*writer < 0) *writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // Closing the last writer gives a blocked reader its end of file. The descriptor is then set
    // to -1 so that the caller does not close it again.
    if (*writer >= 0) close(*writer);
    *writer = -1;
  }
  // Waits for the thread to end, so the references its lambda captured stay valid for as long as
  // it runs.
  return result.get();
}

TEST(ReadFileUpToTest, AFifoAtTheNameDoesNotHangTheRead) {
  d88test::TempDir dir;
  const std::string fifo = dir.File("MUS06");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // No writer: the open does not wait for one, and the FIFO reads as empty.
  std::vector<uint8_t> bytes = {0xEE};
  bool blocked = false;
  int writer = -1;
  EXPECT_EQ(ReadWithoutHanging(fifo, &writer, &bytes, &blocked), 0);
  EXPECT_FALSE(blocked);
  EXPECT_TRUE(bytes.empty());
  // A writer that gave a few bytes and holds the FIFO open: the read does
  // not wait for more, it fails.
  const int keep = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // This reader has to exist first, since the non-blocking open for writing below would fail
  // without one. It takes no data out of the FIFO.
  ASSERT_GE(keep, 0);
  writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "abc", 3), 3);
  bytes = {0xEE};
  // The read gets "abc", then finds the FIFO empty with a writer still attached, which is EAGAIN
  // and not end of file. The three bytes are dropped with the error.
  EXPECT_EQ(ReadWithoutHanging(fifo, &writer, &bytes, &blocked), EAGAIN);
  EXPECT_FALSE(blocked);
  EXPECT_TRUE(bytes.empty());
  // Negative if ReadWithoutHanging already closed it.
  if (writer >= 0) close(writer);
  close(keep);
}

struct KindCase {
  std::string name;  // in the test's folder, or an absolute path
  // True looks at what the path leads to, through IdentifyFile; false looks at the name itself,
  // through IdentifyName.
  bool followLinks;
  std::string reason;
};

TEST(NotRegularReasonTest, NamesEachKindThatIsNotARegularFile) {
  d88test::TempDir dir;
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
  ASSERT_EQ(symlink("fifo", dir.File("to-fifo").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", dir.File("to-null").c_str()), 0);
  // Has a row for the name alone, because following it reaches no file to identify.
  ASSERT_EQ(symlink("missing", dir.File("dangling").c_str()), 0);
  // A socket is none of the kinds named.
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string socketPath = dir.File("socket");
  // Strictly less leaves room for the terminating zero, which the zeroed address supplies because
  // string::copy adds none.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  // Binding is what creates the socket's entry in the folder.
  ASSERT_EQ(bind(sock, reinterpret_cast<const struct sockaddr*>(&address), sizeof address), 0);
  const std::vector<KindCase> cases = {
      {"fifo", true, "Is a FIFO"},
      {"fifo", false, "Is a FIFO"},
      {"/dev/null", true, "Is a device"},
      {"folder", true, "Is a directory"},
      {"folder", false, "Is a directory"},
      {"to-fifo", true, "Is a FIFO"},
      {"to-fifo", false, "Is a symbolic link"},
      {"to-null", true, "Is a device"},
      {"to-null", false, "Is a symbolic link"},
      {"dangling", false, "Is a symbolic link"},
      {"socket", true, "Not a regular file"},
  };
  for (const KindCase& c : cases) {
    const std::string path = c.name[0] == '/' ? c.name : dir.File(c.name);
    const cli::FileIdentity id =
        c.followLinks ? cli::IdentifyFile(path.c_str()) : cli::IdentifyName(path.c_str());
    ASSERT_TRUE(id.valid) << c.name;
    EXPECT_FALSE(id.regular) << c.name;
    EXPECT_EQ(cli::NotRegularReason(id), c.reason) << c.name << (c.followLinks ? "" : " (name)");
  }
  close(sock);
}

TEST(FileIdentityTest, TellsTheKindsAndTheModeBitsApart) {
  d88test::TempDir dir;
  const std::string file = dir.File("MUS00");
  d88test::WriteFile(file, d88test::Bytes(4096, 1));
  // Set explicitly because the mode of a newly created file depends on the umask.
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink("MUS00", dir.File("link").c_str()), 0);
  const cli::FileIdentity regular = cli::IdentifyFile(file.c_str());
  EXPECT_TRUE(regular.regular);
  EXPECT_FALSE(regular.fifo || regular.deviceFile || regular.symlink || regular.directory);
  // Permission bits alone: the raw st_mode of this file would be 0100640, with the file type
  // included.
  EXPECT_EQ(regular.mode, 0640);
  EXPECT_EQ(regular.size, 4096);
  const cli::FileIdentity fifo = cli::IdentifyFile(dir.File("fifo").c_str());
  EXPECT_TRUE(fifo.fifo);
  EXPECT_FALSE(fifo.regular || fifo.deviceFile || fifo.symlink);
  EXPECT_EQ(fifo.mode, 0600);
  const cli::FileIdentity null = cli::IdentifyFile("/dev/null");
  EXPECT_TRUE(null.deviceFile);
  EXPECT_FALSE(null.regular || null.fifo);
  // Followed, a link is the file it reaches; looked at itself, a link.
  const cli::FileIdentity followed = cli::IdentifyFile(dir.File("link").c_str());
  EXPECT_TRUE(followed.regular);
  EXPECT_FALSE(followed.symlink);
  EXPECT_TRUE(cli::SameFile(followed, regular));
  const cli::FileIdentity name = cli::IdentifyName(dir.File("link").c_str());
  EXPECT_TRUE(name.symlink);
  EXPECT_FALSE(name.regular);
  EXPECT_FALSE(cli::SameFile(name, regular));
}

TEST_F(OpenImageTest, ReadsAFifoWholeAndGivesTheSameImage) {
  const std::string fifo = m_dir.File("pipe.d88");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const d88test::Bytes bytes = Sample();
  // Opening a FIFO for writing waits for a reader, so writing from the test's own thread would
  // block before OpenImage is reached.
  std::thread writer([&] { d88test::WriteFile(fifo, bytes); });
  D88Image image;
  cli::ImageSource source;
  int error = 0;
  const cli::ImageOpen result = cli::OpenImage(image, fifo.c_str(), &source, &error);
  // Joined before the first ASSERT, since returning with a joinable thread would terminate the
  // whole test program.
  writer.join();
  ASSERT_EQ(result, cli::ImageOpen::kOk);
  EXPECT_TRUE(source.fromStream);
  // A FIFO cannot be read twice, so the source keeps the bytes it was given.
  EXPECT_EQ(d88test::Bytes(source.bytes.begin(), source.bytes.end()), bytes);
  ASSERT_TRUE(image.SelectDisk(0));
  EXPECT_STREQ(image.GetDiskName(), "SAMPLE");
  uint8_t sector[256];
  ASSERT_EQ(image.ReadSector(5, 2, 1, 7, 1, sector, 256), 256);
  EXPECT_EQ(d88test::Bytes(sector, sector + 256), d88test::SectorData(5, 7, 256));
  // The writer is gone by now, so a check that opened the FIFO and waited for another would hang
  // here.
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
  EXPECT_GT(source.bytes.size(), 0u);
  // The size comes from the bytes read, not from the 0 in the identity.
  EXPECT_EQ(cli::KnownImageSize(source), int64_t(source.bytes.size()));
  // A regular file that really is empty is the same, and holds nothing.
  const std::string empty = m_dir.File("empty.d88");
  d88test::WriteFile(empty, {});
  // Reuses image and source on purpose or not, the bytes from /proc must be replaced, or the size
  // below would not be 0.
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
  // Taking the failed read for the end of the data would give kOk and an image without disks, the
  // result an empty file gets.
  EXPECT_EQ(cli::OpenImage(image, "/proc/self/mem", &source, &error), cli::ImageOpen::kCannotRead);
  EXPECT_EQ(error, EIO);
}

#endif

}  // namespace

#ifndef _WIN32
#include <cli/writer.h>
#include <sys/file.h>

#include <filesystem>

namespace {

// Whether another open of `folder` can take its lock now.
bool Free(const std::string& folder) {
  // A flock lock belongs to the open file description, so this separate open conflicts with a lock
  // held by the same process.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened counts as not free.
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  // Closing drops the lock just taken, so asking does not change the answer for the next caller.
  close(fd);
  return free;
}

// A disk's files into DIR and its sub-folders lock DIR alone: two runs
// that write them wait for each other at DIR, never for each other's
// sub-folders in turn (which, taken in other orders, could wait forever).
TEST(OutputSetTest, LocksOnlyTheFolderItIsToldTo) {
  d88test::TempDir dir;
  std::filesystem::create_directories(dir.path() + "/out/DOCS");
  for (const bool one : {false, true}) {
    SCOPED_TRACE(one ? "DIR alone" : "every folder");
    OutputSet set;
    // Comes before the Hold calls, which take the locks. No file x is written; the path just tells
    // which folder is meant.
    if (one) set.LockOnlyFolderOf((dir.path() + "/out/x").c_str());
    set.Hold((dir.path() + "/out/DOCS/A.TXT").c_str());
    set.Hold((dir.path() + "/out/README").c_str());
    // In the first pass holding A.TXT locks DOCS, so it is not free; in the second the lock is
    // limited to out and DOCS stays free.
    EXPECT_EQ(Free(dir.path() + "/out/DOCS"), one);
    EXPECT_FALSE(Free(dir.path() + "/out"));
    int error = 0;
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(set.Replace((dir.path() + "/out/DOCS/A.TXT").c_str(), bytes, 3, &error),
              WriteFailure::kNone);
    EXPECT_TRUE(set.Finish().empty());
    // The set is still in scope, so it is Finish that released the lock, not the destructor.
    EXPECT_TRUE(Free(dir.path() + "/out"));
  }
}

}  // namespace
#endif
