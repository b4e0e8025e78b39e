// The listing of a D88 image, in the words of image_words. One walk (List)
// hands each disk and each track to a receiver as data, with the lines the
// text listing shows for them; the text listing, the JSON document and the
// browser page are receivers of that walk, so that the command-line tool,
// the fuzz target and the page list an image alike. It reads through
// D88Image only and writes to a caller's sink.
#ifndef SORAK_CORE_LISTING_H
#define SORAK_CORE_LISTING_H

#include <d88reader/d88_image.h>
#include <words/format.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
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
  kStopped,    // the sink (or the receiver) refused more
};

// Receives the listing piece by piece, in order; returns false to stop it.
using Sink = std::function<bool(const char* data, size_t size)>;

// A sink that writes to file and stops once the stream reports an error,
// leaving errno of the failure in *error (if given).
Sink FileSink(std::FILE* file, int* error = nullptr);

// One disk as the listing gives it: its header's fields, read when the
// walk selects it.
struct ListedDisk {
  int index = 0;
  int offset = 0;                     // where its header starts in the file
  std::string name;                   // the name's bytes as stored, up to the first NUL
  int media = 0;                      // the media byte
  int writeProtect = 0;               // the write-protect byte
  uint32_t size = 0;                  // the size field as stored
  std::vector<std::string> warnings;  // what the header gets wrong, each without "warning: "
};

// `disk I: "NAME"`: the start of the disk's line, which names it.
std::string DiskLabel(const ListedDisk& disk);

// The disk's line without its line end: its label, media byte and kind,
// write-protect and size field.
std::string DiskLine(const ListedDisk& disk);

// A count with its thousands grouped (see words/format.h).
using image_words::Grouped;

// "warning: TEXT" for one of a disk's or the image's warnings; the text
// listing shows a disk's indented under its line.
std::string WarningLine(const std::string& warning);

// The disk's line and its warnings indented under it, each with its line
// end, as the text listing and the map begin a disk.
void AppendDiskLines(std::string& out, const ListedDisk& disk);

// The image's warnings, a line each, as the text listing and the map end.
void AppendImageWarnings(std::string& out, const std::vector<std::string>& warnings);

// A track's line and its pieces as data: "  track T: " and the summary,
// then ": " and the identifiers when there are any. The pieces are made
// from the line when asked for, so the text listing pays nothing for them.
struct TrackText {
  std::string line;  // without its line end

  // What the walk found ("16 sectors", "2 of 16 sectors, cut off by the end
  // of the disk", "no sectors (count 0)", "not listed (N sectors listed
  // already)").
  std::string Summary() const { return line.substr(summaryStart, summaryEnd - summaryStart); }
  // The identifiers in runs, plain and flagged in turn, the first plain
  // (perhaps empty): a plain run is identifiers without flags and the
  // spaces between, a flagged run one identifier with its flags, which a
  // page marks. Joined, they are the line's identifiers.
  std::vector<std::string> IdRuns() const;

  // Where the pieces lie in the line, as the line was made.
  size_t summaryStart = 0;
  size_t summaryEnd = 0;
  size_t idsStart = 0;                             // the line's size when it lists none
  std::vector<std::pair<size_t, size_t>> flagged;  // each identifier with flags
};

// One track whose table entry is not 0, as the listing gives it. Its text
// is made when first asked for, so a receiver that wants none (the JSON)
// costs nothing for it.
class ListedTrack {
 public:
  int track = 0;
  uint32_t offset = 0;  // its table entry as stored
  bool listed = false;  // false past the listing's limit: not walked, no records
  TrackRecords walk{0, 0, TrackEnd::kNoTrack, NoTrackReason::kNone};  // for a listed track
  const SectorRecord* records = nullptr;  // walk.stored of them, valid during the call
  int64_t listedBefore = 0;               // records the listing gave before this track

  const TrackText& Text() const;
  // The line as the text listing shows it, without its line end.
  const std::string& Line() const { return Text().line; }

 private:
  mutable bool m_made = false;
  mutable TrackText m_text;
};

// What the walk gives, in order: each disk, its tracks, its end; then the
// image's warnings. Each call returns false to stop the listing there.
class ListReceiver {
 public:
  virtual ~ListReceiver() = default;
  virtual bool Disk(const ListedDisk& disk) = 0;
  virtual bool Track(const ListedDisk& disk, const ListedTrack& track) = 0;
  virtual bool DiskEnd(const ListedDisk& disk) = 0;
  // The warnings about the image as a whole, each without "warning: ".
  virtual bool End(const std::vector<std::string>& warnings) = 0;
  // Asked before each track is walked: once false, the tracks left are
  // neither walked nor given, while every disk still is.
  virtual bool WantsTracks() const { return true; }
};

// The one walk of the listing: selects each disk that the request lists
// and gives it, then walks each of its tracks with an entry (up to the
// request's limit on records) and gives it, then the image's warnings.
// Leaves some disk selected. Returns kReadError at the first failed read,
// kStopped when the receiver refuses.
ListStatus List(D88Image& image, const ListRequest& request, ListReceiver& receiver);

// Collects output and hands it to a sink in pieces of about kPieceSize, so
// that a long listing needs no more memory than one piece and its longest
// track; once the sink refuses, everything further is dropped.
class PieceWriter {
 public:
  static constexpr size_t kPieceSize = 64 * 1024;
  explicit PieceWriter(Sink sink) : m_sink(std::move(sink)) {}
  std::string& Text() { return m_text; }
  // Hands over what has gathered if it is a piece's worth (or force is
  // set); false once the sink has refused.
  bool Flush(bool force = false);

 private:
  Sink m_sink;
  std::string m_text;
  bool m_stopped = false;
};

// The text listing as a receiver: each disk's line, its warnings and its
// tracks' lines, then the image's warnings, one line each.
class TextWriter : public ListReceiver {
 public:
  explicit TextWriter(Sink sink) : m_writer(std::move(sink)) {}
  bool Disk(const ListedDisk& disk) override;
  bool Track(const ListedDisk& disk, const ListedTrack& track) override;
  bool DiskEnd(const ListedDisk& disk) override;
  bool End(const std::vector<std::string>& warnings) override;

 private:
  PieceWriter m_writer;
};

// A JSON string of text that is UTF-8 already: kept as it is, with the
// quote, the backslash, control bytes and 0x7F escaped. The one escaper of
// the listing's JSON and the page's documents.
void AppendJsonString(std::string& out, const char* text, size_t size);

// The JSON document in its pieces, in the order WriteJson writes them; a
// receiver that keeps some of them (a track's sector records) can count the
// others and know the document's size. `first` says whether the piece is
// the first of its array.
void AppendJsonHead(std::string& out, const ListRequest& request);
void AppendJsonDisk(std::string& out, const ListedDisk& disk, bool first);
// The disk's object up to its warnings, for a document that lists more of
// it than its tracks (the files listing): AppendJsonDisk without the
// opening of its "tracks".
void AppendJsonDiskFields(std::string& out, const ListedDisk& disk, bool first);
// A path or words that hold one, as text: well-formed UTF-8 kept, control
// bytes and bytes that are not UTF-8 escaped as the code point of the
// same value.
void AppendJsonPath(std::string& out, const char* path);
void AppendJsonTrackHead(std::string& out, const ListedTrack& track, bool first);
void AppendJsonSector(std::string& out, const SectorRecord& record, bool first);
void AppendJsonTrackEnd(std::string& out, const ListedTrack& track);
void AppendJsonDiskEnd(std::string& out, bool anyTrack);
void AppendJsonEnd(std::string& out, bool anyDisk, const std::vector<std::string>& warnings);

// Writes the text listing of the image open in `image`. Leaves some disk
// selected. Returns kReadError at the first failed read.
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

#endif  // SORAK_CORE_LISTING_H
