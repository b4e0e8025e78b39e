// sorak's put without any output of its own: a plan's files, as the user
// edited them, put back into the sectors that cutting reads them from, in the
// image's bytes held in memory, with every message line sorak prints
// about it. It makes no file-system or system call beyond the reader's on
// memory, so the same code runs in the tool, in tests, in the fuzz target
// and in a browser (WebAssembly).
//
// Use: read the image whole and each of the plan's files (or learn that it is
// absent or cannot be read); call Put; if the result is `ready`, write the
// patched bytes as the new image, then show the result's lines and
// PutWritten's, or only PutNotWritten's with the reason if the write failed
// (nothing was put then). A result that is not ready shows its lines. Lines
// of kind kProgress go to standard output, the others to standard error;
// kProgress and kNote are left out when quiet (see lines.h).
//
// Cost: the image is patched in place (no second copy); each track of the
// disk is walked once (its records, at most 65,536, looked at once), and
// the files' runs are planned together (plans/plan_run.h), one read of each
// track any of them crosses.
//
// Threads: Put keeps no state; separate calls may run on separate threads.
#ifndef SORAK_CORE_PUT_H
#define SORAK_CORE_PUT_H

#include <core/lines.h>
#include <core/run.h>
#include <plans/plan.h>

#include <cstdint>
#include <string>
#include <vector>

// One of the plan's files as the caller found it.
enum class PutFileState {
  kAbsent,      // no such name: its sectors are left as they are
  kUnreadable,  // the name exists but cannot be read (`reason` says why)
  kPresent,     // `bytes` holds it whole
};

struct PutFile {
  PutFileState state = PutFileState::kAbsent;
  std::string reason;  // for kUnreadable: the system's text for the failure
  int64_t size = 0;    // for kPresent: its size in bytes
  ByteSpan bytes;      // for kPresent: its content, when size is the file's length
};

struct PutRequest {
  int disk = 0;
  bool diskChosen = false;  // --disk was given (no multi-disk note then)
  std::string image;        // the image's name as messages show it
  std::string prefix;       // put before each file's name in messages: "" or "DIR/"
  std::string folder;       // DIR as messages show it ("." for the current folder)
  std::string newImage;     // NEW as messages show it
  // Lines the caller has already found against the run (NEW unusable, NEW
  // one of the files): shown first, and the put then writes nothing.
  std::vector<std::string> refusals;
};

struct PutResult {
  bool ready = false;         // `image` is the new image, to be written
  int status = kExitFailure;  // 0, or 2 for a marked sector, when ready; 1 when not
  int diskCount = 0;          // disks in the image
  Lines lines;                // in order; when not ready they end with the
                              // "nothing written" line
};

// Puts files (one for each file of the plan, in its order: DRIVER, MUS00
// to MUS08 for the built-in plan) into disk request.disk of the size
// bytes at image, which it reads through a reader of its own and, only when
// the result is ready, patches in place (nothing else in them changes).
// Every refusal is a result that is not ready, the bytes untouched and its
// lines saying why; a count of files other than the plan's is refused so too.
PutResult Put(uint8_t* image, size_t size, const plans::Plan& plan,
              const std::vector<PutFile>& files, const PutRequest& request);

// Put through the caller's reader, open over the same size bytes at image
// (OpenMemory): the image read once, one reader over it.
PutResult Put(D88Image& reader, uint8_t* image, size_t size, const plans::Plan& plan,
              const std::vector<PutFile>& files, const PutRequest& request);

// The lines after the new image was written whole: "wrote NEW", then the
// multi-disk note if it applies.
Lines PutWritten(const PutResult& result, const PutRequest& request);

// The lines after a ready image could not be written (or must not be, as
// when the image changed while it was read): `why`, the multi-disk note if
// it applies, and the "nothing written" line.
Lines PutNotWritten(const PutResult& result, const PutRequest& request, const std::string& why);

// "sorak: nothing written to NEW", which ends every refusal.
std::string NothingWritten(const std::string& newImage);

#endif  // SORAK_CORE_PUT_H
