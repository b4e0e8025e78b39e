// sorak's output files, replaced whole or not at all: each is written to a
// new temporary file in the same folder, created exclusively and never
// through a link, and renamed over the name; on any failure the temporary
// file is removed and the name keeps its old content. Paths are UTF-8 on
// every system (wide calls on Windows).
#ifndef SORAK_EXTRACT_TOOL_WRITER_H
#define SORAK_EXTRACT_TOOL_WRITER_H

#include <cli.h>

#include <cstddef>
#include <cstdint>
#include <string>

// What is at an output name now.
struct OutputName {
  bool exists = false;
  bool replaceable = true;  // missing, or a regular file
  bool isImage = false;     // the name reaches the image (same file, a link, a hard link)
  std::string reason;       // why it is not replaceable
};

// DIR/NAME, or NAME when dir is null or empty; no second separator after a
// DIR that ends in one.
std::string OutputPath(const char* dir, const char* name);

// Looks at path without following a final link, and at what a link there
// reaches, to compare with the image.
OutputName InspectOutput(const char* path, const cli::FileIdentity& image);

// Makes the folder dir and its missing parents; returns 0, or the errno
// value of the failure (ENOTDIR when dir or a parent is not a folder).
int MakeOutputDir(const char* dir);

enum class WriteFailure {
  kNone,
  kCreate,  // the file could not be created (nothing was written)
  kWrite,   // writing, closing or replacing failed (the name is as it was)
};

// Replaces the regular file path (or creates it) with size bytes of data;
// on failure sets *error to the errno value and leaves path as it was.
WriteFailure ReplaceOutput(const char* path, const uint8_t* data, size_t size, int* error);

#endif  // SORAK_EXTRACT_TOOL_WRITER_H
