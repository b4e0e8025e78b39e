// A plan's files as the runs of sectors they lie in, no byte read: the
// spans (the track, record and bytes taken of each sector) that the
// reader's one walk of a run gives for each run's own shape. Cutting,
// putting and the map of a disk all take a file's sectors from here, so
// each sees the sectors the others do: a run stops for all of them at the
// same sector, and a file at the first run that stops.
//
// Failures: none of its own; a failed read shows in the image's
// GetIoError, and a run then has no span past it.
//
// Cost: PlanRun is one pass over each track its run crosses (see
// D88Image::GetRunSpans); PlanRuns and PlanFiles one read of the records of
// each track any run crosses, for all the runs together. Spans take a few
// dozen bytes a sector.
//
// Threads: no state of its own; a D88Image serves one thread at a time.
#ifndef SORAK_PLANS_PLAN_RUN_H
#define SORAK_PLANS_PLAN_RUN_H

#include <d88reader/d88_image.h>
#include <plans/plan.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace plans {

// One run as the reader walks it on the selected disk: skip + length
// bytes of sectors.
struct PlannedRun {
  D88Image::RunOutcome outcome{0, 0, 0, 0, 0, 0, 0};  // the bytes taken, where it ended
  std::vector<D88Image::RunSpan> spans;               // every span, in run order
  int64_t want = 0;                                   // skip + length: the bytes asked for
  // Whether the run ended before its length: at a sector it could not take.
  bool Short() const { return outcome.taken < want; }
};

// Room for every span of `run`: one a sector, and the short or missing one
// that ends it; 0 for no bytes or a size code out of range.
size_t SpanRoom(const Run& run);

// The spans of one run on the selected disk, no byte read. A run with no
// span (nothing found) has 0 spans.
PlannedRun PlanRun(D88Image& image, const Run& run);

// What planning many runs at once cost: the reads of a track's records it
// made (at most one a track, whatever the runs) and the records those reads
// gave.
struct PlanCost {
  int trackReads = 0;
  int64_t records = 0;
};

// Every run of `runs` on the selected disk, in their order, each exactly as
// PlanRun gives it, no byte read. The records of each track that any run
// reaches are read once (one ReadTrackRecords) and every run on that track
// finds its sectors among them by identifier, so the cost is the tracks'
// records plus the spans, not runs times tracks. A failed read shows in the
// image's GetIoError. *cost, if given, is added to.
std::vector<PlannedRun> PlanRuns(D88Image& image, const std::vector<Run>& runs,
                                 PlanCost* cost = nullptr);

// PlanRuns with each run handed to done(index, run) as soon as it ends, in
// no set order, and its spans let go after: only the runs in progress hold
// theirs, so a thousand long runs over a few tracks need no room for every
// span at once.
void PlanEachRun(D88Image& image, const std::vector<Run>& runs,
                 const std::function<void(size_t, PlannedRun&)>& done, PlanCost* cost = nullptr);

// One file of a plan as planned: its runs in order up to the first that
// stops short (that one included), and what the image gives of it.
struct PlannedFile {
  std::vector<PlannedRun> runs;
  int64_t got = 0;    // the file's bytes that come from the image, from its start
  int shortRun = -1;  // the index of the run that stopped short; -1 if none did
};

// Every file of the plan, in its order, from one planning of all their
// runs together (PlanRuns).
std::vector<PlannedFile> PlanFiles(D88Image& image, const Plan& plan, PlanCost* cost = nullptr);

// PlanFiles with each file handed to done(index, file) once all its runs
// have ended, in no set order, and let go after (see PlanEachRun).
void PlanEachFile(D88Image& image, const Plan& plan,
                  const std::function<void(size_t, PlannedFile&)>& done, PlanCost* cost = nullptr);

// Whether the span that starts `at` bytes into the run gave the file bytes:
// the run took it (so its bytes were read, not zero-filled) and it holds
// some of the bytes after the skip. A sector that holds no data gives none,
// though the run ends at it.
inline bool SpanInFile(const PlannedRun& planned, const Run& run, int64_t at,
                       const D88Image::RunSpan& span) {
  return span.length > 0 && at + span.length <= planned.outcome.taken &&
         at + span.length > run.skip;
}

}  // namespace plans

#endif  // SORAK_PLANS_PLAN_RUN_H
