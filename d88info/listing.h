// The listing of a D88 image, as text and as JSON, in the words of
// image_words. It reads through D88Image only and writes to a caller's sink,
// so that the command-line tool, the fuzz target and the browser page list
// an image alike.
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

// Most sector records listed per track: every one a walk finds.
constexpr int kMaxListedSectors = D88Image::kMaxWalkHeaders;

// Most sector records listed per image, all disks together: a real disk
// holds a few thousand, and a table whose entries all point into one long
// chain would otherwise list it once per track.
constexpr int64_t kMaxListedRecords = 1048576;

// What to list.
struct ListRequest {
  const char* path = "";  // the image's path as given (shown in the JSON)
  int64_t fileSize = 0;   // bytes in the image file; -1 if not known (a device)
  int onlyDisk = -1;      // list this disk only; -1 for every disk
  // Tracks are listed whole while their records fit in this many; from the
  // first that does not, every track is "not listed" and not walked.
  int64_t maxRecords = kMaxListedRecords;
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

// One track's line without its line end, from its walk and the records
// stored (walk.stored of them at records).
std::string TrackLine(int track, const TrackRecords& walk, const SectorRecord* records);

// The line of a track past the listing's limit, `listed` records listed
// before it, without its line end.
std::string NotListedLine(int track, int64_t listed);

}  // namespace d88info

#endif  // SORAK_D88INFO_LISTING_H
