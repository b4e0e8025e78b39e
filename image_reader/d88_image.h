// Reader of one D88 image file: finds its disks, selects one, and reads its
// sectors by identifier. It never prints and never throws; every failure is
// a false or a short byte count.
#ifndef SORAK_IMAGE_READER_D88_IMAGE_H
#define SORAK_IMAGE_READER_D88_IMAGE_H

#include <cstdint>

#include "d88_format.h"
#include "image_stream.h"

// The identifier of a sector as stored in its header.
struct SectorId {
  uint8_t c;  // cylinder
  uint8_t h;  // head
  uint8_t r;  // sector number
  uint8_t n;  // size code: 128 << n bytes
};

class D88Image {
 public:
  D88Image();
  ~D88Image() = default;
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;

  // With a path, opens the image and finds its disks; false if it cannot be
  // opened. With nullptr, closes the image; always true.
  bool Open(const char* path);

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
