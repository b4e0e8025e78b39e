// sorak's run: the one reader, the extraction of a disk into memory, the
// checks that protect the user's files, the messages and the writing.
#ifndef SORAK_PROGRAMS_SORAK_TOOL_H
#define SORAK_PROGRAMS_SORAK_TOOL_H

#include <cli/cli.h>
#include <cli/writer.h>
#include <core/extraction.h>
#include <core/lines.h>
#include <core/run.h>
#include <d88reader/d88_image.h>
#include <filesystems/edit.h>
#include <filesystems/file_system.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The size of the storage a run cuts a plan into when its files fit (the
// built-in plan's do); a larger plan's files get a block of their own.
constexpr int kTransferBufferSize = 0x64000;

// How a run was asked for on the command line.
struct RunOptions {
  const char* image = "";           // the image's path as given
  int disk = 0;                     // the disk to cut from
  bool diskChosen = false;          // --disk was given (no multi-disk note then)
  const char* outputDir = nullptr;  // where the files go; null for the current folder
  bool quiet = false;               // no progress lines and no notes
  // The files to cut or put: the built-in plan unless one is given; planShown names
  // the plan's file in messages, planIdentity is that file (standard
  // input's open file for a plan read from it; valid false for the
  // built-in plan).
  const plans::Plan* plan = &plans::Builtin();  // never null
  std::string planShown;
  cli::FileIdentity planIdentity;
  // The disk's folders, `/` between names, made under DIR (or the current
  // folder) even when they hold no file: a cut by the disk's own files.
  std::vector<std::string> folders;
  bool diskFiles = false;  // the plan is the disk's own files (--files)
  // A put of the disk's own files (--files --put): the kind to read the
  // disk as (--fs, or null), the files and folders to delete, the type of
  // the files it adds, whether a write-protected disk is written anyway,
  // and whether only to say what would be done.
  const filesystems::Kind* fs = nullptr;
  std::vector<std::string> deletes;
  filesystems::NewType newType = filesystems::NewType::kBinary;
  bool force = false;
  bool dryRun = false;
  // For a put: what NEW named before the image was read (valid false if
  // nothing), to tell whether another run replaced it meanwhile.
  cli::FileIdentity newAtStart;
  // The run's storage for files that fit (kTransferBufferSize bytes, the
  // caller's, kept from run to run), or null to have a block each run.
  uint8_t* transfer = nullptr;
};

// Cuts the files of options.disk out of image, already opened from source,
// into options.transfer, prints the progress lines and messages and writes
// the files; returns the exit status (standard output is not yet checked).
int RunExtraction(D88Image& image, const cli::ImageSource& source, const RunOptions& options);

// Prints each line by its kind: progress on standard output, the rest on
// standard error (after flushing standard output, so that a message stays
// right after the progress line it belongs to); quiet leaves out progress
// lines and notes.
void Show(const Lines& lines, bool quiet);
void ShowLine(const Line& line, bool quiet);

#endif  // SORAK_PROGRAMS_SORAK_TOOL_H
