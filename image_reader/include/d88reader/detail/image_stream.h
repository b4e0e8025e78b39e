// A read-only, buffered view of one image, a file or bytes in memory, by
// absolute offset.
//
// Not part of the API: D88Image holds it by value, so it has to be in an
// installed header, but callers use D88Image only; this class may change in
// any release.
//
// The reader walks a track's sector headers from its start, so most of its
// reads land in bytes it has just read. For a file this stream keeps one
// window of it in memory and serves every read inside it without a system
// call; a read outside it refills the window there. For an image in memory
// the window is the caller's bytes themselves.
//
// Every position and length is checked in a form that cannot overflow, so
// any int64_t pair is safe: a position past the end or near INT64_MAX reads
// nothing.
#ifndef SORAK_IMAGE_READER_IMAGE_STREAM_H
#define SORAK_IMAGE_READER_IMAGE_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace d88reader {
namespace detail {

class ImageStream {
 public:
  static constexpr int64_t kWindowSize = 64 * 1024;
  // What a header read far from the window costs instead of a refill.
  static constexpr int64_t kSmallRead = 512;

  ImageStream() = default;
  ~ImageStream();
  ImageStream(const ImageStream&) = delete;
  ImageStream& operator=(const ImageStream&) = delete;

  // Opens path (UTF-8 on Windows) for binary reading; false, closed, with
  // Error() set, if it cannot (a folder gives EISDIR).
  bool Open(const char* path);
  // Reads size bytes at data, which the caller keeps unchanged until Close,
  // the next Open or destruction; false, closed, if data is null and size
  // is not 0.
  bool OpenMemory(const uint8_t* data, size_t size);
  // Closes the image if one is open; Error() becomes 0.
  void Close();
  bool IsOpen() const { return m_fd >= 0 || m_memory != nullptr; }

  // errno of the last failed open or read; 0 after a good open and reads.
  int Error() const { return m_error; }

  // Copies up to len bytes from offset pos into dst; returns the bytes
  // delivered, short of len at the end of the image or where a read failed
  // (Error() then tells), 0 for a negative pos or a closed stream.
  int64_t ReadAt(int64_t pos, uint8_t* dst, int64_t len) {
    if (InWindow(pos, len)) {
      std::memcpy(dst, m_view + (pos - m_viewStart), static_cast<size_t>(len));
      return len;
    }
    return ReadAtSlow(pos, dst, len);
  }

  // The len bytes at offset pos, valid until the next call on this stream;
  // nullptr if the image does not hold them all or a read failed (for a
  // file also if len is more than kWindowSize). A refill starts at anchor
  // when that keeps pos in the window, so that a walk that starts again
  // from anchor finds its bytes still there; bytes too far from the anchor
  // for that are read on their own, at most kSmallRead beyond len.
  const uint8_t* Peek(int64_t pos, int64_t len, int64_t anchor = -1) {
    if (InWindow(pos, len)) return m_view + (pos - m_viewStart);
    return PeekSlow(pos, len, anchor);
  }

  // How many of the len bytes from pos the image holds (counted from pos);
  // reads as little as it must: a byte or a few, never a window.
  int64_t Held(int64_t pos, int64_t len);

  // Forgets the buffered window and what reads showed of the file's size,
  // so the next read sees the file as it is now.
  void DropWindow();

 private:
  bool InWindow(int64_t pos, int64_t len) const {
    // pos - m_viewStart cannot overflow: both are at least 0 here.
    return len > 0 && pos >= m_viewStart && len <= m_viewLength &&
           pos - m_viewStart <= m_viewLength - len;
  }
  int64_t ReadAtSlow(int64_t pos, uint8_t* dst, int64_t len);
  const uint8_t* PeekSlow(int64_t pos, int64_t len, int64_t anchor);
  // Fills the window with up to len bytes from pos; false if none came.
  bool Refill(int64_t pos, int64_t len);
  // Reads up to len bytes at pos straight from the file; returns bytes read
  // (short at the end of the file or on a failure, which sets m_error).
  int64_t ReadFromFile(int64_t pos, uint8_t* dst, int64_t len);
  // Whether the file holds the byte at pos; false at the end or on a failure.
  bool HoldsByte(int64_t pos);

  int m_fd = -1;
  const uint8_t* m_memory = nullptr;
  int m_error = 0;
  // The bytes reads are served from: m_window for a file, the caller's
  // bytes for an image in memory.
  const uint8_t* m_view = m_window;
  int64_t m_viewStart = 0;
  int64_t m_viewLength = 0;
  // What reads showed of the file: every byte before m_knownEnd is there,
  // and the file ends at m_fileEnd (-1: not seen yet).
  int64_t m_knownEnd = 0;
  int64_t m_fileEnd = -1;
  uint8_t m_window[kWindowSize];
};

}  // namespace detail
}  // namespace d88reader

#endif  // SORAK_IMAGE_READER_IMAGE_STREAM_H
