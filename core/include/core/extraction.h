// sorak's cutting without any output of its own: the files of a plan (the
// built-in one, one given as text, or any other) cut out of one disk into
// storage, with every line sorak gives about them. It makes no file-system or system call beyond
// the reader's, so the same code runs in the tool, in tests and in a browser (WebAssembly).
//
// Use: open the image in a D88Image (Open or OpenMemory), call Extract, then
// show or write what it returns. For kFiles the tool goes through `lines` in
// order, and after the lines of each file (its progress line, then its
// messages) writes that file's bytes; for every other outcome it shows the
// lines and writes nothing. Lines of kind kProgress go to standard output,
// the others to standard error; quiet leaves out kProgress and kNote.
#ifndef SORAK_CORE_EXTRACTION_H
#define SORAK_CORE_EXTRACTION_H

#include <core/lines.h>
#include <core/run.h>
#include <d88reader/d88_image.h>
#include <plans/plan.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One output file, cut in full.
struct ExtractedFile {
  std::string name;      // as the plan names it
  std::string shown;     // the name as messages show it (with the folder, if any)
  ByteSpan bytes;        // its whole length; zeros where the image held nothing (with
                         // deferCut its length alone, at no storage)
  int got = 0;           // how many of its bytes came from the image
  bool flagged = false;  // it holds a sector marked damaged or deleted, or its maker
                         // found faults in it
};

enum class ExtractionOutcome {
  kFiles,       // `files` holds the plan's files to write
  kNoDisk,      // the image holds no disk
  kNoSuchDisk,  // the image holds no disk of the chosen number
  kNoneFound,   // not one byte of any file came from the image
  kReadFailed,  // a read of the image failed (`ioError`)
};

struct ExtractionRequest {
  int disk = 0;
  std::string image;      // the image's name as messages show it
  std::string prefix;     // put before each file's name in messages: "" or "DIR/"
  int64_t fileSize = -1;  // bytes in the image file; -1 if not known
  // Where the files are cut to, back to back: the caller's, or (null) a
  // block the result owns. Room for the plan's files and the largest skip.
  uint8_t* storage = nullptr;
  size_t storageSize = 0;
  // The files are planned and worded but not cut: each file's bytes are
  // empty, its runs in the result's planned, for CutPlanned when it is
  // written, so that no more than one file need be held at a time.
  bool deferCut = false;
};

struct ExtractionResult {
  ExtractionOutcome outcome = ExtractionOutcome::kNoDisk;
  int diskCount = 0;
  int ioError = 0;                     // errno of the failed read, for kReadFailed
  std::vector<ExtractedFile> files;    // the plan's files, in its order, for kFiles
  std::unique_ptr<uint8_t[]> storage;  // their bytes, when the request gave no storage
  std::vector<PlannedFile> planned;    // each file's runs, for a request with deferCut
  Lines lines;                         // in order (see above)
  // The exit status the outcome alone gives: 0, or 2 for a short or flagged
  // file and for nothing to write, or 1 for a failed read.
  int Status() const;
};

// The room a plan's files take when cut: their lengths and the largest skip.
size_t StorageFor(const plans::Plan& plan);

// Cuts the files of the plan out of disk request.disk of image (which it
// selects); every failure is an outcome of the result (a request's storage
// too small for the plan is kReadFailed with EINVAL, nothing cut).
ExtractionResult Extract(D88Image& image, const plans::Plan& plan,
                         const ExtractionRequest& request);

#endif  // SORAK_CORE_EXTRACTION_H
