/*
 * Builds an image of one or more disks, either in a growing buffer of its own or by passing the
 * bytes to a Sink. AddDisk first checks the whole disk and works out where each track starts, then
 * emits the header and the sectors through Put and PutZeros, which pick the destination and
 * advance m_size. A disk refused by the checks leaves the image as it was. A sink that fails
 * midway sets m_sinkFailed, and further disks are then refused until Clear.
 */
#include <d88reader/d88_writer.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The identifier's bytes at the start of a sector header.
constexpr int kCylinderOffset = 0x00;
constexpr int kHeadOffset = 0x01;
constexpr int kRecordOffset = 0x02;
constexpr int kSizeCodeOffset = 0x03;

// Bytes a table entry takes.
constexpr int kEntrySize = 4;

// Zeros handed to a sink's Write by the default WriteZeros.
constexpr size_t kZeroBlock = 4096;
const uint8_t kZeros[kZeroBlock] = {};

// Stores the low 16 bits, low byte first: 0x1234 becomes 0x34, 0x12. Higher bits are dropped
// without notice, so a caller must bound the value first.
void PutLE16(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value & 0xFF);
  at[1] = uint8_t((value >> 8) & 0xFF);
}

void PutLE32(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value & 0xFF);
  at[1] = uint8_t((value >> 8) & 0xFF);
  at[2] = uint8_t((value >> 16) & 0xFF);
  at[3] = uint8_t((value >> 24) & 0xFF);
}

D88Writer::Result Refused(D88Writer::Error error, size_t track = SIZE_MAX,
                          size_t record = SIZE_MAX) {
  // Positions reaching here are below 65,536 records or 165 tracks: the
  // checks refuse a disk before its arrays could take them further.
  return D88Writer::Result{error, track == SIZE_MAX ? -1 : int(track),
                           record == SIZE_MAX ? -1 : int(record)};
}

}  // namespace

D88Writer::Sink::~Sink() = default;

// Sends blocks of at most 4096 bytes, so 10,000 zeros go out as 4096, 4096 and 1808. Blocks before
// a failing one have already been handed over.
bool D88Writer::Sink::WriteZeros(uint64_t n) {
  while (n > 0) {
    const size_t take = size_t(std::min<uint64_t>(n, kZeroBlock));
    if (!Write(kZeros, take)) return false;
    n -= take;
  }
  return true;
}

D88Writer::D88Writer() : D88Writer(nullptr) {}

D88Writer::D88Writer(Sink* sink)
    : m_sink(sink), m_capacity(0), m_size(0), m_diskCount(0), m_sinkFailed(false) {}

D88Writer::~D88Writer() = default;

void D88Writer::Clear() {
  m_data.reset();
  m_capacity = 0;
  m_size = 0;
  m_diskCount = 0;
  m_sinkFailed = false;
}

D88Writer::Result D88Writer::AddDisk(const Disk& disk) {
  if (m_sinkFailed) return Refused(Error::kSinkFailed);
  if (m_diskCount >= d88::kMaxDisks) return Refused(Error::kTooManyDisks);
  if (disk.name.size() > size_t(d88::kNameLength)) return Refused(Error::kNameTooLong);
  if (disk.headerSize != d88::kDiskHeaderSize && disk.headerSize != kShortHeaderSize) {
    return Refused(Error::kBadHeaderSize);
  }
  if (disk.trackCount > 0 && disk.tracks == nullptr) return Refused(Error::kNullArray);

  // The checks, and where each track lands: one look at each record's size.
  const int entries = (disk.headerSize - d88::kTrackTableOffset) / kEntrySize;
  // Kept apart from start, where 0 stands both for an index not given and for a track without
  // records, and so could not reveal a repeated empty track.
  bool given[d88::kTrackCount] = {};
  int64_t start[d88::kTrackCount] = {};
  int64_t size = disk.headerSize;
  for (size_t t = 0; t < disk.trackCount; ++t) {
    const Track& track = disk.tracks[t];
    if (track.index < 0 || track.index >= entries) return Refused(Error::kTrackOutsideTable, t);
    if (given[track.index]) return Refused(Error::kTrackTwice, t);
    given[track.index] = true;
    if (track.count > kMaxRecords) return Refused(Error::kTooManyRecords, t);
    if (track.count > 0 && track.records == nullptr) return Refused(Error::kNullArray, t);
    // Offsets count from the disk's own header, not from the image's start, and follow the order
    // of disk.tracks: if index 5 comes first and has records, it starts right after the header,
    // ahead of index 2.
    start[track.index] = track.count > 0 ? size : 0;
    for (size_t i = 0; i < track.count; ++i) {
      const size_t length = track.records[i].size;
      if (length > kMaxDataSize) return Refused(Error::kDataTooLong, t, i);
      size += d88::kSectorHeaderSize + int64_t(length);
      // Testing at each record keeps the sum at most one record past the limit and lets the result
      // name the record that crossed it.
      if (size > d88::kMaxOffset) return Refused(Error::kDiskTooLarge, t, i);
    }
  }
  if (m_size + size > d88::kMaxOffset) return Refused(Error::kImageTooLarge);
  // Room for the whole disk is obtained before its first byte is written, since Put and PutZeros
  // fill the buffer without checking its capacity.
  if (m_sink == nullptr && !MakeRoom(m_size + size)) return Refused(Error::kNoMemory);

  uint8_t header[d88::kDiskHeaderSize] = {};
  if (!disk.name.empty())
    std::memcpy(header + d88::kNameOffset, disk.name.data(), disk.name.size());
  header[d88::kWriteProtectOffset] = disk.writeProtect;
  header[d88::kMediaTypeOffset] = disk.mediaType;
  PutLE32(header + d88::kDiskSizeOffset, uint32_t(size));
  for (int i = 0; i < entries; ++i) {
    PutLE32(header + d88::kTrackTableOffset + kEntrySize * i, uint32_t(start[i]));
  }
  bool taken = Put(header, size_t(disk.headerSize));

  // Must visit tracks and records in the same order as the sizing loop above, or the table's
  // offsets would point at the wrong sectors.
  for (size_t t = 0; taken && t < disk.trackCount; ++t) {
    const Track& track = disk.tracks[t];
    for (size_t i = 0; taken && i < track.count; ++i) {
      const Record& record = track.records[i];
      uint8_t h[d88::kSectorHeaderSize] = {};
      h[kCylinderOffset] = record.id.c;
      h[kHeadOffset] = record.id.h;
      h[kRecordOffset] = record.id.r;
      h[kSizeCodeOffset] = record.id.n;
      PutLE16(h + d88::kSectorCountOffset, uint32_t(track.count));
      h[d88::kDensityOffset] = record.density;
      h[d88::kDeletedOffset] = record.deleted;
      h[d88::kStatusOffset] = record.status;
      PutLE16(h + d88::kDataSizeOffset, uint32_t(record.size));
      taken = Put(h, sizeof h) &&
              (record.data != nullptr ? Put(record.data, record.size) : PutZeros(record.size));
    }
  }
  // Only a sink leads here, as the buffer branches of Put and PutZeros always succeed. Part of the
  // disk may already be out, so another disk appended now would not start where a reader expects
  // it.
  if (!taken) {
    m_sinkFailed = true;
    return Refused(Error::kSinkFailed);
  }
  ++m_diskCount;
  return Result{Error::kNone, -1, -1};
}

// With a capacity of 1000, a request for 1500 gets 2000 and one for 3000 gets 3000, if kMaxOffset
// allows. On failure the old buffer and its capacity stay in use.
bool D88Writer::MakeRoom(int64_t size) {
  if (size <= m_capacity) return true;
  // Doubling keeps the moves of the disks already written below the
  // image's size in all; when twice the room cannot be had, the room asked
  // for may still be.
  const int64_t doubled = std::min<int64_t>(std::max(size, 2 * m_capacity), d88::kMaxOffset);
  int64_t room = doubled;
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size_t(room)]);
  if (!data && doubled > size) {
    room = size;
    data.reset(new (std::nothrow) uint8_t[size_t(room)]);
  }
  if (!data) return false;
  if (m_size > 0) std::memcpy(data.get(), m_data.get(), size_t(m_size));
  m_data = std::move(data);
  m_capacity = room;
  return true;
}

bool D88Writer::Put(const uint8_t* bytes, size_t n) {
  // A record without data ends here, so a sink gets no empty writes.
  if (n == 0) return true;
  if (m_sink != nullptr) {
    if (!m_sink->Write(bytes, n)) return false;
  } else {
    std::memcpy(m_data.get() + m_size, bytes, n);
  }
  m_size += int64_t(n);
  return true;
}

bool D88Writer::PutZeros(uint64_t n) {
  if (n == 0) return true;
  if (m_sink != nullptr) {
    if (!m_sink->WriteZeros(n)) return false;
  } else {
    // The buffer is allocated uninitialized, so the zeros have to be written out.
    std::memset(m_data.get() + m_size, 0, size_t(n));
  }
  m_size += int64_t(n);
  return true;
}
