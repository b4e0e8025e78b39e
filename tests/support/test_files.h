// Temporary folders and child processes for tests, on POSIX and Windows.
#ifndef SORAK_TESTS_SUPPORT_TEST_FILES_H
#define SORAK_TESTS_SUPPORT_TEST_FILES_H

#include <string>
#include <vector>

namespace d88test {

// A fresh, empty folder that is removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string File(const std::string& name) const;

 private:
  std::string m_path;
};

struct ProcessResult {
  int status = -1;  // exit status; -1 if it did not exit normally
  int signal = 0;   // the signal that ended it, if one did (POSIX only)
  std::string out;
  std::string err;
};

// Runs exe with args in folder cwd, capturing both output streams; with
// mergeErr, standard error goes to the same capture as standard output.
ProcessResult RunProcess(const std::string& exe, const std::vector<std::string>& args,
                         const std::string& cwd, bool mergeErr = false);

// How the child's standard streams and limits are set up. Arguments and
// paths are UTF-8 (on Windows passed on as wide strings).
struct ProcessOptions {
  bool mergeErr = false;
  std::string stdinFile;   // standard input from this file (else the null device)
  bool stdinPipe = false;  // standard input a pipe fed with stdinData, then closed
  std::string stdinData;
  std::string stdoutFile;            // standard output to this file (e.g. /dev/full), not captured
  bool stdoutBrokenPipe = false;     // standard output a pipe whose reading end is closed
  std::vector<int> closed;           // descriptors (0, 1, 2) closed in the child (POSIX only)
  long long fileSizeLimit = -1;      // RLIMIT_FSIZE in bytes (POSIX only)
  long long addressSpaceLimit = -1;  // RLIMIT_AS in bytes (POSIX only)
  // The child's whole environment, one string each (POSIX only), instead of
  // the test's own; its bytes are what the child's /proc/self/environ shows.
  bool ownEnvironment = false;
  std::vector<std::string> environment;
};
ProcessResult RunProcess(const std::string& exe, const std::vector<std::string>& args,
                         const std::string& cwd, const ProcessOptions& options);

#ifndef _WIN32
// bytes as the entries of a child's environment (ProcessOptions'
// environment): execve copies them as given, so the child's
// /proc/self/environ, a regular file whose status says 0 bytes, holds
// exactly bytes. They must end in a zero byte, the last entry's end.
std::vector<std::string> AsEnvironment(const std::vector<unsigned char>& bytes);

// Attaches a read-only loop device to the file path (root and losetup
// needed); the device's name, or "" if there is none to be had.
std::string AttachLoop(const std::string& path);
void DetachLoop(const std::string& device);
#endif

// Files by UTF-8 path, so that non-ASCII names work on Windows too.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> ReadBytes(const std::string& path);
bool PathExists(const std::string& path);

// Built with AddressSanitizer, whose shadow memory no address-space limit
// leaves room for: tests under RLIMIT_AS skip then.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The platform's line end, as text streams write "\n".
#ifdef _WIN32
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

// text with every "\n" written as the platform's line end.
std::string Lines(const std::string& text);

}  // namespace d88test

#endif  // SORAK_TESTS_SUPPORT_TEST_FILES_H
