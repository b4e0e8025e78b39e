// Reader of one D88 image file: finds its disks, selects one, and reads its
// sectors by identifier. It never prints and never throws; every failure is
// a false or a short byte count.
#ifndef SORAK_IMAGE_READER_D88_IMAGE_H
#define SORAK_IMAGE_READER_D88_IMAGE_H

#include <d88reader/d88_format.h>
#include <d88reader/detail/image_stream.h>
#include <d88reader/export.h>

#include <cstddef>
#include <cstdint>

// The identifier of a sector as stored in its header.
struct SectorId {
  uint8_t c;  // cylinder
  uint8_t h;  // head
  uint8_t r;  // sector number
  uint8_t n;  // size code: 128 << n bytes
};

// How the walk of a track's sector headers ended.
enum class TrackEnd : uint8_t {
  kCount,      // after the stored sector count
  kCountZero,  // at a header whose sector count is 0
  kDiskEnd,    // the next header would cross the disk's end
  kFileEnd,    // the file ends (or a read failed) before the next header
  kNoTrack,    // no track to walk: see TrackRecords::reason
};

// Why a track has no walk at all.
enum class NoTrackReason : uint8_t {
  kNone,              // there is a track
  kAbsent,            // its table entry is 0, or the index is outside 0 to 163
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

// One sector header of a track, decoded, as the sector lookups see it.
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
  D88Image();
  ~D88Image();
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;

  // With a path, opens the image and finds its disks; false if it cannot be
  // opened. With nullptr, closes the image; always true.
  bool Open(const char* path);

  // Opens an image held in memory (the caller keeps it alive and unchanged
  // until the next Open, OpenMemory or destruction); false if data is null.
  bool OpenMemory(const uint8_t* data, size_t size);

  // errno of the last failed open or read of the image; 0 if none failed.
  int GetIoError() const;

  // Loads the header of disk `index`; false, with no disk selected, if there
  // is no such disk or its header cannot be read (false, unchanged, if closed).
  bool SelectDisk(int index);

  // Sets the sector numbers that runs step through on every track.
  void SetSectorRange(int first, int last);

  int GetDiskCount() const { return m_diskCount; }
  // Name of the selected disk, empty when none has been selected.
  const char* GetDiskName() const { return m_diskName; }
  // Media type byte of the selected disk, -1 when none is selected.
  int GetMediaType() const { return m_mediaType; }
  // Index of the selected disk, -1 when none is selected.
  int GetSelectedDisk() const { return m_selectedDisk; }
  // Size field of the selected disk, 0 when none is selected.
  int GetDiskSize() const { return m_diskSize; }
  // Write-protect byte of the selected disk, -1 when none is selected.
  int GetWriteProtect() const { return m_writeProtect; }
  // Track-table entry of the selected disk as used for reads (0 for an absent
  // track); 0 for a track outside 0 to 163.
  int GetTrackOffset(int track) const {
    return track >= 0 && track < d88::kTrackCount ? m_trackOffsets[track] : 0;
  }
  // File offset of disk `index` found by the scan, -1 if there is no such disk.
  int GetDiskOffset(int index) const {
    return index >= 0 && index < m_diskCount ? m_diskOffsets[index] : -1;
  }

  // Reads at most maxLen bytes of the sector (c, h, r, n) of `track` into
  // dst; returns the bytes read, 0 if the sector is not found.
  int ReadSector(int track, int c, int h, int r, int n, uint8_t* dst, int maxLen);

  // Reads `length` bytes of consecutive sectors from (c, h, r, n) on `track`
  // into dst, stepping across tracks; returns the bytes read before the run
  // ended (0 for a size code outside 0 to 23).
  int ReadSectors(int track, int c, int h, int r, int n, uint8_t* dst, int length);

  // Decodes the sector headers of `track` in stored order into dst (room for
  // `room` records), walked as the lookups walk them; see TrackRecords.
  TrackRecords ReadTrackRecords(int track, SectorRecord* dst, int room);

  // The record of the sector the lookups would read for (c, h, r, n) on
  // `track`; false if there is none.
  bool FindSector(int track, int c, int h, int r, int n, SectorRecord* out);

  // Writes the identifiers of the sectors of `track`, four bytes each in
  // stored order, into dst (room for len bytes); returns the bytes written.
  int ReadTrackIds(int track, uint8_t* dst, int len);

 private:
  void ResetSelection();
  // File offset of the first sector header of `track`, or -1 if the track is
  // absent or no image is open.
  int64_t TrackStart(int track) const;
  // File offset one past the selected disk's last byte.
  int64_t DiskEnd() const { return int64_t(m_diskBase) + int64_t(m_diskSize); }

  ImageStream m_file;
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
};

#endif  // SORAK_IMAGE_READER_D88_IMAGE_H
