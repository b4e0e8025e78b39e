// sorak [OPTION]... IMAGE: cuts DRIVER and MUS00 to MUS08 out of a disk of
// a D88 image into the current folder or the one given.
#include <cli.h>
#include <d88reader/version.h>

#include <cstdio>
#include <vector>

#include "tool.h"

namespace {

// Goes to the cli helpers only; the messages that main prints itself spell the name out, so a
// change here must be made there too.
const char kProgram[] = "sorak";
const char kUsage[] = "Usage: sorak [d88file]\n";
// "Cannot open the file." in Shift-JIS, whatever the source encoding or locale.
const char kOpenFailure[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\n";

// The sizes repeat what BuildPlan sets, 0x6000 = 24,576 and 0x1000 = 4,096 bytes, and the statuses
// repeat kExitSuccess, kExitFailure and kExitIncomplete; nothing ties the text to them, so they
// must be changed together.
const char kHelp[] =
    "Usage: sorak [OPTION]... IMAGE\n"
    "Cut the music driver and the nine music files out of a disk of the D88 floppy\n"
    "disk image IMAGE (\"-\" reads it from standard input).\n"
    "\n"
    "  -d, --disk=N          cut from disk N (0 is the first, as d88info numbers\n"
    "                          them; default 0)\n"
    "  -o, --output-dir=DIR  write the files into DIR, made if missing (default:\n"
    "                          the current folder)\n"
    "  -q, --quiet           print no progress lines and no notes\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Files written: DRIVER (24,576 bytes) and MUS00 to MUS08 (4,096 bytes each),\n"
    "raw sector data. Each replaces a regular file of its name whole, or leaves it\n"
    "as it was; bytes that the image lacks are zeros, and a message says so.\n"
    "\n"
    "Exit status:\n"
    "  0  all ten files written complete\n"
    "  1  wrong use; the image cannot be opened or read; a file not written\n"
    "  2  files written, but one is short or holds a sector marked damaged or\n"
    "     deleted; or no disk, no disk N, or none of the sectors (nothing written)\n";

enum OptionId { kDisk, kOutputDir, kQuiet, kHelpOption, kVersion };

// A failed standard output outranks the run's own status: a run that ended with 0 or 2 exits with
// 1 if its output could not be finished. Failure paths in main that print only to standard error
// return without it.
int Finish(int status) {
  if (!cli::FinishStandardOutput(kProgram)) return kExitFailure;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  cli::PrepareProcess();
  argv = cli::Utf8Arguments(&argc, argv);
  // The third field says whether the option takes an argument: the two that set it are the two
  // whose option.argument is read below. A short letter of 0 leaves --version with its long form
  // only.
  const std::vector<cli::Option> options = {{"disk", 'd', true, kDisk},
                                            {"output-dir", 'o', true, kOutputDir},
                                            {"quiet", 'q', false, kQuiet},
                                            {"help", 'h', false, kHelpOption},
                                            {"version", 0, false, kVersion}};
  cli::CommandLine line;
  if (!cli::ParseCommandLine(kProgram, argc, argv, options, &line)) return kExitFailure;

  RunOptions run;
  // Options act in the order the line holds them. A repeated -d or -o replaces the earlier value,
  // and --help or --version ends the run at once, so a bad disk number counts only if it stands
  // before them.
  for (const cli::ParsedOption& option : line.options) {
    switch (option.id) {
      case kDisk:
        if (!cli::ParseDiskNumber(option.argument, &run.disk)) {
          std::fprintf(stderr, "sorak: invalid disk number '%s'\n",
                       cli::ShowPath(option.argument).c_str());
          return kExitFailure;
        }
        // Set even for -d 0, which picks the default disk: the note about further disks is for
        // runs that did not choose.
        run.diskChosen = true;
        break;
      case kOutputDir:
        run.outputDir = option.argument;
        break;
      case kQuiet:
        run.quiet = true;
        break;
      case kHelpOption:
        std::fputs(kHelp, stdout);
        return Finish(kExitSuccess);
      case kVersion:
        std::printf(
            "sorak %s\nCopyright (C) 2026 The sorak developers\n"
            "License MIT: <https://opensource.org/licenses/MIT>.\n",
            D88READER_VERSION_STRING);
        return Finish(kExitSuccess);
      default:
        break;
    }
  }
  // Checked after the loop, so that --help and --version work without an image.
  if (line.operands.size() != 1) {
    std::fputs(kUsage, stderr);
    cli::PrintTryHelp(kProgram);
    return kExitFailure;
  }
  run.image = line.operands[0];

  cli::ImageSource source;
  int error = 0;
  // Only kOk goes on to the extraction; each failure returns here, before any output file is
  // touched.
  switch (cli::OpenImage(g_image, run.image, &source, &error)) {
    case cli::ImageOpen::kOk:
      break;
    case cli::ImageOpen::kCannotOpen:
      std::fputs(kOpenFailure, stderr);
      std::fprintf(stderr, "sorak: cannot open %s: %s\n", cli::ShowPath(run.image).c_str(),
                   cli::ErrorText(error).c_str());
      return kExitFailure;
    case cli::ImageOpen::kCannotRead:
      std::fprintf(stderr, "sorak: cannot read %s: %s\n", cli::ShowPath(run.image).c_str(),
                   cli::ErrorText(error).c_str());
      return kExitFailure;
    case cli::ImageOpen::kTooLarge:
      std::fprintf(stderr, "sorak: %s: larger than 1 GiB on a stream that cannot seek\n",
                   cli::ShowPath(run.image).c_str());
      return kExitFailure;
    case cli::ImageOpen::kNoMemory:
      std::fprintf(stderr, "sorak: %s: not enough memory to read the stream\n",
                   cli::ShowPath(run.image).c_str());
      return kExitFailure;
  }
  return Finish(RunExtraction(g_image, source, run));
}
