// sorak --files --put without any output of its own: the files found under
// DIR written back through the disk's own file system, in the image's
// bytes held in memory, with every line sorak prints about it. Files that
// grow, shrink, arrive and leave go through the file system's edit; files
// of the same length with other bytes go back into the sectors they are
// cut from, as a plan's put does (so bytes past a file's end in its last
// sector stay, and a sector marked damaged or deleted is written as stored
// and said so); files equal to the disk's are left alone.
//
// Use: read the image whole, list DIR (cli::ListTree) and read each file
// whole (or learn why it cannot be read); call PutDiskFiles; if the result
// is ready, write the patched bytes as NEW and show the result's lines and
// PutWritten's, or PutNotWritten's if the write failed. A result that is
// not ready shows its lines (a dry run's too: status 0 then, the lines
// saying what the put would do).
//
// The put's order, which decides the first change that finds no room:
// the deletes (a folder's files before it, else as given), then the files
// that shrink, then every other file of DIR in path order. So what the put
// frees is there for what grows or arrives.
//
// A file of DIR is the disk's file with its path; on FAT12, whose names
// have one case, also the file whose path differs only in case (ASCII
// letters), when no other file of DIR has that file's own path.
//
// Lines (progress unless said): "putting ... SHOWN: DONE" for each file of
// DIR, DONE the edit's words ("unchanged", "rewritten, N bytes", "grown
// from A to B bytes, K clusters taken", "added, K clusters taken", ...);
// "deleting ... PATH" with what it frees; then "free: ..." as the files
// listing says it after the put. Refusals as the edit's (filesystems/
// edit.h) and the plan's put's, each after "sorak: ", then "sorak: nothing
// written to NEW":
//   "sorak: IMAGE: disk N is write-protected; --force writes it anyway";
//   "sorak: --delete=PATH: no such file on the disk";
//   "sorak: --delete=PATH: DIR/PATH is there to put (a file deleted and
//     put at once)";
//   "sorak: DIR/PATH: N bytes, more than the disk holds";
//   "sorak: DIR/A and DIR/B give one name on the disk: PATH";
//   "sorak: DIR/PATH: FAULT" (other bytes of the same length for a file
//     whose chain has a fault: a cluster it shares would change another);
//   "sorak: cannot put the files: sector C/H/R/N overlaps the image's
//     headers or another sector" (a write that would reach past the
//     sector's own data).
//
// Cost: linear in the image and DIR's files: one reading of the file
// system before, one after (to say the free space and check that every
// file put reads back as given).
//
// Threads: PutDiskFiles keeps no state; separate calls may run on separate
// threads, each with its own reader.
#ifndef SORAK_CORE_FILES_PUT_H
#define SORAK_CORE_FILES_PUT_H

#include <core/lines.h>
#include <core/put.h>
#include <core/run.h>
#include <d88reader/d88_image.h>
#include <filesystems/edit.h>
#include <filesystems/file_system.h>

#include <cstdint>
#include <string>
#include <vector>

// One file found under DIR.
struct HostFile {
  std::string path;   // relative to DIR, `/` between folders, as the host names it
  std::string shown;  // how messages name it ("DIR/PATH")
  PutFileState state = PutFileState::kPresent;  // kPresent or kUnreadable
  std::string reason;                           // for kUnreadable: the system's words
  int64_t size = 0;  // its size in bytes (bytes may hold fewer: see below)
  // Its content: the whole file, or, for a file larger than the disk's
  // whole extent, no more than that extent and one byte (it is refused).
  ByteSpan bytes;
  int64_t time = 0;  // the date a new entry gets: seconds since 1970, UTC
};

struct FilesPutRequest {
  PutRequest put;  // the disk, the names messages show, refusals found before
  const filesystems::Kind* forced = nullptr;                  // --fs
  std::vector<std::string> deletes;                           // --delete, `/` between folders
  filesystems::NewType type = filesystems::NewType::kBinary;  // --type
  bool force = false;   // --force: write a disk whose header says write-protected
  bool dryRun = false;  // --dry-run: say what would be done, make nothing ready
  // FAT12: a file of DIR whose path differs only in case is the disk's
  // file (the tool); false takes every path exactly as given (the page).
  bool matchCase = true;
};

// Puts the files of DIR (`files`, in any order) into disk request.put.disk
// of the size bytes at image, read through `reader` (open over them with
// OpenMemory; it is opened over them again as the bytes change). Patches
// the bytes only when the result is ready (and for a dry run never keeps
// the patch); every refusal is a result that is not ready, status 1.
PutResult PutDiskFiles(D88Image& reader, uint8_t* image, size_t size,
                       const std::vector<HostFile>& files, const FilesPutRequest& request);

#endif  // SORAK_CORE_FILES_PUT_H
