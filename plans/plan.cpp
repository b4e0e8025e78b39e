/*
 * Builds plan values and compares them, reading no disk. The built-in plan goes from kMusTable
 * through MakeBuiltin, where OneRunFile makes each entry, into the one object that Builtin hands
 * out by reference.
 */
#include <plans/plan.h>

#include <utility>

namespace plans {

// Nothing is checked here: length goes unchanged into both the file and its run, so the two agree.
File OneRunFile(std::string path, int c, int h, int r, int n, int length, int skip,
                D88Image::RunShape shape) {
  File file;
  file.path = std::move(path);
  file.length = length;
  Run run;
  run.c = c;
  run.h = h;
  run.r = r;
  run.n = n;
  run.skip = skip;
  run.length = length;
  run.shape = shape;
  file.runs.push_back(run);
  return file;
}

bool operator==(const Run& a, const Run& b) {
  return a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n && a.skip == b.skip &&
         a.length == b.length && a.shape.firstSector == b.shape.firstSector &&
         a.shape.lastSector == b.shape.lastSector && a.shape.heads == b.shape.heads;
}

bool operator==(const File& a, const File& b) {
  return a.path == b.path && a.length == b.length && a.runs == b.runs && a.cause == b.cause &&
         a.faults == b.faults && a.notes == b.notes;
}

// Order counts: the same files in another sequence compare unequal.
bool operator==(const Plan& a, const Plan& b) { return a.files == b.files; }

// A row's index becomes its file's number. Row 0 starts at sector 13, so its 16 sectors are 13 to
// 16 of head 0, then 1 to 12 of head 1.
const MusRow kMusTable[kMusFileCount] = {
    {39, 0, 13}, {39, 1, 1}, {37, 0, 1}, {37, 1, 1}, {38, 0, 1},
    {38, 1, 1},  {39, 0, 1}, {21, 1, 1}, {35, 1, 1},
};

namespace {

constexpr int kBuiltinSizeCode = 1;
// 96 sectors of 256 bytes: six full tracks, 1/0 to 3/1.
constexpr int kDriverLength = 0x6000;
constexpr int kMusLength = 0x1000;

Plan MakeBuiltin() {
  Plan plan;
  plan.files.reserve(1 + kMusFileCount);
  plan.files.push_back(OneRunFile("DRIVER", 1, 0, 1, kBuiltinSizeCode, kDriverLength));
  for (int i = 0; i < kMusFileCount; ++i) {
    const MusRow& row = kMusTable[i];
    // MUS00 to MUS08, made by hand: a formatted print per name costs more
    // than the rest of a run's plan.
    plan.files.push_back(OneRunFile({'M', 'U', 'S', char('0' + i / 10), char('0' + i % 10)}, row.c,
                                    row.h, row.r, kBuiltinSizeCode, kMusLength));
  }
  return plan;
}

}  // namespace

const Plan& Builtin() {
  static const Plan plan = MakeBuiltin();
  return plan;
}

}  // namespace plans
