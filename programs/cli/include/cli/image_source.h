// Opening the image a tool is given, whatever it is: a regular file or a
// block device is opened as a file; a pipe, FIFO, character device, standard
// input, or a file whose status says it is empty is read whole into memory
// first. And telling afterwards whether the image changed while it was
// read, so that no output rests on a file that was being rewritten.
//
// Failures: OpenImage returns why it could not open or read the image with
// the errno that says so; it never prints. Cost: a stat, and for a stream
// one read per 8 MiB and at most 1 GiB and a page of memory; ImageChanged
// costs a stat.
#ifndef SORAK_CLI_IMAGE_SOURCE_H
#define SORAK_CLI_IMAGE_SOURCE_H

#include <cli/identity.h>
#include <cli/stream.h>
#include <d88reader/d88_image.h>

#include <cstdint>

namespace cli {

enum class ImageOpen {
  kOk,
  kCannotOpen,  // the file could not be opened (error set)
  kCannotRead,  // a read failed (error set)
  kTooLarge,    // a stream that cannot seek held more than 1 GiB
  kNoMemory,    // the memory for a stream's bytes could not be had
};

// Where the image came from; keeps the bytes of an image read from a stream
// alive for as long as the reader uses them.
struct ImageSource {
  bool fromStream = false;  // read whole: a pipe, FIFO, character device, "-", or a
                            // regular file whose status says 0 bytes (files of /proc)
  FileIdentity identity;    // of the file at open (a regular file, a block device)
  StreamBytes bytes;
};

// The image's size in bytes as far as it is known: what was read from a
// stream, a regular file's size, -1 for a block device (its status says
// nothing of its size).
int64_t KnownImageSize(const ImageSource& source);

// Opens path ("-" is standard input) in image: a regular file or a block
// device is opened as a file; anything else, and a regular file whose
// status says 0 bytes, is read whole into memory (at most 1 GiB) and opened
// from there. With whole, every image is read whole so (a file too, its
// bytes then the caller's to change once the reader is done with them).
// With wholeUpTo of 0 or more, a regular file of at most that many bytes is
// read whole too (a run that would hold more than that of its own rather
// holds the image). Sets *error on kCannotOpen and kCannotRead. Costs a
// stat and, for a stream, one read per 8 MiB at most.
ImageOpen OpenImage(D88Image& image, const char* path, ImageSource* source, int* error,
                    bool whole = false, int64_t wholeUpTo = -1);

// True if the file at path is no longer the one source describes (another
// file, or its size or modification time differ); always false for a pipe,
// FIFO or character device, and when nothing can be looked at by path any
// more. For "-" that is a regular file (POSIX only): true if its size or
// modification time differ, or no name reaches it any more (it was
// removed, or replaced by a rename).
bool ImageChanged(const char* path, const ImageSource& source);

}  // namespace cli

#endif  // SORAK_CLI_IMAGE_SOURCE_H
