/*
 * Gives the tools their common ground: preparing the process, parsing arguments, opening an image,
 * and closing standard output with a check. Two sets of small helpers, one for Windows and one for
 * POSIX, hide the platform behind the same names. OpenImage identifies the input, then either lets
 * the reader open the path itself or takes the whole stream into StreamBytes and opens that
 * memory. The identity it stores in ImageSource is what KnownImageSize and ImageChanged use later.
 * PrepareProcess belongs before any file is opened, and FinishStandardOutput after the last
 * output, since it closes the stream.
 */
#include "cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// windows.h comes first: shellapi.h needs its types.
#include <shellapi.h>
#else
#include <poll.h>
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

const Option* FindShort(const std::vector<Option>& options, char letter) {
  for (const Option& o : options) {
    if (o.shortName != 0 && o.shortName == letter) return &o;
  }
  return nullptr;
}

#ifdef _WIN32

// Called with length -1, the conversion counts the terminating null as well, so the string is made
// one larger and then cut. A failed conversion gives an empty string.
std::string Narrow(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &out[0], n, nullptr, nullptr);
  out.resize(size_t(n - 1));
  return out;
}

// Takes over the handle and closes it, so callers must not use it afterwards. On failure the
// identity stays invalid and errno says why, as stat would leave it.
FileIdentity IdentifyHandle(HANDLE handle) {
  FileIdentity id;
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ENOENT;
    return id;
  }
  if (GetFileInformationByHandle(handle, &info)) {
    id.valid = true;
    // Folders, links and devices can also report a disk handle, so their attributes rule them out.
    id.regular = GetFileType(handle) == FILE_TYPE_DISK &&
                 (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                           FILE_ATTRIBUTE_DEVICE)) == 0;
    id.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    id.device = info.dwVolumeSerialNumber;
    // Together with the volume's serial number, the file index plays the part that device and
    // inode play on POSIX.
    id.inode = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = int64_t((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    // FILETIME counts 100 ns steps.
    id.modified = int64_t((uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) |
                          info.ftLastWriteTime.dwLowDateTime) *
                  100;
    id.links = info.nNumberOfLinks;
  } else {
    errno = EACCES;
  }
  CloseHandle(handle);
  return id;
}

// Asks for no access rights, which is enough to query attributes. The backup flag is needed to
// open a folder at all, and the reparse flag makes the call look at a link itself rather than its
// target.
FileIdentity Identify(const char* path, bool followLinks) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE handle =
      CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // Windows errors are reduced to the two errno values callers can print: not found, or no
    // access.
    errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    return FileIdentity();
  }
  return IdentifyHandle(handle);
}

// IdentifyHandle closes what it is given, so it gets a duplicate and the descriptor stays open. If
// duplicating fails, the handle is still INVALID_HANDLE_VALUE and the result is an invalid
// identity.
FileIdentity IdentifyDescriptor(int fd) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                  GetCurrentProcess(), &handle, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return IdentifyHandle(handle);
}

// Binary mode keeps the C runtime from translating line ends within the image.
int OpenStream(const char* path) { return _wopen(Widen(path).c_str(), _O_RDONLY | _O_BINARY); }
int64_t ReadSome(int fd, uint8_t* dst, size_t len) {
  // _read takes an unsigned int and returns an int, so one request is held to 1 GiB; the caller
  // loops for the rest.
  return _read(fd, dst, static_cast<unsigned int>(len > (1u << 30) ? (1u << 30) : len));
}
void CloseStream(int fd) { _close(fd); }
bool CanSeek(int fd) {
  return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_DISK;
}

#else

FileIdentity FromStat(const struct stat& st) {
  FileIdentity id;
  id.valid = true;
  id.regular = S_ISREG(st.st_mode);
  id.directory = S_ISDIR(st.st_mode);
  id.device = uint64_t(st.st_dev);
  id.inode = uint64_t(st.st_ino);
  id.size = int64_t(st.st_size);
  // Nanoseconds, the unit the Windows branch also produces: 5 s and 20 ns give 5,000,000,020.
  id.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
  id.links = uint64_t(st.st_nlink);
  return id;
}

// With followLinks false a symbolic link is described itself. On failure errno is left as stat or
// lstat set it, which OpenImage relies on.
FileIdentity Identify(const char* path, bool followLinks) {
  struct stat st;
  if ((followLinks ? stat(path, &st) : lstat(path, &st)) != 0) return FileIdentity();
  return FromStat(st);
}

FileIdentity IdentifyDescriptor(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return FileIdentity();
  return FromStat(st);
}

// O_CLOEXEC keeps the descriptor from passing to a program started by exec.
int OpenStream(const char* path) { return open(path, O_RDONLY | O_CLOEXEC); }
int64_t ReadSome(int fd, uint8_t* dst, size_t len) { return read(fd, dst, len); }
void CloseStream(int fd) { close(fd); }
bool CanSeek(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

#endif

}  // namespace

#ifdef _WIN32
std::wstring Widen(const char* utf8) {
  // With MB_ERR_INVALID_CHARS bytes that are not UTF-8 make the call return 0 instead of being
  // replaced, and that is what leads to the fallback below.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (n > 0) {
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, &out[0], n);
    out.resize(size_t(n - 1));
    return out;
  }
  // Not UTF-8: bytes in the system's code page, as a narrow argv holds them.
  const int m = MultiByteToWideChar(CP_ACP, 0, utf8, -1, nullptr, 0);
  // At least one character is allotted so that the resize below cannot go under zero; if the
  // conversion fails, the result is empty.
  std::wstring out(size_t(m > 0 ? m : 1), L'\0');
  if (m > 0) MultiByteToWideChar(CP_ACP, 0, utf8, -1, &out[0], m);
  out.resize(out.size() - 1);
  return out;
}

#endif

StreamBytes::~StreamBytes() { std::free(m_data); }

// The source is left with nullptr and 0, so its destructor frees nothing and the block has one
// owner.
StreamBytes::StreamBytes(StreamBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

StreamBytes& StreamBytes::operator=(StreamBytes&& other) noexcept {
  // Without this test, assigning an object to itself would free the block it is about to take.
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

// Reads to the end of the stream and returns 0 or an errno value. The members are set only at the
// very end, so after a failure the object is empty. The descriptor stays open; closing it is the
// caller's task.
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
      // A block this full already holds more than the limit, so the check after the loop refuses
      // it.
      if (capacity == kStreamCapacity) break;
      // Sizes double from 64 KiB up to 1 GiB, which is more than half the cap, so the last step
      // adds just 4,096 bytes. Comparing with half the cap first also avoids doubling beyond it.
      const size_t grown = capacity == 0
                               ? kFirstBlock
                               : (capacity > kStreamCapacity / 2 ? kStreamCapacity : capacity * 2);
      void* moved = std::realloc(block, grown);
      // A failed realloc leaves the old block alive, so it must be freed here.
      if (moved == nullptr) {
        std::free(block);
        return ENOMEM;
      }
      block = static_cast<uint8_t*>(moved);
      capacity = grown;
    }
    const size_t want = capacity - size < kReadStep ? capacity - size : kReadStep;
    const int64_t n = ReadSome(fd, block + size, want);
    // A signal arrived before any data; nothing is lost by asking again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The fallback matters because returning 0 would mean success.
      const int error = errno != 0 ? errno : EIO;
      std::free(block);
      return error;
    }
    if (n == 0) break;
    size += size_t(n);
    // Ends an endless stream soon after the limit. A stream of exactly 1 GiB passes: the block
    // grows once more, the next read returns 0, and the size is accepted.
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
  // An empty stream still had its first block allocated; it is freed so that the object looks as
  // it does after clear().
  if (size == 0) {
    std::free(block);
    block = nullptr;
  }
  m_data = block;
  m_size = size;
  return 0;
}

void PrintTryHelp(const char* program) {
  std::fprintf(stderr, "Try '%s --help' for more information.\n", program);
}

// Both lists are emptied first, so `out` can be used again. Stored arguments and operands are
// pointers into argv.
bool ParseCommandLine(const char* program, int argc, char** argv,
                      const std::vector<Option>& options, CommandLine* out) {
  out->options.clear();
  out->operands.clear();
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--") == 0) {
      // The inner loop uses the same index, so it takes in the rest of argv and the outer loop has
      // nothing left.
      for (++i; i < argc; ++i) out->operands.push_back(argv[i]);
      break;
    }
    // A lone "-" is an operand, which OpenImage reads as standard input.
    if (arg[0] != '-' || arg[1] == '\0') {
      out->operands.push_back(arg);
      continue;
    }
    if (arg[1] == '-') {
      const char* name = arg + 2;
      const char* equals = std::strchr(name, '=');
      const size_t length = equals != nullptr ? size_t(equals - name) : std::strlen(name);
      const Option* match = nullptr;
      std::vector<const Option*> candidates;
      for (const Option& o : options) {
        if (std::strncmp(o.longName, name, length) != 0) continue;
        // A full match ends the search at once and cannot be ambiguous, even when other names
        // start with the same letters.
        if (std::strlen(o.longName) == length) {
          match = &o;
          candidates.clear();
          break;
        }
        candidates.push_back(&o);
      }
      // A prefix counts only when exactly one option starts with it; with two or more, the user is
      // shown them all.
      if (match == nullptr && candidates.size() == 1) match = candidates[0];
      if (match == nullptr && candidates.size() > 1) {
        std::fprintf(stderr, "%s: option '%s' is ambiguous; possibilities:", program, arg);
        for (const Option* o : candidates) std::fprintf(stderr, " '--%s'", o->longName);
        std::fputc('\n', stderr);
        PrintTryHelp(program);
        return false;
      }
      if (match == nullptr) {
        std::fprintf(stderr, "%s: unrecognized option '%s'\n", program, arg);
        PrintTryHelp(program);
        return false;
      }
      const char* value = nullptr;
      if (match->hasArgument) {
        if (equals != nullptr) {
          value = equals + 1;
        } else if (i + 1 < argc) {
          // Moves the outer index on, so the word is not seen again as an operand or option.
          value = argv[++i];
        } else {
          std::fprintf(stderr, "%s: option '--%s' requires an argument\n", program,
                       match->longName);
          PrintTryHelp(program);
          return false;
        }
      } else if (equals != nullptr) {
        std::fprintf(stderr, "%s: option '--%s' doesn't allow an argument\n", program,
                     match->longName);
        PrintTryHelp(program);
        return false;
      }
      out->options.push_back(ParsedOption{match->id, value});
      continue;
    }
    // A cluster of short options: -qd1, -d 1.
    for (const char* p = arg + 1; *p != '\0'; ++p) {
      const Option* match = FindShort(options, *p);
      if (match == nullptr) {
        std::fprintf(stderr, "%s: invalid option -- '%c'\n", program, *p);
        PrintTryHelp(program);
        return false;
      }
      // A flag uses one letter, and the loop goes on with the next one in the same word.
      if (!match->hasArgument) {
        out->options.push_back(ParsedOption{match->id, nullptr});
        continue;
      }
      const char* value = nullptr;
      // In "-qd1" the letter q is a flag, then d finds "1" behind it and takes that as its
      // argument.
      if (p[1] != '\0') {
        value = p + 1;
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        std::fprintf(stderr, "%s: option requires an argument -- '%c'\n", program, *p);
        PrintTryHelp(program);
        return false;
      }
      out->options.push_back(ParsedOption{match->id, value});
      break;
    }
  }
  return true;
}

bool ParseDiskNumber(const char* text, int* index) {
  // Text without any digit has to be refused here, as the loop below would accept it as 0.
  if (text == nullptr || *text == '\0') return false;
  int value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    // Leading zeros are fine ("01" is 1); the cap keeps the sum from overflowing.
    value = value * 10 + (*p - '0');
    // The held value stays above the largest valid number whatever digits follow, so "640" and a
    // number of a hundred digits are both refused without overflow.
    if (value > d88::kMaxDisks - 1) value = d88::kMaxDisks;
  }
  if (value > d88::kMaxDisks - 1) return false;
  *index = value;
  return true;
}

// Writes control characters as hex, so a path with a newline shows \x0A and stays on one line.
// Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable.
std::string ShowPath(const char* path) {
  std::string out;
  for (const char* p = path; *p != '\0'; ++p) {
    // Where char is signed, a byte such as 0xE3 would be negative and be taken for a control
    // character without this cast.
    const unsigned char ch = static_cast<unsigned char>(*p);
    if (ch < 0x20 || ch == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      out += hex;
    } else {
      out += char(ch);
    }
  }
  return out;
}

// If a tool is started with descriptor 1 or 2 closed, the next file it opens gets that number, and
// messages would be written into it. Filling the gaps with /dev/null prevents this, so the call
// must come before any other open.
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
      // open returns the lowest free number, which is normally the gap itself; then there is
      // nothing to move, and closing it would reopen the gap.
      if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
  // With the signal ignored, writing to a closed pipe fails with EPIPE, which FinishStandardOutput
  // can report, instead of ending the process silently.
  std::signal(SIGPIPE, SIG_IGN);
#ifdef SIGXFSZ
  // Likewise, passing the file size limit becomes a failed write with EFBIG.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
#endif
}

char** Utf8Arguments(int* argc, char** argv) {
#ifdef _WIN32
  // Static, because the returned pointers refer to these strings; a second call replaces them.
  static std::vector<std::string> strings;
  static std::vector<char*> pointers;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return argv;
  strings.clear();
  for (int i = 0; i < count; ++i) strings.push_back(Narrow(wide[i]));
  LocalFree(wide);
  pointers.clear();
  // Pointers are taken only once all strings are in place: a growing vector moves its strings, and
  // a short one carries its characters with it.
  for (std::string& s : strings) pointers.push_back(&s[0]);
  // Keeps the rule that argv[argc] is a null pointer.
  pointers.push_back(nullptr);
  *argc = count;
  return pointers.data();
#else
  (void)argc;
  return argv;
#endif
}

// Output is buffered, so a full disk may show only when it is flushed or closed. Nothing may be
// printed to stdout after this call.
bool FinishStandardOutput(const char* program) {
  errno = 0;
  // ferror also catches a write that failed earlier. Its errno may be gone by now, in which case
  // the message falls back to EIO.
  bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
  int error = errno;
  errno = 0;
  // Closing can fail even after a good flush. An error found before is kept, as it is the first
  // cause.
  if (std::fclose(stdout) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) return true;
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", program,
               ErrorText(error != 0 ? error : EIO).c_str());
  return false;
}

std::string ErrorText(int error) { return std::strerror(error); }

// Describes the file a link leads to, whereas IdentifyName describes the link itself.
FileIdentity IdentifyFile(const char* path) { return Identify(path, true); }

FileIdentity IdentifyName(const char* path) { return Identify(path, false); }

// Two invalid identities are not the same file, although their fields may agree.
bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.valid && b.valid && a.device == b.device && a.inode == b.inode;
}

// Returns -1 when the size is not known, for example for a block device opened by path. For a
// stream the size is the number of bytes read.
int64_t KnownImageSize(const ImageSource& source) {
  if (source.fromStream) return int64_t(source.bytes.size());
  return source.identity.valid && source.identity.regular ? source.identity.size : -1;
}

// On kCannotOpen and kCannotRead *error holds the errno value; for the other results it is not
// set. `whole` forces the stream route even for a file that can seek.
ImageOpen OpenImage(D88Image& image, const char* path, ImageSource* source, int* error,
                    bool whole) {
  source->fromStream = false;
  source->bytes.clear();
  const bool standardInput = std::strcmp(path, "-") == 0;
  int fd = 0;
  if (!standardInput) {
    // One stat serves three ends: a folder's reason, the choice between
    // file and stream, and the identity that later checks compare with.
    source->identity = IdentifyFile(path);
    if (!source->identity.valid) {
      *error = errno != 0 ? errno : ENOENT;
      return ImageOpen::kCannotOpen;
    }
    // On POSIX a folder can be opened for reading and fails only at the read, so it is turned away
    // here with the proper reason.
    if (source->identity.directory) {
      *error = EISDIR;
      return ImageOpen::kCannotOpen;
    }
    // A regular file that says it holds nothing may still give bytes (the
    // files of /proc): read as a stream, its size is what it gave.
    bool seekable = !whole && source->identity.regular && source->identity.size > 0;
    if (!seekable) {
      fd = OpenStream(path);
      if (fd < 0) {
        *error = errno;
        return ImageOpen::kCannotOpen;
      }
      // A block device seeks like a file; pipes, FIFOs and character
      // devices are read once, front to back.
      seekable = !whole && !source->identity.regular && CanSeek(fd);
      // This descriptor served only to test for seeking; the reader opens the path on its own. In
      // the other case it stays open for ReadAll.
      if (seekable) CloseStream(fd);
    }
    if (seekable) {
      if (!image.Open(path)) {
        *error = image.GetIoError() != 0 ? image.GetIoError() : EIO;
        return ImageOpen::kCannotOpen;
      }
      // Open can succeed and still leave an I/O error behind; that counts as a failure to read,
      // not to open.
      if (image.GetIoError() != 0) {
        *error = image.GetIoError();
        return ImageOpen::kCannotRead;
      }
      return ImageOpen::kOk;
    }
  } else {
#ifdef _WIN32
    // In text mode the runtime would change line ends and take the byte 0x1A for the end of the
    // input.
    _setmode(0, _O_BINARY);
#endif
    source->identity = IdentifyDescriptor(0);
  }

  const int readError = source->bytes.ReadAll(fd);
  // Standard input stays open, because ImageChanged looks at descriptor 0 again.
  if (!standardInput) CloseStream(fd);
  if (readError == EFBIG) return ImageOpen::kTooLarge;
  if (readError == ENOMEM) return ImageOpen::kNoMemory;
  if (readError != 0) {
    *error = readError;
    return ImageOpen::kCannotRead;
  }
  source->fromStream = true;
  // Gives OpenMemory a real address to go with size 0, so that an empty stream takes the same
  // route as any other.
  static const uint8_t kEmpty[1] = {0};
  const uint8_t* data = source->bytes.empty() ? kEmpty : source->bytes.data();
  if (!image.OpenMemory(data, source->bytes.size())) {
    *error = image.GetIoError() != 0 ? image.GetIoError() : EIO;
    return ImageOpen::kCannotOpen;
  }
  return ImageOpen::kOk;
}

// Compares the file as it is now with the identity taken by OpenImage. False also covers the cases
// where no comparison is possible, such as pipes.
bool ImageChanged(const char* path, const ImageSource& source) {
  if (std::strcmp(path, "-") == 0) {
#ifdef _WIN32
    return false;
#else
    // Standard input has no path to look at again, only its own file; a
    // rename over the name it was opened by leaves that file with no name.
    if (!source.identity.valid || !source.identity.regular) return false;
    const FileIdentity now = IdentifyDescriptor(0);
    // Size and time reveal a file written in place; a link count of 0 reveals one whose name was
    // removed or replaced.
    return !now.valid || now.size != source.identity.size ||
           now.modified != source.identity.modified || now.links == 0;
#endif
  }
  // A regular file read as a stream is checked as a file is, and so is a
  // block device.
  if (!source.identity.valid || (source.fromStream && !source.identity.regular)) {
    return false;
  }
  const FileIdentity now = IdentifyFile(path);
  if (!now.valid) return false;
  // A file renamed over the path differs in device or inode even if its size and time are equal.
  return !SameFile(now, source.identity) || now.size != source.identity.size ||
         now.modified != source.identity.modified;
}

}  // namespace cli
