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

// Files by UTF-8 path, so that non-ASCII names work on Windows too.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> ReadBytes(const std::string& path);
bool PathExists(const std::string& path);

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
