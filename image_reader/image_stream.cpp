#include <d88reader/detail/image_stream.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>

#include <string>
#else
#include <unistd.h>
#endif

namespace d88reader {
namespace detail {

namespace {

constexpr int64_t kMaxPosition = INT64_MAX;

#ifdef _WIN32
// Paths come as UTF-8, so that names in any script open; bytes that are not
// UTF-8 are taken as the system's code page, as _open reads them.
int OpenForReading(const char* path) {
  const int flags = _O_RDONLY | _O_BINARY | _O_NOINHERIT;
  const int wide = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (wide > 0) {
    // Most paths fit on the stack: opening allocates nothing then.
    wchar_t small[512];
    std::wstring large;
    wchar_t* name = small;
    if (wide > 512) {
      large.assign(static_cast<size_t>(wide), L'\0');
      name = &large[0];
    }
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, name, wide) == wide) {
      return _wopen(name, flags);
    }
  }
  return _open(path, flags);
}
void CloseFile(int fd) { _close(fd); }
// Reads up to len bytes at pos; returns the bytes read, 0 at the end, -1 on error.
int64_t ReadSome(int fd, int64_t pos, uint8_t* dst, int64_t len) {
  // With a valid descriptor and a position of 0 or more, a seek fails only
  // past the largest position the system allows: past the end of any file.
  if (_lseeki64(fd, pos, SEEK_SET) != pos) return errno == EINVAL ? 0 : -1;
  const unsigned int chunk = len > (1 << 30) ? (1u << 30) : static_cast<unsigned int>(len);
  return _read(fd, dst, chunk);
}
// What the descriptor is: -1 a folder, else the size of a regular file, or
// -2 when the size says nothing (a device, a pipe, a failed stat).
int64_t Examine(int fd) {
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0) return -2;
  if ((st.st_mode & _S_IFMT) == _S_IFDIR) return -1;
  return (st.st_mode & _S_IFMT) == _S_IFREG ? int64_t(st.st_size) : -2;
}
#else
int OpenForReading(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }
void CloseFile(int fd) { close(fd); }
// One system call: the position moves with no seek of its own.
int64_t ReadSome(int fd, int64_t pos, uint8_t* dst, int64_t len) {
  const size_t chunk = len > (1 << 30) ? size_t(1) << 30 : static_cast<size_t>(len);
  return pread(fd, dst, chunk, static_cast<off_t>(pos));
}
int64_t Examine(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -2;
  if (S_ISDIR(st.st_mode)) return -1;
  return S_ISREG(st.st_mode) ? int64_t(st.st_size) : -2;
}
#endif

int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }

// A buffer's size as a position: where size_t is 32 bits (WebAssembly) it
// always fits, and comparing it with INT64_MAX would be a warning.
template <typename Size>
int64_t SizeAsPosition(Size size) {
  if constexpr (sizeof(Size) >= sizeof(int64_t)) {
    return size > Size(kMaxPosition) ? kMaxPosition : int64_t(size);
  } else {
    return int64_t(size);
  }
}

}  // namespace

ImageStream::~ImageStream() { Close(); }

bool ImageStream::Open(const char* path) {
  Close();
  if (path == nullptr) {
    m_error = EINVAL;
    return false;
  }
  const int fd = OpenForReading(path);
  if (fd < 0) {
    m_error = errno != 0 ? errno : ENOENT;
    return false;
  }
  // A directory opens for reading on some systems but holds no image bytes.
  const int64_t size = Examine(fd);
  if (size == -1) {
    CloseFile(fd);
    m_error = EISDIR;
    return false;
  }
  m_fd = fd;
  // A regular file's size is its end as the scan meets it, so the scan
  // needs no read past the last disk to learn that nothing follows.
  // (Files of /proc say 0 whatever they hold: only a size above 0 counts.)
  if (size > 0) m_fileEnd = size;
  return true;
}

bool ImageStream::OpenMemory(const uint8_t* data, size_t size) {
  Close();
  if (data == nullptr && size != 0) {
    m_error = EINVAL;
    return false;
  }
  // An empty buffer may come as a null pointer (an empty vector's data()),
  // yet it is an image like an empty file.
  static const uint8_t kEmpty = 0;
  m_memory = data != nullptr ? data : &kEmpty;
  m_view = m_memory;
  m_viewStart = 0;
  m_viewLength = SizeAsPosition(size);
  return true;
}

void ImageStream::Close() {
  if (m_fd >= 0) CloseFile(m_fd);
  m_fd = -1;
  m_memory = nullptr;
  m_error = 0;
  m_view = m_window;
  m_viewStart = 0;
  m_viewLength = 0;
  m_knownEnd = 0;
  m_fileEnd = -1;
}

void ImageStream::DropWindow() {
  if (m_fd < 0) return;  // bytes in memory do not change
  m_viewLength = 0;
  m_knownEnd = 0;
  m_fileEnd = -1;
}

int64_t ImageStream::ReadFromFile(int64_t pos, uint8_t* dst, int64_t len) {
  int64_t got = 0;
  while (got < len) {
    const int64_t n = ReadSome(m_fd, pos + got, dst + got, len - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      m_error = errno != 0 ? errno : EIO;
      break;
    }
    if (n == 0) {
      // The end is known exactly only where the bytes before it were seen.
      if (got > 0 || pos == m_knownEnd) m_fileEnd = pos + got;
      break;
    }
    got += n;
  }
  if (got > 0 && pos + got > m_knownEnd) m_knownEnd = pos + got;
  return got;
}

bool ImageStream::Refill(int64_t pos, int64_t len) {
  m_viewStart = pos;
  m_viewLength = 0;
  if (m_fileEnd >= 0 && pos >= m_fileEnd) return false;
  m_viewLength = ReadFromFile(pos, m_window, Min(Min(len, kWindowSize), kMaxPosition - pos));
  return m_viewLength > 0;
}

int64_t ImageStream::ReadAtSlow(int64_t pos, uint8_t* dst, int64_t len) {
  if (!IsOpen() || pos < 0 || len <= 0) return 0;
  len = Min(len, kMaxPosition - pos);
  if (len <= 0) return 0;
  if (m_memory != nullptr) {
    if (pos >= m_viewLength) return 0;
    const int64_t n = Min(len, m_viewLength - pos);
    std::memcpy(dst, m_memory + pos, static_cast<size_t>(n));
    return n;
  }
  int64_t done = 0;
  while (done < len) {
    const int64_t at = pos + done;
    const int64_t want = len - done;
    if (at >= m_viewStart && at - m_viewStart < m_viewLength) {
      const int64_t n = Min(want, m_viewLength - (at - m_viewStart));
      std::memcpy(dst + done, m_window + (at - m_viewStart), static_cast<size_t>(n));
      done += n;
      continue;
    }
    if (want >= kWindowSize) {
      // A read as large as the window gains nothing from passing through it.
      return done + ReadFromFile(at, dst + done, want);
    }
    if (!Refill(at, kWindowSize)) break;
  }
  return done;
}

const uint8_t* ImageStream::PeekSlow(int64_t pos, int64_t len, int64_t anchor) {
  if (m_fd < 0 || pos < 0 || len <= 0 || len > kWindowSize || len > kMaxPosition - pos) {
    return nullptr;
  }
  int64_t start = pos;
  int64_t want = kWindowSize;
  if (anchor >= 0 && anchor <= pos && pos - anchor <= kWindowSize - len) {
    start = anchor;
  } else if (anchor >= 0) {
    // Far from where the walk began: the bytes around it are most likely
    // skipped data (a chain of long junk sectors), not worth a window.
    want = Min(len + kSmallRead, kWindowSize);
  }
  Refill(start, want);
  if (pos - start > m_viewLength - len) return nullptr;
  return m_window + (pos - start);
}

bool ImageStream::HoldsByte(int64_t pos) {
  if (pos < m_knownEnd) return true;
  if (m_fileEnd >= 0) return pos < m_fileEnd;
  uint8_t byte;
  return ReadFromFile(pos, &byte, 1) == 1;
}

int64_t ImageStream::Held(int64_t pos, int64_t len) {
  if (!IsOpen() || pos < 0 || len <= 0) return 0;
  len = Min(len, kMaxPosition - pos);
  if (len <= 0) return 0;
  if (m_memory != nullptr) return pos >= m_viewLength ? 0 : Min(len, m_viewLength - pos);
  const int64_t end = pos + len;
  if (HoldsByte(end - 1)) return len;
  // The file ends inside the range: every byte before lo is there, the one
  // at hi is not. A file has no gaps, so halving finds its end.
  int64_t lo = pos > m_knownEnd ? pos : m_knownEnd;
  int64_t hi = end - 1;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (HoldsByte(mid)) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo - pos;
}

}  // namespace detail
}  // namespace d88reader
