// The plan model: the files to cut out of a disk, each the runs of
// sectors that give its bytes. A plan says where the bytes lie; it holds
// none. Plans come from text (plan_text.h), from the built-in plan below,
// and from whoever else finds files on a disk; cutting, putting and the
// map take any of them alike (plan_run.h plans their runs on a disk).
//
// A file's bytes are its runs' bytes in order. The first run that stops
// short of its length ends the file: the file's bytes from there on are
// zeros, and that run's sector says why. A maker that knows a file goes on
// past its runs (a broken chain) gives the file a length beyond them and a
// cause of its own, said where its runs end.
//
// Calling order: none; values only. Builtin is made once, without parsing,
// safely against concurrent first calls, and only read after.
#ifndef SORAK_PLANS_PLAN_H
#define SORAK_PLANS_PLAN_H

#include <d88reader/d88_image.h>

#include <cstdint>
#include <string>
#include <vector>

namespace plans {

// A run of sectors: `length` bytes of the run that starts at sector c/h/r
// of size code n (128 << n bytes a sector), after its first `skip` bytes,
// through the sector numbers and heads of `shape`.
struct Run {
  int c = 0;
  int h = 0;
  int r = 1;
  int n = 0;
  int skip = 0;
  int length = 0;
  D88Image::RunShape shape{1, 16, 2};
  // The table entry the run starts on: 2c + h, two heads a cylinder.
  int Track() const { return 2 * c + h; }
  // The bytes the run reads: its skip, then the file's.
  int64_t Want() const { return int64_t(skip) + length; }
};

// One file: where it lands (a relative path, `/` between folders), its
// length and the runs that give its bytes.
struct File {
  std::string path;
  int64_t length = 0;  // the runs' lengths added up, unless `cause` ends it sooner
  std::vector<Run> runs;
  // Empty, or why the file's bytes past its runs are not on the disk: the
  // words after "sector C/H/R/N " are the runs', these stand alone.
  std::string cause;
  // What its maker found wrong with it besides (a cluster two files share,
  // say): each is said of the file when it is cut, and makes the cut
  // incomplete. Notes are said and change nothing.
  std::vector<std::string> faults;
  std::vector<std::string> notes;
};

// The files, in the order they are cut and shown.
struct Plan {
  std::vector<File> files;
};

// A file of one run, length bytes from c/h/r/n through shape, after skip.
File OneRunFile(std::string path, int c, int h, int r, int n, int length, int skip = 0,
                D88Image::RunShape shape = D88Image::RunShape{1, 16, 2});

bool operator==(const Run& a, const Run& b);
bool operator==(const File& a, const File& b);
bool operator==(const Plan& a, const Plan& b);

// The built-in plan: DRIVER (24,576 bytes from 1/0/1) and the MUS files,
// 4,096 bytes each from where kMusTable says, runs of 256-byte sectors 1
// to 16 a track, two heads a cylinder.
constexpr int kMusFileCount = 9;
struct MusRow {
  int c;
  int h;
  int r;
};
extern const MusRow kMusTable[kMusFileCount];

// The built-in plan's files, made once from kMusTable (no text parsed).
const Plan& Builtin();

}  // namespace plans

#endif  // SORAK_PLANS_PLAN_H
