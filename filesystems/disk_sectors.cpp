/*
 * Finds and reads sectors by their ID (c, h, r, n) for the file system code, and builds the Piece
 * records that say where a file's bytes lie. Read and Has share Find, which checks c, h and r
 * before asking the image.
 */
#include <filesystems/detail/disk_sectors.h>
#include <words/image_words.h>

#include <cstdio>

namespace filesystems {
namespace detail {

bool DiskSectors::Find(int c, int h, int r, int n, SectorRecord* record) {
  if (c < 0 || c > 0xFF || h < 0 || h > 1 || r < 0 || r > 0xFF) return false;
  return m_image.FindSector(TrackOf(c, h), c, h, r, n, record);
}

bool DiskSectors::Read(int c, int h, int r, int n, std::vector<uint8_t>* out, std::string* why) {
  const SectorId id{uint8_t(c & 0xFF), uint8_t(h & 0xFF), uint8_t(r & 0xFF), uint8_t(n & 0xFF)};
  SectorRecord record;
  if (n < 0 || n > 7 || !Find(c, h, r, n, &record)) {
    if (why != nullptr) *why = "sector " + image_words::IdText(id) + " not found";
    return false;
  }
  // Size code n means 128 << n bytes, so n = 1 is 256; the 0 to 7 check above keeps the shift in
  // range.
  const int size = 128 << n;
  out->assign(size_t(size), 0);
  const int got = m_image.ReadSector(TrackOf(c, h), c, h, r, n, out->data(), size);
  // A short sector is a failure, though *out then already has its full size.
  if (got < size) {
    if (why != nullptr) {
      *why = "sector " + image_words::IdText(id) + " holds " + std::to_string(got) + " of " +
             std::to_string(size) + " bytes";
    }
    return false;
  }
  return true;
}

bool DiskSectors::Has(int c, int h, int r, int n) {
  SectorRecord record;
  return n >= 0 && n <= 7 && Find(c, h, r, n, &record) && record.present >= (128 << n);
}

// Counts by the size code in each ID, however many data bytes are present. m_records is refilled
// on each call.
int DiskSectors::CountSize(int track, int n) {
  m_image.ReadAllTrackRecords(track, &m_records);
  int count = 0;
  for (const SectorRecord& record : m_records) count += record.id.n == n ? 1 : 0;
  return count;
}

Piece PieceOf(int c, int h, int r, int n, int offset, int length) {
  Piece piece;
  piece.track = TrackOf(c, h);
  piece.id = SectorId{uint8_t(c), uint8_t(h), uint8_t(r), uint8_t(n)};
  piece.offset = offset;
  piece.length = length;
  return piece;
}

}  // namespace detail
}  // namespace filesystems
