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
#include <filesystems/edit.h>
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

// Each kind's writing half (edit.h): its format's geometries; an empty
// file system laid out on a blank disk of one of them; and the changes
// applied to the reading its own Read gave. Format is called with a
// variant of Variants only; Edit with changes the driver has checked
// (entries in range, no folder given a kReplace).
std::vector<std::string> Fat12Variants();
bool FormatFat12(DiskSectors& disk, const std::string& variant, const std::string& volume,
                 std::vector<SectorWrite>* writes, std::string* why);
EditResult EditFat12(DiskSectors& disk, const Reading& reading,
                     const std::vector<FileChange>& changes);

std::vector<std::string> FBasicVariants();
bool FormatFBasic(DiskSectors& disk, const std::string& variant, const std::string& volume,
                  std::vector<SectorWrite>* writes, std::string* why);
EditResult EditFBasic(DiskSectors& disk, const Reading& reading,
                      const std::vector<FileChange>& changes);

std::vector<std::string> N88BasicVariants();
bool FormatN88Basic(DiskSectors& disk, const std::string& variant, const std::string& volume,
                    std::vector<SectorWrite>* writes, std::string* why);
EditResult EditN88Basic(DiskSectors& disk, const Reading& reading,
                        const std::vector<FileChange>& changes);

std::vector<std::string> HuBasicVariants();
bool FormatHuBasic(DiskSectors& disk, const std::string& variant, const std::string& volume,
                   std::vector<SectorWrite>* writes, std::string* why);
EditResult EditHuBasic(DiskSectors& disk, const Reading& reading,
                       const std::vector<FileChange>& changes);

}  // namespace detail
}  // namespace filesystems

#endif  // SORAK_FILESYSTEMS_DETAIL_KINDS_H
