/*
 * Gives tests temporary folders, byte-exact file access and child processes whose output is
 * captured. RunProcess has one body for Windows and one for POSIX; unless the options redirect it,
 * output goes to files in a TempDir of the call's own, which Slurp reads back once the child has
 * ended. Because these are files and not pipes, a child that prints a lot cannot block while the
 * parent waits for it. The loop device helpers are built on RunProcess and exist only outside
 * Windows.
 */
#include "test_files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace fs = std::filesystem;

namespace d88test {

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The clock value keeps separate test processes apart and the counter keeps folders within one
// process apart. create_directory returns false for a folder that already exists, so a taken name
// is never shared; the next attempt uses a new number.
TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("sorak-test-" + std::to_string(stamp) + "-" +
                                                      std::to_string(counter.fetch_add(1)));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      m_path = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

// Uses the error_code overload so that a folder that cannot be removed does not throw out of the
// destructor, which would end the program.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

std::string TempDir::File(const std::string& name) const {
  return (fs::path(m_path) / name).string();
}

std::string Lines(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '\n') {
      out += kLineEnd;
    } else {
      out += ch;
    }
  }
  return out;
}

ProcessResult RunProcess(const std::string& exe, const std::vector<std::string>& args,
                         const std::string& cwd, bool mergeErr) {
  ProcessOptions options;
  options.mergeErr = mergeErr;
  return RunProcess(exe, args, cwd, options);
}

// Takes the path as UTF-8, so names outside the Windows code page work too. An existing file is
// replaced.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(fs::u8path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as empty; PathExists tells the two cases apart. The streambuf
// iterators keep whitespace, which formatted extraction would skip.
std::vector<unsigned char> ReadBytes(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>());
}

// Looks at the link itself, so a dangling symlink counts as existing. A failed query counts as
// absent.
bool PathExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(fs::u8path(path), ec));
}

#ifdef _WIN32

namespace {

std::string Quote(const std::string& arg) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (char ch : arg) {
    if (ch == '\\') {
      ++backslashes;
      continue;
    }
    if (ch == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += ch;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

// The length -1 makes the count include the terminating NUL, which the resize drops again.
std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &out[0], n);
  out.resize(size_t(n - 1));
  return out;
}

// The TRUE makes the handle inheritable, without which the child could not use it as a standard
// stream.
HANDLE OpenCapture(const std::string& path) {
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE OpenInput(const std::string& path) {
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProcessResult RunProcess(const std::string& exe, const std::vector<std::string>& args,
                         const std::string& cwd, const ProcessOptions& options) {
  TempDir capture;
  const std::string outPath = options.stdoutFile.empty() ? capture.File("out") : options.stdoutFile;
  const std::string errPath = capture.File("err");
  // Paths from the build are Unix paths when cross-built for Wine, whose Z:
  // drive is the Unix root.
  std::string program = exe;
  if (!program.empty() && program[0] == '/') program = "Z:" + program;
  for (char& ch : program) {
    if (ch == '/') ch = '\\';
  }
  std::string command = Quote(program);
  for (const std::string& arg : args) command += " " + Quote(arg);

  ProcessResult result;
  {
    HANDLE out = OpenCapture(outPath);
    // Sharing one handle gives both streams one file position, so their output interleaves instead
    // of overwriting. It must then be closed only once, as below.
    HANDLE err = options.mergeErr ? out : OpenCapture(errPath);
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE feed = INVALID_HANDLE_VALUE;
    if (!options.stdinFile.empty()) {
      in = OpenInput(options.stdinFile);
    } else if (options.stdinPipe) {
      SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
      // The write end must not be inherited: a child holding its own copy would never see the end
      // of its input.
      if (CreatePipe(&in, &feed, &sa, 0)) SetHandleInformation(feed, HANDLE_FLAG_INHERIT, 0);
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    std::wstring line = Wide(command);
    // CreateProcessW may write to the command line, so it gets a mutable, NUL-terminated buffer.
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    const std::wstring folder = Wide(cwd);
    if (CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(),
                       &si, &pi)) {
      // The pipe is fed only once the child runs, since input larger than the pipe's buffer needs
      // a reader. Closing the write end then signals end of input.
      if (feed != INVALID_HANDLE_VALUE) {
        DWORD wrote = 0;
        ::WriteFile(feed, options.stdinData.data(), DWORD(options.stdinData.size()), &wrote,
                    nullptr);
        CloseHandle(feed);
        feed = INVALID_HANDLE_VALUE;
      }
      WaitForSingleObject(pi.hProcess, INFINITE);
      DWORD code = 0;
      if (GetExitCodeProcess(pi.hProcess, &code)) result.status = int(code);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    if (feed != INVALID_HANDLE_VALUE) CloseHandle(feed);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    CloseHandle(out);
    if (!options.mergeErr) CloseHandle(err);
  }
  if (options.stdoutFile.empty()) result.out = Slurp(outPath);
  if (!options.mergeErr) result.err = Slurp(errPath);
  return result;
}

#else

ProcessResult RunProcess(const std::string& exe, const std::vector<std::string>& args,
                         const std::string& cwd, const ProcessOptions& options) {
  // A child that stops reading must not kill the test with SIGPIPE.
  static const bool ignored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignored;
  TempDir capture;
  const std::string outPath = options.stdoutFile.empty() ? capture.File("out") : options.stdoutFile;
  const std::string errPath = capture.File("err");
  // The argument and environment arrays are built before the fork so that the child need not
  // allocate. They borrow their strings from the parameters, which outlive the call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : options.environment) {
    envp.push_back(const_cast<char*>(entry.c_str()));
  }
  envp.push_back(nullptr);

  int feed[2] = {-1, -1};
  if (options.stdinPipe && pipe(feed) != 0) return ProcessResult();
  int broken[2] = {-1, -1};
  if (options.stdoutBrokenPipe) {
    if (pipe(broken) != 0) return ProcessResult();
    // With the read end gone before the fork, the child's first write to stdout finds no reader.
    close(broken[0]);
  }

  ProcessResult result;
  const pid_t pid = fork();
  if (pid == 0) {
    // Ignored signals stay ignored across exec, so the program would otherwise inherit the SIG_IGN
    // set above.
    std::signal(SIGPIPE, SIG_DFL);
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_DFL);
#endif
    // A stdoutFile given by the caller is opened without O_CREAT or O_TRUNC: it must already
    // exist, and it may be a device.
    const int out =
        options.stdoutBrokenPipe
            ? broken[1]
            : open(outPath.c_str(),
                   options.stdoutFile.empty() ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = -1;
    if (options.stdinPipe) {
      // The child's own copy of the write end would keep its stdin from ever reaching the end.
      close(feed[1]);
      in = feed[0];
    } else {
      in = open(options.stdinFile.empty() ? "/dev/null" : options.stdinFile.c_str(), O_RDONLY);
    }
    // Failures in the child's setup or exec show up as status 127. _exit avoids running the
    // parent's exit handlers and flushing its stdio buffers a second time.
    if (out < 0 || err < 0 || in < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(options.mergeErr ? out : err, 2);
    for (int fd : {in, out, err}) {
      if (fd > 2) close(fd);
    }
    // Follows the dup2 calls, so listing 0, 1 or 2 leaves the program without that stream.
    for (int fd : options.closed) close(fd);
    // A negative value means no limit, while 0 is a real one. Limits carry over exec.
    if (options.fileSizeLimit >= 0) {
      struct rlimit limit;
      limit.rlim_cur = rlim_t(options.fileSizeLimit);
      limit.rlim_max = rlim_t(options.fileSizeLimit);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    if (options.addressSpaceLimit >= 0) {
      struct rlimit limit;
      limit.rlim_cur = rlim_t(options.addressSpaceLimit);
      limit.rlim_max = rlim_t(options.addressSpaceLimit);
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    if (options.ownEnvironment) {
      execve(exe.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    // Neither exec call searches PATH, and a relative exe is resolved against cwd because chdir
    // has already happened.
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  if (options.stdoutBrokenPipe) close(broken[1]);
  if (options.stdinPipe) {
    // Once the parent drops its read end, a child that exits early makes write fail with EPIPE,
    // which ends the loop, rather than block forever.
    close(feed[0]);
    if (pid > 0) {
      size_t done = 0;
      while (done < options.stdinData.size()) {
        const ssize_t n =
            write(feed[1], options.stdinData.data() + done, options.stdinData.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
      }
    }
    close(feed[1]);
  }
  if (pid > 0) {
    int status = 0;
    pid_t waited;
    // A signal handled by the test may interrupt the wait; giving up there would leave the child
    // unreaped and its output incomplete.
    do {
      waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (waited == pid && WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  if (options.stdoutFile.empty() && !options.stdoutBrokenPipe) result.out = Slurp(outPath);
  if (!options.mergeErr) result.err = Slurp(errPath);
  return result;
}

// Splits a block of NUL-terminated entries: "A=1\0B=2\0" gives two, as the last NUL opens no new
// entry. Empty input gives a single empty string.
std::vector<std::string> AsEnvironment(const std::vector<unsigned char>& bytes) {
  std::vector<std::string> entries(1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != 0) {
      entries.back() += char(bytes[i]);
    } else if (i + 1 < bytes.size()) {
      entries.emplace_back();
    }
  }
  return entries;
}

// Returns the device name, or an empty string when not root or when losetup fails. The path
// travels as the shell's $0, so it needs no escaping. A device returned here stays attached until
// DetachLoop is called.
std::string AttachLoop(const std::string& path) {
  if (geteuid() != 0) return "";
  const ProcessResult result = RunProcess(
      "/bin/sh", {"-c", "losetup --find --show --read-only \"$0\" 2>/dev/null", path}, "/");
  if (result.status != 0 || result.out.empty()) return "";
  return result.out.substr(0, result.out.find('\n'));
}

void DetachLoop(const std::string& device) {
  RunProcess("/bin/sh", {"-c", "losetup -d \"$0\"", device}, "/");
}

#endif

}  // namespace d88test
