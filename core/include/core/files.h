// The files listing: for each disk, the file system it holds (or why none
// was found) and its files, each with its path, type, size and where the
// size comes from, its first sector, its sector count and its faults; then
// the free space. d88info --files writes it as text or JSON; the page and
// sorak take the same reading.
//
// A file's faults are its file system's (a broken chain, a shared
// cluster), then its sectors' as cutting finds them (the sector its run
// stopped at, the sectors marked damaged or deleted), so that the listing
// says of a file what cutting it would.
//
// Cost: the file system's reading (linear in the disk) and one planning of
// every file's runs together (each track read once).
//
// Threads: as the listing: one D88Image, one thread at a time.
#ifndef SORAK_CORE_FILES_H
#define SORAK_CORE_FILES_H

#include <core/listing.h>
#include <d88reader/d88_image.h>
#include <filesystems/file_system.h>
#include <plans/plan.h>

#include <string>
#include <vector>

namespace d88info {

struct FilesRequest {
  const filesystems::Kind* forced = nullptr;  // --fs: read every disk as this kind
};

// The files of the selected disk, as listed.
struct DiskFiles {
  filesystems::Reading reading;
  plans::Plan plan;  // the files (folders left out), in the reading's order
  // Per entry of the reading: its faults and notes, the sectors' included.
  std::vector<std::vector<std::string>> faults;
  std::vector<std::vector<std::string>> notes;
};

// Reads the selected disk's file system and plans its files; a failed read
// of the image shows in its GetIoError.
DiskFiles ReadDiskFiles(D88Image& image, const FilesRequest& request);

// "file system: KIND VARIANT (EVIDENCE)" or "file system: none found (KIND:
// WHY; ...)", without indentation or line end.
std::string FileSystemLine(const filesystems::Reading& reading);

// A file's line without indentation or line end: its quoted path, type,
// size and its source, first sector, sector count, then each fault and
// note after "; ". A folder's line is its path and "folder".
std::string FileLine(const filesystems::Entry& entry, const std::vector<std::string>& faults,
                     const std::vector<std::string>& notes);

// "free: N clusters of B bytes (T bytes)".
std::string FreeLine(const filesystems::Reading& reading);

// The path between quotes: the quote, the backslash and control bytes as
// \xHH, the rest (UTF-8) as it is.
std::string QuotedPath(const std::string& path);

// Writes the files listing of every disk the request lists, as text or as
// one JSON document. Leaves some disk selected. Returns kReadError at the
// first failed read, kStopped when the sink refuses.
ListStatus WriteFiles(D88Image& image, const ListRequest& request, const FilesRequest& files,
                      const Sink& sink);
ListStatus WriteFilesJson(D88Image& image, const ListRequest& request, const FilesRequest& files,
                          const Sink& sink);

}  // namespace d88info

#endif  // SORAK_CORE_FILES_H
