// The core that cutting and putting share: one file of the plan as the run
// of sectors it lies in. The spans of a run (the track, record and bytes
// taken of each sector) are computed once, by the reader's one plan of a
// run, with the file's own run shape; cutting copies those spans' bytes and
// words what it found from their records, putting compares and patches the
// same spans. So the put writes exactly the bytes that cutting reads.
//
// No global state and no system call beyond the reader's: the tool, the
// tests, the fuzz target and the page (WebAssembly) run the same code.
//
// Cost: a run is one pass over each track it crosses (see
// D88Image::ReadRun); its spans take a few dozen bytes a sector.
//
// Threads: no state of its own; a D88Image serves one thread at a time.
#ifndef SORAK_CORE_RUN_H
#define SORAK_CORE_RUN_H

#include <core/status.h>
#include <d88reader/d88_image.h>
#include <plans/plan.h>
#include <plans/plan_run.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes held elsewhere, looked at in place.
struct ByteSpan {
  const uint8_t* start = nullptr;
  size_t length = 0;
  const uint8_t* data() const { return start; }
  size_t size() const { return length; }
  const uint8_t* begin() const { return start; }
  const uint8_t* end() const { return start + length; }
};

using plans::PlannedFile;
using plans::PlannedRun;
using plans::SpanInFile;

// Cuts one run into storage while the reader plans it: the run's
// run.length bytes after its skip at storage[0], every byte it did not fill
// zero; *planned gets its spans. room must be at least run.Want() (the
// skipped bytes land there first); returns the bytes that came from the
// image, or -1, nothing cut, if room is less.
int CutRun(D88Image& image, const plans::Run& run, uint8_t* storage, size_t room,
           PlannedRun* planned);

// Cuts a file out of the runs planned for it (PlanFiles) into dst, room for
// file.length bytes: each run's bytes after its skip, in order, every byte
// no run took zero. Returns the bytes that came from the image: fewer than
// the plan took if a read fails or the file shrank since (see the image's
// GetIoError).
int64_t CutPlanned(D88Image& image, const plans::File& file, const PlannedFile& planned,
                   uint8_t* dst);

// The note after a run that took disk 0 of an image of `count` disks without
// being told which.
std::string MultiDiskNote(const std::string& image, int count);

#endif  // SORAK_CORE_RUN_H
