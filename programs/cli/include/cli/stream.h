// Reading files front to back: the open, read and close that both the
// image and the put's files go through, a whole stream read into one block
// that grows in place, and a file read up to a cap.
//
// Failures: every call returns -1, false or an errno value and never
// prints. Reads interrupted by a signal are retried. Cost: one read per
// 8 MiB of a stream at most; a capped read allocates the cap at once.
#ifndef SORAK_CLI_STREAM_H
#define SORAK_CLI_STREAM_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cli {

// Opens path for reading, binary and not inherited by child processes
// (the path in UTF-8, on Windows too). With nonBlocking (POSIX only; no
// name in a Windows folder is a FIFO), a FIFO opens at once and reads as
// empty or fails with EAGAIN rather than wait for a writer; a regular
// file reads as it always does. Returns the descriptor, or -1 with errno
// set.
int OpenStream(const char* path, bool nonBlocking = false);
// Reads at most len bytes (on Windows at most 1 GiB a call); returns the
// count, 0 at the end, or -1 with errno set.
int64_t ReadSome(int fd, uint8_t* dst, size_t len);
// Closes a descriptor OpenStream gave.
void CloseStream(int fd);
// True for a file that seeks (a regular file, a block device); false for a
// pipe, FIFO or character device, and when fd cannot be looked at.
bool CanSeek(int fd);

// Reads the file at path from its start until its end or `limit` bytes,
// into *bytes (sized to what was read). With nonBlocking (the default) a
// FIFO swapped in under the name cannot hang the read; a caller that wants
// a regular file checks the name first. Without it a pipe or FIFO is read
// as it arrives (a plan given as `<(...)`). Returns 0, or the errno of the
// failed open or read (*bytes then empty).
int ReadFileUpTo(const char* path, size_t limit, std::vector<uint8_t>* bytes,
                 bool nonBlocking = true);

// Reads descriptor fd (standard input: 0, in binary mode on Windows too)
// until its end or `limit` bytes into *bytes; returns 0 or the errno of the
// failed read (*bytes then empty).
int ReadDescriptorUpTo(int fd, size_t limit, std::vector<uint8_t>* bytes);

// The bytes of an image read from a stream, in one block that grows in
// place as they arrive: never more than 1 GiB and a page, and only the
// pages read into are resident. Move-only; empty until a stream is read.
class StreamBytes {
 public:
  StreamBytes() = default;
  ~StreamBytes();
  StreamBytes(StreamBytes&& other) noexcept;
  StreamBytes& operator=(StreamBytes&& other) noexcept;
  StreamBytes(const StreamBytes&) = delete;
  StreamBytes& operator=(const StreamBytes&) = delete;

  const uint8_t* data() const { return m_data; }
  uint8_t* data() { return m_data; }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  const uint8_t* begin() const { return m_data; }
  const uint8_t* end() const { return m_data + m_size; }
  void clear();

  // Reads fd to its end; returns 0, EFBIG past 1 GiB, ENOMEM when the
  // block cannot grow, or the errno of a failed read (empty after a failure).
  int ReadAll(int fd);

 private:
  uint8_t* m_data = nullptr;
  size_t m_size = 0;
};

}  // namespace cli

#endif  // SORAK_CLI_STREAM_H
