// sorak's state and its output side: the one reader, the transfer buffer,
// and the operations that turn runs of sectors into files.
#ifndef SORAK_EXTRACT_TOOL_TOOL_H
#define SORAK_EXTRACT_TOOL_TOOL_H

#include <d88reader/d88_image.h>

#include <cstdint>

#include "plan.h"

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;     // usage, open, create or write failure
constexpr int kExitIncomplete = 2;  // a short file, or no disk in the image

extern D88Image g_image;
extern uint8_t g_transferBuffer[kTransferBufferSize];

// Reads skip + length bytes from (c, h, r, n) on track into the transfer
// buffer and saves the length bytes after skip as the file name; returns
// false if the file could not be created or written (reported on stderr).
bool CutFile(const char* name, int track, int c, int h, int r, int n, int skip, int length);

// Saves length bytes of the transfer buffer from offset as the file name;
// returns false if the file could not be created or written.
bool SaveBufferSlice(const char* name, int offset, int length);

// Cuts the ten files of the plan from g_image; returns the exit status.
int RunPlan();

// Number of files cut since the last RunPlan began that had fewer image
// bytes than their length.
int ShortFileCount();

#endif  // SORAK_EXTRACT_TOOL_TOOL_H
