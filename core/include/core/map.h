// The map of a disk: one character a sector record, a line a cylinder, the
// two heads side by side, so that damage and a file's sectors show at a
// glance. It is a receiver of the listing's one walk (see listing.h), so the
// map shows exactly the records the listing lists; d88info --map writes it
// as text, and the page draws its cells from the same pieces.
//
// The text, for each disk: its line and warnings as the listing has them;
// the head line "  cyl  h0", spaces, "  h1"; a line a cylinder with an
// entry for either head (the cylinder in 5 columns, two spaces, head 0's
// cells padded to the disk's widest head-0 track, at least 2, two spaces,
// head 1's cells; trailing spaces dropped; "-" for a track with an entry
// and no record; at most kMapCells cells a track); under the grid a line
// for each track whose walk did not end at its count or that shows only
// some of its records; with a plan, a line for each marked record a file
// reads; the legend of the characters the grid uses; with a plan, its key.
// Then the image's warnings, as the listing ends.
//
// Cost: the walk's, and a few bytes a record; with a plan, each file's run
// is planned once per disk (see D88Image::GetRunSpans).
//
// Threads: as the listing: one D88Image, one thread at a time.
#ifndef SORAK_CORE_MAP_H
#define SORAK_CORE_MAP_H

#include <core/listing.h>
#include <d88reader/d88_image.h>
#include <plans/plan.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace d88info {

// The most cells a track shows: its first records, in stored order.
constexpr int kMapCells = 128;

// The grid's characters, in the order the legend lists them; a record takes
// the first that applies.
constexpr char kCellSecondCopy = '2';  // an earlier record of the track has its identifier
constexpr char kCellNoMark = 'A';      // no-id, no-data
constexpr char kCellCrc = 'C';         // id-crc, data-crc
constexpr char kCellStatus = '!';      // any other status
constexpr char kCellDeleted = 'D';     // deleted
constexpr char kCellCut = '~';         // cut=K
constexpr char kCellSize = '#';        // size=K
constexpr char kCellClean = '.';       // none of these (fm alone too)
constexpr char kCellEmpty = '-';       // a track with an entry and no record shown

// The legend's characters and their words, in its order: what d88info's
// legend and the page's say.
struct MapLegendEntry {
  char cell;
  const char* words;
};
constexpr MapLegendEntry kMapLegend[] = {
    {kCellClean, "as expected"},
    {kCellSecondCopy, "a second copy, never read"},
    {kCellNoMark, "no address mark"},
    {kCellCrc, "CRC error"},
    {kCellStatus, "other status"},
    {kCellDeleted, "deleted"},
    {kCellCut, "cut off"},
    {kCellSize, "other data size"},
};

// The cell of one record, leaving out the second-copy check (which needs
// the track).
char RecordCell(const SectorRecord& record);

// The cells of a track's first min(stored, kMapCells) records.
std::string TrackCells(const SectorRecord* records, int stored);

// The words under the grid for a track that did not end at its count or
// shows only some of its records ("cut off by the end of the disk", "no
// sectors (count 0)", "first 128 of 300 records shown", both joined by
// "; "); empty for a track that needs none.
std::string MapNote(const ListedTrack& track);

// The letter of the plan's file `index`: 'a' to 'z', then '*'.
char FileLetter(size_t index);

// What a plan's files read on one disk: the first file that reads each
// record, and per file its count of sectors, the sectors it shares and the
// marked records it reads. A file reads the sectors that give it bytes, as
// cutting takes them: a run stops where cutting's stops.
class PlanReads {
 public:
  struct SharedWith {
    size_t file;    // the other file's index in the plan
    int64_t count;  // sectors both read
  };
  struct Marked {
    int track;
    SectorRecord record;
  };
  struct File {
    const plans::File* entry = nullptr;
    int64_t sectors = 0;
    std::vector<SharedWith> shared;  // in the plan's order
    std::vector<Marked> marked;      // in run order: its records that are not clean
    int shortTrack = -1;             // where its run stopped short of its length; -1 if whole
  };

  // Plans every file's run on the disk selected in image; false if a read
  // of the image failed (GetIoError tells why).
  bool Plan(D88Image& image, const plans::Plan& plan);

  // The first file (its index in the plan) that reads each of the track's
  // first `count` records, -1 for none; `readers` gets count entries.
  void Readers(int track, const SectorRecord* records, int count, std::vector<int>* readers) const;

  const std::vector<File>& Files() const { return m_files; }

 private:
  std::vector<File> m_files;
  // (track, data offset, file) of every sector a file reads, sorted.
  struct Read {
    int32_t track;
    uint32_t file;
    int64_t offset;
  };
  std::vector<Read> m_reads;
};

// The map's characters with a plan: the track's cells, each clean cell that
// a file reads showing that file's letter.
std::string PlanCells(const std::string& cells, const std::vector<int>& readers);

// One track of a disk's map, as the text map and the page both draw it.
struct MapTrack {
  int track = 0;
  bool listed = false;       // false past the listing's limit: no records
  int64_t walked = 0;        // the records its walk found
  std::string note;          // MapNote's words, empty for none
  std::string cells;         // a character a record shown, letters included; empty for none
  std::vector<int> readers;  // with a plan: per cell the first file that reads it, -1 for none
  const SectorRecord* records = nullptr;  // the cells' records, valid during the call
};

// The map's one walk: a receiver of the listing that plans the plan's
// files on each disk as the walk selects it and makes each track's map
// from its records; the text map and the page draw what it gives.
class MapBuilder : public ListReceiver {
 public:
  MapBuilder(D88Image& image, const plans::Plan* plan) : m_image(image), m_plan(plan) {}
  bool Disk(const ListedDisk& disk) final;
  bool Track(const ListedDisk& disk, const ListedTrack& track) final;

 protected:
  // The disk, once its plan is planned; false stops the walk.
  virtual bool MapDisk(const ListedDisk& disk) = 0;
  // Each track with a table entry, in table order; false stops the walk.
  virtual bool MapTrackMade(const MapTrack& track) = 0;
  const PlanReads& Reads() const { return m_reads; }
  bool Lettered() const { return m_plan != nullptr; }

 private:
  D88Image& m_image;
  const plans::Plan* m_plan;
  PlanReads m_reads;
  MapTrack m_track;
};

// How to draw.
struct MapRequest {
  const plans::Plan* plan = nullptr;  // letters and a key from this plan; none without
  bool color = false;                 // SGR escapes around each run of one colour
};

// Writes the map of the image open in `image`, each disk the request lists.
// Leaves some disk selected. Returns kReadError at the first failed read,
// kStopped when the sink refuses.
ListStatus WriteMap(D88Image& image, const ListRequest& request, const MapRequest& map,
                    const Sink& sink);

}  // namespace d88info

#endif  // SORAK_CORE_MAP_H
