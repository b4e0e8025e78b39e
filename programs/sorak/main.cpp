// sorak [OPTION]... IMAGE: cuts the files of a plan (DRIVER and MUS00 to
// MUS08 unless --plan names another) out of a disk of a D88 image into the
// current folder or the one given; with --put=NEW, puts them back into a
// copy of the image written as NEW.
#include <cli/cli.h>
#include <cli/plan_file.h>
#include <cli/program.h>
#include <core/put.h>
#include <filesystems/file_system.h>
#include <words/messages.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "put_run.h"
#include "tool.h"

namespace {

const char kProgram[] = "sorak";
const char kUsage[] = "Usage: sorak [d88file]\n";
// "Cannot open the file." in Shift-JIS, whatever the source encoding or locale.
const char kOpenFailure[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\n";

const char kHelp[] =
    "Usage: sorak [OPTION]... IMAGE\n"
    "  or:  sorak --put=NEW [OPTION]... IMAGE\n"
    "Cut the music driver and the nine music files out of a disk of the D88 floppy\n"
    "disk image IMAGE (\"-\" reads it from standard input), or put them back.\n"
    "\n"
    "  -d, --disk=N          cut from (or put into) disk N (0 is the first, as\n"
    "                          d88info numbers them; default 0)\n"
    "  -o, --output-dir=DIR  write the files into DIR, made if missing (default:\n"
    "                          the current folder); with --put, read them from DIR\n"
    "      --put=NEW         write NEW: a copy of IMAGE in which the sectors that\n"
    "                          cutting reads hold the files' bytes\n"
    "      --plan=FILE       cut (or put back) the files that the plan FILE names\n"
    "                          instead of the ten (builtin: the built-in plan;\n"
    "                          -: read it from standard input)\n"
    "      --print-plan      print the built-in plan, a plan file to start from\n"
    "      --files           cut (or put back) the files of the disk's own file\n"
    "                          system (FAT12, Hu-BASIC, N88-BASIC, F-BASIC), each\n"
    "                          at its path under DIR; see d88info --files\n"
    "      --fs=KIND         with --files, read the disk as KIND (fat12, hu-basic,\n"
    "                          n88-basic, f-basic) whatever it looks like\n"
    "      --delete=PATH     with --files --put, delete the disk's file or empty\n"
    "                          folder PATH (as d88info --files lists it); repeatable\n"
    "      --type=TYPE       with --files --put, what the files added are: binary\n"
    "                          (the default), basic or ascii\n"
    "      --force           with --files --put, write a write-protected disk too\n"
    "      --dry-run         with --files --put, print what the put would do, line\n"
    "                          for line, and write nothing\n"
    "  -q, --quiet           print no progress lines and no notes\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "Files written: DRIVER (24,576 bytes) and MUS00 to MUS08 (4,096 bytes each),\n"
    "raw sector data. Each replaces a regular file of its name whole, or leaves it\n"
    "as it was; bytes that the image lacks are zeros, and a message says so.\n"
    "\n"
    "With --put, each of the ten files found in DIR goes back into the sectors it\n"
    "is cut from; one that is absent leaves its sectors as they are. Every other\n"
    "byte of NEW is IMAGE's. NEW (IMAGE itself too) is replaced whole, or not at\n"
    "all: nothing is written unless every file found fits its sectors exactly.\n"
    "With --files --put, DIR's files go through the disk's file system instead:\n"
    "one of another length grows or shrinks, one the disk lacks is added, and\n"
    "nothing is written unless the disk has room for them all.\n"
    "\n"
    "A plan is text: `sectors FIRST-LAST` and `heads 1|2` lines set the shape of\n"
    "the runs after them (default 1-16 and 2); each other line is a file,\n"
    "`NAME C/H/R/N LENGTH [skip=K]`: LENGTH bytes of the run from sector C/H/R\n"
    "(128 << N bytes each) after its first K. `#` starts a comment. A raw image\n"
    "of a 2D disk: `game.2d 0/0/1/1 327680`.\n"
    "\n"
    "Example: cut, change a byte, put, cut again:\n"
    "  sorak -o out game.d88\n"
    "  printf '\\x42' | dd of=out/MUS03 bs=1 seek=16 conv=notrunc\n"
    "  sorak -o out --put=new.d88 game.d88\n"
    "  sorak -o check new.d88\n"
    "\n"
    "Exit status:\n"
    "  0  all ten files written complete; with --put, every file found put\n"
    "  1  wrong use; the image cannot be opened or read; a file not written;\n"
    "     with --put, nothing written (or only standard output failed)\n"
    "  2  files written, but one is short or holds a sector marked damaged or\n"
    "     deleted, or its file system finds a fault in it (with --put: NEW\n"
    "     written, a sector put is marked); or no disk, no disk N, no file\n"
    "     system on it, or none of the sectors (nothing written)\n";

// The image may be standard input; the new one is always a file.
const char kPutToStandardOutput[] =
    "sorak: the new image cannot be standard output; name a file (./- for one called -)\n";

enum OptionId {
  kDisk,
  kOutputDir,
  kQuiet,
  kPut,
  kPlan,
  kPrintPlan,
  kFiles,
  kFs,
  kDelete,
  kType,
  kForce,
  kDryRun,
  kHelpOption,
  kVersion
};

int Finish(int status) {
  if (!cli::FinishStandardOutput(kProgram)) return kExitFailure;
  return status;
}

int WrongUse(const char* message) { return cli::WrongUse(kProgram, message); }

// What the command line asks for, once every option is checked.
struct Options {
  RunOptions run;
  const char* putTo = nullptr;    // NEW, for a put
  const char* planArg = nullptr;  // PLAN, when one is named
  bool files = false;             // --files: the disk's own files
  bool fsGiven = false;           // --fs=KIND
  filesystems::Kind fs = filesystems::Kind::kFat12;
  bool typeGiven = false;  // --type=binary|basic|ascii
};

// An option that only a put of the disk's own files takes.
int FilesPutOnly(const Options& options) {
  const RunOptions& run = options.run;
  const char* option = !run.deletes.empty() ? "--delete"
                       : options.typeGiven  ? "--type"
                       : run.force          ? "--force"
                       : run.dryRun         ? "--dry-run"
                                            : nullptr;
  if (option == nullptr || (options.files && options.putTo != nullptr)) return -1;
  return cli::WrongUse(kProgram, std::string(option) + " needs --files and --put");
}

// --type's words, in the order the help gives them.
bool TypeFromName(const char* word, filesystems::NewType* type) {
  const struct {
    const char* name;
    filesystems::NewType type;
  } kTypes[] = {{"binary", filesystems::NewType::kBinary},
                {"basic", filesystems::NewType::kBasic},
                {"ascii", filesystems::NewType::kAscii}};
  for (const auto& row : kTypes) {
    if (std::strcmp(word, row.name) == 0) {
      *type = row.type;
      return true;
    }
  }
  return false;
}

// The built-in plan as text, alone: anything beside it is a mistake.
// Returns the exit status when --print-plan was given, -1 otherwise.
int PrintPlan(const cli::CommandLine& line) {
  for (const cli::ParsedOption& option : line.options) {
    if (option.id != kPrintPlan) continue;
    if (line.options.size() > 1 || !line.operands.empty()) {
      return WrongUse("--print-plan takes no image and no other option");
    }
    std::fputs(plans::BuiltinText(), stdout);
    return Finish(kExitSuccess);
  }
  return -1;
}

// Takes one option into *out; returns -1 to go on, or the exit status
// when the option ends the run (a mistake, --help, --version). An option
// with a value given twice is refused rather than letting the last win: a
// script that says two things means one of them by mistake, and with --put
// or -o the wrong one decides what gets overwritten.
int TakeOption(const cli::ParsedOption& option, Options* out) {
  RunOptions& run = out->run;
  switch (option.id) {
    case kDisk:
      if (run.diskChosen) return WrongUse("-d given twice");
      if (!cli::ParseDiskNumber(option.argument, &run.disk)) {
        std::fprintf(stderr, "sorak: invalid disk number '%s'\n",
                     cli::ShowPath(option.argument).c_str());
        return kExitFailure;
      }
      run.diskChosen = true;
      return -1;
    case kOutputDir:
      if (run.outputDir != nullptr) return WrongUse("-o given twice");
      run.outputDir = option.argument;
      return -1;
    case kQuiet:
      run.quiet = true;
      return -1;
    case kPut:
      if (out->putTo != nullptr) return WrongUse("--put given twice");
      if (*option.argument == '\0') return WrongUse("--put needs the new image's name");
      if (std::strcmp(option.argument, "-") == 0) {
        std::fputs(kPutToStandardOutput, stderr);
        return kExitFailure;
      }
      out->putTo = option.argument;
      return -1;
    case kPlan:
      if (const char* fault = cli::PlanOptionFault(out->planArg, option.argument)) {
        return WrongUse(fault);
      }
      out->planArg = option.argument;
      return -1;
    case kFiles:
      out->files = true;
      return -1;
    case kFs:
      if (out->fsGiven) return WrongUse("--fs given twice");
      out->fsGiven = true;
      if (!filesystems::KindFromName(option.argument, &out->fs)) {
        return cli::WrongUse(kProgram, "invalid argument '" + cli::ShowPath(option.argument) +
                                           "' for '--fs' (" + filesystems::KindNames() + ")");
      }
      return -1;
    case kDelete: {
      if (*option.argument == '\0') return WrongUse("--delete needs a path on the disk");
      std::string path = option.argument;
#ifdef _WIN32
      // Windows users write folders with a backslash; the disk's paths use "/".
      std::replace(path.begin(), path.end(), '\\', '/');
#endif
      run.deletes.push_back(path);
      return -1;
    }
    case kType:
      if (out->typeGiven) return WrongUse("--type given twice");
      out->typeGiven = true;
      if (!TypeFromName(option.argument, &run.newType)) {
        return cli::WrongUse(kProgram, "invalid argument '" + cli::ShowPath(option.argument) +
                                           "' for '--type' (binary, basic, ascii)");
      }
      return -1;
    case kForce:
      run.force = true;
      return -1;
    case kDryRun:
      run.dryRun = true;
      return -1;
    case kHelpOption:
      std::fputs(kHelp, stdout);
      return Finish(kExitSuccess);
    case kVersion:
      std::fputs(cli::VersionText(kProgram).c_str(), stdout);
      return Finish(kExitSuccess);
    default:
      return -1;
  }
}

// Reads the command line into *out, each option checked where it stands so
// that the first mistake on the line is the one reported, and all of them
// before the image is opened; returns -1 to go on, or the exit status.
int ParseOptions(int argc, char** argv, Options* out) {
  const std::vector<cli::Option> options = {
      {"disk", 'd', true, kDisk},        {"output-dir", 'o', true, kOutputDir},
      {"quiet", 'q', false, kQuiet},     {"put", 0, true, kPut},
      {"plan", 0, true, kPlan},          {"print-plan", 0, false, kPrintPlan},
      {"files", 0, false, kFiles},       {"fs", 0, true, kFs},
      {"delete", 0, true, kDelete},      {"type", 0, true, kType},
      {"force", 0, false, kForce},       {"dry-run", 0, false, kDryRun},
      {"help", 'h', false, kHelpOption}, {"version", 0, false, kVersion}};
  cli::CommandLine line;
  if (!cli::ParseCommandLine(kProgram, argc, argv, options, &line)) return kExitFailure;
  const int printed = PrintPlan(line);
  if (printed >= 0) return printed;
  for (const cli::ParsedOption& option : line.options) {
    const int status = TakeOption(option, out);
    if (status >= 0) return status;
  }
  if (out->fsGiven && !out->files) return WrongUse("--fs needs --files");
  const int putOnly = FilesPutOnly(*out);
  if (putOnly >= 0) return putOnly;
  if (out->files && out->planArg != nullptr) {
    return WrongUse("--files and --plan cannot be used together");
  }
  if (line.operands.size() != 1) return cli::UsageFailure(kProgram, kUsage);
  out->run.image = line.operands[0];
  if (cli::BothStandardInput(out->planArg, out->run.image)) {
    return WrongUse("the plan and the image cannot both be standard input");
  }
  return -1;
}

// The disk's own files as the run's plan, its folders to be made too;
// returns -1 to go on, or the exit status after saying why not: a disk with
// no file system, or none to read the files of (the run says so itself).
int ReadDiskFiles(Options& options, D88Image& image, plans::Plan* plan) {
  RunOptions& run = options.run;
  if (run.disk >= image.GetDiskCount() || !image.SelectDisk(run.disk)) return -1;
  const filesystems::Reading reading =
      filesystems::ReadFileSystem(image, options.fsGiven ? &options.fs : nullptr);
  if (!reading.found) {
    std::fprintf(
        stderr, "sorak: %s\n",
        image_words::NoFileSystemText(cli::ShowPath(run.image), run.disk, reading.why).c_str());
    return kExitIncomplete;
  }
  *plan = filesystems::PlanOf(reading);
  for (const filesystems::Entry& entry : reading.entries) {
    if (entry.isFolder) run.folders.push_back(entry.path);
  }
  if (plan->files.empty()) {
    if (!run.quiet) {
      std::fprintf(stderr, "sorak: note: %s\n",
                   image_words::NoFileText(cli::ShowPath(run.image), run.disk).c_str());
    }
    return kExitSuccess;
  }
  run.plan = plan;
  run.diskFiles = true;
  return -1;
}

// Opens the image the run names (read whole for a put, or for a plan whose
// files add up to more than it) and cuts or puts; the exit status.
int OpenAndRun(Options& options, D88Image& image, cli::ImageSource& source) {
  RunOptions& run = options.run;
  // The put reads the image whole: its bytes become the new image's.
  const bool put = options.putTo != nullptr;
  // Before the image is read: whether NEW is still this file when the put
  // writes tells another put's replace apart from no change at all.
  if (put) run.newAtStart = cli::IdentifyFile(options.putTo);
  int error = 0;
  // A plan whose files add up to more than the image is cut from the image
  // read whole, a file at a time as it is written, rather than held whole.
  int64_t wholeUpTo = -1;
  if (!put && StorageFor(*run.plan) > size_t(kTransferBufferSize)) {
    wholeUpTo = int64_t(StorageFor(*run.plan));
  }
  // A disk's files are known only once it is read, so it is read whole.
  const cli::ImageOpen opened =
      cli::OpenImage(image, run.image, &source, &error, put || options.files, wholeUpTo);
  if (opened != cli::ImageOpen::kOk) {
    if (opened == cli::ImageOpen::kCannotOpen) std::fputs(kOpenFailure, stderr);
    std::fprintf(stderr, "sorak: %s\n",
                 cli::OpenFailureText(opened, cli::ShowPath(run.image), error, put).c_str());
    if (put) std::fprintf(stderr, "%s\n", NothingWritten(cli::ShowPath(options.putTo)).c_str());
    return kExitFailure;
  }
  plans::Plan files;
  if (options.files && put) {
    // The put reads the disk's file system itself: it writes through it.
    run.diskFiles = true;
    run.fs = options.fsGiven ? &options.fs : nullptr;
    return Finish(RunPut(image, source, run, options.putTo));
  }
  if (options.files) {
    const int status = ReadDiskFiles(options, image, &files);
    if (status >= 0) return Finish(status);
  }
  if (put) return Finish(RunPut(image, source, run, options.putTo));
  return Finish(RunExtraction(image, source, run));
}

}  // namespace

int main(int argc, char** argv) {
  cli::PrepareProcess();
  argv = cli::Utf8Arguments(&argc, argv);
  Options options;
  const int parsed = ParseOptions(argc, argv, &options);
  if (parsed >= 0) return parsed;

  // A plan is read, and refused with its first fault, before the image is.
  plans::PlanSource plan;
  if (options.planArg != nullptr) {
    if (!plans::LoadPlanOption(kProgram, options.planArg, &plan)) {
      if (options.putTo != nullptr) {
        std::fprintf(stderr, "%s\n", NothingWritten(cli::ShowPath(options.putTo)).c_str());
      }
      return kExitFailure;
    }
    if (!plan.builtin) {
      options.run.plan = &plan.plan;
      options.run.planShown = plan.shown;
      options.run.planIdentity = plan.identity;
    }
  }
  // The run's reader and storage: static, not on a small stack (the reader
  // is about 133 KiB), and had without an allocation.
  static D88Image image;
  static uint8_t transfer[kTransferBufferSize];
  options.run.transfer = transfer;
  cli::ImageSource source;
  return OpenAndRun(options, image, source);
}
