// The file system modules, one a kind, each over the disk's sectors. Inside
// the file system layer only: file_system.h is the way in.
//
// Each reads the selected disk as its kind into *out: the variant, the
// evidence, the entries (their name fields, folder, type, attribute byte,
// size and its source, pieces, chain and faults), the free clusters and
// the disk's own faults; the caller sets the kind, the paths and the
// faults of clusters that files share. Returns false, with *why a short
// phrase ("no parameter block, and the media byte 00 is none of DOS's"),
// when the disk is not of the kind; `forced` reads what can be read as the
// kind whatever would have ruled it out, and is false only where nothing
// can (no layout fits the sectors the disk holds).
#ifndef SORAK_FILESYSTEMS_DETAIL_KINDS_H
#define SORAK_FILESYSTEMS_DETAIL_KINDS_H

#include <filesystems/detail/disk_sectors.h>
#include <filesystems/file_system.h>

#include <string>

namespace filesystems {
namespace detail {

// The deepest folder a kind with folders is read into.
constexpr int kMaxFolderDepth = 32;

bool ReadFat12(DiskSectors& disk, bool forced, Reading* out, std::string* why);
bool ReadFBasic(DiskSectors& disk, bool forced, Reading* out, std::string* why);
bool ReadN88Basic(DiskSectors& disk, bool forced, Reading* out, std::string* why);
bool ReadHuBasic(DiskSectors& disk, bool forced, Reading* out, std::string* why);

}  // namespace detail
}  // namespace filesystems

#endif  // SORAK_FILESYSTEMS_DETAIL_KINDS_H
