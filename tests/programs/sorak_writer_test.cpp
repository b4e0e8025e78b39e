// The writer at its edge, with sorak as a process: a signal while a file is
// written, two runs into one folder, a run that waits for another's lock,
// and the mode of a file that is replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "sorak_outputs.h"
#include "test_files.h"

#ifdef __linux__
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>
#endif

namespace {

#ifdef __linux__

namespace fs = std::filesystem;
using d88test::Bytes;
using sorak_test::ExpectedFiles;
using sorak_test::kNames;

// The standard image with every data byte inverted: each of its ten files
// differs from the standard image's in every byte.
Bytes InvertedImage() {
  d88test::DiskBuilder disk;
  disk.Name("INVERTED");
  for (int c = 0; c < 80; ++c) {
    for (int h = 0; h < 2; ++h) {
      std::vector<d88test::Sector> sectors = d88test::StandardTrack(c, h, 16, 1);
      for (d88test::Sector& sector : sectors) {
        for (uint8_t& byte : sector.data) byte = uint8_t(~byte);
      }
      disk.Track(2 * c + h, sectors);
    }
  }
  return disk.Build();
}

std::map<std::string, Bytes> InvertedFiles() {
  std::map<std::string, Bytes> files = ExpectedFiles();
  for (auto& [name, bytes] : files) {
    for (uint8_t& byte : bytes) byte = uint8_t(~byte);
  }
  return files;
}

// sorak started in dir with args; standard output and error to files there
// (outside the output folder). With `traced`, the child stops at its exec
// for this process to trace; with `ignoreHangup`, it starts with SIGHUP
// ignored, as under nohup.
pid_t StartSorak(const std::string& dir, const std::vector<std::string>& args,
                 const std::string& log, bool traced = false, bool ignoreHangup = false) {
  std::vector<std::string> storage = {SORAK_EXE};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  const std::string out = log + ".out";
  const std::string err = log + ".err";
  const pid_t pid = fork();
  if (pid == 0) {
    // The test's own dispositions (a background job ignores SIGINT) must
    // not decide what the child does.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
    if (ignoreHangup) std::signal(SIGHUP, SIG_IGN);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || in < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    if (traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    execv(SORAK_EXE, argv.data());
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid, int flags = 0) {
  int status = 0;
  while (waitpid(pid, &status, flags) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(Out());
    d88test::WriteFile(m_dir.File("a.d88"), d88test::StandardDisk(80, 2, 16, 1).Build());
    d88test::WriteFile(m_dir.File("b.d88"), InvertedImage());
  }
  std::string Out() const { return m_dir.File("out"); }
  std::string OutFile(const std::string& name) const { return Out() + "/" + name; }
  // The names in the output folder.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Out())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> AllNames() const {
    return std::vector<std::string>(std::begin(kNames), std::end(kNames));
  }

  d88test::TempDir m_dir;
};

// Traces the child system call by system call until `temp` exists, then
// leaves it stopped by SIGSTOP, untraced, with the file still there; false
// if it never appeared or the child cannot be traced here.
bool StopWhenItAppears(pid_t pid, const std::string& temp) {
  int status = Wait(pid);
  if (!WIFSTOPPED(status)) return false;  // exited: tracing is refused here
  ptrace(PTRACE_SETOPTIONS, pid, nullptr,
         reinterpret_cast<void*>(long(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)));
  int deliver = 0;
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(long(deliver))) != 0) {
      return false;
    }
    status = Wait(pid);
    if (!WIFSTOPPED(status)) return false;
    deliver = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
      continue;
    }
    if (access(temp.c_str(), F_OK) == 0) break;
  }
  // Stopped in a system call with the file there: a SIGSTOP is taken on the
  // way back to user space, before the next line of sorak runs.
  kill(pid, SIGSTOP);
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  status = Wait(pid);
  while (WIFSTOPPED(status) && WSTOPSIG(status) != SIGSTOP) {
    ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(long(WSTOPSIG(status))));
    status = Wait(pid);
  }
  if (!WIFSTOPPED(status)) return false;
  ptrace(PTRACE_DETACH, pid, nullptr, reinterpret_cast<void*>(long(SIGSTOP)));
  status = Wait(pid, WUNTRACED);
  return WIFSTOPPED(status) && access(temp.c_str(), F_OK) == 0;
}

TEST_F(WriterTest, ASignalMidWriteRemovesTheTemporaryFileAndEndsTheRunByIt) {
  const Bytes old = {'o', 'l', 'd', 0x03};
  const struct {
    int sig;
    bool ignoreHangup;
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGHUP, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.ignoreHangup ? " (ignored)" : ""));
    fs::remove_all(Out());
    fs::create_directory(Out());
    d88test::WriteFile(OutFile("MUS03"), old);
    const pid_t pid = StartSorak(m_dir.path(), {"-q", "-o", "out", "a.d88"}, m_dir.File("log"),
                                 true, c.ignoreHangup);
    ASSERT_GT(pid, 0);
    const std::string temp = OutFile(".MUS03.sorak-" + std::to_string(pid) + "-0");
    if (!StopWhenItAppears(pid, temp)) {
      kill(pid, SIGKILL);
      Wait(pid);
      GTEST_SKIP() << "the child cannot be traced here";
    }
    // Held with MUS03's temporary file open: DRIVER to MUS02 are in place.
    kill(pid, c.sig);
    kill(pid, SIGCONT);
    const int status = Wait(pid);
    const auto expected = ExpectedFiles();
    if (c.ignoreHangup) {
      // An ignored signal stays ignored: the run goes on to the end.
      ASSERT_TRUE(WIFEXITED(status)) << "killed by " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(Names(), AllNames());
      for (const auto& [name, bytes] : expected) EXPECT_EQ(d88test::ReadFile(OutFile(name)), bytes);
      continue;
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), c.sig);
    EXPECT_EQ(Slurp(m_dir.File("log.err")), "");
    EXPECT_EQ(Names(), (std::vector<std::string>{"DRIVER", "MUS00", "MUS01", "MUS02", "MUS03"}));
    for (const char* name : {"DRIVER", "MUS00", "MUS01", "MUS02"}) {
      EXPECT_EQ(d88test::ReadFile(OutFile(name)), expected.at(name)) << name;
    }
    EXPECT_EQ(d88test::ReadFile(OutFile("MUS03")), old);
  }
}

// Whether /proc/locks shows pid waiting for a flock.
bool WaitsForALock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::string line;
  const std::string who = " " + std::to_string(pid) + " ";
  while (std::getline(locks, line)) {
    if (line.find("-> FLOCK") != std::string::npos && line.find(who) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST_F(WriterTest, ARunWaitsSilentlyWhileTheFolderIsLocked) {
  if (!fs::exists("/proc/locks")) GTEST_SKIP() << "no /proc/locks here";
  for (bool interrupt : {false, true}) {
    SCOPED_TRACE(interrupt ? "then SIGINT" : "then the lock let go");
    fs::remove_all(Out());
    fs::create_directory(Out());
    const int held = open(Out().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const pid_t pid = StartSorak(m_dir.path(), {"-o", "out", "a.d88"}, m_dir.File("log"));
    ASSERT_GT(pid, 0);
    bool waiting = false;
    for (int i = 0; i < 2000 && !waiting; ++i) {
      waiting = WaitsForALock(pid);
      if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Waiting, it has written nothing, not even a temporary file.
    EXPECT_TRUE(waiting);
    EXPECT_EQ(Names(), std::vector<std::string>{});
    EXPECT_EQ(Slurp(m_dir.File("log.err")), "");
    if (interrupt) {
      // No temporary file yet: the signal ends the run at once.
      kill(pid, SIGINT);
      const int status = Wait(pid);
      close(held);
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), SIGINT);
      EXPECT_EQ(Names(), std::vector<std::string>{});
      continue;
    }
    close(held);
    const int status = Wait(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Slurp(m_dir.File("log.err")), "");
    EXPECT_EQ(Slurp(m_dir.File("log.out")), sorak_test::Progress("out/"));
    EXPECT_EQ(Names(), AllNames());
    for (const auto& [name, bytes] : ExpectedFiles()) {
      EXPECT_EQ(d88test::ReadFile(OutFile(name)), bytes);
    }
  }
}

TEST_F(WriterTest, TwoRunsIntoOneFolderLeaveOneRunsWholeSet) {
  const auto a = ExpectedFiles();
  const auto b = InvertedFiles();
  // Two spellings of the folder: the lock is the folder's, not the name's.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const pid_t first = StartSorak(m_dir.path(), {"-q", "-o", "out", "a.d88"}, m_dir.File("a"));
    const pid_t second = StartSorak(m_dir.path(), {"-q", "-o", "./out/", "b.d88"}, m_dir.File("b"));
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    const int firstStatus = Wait(first);
    const int secondStatus = Wait(second);
    ASSERT_TRUE(WIFEXITED(firstStatus) && WIFEXITED(secondStatus));
    EXPECT_EQ(WEXITSTATUS(firstStatus), 0) << Slurp(m_dir.File("a.err"));
    EXPECT_EQ(WEXITSTATUS(secondStatus), 0) << Slurp(m_dir.File("b.err"));
    ASSERT_EQ(Names(), AllNames());
    const bool fromA = d88test::ReadFile(OutFile("DRIVER")) == a.at("DRIVER");
    for (const auto& [name, bytes] : fromA ? a : b) {
      EXPECT_EQ(d88test::ReadFile(OutFile(name)), bytes) << name << " is from the other run";
    }
  }
}

TEST_F(WriterTest, AReplacedFileKeepsItsModeWithoutSetIdBits) {
  const mode_t mask = umask(022);
  umask(mask);
  const struct {
    const char* name;
    mode_t before;
    mode_t after;
  } cases[] = {
      {"DRIVER", 0600, 0600}, {"MUS00", 0751, 0751}, {"MUS01", 04755, 0755},
      {"MUS02", 02770, 0770}, {"MUS03", 0444, 0444}, {"MUS04", 0640, 0640},
  };
  for (const auto& c : cases) {
    d88test::WriteFile(OutFile(c.name), Bytes{0x01});
    ASSERT_EQ(chmod(OutFile(c.name).c_str(), c.before), 0);
  }
  const auto result = d88test::RunProcess(SORAK_EXE, {"-q", "-o", "out", "a.d88"}, m_dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  for (const auto& c : cases) {
    struct stat st;
    ASSERT_EQ(stat(OutFile(c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after) << c.name;
    EXPECT_EQ(d88test::ReadFile(OutFile(c.name)), ExpectedFiles().at(c.name)) << c.name;
  }
  // A new file gets what the umask leaves of 0666.
  struct stat fresh;
  ASSERT_EQ(stat(OutFile("MUS08").c_str(), &fresh), 0);
  EXPECT_EQ(fresh.st_mode & 07777, 0666 & ~mask);
}

#endif  // __linux__

}  // namespace
