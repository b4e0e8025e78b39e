// What sorak cuts out of a disk: DRIVER and the nine MUS files, each a run
// of consecutive 256-byte sectors of the chosen disk, and the shape of the
// runs (sectors 1 to 16 a track, two heads a cylinder).
#ifndef SORAK_EXTRACT_TOOL_PLAN_H
#define SORAK_EXTRACT_TOOL_PLAN_H

#include <d88reader/d88_image.h>

#include <cstdint>

// The storage the tool cuts the built-in plan into: the ten files fit.
constexpr int kTransferBufferSize = 0x64000;
constexpr int kMusFileCount = 9;
constexpr int kPlanSize = 1 + kMusFileCount;

// Where each MUS file starts: cylinder, head and first sector.
struct MusRow {
  int c;
  int h;
  int r;
};
extern const MusRow kMusTable[kMusFileCount];

// One output file: its name and the run of sectors it is cut from, the
// `length` bytes after the run's first `skip`.
struct Extraction {
  char name[8];
  int track;
  int c;
  int h;
  int r;
  int n;
  int skip;
  int length;
  D88Image::RunShape shape;
};

// Fills plan with the ten extractions in the order they are written.
void BuildPlan(Extraction (&plan)[kPlanSize]);

#endif  // SORAK_EXTRACT_TOOL_PLAN_H
