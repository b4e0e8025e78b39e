#include <plans/plan_run.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

namespace plans {

size_t SpanRoom(const Run& run) {
  const int64_t want = run.Want();
  if (run.n < 0 || run.n > d88::kMaxSizeCode || want <= 0) return 0;
  return size_t(want / (int64_t(128) << run.n) + 2);
}

PlannedRun PlanRun(D88Image& image, const Run& run) {
  PlannedRun planned;
  planned.want = run.Want();
  planned.spans.resize(SpanRoom(run));
  planned.outcome =
      image.GetRunSpans(run.shape, run.Track(), run.c, run.h, run.r, run.n, int(planned.want),
                        planned.spans.data(), int(planned.spans.size()));
  planned.spans.resize(size_t(planned.outcome.stored));
  return planned;
}

namespace {

// A run on its way through the tracks: where it takes its next sector.
struct Cursor {
  size_t file;
  int c, h, r;
};

// The first record of each sector number among a track's records of one
// cylinder, head and size code: what the reader's run finds on that track.
struct Sectors {
  uint64_t found[4];
  int32_t index[256];
  bool Has(int r) const { return (found[r / 64] >> (r % 64) & 1) != 0; }
};

uint32_t Key(int c, int h, int n) { return uint32_t(c) | uint32_t(h) << 8 | uint32_t(n) << 16; }

// Records read per track at first: real tracks hold a few dozen; a longer
// track's are read again into room for a whole walk, kept for the rest.
constexpr int kFirstRoom = 64;

}  // namespace

void PlanEachRun(D88Image& image, const std::vector<Run>& files,
                 const std::function<void(size_t, PlannedRun&)>& done, PlanCost* cost) {
  std::vector<PlannedRun> runs(files.size());
  // The runs waiting for each track, as lists through `link` (one cursor a
  // run, each run on one track at a time): no allocation a track.
  std::vector<Cursor> cursors(files.size());
  std::vector<int64_t> link(files.size(), -1);
  int64_t head[d88::kTrackCount];
  std::fill(std::begin(head), std::end(head), int64_t(-1));
  const auto wait = [&](const Cursor& at, int track) {
    cursors[at.file] = at;
    link[at.file] = head[track];
    head[track] = int64_t(at.file);
  };
  // Ends the run of file i where its cursor stands, as the reader's run
  // ends: at the sector it did not take, or after the whole length.
  const auto finish = [&](const Cursor& at, int track) {
    D88Image::RunOutcome& plan = runs[at.file].outcome;
    plan.stored = int(runs[at.file].spans.size());
    plan.spans = plan.stored;
    plan.endTrack = track;
    plan.endC = at.c;
    plan.endH = at.h;
    plan.endR = at.r;
    done(at.file, runs[at.file]);
    std::vector<D88Image::RunSpan>().swap(runs[at.file].spans);
  };
  for (size_t i = 0; i < files.size(); ++i) {
    const Run& e = files[i];
    PlannedRun& run = runs[i];
    run.want = e.Want();
    if (run.want > INT32_MAX) {
      // No plan's text makes one; the reader takes the length as it is.
      run = PlanRun(image, e);
      done(i, run);
      std::vector<D88Image::RunSpan>().swap(run.spans);
      continue;
    }
    // The reader plans nothing for such a run: it ends where it starts.
    run.outcome = D88Image::RunOutcome{0, 0, 0, e.Track(), e.c, e.h, e.r};
    if (run.want <= 0 || e.n < 0 || e.n > d88::kMaxSizeCode ||
        (e.shape.heads != 1 && e.shape.heads != 2)) {
      done(i, run);
      continue;
    }
    const Cursor at{i, e.c, e.h, e.r};
    if (e.Track() >= 0 && e.Track() < d88::kTrackCount) {
      wait(at, e.Track());
    } else {
      finish(at, e.Track());
    }
  }

  std::unique_ptr<SectorRecord[]> large;
  SectorRecord small[kFirstRoom];
  std::vector<Sectors> sectors;
  std::vector<uint32_t> keys;  // sorted: sectors[k] gathers keys[k]
  const auto slotOf = [&keys](uint32_t key) {
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    return at != keys.end() && *at == key ? size_t(at - keys.begin()) : keys.size();
  };
  for (int track = 0; track < d88::kTrackCount; ++track) {
    const int64_t first = head[track];
    head[track] = -1;
    if (first < 0) continue;
    SectorRecord* records = large ? large.get() : small;
    TrackRecords walk =
        image.ReadTrackRecords(track, records, large ? D88Image::kMaxWalkHeaders : kFirstRoom);
    if (walk.walked > walk.stored && !large) {
      large.reset(new SectorRecord[D88Image::kMaxWalkHeaders]);
      records = large.get();
      walk = image.ReadTrackRecords(track, records, D88Image::kMaxWalkHeaders);
    }
    if (cost != nullptr) {
      ++cost->trackReads;
      cost->records += walk.stored;
    }
    // The cylinders, heads and size codes the runs here want, each gathered
    // in one pass over the records.
    keys.clear();
    for (int64_t i = first; i >= 0; i = link[size_t(i)]) {
      const Cursor& at = cursors[size_t(i)];
      const int n = files[at.file].n;
      if (!((at.c | at.h | n) & ~0xFF)) keys.push_back(Key(at.c, at.h, n));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    sectors.resize(keys.size());
    for (Sectors& s : sectors) std::memset(s.found, 0, sizeof s.found);
    for (int k = 0; k < walk.stored && !keys.empty(); ++k) {
      const SectorId& id = records[k].id;
      const uint32_t key = Key(id.c, id.h, id.n);
      const size_t slot = keys.size() == 1 ? (key == keys[0] ? 0 : 1) : slotOf(key);
      if (slot >= keys.size()) continue;
      Sectors& s = sectors[slot];
      if (s.Has(id.r)) continue;  // the first stored wins
      s.found[id.r / 64] |= uint64_t(1) << (id.r % 64);
      s.index[id.r] = k;
    }

    for (int64_t i = first; i >= 0;) {
      // The cursor may wait on a later track once done here.
      const int64_t after = link[size_t(i)];
      Cursor at = cursors[size_t(i)];
      i = after;
      const Run& e = files[at.file];
      PlannedRun& run = runs[at.file];
      D88Image::RunOutcome& plan = run.outcome;
      const int64_t sectorLength = int64_t(128) << e.n;
      const Sectors* s = nullptr;
      if (!((at.c | at.h | e.n) & ~0xFF)) s = &sectors[slotOf(Key(at.c, at.h, e.n))];
      int next = track;
      // Room for the whole run once it starts: a run in progress holds its
      // spans, one that ended has handed them on.
      if (run.spans.capacity() == 0) run.spans.reserve(SpanRoom(e));
      while (plan.taken < run.want) {
        if (next != track) break;
        if (s == nullptr || (at.r & ~0xFF) != 0 || !s->Has(at.r)) break;
        D88Image::RunSpan span;
        span.track = track;
        span.record = records[s->index[at.r]];
        const int64_t want =
            run.want - plan.taken < sectorLength ? run.want - plan.taken : sectorLength;
        const int64_t held = span.record.present < want ? span.record.present : want;
        span.length = int32_t(held);
        span.whole = held == want;
        run.spans.push_back(span);
        if (!span.whole) break;
        plan.taken += want;
        if (at.r == e.shape.lastSector) {
          if (e.shape.heads == 1) {
            next = track + 2;
            ++at.c;
          } else {
            next = track + 1;
            if (at.h == 0) {
              at.h = 1;
            } else {
              at.h = 0;
              ++at.c;
            }
          }
          at.r = e.shape.firstSector;
        } else {
          ++at.r;
        }
      }
      if (next != track && plan.taken < run.want && next < d88::kTrackCount) {
        wait(at, next);
      } else {
        finish(at, next);
      }
    }
  }
}

std::vector<PlannedRun> PlanRuns(D88Image& image, const std::vector<Run>& runs, PlanCost* cost) {
  std::vector<PlannedRun> planned(runs.size());
  PlanEachRun(
      image, runs, [&planned](size_t i, PlannedRun& run) { planned[i] = std::move(run); }, cost);
  return planned;
}

void PlanEachFile(D88Image& image, const Plan& plan,
                  const std::function<void(size_t, PlannedFile&)>& done, PlanCost* cost) {
  // Every file's runs, one after another, planned together.
  std::vector<Run> runs;
  std::vector<size_t> fileOf;
  std::vector<size_t> firstRun(plan.files.size() + 1, 0);
  size_t total = 0;
  for (const File& file : plan.files) total += file.runs.size();
  runs.reserve(total);
  fileOf.reserve(total);
  for (size_t i = 0; i < plan.files.size(); ++i) {
    firstRun[i] = runs.size();
    for (const Run& run : plan.files[i].runs) {
      runs.push_back(run);
      fileOf.push_back(i);
    }
  }
  firstRun[plan.files.size()] = runs.size();
  std::vector<PlannedFile> files(plan.files.size());
  std::vector<size_t> left(plan.files.size());
  // A file is whole once its last run has ended; its runs after the first
  // that stops short give it nothing, and are let go.
  const auto complete = [&](size_t i) {
    PlannedFile& file = files[i];
    for (size_t k = 0; k < file.runs.size(); ++k) {
      const PlannedRun& run = file.runs[k];
      const Run& given = plan.files[i].runs[k];
      if (run.Short()) {
        file.got += run.outcome.taken > given.skip ? run.outcome.taken - given.skip : 0;
        file.shortRun = int(k);
        file.runs.resize(k + 1);
        break;
      }
      file.got += given.length;
    }
    done(i, file);
    files[i] = PlannedFile();
  };
  for (size_t i = 0; i < plan.files.size(); ++i) {
    left[i] = firstRun[i + 1] - firstRun[i];
    files[i].runs.resize(left[i]);
    if (left[i] == 0) complete(i);
  }
  PlanEachRun(
      image, runs,
      [&](size_t k, PlannedRun& run) {
        const size_t i = fileOf[k];
        files[i].runs[k - firstRun[i]] = std::move(run);
        if (--left[i] == 0) complete(i);
      },
      cost);
}

std::vector<PlannedFile> PlanFiles(D88Image& image, const Plan& plan, PlanCost* cost) {
  std::vector<PlannedFile> files(plan.files.size());
  PlanEachFile(
      image, plan, [&files](size_t i, PlannedFile& file) { files[i] = std::move(file); }, cost);
  return files;
}

}  // namespace plans
