#include <cli/identity.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <cli/windows_text.h>
#include <io.h>
#include <windows.h>
#endif

namespace cli {

namespace {

#ifdef _WIN32

// The handle is closed here. A reparse point is a link only when the name
// itself was opened: through a followed link, it is what the link reached.
FileIdentity IdentifyHandle(HANDLE handle, bool ownName) {
  FileIdentity id;
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ENOENT;
    return id;
  }
  if (GetFileInformationByHandle(handle, &info)) {
    id.valid = true;
    id.regular = GetFileType(handle) == FILE_TYPE_DISK &&
                 (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                           FILE_ATTRIBUTE_DEVICE)) == 0;
    id.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    id.symlink = ownName && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    id.device = info.dwVolumeSerialNumber;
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

FileIdentity Identify(const char* path, bool followLinks) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE handle =
      CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    return FileIdentity();
  }
  return IdentifyHandle(handle, !followLinks);
}

#else

FileIdentity FromStat(const struct stat& st) {
  FileIdentity id;
  id.valid = true;
  id.regular = S_ISREG(st.st_mode);
  id.directory = S_ISDIR(st.st_mode);
  id.symlink = S_ISLNK(st.st_mode);
  id.fifo = S_ISFIFO(st.st_mode);
  id.deviceFile = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
  id.device = uint64_t(st.st_dev);
  id.inode = uint64_t(st.st_ino);
  id.size = int64_t(st.st_size);
  id.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + int64_t(st.st_mtim.tv_nsec);
  id.links = uint64_t(st.st_nlink);
  id.mode = int(st.st_mode & 0777);
  return id;
}

FileIdentity Identify(const char* path, bool followLinks) {
  struct stat st;
  if ((followLinks ? stat(path, &st) : lstat(path, &st)) != 0) return FileIdentity();
  return FromStat(st);
}

#endif

}  // namespace

FileIdentity IdentifyFile(const char* path) { return Identify(path, true); }

FileIdentity IdentifyName(const char* path) { return Identify(path, false); }

FileIdentity IdentifyDescriptor(int fd) {
#ifdef _WIN32
  HANDLE handle = INVALID_HANDLE_VALUE;
  DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                  GetCurrentProcess(), &handle, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return IdentifyHandle(handle, false);
#else
  struct stat st;
  if (fstat(fd, &st) != 0) return FileIdentity();
  return FromStat(st);
#endif
}

int64_t ModifiedSeconds(const FileIdentity& identity) {
  int64_t seconds = identity.modified / 1000000000;
  if (identity.modified < 0 && identity.modified % 1000000000 != 0) --seconds;
#ifdef _WIN32
  // A FILETIME counts from 1601.
  seconds -= 11644473600;
#endif
  return seconds;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.valid && b.valid && a.device == b.device && a.inode == b.inode;
}

std::string NotRegularReason(const FileIdentity& identity) {
  if (identity.directory) return ErrorText(EISDIR);
  if (identity.symlink) return "Is a symbolic link";
  if (identity.fifo) return "Is a FIFO";
  if (identity.deviceFile) return "Is a device";
#ifdef _WIN32
  // Windows tells these kinds apart no further: a name the tools may not use.
  return ErrorText(EACCES);
#else
  return "Not a regular file";
#endif
}

}  // namespace cli
