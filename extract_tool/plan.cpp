#include "plan.h"

#include <cstring>

const MusRow kMusTable[kMusFileCount] = {
    {39, 0, 13}, {39, 1, 1}, {37, 0, 1}, {37, 1, 1}, {38, 0, 1},
    {38, 1, 1},  {39, 0, 1}, {21, 1, 1}, {35, 1, 1},
};

namespace {

constexpr int kSizeCode = 1;
constexpr int kDriverLength = 0x6000;
constexpr int kMusLength = 0x1000;
// Sixteen sectors a track, from head 0 to head 1 of a cylinder.
constexpr D88Image::RunShape kShape{1, 16, 2};

}  // namespace

void BuildPlan(Extraction (&plan)[kPlanSize]) {
  plan[0] = Extraction{"DRIVER", 2, 1, 0, 1, kSizeCode, 0, kDriverLength, kShape};
  for (int i = 0; i < kMusFileCount; ++i) {
    const MusRow& row = kMusTable[i];
    Extraction& e = plan[1 + i];
    // MUS00 to MUS08, made by hand: a formatted print per name costs more
    // than the rest of the plan.
    const char name[] = {'M', 'U', 'S', char('0' + i / 10), char('0' + i % 10), '\0'};
    std::memcpy(e.name, name, sizeof name);
    e.track = 2 * row.c + row.h;
    e.c = row.c;
    e.h = row.h;
    e.r = row.r;
    e.n = kSizeCode;
    e.skip = 0;
    e.length = kMusLength;
    e.shape = kShape;
  }
}
