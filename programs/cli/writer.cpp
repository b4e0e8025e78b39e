#include <cli/writer.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

// Temporary names tried before giving up: each is taken only if nobody
// else holds it, so a name planted in the folder costs one more try.
constexpr int kTempAttempts = 100;
// The most one write call is given.
constexpr size_t kWriteStep = size_t(1) << 30;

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

// The folder as opened and as messages name it: "." for the current one,
// no trailing separator (but "/" stays).
std::string FolderName(const std::string& folder) {
  size_t end = folder.size();
  while (end > 1 && IsSeparator(folder[end - 1])) --end;
  return end == 0 ? std::string(".") : folder.substr(0, end);
}

std::string TempName(const std::string& path, unsigned long id, int attempt) {
  const std::string folder = FolderOf(path);
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".sorak-%lu-%d", id, attempt);
  return folder + "." + path.substr(folder.size()) + suffix;
}

#ifdef _WIN32

std::wstring Wide(const std::string& utf8) { return cli::Widen(utf8.c_str()); }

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
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return EINVAL;
    default:
      return EIO;
  }
}

unsigned long ProcessId() { return static_cast<unsigned long>(GetCurrentProcessId()); }

// The temporary file being written, for the console control handler, which
// runs on a thread of its own: the lock keeps it from deleting a name that
// is being created or renamed at the same moment.
SRWLOCK g_tempLock = SRWLOCK_INIT;
std::wstring* g_temp = nullptr;  // null when none is being written
bool g_exiting = false;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  AcquireSRWLockExclusive(&g_tempLock);
  g_exiting = true;
  // Opened with FILE_SHARE_DELETE, so it goes although the writer still
  // holds it open; the process then ends as the event ends it by default.
  if (g_temp != nullptr) DeleteFileW(g_temp->c_str());
  ReleaseSRWLockExclusive(&g_tempLock);
  return FALSE;
}

void WatchSignals() {
  static const bool installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
  (void)installed;
}

// Creates the temporary file and makes it the one the handler removes.
HANDLE CreateTemp(const std::string& temp, int* error) {
  const std::wstring wide = Wide(temp);
  AcquireSRWLockExclusive(&g_tempLock);
  if (g_exiting) {
    // The process is being ended: no new file.
    ReleaseSRWLockExclusive(&g_tempLock);
    Sleep(INFINITE);
  }
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = ErrnoOf(GetLastError());
  } else {
    static std::wstring registered;
    registered = wide;
    g_temp = &registered;
  }
  ReleaseSRWLockExclusive(&g_tempLock);
  return handle;
}

// Renames or removes the temporary file and stops watching it; 0 or errno.
int SettleTemp(const std::string& temp, const std::string& target, bool keep) {
  AcquireSRWLockExclusive(&g_tempLock);
  int error = 0;
  if (keep && !MoveFileExW(Wide(temp).c_str(), Wide(target).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = ErrnoOf(GetLastError());
  }
  if (!keep || error != 0) DeleteFileW(Wide(temp).c_str());
  g_temp = nullptr;
  ReleaseSRWLockExclusive(&g_tempLock);
  return error;
}

// A file at path marked read-only; false when nothing is there, or its
// attributes cannot be had (the rename then says what is wrong).
bool IsReadOnly(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

WriteFailure WriteTemp(const std::string& target, const uint8_t* data, size_t size, int* error) {
  static const unsigned long id = ProcessId();
  std::string temp;
  HANDLE handle = INVALID_HANDLE_VALUE;
  int createError = 0;
  for (int attempt = 0; attempt < kTempAttempts && handle == INVALID_HANDLE_VALUE; ++attempt) {
    temp = TempName(target, id, attempt);
    handle = CreateTemp(temp, &createError);
    if (handle == INVALID_HANDLE_VALUE && createError != EEXIST) break;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    *error = createError != 0 ? createError : EEXIST;
    return WriteFailure::kCreate;
  }
  int failure = 0;
  size_t done = 0;
  while (done < size && failure == 0) {
    const DWORD step = DWORD(size - done < kWriteStep ? size - done : kWriteStep);
    DWORD wrote = 0;
    if (!WriteFile(handle, data + done, step, &wrote, nullptr)) {
      failure = ErrnoOf(GetLastError());
    } else if (wrote == 0) {
      failure = EIO;
    }
    done += wrote;
  }
  if (failure == 0 && !FlushFileBuffers(handle)) {
    const int flushError = ErrnoOf(GetLastError());
    // A device or file system that cannot flush has nothing to flush.
    if (flushError != EINVAL) failure = flushError;
  }
  if (!CloseHandle(handle) && failure == 0) failure = ErrnoOf(GetLastError());
  if (failure != 0) {
    SettleTemp(temp, target, false);
    *error = failure;
    return WriteFailure::kWrite;
  }
  // Looked at here, after the write and flush that may take long, so that
  // a file marked read-only meanwhile is left alone too. The rename cannot
  // be left to refuse it: Windows does, but Wine replaces the file.
  if (IsReadOnly(target)) {
    SettleTemp(temp, target, false);
    *error = EACCES;
    return WriteFailure::kReadOnly;
  }
  const int renameError = SettleTemp(temp, target, true);
  if (renameError != 0) {
    *error = renameError;
    return WriteFailure::kWrite;
  }
  return WriteFailure::kNone;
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

// The held mutex for the folder, or -1 when it cannot be had.
intptr_t LockFolder(const std::string& folder, uint64_t* device, uint64_t* inode) {
  const HANDLE dir = CreateFileW(Wide(FolderName(folder)).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return -1;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(dir, &info) != 0;
  CloseHandle(dir);
  if (!known) return -1;
  *device = info.dwVolumeSerialNumber;
  *inode = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  // Named by the folder's identity, so every path to it meets the same
  // mutex; a mutex is gone with its last handle, leaving nothing behind.
  wchar_t name[96];
  _snwprintf(name, sizeof name / sizeof name[0], L"Local\\sorak-folder-%08lx-%016llx",
             static_cast<unsigned long>(*device), static_cast<unsigned long long>(*inode));
  name[sizeof name / sizeof name[0] - 1] = L'\0';
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr) return -1;
  const DWORD waited = WaitForSingleObject(mutex, INFINITE);
  // An abandoned mutex (its holder died) is held now all the same.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return -1;
  }
  return reinterpret_cast<intptr_t>(mutex);
}

void UnlockFolder(intptr_t handle) {
  const HANDLE mutex = reinterpret_cast<HANDLE>(handle);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

// The renames wrote through: there is nothing left to sync.
int SyncFolder(intptr_t) { return 0; }

#else

unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }

// While a temporary file may exist, a signal is only noted, and the writer
// acts on it between its system calls, where it knows what to remove: a
// handler that removed the file itself could run between the create and
// the moment the name is known, or remove a name another run holds.
volatile sig_atomic_t g_writing = 0;
volatile sig_atomic_t g_pending = 0;
const int kWatched[] = {SIGINT, SIGTERM, SIGHUP};

// Ends the process as sig does by default. From the handler the signal is
// blocked until it returns, and is delivered then.
void EndBySignal(int sig) {
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

extern "C" void OnSignal(int sig) {
  if (g_writing != 0) {
    g_pending = sig;
    return;
  }
  EndBySignal(sig);
}

void WatchSignals() {
  static const bool installed = [] {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : kWatched) sigaddset(&action.sa_mask, sig);
    // No SA_RESTART: a wait inside the writer returns, and the note is seen.
    action.sa_flags = 0;
    for (int sig : kWatched) {
      struct sigaction old;
      if (sigaction(sig, &action, &old) != 0) continue;
      // What the caller chose to ignore (nohup, a background job) stays ignored.
      if (old.sa_handler == SIG_IGN) sigaction(sig, &old, nullptr);
    }
    return true;
  }();
  (void)installed;
}

// After a system call of the writer: a noted signal removes the temporary
// file (when there is one) and ends the process.
void ActOnSignal(int fd, const std::string* temp) {
  if (g_pending == 0) return;
  const int sig = g_pending;
  if (fd >= 0) close(fd);
  if (temp != nullptr) unlink(temp->c_str());
  EndBySignal(sig);
  std::_Exit(128 + sig);
}

WriteFailure Abandon(int fd, const std::string& temp, int failure, int* error) {
  if (fd >= 0) close(fd);
  unlink(temp.c_str());
  g_writing = 0;
  ActOnSignal(-1, nullptr);
  *error = failure != 0 ? failure : EIO;
  return WriteFailure::kWrite;
}

WriteFailure WriteTemp(const std::string& target, const uint8_t* data, size_t size, int mode,
                       int* error) {
  static const unsigned long id = ProcessId();
  std::string temp;
  int fd = -1;
  g_writing = 1;
  int createError = 0;
  for (int attempt = 0; attempt < kTempAttempts && fd < 0; ++attempt) {
    temp = TempName(target, id, attempt);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    createError = fd < 0 ? errno : 0;
    ActOnSignal(fd, fd >= 0 ? &temp : nullptr);
    if (fd < 0 && createError != EEXIST) break;
  }
  if (fd < 0) {
    g_writing = 0;
    ActOnSignal(-1, nullptr);
    *error = createError != 0 ? createError : EEXIST;
    return WriteFailure::kCreate;
  }
  if (mode >= 0) {
    // A file system without modes (FAT) has none to keep: not a failure.
    (void)fchmod(fd, mode_t(mode));
    ActOnSignal(fd, &temp);
  }
  size_t done = 0;
  while (done < size) {
    const size_t step = size - done < kWriteStep ? size - done : kWriteStep;
    const ssize_t n = write(fd, data + done, step);
    const int writeError = errno;
    ActOnSignal(fd, &temp);
    if (n < 0 && writeError == EINTR) continue;
    // A write that takes nothing without an error would loop for ever.
    if (n <= 0) return Abandon(fd, temp, n < 0 ? writeError : EIO, error);
    done += size_t(n);
  }
  int flushed;
  do {
    flushed = fsync(fd) == 0 ? 0 : errno;
    ActOnSignal(fd, &temp);
  } while (flushed == EINTR);
  // EINVAL: the file system has no flush to offer (as some special and
  // FUSE ones do), so there is nothing more to make durable.
  if (flushed != 0 && flushed != EINVAL) return Abandon(fd, temp, flushed, error);
  const int closed = close(fd) == 0 ? 0 : errno;
  ActOnSignal(-1, &temp);
  if (closed != 0) return Abandon(-1, temp, closed, error);
  if (rename(temp.c_str(), target.c_str()) != 0) return Abandon(-1, temp, errno, error);
  g_writing = 0;
  ActOnSignal(-1, nullptr);
  return WriteFailure::kNone;
}

int MakeOneDir(const std::string& dir) { return mkdir(dir.c_str(), 0777) == 0 ? 0 : errno; }
int CheckFolder(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// Waits for the lock on the open folder fd; a file system that refuses
// locks (ENOLCK, EOPNOTSUPP) leaves it unlocked, and the run goes on.
void LockFolder(int fd) {
  // No temporary file exists yet: a signal during the wait ends the run.
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void UnlockFolder(intptr_t handle) { close(int(handle)); }

int SyncFolder(intptr_t handle) {
  int synced;
  do {
    synced = fsync(int(handle)) == 0 ? 0 : errno;
  } while (synced == EINTR);
  return synced == EINVAL ? 0 : synced;
}

#endif

// The folder that holds dir, or "" when dir has no folder part.
std::string ParentOf(const std::string& dir) {
  size_t end = dir.size();
  while (end > 1 && IsSeparator(dir[end - 1])) --end;
  while (end > 0 && !IsSeparator(dir[end - 1])) --end;
  while (end > 1 && IsSeparator(dir[end - 1])) --end;
  return dir.substr(0, end);
}

int MakeDirs(const std::string& dir, int depth) {
  int error = MakeOneDir(dir);
  if (error == ENOENT && depth < 4096) {
    const std::string parent = ParentOf(dir);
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

OutputName InspectOutput(const char* path, const cli::FileIdentity& image,
                         const cli::FileIdentity& plan) {
  OutputName out;
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return out;
  out.exists = true;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    out.replaceable = false;
    out.reason = std::strerror(EISDIR);
  } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    out.replaceable = false;
    out.reason = "Is a symbolic link";
  }
  if (image.valid || plan.valid) {
    const cli::FileIdentity target = cli::IdentifyFile(path);
    out.isImage = cli::SameFile(target, image);
    out.isPlan = cli::SameFile(target, plan);
  }
#else
  const cli::FileIdentity name = cli::IdentifyName(path);
  if (!name.valid) return out;
  out.exists = true;
  if (name.regular) {
    out.mode = name.mode;
    out.isImage = cli::SameFile(name, image);
    out.isPlan = cli::SameFile(name, plan);
    return out;
  }
  out.replaceable = false;
  out.reason = cli::NotRegularReason(name);
  // Only a link can reach the image from here; stat follows it without
  // opening anything (a FIFO is never opened).
  if (name.symlink && (image.valid || plan.valid)) {
    const cli::FileIdentity target = cli::IdentifyFile(path);
    out.isImage = cli::SameFile(target, image);
    out.isPlan = cli::SameFile(target, plan);
  }
#endif
  return out;
}

std::string OutputFolder(const char* path) { return FolderName(FolderOf(path)); }

int MakeOutputDir(const char* dir) { return MakeDirs(dir, 0); }

OutputSet::~OutputSet() { Release(); }

void OutputSet::Release() {
  for (Folder& folder : m_folders) {
    if (folder.handle != -1) UnlockFolder(folder.handle);
    folder.handle = -1;
  }
  m_folders.clear();
}

OutputSet::Folder* OutputSet::Enter(const std::string& folder) {
  for (Folder& known : m_folders) {
    if (known.path == folder) return &known;
  }
  Folder entered;
  entered.path = folder;
  const bool lock = !m_lockOnlyOne || folder == m_lockOnly;
#ifdef _WIN32
  // The lock is all a folder's handle is for here: the renames write through.
  entered.handle = lock ? LockFolder(folder, &entered.device, &entered.inode) : -1;
  entered.identified = entered.handle != -1;
#else
  // Two paths to one folder must not take its lock twice: a second flock
  // through another descriptor would wait for this process itself.
  const int fd = open(FolderName(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 && !m_folders.empty()) {
    struct stat st;
    if (fstat(fd, &st) == 0) {
      entered.device = uint64_t(st.st_dev);
      entered.inode = uint64_t(st.st_ino);
      entered.identified = true;
    }
    for (Folder& known : m_folders) {
      if (!known.identified && known.handle != -1 && fstat(int(known.handle), &st) == 0) {
        known.device = uint64_t(st.st_dev);
        known.inode = uint64_t(st.st_ino);
        known.identified = true;
      }
      if (entered.identified && known.identified && known.device == entered.device &&
          known.inode == entered.inode) {
        close(fd);
        m_folders.push_back(entered);  // handle -1: held and synced through the other
        return &m_folders.back();
      }
    }
  }
  if (fd >= 0) {
    if (lock) LockFolder(fd);
    entered.handle = fd;
  }
#endif
  m_folders.push_back(entered);
  return &m_folders.back();
}

void OutputSet::Hold(const char* path) { Enter(FolderOf(path)); }

void OutputSet::LockOnlyFolderOf(const char* path) {
  m_lockOnlyOne = true;
  m_lockOnly = FolderOf(path);
}

WriteFailure OutputSet::Replace(const char* path, const uint8_t* data, size_t size, int* error,
                                const OutputName* now) {
  WatchSignals();
  const std::string target = path;
  Enter(FolderOf(target));
#ifdef _WIN32
  (void)now;
  return WriteTemp(target, data, size, error);
#else
  const OutputName looked =
      now != nullptr ? OutputName() : InspectOutput(path, cli::FileIdentity());
  return WriteTemp(target, data, size, (now != nullptr ? now : &looked)->mode, error);
#endif
}

std::vector<SyncFailure> OutputSet::Finish() {
  std::vector<SyncFailure> failures;
  for (const Folder& folder : m_folders) {
    if (folder.handle == -1) continue;
    const int error = SyncFolder(folder.handle);
    if (error != 0) failures.push_back(SyncFailure{FolderName(folder.path), error});
  }
  Release();
  return failures;
}

WriteFailure ReplaceOutput(const char* path, const uint8_t* data, size_t size, int* error) {
  OutputSet set;
  const WriteFailure failure = set.Replace(path, data, size, error);
  if (failure != WriteFailure::kNone) return failure;
  const std::vector<SyncFailure> failures = set.Finish();
  if (failures.empty()) return WriteFailure::kNone;
  *error = failures.front().error;
  return WriteFailure::kSync;
}
