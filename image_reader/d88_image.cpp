#include <d88reader/d88_image.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

using d88reader::detail::ImageStream;

namespace {

using d88::kMaxOffset;
constexpr int64_t kNoLimit = INT64_MAX;

// How a walk over a track's headers ended; kStopped: the visitor asked.
enum class Walk { kStopped, kLimit, kHeaderLimit, kCount, kCountZero, kDiskEnd, kFileEnd };

TrackEnd AsTrackEnd(Walk end) {
  switch (end) {
    case Walk::kCountZero:
      return TrackEnd::kCountZero;
    case Walk::kDiskEnd:
      return TrackEnd::kDiskEnd;
    case Walk::kFileEnd:
      return TrackEnd::kFileEnd;
    case Walk::kHeaderLimit:
      return TrackEnd::kHeaderLimit;
    default:
      return TrackEnd::kCount;
  }
}

// The one walk over a track's sector headers that every sector operation
// makes: from the track's first header, each header's data skipped to reach
// the next, never past the disk's end. It ends after the sector count read
// anew from each header (so a count that differs between headers ends it at
// the first that it reaches), at a header whose count is 0 when
// stopAtCountZero (the lookups never see such a header), where the file
// ends or a read fails, before header number `limit`, after
// kMaxWalkHeaders headers, or when visit(pos, header) returns true. A chain
// of 16-byte headers whose counts never agree would otherwise cost one
// header per 16 bytes of the disk, for every track pointed into it. A walk
// that goes on from where records of it end starts at header number
// `index` of the walk, at `start`.
template <typename Visit>
Walk WalkTrack(ImageStream& file, int64_t start, int64_t diskEnd, bool stopAtCountZero,
               int64_t limit, Visit visit, int64_t index = 0) {
  int64_t pos = start;
  for (int64_t i = index;; ++i) {
    if (i >= limit) return Walk::kLimit;
    if (i >= D88Image::kMaxWalkHeaders) return Walk::kHeaderLimit;
    if (pos > diskEnd - d88::kSectorHeaderSize) return Walk::kDiskEnd;
    const uint8_t* header = file.Peek(pos, d88::kSectorHeaderSize, start);
    if (header == nullptr) return Walk::kFileEnd;
    const int64_t count = ReadLE16(header + d88::kSectorCountOffset);
    const int64_t dataSize = ReadLE16(header + d88::kDataSizeOffset);
    if (count == 0 && stopAtCountZero) return Walk::kCountZero;
    if (visit(pos, header)) return Walk::kStopped;
    pos += d88::kSectorHeaderSize + dataSize;
    if (i == count - 1) return Walk::kCount;
  }
}

constexpr uint8_t kUnwalked = 0;
constexpr uint8_t kRecorded = 1;
constexpr uint8_t kUnrecorded = 2;

uint32_t PackId(int c, int h, int r, int n) {
  return uint32_t(c) | (uint32_t(h) << 8) | (uint32_t(r) << 16) | (uint32_t(n) << 24);
}
uint32_t PackId(const uint8_t* header) {
  return PackId(header[0], header[1], header[2], header[3]);
}

// Values of 2^31 and more are held as negative ints, which every check below
// treats as absent, so the conversion must keep the bits as they are.
int32_t AsInt32(uint32_t value) {
  return value <= uint32_t(kMaxOffset) ? int32_t(value)
                                       : int32_t(int64_t(value) - (int64_t(1) << 32));
}

}  // namespace

D88Image::D88Image()
    : m_selectedDisk(-1),
      m_diskCount(0),
      m_firstSector(1),
      m_lastSector(16),
      m_diskOffsets(),
      m_diskSize(0),
      m_diskBase(0),
      m_trackOffsets(),
      m_mediaType(-1),
      m_diskName(),
      m_writeProtect(-1),
      m_walks(),
      m_spotCount(0) {}

// Out of line: the stream it closes is not exported from a shared library.
D88Image::~D88Image() = default;

bool D88Image::Open(const char* path) {
  if (path == nullptr) {
    m_file.Close();
    Closed();
    return true;
  }
  if (!m_file.Open(path)) {
    // The stream is closed with the failure's errno; what was found in the
    // image before must not outlive it.
    Closed();
    return false;
  }
  Scan();
  return true;
}

bool D88Image::OpenMemory(const uint8_t* data, size_t size) {
  if (!m_file.OpenMemory(data, size)) {
    Closed();
    return false;
  }
  Scan();
  return true;
}

void D88Image::Closed() {
  // The name stays: a caller may still hold GetDiskName's pointer.
  m_diskCount = 0;
  m_selectedDisk = -1;
  m_mediaType = -1;
  m_writeProtect = -1;
  m_diskSize = 0;
  m_diskBase = -1;
  std::memset(m_trackOffsets, 0, sizeof m_trackOffsets);
  DropWalks(true);
}

int D88Image::GetIoError() const { return m_file.Error(); }

void D88Image::Scan() {
  // A disk selected in the image opened before would have its track table
  // read through this image's bytes.
  ResetSelection();
  DropWalks(true);
  std::memset(m_trackOffsets, 0, sizeof m_trackOffsets);

  m_diskCount = 0;
  int64_t offset = 0;
  uint8_t header[d88::kDiskHeaderSize];
  while (m_diskCount < d88::kMaxDisks) {
    m_diskOffsets[m_diskCount] = int32_t(offset);
    if (m_file.ReadAt(offset, header, d88::kDiskHeaderSize) < d88::kDiskHeaderSize) break;
    const int64_t size = ReadLE32(header + d88::kDiskSizeOffset);
    ++m_diskCount;
    // A size below the header's own would find this header again (size 0
    // found it 64 times); a size reaching past 2^31 - 1 has no next offset.
    if (size < d88::kDiskHeaderSize || offset + size > kMaxOffset) break;
    offset += size;
  }
}

void D88Image::ResetSelection() {
  m_diskBase = -1;
  m_selectedDisk = -1;
  m_mediaType = -1;
  m_writeProtect = -1;
  m_diskSize = 0;
  m_diskName[0] = '\0';
  DropWalks(false);
}

void D88Image::DropWalks(bool release) {
  for (TrackWalk& walk : m_walks) walk = TrackWalk{0, 0, kUnwalked, TrackEnd::kCount};
  m_spotCount = 0;
  if (release) {
    for (auto& chunk : m_chunks) chunk.reset();
  }
}

D88Image::HeaderSpot& D88Image::Spot(int64_t index) {
  if (index < kInlineSpots) return m_inlineSpots[index];
  const int64_t i = index - kInlineSpots;
  return m_chunks[i / kChunkSpots][static_cast<size_t>(i % kChunkSpots)];
}

const D88Image::TrackWalk* D88Image::Walked(int track, int64_t start) {
  TrackWalk& walk = m_walks[track];
  if (walk.state == kUnwalked) {
    // Tracks that share a table entry share their walk: it depends on
    // nothing but where it starts (some writers point every unused entry
    // at one place).
    // The entries are compared first: on a good image no other matches, and
    // this loop runs for every track a run or a listing walks.
    const int32_t* const begin = m_trackOffsets;
    const int32_t* const end = begin + d88::kTrackCount;
    for (const int32_t* p = std::find(begin, end, begin[track]); p != end;
         p = std::find(p + 1, end, *p)) {
      const TrackWalk& other = m_walks[p - begin];
      if (other.state != kUnwalked) {
        walk = other;
        break;
      }
    }
  }
  if (walk.state == kUnwalked && !FollowRecords(track, start)) {
    const int64_t first = m_spotCount;
    bool fits = true;
    const TrackEnd end = RecordWalk(start, 0, &fits);
    if (fits) {
      walk = TrackWalk{int32_t(first), int32_t(m_spotCount - first), kRecorded, end};
    } else {
      // Past the bound this track is walked anew for each lookup.
      m_spotCount = first;
      walk.state = kUnrecorded;
    }
  }
  return walk.state == kRecorded ? &walk : nullptr;
}

TrackEnd D88Image::RecordWalk(int64_t from, int64_t index, bool* fits) {
  const Walk end = WalkTrack(
      m_file, from, DiskEnd(), true, kNoLimit,
      [&](int64_t pos, const uint8_t* header) {
        if (!MakeRoom()) {
          *fits = false;
          return true;
        }
        Spot(m_spotCount++) = Decode(pos, header);
        return false;
      },
      index);
  return AsTrackEnd(end);
}

bool D88Image::FollowRecords(int track, int64_t start) {
  // Where another track's recorded walk passed the header at start. Tables
  // that point every track into one chain make each walk the one before it
  // but for a header at each end; recording each whole would fill the
  // records' bound with copies of the chain after a few tracks. The walk
  // that ends last in the records is preferred: this one then extends it.
  int64_t found = -1;
  int64_t foundEnd = -1;
  TrackEnd foundHow = TrackEnd::kCount;
  for (const TrackWalk& other : m_walks) {
    if (other.state != kRecorded || other.count == 0) continue;
    const int64_t end = int64_t(other.first) + other.count;
    if (found >= 0 && foundEnd == m_spotCount) break;
    // Positions rise along a walk: each header lies past the one before,
    // so a walk passes start only between its first and last.
    if (start < int64_t(Spot(other.first).pos) || start > int64_t(Spot(end - 1).pos)) continue;
    int64_t low = other.first, high = end;
    while (low < high) {
      const int64_t middle = low + (high - low) / 2;
      if (int64_t(Spot(middle).pos) < start) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    if (low == end || int64_t(Spot(low).pos) != start) continue;
    if (found < 0 || end == m_spotCount || end > foundEnd) {
      found = low;
      foundEnd = end;
      foundHow = other.end;
    }
  }
  if (found < 0) return false;

  // The records, header by header, as the walk would read them, until its
  // own count or the header limit ends it.
  TrackWalk& walk = m_walks[track];
  int64_t at = found;
  int64_t index = 0;
  while (at < foundEnd) {
    if (index >= kMaxWalkHeaders) {
      walk = TrackWalk{int32_t(found), int32_t(at - found), kRecorded, TrackEnd::kHeaderLimit};
      return true;
    }
    const int64_t count = Spot(at).count;
    ++at;
    if (index++ == count - 1) {
      walk = TrackWalk{int32_t(found), int32_t(at - found), kRecorded, TrackEnd::kCount};
      return true;
    }
  }
  // What ended the other walk there lies in the image, not in its count:
  // the next header counts 0, or lies past the disk's or the file's end.
  if (foundHow == TrackEnd::kCountZero || foundHow == TrackEnd::kDiskEnd ||
      foundHow == TrackEnd::kFileEnd) {
    walk = TrackWalk{int32_t(found), int32_t(foundEnd - found), kRecorded, foundHow};
    return true;
  }
  // On by the file from the header after the records: they must lie before
  // the new ones, so records ending before others are copied to the end.
  const int64_t before = m_spotCount;
  int64_t first = found;
  bool fits = true;
  if (foundEnd != m_spotCount) {
    first = m_spotCount;
    for (int64_t k = found; k < foundEnd && fits; ++k) {
      const HeaderSpot copy = Spot(k);
      fits = MakeRoom();
      if (fits) Spot(m_spotCount++) = copy;
    }
  }
  if (fits) {
    const HeaderSpot last = Spot(m_spotCount - 1);
    const int64_t next = int64_t(last.pos) + d88::kSectorHeaderSize + last.dataSize;
    const TrackEnd end = RecordWalk(next, index, &fits);
    if (fits) {
      walk = TrackWalk{int32_t(first), int32_t(m_spotCount - first), kRecorded, end};
      return true;
    }
  }
  m_spotCount = before;
  walk.state = kUnrecorded;
  return true;
}

bool D88Image::MakeRoom() {
  if (m_spotCount < kInlineSpots) return true;
  if (m_spotCount >= kMaxSpots) return false;
  std::unique_ptr<HeaderSpot[]>& chunk = m_chunks[(m_spotCount - kInlineSpots) / kChunkSpots];
  if (!chunk) chunk.reset(new (std::nothrow) HeaderSpot[kChunkSpots]);
  return chunk != nullptr;
}

bool D88Image::FindHeader(int track, int64_t start, uint32_t id, HeaderSpot* spot) {
  if (const TrackWalk* walk = Walked(track, start)) {
    for (int64_t i = walk->first; i < walk->first + walk->count; ++i) {
      if (Spot(i).id == id) {
        *spot = Spot(i);
        return true;
      }
    }
    return false;
  }
  bool found = false;
  WalkTrack(m_file, start, DiskEnd(), true, kNoLimit, [&](int64_t pos, const uint8_t* header) {
    if (PackId(header) != id) return false;
    *spot = Decode(pos, header);
    found = true;
    return true;
  });
  return found;
}

bool D88Image::SelectDisk(int index) {
  if (!m_file.IsOpen()) return false;
  ResetSelection();
  if (index < 0 || index >= m_diskCount) return false;

  // The file may have changed since the scan; read the header as it is now.
  m_file.DropWindow();
  uint8_t header[d88::kDiskHeaderSize];
  const int32_t base = m_diskOffsets[index];
  if (m_file.ReadAt(base, header, d88::kDiskHeaderSize) < d88::kDiskHeaderSize) return false;

  uint32_t firstTrack = 0;
  for (int i = 0; i < d88::kTrackCount; ++i) {
    const uint32_t entry = ReadLE32(header + d88::kTrackTableOffset + 4 * i);
    if (firstTrack == 0) firstTrack = entry;
    m_trackOffsets[i] = AsInt32(entry);
  }
  // Images with a shorter header start their first track inside the table,
  // so the entries from there on are sector bytes, not track offsets.
  if (firstTrack != 0 && firstTrack < uint32_t(d88::kDiskHeaderSize)) {
    for (int i = 0; i < d88::kTrackCount; ++i) {
      if (uint32_t(d88::kTrackTableOffset + 4 * i) >= firstTrack) m_trackOffsets[i] = 0;
    }
  }

  m_diskBase = base;
  m_diskSize = AsInt32(ReadLE32(header + d88::kDiskSizeOffset));
  m_mediaType = header[d88::kMediaTypeOffset];
  m_writeProtect = header[d88::kWriteProtectOffset];
  int length = 0;
  while (length < d88::kNameLength && header[d88::kNameOffset + length] != 0) ++length;
  std::memset(m_diskName, 0, sizeof m_diskName);
  std::memcpy(m_diskName, header + d88::kNameOffset, static_cast<size_t>(length));
  m_selectedDisk = index;
  return true;
}

bool D88Image::ReadDiskSizeField(int index, uint32_t* size) {
  if (!m_file.IsOpen() || index < 0 || index >= m_diskCount) return false;
  uint8_t field[4];
  if (m_file.ReadAt(int64_t(m_diskOffsets[index]) + d88::kDiskSizeOffset, field, 4) < 4) {
    return false;
  }
  *size = ReadLE32(field);
  return true;
}

bool D88Image::GetDiskExtent(int index, int64_t* offset, int64_t* size) {
  uint32_t field = 0;
  if (!ReadDiskSizeField(index, &field)) return false;
  if (offset != nullptr) *offset = m_diskOffsets[index];
  if (size != nullptr) *size = int64_t(field);
  return true;
}

void D88Image::SetSectorRange(int first, int last) {
  m_firstSector = first;
  m_lastSector = last;
}

NoTrackReason D88Image::TrackReason(int track) const {
  if (!m_file.IsOpen() || m_selectedDisk < 0 || track < 0 || track >= d88::kTrackCount ||
      m_trackOffsets[track] == 0) {
    return NoTrackReason::kAbsent;
  }
  // Negative values are offsets or sizes of 2^31 or more.
  if (m_diskSize == 0) return NoTrackReason::kDiskSizeZero;
  if (m_diskSize < 0) return NoTrackReason::kDiskSizeTooLarge;
  const int32_t offset = m_trackOffsets[track];
  if (offset < 0 || offset > m_diskSize) return NoTrackReason::kPastDiskEnd;
  return NoTrackReason::kNone;
}

int64_t D88Image::TrackStart(int track) const {
  if (TrackReason(track) != NoTrackReason::kNone) return -1;
  return int64_t(m_diskBase) + int64_t(m_trackOffsets[track]);
}

D88Image::HeaderSpot D88Image::Decode(int64_t pos, const uint8_t* header) {
  HeaderSpot spot;
  spot.pos = uint32_t(pos);
  spot.id = PackId(header);
  spot.count = ReadLE16(header + d88::kSectorCountOffset);
  spot.dataSize = ReadLE16(header + d88::kDataSizeOffset);
  spot.density = header[d88::kDensityOffset];
  spot.deleted = header[d88::kDeletedOffset];
  spot.status = header[d88::kStatusOffset];
  spot.unused = 0;
  return spot;
}

SectorRecord D88Image::MakeRecord(const HeaderSpot& spot) {
  SectorRecord record;
  record.id = SectorId{uint8_t(spot.id), uint8_t(spot.id >> 8), uint8_t(spot.id >> 16),
                       uint8_t(spot.id >> 24)};
  record.count = spot.count;
  record.density = spot.density;
  record.deleted = spot.deleted;
  record.status = spot.status;
  record.dataSize = spot.dataSize;
  record.dataOffset = int64_t(spot.pos) + d88::kSectorHeaderSize;
  // The header lies inside the disk, so its data starts at or before the
  // disk's end.
  const int64_t inDisk = DiskEnd() - record.dataOffset;
  const int64_t want = record.dataSize < inDisk ? record.dataSize : inDisk;
  const int64_t held = m_file.Held(record.dataOffset, want);
  record.present = int32_t(held);
  record.cut = held < want              ? DataCut::kByFile
               : want < record.dataSize ? DataCut::kByDisk
                                        : DataCut::kWhole;
  return record;
}

int D88Image::ReadSector(int track, int c, int h, int r, int n, uint8_t* dst, int maxLen) {
  // Header bytes are 0 to 255: an argument outside that range matches none.
  if ((c | h | r | n) & ~0xFF) return 0;
  const int64_t start = TrackStart(track);
  if (start < 0 || maxLen <= 0) return 0;
  HeaderSpot spot;
  if (!FindHeader(track, start, PackId(c, h, r, n), &spot)) return 0;
  const int64_t found = spot.pos;
  const int64_t dataSize = spot.dataSize;
  const int64_t diskEnd = DiskEnd();
  const int64_t pos = found + d88::kSectorHeaderSize;
  int64_t k = dataSize < maxLen ? dataSize : maxLen;
  // The walk reads nothing past the disk's end: there lie the next disk's
  // header, or nothing, whatever a table entry or a data size claims.
  if (k > diskEnd - pos) k = diskEnd - pos;
  // Anchored like the headers, so that the next walk of this track finds
  // its bytes still in the window.
  const uint8_t* data =
      k > 0 && k <= ImageStream::kWindowSize ? m_file.Peek(pos, k, start) : nullptr;
  if (data != nullptr) {
    std::memcpy(dst, data, static_cast<size_t>(k));
    return int(k);
  }
  // What the file delivers, not what the header promised: a truncated
  // image must read as short.
  return int(m_file.ReadAt(pos, dst, k));
}

bool D88Image::GatherRunTrack(int track, int c, int h, int n, RunTrack* out) {
  std::memset(out->found, 0, sizeof out->found);
  if ((c | h | n) & ~0xFF) return false;
  const int64_t start = TrackStart(track);
  if (start < 0) return false;
  const uint32_t mask = 0xFF00FFFFu;
  const uint32_t want = PackId(c, h, 0, n);
  auto take = [out](const HeaderSpot& spot) {
    const uint32_t r = (spot.id >> 16) & 0xFF;
    uint64_t& bits = out->found[r / 64];
    const uint64_t bit = uint64_t(1) << (r % 64);
    if ((bits & bit) != 0) return;  // the first stored wins
    bits |= bit;
    out->spots[r] = spot;
  };
  if (const TrackWalk* walk = Walked(track, start)) {
    for (int64_t i = walk->first; i < walk->first + walk->count; ++i) {
      const HeaderSpot& spot = Spot(i);
      if ((spot.id & mask) == want) take(spot);
    }
    return true;
  }
  // Past the records' bound: one walk serves every sector the run wants
  // here, rather than one walk per sector.
  WalkTrack(m_file, start, DiskEnd(), true, kNoLimit, [&](int64_t pos, const uint8_t* header) {
    if ((PackId(header) & mask) == want) take(Decode(pos, header));
    return false;
  });
  return true;
}

template <typename Visit>
D88Image::RunOutcome D88Image::WalkRun(const RunShape& shape, int track, int c, int h, int r, int n,
                                       int length, Visit visit) {
  RunOutcome outcome{0, 0, 0, track, c, h, r};
  if (length <= 0 || n < 0 || n > d88::kMaxSizeCode) return outcome;
  if (shape.heads != 1 && shape.heads != 2) return outcome;
  const int64_t sectorLength = int64_t(128) << n;
  // Large for a stack frame, but a run is no recursion and the instance
  // already lives where 133 KiB fit.
  RunTrack sectors;
  int gathered = -1;
  bool usable = false;
  while (outcome.taken < length) {
    if (track != gathered) {
      usable = GatherRunTrack(track, c, h, n, &sectors);
      gathered = track;
    }
    if (!usable || (r & ~0xFF) != 0 || (sectors.found[r / 64] & (uint64_t(1) << (r % 64))) == 0) {
      break;
    }
    RunSpan span;
    span.track = track;
    span.record = MakeRecord(sectors.spots[r]);
    const int64_t want =
        length - outcome.taken < sectorLength ? length - outcome.taken : sectorLength;
    const int64_t held = span.record.present < want ? span.record.present : want;
    span.length = int32_t(held);
    span.whole = held == want;
    ++outcome.spans;
    if (!visit(span) || !span.whole) break;
    outcome.taken += want;
    // A sector was found, so c, h and r are bytes and track is below 164:
    // none of the steps below can overflow.
    if (r == shape.lastSector) {
      if (shape.heads == 1) {
        track += 2;
        ++c;
      } else {
        ++track;
        if (h == 0) {
          h = 1;
        } else {
          h = 0;
          ++c;
        }
      }
      r = shape.firstSector;
    } else {
      ++r;
    }
  }
  outcome.endTrack = track;
  outcome.endC = c;
  outcome.endH = h;
  outcome.endR = r;
  return outcome;
}

bool D88Image::CopySpan(const RunSpan& span, uint8_t* dst) {
  const int64_t pos = span.record.dataOffset;
  const int64_t k = span.length;
  // Anchored like the headers, so that the next walk of this track finds
  // its bytes still in the window.
  const uint8_t* data = k > 0 && k <= ImageStream::kWindowSize
                            ? m_file.Peek(pos, k, TrackStart(span.track))
                            : nullptr;
  if (data != nullptr) {
    std::memcpy(dst, data, static_cast<size_t>(k));
    return true;
  }
  // What the file delivers, not what the walk saw: a file that shrank or
  // failed a read since must read as short.
  return k <= 0 || m_file.ReadAt(pos, dst, k) == k;
}

bool D88Image::ReadSpan(const RunSpan& span, uint8_t* dst) {
  if (span.length <= 0) return true;
  // A span is taken from the selected disk only: one made up, or kept from
  // another disk, reads nothing outside it.
  const int64_t pos = span.record.dataOffset;
  if (dst == nullptr || m_selectedDisk < 0 || pos < m_diskBase ||
      pos > DiskEnd() - int64_t(span.length)) {
    return false;
  }
  return CopySpan(span, dst);
}

D88Image::RunOutcome D88Image::ReadRun(const RunShape& shape, int track, int c, int h, int r, int n,
                                       int length, uint8_t* dst, RunSpan* spans, int room) {
  if (spans == nullptr || room < 0) room = 0;
  int stored = 0;
  int64_t copied = 0;
  RunOutcome outcome = WalkRun(shape, track, c, h, r, n, length, [&](const RunSpan& span) {
    if (stored < room) spans[stored++] = span;
    const bool whole = CopySpan(span, dst + copied);
    copied += span.length;
    return whole;
  });
  outcome.stored = stored;
  return outcome;
}

int D88Image::ReadSectors(int track, int c, int h, int r, int n, uint8_t* dst, int length) {
  // A run that stopped at a sector whose copy came short counts only the
  // sectors before it, as one that met a short sector does.
  return int(
      ReadRun(RunShape{m_firstSector, m_lastSector, 2}, track, c, h, r, n, length, dst, nullptr, 0)
          .taken);
}

D88Image::RunOutcome D88Image::GetRunSpans(const RunShape& shape, int track, int c, int h, int r,
                                           int n, int length, RunSpan* dst, int room) {
  if (dst == nullptr || room < 0) room = 0;
  int stored = 0;
  RunOutcome outcome = WalkRun(shape, track, c, h, r, n, length, [&](const RunSpan& span) {
    if (stored < room) dst[stored++] = span;
    return true;
  });
  outcome.stored = stored;
  return outcome;
}

D88Image::RunOutcome D88Image::GetRunSpans(int track, int c, int h, int r, int n, int length,
                                           RunSpan* dst, int room) {
  return GetRunSpans(RunShape{m_firstSector, m_lastSector, 2}, track, c, h, r, n, length, dst,
                     room);
}

int D88Image::ReadTrackIds(int track, uint8_t* dst, int len) {
  const int64_t start = TrackStart(track);
  if (start < 0 || len < 4) return 0;
  int result = 0;
  // Unlike the lookups, the listing goes on past a count of 0: it ends when
  // the room is full, at the disk's or the file's end, or after the count.
  WalkTrack(m_file, start, DiskEnd(), false, len / 4, [&](int64_t, const uint8_t* header) {
    std::memcpy(dst + result, header, 4);
    result += 4;
    return false;
  });
  return result;
}

TrackRecords D88Image::ReadAllTrackRecords(int track, std::vector<SectorRecord>* out) {
  TrackRecords result{0, 0, TrackEnd::kNoTrack, TrackReason(track)};
  if (result.reason != NoTrackReason::kNone) {
    out->clear();
    return result;
  }
  const int64_t start = TrackStart(track);
  // The records' room is the caller's to grow; a failed allocation keeps
  // what fit, as a full room does.
  const auto keep = [&](const SectorRecord& record) {
    if (out->size() == out->capacity() && out->size() < size_t(kMaxWalkHeaders)) {
      try {
        out->reserve(out->size() < 64 ? 64 : 2 * out->size());
      } catch (const std::bad_alloc&) {
      }
    }
    if (out->size() < out->capacity()) out->push_back(record);
  };
  if (const TrackWalk* walk = Walked(track, start)) {
    // Its count is known: room for all (the room a caller reuses is not
    // cleared first), filled as ReadTrackRecords fills it.
    bool room = true;
    try {
      out->resize(size_t(walk->count));
    } catch (const std::bad_alloc&) {
      room = false;
    }
    if (room) return ReadTrackRecords(track, out->data(), walk->count);
    out->clear();
    result.walked = walk->count;
    result.end = walk->end;
    for (int64_t i = 0; i < walk->count; ++i) keep(MakeRecord(Spot(walk->first + i)));
  } else {
    out->clear();
    const Walk end = WalkTrack(m_file, start, DiskEnd(), true, kNoLimit,
                               [&](int64_t pos, const uint8_t* header) {
                                 keep(MakeRecord(Decode(pos, header)));
                                 ++result.walked;
                                 return false;
                               });
    result.end = AsTrackEnd(end);
  }
  result.stored = int(out->size());
  return result;
}

TrackRecords D88Image::ReadTrackRecords(int track, SectorRecord* dst, int room) {
  TrackRecords result{0, 0, TrackEnd::kNoTrack, TrackReason(track)};
  if (result.reason != NoTrackReason::kNone) return result;
  const int64_t start = TrackStart(track);
  if (dst == nullptr) room = 0;
  if (const TrackWalk* walk = Walked(track, start)) {
    result.walked = walk->count;
    result.end = walk->end;
    for (int64_t i = 0; i < walk->count && result.stored < room; ++i) {
      dst[result.stored++] = MakeRecord(Spot(walk->first + i));
    }
    return result;
  }
  const Walk end =
      WalkTrack(m_file, start, DiskEnd(), true, kNoLimit, [&](int64_t pos, const uint8_t* header) {
        if (result.stored < room) dst[result.stored++] = MakeRecord(Decode(pos, header));
        ++result.walked;
        return false;
      });
  result.end = AsTrackEnd(end);
  return result;
}

bool D88Image::FindSector(int track, int c, int h, int r, int n, SectorRecord* out) {
  if ((c | h | r | n) & ~0xFF) return false;
  const int64_t start = TrackStart(track);
  if (start < 0) return false;
  HeaderSpot spot;
  if (!FindHeader(track, start, PackId(c, h, r, n), &spot)) return false;
  if (out != nullptr) *out = MakeRecord(spot);
  return true;
}
