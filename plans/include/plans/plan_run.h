// A plan's file as the run of sectors it lies in, no byte read: the spans
// (the track, record and bytes taken of each sector) that the reader's one
// plan of a run gives for the file's own run shape. Cutting, putting and
// the map of a disk all take a file's sectors from here, so each sees the
// sectors the others do: a run stops for all of them at the same sector.
//
// Failures: none of its own; a failed read shows in the image's
// GetIoError, and the run then has no span past it.
//
// Cost: PlanFile is one pass over each track its run crosses (see
// D88Image::GetRunSpans); PlanFiles one read of the records of each track
// any run crosses, for all the runs together. Spans take a few dozen bytes
// a sector.
//
// Threads: no state of its own; a D88Image serves one thread at a time.
#ifndef SORAK_PLANS_PLAN_RUN_H
#define SORAK_PLANS_PLAN_RUN_H

#include <d88reader/d88_image.h>
#include <plans/plan_text.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace plans {

// The run of one file of a plan: skip + length bytes of sectors.
struct FileRun {
  D88Image::RunPlan plan{0, 0, 0, 0, 0, 0, 0};
  std::vector<D88Image::RunSpan> spans;  // every span of the run, in run order
  int64_t want = 0;                      // skip + length: the bytes the run asks for
};

// Room for every span of a run of `want` bytes of e's sectors: one a
// sector, and the short or missing one that ends it; 0 for no bytes or a
// size code out of range.
size_t SpanRoom(const Entry& e, int64_t want);

// The spans of e's run on the selected disk, no byte read. A run with no
// span (nothing found) is a plan of 0 spans.
FileRun PlanFile(D88Image& image, const Entry& e);

// What planning every file of a plan at once cost: the reads of a track's
// records it made (at most one a track, whatever the plan) and the records
// those reads gave.
struct PlanCost {
  int trackReads = 0;
  int64_t records = 0;
};

// The runs of every file of `files` on the selected disk, in their order,
// each exactly as PlanFile gives it, no byte read. The records of each
// track that any run reaches are read once (one ReadTrackRecords) and every
// run on that track finds its sectors among them by identifier, so the
// cost is the tracks' records plus the spans, not files times tracks. A
// failed read shows in the image's GetIoError. *cost, if given, is added to.
std::vector<FileRun> PlanFiles(D88Image& image, const std::vector<Entry>& files,
                               PlanCost* cost = nullptr);

// PlanFiles with each run handed to done(index, run) as soon as it ends,
// in no set order, and its spans let go after: only the runs in progress
// hold theirs, so a plan of a thousand long files over a few tracks needs
// no room for every span at once.
void PlanEachFile(D88Image& image, const std::vector<Entry>& files,
                  const std::function<void(size_t, FileRun&)>& done, PlanCost* cost = nullptr);

// Whether the span that starts `at` bytes into the run gave the file bytes:
// the run took it (so its bytes were read, not zero-filled) and it holds
// some of the bytes after the skip. A sector that holds no data gives none,
// though the run ends at it.
inline bool SpanInFile(const FileRun& run, const Entry& e, int64_t at,
                       const D88Image::RunSpan& span) {
  return span.length > 0 && at + span.length <= run.plan.taken && at + span.length > e.skip;
}

}  // namespace plans

#endif  // SORAK_PLANS_PLAN_RUN_H
