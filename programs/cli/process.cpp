/*
 * Readies the process's standard streams, so that later opens cannot land on descriptors 0 to 2.
 */
#include <cli/process.h>
#include <fcntl.h>

#include <csignal>

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace cli {

void PrepareProcess() {
#ifdef _WIN32
  SetConsoleOutputCP(CP_UTF8);
#else
  // One poll tells all three apart: a closed descriptor answers POLLNVAL.
  struct pollfd fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (poll(fds, 3, 0) >= 0) {
    for (int fd = 0; fd <= 2; ++fd) {
      if ((fds[fd].revents & POLLNVAL) == 0) continue;
      const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      // open takes the lowest free number, often fd itself, which must then stay open.
      if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
  // A write to a closed pipe now fails with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
#endif
}

}  // namespace cli
