/*
 * Builds the wording for a disk, file system, file or sector that could not be had. The short
 * functions append to the caller's image name, while StopText puts the sector's numbers before the
 * words from SectorCause. SectorCause tests from the broadest cause to the narrowest and returns
 * at the first that fits, so each later test relies on the earlier ones having failed.
 */
#include <words/format.h>
#include <words/image_words.h>
#include <words/messages.h>

namespace image_words {

namespace {

// Odd track numbers belong to head 1, so the loop starts at 1 and steps by 2; an offset of 0 marks
// an absent track.
bool HasHeadOneTrack(const D88Image& image) {
  for (int track = 1; track < d88::kTrackCount; track += 2) {
    if (image.GetTrackOffset(track) != 0) return true;
  }
  return false;
}

}  // namespace

std::string NoDiskText(const std::string& image) { return image + ": no disk found in the image"; }

std::string NoSuchDiskText(const std::string& image, int disk, int count) {
  std::string text = image;
  AppendFormat(text, ": no disk %d, the image holds %d", disk, count);
  return text;
}

std::string NoFileSystemText(const std::string& image, int disk, const std::string& why) {
  std::string text = image;
  AppendFormat(text, ": no file system on disk %d (", disk);
  return text + why + ")";
}

std::string NoFileText(const std::string& image, int disk) {
  std::string text = image;
  AppendFormat(text, ": disk %d holds no file", disk);
  return text;
}

std::string SectorCause(D88Image& image, int track, int c, int h, int r, int n) {
  std::string cause;
  if (image.GetTrackOffset(track) == 0) {
    AppendFormat(cause, "not found: track %d is absent", track);
    if (h == 1 && !HasHeadOneTrack(image)) {
      cause += " (the disk has no head-1 tracks: single-sided)";
    }
    return cause;
  }
  SectorRecord record;
  // The range test comes first because it also guards the shift below: a negative or oversized n
  // never reaches 128 << n. For n = 2 the sector should have 512 bytes.
  if (n >= 0 && n <= d88::kMaxSizeCode && image.FindSector(track, c, h, r, n, &record)) {
    const int64_t want = int64_t(128) << n;
    if (record.cut != DataCut::kWhole && record.present < want) {
      AppendFormat(cause, "is cut off by the end of the %s after %d of %lld bytes",
                   record.cut == DataCut::kByDisk ? "disk" : "file", int(record.present),
                   static_cast<long long>(want));
      return cause;
    }
    // The smaller of the two sizes is named: with n = 2, a dataSize of 256 and 256 bytes present,
    // this reads "holds only 256 of 512 bytes".
    AppendFormat(cause, "holds only %d of %lld bytes",
                 int(record.dataSize < record.present ? record.dataSize : record.present),
                 static_cast<long long>(want));
    return cause;
  }
  std::vector<SectorRecord> records;
  const TrackRecords walk = image.ReadAllTrackRecords(track, &records);
  // Must return here when empty, as the code below reads records[0], front() and back().
  if (records.empty()) {
    AppendFormat(cause, "not found: track %d has no sectors (%s)", track,
                 NoSectorsReason(walk).c_str());
    return cause;
  }
  const std::string held = SectorsText(walk.walked);
  bool oneSize = true, onePlace = true;
  // Compares every record with the first. A size code, or a cylinder and head, is blamed only if
  // the whole track shares it; a mixed track falls through to the later answers.
  for (const SectorRecord& each : records) {
    oneSize = oneSize && each.id.n == records[0].id.n;
    onePlace = onePlace && each.id.c == records[0].id.c && each.id.h == records[0].id.h;
  }
  const SectorId& first = records.front().id;
  if (oneSize && first.n != n) {
    // Past this size code 128 << N does not fit the 16-bit data size field:
    // no sector has that many bytes, so none is named.
    if (first.n > kLargestStoredSizeCode) {
      AppendFormat(cause, "not found: track %d holds %s of size code %u", track, held.c_str(),
                   unsigned(first.n));
      return cause;
    }
    // Asked for n = 2 on a track whose sectors all have code 1, this names size code 1 and 128 <<
    // 1 = 256 bytes each.
    AppendFormat(cause, "not found: track %d holds %s of size code %u (%lld bytes each)", track,
                 held.c_str(), unsigned(first.n), 128LL << first.n);
    return cause;
  }
  if (onePlace && (first.c != c || first.h != h)) {
    AppendFormat(cause, "not found: track %d holds %s of cylinder %u, head %u", track, held.c_str(),
                 unsigned(first.c), unsigned(first.h));
    return cause;
  }
  // A walk cut short says so, in the listing's words: the sector may have
  // been among those the image lost.
  if (const char* cutOff = CutOffText(walk.end)) {
    AppendFormat(cause, "not found: track %d holds %lld of %u sectors, %s", track,
                 static_cast<long long>(walk.walked), unsigned(records.front().count), cutOff);
    return cause;
  }
  if (walk.walked == 1) {
    AppendFormat(cause, "not found: track %d holds 1 sector, %s", track, IdText(first).c_str());
    return cause;
  }
  // The two IDs are the first and last in the order the walk gave them; nothing here sorts them.
  AppendFormat(cause, "not found: track %d holds %s, %s to %s", track, held.c_str(),
               IdText(first).c_str(), IdText(records.back().id).c_str());
  return cause;
}

std::string StopText(D88Image& image, int track, int c, int h, int r, int n) {
  std::string text = "sector ";
  AppendFormat(text, "%d/%d/%d/%d ", c, h, r, n);
  return text + SectorCause(image, track, c, h, r, n);
}

}  // namespace image_words
