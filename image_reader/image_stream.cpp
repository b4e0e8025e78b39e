#include <d88reader/detail/image_stream.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
int OpenForReading(const char* path) { return _open(path, _O_RDONLY | _O_BINARY); }
void CloseFile(int fd) { _close(fd); }
// Reads up to len bytes at pos; returns the bytes read, 0 at the end, -1 on error.
int64_t ReadSome(int fd, int64_t pos, uint8_t* dst, int64_t len) {
  if (_lseeki64(fd, pos, SEEK_SET) != pos) return -1;
  const unsigned int chunk = len > (1 << 30) ? (1u << 30) : static_cast<unsigned int>(len);
  return _read(fd, dst, chunk);
}
bool IsDirectory(int fd) {
  struct _stat64 st;
  return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}
#else
int OpenForReading(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }
void CloseFile(int fd) { close(fd); }
// One system call: the position moves with no seek of its own.
int64_t ReadSome(int fd, int64_t pos, uint8_t* dst, int64_t len) {
  const size_t chunk = len > (1 << 30) ? size_t(1) << 30 : static_cast<size_t>(len);
  return pread(fd, dst, chunk, static_cast<off_t>(pos));
}
bool IsDirectory(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}
#endif

}  // namespace

ImageStream::~ImageStream() { Close(); }

bool ImageStream::Open(const char* path) {
  Close();
  const int fd = OpenForReading(path);
  if (fd < 0) return false;
  // A directory opens for reading on some systems but holds no image bytes.
  if (IsDirectory(fd)) {
    CloseFile(fd);
    return false;
  }
  m_fd = fd;
  m_windowLength = 0;
  return true;
}

void ImageStream::Close() {
  if (m_fd >= 0) CloseFile(m_fd);
  m_fd = -1;
  m_windowLength = 0;
}

int64_t ImageStream::ReadFromFile(int64_t pos, uint8_t* dst, int64_t len) {
  int64_t got = 0;
  while (got < len) {
    const int64_t n = ReadSome(m_fd, pos + got, dst + got, len - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  return got;
}

int64_t ImageStream::ReadAtSlow(int64_t pos, uint8_t* dst, int64_t len) {
  if (m_fd < 0 || pos < 0 || len <= 0) return 0;
  int64_t done = 0;
  while (done < len) {
    const int64_t at = pos + done;
    const int64_t want = len - done;
    if (at >= m_windowStart && at < m_windowStart + m_windowLength) {
      const int64_t inWindow = m_windowStart + m_windowLength - at;
      const int64_t n = want < inWindow ? want : inWindow;
      std::memcpy(dst + done, m_window + (at - m_windowStart), static_cast<size_t>(n));
      done += n;
      continue;
    }
    if (want >= kWindowSize) {
      // A read as large as the window gains nothing from passing through it.
      const int64_t n = ReadFromFile(at, dst + done, want);
      return done + n;
    }
    m_windowStart = at;
    m_windowLength = ReadFromFile(at, m_window, kWindowSize);
    if (m_windowLength == 0) break;
  }
  return done;
}

const uint8_t* ImageStream::PeekSlow(int64_t pos, int64_t len, int64_t anchor) {
  if (m_fd < 0 || pos < 0 || len <= 0 || len > kWindowSize) return nullptr;
  const int64_t start =
      anchor >= 0 && anchor <= pos && pos + len - anchor <= kWindowSize ? anchor : pos;
  m_windowStart = start;
  m_windowLength = ReadFromFile(start, m_window, kWindowSize);
  if (pos + len > start + m_windowLength) return nullptr;
  return m_window + (pos - start);
}
