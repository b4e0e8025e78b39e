// Runs that must not lose a file, hang or report falsely: the image as an
// output, links and FIFOs at output names, images from streams, failed
// writes, broken progress output, closed descriptors and hostile names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "d88_builder.h"
#include "sorak_outputs.h"
#include "test_files.h"
#include "tool.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Lines;

using sorak_test::ExpectedFiles;
using sorak_test::kNames;
const std::string kProgress = sorak_test::Progress();

// Each test gets its own folder with a good image in it, and most run sorak there as a process.
// They then check three things: status and messages, the files' bytes through ExpectFiles, and
// through Strays that nothing else was left behind.
class SafetyTest : public ::testing::Test {
 protected:
  void SetUp() override { d88test::WriteFile(File("image.d88"), m_image); }
  std::string File(const std::string& name) const { return m_dir.File(name); }
  d88test::ProcessResult Sorak(const std::vector<std::string>& args,
                               const d88test::ProcessOptions& options = {}) {
    return d88test::RunProcess(SORAK_EXE, args, m_dir.path(), options);
  }
  // Names in the folder that are not the image and not in `expected`.
  std::vector<std::string> Strays(const std::vector<std::string>& expected) {
    // A name in expected that is missing from the folder is not reported here; ExpectFiles or a
    // direct read has to notice that.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir.path())) {
      const std::string name = entry.path().filename().string();
      if (name == "image.d88") continue;
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
        names.push_back(name);
      }
    }
    return names;
  }
  // Reads each file whole, so a missing, short or overlong one fails. Names in except are skipped,
  // and the test must check those itself.
  void ExpectFiles(const std::vector<std::string>& except = {}) {
    for (const auto& [name, bytes] : ExpectedFiles()) {
      if (std::find(except.begin(), except.end(), name) != except.end()) continue;
      EXPECT_EQ(d88test::ReadFile(File(name)), bytes) << name;
    }
  }
  std::vector<std::string> AllNames(const std::vector<std::string>& more = {}) {
    std::vector<std::string> names(std::begin(kNames), std::end(kNames));
    names.insert(names.end(), more.begin(), more.end());
    return names;
  }

  d88test::TempDir m_dir;
  // Built when the fixture is constructed, so it is ready when SetUp writes it out. Tests also
  // compare against it to show that the image was not touched.
  Bytes m_image = d88test::StandardDisk(80, 2, 16, 1).Name("SAFE").Build();
};

TEST_F(SafetyTest, AnExistingFileIsReplacedWholeAndNoTemporaryFileStays) {
  // Old files of very different lengths, 30000 bytes and 2: an old tail left behind a shorter new
  // file would fail the comparison.
  d88test::WriteFile(File("DRIVER"), Bytes(30000, 0x5A));
  d88test::WriteFile(File("MUS04"), Bytes{0x01, 0x02});
  const auto result = Sorak({"image.d88"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  ExpectFiles();
  EXPECT_EQ(Strays(AllNames()), std::vector<std::string>{});
}

TEST_F(SafetyTest, TheImageIsNeverAnOutput) {
  // By its own name, alone and inside -o's folder.
  d88test::WriteFile(File("MUS05"), m_image);
  fs::create_directory(File("out"));
  d88test::WriteFile(File("out/MUS02"), m_image);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"MUS05"}, "sorak: MUS05 is also the output file MUS05; no file written\n"},
      {{"./MUS05"}, "sorak: ./MUS05 is also the output file MUS05; no file written\n"},
      {{"-o", "out", "out/MUS02"},
       "sorak: out/MUS02 is also the output file out/MUS02; no file written\n"},
  };
  // The cases share one folder, because each run must be refused before it writes anything; the
  // checks after the loop cover all three.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto result = Sorak(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, Lines(c.err));
  }
  EXPECT_EQ(d88test::ReadFile(File("MUS05")), m_image);
  EXPECT_EQ(d88test::ReadFile(File("out/MUS02")), m_image);
  EXPECT_EQ(Strays({"MUS05", "out"}), std::vector<std::string>{});
  EXPECT_EQ(fs::directory_iterator(File("out"))->path().filename(), "MUS02");
}

// The two names share no text, so comparing paths would miss this. Writing to MUS08 in place would
// overwrite the image itself.
TEST_F(SafetyTest, AHardLinkToTheImageAtAnOutputNameIsTheImage) {
  std::error_code ec;
  // With the error_code, a file system without hard links leads to a skip instead of an exception.
  fs::create_hard_link(File("image.d88"), File("MUS08"), ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  const auto result = Sorak({"image.d88"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, Lines("sorak: image.d88 is also the output file MUS08; no file written\n"));
  EXPECT_EQ(d88test::ReadFile(File("image.d88")), m_image);
  EXPECT_EQ(Strays({"MUS08"}), std::vector<std::string>{});
}

TEST_F(SafetyTest, EmptyFilesAndFilesThatAreNoImageLeaveEarlierOutputsAlone) {
  // This run puts the ten good outputs in place; ExpectFiles below then shows that the failed runs
  // left them as they were.
  ASSERT_EQ(Sorak({"image.d88"}).status, 0);
  // Grows by whole copies of 48 bytes: 229 give 10992, still under 11032, so the text ends at 230
  // copies or 11040 bytes.
  std::string text;
  while (text.size() < 11032) text += "# sorak\nCuts a music driver out of a D88 image.\n";
  d88test::WriteFile(File("README.md"), Bytes(text.begin(), text.end()));
  d88test::WriteFile(File("empty.d88"), Bytes{});
  for (const char* name : {"README.md", "empty.d88"}) {
    SCOPED_TRACE(name);
    const auto result = Sorak({name});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    // The first letter selects the message: README.md has bytes enough to be taken for a disk
    // without the wanted sectors, while the empty file holds no disk at all.
    const std::string first = std::string("sorak: ") + name +
                              (name[0] == 'R' ? ": disk 0 holds none of the sectors to cut; "
                                                "no file written\n"
                                              : ": no disk found in the image\n");
    // rfind from position 0 tests for a prefix, so more lines may follow the first.
    EXPECT_EQ(result.err.rfind(Lines(first), 0), 0u) << result.err;
    ExpectFiles();
  }
}

#ifndef _WIN32

TEST_F(SafetyTest, TheImageThroughASymbolicLinkAtAnOutputNameIsTheImage) {
  // The relative target is resolved from the link's own folder, so it names the test's image.
  fs::create_symlink("image.d88", File("MUS08"));
  const auto result = Sorak({"image.d88"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "sorak: image.d88 is also the output file MUS08; no file written\n");
  EXPECT_EQ(d88test::ReadFile(File("image.d88")), m_image);
  EXPECT_TRUE(fs::is_symlink(File("MUS08")));
  EXPECT_EQ(Strays({"MUS08"}), std::vector<std::string>{});
}

// Four kinds of name in one run: a link to a file outside the folder, a link to nothing, a FIFO
// and a hard link. The first three are refused one by one without stopping the rest; the fourth is
// an ordinary file and is replaced.
TEST_F(SafetyTest, LinksAndFifosAtOutputNamesAreLeftAloneAndTheRestWritten) {
  d88test::TempDir elsewhere;
  const std::string target = elsewhere.File("profile");
  d88test::WriteFile(target, Bytes{'k', 'e', 'e', 'p'});
  fs::create_symlink(target, File("DRIVER"));
  // Opening this link to create a file would make never-made in the other folder, which is checked
  // below.
  fs::create_symlink(elsewhere.File("never-made"), File("MUS01"));
  // Opening a FIFO for writing blocks until a reader comes, so a run that tried it would hang
  // here.
  ASSERT_EQ(mkfifo(File("MUS03").c_str(), 0600), 0);
  d88test::WriteFile(File("other"), Bytes{'o', 'l', 'd'});
  fs::create_hard_link(File("other"), File("MUS04"));

  const auto result = Sorak({"image.d88"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kProgress);
  EXPECT_EQ(result.err,
            "sorak: cannot create DRIVER: Is a symbolic link\n"
            "sorak: cannot create MUS01: Is a symbolic link\n"
            "sorak: cannot create MUS03: Is a FIFO\n");
  EXPECT_EQ(d88test::ReadFile(target), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(fs::exists(elsewhere.File("never-made")));
  EXPECT_TRUE(fs::is_fifo(File("MUS03")));
  // The hard-linked name gets a file of its own; the other name keeps its bytes.
  EXPECT_EQ(d88test::ReadFile(File("other")), (Bytes{'o', 'l', 'd'}));
  // MUS04 is not excepted: its name must now hold the new bytes while other keeps the old ones, so
  // the two no longer share a file.
  ExpectFiles({"DRIVER", "MUS01", "MUS03"});
  EXPECT_EQ(Strays(AllNames({"other"})), std::vector<std::string>{});
}

TEST_F(SafetyTest, ImagesFromStreamsGiveTheSameFilesAsTheFile) {
  const std::string data(m_image.begin(), m_image.end());
  d88test::ProcessOptions pipe;
  pipe.stdinPipe = true;
  pipe.stdinData = data;
  d88test::ProcessOptions redirect;
  redirect.stdinFile = File("image.d88");
  ASSERT_EQ(mkfifo(File("fifo.d88").c_str(), 0600), 0);
  const struct {
    const char* what;
    std::vector<std::string> args;
    d88test::ProcessOptions options;
  } cases[] = {{"- from a pipe", {"-"}, pipe},
               {"/dev/stdin from a pipe", {"/dev/stdin"}, pipe},
               {"- from a file", {"-"}, redirect}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, a run that wrote nothing would pass on the files of the case before.
    for (const char* name : kNames) fs::remove(File(name));
    const auto result = Sorak(c.args, c.options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, kProgress);
    EXPECT_EQ(result.err, "");
    ExpectFiles();
  }

  // A FIFO named as the image: fed by a writer while sorak reads it.
  for (const char* name : kNames) fs::remove(File(name));
  const std::string fifo = File("fifo.d88");
  // Opening the write end blocks until sorak opens the FIFO for reading, so it needs a thread of
  // its own. The thread uses data and fifo by reference and is joined while both still exist.
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    size_t done = 0;
    while (done < data.size()) {
      // A pipe holds less than a whole image, so one write may take only part of it; done counts
      // what has gone through.
      const ssize_t n = write(fd, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    // Closing the write end is what gives the reader its end of file.
    close(fd);
  });
  const auto result = Sorak({"fifo.d88"});
  // Should sorak never have opened it, the writer is freed all the same.
  const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  if (unblock >= 0) close(unblock);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kProgress);
  ExpectFiles();
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(Strays(AllNames({"fifo.d88"})), std::vector<std::string>{});
}

TEST_F(SafetyTest, AFailedReadTouchesNoFile) {
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc here";
  d88test::WriteFile(File("MUS06"), Bytes{0x06});
  // The path means sorak's own memory. It opens normally, but a read at offset 0 meets an unmapped
  // address and fails with an input/output error.
  const auto result = Sorak({"/proc/self/mem"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "sorak: cannot read /proc/self/mem: Input/output error\n");
  EXPECT_EQ(d88test::ReadFile(File("MUS06")), Bytes{0x06});
  EXPECT_EQ(Strays({"MUS06"}), std::vector<std::string>{});
}

TEST_F(SafetyTest, AWriteThatFailsPartWayKeepsTheOldFileWhole) {
  // Under a size limit of 8 KiB DRIVER cannot be written; the MUS files can.
  d88test::WriteFile(File("DRIVER"), Bytes(1000, 0x44));
  d88test::ProcessOptions limited;
  limited.fileSizeLimit = 8192;
  const auto result = Sorak({"image.d88"}, limited);
  // Exceeding the size limit raises SIGXFSZ, which by default ends a process. An ordinary status 1
  // and the message show that the run outlived it.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, kProgress);
  EXPECT_EQ(result.err, "sorak: cannot write DRIVER: File too large\n");
  EXPECT_EQ(d88test::ReadFile(File("DRIVER")), Bytes(1000, 0x44));
  ExpectFiles({"DRIVER"});
  // DRIVER is among the allowed names because the old one stays; a partly written temporary file
  // would show as a stray.
  EXPECT_EQ(Strays(AllNames()), std::vector<std::string>{});
}

TEST_F(SafetyTest, AFullFileSystemKeepsTheOldFileWhole) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  d88test::TempDir mountPoint;
  if (mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=32k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  // A destructor unmounts on every way out, including an ASSERT that returns early. Declared after
  // mountPoint, it runs before that folder is removed.
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{mountPoint.path()};
  // 32 KiB hold the old DRIVER and 12 KiB more: the new DRIVER fails
  // part-way, and three MUS files fit after it.
  const std::string out = mountPoint.File("out");
  fs::create_directory(out);
  // In 4 KiB pages the 20000 bytes take five, or 20480 bytes, which leaves 12288 of the 32768.
  d88test::WriteFile(out + "/DRIVER", Bytes(20000, 0x44));
  const auto result = Sorak({"-q", "-o", out, "image.d88"});
  EXPECT_EQ(result.status, 1);
  // Only the beginning is compared, as files that find no room after DRIVER add lines of their
  // own.
  EXPECT_EQ(
      result.err.rfind("sorak: cannot write " + out + "/DRIVER: No space left on device\n", 0), 0u)
      << result.err;
  EXPECT_EQ(d88test::ReadFile(out + "/DRIVER"), Bytes(20000, 0x44));
  auto expected = ExpectedFiles();
  // Goes through what is there, not what was expected: a MUS file may be missing for lack of room,
  // but one that is present must be complete.
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    if (name == "DRIVER") continue;
    ASSERT_EQ(expected.count(name), 1u) << name;  // no temporary file left
    EXPECT_EQ(d88test::ReadFile(entry.path().string()), expected[name]) << name;
  }
}

// Losing the progress text makes the run fail with status 1, yet it must not cost any output file.
TEST_F(SafetyTest, BrokenOrFullProgressOutputStillWritesEveryFile) {
  d88test::ProcessOptions broken;
  broken.stdoutBrokenPipe = true;
  d88test::ProcessOptions full;
  full.stdoutFile = "/dev/full";
  const struct {
    const char* what;
    d88test::ProcessOptions options;
    std::string err;
  } cases[] = {
      {"a closed pipe", broken, "sorak: cannot write standard output: Broken pipe\n"},
      {"/dev/full", full, "sorak: cannot write standard output: No space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.options.stdoutFile == "/dev/full" && !fs::exists("/dev/full")) continue;
    for (const char* name : kNames) fs::remove(File(name));
    const auto result = Sorak({"image.d88"}, c.options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    ExpectFiles();
  }
}

// A new file takes the lowest free descriptor. With 1 closed, an output file could become standard
// output and receive the progress text among its bytes.
TEST_F(SafetyTest, ClosedStandardDescriptorsTakeNoOutputFile) {
  for (const std::vector<int>& closed : {std::vector<int>{0}, {1}, {0, 1, 2}}) {
    SCOPED_TRACE(closed.size());
    for (const char* name : kNames) fs::remove(File(name));
    d88test::ProcessOptions options;
    options.closed = closed;
    const auto result = Sorak({"image.d88"}, options);
    // Closed descriptors are not an error, unlike the broken pipe and the full device above: the
    // run still ends with 0.
    EXPECT_EQ(result.status, 0) << result.err;
    ExpectFiles();
    EXPECT_EQ(Strays(AllNames()), std::vector<std::string>{});
  }
}

TEST_F(SafetyTest, ControlBytesInNamesAreShownEscaped) {
  const std::string odd = "odd\x1B[31m\x7F.d88";
  d88test::WriteFile(File(odd), Bytes(10, 0x41));
  // The escape \a is byte 0x07, so messages must show this folder as out\x07.
  const std::string dir = "out\a";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"gone\x1B]0;x\x07.d88"}, 1, "", "sorak: cannot open gone\\x1B]0;x\\x07.d88: "},
      {{odd}, 2, "", "sorak: odd\\x1B[31m\\x7F.d88: no disk found in the image\n"},
      {{"-o", dir, "image.d88"},
       0,
       "cutting ... out\\x07/DRIVER\ncutting ... out\\x07/MUS00\n",
       ""},
  };
  for (const auto& c : cases) {
    const auto result = Sorak(c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out.substr(0, c.out.size()), c.out);
    // An empty expected text is found in any string, so for the last case this checks nothing. The
    // first case stops before the system's own error text.
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\x1B'), std::string::npos);
  }
  // The test never made this folder: the run created it under its raw name, so escaping changes
  // only what is shown.
  EXPECT_EQ(d88test::ReadFile(File(dir + "/MUS08")), ExpectedFiles()["MUS08"]);
}

TEST_F(SafetyTest, StreamsAreReadWithinTheirCapUnderAnAddressSpaceLimit) {
  if (d88test::kSanitized) GTEST_SKIP() << "address-space limits do not hold under sanitizers";
  if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero here";
  // 700 MB of zeros as a sparse file, fed as standard input: a stream.
  const std::string zeros = File("zeros");
  { std::ofstream(zeros, std::ios::binary).put('\0'); }
  fs::resize_file(zeros, 700000000);
  d88test::WriteFile(File("MUS01"), Bytes{0x01, 0x10});
  // The cap of 1 GiB is 1073741824 bytes, so a limit of 1200000000 leaves about 126 MB for the
  // rest of the process. The last case has 700000000 bytes to read under a limit of 500000000 and
  // must report that, not crash.
  const struct {
    const char* what;
    std::vector<std::string> args;
    long long limit;
    int status;
    std::string err;
  } cases[] = {
      // The block stops one page past the cap, and grows in place.
      {"/dev/zero to the cap",
       {"/dev/zero"},
       1200000000LL,
       1,
       "sorak: /dev/zero: larger than 1 GiB on a stream that cannot seek\n"},
      {"700 MB",
       {"-"},
       1200000000LL,
       2,
       "sorak: -: disk 0 holds none of the sectors to cut; no file written\n"
       "sorak: -: sector 1/0/1/1 not found: track 2 is absent\n"},
      {"700 MB with room for less",
       {"-"},
       500000000LL,
       1,
       "sorak: -: not enough memory to read the image\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    d88test::ProcessOptions options;
    options.addressSpaceLimit = c.limit;
    if (c.args[0] == "-") options.stdinFile = zeros;
    const auto result = Sorak(c.args, options);
    // A run that died of the failed allocation would show here as a signal.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }
  EXPECT_EQ(d88test::ReadFile(File("MUS01")), (Bytes{0x01, 0x10}));
  EXPECT_EQ(Strays({"MUS01", "zeros"}), std::vector<std::string>{});
}

// Files under /proc give a size of 0 though reading them yields bytes, so the size has to come
// from the reads.
TEST_F(SafetyTest, AFileThatSaysItHoldsNothingIsMeasuredByWhatItGives) {
  if (!fs::exists("/proc/self/environ")) GTEST_SKIP() << "no /proc here";
  const Bytes header = d88test::DiskBuilder().Name("ENVIRON").DiskSize(100000).Build();
  // The environment is a row of strings that each end in a zero byte, so only bytes ending in zero
  // can come back unchanged.
  ASSERT_EQ(header.back(), 0);  // the last entry's terminator
  d88test::ProcessOptions options;
  options.ownEnvironment = true;
  options.environment = d88test::AsEnvironment(header);
  const auto result = Sorak({"/proc/self/environ"}, options);
  EXPECT_EQ(result.status, 2);
  // The warning compares the field's 100000 with the 688 bytes that were read, not with the
  // reported size of 0.
  EXPECT_EQ(result.err,
            "sorak: /proc/self/environ: disk 0 holds none of the sectors to cut; no file written\n"
            "sorak: /proc/self/environ: sector 1/0/1/1 not found: track 2 is absent\n"
            "sorak: /proc/self/environ: warning: size field 100000 larger than what the file "
            "holds from the disk's start (688)\n");
}

TEST_F(SafetyTest, ABlockDeviceHasNoSizeToCompareWith) {
  // The header claims 100,000 bytes; the file holds 4,096.
  Bytes image = d88test::DiskBuilder().Name("LOOP").DiskSize(100000).Build();
  // Zeros fill the header up to 4096 bytes, a whole number of 512-byte blocks, so the loop device
  // can show the complete file.
  image.resize(4096, 0);
  d88test::WriteFile(File("loop.d88"), image);
  const std::string device = d88test::AttachLoop(File("loop.d88"));
  if (device.empty()) GTEST_SKIP() << "no loop device here (needs root and losetup)";
  // The same bytes are read once as a file and once as a device, so the two results can differ
  // only by the kind of source.
  const auto file = Sorak({"loop.d88"});
  const auto block = Sorak({device});
  d88test::DetachLoop(device);
  const std::string none = ": disk 0 holds none of the sectors to cut; no file written\n";
  const std::string absent = ": sector 1/0/1/1 not found: track 2 is absent\n";
  EXPECT_EQ(file.status, 2);
  EXPECT_EQ(file.err, "sorak: loop.d88" + none + "sorak: loop.d88" + absent +
                          "sorak: loop.d88: warning: size field 100000 larger than what the file "
                          "holds from the disk's start (4096)\n");
  EXPECT_EQ(block.status, 2);
  // The same two lines as for the file but no size warning, because a device gives no file size to
  // hold the field against.
  EXPECT_EQ(block.err, "sorak: " + device + none + "sorak: " + device + absent);
}

#endif  // _WIN32

// The image changing between the open and the end of the reads: nothing is
// written from bytes that may be half old and half new.
TEST_F(SafetyTest, AnImageThatChangesWhileItIsReadWritesNothing) {
  const std::string path = File("image.d88");
  // Carries what was noted at the open over to RunExtraction. The test runs in-process so that it
  // can change the file between those two calls.
  cli::ImageSource source;
  int error = 0;
  D88Image image;
  ASSERT_EQ(cli::OpenImage(image, path.c_str(), &source, &error), cli::ImageOpen::kOk);
  Bytes longer = m_image;
  // One more byte changes the length too, so the change does not depend on how finely the file
  // system keeps time.
  longer.push_back(0x01);
  d88test::WriteFile(path, longer);
  RunOptions options;
  options.image = path.c_str();
  options.outputDir = m_dir.path().c_str();
  options.quiet = true;
  testing::internal::CaptureStderr();
  const int status = RunExtraction(image, source, options);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  // Captured in-process, where no text stream turns the line end into CR LF.
  EXPECT_EQ(err, "sorak: " + path + " changed while it was read; run again\n");
  // Since the output folder is the image's own folder, any file written would appear here,
  // temporary ones included.
  EXPECT_EQ(Strays({}), std::vector<std::string>{});
}

}  // namespace
