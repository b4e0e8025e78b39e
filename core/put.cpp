#include <core/put.h>
#include <d88reader/d88_image.h>
#include <words/format.h>
#include <words/image_words.h>
#include <words/messages.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

namespace {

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
  // The record, not written, whose data it overlaps and that starts lowest
  // (of the tracks that reach it, the lowest); dataTrack -1 for none.
  int dataTrack;
  int64_t dataOffset;
  SectorId dataId;
};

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

  markHeader(image.GetDiskOffset(disk), image.GetHeaderLength());

  std::vector<SectorRecord> records;
  for (int track = 0; track < d88::kTrackCount; ++track) {
    const int entry = image.GetTrackOffset(track);
    if (entry == 0) continue;
    // Tracks that share a table entry share their walk.
    bool seen = false;
    for (int other = 0; other < track && !seen; ++other)
      seen = image.GetTrackOffset(other) == entry;
    if (seen) continue;
    const TrackRecords walk = image.ReadAllTrackRecords(track, &records);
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

// One put as it goes: the files' pieces, the sectors they land in, and the
// lines that refuse it.
struct Work {
  const std::vector<PutFile>& files;
  const PutRequest& request;
  const plans::Plan& plan;
  std::vector<Piece> pieces;
  std::vector<std::vector<size_t>> filePieces;
  std::vector<Target> targets;
  Lines errors;

  void Refuse(int file, std::string text) {
    errors.push_back(Line{LineKind::kMessage, file, std::move(text)});
  }
  std::vector<std::vector<size_t>> changers;  // of each target: its pieces that change it
  int Count() const { return int(plan.files.size()); }
  std::string Shown(int file) const { return request.prefix + plan.files[size_t(file)].path; }
  size_t TargetIndex(const Piece& p) const {
    return size_t(
        std::lower_bound(targets.begin(), targets.end(), p.span.record.dataOffset,
                         [](const Target& t, int64_t value) { return t.offset < value; }) -
        targets.begin());
  }
  Target& TargetOf(const Piece& p) { return targets[TargetIndex(p)]; }
};

// Each file found: readable, of its length, and every sector of its run in
// the image whole; its pieces, the bytes it puts into each sector.
void CollectPieces(D88Image& image, Work& work) {
  bool anyFound = false;
  // Every file's runs from one read of each track, whatever the plan.
  const std::vector<PlannedFile> planned = plans::PlanFiles(image, work.plan);
  for (int i = 0; i < work.Count(); ++i) {
    const plans::File& given = work.plan.files[size_t(i)];
    const PutFile& file = work.files[size_t(i)];
    if (file.state == PutFileState::kAbsent) continue;
    anyFound = true;
    if (file.state == PutFileState::kUnreadable) {
      work.Refuse(i, "sorak: cannot read " + work.Shown(i) + ": " + file.reason);
      continue;
    }
    if (file.size != given.length || file.bytes.size() != size_t(given.length)) {
      work.Refuse(i, "sorak: " + work.Shown(i) + ": " + std::to_string(file.size) + " bytes, not " +
                         std::to_string(given.length));
      continue;
    }
    const PlannedFile& runs = planned[size_t(i)];
    // Every run whole, each sector taken whole, and nothing past the runs.
    int refused = -1;
    for (size_t k = 0; k < runs.runs.size() && refused < 0; ++k) {
      const PlannedRun& run = runs.runs[k];
      bool whole = !run.Short() && run.outcome.stored == run.outcome.spans;
      for (const D88Image::RunSpan& span : run.spans) whole = whole && span.whole;
      if (!whole) refused = int(k);
    }
    if (refused >= 0) {
      const int n = given.runs[size_t(refused)].n;
      const D88Image::RunOutcome& end = runs.runs[size_t(refused)].outcome;
      work.Refuse(i,
                  "sorak: " + work.Shown(i) + ": " +
                      image_words::StopText(image, end.endTrack, end.endC, end.endH, end.endR, n));
      continue;
    }
    if (runs.got < given.length) {
      work.Refuse(i, "sorak: " + work.Shown(i) + ": " + given.cause);
      continue;
    }
    size_t start = 0;  // where the run's bytes begin in the file
    for (size_t k = 0; k < runs.runs.size(); ++k) {
      const PlannedRun& run = runs.runs[k];
      const plans::Run& e = given.runs[k];
      int64_t pos = 0;
      for (const D88Image::RunSpan& span : run.spans) {
        const int64_t low = std::max<int64_t>(pos, e.skip);
        const int64_t high = std::min<int64_t>(pos + span.length, run.want);
        if (low < high) {
          work.filePieces[size_t(i)].push_back(work.pieces.size());
          work.pieces.push_back(Piece{i, span, int32_t(low - pos), int32_t(high - low),
                                      start + size_t(low - e.skip)});
        }
        pos += span.length;
      }
      start += size_t(e.length);
    }
  }
  if (!anyFound) work.Refuse(-1, "sorak: no file to put in " + work.request.folder);
}

// Each sector once, by where its data lies: two files that hold the same
// sector reach the same bytes.
void GatherTargets(Work& work) {
  std::vector<Target>& targets = work.targets;
  for (const Piece& p : work.pieces) {
    targets.push_back(Target{p.span.record.dataOffset, p.span.length, false, -1, 0, {}});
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
}

// A sector to write that would change bytes other than its own data: the
// first such sector of each file is named.
void RefuseOverlaps(D88Image& image, size_t size, Work& work) {
  MarkOverlaps(image, work.request.disk, &work.targets);
  for (Target& t : work.targets) {
    // The reader gives only data that the image holds; a span that says
    // otherwise is not written either.
    if (t.offset < 0 || t.offset + t.length > int64_t(size)) t.overlaps = true;
  }
  for (int i = 0; i < work.Count(); ++i) {
    for (size_t index : work.filePieces[size_t(i)]) {
      const Piece& p = work.pieces[index];
      const Target& t = work.TargetOf(p);
      if (!t.overlaps && t.dataTrack < 0) continue;
      std::string line =
          "sorak: " + work.Shown(i) + ": sector " + image_words::IdText(p.span.record.id);
      if (t.overlaps) {
        line += " overlaps the image's headers or another sector";
      } else {
        line += " overlaps the data of sector " + image_words::IdText(t.dataId) + " of track " +
                std::to_string(t.dataTrack);
      }
      work.Refuse(i, line);
      break;
    }
  }
}

// A file's bytes that differ from the image's are a change. Of the files
// whose pieces of one sector share bytes, the one that changes those bytes
// wins, and two that change them must change them the same way (even in
// different bytes of what they share); pieces that share no byte never
// conflict. A piece is set against the sector's earlier changers in order,
// and the first that covers the same bytes as it speaks for them all.
void MergeChanges(const uint8_t* bytes, Work& work) {
  std::set<std::pair<int, int>> reported;
  work.changers.assign(work.targets.size(), std::vector<size_t>());
  for (size_t index = 0; index < work.pieces.size(); ++index) {
    const Piece& p = work.pieces[index];
    const size_t ti = work.TargetIndex(p);
    const Target& t = work.targets[ti];
    const uint8_t* mine = work.files[size_t(p.file)].bytes.data() + p.at;
    if (std::memcmp(mine, bytes + t.offset + p.within, size_t(p.length)) == 0) continue;
    for (size_t other : work.changers[ti]) {
      const Piece& o = work.pieces[other];
      const int32_t low = std::max(o.within, p.within);
      const int32_t high = std::min(o.within + o.length, p.within + p.length);
      if (low >= high) continue;
      const size_t n = size_t(high - low);
      const uint8_t* ours = mine + (low - p.within);
      const uint8_t* theirs = work.files[size_t(o.file)].bytes.data() + o.at + (low - o.within);
      const uint8_t* stored = bytes + t.offset + low;
      const bool conflict = std::memcmp(ours, stored, n) != 0 &&
                            std::memcmp(theirs, stored, n) != 0 &&
                            std::memcmp(ours, theirs, n) != 0;
      if (conflict) {
        if (reported.insert({o.file, p.file}).second) {
          work.Refuse(p.file, "sorak: " + work.Shown(o.file) + " and " + work.Shown(p.file) +
                                  " change sector " + image_words::IdText(p.span.record.id) +
                                  " in different ways");
        }
        break;
      }
      if (o.within == p.within && o.length == p.length) break;
    }
    work.changers[ti].push_back(index);
  }
}

// The lines of a put that goes ahead, and the changed bytes written into
// the image; returns whether a sector put is marked.
bool Patch(uint8_t* bytes, Work& work, Lines& lines) {
  bool marked = false;
  for (int i = 0; i < work.Count(); ++i) {
    const std::string shown = work.Shown(i);
    if (work.files[size_t(i)].state == PutFileState::kAbsent) {
      lines.push_back(Line{LineKind::kNote, i,
                           "sorak: note: " + shown + " not found; its sectors left as they are"});
      continue;
    }
    lines.push_back(Line{LineKind::kProgress, i, "putting ... " + shown});
    for (size_t index : work.filePieces[size_t(i)]) {
      const SectorRecord& record = work.pieces[index].span.record;
      if (!image_words::IsMarked(record)) continue;
      marked = true;
      lines.push_back(Line{LineKind::kMessage, i,
                           "sorak: " + shown + ": sector " + image_words::IdText(record.id) +
                               " is marked " + image_words::FlagText(record) +
                               "; written as stored"});
    }
  }
  // Every read of the image is done: only now may its bytes change. Each
  // sector's changers are merged over a copy of it, so that a file's bytes
  // that equal the stored ones never undo another file's change.
  std::vector<uint8_t> merged;
  for (size_t ti = 0; ti < work.targets.size(); ++ti) {
    const std::vector<size_t>& changers = work.changers[ti];
    if (changers.empty()) continue;
    const Target& t = work.targets[ti];
    const uint8_t* stored = bytes + t.offset;
    merged.assign(stored, stored + t.length);
    for (size_t index : changers) {
      const Piece& p = work.pieces[index];
      const uint8_t* mine = work.files[size_t(p.file)].bytes.data() + p.at;
      for (int32_t k = 0; k < p.length; ++k) {
        if (mine[k] != stored[p.within + k]) merged[size_t(p.within + k)] = mine[k];
      }
    }
    std::memcpy(bytes + t.offset, merged.data(), merged.size());
  }
  return marked;
}

void AddMultiDiskNote(const PutResult& result, const PutRequest& request, Lines& lines) {
  if (!request.diskChosen && result.diskCount > 1) {
    lines.push_back(Line{LineKind::kNote, -1, MultiDiskNote(request.image, result.diskCount)});
  }
}

}  // namespace

std::string NothingWritten(const std::string& newImage) {
  return "sorak: nothing written to " + newImage;
}

PutResult Put(D88Image& image, uint8_t* bytes, size_t size, const plans::Plan& plan,
              const std::vector<PutFile>& files, const PutRequest& request) {
  PutResult result;
  Work work{files, request, plan, {}, std::vector<std::vector<size_t>>(plan.files.size()),
            {},    {},      {}};
  for (const std::string& line : request.refusals) work.Refuse(-1, line);
  const auto refuse = [&]() {
    result.lines = std::move(work.errors);
    AddMultiDiskNote(result, request, result.lines);
    result.lines.push_back(Line{LineKind::kMessage, -1, NothingWritten(request.newImage)});
    result.ready = false;
    result.status = kExitFailure;
    return std::move(result);
  };
  if (files.size() != plan.files.size()) {
    work.Refuse(-1, "sorak: the put takes the plan's " + std::to_string(plan.files.size()) +
                        " files, not " + std::to_string(files.size()));
    return refuse();
  }

  result.diskCount = image.GetDiskCount();
  if (result.diskCount == 0) {
    work.Refuse(-1, "sorak: " + image_words::NoDiskText(request.image));
    return refuse();
  }
  if (request.disk < 0 || request.disk >= result.diskCount) {
    work.Refuse(
        -1, "sorak: " + image_words::NoSuchDiskText(request.image, request.disk, result.diskCount));
    return refuse();
  }
  if (!image.SelectDisk(request.disk)) {
    // Memory holds every byte the scan found: only a broken reader gets here.
    work.Refuse(-1, "sorak: cannot read " + request.image + ": " + std::strerror(EIO));
    return refuse();
  }

  CollectPieces(image, work);
  GatherTargets(work);
  RefuseOverlaps(image, size, work);
  if (!work.errors.empty()) return refuse();
  MergeChanges(bytes, work);
  if (!work.errors.empty()) return refuse();

  const bool marked = Patch(bytes, work, result.lines);
  result.ready = true;
  result.status = marked ? kExitIncomplete : kExitSuccess;
  return result;
}

PutResult Put(uint8_t* bytes, size_t size, const plans::Plan& plan,
              const std::vector<PutFile>& files, const PutRequest& request) {
  // The reader is large: it lives on the heap, not on a caller's stack.
  const auto image = std::make_unique<D88Image>();
  static const uint8_t kEmpty[1] = {0};
  image->OpenMemory(bytes == nullptr ? kEmpty : bytes, bytes == nullptr ? 0 : size);
  return Put(*image, bytes, size, plan, files, request);
}

Lines PutWritten(const PutResult& result, const PutRequest& request) {
  Lines lines;
  lines.push_back(Line{LineKind::kProgress, -1, "wrote " + request.newImage});
  AddMultiDiskNote(result, request, lines);
  return lines;
}

Lines PutNotWritten(const PutResult& result, const PutRequest& request, const std::string& why) {
  Lines lines;
  lines.push_back(Line{LineKind::kMessage, -1, why});
  AddMultiDiskNote(result, request, lines);
  lines.push_back(Line{LineKind::kMessage, -1, NothingWritten(request.newImage)});
  return lines;
}
