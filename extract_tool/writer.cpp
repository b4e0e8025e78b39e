/*
 * Builds output names, looks at what sits under them, makes folders and writes files. Two platform
 * blocks define the same set of helpers, one on wide Windows calls and one on POSIX calls, and the
 * shared code below them relies on one convention: folder and rename helpers return 0 or an errno
 * value, while OpenNew, WriteSome and CloseFile leave theirs in errno. ReplaceOutput goes through
 * open, write, close and rename in that order, so the target name is touched in the last step
 * alone. It makes no folders; MakeOutputDir has to come before it where the folder may be missing.
 */
#include "writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Temporary names tried before giving up: each is taken only if nobody
// else holds it, so a name planted in the folder costs one more try.
constexpr int kTempAttempts = 100;

bool IsSeparator(char ch) {
#ifdef _WIN32
  return ch == '/' || ch == '\\';
#else
  return ch == '/';
#endif
}

// The folder part of path, with its separator ("" for a bare name).
std::string FolderOf(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && !IsSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

// The name stays in the target's folder, so the later rename does not cross file systems. For
// out/a.bin, id 512 and attempt 0 the result is out/.a.bin.sorak-512-0.
std::string TempName(const std::string& path, unsigned long id, int attempt) {
  const std::string folder = FolderOf(path);
  // Fits 7 fixed characters, 20 digits of a 64-bit id, a dash, any int and the terminator.
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".sorak-%lu-%d", id, attempt);
  return folder + "." + path.substr(folder.size()) + suffix;
}

#ifdef _WIN32

std::wstring Wide(const std::string& utf8) { return cli::Widen(utf8.c_str()); }

// MakeDirs branches on ENOENT and EEXIST, so those two mappings decide whether parents are made
// and existing folders accepted. Codes not listed become EIO.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    default:
      return EIO;
  }
}

unsigned long ProcessId() { return static_cast<unsigned long>(GetCurrentProcessId()); }

int OpenNew(const std::string& path) {
  // Without _O_BINARY the runtime would turn each 0x0A byte into 0x0D 0x0A. _O_EXCL makes a taken
  // name fail with EEXIST, which ReplaceOutput answers with the next name.
  return _wopen(Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}
int WriteSome(int fd, const uint8_t* data, size_t size) {
  // _write takes an unsigned int count and returns an int, so one call is capped at 1 GiB; the
  // caller's loop sends the rest.
  return _write(fd, data, static_cast<unsigned int>(size > (1u << 30) ? (1u << 30) : size));
}
int CloseFile(int fd) { return _close(fd); }
void RemoveFile(const std::string& path) { _wunlink(Wide(path).c_str()); }
int RenameOver(const std::string& from, const std::string& to) {
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  return ErrnoOf(GetLastError());
}
int MakeOneDir(const std::string& dir) {
  if (CreateDirectoryW(Wide(dir).c_str(), nullptr)) return 0;
  return ErrnoOf(GetLastError());
}
// 0 for a folder, ENOTDIR for anything else, or why it cannot be looked at.
int CheckFolder(const std::string& dir) {
  const DWORD attributes = GetFileAttributesW(Wide(dir).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ErrnoOf(GetLastError());
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

#else

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

int OpenNew(const std::string& path) {
  // O_EXCL gives EEXIST for a taken name, a dangling link included; the umask narrows 0666.
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}
ssize_t WriteSome(int fd, const uint8_t* data, size_t size) { return write(fd, data, size); }
int CloseFile(int fd) { return close(fd); }
void RemoveFile(const std::string& path) { unlink(path.c_str()); }
int RenameOver(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}
int MakeOneDir(const std::string& dir) { return mkdir(dir.c_str(), 0777) == 0 ? 0 : errno; }
int CheckFolder(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

#endif

// The folder that holds dir, or "" when dir has no folder part.
std::string ParentOf(const std::string& dir) {
  // Drops trailing separators, then the last name, then the separators before it: "a/b//" gives
  // "a". The bounds of 1 keep a leading root, so "/x" gives "/".
  size_t end = dir.size();
  while (end > 1 && IsSeparator(dir[end - 1])) --end;
  while (end > 0 && !IsSeparator(dir[end - 1])) --end;
  while (end > 1 && IsSeparator(dir[end - 1])) --end;
  return dir.substr(0, end);
}

// Tries the deepest folder first and climbs only on ENOENT. With just "a" present, "a/b/c" fails,
// "a/b" is made, then "a/b/c" is tried again.
int MakeDirs(const std::string& dir, int depth) {
  int error = MakeOneDir(dir);
  if (error == ENOENT && depth < 4096) {
    const std::string parent = ParentOf(dir);
    // The parent of "/" is "/" itself; without this test the recursion would run to the depth
    // limit.
    if (!parent.empty() && parent != dir) {
      const int parentError = MakeDirs(parent, depth + 1);
      if (parentError != 0) return parentError;
      error = MakeOneDir(dir);
    }
  }
  // Whatever is there already must be a folder (or a link to one).
  if (error == EEXIST) return CheckFolder(dir);
  return error;
}

}  // namespace

std::string OutputPath(const char* dir, const char* name) {
  if (dir == nullptr || *dir == '\0') return name;
  std::string path = dir;
  if (!IsSeparator(path.back())) path += '/';
  return path + name;
}

OutputName InspectOutput(const char* path, const cli::FileIdentity& image) {
  OutputName out;
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return out;
  out.exists = true;
  // Tested before the reparse point, so a link that carries the directory attribute is reported as
  // a folder.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    out.replaceable = false;
    out.reason = std::strerror(EISDIR);
  } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    out.replaceable = false;
    out.reason = "Is a symbolic link";
  }
  out.isImage = image.valid && cli::SameFile(cli::IdentifyFile(path), image);
#else
  struct stat st;
  // lstat describes the link itself; a name that cannot be looked at keeps the defaults, absent
  // and replaceable.
  if (lstat(path, &st) != 0) return out;
  out.exists = true;
  if (S_ISREG(st.st_mode)) {
    // Device and inode together name one file, so a hard link to the image is caught here too.
    out.isImage =
        image.valid && uint64_t(st.st_dev) == image.device && uint64_t(st.st_ino) == image.inode;
    return out;
  }
  out.replaceable = false;
  if (S_ISDIR(st.st_mode)) {
    out.reason = std::strerror(EISDIR);
  } else if (S_ISLNK(st.st_mode)) {
    out.reason = "Is a symbolic link";
  } else if (S_ISFIFO(st.st_mode)) {
    out.reason = "Is a FIFO";
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    out.reason = "Is a device";
  } else {
    out.reason = "Not a regular file";
  }
  // Only a link can reach the image from here; stat follows it without
  // opening anything (a FIFO is never opened).
  if (S_ISLNK(st.st_mode) && image.valid) {
    out.isImage = cli::SameFile(cli::IdentifyFile(path), image);
  }
#endif
  return out;
}

int MakeOutputDir(const char* dir) { return MakeDirs(dir, 0); }

WriteFailure ReplaceOutput(const char* path, const uint8_t* data, size_t size, int* error) {
  const std::string target = path;
  // One process, one id: asked once, not once per file.
  static const unsigned long id = ProcessId();
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < kTempAttempts && fd < 0; ++attempt) {
    temp = TempName(target, id, attempt);
    fd = OpenNew(temp);
    // Only a taken name is worth another attempt; a missing folder or a denied access would fail
    // the same way each time.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *error = errno != 0 ? errno : EEXIST;
    return WriteFailure::kCreate;
  }
  size_t done = 0;
  while (done < size) {
    // A write may take fewer bytes than asked, so done advances by what was accepted.
    const auto n = WriteSome(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing without an error would loop for ever.
      *error = n < 0 && errno != 0 ? errno : EIO;
      // *error is already set by now, because closing and removing can change errno.
      CloseFile(fd);
      RemoveFile(temp);
      return WriteFailure::kWrite;
    }
    done += size_t(n);
  }
  // Some file systems report a failed write only at close, so the result is checked before the old
  // file is given up.
  if (CloseFile(fd) != 0) {
    *error = errno != 0 ? errno : EIO;
    RemoveFile(temp);
    return WriteFailure::kWrite;
  }
  const int renameError = RenameOver(temp, target);
  if (renameError != 0) {
    *error = renameError;
    RemoveFile(temp);
    return WriteFailure::kWrite;
  }
  return WriteFailure::kNone;
}
