#include "tool.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

D88Image g_image;
uint8_t g_transferBuffer[kTransferBufferSize];

namespace {

// Every byte of the transfer buffer at or past this offset is zero, so no
// file can carry bytes of an earlier extraction.
int g_dataEnd = 0;
int g_shortFiles = 0;

void ReportError(const char* what, const char* name, int error) {
  // Keep the message right after the progress line it belongs to.
  std::fflush(stdout);
  std::fprintf(stderr, "sorak: %s %s: %s\n", what, name, std::strerror(error));
}

bool InBuffer(const char* name, int offset, int length) {
  if (offset >= 0 && length >= 0 && int64_t(offset) + length <= kTransferBufferSize) return true;
  std::fflush(stdout);
  std::fprintf(stderr, "sorak: %s: %d bytes at %d lie outside the transfer buffer\n", name, length,
               offset);
  return false;
}

bool WriteOutputFile(const char* name, const uint8_t* data, int length) {
  std::FILE* out = std::fopen(name, "wb");
  if (out == nullptr) {
    ReportError("cannot create", name, errno);
    return false;
  }
  // One write of the whole file; a stream buffer would only copy it.
  std::setvbuf(out, nullptr, _IONBF, 0);
  errno = 0;
  const size_t wrote = std::fwrite(data, 1, static_cast<size_t>(length), out);
  int error = errno;
  const bool written = wrote == static_cast<size_t>(length);
  errno = 0;
  const bool closed = std::fclose(out) == 0;
  if (written && !closed) error = errno;
  if (!written || !closed) {
    ReportError("cannot write", name, error != 0 ? error : EIO);
    return false;
  }
  return true;
}

}  // namespace

int ShortFileCount() { return g_shortFiles; }

bool CutFile(const char* name, int track, int c, int h, int r, int n, int skip, int length) {
  if (!InBuffer(name, skip, length)) return false;
  const int want = skip + length;
  const int got = ReadRunZeroFilled(g_image, track, c, h, r, n, g_transferBuffer, want);
  if (g_dataEnd > want) {
    std::memset(g_transferBuffer + want, 0, static_cast<size_t>(g_dataEnd - want));
  }
  g_dataEnd = got;

  std::printf("cutting ... %s\n", name);
  const int inFile = got <= skip ? 0 : got - skip;
  if (inFile < length) {
    ++g_shortFiles;
    std::fflush(stdout);
    std::fprintf(stderr, "sorak: %s: %d of %d bytes read, the rest filled with zeros\n", name,
                 inFile, length);
  }
  return WriteOutputFile(name, g_transferBuffer + skip, length);
}

bool SaveBufferSlice(const char* name, int offset, int length) {
  if (!InBuffer(name, offset, length)) return false;
  std::printf("cutting ... %s\n", name);
  return WriteOutputFile(name, g_transferBuffer + offset, length);
}

int RunPlan() {
  Extraction plan[kPlanSize];
  BuildPlan(plan);
  g_shortFiles = 0;
  bool failed = false;
  for (const Extraction& e : plan) {
    if (!CutFile(e.name, e.track, e.c, e.h, e.r, e.n, e.skip, e.length)) failed = true;
  }
  if (failed) return kExitFailure;
  return g_shortFiles > 0 ? kExitIncomplete : kExitSuccess;
}
