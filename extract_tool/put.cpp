#include "put.h"

#include <d88reader/d88_image.h>
#include <image_words.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int kFirstSector = 1;
constexpr int kLastSector = 16;

// The bytes of one file that land in one sector of its run.
struct Piece {
  int file;                // index into the plan
  D88Image::RunSpan span;  // the sector, as the run found it
  int32_t within;          // where in the sector's data the file's bytes start
  int32_t length;          // how many of the file's bytes land there
  size_t at;               // the first of them in the file
};

// One sector's data that some file is put into, looked at once however many
// files share it.
struct Target {
  int64_t offset;  // of its data in the image
  int32_t length;  // bytes of it that the runs take
  bool overlaps;   // it overlaps a header or another target
  int changer;     // the first piece that changes it, -1 for none
  // The record, not written, whose data it overlaps and that starts lowest
  // (of the tracks that reach it, the lowest); dataTrack -1 for none.
  int dataTrack;
  int64_t dataOffset;
  SectorId dataId;
};

std::string IdLine(int c, int h, int r, int n) {
  char text[48];
  std::snprintf(text, sizeof text, "%d/%d/%d/%d", c, h, r, n);
  return text;
}

bool Overlap(int64_t a, int64_t aLength, int64_t b, int64_t bLength) {
  return a < b + bLength && b < a + aLength;
}

// The first target whose data could overlap [start, start + length): the
// targets are sorted by offset and none is longer than `longest`.
size_t FirstNear(const std::vector<Target>& targets, int64_t start, int64_t longest) {
  const auto it = std::lower_bound(targets.begin(), targets.end(), start - longest,
                                   [](const Target& t, int64_t value) { return t.offset < value; });
  return size_t(it - targets.begin());
}

// Marks every target that overlaps a disk header, a sector header of any
// track of the disk, or another target: writing it would change bytes that
// are not that sector's data. A target that overlaps none of these but lies
// in the data of a walked record that starts elsewhere gets that record: the
// put would change what another sector reads.
void MarkOverlaps(D88Image& image, int disk, std::vector<Target>* targets) {
  std::vector<Target>& all = *targets;
  int64_t longest = 0;
  for (const Target& t : all) longest = std::max<int64_t>(longest, t.length);
  const auto forNear = [&](int64_t start, int64_t length, auto&& mark) {
    for (size_t i = FirstNear(all, start, longest); i < all.size(); ++i) {
      if (all[i].offset >= start + length) break;
      if (Overlap(all[i].offset, all[i].length, start, length)) mark(all[i]);
    }
  };
  const auto markHeader = [&](int64_t start, int64_t length) {
    forNear(start, length, [](Target& t) { t.overlaps = true; });
  };

  // The disk's header ends where its first track starts, for images with
  // the shorter header, as the reader takes it.
  int64_t headerLength = d88::kDiskHeaderSize;
  for (int track = 0; track < d88::kTrackCount; ++track) {
    const int entry = image.GetTrackOffset(track);
    if (entry == 0) continue;
    if (entry > 0 && entry < headerLength) headerLength = entry;
    break;
  }
  markHeader(image.GetDiskOffset(disk), headerLength);

  std::vector<SectorRecord> records;
  for (int track = 0; track < d88::kTrackCount; ++track) {
    const int entry = image.GetTrackOffset(track);
    if (entry == 0) continue;
    // Tracks that share a table entry share their walk.
    bool seen = false;
    for (int other = 0; other < track && !seen; ++other)
      seen = image.GetTrackOffset(other) == entry;
    if (seen) continue;
    const TrackRecords walk = ReadAllRecords(image, track, &records);
    for (int i = 0; i < walk.stored; ++i) {
      const SectorRecord& record = records[size_t(i)];
      markHeader(record.dataOffset - d88::kSectorHeaderSize, d88::kSectorHeaderSize);
      // A chain reached from several tracks holds one record, not two that
      // overlap: only data that starts at another offset counts.
      forNear(record.dataOffset, record.present, [&](Target& t) {
        if (t.offset == record.dataOffset) return;
        if (t.dataTrack >= 0 && t.dataOffset <= record.dataOffset) return;
        t.dataTrack = track;
        t.dataOffset = record.dataOffset;
        t.dataId = record.id;
      });
    }
  }

  for (size_t i = 0; i < all.size(); ++i) {
    for (size_t j = i + 1; j < all.size(); ++j) {
      if (all[j].offset >= all[i].offset + all[i].length) break;
      all[i].overlaps = all[j].overlaps = true;
    }
  }
}

}  // namespace

std::string NothingWritten(const std::string& newImage) {
  return "sorak: nothing written to " + newImage;
}

PutResult Put(uint8_t* bytes, size_t size, const std::vector<PutFile>& files,
              const PutRequest& request) {
  PutResult result;
  std::vector<std::string> errors = request.refusals;
  const auto refuse = [&]() {
    for (std::string& line : errors) {
      result.lines.push_back(PutLine{PutLineKind::kMessage, std::move(line)});
    }
    if (!request.diskChosen && result.diskCount > 1) {
      result.lines.push_back(
          PutLine{PutLineKind::kNote, MultiDiskNote(request.image, result.diskCount)});
    }
    result.lines.push_back(PutLine{PutLineKind::kMessage, NothingWritten(request.newImage)});
    result.ready = false;
    result.status = kExitFailure;
    return std::move(result);
  };
  if (files.size() != size_t(kPlanSize)) {
    errors.push_back("sorak: the put takes the ten files, not " + std::to_string(files.size()));
    return refuse();
  }

  // The reader is large: it lives on the heap, not on a caller's stack.
  const auto image = std::make_unique<D88Image>();
  static const uint8_t kEmpty[1] = {0};
  image->OpenMemory(bytes == nullptr ? kEmpty : bytes, bytes == nullptr ? 0 : size);
  result.diskCount = image->GetDiskCount();
  if (result.diskCount == 0) {
    errors.push_back("sorak: " + request.image + ": no disk found in the image");
    return refuse();
  }
  if (request.disk < 0 || request.disk >= result.diskCount) {
    errors.push_back("sorak: " + request.image + ": no disk " + std::to_string(request.disk) +
                     ", the image holds " + std::to_string(result.diskCount));
    return refuse();
  }
  if (!image->SelectDisk(request.disk)) {
    // Memory holds every byte the scan found: only a broken reader gets here.
    errors.push_back("sorak: cannot read " + request.image + ": " + std::strerror(EIO));
    return refuse();
  }
  image->SetSectorRange(kFirstSector, kLastSector);

  Extraction plan[kPlanSize];
  BuildPlan(plan);
  std::vector<Piece> pieces;
  std::vector<std::vector<size_t>> filePieces(kPlanSize);
  std::vector<D88Image::RunSpan> spans;
  bool anyFound = false;
  for (int i = 0; i < kPlanSize; ++i) {
    const Extraction& e = plan[i];
    const PutFile& file = files[size_t(i)];
    const std::string shown = request.prefix + e.name;
    if (file.state == PutFileState::kAbsent) continue;
    anyFound = true;
    if (file.state == PutFileState::kUnreadable) {
      errors.push_back("sorak: cannot read " + shown + ": " + file.reason);
      continue;
    }
    if (file.size != e.length || file.bytes.size() != size_t(e.length)) {
      errors.push_back("sorak: " + shown + ": " + std::to_string(file.size) + " bytes, not " +
                       std::to_string(e.length));
      continue;
    }
    const int want = e.skip + e.length;
    const int sectorLength = 128 << e.n;
    spans.resize(size_t(want / sectorLength + 2));
    const D88Image::RunPlan run =
        image->GetRunSpans(e.track, e.c, e.h, e.r, e.n, want, spans.data(), int(spans.size()));
    bool whole = run.taken >= want && run.stored == run.spans;
    for (int k = 0; k < run.stored && whole; ++k) whole = spans[size_t(k)].whole;
    if (!whole) {
      errors.push_back("sorak: " + shown + ": sector " + IdLine(run.endC, run.endH, run.endR, e.n) +
                       " " + SectorCause(*image, run.endTrack, run.endC, run.endH, run.endR, e.n));
      continue;
    }
    int64_t pos = 0;
    for (int k = 0; k < run.stored; ++k) {
      const D88Image::RunSpan& span = spans[size_t(k)];
      const int64_t low = std::max<int64_t>(pos, e.skip);
      const int64_t high = std::min<int64_t>(pos + span.length, want);
      if (low < high) {
        filePieces[size_t(i)].push_back(pieces.size());
        pieces.push_back(
            Piece{i, span, int32_t(low - pos), int32_t(high - low), size_t(low - e.skip)});
      }
      pos += span.length;
    }
  }
  if (!anyFound) errors.push_back("sorak: no file to put in " + request.folder);

  // Each sector once, by where its data lies: two files that hold the same
  // sector reach the same bytes.
  std::vector<Target> targets;
  for (const Piece& p : pieces) {
    targets.push_back(Target{p.span.record.dataOffset, p.span.length, false, -1, -1, 0, {}});
  }
  std::sort(targets.begin(), targets.end(),
            [](const Target& a, const Target& b) { return a.offset < b.offset; });
  std::vector<Target> merged;
  for (const Target& t : targets) {
    if (!merged.empty() && merged.back().offset == t.offset) {
      merged.back().length = std::max(merged.back().length, t.length);
    } else {
      merged.push_back(t);
    }
  }
  targets.swap(merged);
  const auto targetOf = [&](const Piece& p) -> Target& {
    return *std::lower_bound(targets.begin(), targets.end(), p.span.record.dataOffset,
                             [](const Target& t, int64_t value) { return t.offset < value; });
  };
  MarkOverlaps(*image, request.disk, &targets);
  for (Target& t : targets) {
    // The reader gives only data that the image holds; a span that says
    // otherwise is not written either.
    if (t.offset < 0 || t.offset + t.length > int64_t(size)) t.overlaps = true;
  }
  for (int i = 0; i < kPlanSize; ++i) {
    for (size_t index : filePieces[size_t(i)]) {
      const Piece& p = pieces[index];
      const Target& t = targetOf(p);
      if (!t.overlaps && t.dataTrack < 0) continue;
      std::string line = "sorak: " + request.prefix + plan[i].name + ": sector " +
                         image_words::IdText(p.span.record.id);
      if (t.overlaps) {
        line += " overlaps the image's headers or another sector";
      } else {
        line += " overlaps the data of sector " + image_words::IdText(t.dataId) + " of track " +
                std::to_string(t.dataTrack);
      }
      errors.push_back(line);
      break;
    }
  }
  if (!errors.empty()) return refuse();

  // A file's sector that differs from the image's is a change; two files
  // that change one sector must change it the same way.
  std::vector<bool> pairReported(size_t(kPlanSize) * kPlanSize, false);
  for (size_t index = 0; index < pieces.size(); ++index) {
    const Piece& p = pieces[index];
    Target& t = targetOf(p);
    const uint8_t* mine = files[size_t(p.file)].bytes.data() + p.at;
    const uint8_t* stored = bytes + t.offset + p.within;
    if (std::memcmp(mine, stored, size_t(p.length)) == 0) continue;
    if (t.changer < 0) {
      t.changer = int(index);
      continue;
    }
    const Piece& first = pieces[size_t(t.changer)];
    if (first.within == p.within && first.length == p.length &&
        std::memcmp(files[size_t(first.file)].bytes.data() + first.at, mine, size_t(p.length)) ==
            0) {
      continue;
    }
    const size_t pair = size_t(first.file) * kPlanSize + size_t(p.file);
    if (pairReported[pair]) continue;
    pairReported[pair] = true;
    errors.push_back("sorak: " + request.prefix + plan[first.file].name + " and " + request.prefix +
                     plan[p.file].name + " change sector " + image_words::IdText(p.span.record.id) +
                     " in different ways");
  }
  if (!errors.empty()) return refuse();

  bool marked = false;
  for (int i = 0; i < kPlanSize; ++i) {
    const std::string shown = request.prefix + plan[i].name;
    if (files[size_t(i)].state == PutFileState::kAbsent) {
      result.lines.push_back(
          PutLine{PutLineKind::kNote,
                  "sorak: note: " + shown + " not found; its sectors left as they are"});
      continue;
    }
    result.lines.push_back(PutLine{PutLineKind::kProgress, "putting ... " + shown});
    for (size_t index : filePieces[size_t(i)]) {
      const SectorRecord& record = pieces[index].span.record;
      if (!image_words::IsMarked(record)) continue;
      marked = true;
      result.lines.push_back(PutLine{
          PutLineKind::kMessage, "sorak: " + shown + ": sector " + image_words::IdText(record.id) +
                                     " is marked " + image_words::FlagText(record) +
                                     "; written as stored"});
    }
  }
  // Every read of the image is done: only now may its bytes change.
  for (const Target& t : targets) {
    if (t.changer < 0) continue;
    const Piece& p = pieces[size_t(t.changer)];
    std::memcpy(bytes + t.offset + p.within, files[size_t(p.file)].bytes.data() + p.at,
                size_t(p.length));
  }
  result.ready = true;
  result.status = marked ? kExitIncomplete : kExitSuccess;
  return result;
}

std::vector<PutLine> PutWritten(const PutResult& result, const PutRequest& request) {
  std::vector<PutLine> lines;
  lines.push_back(PutLine{PutLineKind::kProgress, "wrote " + request.newImage});
  if (!request.diskChosen && result.diskCount > 1) {
    lines.push_back(PutLine{PutLineKind::kNote, MultiDiskNote(request.image, result.diskCount)});
  }
  return lines;
}

std::vector<PutLine> PutNotWritten(const PutResult& result, const PutRequest& request,
                                   const std::string& why) {
  std::vector<PutLine> lines;
  lines.push_back(PutLine{PutLineKind::kMessage, why});
  if (!request.diskChosen && result.diskCount > 1) {
    lines.push_back(PutLine{PutLineKind::kNote, MultiDiskNote(request.image, result.diskCount)});
  }
  lines.push_back(PutLine{PutLineKind::kMessage, NothingWritten(request.newImage)});
  return lines;
}
