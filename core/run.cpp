#include <core/run.h>
#include <words/format.h>

#include <cstring>

int CutFile(D88Image& image, const plans::Entry& e, uint8_t* storage, size_t room, FileRun* run) {
  const int64_t want = int64_t(e.skip) + e.length;
  if (e.skip < 0 || e.length < 0 || uint64_t(want) > room) return -1;
  run->want = want;
  run->spans.resize(plans::SpanRoom(e, want));
  run->plan = image.ReadRun(e.shape, e.track, e.c, e.h, e.r, e.n, int(want), storage,
                            run->spans.data(), int(run->spans.size()));
  run->spans.resize(size_t(run->plan.stored));
  const int64_t got = run->plan.taken;
  // The run may have stopped part-way, after copying a short sector's bytes
  // past what it counts: none of them may pass for image data.
  std::memset(storage + got, 0, size_t(want - got));
  if (e.skip > 0) std::memmove(storage, storage + e.skip, size_t(e.length));
  return got <= e.skip ? 0 : int(got - e.skip);
}

int CutPlanned(D88Image& image, const plans::Entry& e, const FileRun& run, uint8_t* dst) {
  const int64_t skip = e.skip > 0 ? e.skip : 0;
  const int64_t length = e.length > 0 ? e.length : 0;
  const int64_t taken = run.plan.taken < skip + length ? run.plan.taken : skip + length;
  int64_t got = taken > skip ? taken - skip : 0;
  int64_t at = 0;
  std::vector<uint8_t> part;
  for (const D88Image::RunSpan& span : run.spans) {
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
      if (!read) {
        got = low - skip;
        break;
      }
    }
    at += span.length;
    if (at >= taken) break;
  }
  std::memset(dst + got, 0, size_t(length - got));
  return int(got);
}

std::string MultiDiskNote(const std::string& image, int count) {
  std::string note = "sorak: note: " + image;
  image_words::AppendFormat(note, " holds %d disks; this was disk 0 (choose another with --disk)",
                            count);
  return note;
}
