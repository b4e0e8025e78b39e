// The listing of a D88 image, as text and as JSON, and the warnings about
// what an image's headers get wrong. It reads through D88Image only and
// writes to a caller's sink, so that the command-line tool, the extraction
// tool (for the warnings), the fuzz target and the browser page all give the
// same words.
#ifndef SORAK_D88INFO_LISTING_H
#define SORAK_D88INFO_LISTING_H

#include <d88reader/d88_image.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace d88info {

// Most sector records listed per track: a stored count reaches 65,535, and
// only headers whose counts disagree make a walk longer than that.
constexpr int kMaxListedSectors = 65536;

// What to list.
struct ListRequest {
  const char* path = "";  // the image's path as given (shown in the JSON)
  int64_t fileSize = 0;   // bytes in the image file; -1 if not known (a device)
  int onlyDisk = -1;      // list this disk only; -1 for every disk
};

enum class ListStatus {
  kOk,
  kReadError,  // a read of the image failed (D88Image::GetIoError tells why)
  kStopped,    // the sink returned false
};

// Receives the listing piece by piece, in order; returns false to stop it.
using Sink = std::function<bool(const char* data, size_t size)>;

// A sink that writes to file and stops once the stream reports an error,
// leaving errno of the failure in *error (if given).
Sink FileSink(std::FILE* file, int* error = nullptr);

// Writes the text listing of the image open in `image`: each disk's line,
// its header warnings and its tracks, then the image's warnings. Leaves some
// disk selected. Returns kReadError at the first failed read.
ListStatus WriteText(D88Image& image, const ListRequest& request, const Sink& sink);

// Writes the same listing as one JSON document (a complete document even
// when no disk is listed). Returns kReadError at the first failed read, with
// the document left unfinished.
ListStatus WriteJson(D88Image& image, const ListRequest& request, const Sink& sink);

// The JSON document as a string; *status (if given) as WriteJson returns it.
std::string JsonListing(D88Image& image, const ListRequest& request, ListStatus* status = nullptr);

// The warnings about the selected disk's header, each without the
// "warning: " before it; empty when no disk is selected. A fileSize of -1
// (not known) leaves out the one that compares with the file.
std::vector<std::string> DiskWarnings(const D88Image& image, int64_t fileSize);

// The warnings about the image as a whole (disks not read, bytes after the
// last disk), each without "warning: ". Selects the last disk found to learn
// where it ends; empty if there is none, its header cannot be read, or
// fileSize is -1.
std::vector<std::string> ImageWarnings(D88Image& image, int64_t fileSize);

// The flags of a sector that is not clean, in the order they are shown: the
// status (id-crc, data-crc, no-id, no-data or status=0xHH), deleted, fm,
// size=K, cut=K. Empty for a clean sector.
std::vector<std::string> SectorFlags(const SectorRecord& record);

// The flags joined with commas ("data-crc,deleted"); empty for a clean one.
std::string FlagText(const SectorRecord& record);

// True when the sector carries a deleted mark or a non-zero status.
bool IsMarked(const SectorRecord& record);

// Why a track gave no sector record ("count 0", "offset past the disk's
// end", ...); empty when it gave some.
std::string NoSectorsReason(const TrackRecords& walk);

// The identifier as listed: "C/H/R/N", then "[FLAGS]" if it has flags.
std::string SectorText(const SectorRecord& record);

// One track's line without its line end, from its walk and the records
// stored (walk.stored of them at records).
std::string TrackLine(int track, const TrackRecords& walk, const SectorRecord* records);

// The media kind of a media byte: "2D", "2DD", "2HD", "1D", "1DD" or
// "unknown".
const char* MediaKind(int type);

}  // namespace d88info

#endif  // SORAK_D88INFO_LISTING_H
