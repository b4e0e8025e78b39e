// What an image is said to hold, in the words both tools and the page use:
// a sector's identifier and flags, why a track has no sectors, the media
// kind, a disk's name as text, and the warnings about what a disk's header
// or the image as a whole gets wrong. It reads through D88Image only and
// makes no system call, so the listing, the extraction and the browser page
// all give the same words.
//
// Threads: the functions keep no state; those that take a D88Image use it
// as its own header says (one thread at a time per instance).
#ifndef SORAK_IMAGE_WORDS_IMAGE_WORDS_H
#define SORAK_IMAGE_WORDS_IMAGE_WORDS_H

#include <d88reader/d88_image.h>

#include <cstdint>
#include <string>
#include <vector>

namespace image_words {

// The media kind of a media byte: "2D", "2DD", "2HD", "1D", "1DD" or
// "unknown".
const char* MediaKind(int type);

// The flags of a sector that is not clean, in the order they are shown: the
// status (id-crc, data-crc, no-id, no-data or status=0xHH), deleted, fm,
// size=K, cut=K. Empty for a clean sector.
std::vector<std::string> SectorFlags(const SectorRecord& record);

// The flags joined with commas ("data-crc,deleted"); empty for a clean one.
std::string FlagText(const SectorRecord& record);

// True when the sector carries a deleted mark or a non-zero status.
bool IsMarked(const SectorRecord& record);

// The identifier as "C/H/R/N".
std::string IdText(const SectorId& id);

// The identifier as listed: "C/H/R/N", then "[FLAGS]" if it has flags.
std::string SectorText(const SectorRecord& record);

// Why there is no track to walk ("offset past the disk's end", "disk size
// 0", "disk size 2^31 or more"); "absent" for an absent track or kNone.
const char* NoTrackText(NoTrackReason reason);

// Why a track gave no sector record ("count 0", "offset past the disk's
// end", ...); empty when it gave some.
std::string NoSectorsReason(const TrackRecords& walk);

// A disk's name as one line of text between quotes: bytes outside printable
// ASCII, the quote and the backslash as \xHH.
std::string ShownName(const char* name);

// The warnings about the selected disk's header, each without the
// "warning: " before it; empty when no disk is selected. A fileSize of -1
// (not known) leaves out the one that compares with the file.
std::vector<std::string> DiskWarnings(const D88Image& image, int64_t fileSize);

// The warnings about the image as a whole (disks not read, bytes after the
// last disk), each without "warning: ". Selects the last disk found to learn
// where it ends; empty if there is none, its header cannot be read, or
// fileSize is -1.
std::vector<std::string> ImageWarnings(D88Image& image, int64_t fileSize);

}  // namespace image_words

#endif  // SORAK_IMAGE_WORDS_IMAGE_WORDS_H
