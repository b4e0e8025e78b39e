// The map of a disk: one character a sector record, a line a cylinder, the
// two heads side by side, so that damage and a file's sectors show at a
// glance. It is a receiver of the listing's one walk (see listing.h), so the
// map shows exactly the records the listing lists. The walk makes each
// disk's map once (DiskMap: rows, notes, legend, key, each cell's look);
// d88info --map writes it as text, and the page draws the same map.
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
// is walked once per disk (see D88Image::GetRunSpans).
//
// Threads: as the listing: one D88Image, one thread at a time.
#ifndef SORAK_CORE_MAP_H
#define SORAK_CORE_MAP_H

#include <core/listing.h>
#include <d88reader/d88_image.h>
#include <filesystems/file_system.h>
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

// Which cells share a colour, in the text map and on the page alike: the
// marks fall into three groups, each drawn in a colour of its own.
enum class MapMarkGroup : uint8_t {
  kNone,  // as expected
  kBad,   // no address mark, CRC error
  kWarn,  // deleted, cut off, other data size
  kOdd,   // a second copy, other status
};

// The legend's characters, their words and their colour group, in its
// order: what d88info's legend and the page's say. One array for the whole
// program (inline), so that an entry's address names it everywhere.
struct MapLegendEntry {
  char cell;
  const char* words;
  MapMarkGroup group;
};
inline constexpr MapLegendEntry kMapLegend[] = {
    {kCellClean, "as expected", MapMarkGroup::kNone},
    {kCellSecondCopy, "a second copy, never read", MapMarkGroup::kOdd},
    {kCellNoMark, "no address mark", MapMarkGroup::kBad},
    {kCellCrc, "CRC error", MapMarkGroup::kBad},
    {kCellStatus, "other status", MapMarkGroup::kOdd},
    {kCellDeleted, "deleted", MapMarkGroup::kWarn},
    {kCellCut, "cut off", MapMarkGroup::kWarn},
    {kCellSize, "other data size", MapMarkGroup::kWarn},
};
constexpr int kMapLegendSize = int(sizeof kMapLegend / sizeof kMapLegend[0]);

// The colours of a plan's files: the first kMapFileColours files have one
// each, and every later file shares one more.
constexpr int kMapFileColours = 10;

// The file colour of the plan's file `index`: 0 to kMapFileColours.
int FileColour(size_t index);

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

  // Finds what every file of the plan reads on the disk selected in image,
  // each file's runs walked as cutting walks them; false if a read of the
  // image failed (GetIoError tells why).
  bool Find(D88Image& image, const plans::Plan& plan);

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

// What one cell is drawn as, besides its character: its mark's colour
// group, and for a record a file of the plan reads, that file's colour and
// whether the cell shows the file's letter (a clean record) or keeps its
// mark (a marked one).
struct MapCellLook {
  MapMarkGroup group = MapMarkGroup::kNone;
  int fileColour = -1;  // FileColour of the first file that reads it, -1 for none
  bool letter = false;  // the cell shows that file's letter
};

// One track of a disk's map.
struct MapTrack {
  int track = 0;
  bool listed = false;         // false past the listing's limit: no records
  int64_t walked = 0;          // the records its walk found
  std::string note;            // MapNote's words, empty for none
  std::string cells;           // a character a record shown, letters included; empty for none
  std::vector<uint8_t> kinds;  // per cell its entry in kMapLegend (a letter's is kCellClean's)
  std::vector<int> readers;    // with a plan: per cell the first file that reads it, -1 for none
  std::vector<SectorRecord> records;  // the cells' records, when the map keeps them

  // The look of cell i (i below cells.size()).
  MapCellLook Look(size_t i) const;
};

// A line of the grid: a cylinder with an entry for either head.
struct MapRow {
  int cylinder = 0;
  const MapTrack* heads[2] = {nullptr, nullptr};  // null for a head with no entry
};

// An entry of the legend that some cell of the disk is of.
struct MapLegendUse {
  const MapLegendEntry* entry = nullptr;
  bool drawn = false;  // some cell shows its character (a lettered cell shows its file's letter)
};

// A file of the plan, as the key names it.
struct MapKeyEntry {
  size_t index = 0;  // in the plan
  char letter = 0;   // FileLetter(index)
  int colour = 0;    // FileColour(index)
  const PlanReads::File* file = nullptr;
};

// A marked record that a file reads, named under the grid.
struct MapMarkedRead {
  const MapKeyEntry* key = nullptr;
  const PlanReads::Marked* marked = nullptr;
};

// The map of one disk, made once, which the text map and the page both
// draw: its rows, the width of head 0's column, the tracks' notes, the
// marked records the plan's files read, the legend's entries its cells
// use, and with a plan its key. It points into the builder that made it
// and holds while the builder's walk is at that disk's end.
struct DiskMap {
  int disk = -1;
  bool lettered = false;     // a plan letters it
  size_t width = 2;          // the widest head-0 track's cells (1 for an empty one), at least 2
  std::vector<MapRow> rows;  // in cylinder order
  std::vector<const MapTrack*> notes;  // the tracks with a note, in table order
  std::vector<MapLegendUse> legend;    // in the legend's order
  std::vector<MapKeyEntry> key;        // with a plan: each of its files, in its order
  std::vector<MapMarkedRead> reads;    // with a plan: in the key's order, each file's in run order
};

// The map's one walk: a receiver of the listing that finds what the
// plan's files read on each disk as the walk selects it, makes each
// track's map from its records and, at the disk's end, the disk's map,
// which the text map and the page draw.
class MapBuilder : public ListReceiver {
 public:
  // With keepRecords, each track keeps its cells' records (the page shows
  // them); the text map needs none.
  MapBuilder(D88Image& image, const plans::Plan* plan, bool keepRecords = false)
      : m_image(image), m_plan(plan), m_keepRecords(keepRecords) {}
  bool Disk(const ListedDisk& disk) final;
  bool Track(const ListedDisk& disk, const ListedTrack& track) final;
  bool DiskEnd(const ListedDisk& disk) final;

  // Letters each disk by its own files (read as `forced`, if given) rather
  // than by one plan for every disk.
  void LetterByFiles(const filesystems::Kind* forced) {
    m_byFiles = true;
    m_forced = forced;
  }

 protected:
  // The disk, once what its plan reads is found; false stops the walk.
  virtual bool MapDisk(const ListedDisk& disk) = 0;
  // The disk's map, at its end; false stops the walk.
  virtual bool MapMade(const DiskMap& map) = 0;

 private:
  D88Image& m_image;
  const plans::Plan* m_plan;
  bool m_keepRecords;
  bool m_byFiles = false;
  const filesystems::Kind* m_forced = nullptr;
  plans::Plan m_files;  // the disk's own files, when lettered by them
  PlanReads m_reads;
  MapTrack m_tracks[d88::kTrackCount];
  bool m_hasEntry[d88::kTrackCount] = {};
  DiskMap m_map;
};

// How to draw.
struct MapRequest {
  const plans::Plan* plan = nullptr;  // letters and a key from this plan; none without
  bool color = false;                 // SGR escapes around each run of one colour
  // Letters and a key from each disk's own files instead (d88info --map
  // --files), read as `forced` if given.
  bool files = false;
  const filesystems::Kind* forced = nullptr;
};

// Writes the map of the image open in `image`, each disk the request lists.
// Leaves some disk selected. Returns kReadError at the first failed read,
// kStopped when the sink refuses.
ListStatus WriteMap(D88Image& image, const ListRequest& request, const MapRequest& map,
                    const Sink& sink);

}  // namespace d88info

#endif  // SORAK_CORE_MAP_H
