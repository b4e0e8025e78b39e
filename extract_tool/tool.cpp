/*
 * Turns an opened image into files on disk and reports how that went. RunExtraction gets all the
 * files in memory from Extract, passes a series of checks before the first write, then writes them
 * through one OutputSet. CutFile and SaveBufferSlice are a second path, one file at a time through
 * the global transfer buffer, which RunExtraction does not use. Both paths end in WriteOutput,
 * which turns each kind of write failure into a message.
 */
#include "tool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "writer.h"

D88Image g_image;
uint8_t g_transferBuffer[kTransferBufferSize];

namespace {

// Every byte of the transfer buffer at or past this offset is zero, so no
// file can carry bytes of an earlier extraction.
int g_dataEnd = 0;
int g_shortFiles = 0;

// Keeps each message right after the progress line it belongs to.
void Warn(const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
}

void ReportError(const char* what, const std::string& name, int error) {
  Warn(std::string("sorak: ") + what + " " + name + ": " + cli::ErrorText(error));
}

// Writes one file whole over a regular file or nothing, through the run's
// set when there is one; false after saying why.
bool WriteOutput(OutputSet* set, const std::string& path, const std::string& shown,
                 const OutputName& now, const uint8_t* data, size_t size) {
  if (!now.replaceable) {
    Warn("sorak: cannot create " + shown + ": " + now.reason);
    return false;
  }
  int error = 0;
  // With a set, the state found by InspectOutput goes along and the folder's sync waits for the
  // set's Finish; without one the file is replaced on its own.
  const WriteFailure failure = set != nullptr ? set->Replace(path.c_str(), data, size, &error, &now)
                                              : ReplaceOutput(path.c_str(), data, size, &error);
  switch (failure) {
    case WriteFailure::kNone:
      return true;
    case WriteFailure::kCreate:
      ReportError("cannot create", shown, error);
      return false;
    case WriteFailure::kWrite:
      ReportError("cannot write", shown, error);
      return false;
    case WriteFailure::kSync:
      ReportError("cannot sync", cli::ShowPath(OutputFolder(path.c_str()).c_str()), error);
      return false;
    case WriteFailure::kReadOnly:
      Warn("sorak: cannot replace " + shown + ": it is read-only");
      return false;
  }
  return false;
}

// Checks the range before any pointer is formed from it. The sum is taken in 64 bits because two
// large ints would overflow; the end may equal the size, so 4,096 bytes at 0x63000 pass and 4,097
// do not.
bool InBuffer(const char* name, int offset, int length) {
  if (offset >= 0 && length >= 0 && int64_t(offset) + length <= kTransferBufferSize) return true;
  std::fflush(stdout);
  std::fprintf(stderr, "sorak: %s: %d bytes at %d lie outside the transfer buffer\n", name, length,
               offset);
  return false;
}

bool SaveSlice(const char* name, const uint8_t* data, int length) {
  const std::string shown = cli::ShowPath(name);
  return WriteOutput(nullptr, name, shown, InspectOutput(name, cli::FileIdentity()), data,
                     size_t(length));
}

}  // namespace

int RunExtraction(D88Image& image, const cli::ImageSource& source, const RunOptions& options) {
  ExtractionRequest request;
  request.disk = options.disk;
  request.image = cli::ShowPath(options.image);
  // An empty DIR is no folder: it fails as one that cannot be made.
  const bool inFolder = options.outputDir != nullptr;
  const std::string shownDir = inFolder ? cli::ShowPath(options.outputDir) : std::string();
  if (inFolder) request.prefix = OutputPath(shownDir.c_str(), "");
  request.fileSize = cli::KnownImageSize(source);

  const ExtractionResult result = Extract(image, request);
  // Each return below goes through this, so the multi-disk note comes last, after the messages of
  // failures too.
  const auto finish = [&](int status) {
    if (!options.quiet && !options.diskChosen && result.diskCount > 1) {
      Warn(MultiDiskNote(request.image, result.diskCount));
    }
    return status;
  };
  // Comes after Extract, when every read is done, and before its outcome is used: results from an
  // image that changed are neither reported nor written.
  if (cli::ImageChanged(options.image, source)) {
    Warn("sorak: " + request.image + " changed while it was read; run again");
    return finish(kExitFailure);
  }
  if (result.outcome != ExtractionOutcome::kFiles) {
    for (const std::string& line : result.messages) Warn(line);
    return finish(result.Status());
  }

  // Nothing is written before every name is known not to be the image.
  std::vector<std::string> paths;
  std::vector<OutputName> names;
  for (const ExtractedFile& file : result.files) {
    paths.push_back(OutputPath(options.outputDir, file.name.c_str()));
    names.push_back(InspectOutput(paths.back().c_str(), source.identity));
    if (names.back().isImage) {
      Warn("sorak: " + request.image + " is also the output file " + file.shown +
           "; no file written");
      return finish(kExitFailure);
    }
  }
  // Made this late so that a failed extraction or a name clash leaves no new folder behind.
  if (inFolder) {
    const int error = MakeOutputDir(options.outputDir);
    if (error != 0) {
      Warn("sorak: cannot use " + shownDir + ": " + cli::ErrorText(error));
      return finish(kExitFailure);
    }
  }

  // Starts at 0 or 2, since only kFiles gets here; a failed write or sync turns it into 1, and the
  // remaining files are still tried.
  int status = result.Status();
  // One set: the folder is locked from the first write to the last rename
  // and synced once after them.
  OutputSet set;
  for (size_t i = 0; i < result.files.size(); ++i) {
    const ExtractedFile& file = result.files[i];
    if (!options.quiet) std::printf("cutting ... %s\n", file.shown.c_str());
    for (const std::string& line : file.lines) Warn(line);
    if (!WriteOutput(&set, paths[i], file.shown, names[i], file.bytes.data(), file.bytes.size())) {
      status = kExitFailure;
    }
  }
  for (const SyncFailure& failure : set.Finish()) {
    ReportError("cannot sync", cli::ShowPath(failure.folder.c_str()), failure.error);
    status = kExitFailure;
  }
  return finish(status);
}

int ShortFileCount() { return g_shortFiles; }

bool CutFile(const char* name, int track, int c, int h, int r, int n, int skip, int length) {
  if (!InBuffer(name, skip, length)) return false;
  const int want = skip + length;
  const int got = ReadRunZeroFilled(g_image, track, c, h, r, n, g_transferBuffer, want);
  // The read covers only the first want bytes, so older data past them is cleared here. After a
  // cut that filled 0x6000 bytes, one of 0x1000 clears the 0x5000 bytes from 0x1000 on.
  if (g_dataEnd > want) {
    std::memset(g_transferBuffer + want, 0, static_cast<size_t>(g_dataEnd - want));
  }
  g_dataEnd = got;

  std::printf("cutting ... %s\n", cli::ShowPath(name).c_str());
  // The first skip bytes are not part of the file: with skip 256 and length 4,096, got 1,256 gives
  // 1,000 bytes in the file, and got 200 gives 0.
  const int inFile = got <= skip ? 0 : got - skip;
  if (inFile < length) {
    ++g_shortFiles;
    std::fflush(stdout);
    std::fprintf(stderr, "sorak: %s: %d of %d bytes read, the rest filled with zeros\n",
                 cli::ShowPath(name).c_str(), inFile, length);
  }
  return SaveSlice(name, g_transferBuffer + skip, length);
}

bool SaveBufferSlice(const char* name, int offset, int length) {
  if (!InBuffer(name, offset, length)) return false;
  std::printf("cutting ... %s\n", cli::ShowPath(name).c_str());
  return SaveSlice(name, g_transferBuffer + offset, length);
}

// g_image must already be open. Setting diskChosen keeps the multi-disk note away, though disk 0
// is only the default.
int RunPlan() {
  g_shortFiles = 0;
  RunOptions options;
  options.image = "image";
  options.diskChosen = true;
  return RunExtraction(g_image, cli::ImageSource(), options);
}
