#include <core/run.h>
#include <words/format.h>

#include <algorithm>
#include <cstring>
#include <vector>

int CutRun(D88Image& image, const plans::Run& run, uint8_t* storage, size_t room,
           PlannedRun* planned) {
  const int64_t want = run.Want();
  if (run.skip < 0 || run.length < 0 || uint64_t(want) > room) return -1;
  planned->want = want;
  planned->spans.resize(plans::SpanRoom(run));
  planned->outcome = image.ReadRun(run.shape, run.Track(), run.c, run.h, run.r, run.n, int(want),
                                   storage, planned->spans.data(), int(planned->spans.size()));
  planned->spans.resize(size_t(planned->outcome.stored));
  const int64_t got = planned->outcome.taken;
  // The run may have stopped part-way, after copying a short sector's bytes
  // past what it counts: none of them may pass for image data.
  std::memset(storage + got, 0, size_t(want - got));
  if (run.skip > 0) std::memmove(storage, storage + run.skip, size_t(run.length));
  return got <= run.skip ? 0 : int(got - run.skip);
}

namespace {

// The bytes of one run after its skip into dst (room for run.length), as
// far as the plan took them; returns how many came, the rest untouched.
int64_t CopyRun(D88Image& image, const plans::Run& run, const PlannedRun& planned, uint8_t* dst) {
  const int64_t skip = run.skip > 0 ? run.skip : 0;
  const int64_t length = run.length > 0 ? run.length : 0;
  const int64_t taken =
      planned.outcome.taken < skip + length ? planned.outcome.taken : skip + length;
  int64_t at = 0;
  std::vector<uint8_t> part;
  for (const D88Image::RunSpan& span : planned.spans) {
    const int64_t low = at > skip ? at : skip;
    const int64_t high = at + span.length < taken ? at + span.length : taken;
    if (low < high) {
      bool read = false;
      if (low == at && high == at + span.length) {
        read = image.ReadSpan(span, dst + (at - skip));
      } else {
        // Only the sector the skip falls in is taken in part.
        part.resize(size_t(span.length));
        read = image.ReadSpan(span, part.data());
        if (read) std::memcpy(dst + (low - skip), part.data() + (low - at), size_t(high - low));
      }
      if (!read) return low - skip;
    }
    at += span.length;
    if (at >= taken) break;
  }
  return taken > skip ? taken - skip : 0;
}

}  // namespace

int64_t CutPlanned(D88Image& image, const plans::File& file, const PlannedFile& planned,
                   uint8_t* dst) {
  const int64_t length = file.length > 0 ? file.length : 0;
  int64_t at = 0;
  for (size_t k = 0; k < planned.runs.size() && k < file.runs.size(); ++k) {
    const plans::Run& run = file.runs[k];
    const int64_t room = run.length < length - at ? run.length : length - at;
    if (room <= 0) break;
    int64_t got = 0;
    if (room >= run.length) {
      got = CopyRun(image, run, planned.runs[k], dst + at);
    } else {
      // A file shorter than its runs (its maker's choice) takes their first bytes.
      std::vector<uint8_t> whole(size_t(run.length));
      got = std::min(room, CopyRun(image, run, planned.runs[k], whole.data()));
      std::memcpy(dst + at, whole.data(), size_t(got));
    }
    at += got;
    if (got < run.length) break;
  }
  std::memset(dst + at, 0, size_t(length - at));
  return at;
}

std::string MultiDiskNote(const std::string& image, int count) {
  std::string note = "sorak: note: " + image;
  image_words::AppendFormat(note, " holds %d disks; this was disk 0 (choose another with --disk)",
                            count);
  return note;
}
