#include "plan.h"

#include <cstdio>
#include <cstring>

const MusRow kMusTable[kMusFileCount] = {
    {39, 0, 13}, {39, 1, 1}, {37, 0, 1}, {37, 1, 1}, {38, 0, 1},
    {38, 1, 1},  {39, 0, 1}, {21, 1, 1}, {35, 1, 1},
};

namespace {

constexpr int kSizeCode = 1;
constexpr int kDriverLength = 0x6000;
constexpr int kMusLength = 0x1000;

}  // namespace

void BuildPlan(Extraction (&plan)[kPlanSize]) {
  plan[0] = Extraction{"DRIVER", 2, 1, 0, 1, kSizeCode, 0, kDriverLength};
  for (int i = 0; i < kMusFileCount; ++i) {
    const MusRow& row = kMusTable[i];
    Extraction& e = plan[1 + i];
    std::snprintf(e.name, sizeof e.name, "MUS%02d", i);
    e.track = 2 * row.c + row.h;
    e.c = row.c;
    e.h = row.h;
    e.r = row.r;
    e.n = kSizeCode;
    e.skip = 0;
    e.length = kMusLength;
  }
}

int ReadRunZeroFilled(D88Image& image, int track, int c, int h, int r, int n, uint8_t* dst,
                      int want) {
  if (want <= 0) return 0;
  const int got = image.ReadSectors(track, c, h, r, n, dst, want);
  // The run may have stopped part-way, after copying a short sector's bytes
  // past what it counts: none of them may pass for image data.
  std::memset(dst + got, 0, static_cast<size_t>(want - got));
  return got;
}
