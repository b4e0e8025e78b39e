// A plan's file as the run of sectors it lies in, no byte read: the spans
// (the track, record and bytes taken of each sector) that the reader's one
// plan of a run gives for the file's own run shape. Cutting, putting and
// the map of a disk all take a file's sectors from here, so each sees the
// sectors the others do: a run stops for all of them at the same sector.
//
// Failures: none of its own; a failed read shows in the image's
// GetIoError, and the run then has no span past it.
//
// Cost: a run is one pass over each track it crosses (see
// D88Image::GetRunSpans); its spans take a few dozen bytes a sector.
//
// Threads: no state of its own; a D88Image serves one thread at a time.
#ifndef SORAK_PLANS_PLAN_RUN_H
#define SORAK_PLANS_PLAN_RUN_H

#include <d88reader/d88_image.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plan_text.h"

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

// Whether the span that starts `at` bytes into the run gave the file bytes:
// the run took it (so its bytes were read, not zero-filled) and it holds
// some of the bytes after the skip.
inline bool SpanInFile(const FileRun& run, const Entry& e, int64_t at,
                       const D88Image::RunSpan& span) {
  return at + span.length <= run.plan.taken && at + span.length > e.skip;
}

}  // namespace plans

#endif  // SORAK_PLANS_PLAN_RUN_H
