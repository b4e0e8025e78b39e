// Writing through a disk's own file system: an empty file system laid out
// on a blank disk, and files that grow, shrink, arrive and leave. Like the
// reading, a computation over the reader that never writes the image: it
// gives the bytes to write into sectors (SectorWrite), which the caller
// applies to its copy of the image (ApplyWrites), so that a refusal writes
// nothing at all.
//
// Calling order: open the image's bytes in a D88Image (OpenMemory) and
// select the disk; for an edit, ReadFileSystem first and hand its reading
// to Edit with the changes; apply the writes to the same bytes; read the
// disk again to see the result.
//
// What an edit keeps: only the table entries and directory entries that
// change are written, into every copy of the table; a cluster is free only
// if every copy says so, and never taken if a broken chain of any file
// reaches it; new clusters are taken lowest-numbered first, the one order
// for every kind; the sectors an edit frees or leaves unused keep their
// old bytes; every sector that holds no changed file's data, no changed
// directory entry and no changed table entry is left as it was.
//
// Refusals (the edit as a whole; nothing written): each is one line of
// words after "sorak: ", in the order found:
//   "SHOWN: needs K clusters, the disk has F free" (the first change in
//     order that does not fit, K the clusters it needs beyond those it
//     holds, F the free clusters left at that point, counting what the
//     edit frees before it);
//   "SHOWN: the directory is full (N entries)" (or "the folder FOLDER is
//     full (N entries)");
//   "SHOWN: " + a fault of the reading that touches a cluster, directory
//     sector or table entry the edit would write (the fault's own words);
//   "SHOWN: NAME cannot be stored: WHY" (see StoredName);
//   "SHOWN: a file of 0 bytes cannot be stored on KIND" (where the kind
//     cannot hold one);
//   "SHOWN: 70,000 bytes, more than the 65,535 a binary file's size holds"
//     (Hu-BASIC binary and BASIC files);
//   "SHOWN: KIND has no folders" (a new path with a folder on N88-BASIC or
//     F-BASIC);
//   "SHOWN: the folder is not empty" (a delete of a folder that holds
//     anything);
//   "SHOWN and SHOWN2 give one name on the disk: NAME".
//
// Cost: linear in the disk and the changes.
// Threads: no state of its own; a D88Image serves one thread at a time.
#ifndef SORAK_FILESYSTEMS_EDIT_H
#define SORAK_FILESYSTEMS_EDIT_H

#include <d88reader/d88_image.h>
#include <filesystems/file_system.h>

#include <cstdint>
#include <string>
#include <vector>

namespace filesystems {

// Bytes to write into one sector's data: `bytes` from `offset` of the
// sector `id` on table entry `track`.
struct SectorWrite {
  int track = 0;
  SectorId id{0, 0, 0, 0};
  int offset = 0;
  std::vector<uint8_t> bytes;
};

// The geometries a kind lays out, as d88make names them ("2d", "2hd", ...),
// in the order a listing of them gives.
std::vector<std::string> FormatVariants(Kind kind);

// Lays an empty file system of `kind` for `variant` on the selected disk,
// a blank disk of that geometry (every sector there, data 0xE5): boot
// sector, table, directory, as the machine's own format lays them out.
// `volume` is the volume name where the kind has one (FAT12), else unused.
// Returns false, *why set, for a variant the kind has none of ("hu-basic
// has no 2hd layout (its geometries: 2d, 2dd, 2hd26)") or a disk that is
// not that blank geometry.
bool Format(D88Image& image, Kind kind, const std::string& variant, const std::string& volume,
            std::vector<SectorWrite>* writes, std::string* why);

// What a new file is: `--type`.
enum class NewType : uint8_t { kBinary, kBasic, kAscii };

// One change to the disk's files.
struct FileChange {
  enum class What : uint8_t {
    kReplace,  // entry's bytes become `bytes` (any length: its chain shrinks or grows)
    kAdd,      // a new file at `path`, folders made where the kind has them
    kDelete,   // entry removed (a file, or an empty folder)
  };
  What what = What::kReplace;
  int entry = -1;                   // kReplace, kDelete: its index in the reading's entries
  std::string path;                 // kAdd: the host path, `/` between folders
  std::string shown;                // how messages name it ("DIR/PATH")
  std::vector<uint8_t> bytes;       // kReplace, kAdd: the whole new content
  NewType type = NewType::kBinary;  // kAdd
  int64_t time = 0;                 // kAdd: the entry's date, seconds since 1970 (UTC)
};

struct EditResult {
  bool ok = false;
  std::vector<std::string> refusals;  // when not ok: why, a line each (see above)
  std::vector<SectorWrite> writes;    // when ok: in the order to apply them
  // When ok, for each change in order, what it does, after "SHOWN: ":
  // "added, 3 clusters taken", "grown from 4,096 to 5,000 bytes, 1 cluster
  // taken", "shrunk from 5,000 to 10 bytes, 1 cluster freed", "deleted, 2
  // clusters freed", "folder made", "rewritten, 4,096 bytes" (other bytes
  // of the same length), and "unchanged" for bytes equal to the file's own.
  std::vector<std::string> done;
  int64_t freeClusters = 0;  // after the edit
};

// Applies the changes to the file system `reading` that ReadFileSystem
// found on the selected disk. Never fails as a call: a refusal is a result
// that is not ok.
EditResult Edit(D88Image& image, const Reading& reading, const std::vector<FileChange>& changes);

// Writes each write into `bytes` (size of them, the image that `image` was
// opened over with OpenMemory) at its sector's data. false, nothing
// written and *why set when given ("sector C/H/R/N overlaps the image's
// headers or another sector"), if a sector is not on the selected disk
// with room for its bytes, or a write would reach past that sector's own
// data into a header or a record that starts elsewhere (a hostile track
// table can point one track into another's data). Cost: one walk of every
// track, and a sort of their records.
bool ApplyWrites(D88Image& image, uint8_t* bytes, size_t size,
                 const std::vector<SectorWrite>& writes, std::string* why = nullptr);

// The name and extension fields a host name is stored as on `kind`: the
// host-name rule read backwards (%XX gives the byte, ~N is kept as
// written, the text encoded in the kind's code; FAT12 names upper-cased;
// each field padded with spaces to its length). false, *why set ("too
// long: at most 8 characters and 3 of extension", "the character ア has no
// code in JIS X 0201", "F-BASIC names have no extension"), when it does
// not fit.
bool StoredName(Kind kind, const std::string& host, std::vector<uint8_t>* name,
                std::vector<uint8_t>* extension, std::string* why);

}  // namespace filesystems

#endif  // SORAK_FILESYSTEMS_EDIT_H
