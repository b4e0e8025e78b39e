/*
 * Lays out disk images in memory and fills their sectors with bytes that can be computed again
 * from track, sector and offset. The setters only record values and return the builder for
 * chaining; Build then writes header, track table and sectors. Tracks sit in a std::map, so they
 * are stored by ascending index whatever order they were added in, and TrackOffset repeats the
 * same walk. Forced fields change what the headers claim, not where the bytes lie.
 */
#include "d88_builder.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace d88test {

namespace {

void PutLE16(Bytes& out, size_t at, uint32_t value) {
  out[at] = uint8_t(value & 0xFF);
  out[at + 1] = uint8_t((value >> 8) & 0xFF);
}

void PutLE32(Bytes& out, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) out[at + i] = uint8_t((value >> (8 * i)) & 0xFF);
}

size_t TrackBytes(const std::vector<Sector>& sectors) {
  size_t total = 0;
  for (const Sector& s : sectors) total += 16 + s.data.size();
  return total;
}

}  // namespace

// Depends on nothing but its arguments, so a test can work out an expected byte without the image.
// The unsigned products wrap by definition, which keeps the result the same on every platform.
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

// Makes a whole sector per round and keeps what is still missing: RunData(4, 16, 300) takes 256
// bytes of sector 16 on track 4, then 44 of sector 1 on track 5. A length of zero or less gives an
// empty result.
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
  // Ten bytes fill 0x10 to 0x19, ending just before the write-protect byte at 0x1A.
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

// Counts what has been set so far, so the header size and all lower tracks must be in place first.
// With the 0x2B0 header and a track 0 of 16 sectors of 256 bytes, track 1 starts at 688 + 16 * 272
// = 5040.
uint32_t DiskBuilder::TrackOffset(int index) const {
  size_t at = size_t(m_headerSize);
  for (const auto& [track, sectors] : m_tracks) {
    if (track == index) return sectors.empty() ? 0 : uint32_t(at);
    at += TrackBytes(sectors);
  }
  return 0;
}

Bytes DiskBuilder::Build() const {
  size_t total = size_t(m_headerSize);
  for (const auto& entry : m_tracks) total += TrackBytes(entry.second);
  Bytes out(total, 0);
  for (size_t i = 0; i < m_name.size(); ++i) out[i] = uint8_t(m_name[i]);
  for (size_t i = 0; i < m_nameOverflow.size(); ++i) out[0x10 + i] = uint8_t(m_nameOverflow[i]);
  out[0x1A] = m_writeProtect;
  out[0x1B] = m_mediaType;
  // The forced size is held in 64 bits with -1 for unset, so 0 and 0x80000000 can both be forced.
  PutLE32(out, 0x1C, m_forcedSize >= 0 ? uint32_t(m_forcedSize) : uint32_t(total));
  // 0x2B0 gives 164 entries, 0x2A0 gives 160; a track beyond them is still stored but gets no
  // entry.
  const int entries = (m_headerSize - 0x20) / 4;

  size_t at = size_t(m_headerSize);
  for (const auto& [track, sectors] : m_tracks) {
    if (track >= 0 && track < entries && !sectors.empty()) {
      PutLE32(out, 0x20 + 4 * size_t(track), uint32_t(at));
    }
    for (const Sector& s : sectors) {
      out[at] = uint8_t(s.c);
      out[at + 1] = uint8_t(s.h);
      out[at + 2] = uint8_t(s.r);
      out[at + 3] = uint8_t(s.n);
      PutLE16(out, at + 4, s.count >= 0 ? uint32_t(s.count) : uint32_t(sectors.size()));
      out[at + 6] = s.density;
      out[at + 7] = s.deleted;
      out[at + 8] = s.status;
      PutLE16(out, at + 14, s.dataSize >= 0 ? uint32_t(s.dataSize) : uint32_t(s.data.size()));
      std::copy(s.data.begin(), s.data.end(), out.begin() + long(at + 16));
      at += 16 + s.data.size();
    }
  }
  // Comes last so that a forced entry replaces the one computed for the same track.
  for (const auto& [track, offset] : m_forcedEntries) {
    if (track >= 0 && track < entries) PutLE32(out, 0x20 + 4 * size_t(track), offset);
  }
  return out;
}

std::vector<Sector> StandardTrack(int cylinder, int head, int count, int n,
                                  const std::vector<int>& order) {
  std::vector<int> rs = order;
  if (rs.empty()) {
    for (int r = 1; r <= count; ++r) rs.push_back(r);
  }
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
    for (int h = 0; h < heads; ++h) disk.Track(2 * c + h, StandardTrack(c, h, sectors, n));
  }
  return disk;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot create " + path);
  const size_t wrote = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
  // fclose is tested first so the file is closed even after a short write; its result counts
  // because buffered bytes may only be written out there.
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
