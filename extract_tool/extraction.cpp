#include "extraction.h"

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

#if defined(__GNUC__)
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
#endif

std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return std::string();
  return std::string(text, size_t(n) < sizeof text ? size_t(n) : sizeof text - 1);
}

std::string IdText(const SectorId& id) {
  return Format("%u/%u/%u/%u", unsigned(id.c), unsigned(id.h), unsigned(id.r), unsigned(id.n));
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

// The records of a track, all of them unless the walk is hostile-long.
TrackRecords ReadRecords(D88Image& image, int track, std::vector<SectorRecord>* records) {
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

const char* NoSectorReason(const TrackRecords& walk) {
  switch (walk.reason) {
    case NoTrackReason::kDiskSizeZero:
      return "disk size 0";
    case NoTrackReason::kDiskSizeTooLarge:
      return "disk size 2^31 or more";
    case NoTrackReason::kPastDiskEnd:
      return "offset past the disk's end";
    default:
      break;
  }
  switch (walk.end) {
    case TrackEnd::kCountZero:
      return "count 0";
    case TrackEnd::kFileEnd:
      return "the file ends before it";
    default:
      // Not even the first header fits before the disk's end.
      return "offset past the disk's end";
  }
}

bool HasHeadOneTrack(const D88Image& image) {
  for (int track = 1; track < d88::kTrackCount; track += 2) {
    if (image.GetTrackOffset(track) != 0) return true;
  }
  return false;
}

// Warnings about disk header fields that would explain why nothing was found.
void HeaderWarnings(const D88Image& image, const ExtractionRequest& request, int disk,
                    std::vector<std::string>* lines) {
  const int64_t size = int64_t(uint32_t(image.GetDiskSize()));
  const int64_t offset = image.GetDiskOffset(disk);
  if (request.fileSize >= 0 && offset >= 0 && size > request.fileSize - offset) {
    lines->push_back(
        Format("sorak: %s: warning: size field %lld larger than what the file holds "
               "from the disk's start (%lld)",
               request.image.c_str(), static_cast<long long>(size),
               static_cast<long long>(request.fileSize - offset)));
  }
  const int media = image.GetMediaType();
  if (media != 0x00 && media != 0x10 && media != 0x20 && media != 0x30 && media != 0x40) {
    lines->push_back(Format("sorak: %s: warning: media byte 0x%02X is no known kind",
                            request.image.c_str(), unsigned(media & 0xFF)));
  }
}

// Adds a warning for every sector of the run that went into the file and
// that the image marks as damaged or deleted.
void FlagWarnings(D88Image& image, const Extraction& e, int got, ExtractedFile* file,
                  std::vector<SectorRecord>* records) {
  int track = e.track, c = e.c, h = e.h, r = e.r;
  int walkedTrack = -1;
  int64_t walkedCount = 0;
  for (int64_t start = 0; start + kSectorLength <= got; start += kSectorLength) {
    if (start + kSectorLength > e.skip) {
      if (track != walkedTrack) {
        walkedCount = ReadRecords(image, track, records).walked;
        walkedTrack = track;
      }
      const SectorRecord* found = nullptr;
      for (const SectorRecord& record : *records) {
        if (record.id.c == c && record.id.h == h && record.id.r == r && record.id.n == e.n) {
          found = &record;
          break;
        }
      }
      SectorRecord far;
      if (found == nullptr && walkedCount > int64_t(records->size()) &&
          image.FindSector(track, c, h, r, e.n, &far)) {
        found = &far;
      }
      if (found != nullptr && (found->deleted != 0 || found->status != 0)) {
        file->flagged = true;
        file->lines.push_back("sorak: " + file->shown + ": sector " + IdText(found->id) +
                              " is marked " + SectorFlags(*found) + "; copied as stored");
      }
    }
    NextSector(&track, &c, &h, &r);
  }
}

}  // namespace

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

std::string SectorFlags(const SectorRecord& record) {
  std::string flags;
  const auto add = [&flags](const std::string& flag) {
    if (!flags.empty()) flags += ',';
    flags += flag;
  };
  switch (record.status) {
    case 0x00:
    case 0x10:  // the controller's deleted-data status: shown as `deleted`
      break;
    case 0xA0:
      add("id-crc");
      break;
    case 0xB0:
      add("data-crc");
      break;
    case 0xE0:
      add("no-id");
      break;
    case 0xF0:
      add("no-data");
      break;
    default:
      add(Format("status=0x%02X", unsigned(record.status)));
      break;
  }
  if (record.deleted != 0 || record.status == 0x10) add("deleted");
  if (record.density == 0x40) add("fm");
  if (record.id.n > d88::kMaxSizeCode || record.dataSize != (int64_t(128) << record.id.n)) {
    add(Format("size=%u", unsigned(record.dataSize)));
  }
  if (record.cut != DataCut::kWhole) add(Format("cut=%d", int(record.present)));
  return flags;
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
  if (image.FindSector(track, c, h, r, n, &record)) {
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
  const TrackRecords walk = ReadRecords(image, track, &records);
  if (records.empty()) {
    return Format("not found: track %d has no sectors (%s)", track, NoSectorReason(walk));
  }
  const long long count = static_cast<long long>(walk.walked);
  bool oneSize = true, onePlace = true;
  for (const SectorRecord& each : records) {
    oneSize = oneSize && each.id.n == records[0].id.n;
    onePlace = onePlace && each.id.c == records[0].id.c && each.id.h == records[0].id.h;
  }
  const SectorId& first = records.front().id;
  if (oneSize && first.n != n) {
    return Format("not found: track %d holds %lld sectors of size code %u (%lld bytes each)", track,
                  count, unsigned(first.n),
                  first.n <= d88::kMaxSizeCode ? (128LL << first.n) : 0LL);
  }
  if (onePlace && (first.c != c || first.h != h)) {
    return Format("not found: track %d holds %lld sectors of cylinder %u, head %u", track, count,
                  unsigned(first.c), unsigned(first.h));
  }
  return Format("not found: track %d holds %lld sectors, %s to %s", track, count,
                IdText(first).c_str(), IdText(records.back().id).c_str());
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
    result.messages.push_back(
        Format("sorak: cannot read %s: %s", shownImage, std::strerror(error)));
    return result;
  };
  if (!image.SelectDisk(request.disk)) {
    // The header read when the image was opened cannot be read now.
    return readFailed(image.GetIoError() != 0 ? image.GetIoError() : EIO);
  }
  image.SetSectorRange(kFirstSector, kLastSector);

  Extraction plan[kPlanSize];
  BuildPlan(plan);
  std::vector<SectorRecord> records;
  std::vector<uint8_t> run;
  int64_t total = 0;
  result.files.resize(kPlanSize);
  for (int i = 0; i < kPlanSize; ++i) {
    const Extraction& e = plan[i];
    ExtractedFile& file = result.files[size_t(i)];
    file.name = e.name;
    file.shown = request.prefix + e.name;
    const int want = e.skip + e.length;
    run.assign(size_t(want), 0);
    const int got = ReadRunZeroFilled(image, e.track, e.c, e.h, e.r, e.n, run.data(), want);
    file.bytes.assign(run.begin() + e.skip, run.end());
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
    FlagWarnings(image, e, got, &file, &records);
  }
  if (image.GetIoError() != 0) return readFailed(image.GetIoError());
  if (total == 0) {
    result.outcome = ExtractionOutcome::kNoneFound;
    result.files.clear();
    result.messages.push_back(
        Format("sorak: %s: disk %d holds none of the sectors to cut; no file written", shownImage,
               request.disk));
    const Extraction& first = plan[0];
    result.messages.push_back(
        Format("sorak: %s: sector %d/%d/%d/%d ", shownImage, first.c, first.h, first.r, first.n) +
        SectorCause(image, first.track, first.c, first.h, first.r, first.n));
    HeaderWarnings(image, request, request.disk, &result.messages);
    return result;
  }
  result.outcome = ExtractionOutcome::kFiles;
  return result;
}
