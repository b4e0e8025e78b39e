/*
 * Orders stderr lines after pending stdout text and reports output that could not be written;
 * FinishStandardOutput closes stdout, so it must come last.
 */
#include <cli/identity.h>
#include <cli/standard_output.h>

#include <cerrno>
#include <cstdio>

namespace cli {

void Warn(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
}

bool FinishStandardOutput(const char* program) {
  errno = 0;
  bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
  int error = errno;
  errno = 0;
  if (std::fclose(stdout) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) return true;
  // The stream's error flag may stem from an earlier write, leaving errno 0 here; EIO then stands
  // in.
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
               ErrorText(error != 0 ? error : EIO).c_str());
  return false;
}

}  // namespace cli
