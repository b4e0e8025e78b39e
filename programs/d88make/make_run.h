// d88make's runs: each mode's inputs read whole, its image made by the
// core (core/make.h), and what was made written through the one writer
// (cli/outputs.h), with its messages.
#ifndef SORAK_PROGRAMS_D88MAKE_MAKE_RUN_H
#define SORAK_PROGRAMS_D88MAKE_MAKE_RUN_H

#include <core/make.h>
#include <d88reader/d88_image.h>
#include <filesystems/file_system.h>

#include <vector>

enum class Mode { kNone, kBlank, kRaw, kPrintRawPlan, kMerge, kSplit, kFrom };

// What the command line asks for, once every option is checked.
struct MakeOptions {
  Mode mode = Mode::kNone;
  make::Geometry geometry;     // --blank's, --print-raw-plan's, or --raw's --geometry
  const char* raw = nullptr;   // --raw=FILE
  const char* from = nullptr;  // --from=IMAGE
  make::Header header;         // --name, --media, --protect
  bool fsGiven = false;        // --fs=KIND, with --blank
  filesystems::Kind fs = filesystems::Kind::kFat12;
  int disk = 0;                     // -d N
  bool diskChosen = false;          // -d given (no multi-disk note then)
  const char* outputDir = nullptr;  // --split's -o DIR; null for the current folder
  bool quiet = false;               // no progress lines and no notes
  std::vector<const char*> inputs;  // --merge's images, or --split's one
  const char* newImage = nullptr;   // NEW
};

// Runs the mode options ask for (not --print-raw-plan) with `reader` (the
// one of the run: about 133 KiB, so not on a small stack); prints its
// lines and returns the exit status, standard output not yet checked.
int RunMake(D88Image& reader, const MakeOptions& options);

#endif  // SORAK_PROGRAMS_D88MAKE_MAKE_RUN_H
