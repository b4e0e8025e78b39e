// A read-only, buffered view of one image file by absolute offset.
//
// The reader walks a track's sector headers from its start for every sector
// it looks for, so most of its reads land in bytes it has just read. This
// stream keeps one window of the file in memory and serves every read inside
// it without a system call; a read outside it refills the window there.
#ifndef SORAK_IMAGE_READER_IMAGE_STREAM_H
#define SORAK_IMAGE_READER_IMAGE_STREAM_H

#include <cstdint>
#include <cstring>

class ImageStream {
 public:
  static constexpr int64_t kWindowSize = 64 * 1024;

  ImageStream() = default;
  ~ImageStream();
  ImageStream(const ImageStream&) = delete;
  ImageStream& operator=(const ImageStream&) = delete;

  // Opens path for binary reading; returns false (and stays closed) if it cannot.
  bool Open(const char* path);
  // Closes the file if one is open.
  void Close();
  bool IsOpen() const { return m_fd >= 0; }

  // Copies up to len bytes from file offset pos into dst; returns the bytes
  // delivered, short of len at the end of the file and 0 on any failure.
  int64_t ReadAt(int64_t pos, uint8_t* dst, int64_t len) {
    if (InWindow(pos, len)) {
      std::memcpy(dst, m_window + (pos - m_windowStart), static_cast<size_t>(len));
      return len;
    }
    return ReadAtSlow(pos, dst, len);
  }

  // The len bytes at file offset pos (len at most kWindowSize), valid until
  // the next call on this stream; nullptr if the file does not hold them all.
  // A refill starts at anchor when that keeps pos in the window, so that a
  // walk that starts again from anchor finds its bytes still there.
  const uint8_t* Peek(int64_t pos, int64_t len, int64_t anchor = -1) {
    if (InWindow(pos, len)) return m_window + (pos - m_windowStart);
    return PeekSlow(pos, len, anchor);
  }

  // Forgets the buffered window, so the next read sees the file as it is now.
  void DropWindow() { m_windowLength = 0; }

 private:
  bool InWindow(int64_t pos, int64_t len) const {
    return len > 0 && pos >= m_windowStart && pos + len <= m_windowStart + m_windowLength;
  }
  int64_t ReadAtSlow(int64_t pos, uint8_t* dst, int64_t len);
  const uint8_t* PeekSlow(int64_t pos, int64_t len, int64_t anchor);
  // Reads up to len bytes at pos straight from the file; returns bytes read.
  int64_t ReadFromFile(int64_t pos, uint8_t* dst, int64_t len);

  int m_fd = -1;
  int64_t m_windowStart = 0;
  int64_t m_windowLength = 0;
  uint8_t m_window[kWindowSize];
};

#endif  // SORAK_IMAGE_READER_IMAGE_STREAM_H
