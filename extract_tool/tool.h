// sorak's run: the one reader, the extraction of a disk into memory, the
// checks that protect the user's files, the messages and the writing.
#ifndef SORAK_EXTRACT_TOOL_TOOL_H
#define SORAK_EXTRACT_TOOL_TOOL_H

#include <cli.h>
#include <d88reader/d88_image.h>

#include <cstdint>

#include "extraction.h"
#include "plan.h"

extern D88Image g_image;
extern uint8_t g_transferBuffer[kTransferBufferSize];

// How a run was asked for on the command line.
struct RunOptions {
  const char* image = "";           // the image's path as given
  int disk = 0;                     // the disk to cut from
  bool diskChosen = false;          // --disk was given (no multi-disk note then)
  const char* outputDir = nullptr;  // where the files go; null for the current folder
  bool quiet = false;               // no progress lines and no notes
  // For a put: what NEW named before the image was read (valid false if
  // nothing), to tell whether another run replaced it meanwhile.
  cli::FileIdentity newAtStart;
};

// Cuts the files of options.disk out of image, already opened from source,
// prints the progress lines and messages and writes the files; returns the
// exit status (standard output is not yet checked).
int RunExtraction(D88Image& image, const cli::ImageSource& source, const RunOptions& options);

// Reads skip + length bytes from (c, h, r, n) on track into the transfer
// buffer and saves the length bytes after skip as the file name; returns
// false if the file could not be created or written (reported on stderr).
bool CutFile(const char* name, int track, int c, int h, int r, int n, int skip, int length);

// Saves length bytes of the transfer buffer from offset as the file name;
// returns false if the file could not be created or written.
bool SaveBufferSlice(const char* name, int offset, int length);

// Cuts the ten files of disk 0 of g_image into the current folder as sorak
// does; returns the exit status.
int RunPlan();

// Number of files cut by CutFile since the last RunPlan began that had
// fewer image bytes than their length.
int ShortFileCount();

#endif  // SORAK_EXTRACT_TOOL_TOOL_H
