/*
 * Sizes the span list for the largest case, lets the image fill it, then trims it to the spans
 * stored.
 */
#include "plan_run.h"

namespace plans {

size_t SpanRoom(const Entry& e, int64_t want) {
  if (e.n < 0 || e.n > d88::kMaxSizeCode || want <= 0) return 0;
  // For 4097 bytes of 256-byte sectors this gives 18: 17 sectors and the ending one.
  return size_t(want / (int64_t(128) << e.n) + 2);
}

FileRun PlanFile(D88Image& image, const Entry& e) {
  FileRun run;
  run.want = int64_t(e.skip) + e.length;
  run.spans.resize(SpanRoom(e, run.want));
  run.plan = image.GetRunSpans(e.shape, e.track, e.c, e.h, e.r, e.n, int(run.want),
                               run.spans.data(), int(run.spans.size()));
  run.spans.resize(size_t(run.plan.stored));
  return run;
}

}  // namespace plans
