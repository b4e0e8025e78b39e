// d88info IMAGE: lists the disks of a D88 image and the sector identifiers
// of every track, so that a user can see what an image holds.
#include <d88reader/d88_image.h>
#include <d88reader/version.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A script can tell the outcomes apart: 2 means the image opened but holds no disk, or not the one
// asked for, while 1 covers bad arguments, a failed open and a disk whose header cannot be read.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // usage or open failure
constexpr int kExitNoDisk = 2;

// Room for every identifier a track can hold in practice; a D88 track header
// counts at most 65,535 sectors, but real tracks hold a few dozen.
constexpr int kMaxIds = 1024;

const char kUsage[] = "Usage: d88info [--disk N] IMAGE\n";

// Holds the selected disk between calls: main selects one, then ListDisk and PrintName's argument
// read from it.
D88Image g_image;
uint8_t g_ids[4 * kMaxIds];

// A type outside these five gives "unknown"; ListDisk prints the raw byte beside it, so the value
// still shows.
const char* MediaKind(int type) {
  switch (type) {
    case 0x00:
      return "2D";
    case 0x10:
      return "2DD";
    case 0x20:
      return "2HD";
    case 0x30:
      return "1D";
    case 0x40:
      return "1DD";
    default:
      return "unknown";
  }
}

// Bytes outside printable ASCII, and the quote and backslash that would make
// the shown name ambiguous, appear as \xHH.
void PrintName(const char* name) {
  for (const char* p = name; *p != '\0'; ++p) {
    // Plain char may be signed: without the cast a byte such as 0x83 could turn negative and print
    // as \xFFFFFF83.
    const unsigned char ch = static_cast<unsigned char>(*p);
    if (ch < 0x20 || ch > 0x7E || ch == '"' || ch == '\\') {
      std::printf("\\x%02X", ch);
    } else {
      std::putchar(ch);
    }
  }
}

// Lists whichever disk g_image has selected; index is only printed, so SelectDisk(index) must
// succeed first.
void ListDisk(int index) {
  std::printf("disk %d: \"", index);
  PrintName(g_image.GetDiskName());
  std::printf("\" media 0x%02X (%s) write-protect %s size %lu\n", g_image.GetMediaType(),
              MediaKind(g_image.GetMediaType()), g_image.GetWriteProtect() != 0 ? "yes" : "no",
              static_cast<unsigned long>(static_cast<uint32_t>(g_image.GetDiskSize())));
  for (int track = 0; track < d88::kTrackCount; ++track) {
    // A zero table entry means no track and prints nothing, unlike a track that has an entry but
    // yields no identifiers.
    if (g_image.GetTrackOffset(track) == 0) continue;
    // Four bytes make one identifier, so a result of 64 bytes is 16 sectors.
    const int count = g_image.ReadTrackIds(track, g_ids, int(sizeof g_ids)) / 4;
    if (count == 0) {
      std::printf("  track %d: no sectors\n", track);
      continue;
    }
    std::printf("  track %d: %d sectors:", track, count);
    for (int i = 0; i < count; ++i) {
      const uint8_t* id = g_ids + 4 * i;
      std::printf(" %u/%u/%u/%u", id[0], id[1], id[2], id[3]);
    }
    std::putchar('\n');
  }
}

// Requiring a leading digit refuses the empty string, signs and leading spaces, which strtol would
// let through. On failure *index keeps its old value.
bool ParseIndex(const char* text, int* index) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  // errno catches a value too large for long, *end catches trailing text as in "3x", and the cap
  // keeps the conversion to int exact.
  if (errno != 0 || *end != '\0' || value > 1000000) return false;
  *index = int(value);
  return true;
}

int Usage() {
  std::fputs(kUsage, stderr);
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = nullptr;
  // -1 stands for every disk; ParseIndex never yields a negative number.
  int only = -1;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      std::fputs(kUsage, stdout);
      std::fputs(
          "Lists each disk of a D88 image (name, media type, write protection, size) and the\n"
          "sector identifiers (cylinder/head/sector/size code) of each of its tracks.\n"
          "  --disk N   list disk N only (0 is the first)\n"
          "  -h, --help  show this help\n"
          "  --version  show the version\n",
          stdout);
      return kExitSuccess;
    }
    if (std::strcmp(arg, "--version") == 0) {
      std::printf("d88info %s\n", D88READER_VERSION_STRING);
      return kExitSuccess;
    }
    if (std::strcmp(arg, "--disk") == 0) {
      if (++i >= argc) return Usage();
      if (!ParseIndex(argv[i], &only)) {
        std::fprintf(stderr, "d88info: --disk takes a disk number, not '%s'\n", argv[i]);
        return kExitFailure;
      }
      continue;
    }
    // A lone "-" is not an option and falls through as the path.
    if (arg[0] == '-' && arg[1] != '\0') {
      std::fprintf(stderr, "d88info: unknown option '%s'\n", arg);
      return Usage();
    }
    if (path != nullptr) return Usage();
    path = arg;
  }
  if (path == nullptr) return Usage();

  if (!g_image.Open(path)) {
    std::fprintf(stderr, "d88info: cannot open %s\n", path);
    return kExitFailure;
  }
  const int count = g_image.GetDiskCount();
  if (count == 0) {
    std::fprintf(stderr, "d88info: %s: no disk found in the image\n", path);
    return kExitNoDisk;
  }
  // With two disks, 1 passes and 2 is refused; -1 always passes.
  if (only >= count) {
    std::fprintf(stderr, "d88info: %s: no disk %d, the image holds %d\n", path, only, count);
    return kExitNoDisk;
  }
  int status = kExitSuccess;
  for (int index = 0; index < count; ++index) {
    if (only >= 0 && index != only) continue;
    if (!g_image.SelectDisk(index)) {
      // Pushes out the listing so far, so the error follows it when both streams share a terminal.
      std::fflush(stdout);
      std::fprintf(stderr, "d88info: %s: cannot read the header of disk %d\n", path, index);
      // The remaining disks are still listed, but the exit status keeps the failure.
      status = kExitFailure;
      continue;
    }
    ListDisk(index);
  }
  return status;
}
