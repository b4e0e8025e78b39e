/*
 * Builds D88 disk images for tests, including ones whose header fields contradict the data behind
 * them. The builder's setters just record what is wanted; Write turns that into D88Writer records,
 * lets the writer lay the disk out, then patches the forced fields over the result. The same path
 * fills either a flat buffer or a list of stored extents with the zeros left out. Patch offsets
 * are computed apart from the writer, so Split, TrackOffset and the writer must agree on one
 * layout: header, then tracks back to back in index order. The free functions make repeatable
 * sector contents, standard disks, joined images and files.
 */
#include "d88_builder.h"

#include <d88reader/d88_format.h>
#include <d88reader/d88_writer.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace d88test {

namespace {

// Counts the bytes really laid down, so a forced dataSize on a sector with data changes nothing
// here. For a hole, dataSize is the length itself, and a negative one counts as 0.
size_t SectorBytes(const Sector& s) {
  return 16 + (s.hole ? size_t(s.dataSize > 0 ? s.dataSize : 0) : s.data.size());
}

size_t TrackBytes(const std::vector<Sector>& sectors) {
  size_t total = 0;
  for (const Sector& s : sectors) total += SectorBytes(s);
  return total;
}

// A field forced over what the writer computed: `width` bytes of `value`,
// little-endian, at offset `at` of the disk.
struct Patch {
  uint64_t at;
  uint32_t value;
  int width;
};

void Apply(const Patch& p, uint8_t* at) {
  for (int i = 0; i < p.width; ++i) at[i] = uint8_t((p.value >> (8 * i)) & 0xFF);
}

void Apply(const Patch& p, SparseImage* image) {
  // Every forced field lies in a header, and headers are always stored.
  auto e = std::upper_bound(image->extents.begin(), image->extents.end(), p.at,
                            [](uint64_t at, const Extent& extent) { return at < extent.offset; });
  // upper_bound gives the first extent that starts after p.at, so the one before it is the only
  // candidate. The patch must fit in it whole: 4 bytes at 30 do not fit an extent covering 0 to
  // 31.
  if (e == image->extents.begin() ||
      p.at + uint64_t(p.width) > (e - 1)->offset + (e - 1)->bytes.size()) {
    throw std::logic_error("a forced field outside the stored bytes");
  }
  --e;
  Apply(p, e->bytes.data() + (p.at - e->offset));
}

// Keeps the bytes a writer hands over as runs, and the zeros as holes.
class ExtentSink : public D88Writer::Sink {
 public:
  explicit ExtentSink(std::vector<Extent>* extents) : m_extents(extents) {}
  bool Write(const uint8_t* bytes, size_t n) override {
    // Writes that follow on from each other join one extent, and a gap left by WriteZeros starts a
    // new one. Write 16, zeros 256, write 16 gives extents at 0 and 272.
    if (m_extents->empty() || m_extents->back().offset + m_extents->back().bytes.size() != m_at) {
      m_extents->push_back(Extent{m_at, {}});
    }
    Bytes& run = m_extents->back().bytes;
    run.insert(run.end(), bytes, bytes + n);
    m_at += n;
    return true;
  }
  bool WriteZeros(uint64_t n) override {
    // The hole leaves no trace but the moved position; a hole at the very end shows only in the
    // image size that DiskBuilder::Write takes from the writer.
    m_at += n;
    return true;
  }

 private:
  std::vector<Extent>* m_extents;
  uint64_t m_at = 0;
};

void Check(const D88Writer::Result& result) {
  if (result.error == D88Writer::Error::kNone) return;
  throw std::invalid_argument(
      "the writer refused the disk: reason " + std::to_string(int(result.error)) + ", track " +
      std::to_string(result.track) + ", record " + std::to_string(result.record));
}

// The record borrows the sector's data pointer, so the sector must outlive the writer's use of it.
// Identifier fields keep their low 8 bits. A hole gets a size and no data pointer.
D88Writer::Record ToRecord(const Sector& s) {
  D88Writer::Record record;
  record.id = SectorId{uint8_t(s.c), uint8_t(s.h), uint8_t(s.r), uint8_t(s.n)};
  record.density = s.density;
  record.deleted = s.deleted;
  record.status = s.status;
  if (s.hole) {
    record.size = s.dataSize > 0 ? size_t(s.dataSize) : 0;
  } else {
    record.data = s.data.data();
    record.size = s.data.size();
  }
  return record;
}

// The writer's tracks for a builder's, and the fields forced over them.
struct Pieces {
  std::vector<std::vector<D88Writer::Record>> records;
  // These point into the vectors of `records`, which must stay unchanged until the writer has
  // taken the disk.
  std::vector<D88Writer::Track> tracks;
  std::vector<Patch> patches;
};

// The writer takes what the format holds. A track of more records than a
// count holds goes to it in pieces, and a track outside the table as a
// piece too: each piece without an index of its own borrows one that no
// track here has, whose entry goes back to 0. The pieces lie back to back
// in the order of the map, as the builder lays the tracks out; the counts
// and data sizes the writer would not write are forced.
Pieces Split(const std::map<int, std::vector<Sector>>& tracks, int headerSize) {
  // The table runs to the end of the header: with it at 0x20 and a header of 0x2B0 bytes, (688 -
  // 32) / 4 = 164 entries.
  const int entries = (headerSize - d88::kTrackTableOffset) / 4;
  std::vector<int> spare;
  for (int i = 0; i < std::clamp(entries, 0, d88::kTrackCount); ++i) {
    const auto track = tracks.find(i);
    if (track == tracks.end() || track->second.empty()) spare.push_back(i);
  }
  Pieces out;
  std::vector<int> indices;
  size_t nextSpare = 0;
  uint64_t at = uint64_t(headerSize);
  for (const auto& [index, sectors] : tracks) {
    for (size_t first = 0; first < sectors.size(); first += D88Writer::kMaxRecords) {
      const size_t n = std::min(D88Writer::kMaxRecords, sectors.size() - first);
      // Only a track's first piece takes the track's own index, so its table entry leads to the
      // first header of the whole chain.
      if (first == 0 && index >= 0 && index < entries) {
        indices.push_back(index);
      } else if (nextSpare < spare.size()) {
        indices.push_back(spare[nextSpare]);
        out.patches.push_back(Patch{uint64_t(d88::kTrackTableOffset + 4 * spare[nextSpare]), 0, 4});
        ++nextSpare;
      } else {
        throw std::invalid_argument("no table index left to lend to track " +
                                    std::to_string(index));
      }
      std::vector<D88Writer::Record>& records = out.records.emplace_back();
      for (size_t i = first; i < first + n; ++i) {
        const Sector& s = sectors[i];
        records.push_back(ToRecord(s));
        // This is the size laid down. `at` advances by it and never by the forced field, or each
        // later patch would miss its header.
        const size_t size = records.back().size;
        // By default each header counts the whole track, not its piece, cut to 16 bits: 70,000
        // sectors give 70,000 - 65,536 = 4,464. The writer puts the piece's own count n, so any
        // difference is patched.
        const uint32_t count =
            (s.count >= 0 ? uint32_t(s.count) : uint32_t(sectors.size())) & 0xFFFF;
        if (count != n) out.patches.push_back(Patch{at + d88::kSectorCountOffset, count, 2});
        const uint32_t field =
            (s.dataSize >= 0 ? uint32_t(s.dataSize) : uint32_t(s.data.size())) & 0xFFFF;
        if (field != size) out.patches.push_back(Patch{at + d88::kDataSizeOffset, field, 2});
        at += d88::kSectorHeaderSize + size;
      }
    }
  }
  // Pointers are taken in a second pass, when no push_back can move the records any more.
  for (size_t i = 0; i < out.records.size(); ++i) {
    D88Writer::Track track;
    track.index = indices[i];
    track.records = out.records[i].data();
    track.count = out.records[i].size();
    out.tracks.push_back(track);
  }
  return out;
}

}  // namespace

// Mixes track, sector and offset with wrapping 32-bit arithmetic and keeps the top byte. The
// result depends on nothing else, so a test can recompute the expected bytes instead of storing
// them.
uint8_t SectorByte(int track, int r, int offset) {
  uint32_t x = uint32_t(track) * 0x9E3779B1u ^ uint32_t(r) * 0x85EBCA77u;
  x ^= uint32_t(offset) * 0xC2B2AE3Du;
  x ^= x >> 15;
  x *= 0x2C1B3C6Du;
  x ^= x >> 12;
  return uint8_t(x >> 24);
}

Bytes SectorData(int track, int r, int length) {
  Bytes data(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) data[size_t(i)] = SectorByte(track, r, i);
  return data;
}

// Expected bytes of a run over tracks of 16 sectors of 256 bytes, numbered from 1. RunData(16, 1,
// 4 * 4096) covers tracks 16 to 19, as each holds 16 * 256 = 4096 bytes. A length that is no
// multiple of 256 cuts the last sector short.
Bytes RunData(int track, int r, int length) {
  Bytes out;
  while (int(out.size()) < length) {
    const Bytes data = SectorData(track, r, 256);
    const size_t take = std::min<size_t>(data.size(), size_t(length) - out.size());
    out.insert(out.end(), data.begin(), data.begin() + long(take));
    if (r == 16) {
      ++track;
      r = 1;
    } else {
      ++r;
    }
  }
  return out;
}

DiskBuilder& DiskBuilder::Name(const std::string& name) {
  m_name = name.substr(0, 16);
  return *this;
}
DiskBuilder& DiskBuilder::NameOverflow(const std::string& bytes) {
  // At most 10 bytes, which Write patches in directly after the name field.
  m_nameOverflow = bytes.substr(0, 10);
  return *this;
}
DiskBuilder& DiskBuilder::MediaType(uint8_t type) {
  m_mediaType = type;
  return *this;
}
DiskBuilder& DiskBuilder::WriteProtect(uint8_t flag) {
  m_writeProtect = flag;
  return *this;
}
DiskBuilder& DiskBuilder::HeaderSize(int size) {
  m_headerSize = size;
  return *this;
}
DiskBuilder& DiskBuilder::Track(int index, std::vector<Sector> sectors) {
  // A second call for the same index replaces its sectors. The map's ascending order, not the
  // order of calls, decides where tracks lie.
  m_tracks[index] = std::move(sectors);
  return *this;
}
DiskBuilder& DiskBuilder::TableEntry(int index, uint32_t offset) {
  m_forcedEntries[index] = offset;
  return *this;
}
DiskBuilder& DiskBuilder::DiskSize(uint32_t size) {
  m_forcedSize = size;
  return *this;
}

// Adds up the tracks of lower index, so ask only after those and the header size are set. With a
// header of 0x2B0 bytes and four 256-byte sectors in track 2 alone before it, track 3 starts at
// 688 + 4 * 272 = 1776. An absent or empty track gives 0, and entries forced by TableEntry are not
// considered.
uint32_t DiskBuilder::TrackOffset(int index) const {
  size_t at = size_t(m_headerSize);
  for (const auto& [track, sectors] : m_tracks) {
    if (track == index) return sectors.empty() ? 0 : uint32_t(at);
    at += TrackBytes(sectors);
  }
  return 0;
}

Bytes DiskBuilder::Build() const {
  Bytes out;
  Write(&out, nullptr);
  return out;
}

SparseImage DiskBuilder::BuildSparse() const {
  SparseImage image;
  Write(nullptr, &image);
  return image;
}

// Fills `flat` if it is given, otherwise `sparse`, which must then not be null. Patches are
// applied in the order of the list, so a later one wins where two overlap.
void DiskBuilder::Write(Bytes* flat, SparseImage* sparse) const {
  Pieces pieces = Split(m_tracks, m_headerSize);
  std::vector<Patch>& patches = pieces.patches;
  for (size_t i = 0; i < m_nameOverflow.size(); ++i) {
    patches.push_back(
        Patch{uint64_t(d88::kNameOffset + d88::kNameLength) + i, uint8_t(m_nameOverflow[i]), 1});
  }
  // A negative value means no forced size. Forcing it changes the header field alone; the bytes
  // built stay as many as before.
  if (m_forcedSize >= 0) {
    patches.push_back(Patch{d88::kDiskSizeOffset, uint32_t(m_forcedSize), 4});
  }
  // Forced entries last: they win over the entries lent and given back.
  const int entries = (m_headerSize - d88::kTrackTableOffset) / 4;
  for (const auto& [track, offset] : m_forcedEntries) {
    // An entry outside the table is dropped, since its patch would land outside the table's bytes.
    if (track >= 0 && track < entries) {
      patches.push_back(Patch{uint64_t(d88::kTrackTableOffset + 4 * track), offset, 4});
    }
  }

  D88Writer::Disk disk;
  disk.name = m_name;
  disk.mediaType = m_mediaType;
  disk.writeProtect = m_writeProtect;
  disk.headerSize = m_headerSize;
  disk.tracks = pieces.tracks.data();
  disk.trackCount = pieces.tracks.size();
  if (flat != nullptr) {
    D88Writer writer;
    Check(writer.AddDisk(disk));
    // The bytes are copied out first, because the writer and its buffer end with this block and
    // the patches go into the caller's copy.
    flat->assign(writer.GetData(), writer.GetData() + writer.GetSize());
    for (const Patch& p : patches) Apply(p, flat->data() + p.at);
  } else {
    ExtentSink sink(&sparse->extents);
    D88Writer writer(&sink);
    Check(writer.AddDisk(disk));
    sparse->size = uint64_t(writer.GetSize());
    for (const Patch& p : patches) Apply(p, sparse);
  }
}

std::vector<Sector> StandardTrack(int cylinder, int head, int count, int n,
                                  const std::vector<int>& order) {
  // A given order replaces 1 to count entirely, and `count` is then ignored.
  std::vector<int> rs = order;
  if (rs.empty()) {
    for (int r = 1; r <= count; ++r) rs.push_back(r);
  }
  // Contents are tagged with 2 * cylinder + head, the same track number StandardDisk files them
  // under, so SectorData and RunData can predict them.
  const int track = 2 * cylinder + head;
  std::vector<Sector> sectors;
  for (int r : rs) {
    Sector s;
    s.c = cylinder;
    s.h = head;
    s.r = r;
    s.n = n;
    s.data = SectorData(track, r, 128 << n);
    sectors.push_back(std::move(s));
  }
  return sectors;
}

DiskBuilder StandardDisk(int cylinders, int heads, int sectors, int n) {
  DiskBuilder disk;
  for (int c = 0; c < cylinders; ++c) {
    // Indices step by 2 per cylinder even with one head, which leaves the odd tracks absent.
    for (int h = 0; h < heads; ++h) disk.Track(2 * c + h, StandardTrack(c, h, sectors, n));
  }
  return disk;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

SparseImage ConcatSparse(const std::vector<SparseImage>& parts) {
  SparseImage out;
  for (const SparseImage& p : parts) {
    // Extent offsets are relative to their own part; out.size, still the total of the parts
    // before, shifts them. It must grow only after the part's extents are added.
    for (const Extent& e : p.extents) out.extents.push_back(Extent{out.size + e.offset, e.bytes});
    out.size += p.size;
  }
  return out;
}

void WriteSparseFile(const std::string& path, const SparseImage& image) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const Extent& e : image.extents) {
      // Seeking past the end and writing there leaves a gap that reads as zeros.
      out.seekp(std::streamoff(e.offset));
      out.write(reinterpret_cast<const char*>(e.bytes.data()), std::streamsize(e.bytes.size()));
    }
    if (!out) throw std::runtime_error("cannot write " + path);
  }
  // Runs after the inner block has closed the stream, so buffered bytes cannot arrive later. It
  // extends the file over a hole at the end, which no write reached.
  std::filesystem::resize_file(path, image.size);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot create " + path);
  const size_t wrote = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
  // fclose comes first in the condition so that the file is closed even after a short write; it
  // can also be where buffered bytes fail to reach the disk.
  if (std::fclose(f) != 0 || wrote != bytes.size())
    throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
  Bytes out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw std::runtime_error("cannot open " + path);
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

}  // namespace d88test
