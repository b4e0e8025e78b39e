#include "extraction.h"

#include <image_words.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "plan.h"

namespace {

constexpr int kFirstSector = 1;
constexpr int kLastSector = 16;
constexpr int kSectorLength = 128 << 1;
// Records looked at per track at first: real tracks hold a few dozen.
constexpr int kRecordRoom = 64;
// A hostile track can walk millions of headers; past this many the words
// about "every record" and the last identifier rest on the first ones.
constexpr int64_t kMaxRecords = 1 << 16;
// The largest size code whose sector size (128 << N) a 16-bit data size
// field can hold.
constexpr int kLargestStoredSizeCode = 8;

#if defined(__GNUC__)
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif

std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string out;
  if (n >= 0 && size_t(n) < sizeof text) {
    out.assign(text, size_t(n));
  } else if (n > 0) {
    // A long path: the whole line, never a cut one.
    out.resize(size_t(n) + 1);
    std::vsnprintf(&out[0], out.size(), format, again);
    out.resize(size_t(n));
  }
  va_end(again);
  return out;
}

// The same step as the reader's runs: from the last sector of a track to
// the first of the next, head 0 to head 1, head 1 to head 0 of the next
// cylinder.
void NextSector(int* track, int* c, int* h, int* r) {
  if (*r == kLastSector) {
    ++*track;
    if (*h == 0) {
      *h = 1;
    } else {
      *h = 0;
      ++*c;
    }
    *r = kFirstSector;
  } else {
    ++*r;
  }
}

bool HasHeadOneTrack(const D88Image& image) {
  for (int track = 1; track < d88::kTrackCount; track += 2) {
    if (image.GetTrackOffset(track) != 0) return true;
  }
  return false;
}

// Adds a warning for every sector of the run that went into the file and
// that the image marks as damaged or deleted.
void FlagWarnings(D88Image& image, const Extraction& e, int got, ExtractedFile* file) {
  SectorRecord room[kRecordRoom];
  TrackRecords walk{0, 0, TrackEnd::kNoTrack, NoTrackReason::kAbsent};
  int track = e.track, c = e.c, h = e.h, r = e.r;
  int walkedTrack = -1;
  bool anyMarked = false;
  for (int64_t start = 0; start + kSectorLength <= got; start += kSectorLength) {
    if (start + kSectorLength > e.skip) {
      if (track != walkedTrack) {
        walk = image.ReadTrackRecords(track, room, kRecordRoom);
        walkedTrack = track;
        // Most tracks mark nothing: then no sector of theirs needs a lookup.
        anyMarked = walk.walked > walk.stored;
        for (int i = 0; i < walk.stored && !anyMarked; ++i)
          anyMarked = image_words::IsMarked(room[i]);
      }
      if (!anyMarked) {
        NextSector(&track, &c, &h, &r);
        continue;
      }
      const SectorRecord* found = nullptr;
      for (int i = 0; i < walk.stored && found == nullptr; ++i) {
        const SectorId& id = room[i].id;
        if (id.c == c && id.h == h && id.r == r && id.n == e.n) found = &room[i];
      }
      SectorRecord far;
      if (found == nullptr && walk.walked > walk.stored &&
          image.FindSector(track, c, h, r, e.n, &far)) {
        found = &far;
      }
      if (found != nullptr && image_words::IsMarked(*found)) {
        file->flagged = true;
        file->lines.push_back("sorak: " + file->shown + ": sector " +
                              image_words::IdText(found->id) + " is marked " +
                              image_words::FlagText(*found) + "; copied as stored");
      }
    }
    NextSector(&track, &c, &h, &r);
  }
}

}  // namespace

TrackRecords ReadAllRecords(D88Image& image, int track, std::vector<SectorRecord>* records) {
  records->resize(kRecordRoom);
  TrackRecords walk = image.ReadTrackRecords(track, records->data(), kRecordRoom);
  if (walk.walked > walk.stored) {
    const int64_t room = walk.walked < kMaxRecords ? walk.walked : kMaxRecords;
    records->resize(size_t(room));
    walk = image.ReadTrackRecords(track, records->data(), int(room));
  }
  records->resize(size_t(walk.stored > 0 ? walk.stored : 0));
  return walk;
}

int ExtractionResult::Status() const {
  switch (outcome) {
    case ExtractionOutcome::kFiles:
      for (const ExtractedFile& file : files) {
        if (file.got < int(file.bytes.size()) || file.flagged) return kExitIncomplete;
      }
      return kExitSuccess;
    case ExtractionOutcome::kReadFailed:
      return kExitFailure;
    default:
      return kExitIncomplete;
  }
}

std::string SectorCause(D88Image& image, int track, int c, int h, int r, int n) {
  if (image.GetTrackOffset(track) == 0) {
    std::string cause = Format("not found: track %d is absent", track);
    if (h == 1 && !HasHeadOneTrack(image)) {
      cause += " (the disk has no head-1 tracks: single-sided)";
    }
    return cause;
  }
  SectorRecord record;
  if (n >= 0 && n <= d88::kMaxSizeCode && image.FindSector(track, c, h, r, n, &record)) {
    const int64_t want = int64_t(128) << n;
    if (record.cut != DataCut::kWhole && record.present < want) {
      return Format("is cut off by the end of the %s after %d of %lld bytes",
                    record.cut == DataCut::kByDisk ? "disk" : "file", int(record.present),
                    static_cast<long long>(want));
    }
    return Format("holds only %d of %lld bytes",
                  int(record.dataSize < record.present ? record.dataSize : record.present),
                  static_cast<long long>(want));
  }
  std::vector<SectorRecord> records;
  const TrackRecords walk = ReadAllRecords(image, track, &records);
  if (records.empty()) {
    return Format("not found: track %d has no sectors (%s)", track,
                  image_words::NoSectorsReason(walk).c_str());
  }
  const std::string held = image_words::SectorsText(walk.walked);
  bool oneSize = true, onePlace = true;
  for (const SectorRecord& each : records) {
    oneSize = oneSize && each.id.n == records[0].id.n;
    onePlace = onePlace && each.id.c == records[0].id.c && each.id.h == records[0].id.h;
  }
  const SectorId& first = records.front().id;
  if (oneSize && first.n != n) {
    // Past this size code 128 << N does not fit the 16-bit data size field:
    // no sector has that many bytes, so none is named.
    if (first.n > kLargestStoredSizeCode) {
      return Format("not found: track %d holds %s of size code %u", track, held.c_str(),
                    unsigned(first.n));
    }
    return Format("not found: track %d holds %s of size code %u (%lld bytes each)", track,
                  held.c_str(), unsigned(first.n), 128LL << first.n);
  }
  if (onePlace && (first.c != c || first.h != h)) {
    return Format("not found: track %d holds %s of cylinder %u, head %u", track, held.c_str(),
                  unsigned(first.c), unsigned(first.h));
  }
  // A walk cut short says so, in the listing's words: the sector may have
  // been among those the image lost.
  if (const char* cutOff = image_words::CutOffText(walk.end)) {
    return Format("not found: track %d holds %lld of %u sectors, %s", track,
                  static_cast<long long>(walk.walked), unsigned(records.front().count), cutOff);
  }
  if (walk.walked == 1) {
    return Format("not found: track %d holds 1 sector, %s", track,
                  image_words::IdText(first).c_str());
  }
  return Format("not found: track %d holds %s, %s to %s", track, held.c_str(),
                image_words::IdText(first).c_str(), image_words::IdText(records.back().id).c_str());
}

std::string MultiDiskNote(const std::string& image, int count) {
  return Format("sorak: note: %s holds %d disks; this was disk 0 (choose another with --disk)",
                image.c_str(), count);
}

ExtractionResult Extract(D88Image& image, const ExtractionRequest& request) {
  ExtractionResult result;
  result.diskCount = image.GetDiskCount();
  const char* shownImage = request.image.c_str();
  if (result.diskCount == 0) {
    result.outcome = ExtractionOutcome::kNoDisk;
    result.messages.push_back(Format("sorak: %s: no disk found in the image", shownImage));
    return result;
  }
  if (request.disk < 0 || request.disk >= result.diskCount) {
    result.outcome = ExtractionOutcome::kNoSuchDisk;
    result.messages.push_back(Format("sorak: %s: no disk %d, the image holds %d", shownImage,
                                     request.disk, result.diskCount));
    return result;
  }
  const auto readFailed = [&](int error) {
    result.outcome = ExtractionOutcome::kReadFailed;
    result.ioError = error;
    result.files.clear();
    result.storage.reset();
    result.messages.push_back(
        Format("sorak: cannot read %s: %s", shownImage, std::strerror(error)));
  };
  if (!image.SelectDisk(request.disk)) {
    // The header read when the image was opened cannot be read now.
    readFailed(image.GetIoError() != 0 ? image.GetIoError() : EIO);
    return result;
  }
  image.SetSectorRange(kFirstSector, kLastSector);

  Extraction plan[kPlanSize];
  BuildPlan(plan);
  size_t storageSize = 0;
  for (const Extraction& e : plan) storageSize += size_t(e.length);
  // Not zeroed here: every byte is either read or zero-filled by the run.
  result.storage.reset(new uint8_t[storageSize]);
  uint8_t* next = result.storage.get();
  std::vector<uint8_t> run;
  int64_t total = 0;
  result.files.resize(kPlanSize);
  for (int i = 0; i < kPlanSize; ++i) {
    const Extraction& e = plan[i];
    ExtractedFile& file = result.files[size_t(i)];
    file.name = e.name;
    file.shown = request.prefix + e.name;
    const int want = e.skip + e.length;
    file.bytes = ByteSpan{next, size_t(e.length)};
    next += e.length;
    int got = 0;
    if (e.skip == 0) {
      got = ReadRunZeroFilled(image, e.track, e.c, e.h, e.r, e.n, next - e.length, want);
    } else {
      run.resize(size_t(want));
      got = ReadRunZeroFilled(image, e.track, e.c, e.h, e.r, e.n, run.data(), want);
      std::memcpy(next - e.length, run.data() + e.skip, size_t(e.length));
    }
    file.got = got <= e.skip ? 0 : got - e.skip;
    total += file.got;
    if (file.got < e.length) {
      file.lines.push_back(Format("sorak: %s: %d of %d bytes read, the rest filled with zeros",
                                  file.shown.c_str(), file.got, e.length));
      int track = e.track, c = e.c, h = e.h, r = e.r;
      for (int done = 0; done + kSectorLength <= got; done += kSectorLength) {
        NextSector(&track, &c, &h, &r);
      }
      file.lines.push_back(
          Format("sorak: %s: sector %d/%d/%d/%d ", file.shown.c_str(), c, h, r, e.n) +
          SectorCause(image, track, c, h, r, e.n));
    }
    FlagWarnings(image, e, got, &file);
  }
  if (image.GetIoError() != 0) {
    readFailed(image.GetIoError());
    return result;
  }
  if (total == 0) {
    result.outcome = ExtractionOutcome::kNoneFound;
    result.files.clear();
    result.storage.reset();
    result.messages.push_back(
        Format("sorak: %s: disk %d holds none of the sectors to cut; no file written", shownImage,
               request.disk));
    const Extraction& first = plan[0];
    result.messages.push_back(
        Format("sorak: %s: sector %d/%d/%d/%d ", shownImage, first.c, first.h, first.r, first.n) +
        SectorCause(image, first.track, first.c, first.h, first.r, first.n));
    // What the header gets wrong often explains why nothing was found.
    for (const std::string& warning : image_words::DiskWarnings(image, request.fileSize)) {
      result.messages.push_back("sorak: " + request.image + ": warning: " + warning);
    }
    return result;
  }
  result.outcome = ExtractionOutcome::kFiles;
  return result;
}
