// sorak IMAGE: cuts DRIVER and MUS00 to MUS08 out of the first disk of a D88
// image into the current directory.
#include <cstdio>

#include "tool.h"

namespace {

const char kUsage[] = "Usage: sorak [d88file]\n";
// "Cannot open the file." in Shift-JIS, whatever the source encoding or locale.
const char kOpenFailure[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return kExitFailure;
  }
  if (!g_image.Open(argv[1])) {
    std::fputs(kOpenFailure, stderr);
    return kExitFailure;
  }
  const bool noDisk = g_image.GetDiskCount() == 0;
  if (noDisk) std::fprintf(stderr, "sorak: %s: no disk found in the image\n", argv[1]);
  g_image.SelectDisk(0);
  g_image.SetSectorRange(1, 16);
  const int status = RunPlan();
  if (status == kExitSuccess && noDisk) return kExitIncomplete;
  return status;
}
