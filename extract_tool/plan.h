// What sorak cuts out of an image: DRIVER and the nine MUS files, each a run
// of consecutive 256-byte sectors of the first disk.
#ifndef SORAK_EXTRACT_TOOL_PLAN_H
#define SORAK_EXTRACT_TOOL_PLAN_H

#include <d88reader/d88_image.h>

#include <cstdint>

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

// One output file: its name and the run of sectors it is cut from.
struct Extraction {
  char name[8];
  int track;
  int c;
  int h;
  int r;
  int n;
  int skip;
  int length;
};

// Fills plan with the ten extractions in the order they are written.
void BuildPlan(Extraction (&plan)[kPlanSize]);

// Reads `want` bytes of consecutive sectors into dst and sets every byte the
// run did not fill to zero; returns the bytes of image data read.
int ReadRunZeroFilled(D88Image& image, int track, int c, int h, int r, int n, uint8_t* dst,
                      int want);

#endif  // SORAK_EXTRACT_TOOL_PLAN_H
