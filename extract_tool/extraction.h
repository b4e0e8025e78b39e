// sorak's extraction without any output of its own: the ten files of one
// disk cut into memory, with every message line sorak prints about them.
// It makes no file-system or system call beyond the reader's, so the same
// code runs in the tool, in tests and in a browser (WebAssembly).
//
// Use: open the image in a D88Image (Open or OpenMemory), call Extract, then
// show or write what it returns. The tool prints, for each file in order,
// "cutting ... " + ExtractedFile::shown on standard output (unless quiet),
// then each of the file's warnings on standard error, then writes its bytes;
// for every other outcome it prints `messages` on standard error and writes
// nothing. Every line is given without its line end.
#ifndef SORAK_EXTRACT_TOOL_EXTRACTION_H
#define SORAK_EXTRACT_TOOL_EXTRACTION_H

#include <d88reader/d88_image.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;     // wrong use, an image not read, a file not written
constexpr int kExitIncomplete = 2;  // a file short or flagged, or nothing found to write

// Bytes that an ExtractionResult holds, looked at in place.
struct ByteSpan {
  const uint8_t* start = nullptr;
  size_t length = 0;
  const uint8_t* data() const { return start; }
  size_t size() const { return length; }
  const uint8_t* begin() const { return start; }
  const uint8_t* end() const { return start + length; }
};

// One output file, cut in full.
struct ExtractedFile {
  std::string name;                // DRIVER, MUS00 to MUS08
  std::string shown;               // the name as messages show it (with the folder, if any)
  ByteSpan bytes;                  // its whole length; zeros where the image held nothing
  int got = 0;                     // how many of its bytes came from the image
  bool flagged = false;            // it holds a sector marked damaged or deleted
  std::vector<std::string> lines;  // warnings for standard error after its progress line
};

enum class ExtractionOutcome {
  kFiles,       // `files` holds the ten files to write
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
};

struct ExtractionResult {
  ExtractionOutcome outcome = ExtractionOutcome::kNoDisk;
  int diskCount = 0;
  int ioError = 0;                     // errno of the failed read, for kReadFailed
  std::vector<ExtractedFile> files;    // the ten files, in writing order, for kFiles
  std::unique_ptr<uint8_t[]> storage;  // their bytes, back to back
  std::vector<std::string> messages;   // for every other outcome: the lines for standard error
  // The exit status the outcome alone gives: 0, or 2 for a short or flagged
  // file and for nothing to write, or 1 for a failed read.
  int Status() const;
};

// Cuts the ten files of disk request.disk out of image (which it selects and
// whose sector range it sets); every failure is an outcome of the result.
ExtractionResult Extract(D88Image& image, const ExtractionRequest& request);

// The note after a run that took disk 0 of an image of `count` disks without
// being told which.
std::string MultiDiskNote(const std::string& image, int count);

// The records of `track` into *records, all of them (a walk holds at most
// 65,536); returns the walk, its stored count the records kept.
TrackRecords ReadAllRecords(D88Image& image, int track, std::vector<SectorRecord>* records);

// Why the run that reached sector (c, h, r, n) of `track` could not take
// it, as the words after "sector C/H/R/N ".
std::string SectorCause(D88Image& image, int track, int c, int h, int r, int n);

#endif  // SORAK_EXTRACT_TOOL_EXTRACTION_H
