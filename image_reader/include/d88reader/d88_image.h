// D88Image: the reader of one D88 floppy disk image (see d88_format.h for
// the layout). It finds the disks stored in an image, selects one, finds
// sectors by their four-byte identifier, reads single sectors and runs of
// sectors that cross from track to track, and lists a track's sectors.
//
// Calling order: construct; Open (a file) or OpenMemory (bytes the caller
// holds); SelectDisk; optionally SetSectorRange; any number of sector
// operations and getters; SelectDisk again to change disks; Open(nullptr),
// another Open, or destruction to close.
//
// Failures: the reader never prints and never throws. Every operation
// returns false, 0 or a short count on failure, and GetIoError tells
// whether (and why) the system failed an open or a read, as opposed to the
// image simply not holding what was asked for.
//
// Untrusted images are safe: every offset and size is checked in 64-bit
// arithmetic before anything is read, no walk reads outside the selected
// disk, and every walk ends after at most 65,536 headers
// (D88Image::kMaxWalkHeaders), whatever the headers' counts say.
//
// Cost: the first operation on a track walks it to its end and records
// where its headers lie (16 bytes a header); later lookups on that track,
// and on tracks whose table entry is the same, use the record, so a track
// is walked once per selected disk. A track whose first header another
// track's walk recorded follows that record and records only the headers
// past it, so a chain of headers that many tracks point into is recorded
// once, whatever their entries. The records take at most 16 MiB in all
// (past that, a track is walked anew for each lookup, though a run walks
// each track it crosses once for all its sectors) and are dropped by
// SelectDisk, Open and OpenMemory; a good image's records fit inside the
// instance, so reading one allocates nothing. A file is read through a
// 64 KiB window filled from the start of the track being walked (one read
// per track of a good image); a header far from it costs a read of about
// 512 bytes.
//
// Size: an instance is about 133 KiB (a 64 KiB read window and room for the
// records of a good image's headers), so it suits static or heap storage
// (a member, std::make_unique) rather than a small stack: a local one
// overflows a thread's stack of 128 KiB.
//
// Threads: one instance serves one thread at a time (its calls read and
// move a buffered window, so even the sector operations are not safe to
// call on one instance from two threads at once). Instances share nothing
// and the library has no global state: separate instances may be used
// from separate threads freely, on the same image or on different ones.
//
// Terms used below:
// - track: the index into the disk's track table, 0 to 163 (a disk of
//   cylinders and two heads usually stores cylinder c, head h as 2c + h,
//   but the reader only follows the table).
// - walk: the headers of a track in stored order, each header's data
//   skipped to reach the next, from the track's first header until the
//   sector count read anew from each header is reached, a header with a
//   count of 0, the disk's end (no header or data byte past it is read),
//   the file's end, or 65,536 headers (more than any 16-bit count can
//   promise: only headers whose counts disagree walk that far). Every
//   sector operation walks the same way; where two headers carry the same
//   identifier, the first stored wins.
#ifndef SORAK_IMAGE_READER_D88_IMAGE_H
#define SORAK_IMAGE_READER_D88_IMAGE_H

#include <d88reader/d88_format.h>
#include <d88reader/detail/image_stream.h>
#include <d88reader/export.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

// The identifier of a sector as stored in its header.
struct SectorId {
  uint8_t c;  // cylinder
  uint8_t h;  // head
  uint8_t r;  // sector number
  uint8_t n;  // size code: 128 << n bytes
};

// How the walk of a track's sector headers ended.
enum class TrackEnd : uint8_t {
  kCount,        // after the stored sector count
  kCountZero,    // at a header whose sector count is 0
  kDiskEnd,      // the next header would cross the disk's end
  kFileEnd,      // the file ends (or a read failed) before the next header
  kNoTrack,      // no track to walk: see TrackRecords::reason
  kHeaderLimit,  // after D88Image::kMaxWalkHeaders headers, the count not reached
};

// Why a track has no walk at all.
enum class NoTrackReason : uint8_t {
  kNone,              // there is a track
  kAbsent,            // entry 0, an index outside 0 to 163, or no disk selected
  kPastDiskEnd,       // its offset lies past the disk's end (or is 2^31 or more)
  kDiskSizeZero,      // the disk's size field is 0
  kDiskSizeTooLarge,  // the disk's size field is 2^31 or more
};

// Where a sector's data stops short of its data size field.
enum class DataCut : uint8_t {
  kWhole,   // every byte of the data size field is there
  kByDisk,  // the disk's end comes first
  kByFile,  // the file's end comes first
};

// One sector header of a track, decoded, as the sector lookups see it. The
// data that the header's size field promises may be cut short: present is
// the bytes of it that lie both inside the disk and inside the file (what
// ReadSector reads of it given room), and cut tells which end came first.
struct SectorRecord {
  SectorId id;         // C, H, R, N
  uint16_t count;      // the sector count stored in this header
  uint8_t density;     // 0x00 double density, 0x40 single density (FM)
  uint8_t deleted;     // deleted-data mark, 0x00 for normal data
  uint8_t status;      // the controller's status byte, 0x00 for a good read
  uint16_t dataSize;   // the data size field
  int64_t dataOffset;  // file offset of the sector's data
  int32_t present;     // data bytes that the disk and the file both hold
  DataCut cut;         // what cut the data short, if anything
};

// The outcome of a walk over a track's sector headers.
struct TrackRecords {
  int stored;            // records written to the caller's room
  int64_t walked;        // records the walk found (more than stored: the room was full)
  TrackEnd end;          // how the walk ended
  NoTrackReason reason;  // for kNoTrack
};

class D88READER_API D88Image {
 public:
  // The most headers a walk of one track visits.
  static constexpr int kMaxWalkHeaders = 65536;

  // A reader with no image open and no disk selected; the sector range is
  // 1 to 16.
  D88Image();
  // Closes the image if one is open.
  ~D88Image();
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;

  // With a path (UTF-8; on Windows too, where bytes that are not valid
  // UTF-8 are taken in the system's code page), closes any image already
  // open, opens the file for reading and finds its disks: up to 64, the
  // first at offset 0, each next one at the previous one's offset plus its
  // size field; any 688 bytes there count as a disk header. Returns true if
  // the file opened, with no disk selected (even if a read of it then
  // failed: see GetIoError and GetDiskCount); false if it cannot be opened
  // (missing, a folder, no permission), the reader then closed as by
  // Open(nullptr) and GetIoError the failure's errno.
  // With nullptr, closes the image; always true. A closed reader has a disk
  // count of 0 and no disk selected: GetSelectedDisk, GetMediaType and
  // GetWriteProtect -1, GetDiskSize 0, every track offset 0, GetIoError 0;
  // only GetDiskName keeps the name of the disk selected last, and the
  // sector range stays as set.
  bool Open(const char* path);

  // Opens an image held in memory, size bytes at data, and finds its disks
  // as Open does; every operation then gives the same results as on a file
  // with those bytes. The bytes are not copied: the caller keeps them alive
  // and unchanged until the next Open, OpenMemory or destruction. Returns
  // true with no disk selected; false (closed as after a failed Open,
  // GetIoError EINVAL) if data is null and size is not 0.
  bool OpenMemory(const uint8_t* data, size_t size);

  // The errno value (on Windows the C runtime's errno) of the last failed
  // open or read of the image: set by a failed Open, and by a read that
  // fails after a good one (a scan, selection or walk stops there, as if
  // the file ended); 0 when the last Open or OpenMemory and every read
  // since succeeded, and after Open(nullptr). Reaching the end of the file
  // is not an error.
  int GetIoError() const;

  // Loads the header of disk `index` (read anew from the image): its track
  // table, name, media type, write-protect byte and size. Returns true with
  // the disk selected. Returns false, with no disk selected, if there is no
  // such disk (index outside 0 to GetDiskCount() - 1) or its 688 header
  // bytes cannot be read (the file shrank since the scan, or a read failed);
  // false, with nothing changed, if no image is open.
  bool SelectDisk(int index);

  // Sets the sector numbers that ReadSectors and the GetRunSpans without a
  // shape step through on every track (default 1 to 16), two heads a
  // cylinder; not checked, used by runs only.
  void SetSectorRange(int first, int last);

  // Number of disks the last scan found, 0 to 64; 0 when closed.
  int GetDiskCount() const { return m_diskCount; }
  // Name of the selected disk, at most 16 bytes up to the first NUL, as
  // stored (any bytes); empty when none is selected.
  const char* GetDiskName() const { return m_diskName; }
  // Media type byte of the selected disk (0x00 2D, 0x10 2DD, 0x20 2HD,
  // 0x30 1D, 0x40 1DD, or anything else stored), -1 when none is selected.
  int GetMediaType() const { return m_mediaType; }
  // Index of the selected disk, -1 when none is selected.
  int GetSelectedDisk() const { return m_selectedDisk; }
  // Size field of the selected disk, 0 when none is selected. A field of
  // 2^31 or more is returned with its bits as they are (a negative int:
  // cast to uint32_t for the value); such a disk has no track to read.
  int GetDiskSize() const { return m_diskSize; }
  // Write-protect byte of the selected disk (0x00 or 0x10 in good images),
  // -1 when none is selected.
  int GetWriteProtect() const { return m_writeProtect; }
  // Track-table entry `track` of the selected disk as used for reads (0 for
  // an absent track; entries of 2^31 or more as negative ints); 0 for a
  // track outside 0 to 163, when no disk has been selected since Open, and
  // when closed.
  int GetTrackOffset(int track) const {
    return track >= 0 && track < d88::kTrackCount ? m_trackOffsets[track] : 0;
  }
  // The size field of disk `index` as its header holds it now, read
  // without selecting the disk (the selected disk and its records stay as
  // they are): true with *size set; false if there is no such disk or the
  // field cannot be read (GetIoError tells a failed read).
  bool ReadDiskSizeField(int index, uint32_t* size);

  // Bytes of the selected disk's header: 0x2B0, or where its first track
  // starts when that lies inside the table (a header of 160 entries); 0
  // when none is selected.
  int GetHeaderLength() const {
    if (m_selectedDisk < 0) return 0;
    for (int track = 0; track < d88::kTrackCount; ++track) {
      const int32_t entry = m_trackOffsets[track];
      if (entry == 0) continue;
      return entry > 0 && entry < d88::kDiskHeaderSize ? entry : d88::kDiskHeaderSize;
    }
    return d88::kDiskHeaderSize;
  }
  // File offset of disk `index` found by the scan, -1 if there is no such disk.
  int GetDiskOffset(int index) const {
    return index >= 0 && index < m_diskCount ? m_diskOffsets[index] : -1;
  }
  // Where disk `index` lies, without selecting it: *offset its file offset
  // as the scan found it (GetDiskOffset), *size its size field as its
  // header holds it (0 to 2^32 - 1, as stored: a field below the header's
  // 688 bytes is given as it is). Either pointer may be null. Any time
  // after Open or OpenMemory; the selected disk and its records stay as
  // they are. Returns false, nothing set, if no image is open, there is no
  // such disk, or the field cannot be read (the file shrank since the
  // scan, or a read failed: GetIoError tells which). Costs one read of 4
  // bytes, none when the reader's window holds them (its bytes are then
  // taken as the window read them).
  bool GetDiskExtent(int index, int64_t* offset, int64_t* size);

  // Reads the data of the sector (c, h, r, n) of `track` into dst: at most
  // maxLen bytes, and never past the disk's end. Returns the bytes read;
  // fewer than the sector's size if its data size field is smaller or the
  // file ends inside it. Returns 0 if the sector is not found (no disk
  // selected, no such track, no such identifier; c, h, r and n outside 0
  // to 255 never match), if maxLen is 0 or less, and also for a sector
  // found whose data size is 0: FindSector tells these apart.
  int ReadSector(int track, int c, int h, int r, int n, uint8_t* dst, int maxLen);

  // Where one sector of a run lies in the file.
  struct RunSpan {
    int track;            // the track it was found on
    SectorRecord record;  // its record, as FindSector gives it
    int32_t length;       // bytes of its data that the run takes: 128 << n, less for the
                          // last sector of a run whose length ends inside it, or the
                          // bytes it holds when it is the short sector that ends the run
    bool whole;           // the run took all `length` bytes it wanted from it
  };

  // The shape of a run: the sector numbers each track holds, in the order
  // the run takes them (first to last), and how it steps to the next track.
  struct RunShape {
    int firstSector;  // after the last, a run goes on at this one on the next track
    int lastSector;
    // 2: head 0 to head 1 of a cylinder, then head 0 of the next (track + 1
    // either way); 1: head 0 of one cylinder to head 0 of the next (track + 2,
    // for single-sided disks whose head-1 entries are 0).
    int heads;
  };

  // The outcome of a run: what GetRunSpans and ReadRun found and took.
  struct RunOutcome {
    int stored;     // spans written to dst
    int64_t spans;  // spans in the run (more than stored: the room was full)
    int64_t taken;  // bytes the run reads before it ends: exactly what ReadSectors returns
    // Where the run ended when taken < length: the sector it could not take
    // whole (missing, short, or on track 164). When the run took its whole
    // length: the sector it would have read next.
    int endTrack, endC, endH, endR;
  };
  // The older name of RunOutcome, kept so that callers' sources still build.
  using RunPlan = RunOutcome;

  // Reads `length` bytes of consecutive sectors from (c, h, r, n) on
  // `track` into dst, each sector 128 << n bytes (the last one possibly in
  // part), n the same for the whole run. A run steps through the sector
  // range: after the last sector number it goes to the first on the next
  // track, with head 0 turning to head 1 of the same cylinder and head 1 to
  // head 0 of the next cylinder (track + 1 either way); it counts r up from
  // a start above the range until a sector is missing. Returns the bytes
  // read before the run ended: at a sector that is missing or holds less
  // than its size, or at track 164. Bytes of such a short sector are still
  // copied to dst after the returned count; the rest of dst is untouched.
  // Returns 0 for a length of 0 or less and for n outside 0 to 23. A run
  // is GetRunSpans's walk with the spans' bytes copied; it ends early only
  // where a read fails or the file shrinks under it.
  int ReadSectors(int track, int c, int h, int r, int n, uint8_t* dst, int length);

  // The spans that ReadSectors(track, c, h, r, n, dst, length) reads, in run
  // order, into dst (room for `room`; dst may be null with room 0 to count
  // only): one per sector found, including a found sector too short to take
  // whole, which ends the run (whole false). Returns the outcome; stored 0 and
  // taken 0 for a length of 0 or less or n outside 0 to 23. Costs the
  // run's lookups without its copies: one pass over each track it crosses.
  RunOutcome GetRunSpans(int track, int c, int h, int r, int n, int length, RunSpan* dst, int room);

  // The run of `shape` from (c, h, r, n) on `track`, found and read in one
  // pass: its spans into spans (room for `room`; spans may be null with room
  // 0), the bytes of each into dst as ReadSectors copies them (a short
  // sector's bytes too). The outcome's taken is what ReadSectors would return with
  // that shape: a run ends early also where a read fails or the file
  // shrinks. Returns stored 0 and taken 0 for a length of 0 or less, n
  // outside 0 to 23, or a shape whose heads is not 1 or 2.
  RunOutcome ReadRun(const RunShape& shape, int track, int c, int h, int r, int n, int length,
                     uint8_t* dst, RunSpan* spans, int room);

  // GetRunSpans for a run of `shape` rather than of the sector range set;
  // the same failures as ReadRun, and no byte read.
  RunOutcome GetRunSpans(const RunShape& shape, int track, int c, int h, int r, int n, int length,
                         RunSpan* dst, int room);

  // Copies the bytes of a span that ReadRun or GetRunSpans gave (span.length
  // of them, from span.record.dataOffset) into dst, with no lookup and no
  // walk: spans found once can be read later, file by file. Returns false
  // if the file gives fewer (it shrank since, or a read failed: see
  // GetIoError; the bytes it did give are in dst), and false, nothing
  // read, for a span not inside the selected disk.
  bool ReadSpan(const RunSpan& span, uint8_t* dst);

  // Every record the walk of `track` finds (at most kMaxWalkHeaders), in
  // stored order, into *out, resized to hold them; returns what
  // ReadTrackRecords returns given room for all of them. One walk, or none
  // for a track already recorded. On a failed allocation *out holds the
  // records that fit and stored says how many.
  TrackRecords ReadAllTrackRecords(int track, std::vector<SectorRecord>* out);

  // Decodes the sector headers of `track` of the selected disk, in stored
  // order, as the walk finds them, into dst (room for `room` records; dst
  // may be null with room 0 to count only). Returns the records stored,
  // the records walked (more than stored: the room was full), how the walk
  // ended, and for kNoTrack why there is no walk.
  TrackRecords ReadTrackRecords(int track, SectorRecord* dst, int room);

  // The record of the sector that ReadSector would read for (c, h, r, n)
  // on `track`: true, with *out set if out is not null; false, *out
  // untouched, if there is none.
  bool FindSector(int track, int c, int h, int r, int n, SectorRecord* out);

  // Writes the identifiers of the sectors of `track`, four bytes each
  // (C, H, R, N) in stored order, into dst (room for len bytes). Unlike the
  // walk above, the listing does not stop at a header whose count is 0: it
  // then ends only when dst is full, at the disk's or the file's end, or
  // after kMaxWalkHeaders headers.
  // Returns the bytes written, a multiple of 4; 0 for a track with no walk.
  int ReadTrackIds(int track, uint8_t* dst, int len);

 private:
  // One sector header as the walk found it: its file offset (below 2^32)
  // and the fields the operations use, so that a recorded track needs no
  // header read again.
  struct HeaderSpot {
    uint32_t pos;
    uint32_t id;  // C, H, R, N, C in the low byte
    uint16_t count;
    uint16_t dataSize;
    uint8_t density;
    uint8_t deleted;
    uint8_t status;
    uint8_t unused;
  };
  // The walk of one track as recorded by the first operation on it.
  struct TrackWalk {
    int32_t first;  // index of its first spot
    int32_t count;  // spots in it
    uint8_t state;  // kUnwalked, kRecorded or kUnrecorded
    TrackEnd end;
  };
  // The records of all tracks take at most 16 MiB; good images fit in the
  // spots held inside the instance, so reading one allocates nothing.
  static constexpr int kInlineSpots = 4096;
  static constexpr int kChunkSpots = 1 << 12;
  static constexpr int kMaxChunks =
      int(((int64_t(16) << 20) / int64_t(sizeof(HeaderSpot)) - kInlineSpots) / kChunkSpots);
  static constexpr int64_t kMaxSpots = kInlineSpots + int64_t(kMaxChunks) * kChunkSpots;

  // The first header of each sector number among a track's headers that
  // carry a run's C, H and N: what a run's lookups on that track find.
  struct RunTrack {
    uint64_t found[4];  // bit r: spots[r] holds sector number r
    HeaderSpot spots[256];
  };
  // Gathers the RunTrack of `track` for c, h and n in one pass over its
  // record (or one walk when it has none); false if it has no walk or c, h
  // or n is outside 0 to 255.
  bool GatherRunTrack(int track, int c, int h, int n, RunTrack* out);
  // The walk every run makes: calls visit(span) for each span in run order;
  // the run stops early where visit returns false.
  template <typename Visit>
  RunOutcome WalkRun(const RunShape& shape, int track, int c, int h, int r, int n, int length,
                     Visit visit);
  // Copies a span's bytes to dst; false if the file gave fewer.
  bool CopySpan(const RunSpan& span, uint8_t* dst);

  // The state of a closed reader (the stream already closed).
  void Closed();
  // Forgets the selected disk: the getters' "none selected" values.
  void ResetSelection();
  // Forgets every track's record; with release, frees their memory too.
  void DropWalks(bool release);
  // The record of `track` (starting at file offset start), made by walking
  // it if it has none yet; nullptr if it cannot be recorded within the bound.
  const TrackWalk* Walked(int track, int64_t start);
  // Walks on from file offset `from`, header number `index` of the walk,
  // appending a spot for each header; *fits false (the spots appended
  // stay, for the caller to drop) once the records' bound is reached.
  TrackEnd RecordWalk(int64_t from, int64_t index, bool* fits);
  // Records the walk of `track` (starting at file offset start) from the
  // records of another track's walk that passed the header at start, and
  // from there on by the file; false, nothing recorded, if no walk did.
  bool FollowRecords(int track, int64_t start);
  HeaderSpot& Spot(int64_t index);
  // Whether there is room for one more spot (allocated as needed); false
  // past the bound or if memory runs out.
  bool MakeRoom();
  // The first header the walk of `track` finds with id into *spot; false
  // if there is none.
  bool FindHeader(int track, int64_t start, uint32_t id, HeaderSpot* spot);
  // Finds the disks of the image just opened, and leaves none selected.
  void Scan();
  // Why `track` of the selected disk has no walk, kNone if it has one.
  NoTrackReason TrackReason(int track) const;
  // File offset of the first sector header of `track`, or -1 if there is
  // no walk of it.
  int64_t TrackStart(int track) const;
  // File offset one past the selected disk's last byte.
  int64_t DiskEnd() const { return int64_t(m_diskBase) + int64_t(m_diskSize); }
  // The fields of the 16 header bytes at file offset pos.
  static HeaderSpot Decode(int64_t pos, const uint8_t* header);
  // The record of a header, with what the disk and the file hold of its data.
  SectorRecord MakeRecord(const HeaderSpot& spot);

  d88reader::detail::ImageStream m_file;
  int32_t m_selectedDisk;
  int32_t m_diskCount;
  int32_t m_firstSector;
  int32_t m_lastSector;
  int32_t m_diskOffsets[d88::kMaxDisks];
  int32_t m_diskSize;
  int32_t m_diskBase;
  int32_t m_trackOffsets[d88::kTrackCount];
  int32_t m_mediaType;
  char m_diskName[d88::kNameLength + 1];
  int32_t m_writeProtect;
  TrackWalk m_walks[d88::kTrackCount];
  int64_t m_spotCount;
  HeaderSpot m_inlineSpots[kInlineSpots];
  std::unique_ptr<HeaderSpot[]> m_chunks[kMaxChunks];
};

#endif  // SORAK_IMAGE_READER_D88_IMAGE_H
