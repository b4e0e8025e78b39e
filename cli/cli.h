// What both tools share at their edge: the command line, names shown
// safely, checked standard output, and opening an image from a file or a
// stream.
#ifndef SORAK_CLI_CLI_H
#define SORAK_CLI_CLI_H

#include <d88reader/d88_image.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// One option a tool takes: its long name (without "--"), its short letter
// (0 for none), whether it takes an argument, and the id the parse reports.
struct Option {
  const char* longName;
  char shortName;
  bool hasArgument;
  int id;
};

struct ParsedOption {
  int id;
  const char* argument;  // nullptr for an option without one
};

struct CommandLine {
  std::vector<ParsedOption> options;  // in command-line order
  std::vector<const char*> operands;  // everything that is not an option
};

// Parses argv the GNU way: options before or after operands, --name=value
// and --name value, -xVALUE and -x VALUE, bundled flags (-qd1), unambiguous
// prefixes of long names, "--" ends the options, "-" is an operand. On a
// wrong option prints the C library's message and the "Try" line to
// standard error (with `program` as the name) and returns false.
bool ParseCommandLine(const char* program, int argc, char** argv,
                      const std::vector<Option>& options, CommandLine* out);

// "Try 'PROGRAM --help' for more information." on standard error.
void PrintTryHelp(const char* program);

// A disk number: one or more decimal digits, value 0 to 63; false otherwise.
bool ParseDiskNumber(const char* text, int* index);

// The path as messages show it: bytes below 0x20 and 0x7F as \xHH, every
// other byte (UTF-8, Shift-JIS) as it is.
std::string ShowPath(const char* path);

// Start-up for both tools: descriptors 0, 1 and 2 that are closed are
// opened on the null device (so no output file can land on them); SIGPIPE
// and SIGXFSZ are ignored (a broken pipe or a size limit becomes an error
// of the write, not a death); on Windows the console shows UTF-8.
void PrepareProcess();

// The arguments as UTF-8: on Windows taken from the wide command line
// (valid for the whole run), elsewhere argv itself.
char** Utf8Arguments(int* argc, char** argv);

#ifdef _WIN32
// A UTF-8 path as Windows' wide calls take it; bytes that are not UTF-8
// are taken in the system's code page.
std::wstring Widen(const char* utf8);
#endif

// Flushes and closes standard output; false after printing
// "PROGRAM: cannot write standard output: REASON" if anything failed.
bool FinishStandardOutput(const char* program);

// The system's text for an errno value.
std::string ErrorText(int error);

// What identifies a file and tells whether it changed.
struct FileIdentity {
  bool valid = false;
  bool regular = false;    // a regular file (not a link, FIFO, device, folder)
  bool directory = false;  // a folder
  uint64_t device = 0;     // st_dev; on Windows the volume serial number
  uint64_t inode = 0;      // st_ino; on Windows the file index
  int64_t size = 0;
  int64_t modified = 0;  // modification time in nanoseconds
  uint64_t links = 0;    // names the file has (0: removed or replaced while open)
};

// Identity of the file at path, following links; valid false if it cannot
// be read (errno tells why).
FileIdentity IdentifyFile(const char* path);
// Identity of the name itself, not following a final link: regular false
// for a link, FIFO, device or folder.
FileIdentity IdentifyName(const char* path);
// True when both are valid and name the same file.
bool SameFile(const FileIdentity& a, const FileIdentity& b);

enum class ImageOpen {
  kOk,
  kCannotOpen,  // the file could not be opened (error set)
  kCannotRead,  // a read failed (error set)
  kTooLarge,    // a stream that cannot seek held more than 1 GiB
  kNoMemory,    // the memory for a stream's bytes could not be had
};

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

// Where the image came from; keeps the bytes of an image read from a stream
// alive for as long as the reader uses them.
struct ImageSource {
  bool fromStream = false;  // read whole: a pipe, FIFO, character device, "-", or a
                            // regular file whose status says 0 bytes (files of /proc)
  FileIdentity identity;    // of the file at open (a regular file, a block device)
  StreamBytes bytes;
};

// The image's size in bytes as far as it is known: what was read from a
// stream, a regular file's size, -1 for a block device (its status says
// nothing of its size).
int64_t KnownImageSize(const ImageSource& source);

// Opens path ("-" is standard input) in image: a regular file or a block
// device is opened as a file; anything else, and a regular file whose
// status says 0 bytes, is read whole into memory (at most 1 GiB) and opened
// from there. With whole, every image is read whole so (a file too, its
// bytes then the caller's to change once the reader is done with them).
// Sets *error on kCannotOpen and kCannotRead. Costs a stat and, for a
// stream, one read per 8 MiB at most.
ImageOpen OpenImage(D88Image& image, const char* path, ImageSource* source, int* error,
                    bool whole = false);

// True if the file at path is no longer the one source describes (another
// file, or its size or modification time differ); always false for a pipe,
// FIFO or character device. For "-" that is a regular file (POSIX only):
// true if its size or modification time differ, or no name reaches it any
// more (it was removed, or replaced by a rename).
bool ImageChanged(const char* path, const ImageSource& source);

}  // namespace cli

#endif  // SORAK_CLI_CLI_H
