// The writer: output files replaced whole or not at all, durably, one run's
// set at a time per folder. Used by cutting for a plan's files and by any
// run that writes one whole file (a new image).
//
// Calling order: InspectOutput each name first (nothing is written before
// every name is known to be replaceable and not the image); make one
// OutputSet for the run; Replace each file, in order; Finish once.
// ReplaceOutput does all three for a single file.
//
// What a replace does: the bytes go to a new temporary file
// .NAME.sorak-PID-N in NAME's folder (created exclusively, never through a
// link), are flushed to the disk (fsync; FlushFileBuffers on Windows) and
// the file is renamed over NAME (on Windows with MOVEFILE_WRITE_THROUGH, the
// nearest to a folder sync there). On any failure the temporary file is
// removed and NAME keeps its old content. A new file that replaces a
// regular file keeps that file's read, write and execute bits for user,
// group and others (never set-user-ID or set-group-ID). On Windows a file
// at NAME marked read-only is not replaced: the writer looks at its
// attributes just before the rename (whether a rename over it fails
// depends on the system: Windows refuses, Wine replaces), removes the
// temporary file and returns kReadOnly. On POSIX the folder's write right
// governs a rename, so a file without write bits is replaced (its bits
// kept) as any other.
//
// Folders: the first Replace into a folder takes an advisory lock on it
// (flock on the folder; on Windows a named mutex for the folder's volume
// and file index, which leaves no file behind) and holds it until Finish
// or destruction, so two runs into one folder leave one run's whole set: a
// second run waits for the first, silently. Where the file system refuses
// locks, or the folder cannot be opened for reading, the run goes on
// without one (and that folder is not synced). Finish syncs each folder
// written to, once, after all its renames.
//
// Signals: from the first Replace on, SIGINT, SIGTERM and SIGHUP (those not
// ignored when it began) remove the temporary file being written and then
// end the process as the signal would have: outputs renamed already stay,
// none is torn. A signal that arrives while a file is being written takes
// effect once the system call under way returns (an fsync can take a
// while). On Windows a console's Ctrl-C, Ctrl-Break or close does the same
// through a console control handler; the temporary file is opened so that
// it can be deleted while it is open.
//
// Failures: every call returns what went wrong; nothing prints. Paths are
// UTF-8 on every system (wide calls on Windows).
//
// Cost: per file a create, a write per GiB, a flush, a close and a rename
// (and a chmod when a file is replaced; on Windows a look at the attributes
// instead); per folder an open, a lock, a sync and a close. The flush is
// most of the time on a disk (none on tmpfs).
//
// Threads: one OutputSet at a time per process, used from one thread: the
// signal handling knows one temporary file at a time.
#ifndef SORAK_CLI_WRITER_H
#define SORAK_CLI_WRITER_H

#include <cli/cli.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What is at an output name now.
struct OutputName {
  bool exists = false;
  bool replaceable = true;  // missing, or a regular file
  bool isImage = false;     // the name reaches the image (same file, a link, a hard link)
  bool isPlan = false;      // the name reaches the plan's file, as isImage the image
  int mode = -1;            // the read, write and execute bits of the regular file there; -1 none
  std::string reason;       // why it is not replaceable
};

// DIR/NAME, or NAME when dir is null or empty; no second separator after a
// DIR that ends in one.
std::string OutputPath(const char* dir, const char* name);

// Looks at path without following a final link, and at what a link there
// reaches, to compare with the image; exists false if nothing is there.
OutputName InspectOutput(const char* path, const cli::FileIdentity& image,
                         const cli::FileIdentity& plan = cli::FileIdentity());

// The folder that holds path, as SyncFailure names it: "." for a bare name.
std::string OutputFolder(const char* path);

// Makes the folder dir and its missing parents; returns 0, or the errno
// value of the failure (ENOTDIR when dir or a parent is not a folder).
int MakeOutputDir(const char* dir);

enum class WriteFailure {
  kNone,
  kCreate,    // the file could not be created (nothing was written)
  kWrite,     // writing, flushing, closing or renaming failed (the name is as it was)
  kSync,      // ReplaceOutput only: the file was replaced, but its folder's sync failed
  kReadOnly,  // Windows only: the file there is marked read-only and was left as it was
};

// A folder whose sync after the renames failed; its files are in place.
struct SyncFailure {
  std::string folder;  // as the paths gave it, "." for the current folder
  int error = 0;       // errno
};

// One run's output files. Move-less and copy-less: it holds the folders'
// locks until Finish or destruction.
class OutputSet {
 public:
  OutputSet() = default;
  ~OutputSet();  // lets the locks go; syncs nothing
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Replaces the regular file path (or creates it) with size bytes of data,
  // first taking its folder's lock if this set has not; `now` is what
  // InspectOutput saw there (its mode is kept), or null to look again. On
  // failure sets *error to the errno value and leaves path as it was.
  WriteFailure Replace(const char* path, const uint8_t* data, size_t size, int* error,
                       const OutputName* now = nullptr);

  // Takes the lock of path's folder now, as Replace would at its first write
  // there, so that a check made after it still holds when the file is
  // replaced (a second run waits here, silently).
  void Hold(const char* path);

  // Locks only the folder of `path` from now on: the folders below it that
  // a set of a disk's files writes into are synced but not locked, so two
  // runs that meet there wait at the one folder they both begin with, never
  // for each other's sub-folders in turn.
  void LockOnlyFolderOf(const char* path);

  // Syncs each folder written to, once, and lets the locks go; returns the
  // folders whose sync failed (none on Windows, where the renames wrote
  // through), empty when all went well. A second call does nothing.
  std::vector<SyncFailure> Finish();

 private:
  struct Folder {
    std::string path;      // the folder part of the paths ("" for the current folder)
    intptr_t handle = -1;  // the open folder (POSIX) or the held mutex (Windows); -1 none
    uint64_t device = 0;   // the open folder's identity, once looked at
    uint64_t inode = 0;
    bool identified = false;
  };
  Folder* Enter(const std::string& folder);
  void Release();

  std::vector<Folder> m_folders;
  bool m_lockOnlyOne = false;
  std::string m_lockOnly;
};

// Replaces the regular file path (or creates it) with size bytes of data,
// under its folder's lock, and syncs the folder; on failure sets *error to
// the errno value (for kSync the file is replaced, only the sync failed).
WriteFailure ReplaceOutput(const char* path, const uint8_t* data, size_t size, int* error);

#endif  // SORAK_CLI_WRITER_H
