#include <cli/stream.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#ifdef _WIN32
#include <cli/windows_text.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace cli {

namespace {

// A stream that cannot seek is read whole; past this it is refused, far
// above any real image (a 2HD disk is about 1.3 MB).
constexpr size_t kMaxStreamImage = size_t(1) << 30;
// The block grows no further: one page past the cap is room enough to see
// that a stream is longer.
constexpr size_t kStreamCapacity = kMaxStreamImage + 4096;
// The first block, and the most one read asks for.
constexpr size_t kFirstBlock = size_t(1) << 16;
constexpr size_t kReadStep = size_t(8) << 20;

}  // namespace

#ifdef _WIN32

int OpenStream(const char* path, bool nonBlocking) {
  (void)nonBlocking;
  return _wopen(Widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
int64_t ReadSome(int fd, uint8_t* dst, size_t len) {
  return _read(fd, dst, static_cast<unsigned int>(len > (1u << 30) ? (1u << 30) : len));
}
void CloseStream(int fd) { _close(fd); }
bool CanSeek(int fd) {
  return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_DISK;
}

#else

int OpenStream(const char* path, bool nonBlocking) {
  return open(path, O_RDONLY | O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0));
}
int64_t ReadSome(int fd, uint8_t* dst, size_t len) { return read(fd, dst, len); }
void CloseStream(int fd) { close(fd); }
bool CanSeek(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

#endif

int ReadFileUpTo(const char* path, size_t limit, std::vector<uint8_t>* bytes, bool nonBlocking) {
  bytes->clear();
  const int fd = OpenStream(path, nonBlocking);
  if (fd < 0) return errno != 0 ? errno : EIO;
  const int error = ReadDescriptorUpTo(fd, limit, bytes);
  CloseStream(fd);
  return error;
}

int ReadDescriptorUpTo(int fd, size_t limit, std::vector<uint8_t>* bytes) {
#ifdef _WIN32
  if (fd == 0) _setmode(0, _O_BINARY);
#endif
  // The room grows with what arrives: a cap far above the usual size (a
  // plan's MiB) costs nothing until a file comes near it.
  constexpr size_t kFirstRoom = 4096;
  bytes->assign(limit < kFirstRoom ? limit : kFirstRoom, 0);
  size_t got = 0;
  int error = 0;
  for (;;) {
    if (got == bytes->size()) {
      if (got >= limit) break;
      bytes->resize(limit - got < got ? limit : 2 * got);
    }
    const int64_t n = ReadSome(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno != 0 ? errno : EIO;
      break;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  if (error != 0) {
    bytes->clear();
    return error;
  }
  bytes->resize(got);
  return 0;
}

StreamBytes::~StreamBytes() { std::free(m_data); }

StreamBytes::StreamBytes(StreamBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

StreamBytes& StreamBytes::operator=(StreamBytes&& other) noexcept {
  if (this != &other) {
    std::free(m_data);
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
  }
  return *this;
}

void StreamBytes::clear() {
  std::free(m_data);
  m_data = nullptr;
  m_size = 0;
}

int StreamBytes::ReadAll(int fd) {
  clear();
  // realloc, not a vector: a vector's growth copies into zeroed memory and
  // holds both blocks at once (2 GiB resident on the way to 1 GiB), where
  // the C library moves a large block by remapping its pages, and no page
  // is touched before a read fills it.
  uint8_t* block = nullptr;
  size_t capacity = 0;
  size_t size = 0;
  for (;;) {
    if (size == capacity) {
      if (capacity == kStreamCapacity) break;
      const size_t grown = capacity == 0
                               ? kFirstBlock
                               : (capacity > kStreamCapacity / 2 ? kStreamCapacity : capacity * 2);
      void* moved = std::realloc(block, grown);
      if (moved == nullptr) {
        std::free(block);
        return ENOMEM;
      }
      block = static_cast<uint8_t*>(moved);
      capacity = grown;
    }
    const size_t want = capacity - size < kReadStep ? capacity - size : kReadStep;
    const int64_t n = ReadSome(fd, block + size, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno != 0 ? errno : EIO;
      std::free(block);
      return error;
    }
    if (n == 0) break;
    size += size_t(n);
    if (size > kMaxStreamImage) break;
  }
  if (size > kMaxStreamImage) {
    std::free(block);
    return EFBIG;
  }
  // Giving back the tail never moves the block; should it fail, the larger
  // block serves as well.
  if (size > 0 && size < capacity) {
    void* fitted = std::realloc(block, size);
    if (fitted != nullptr) block = static_cast<uint8_t*>(fitted);
  }
  if (size == 0) {
    std::free(block);
    block = nullptr;
  }
  m_data = block;
  m_size = size;
  return 0;
}

}  // namespace cli
