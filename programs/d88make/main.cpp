// d88make: makes D88 images: a blank disk of a geometry, a disk from a
// header-less raw image, the disks of several images in one, one image a
// disk, or a copy with a disk's header changed; and prints the plan that
// cuts a geometry's raw image.
#include <cli/cli.h>
#include <cli/program.h>
#include <core/make.h>
#include <core/status.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "make_run.h"

namespace {

// Some messages below spell "d88make: " out instead of using this constant, so a new program name
// has to be put in both.
const char kProgram[] = "d88make";
// Shown ahead of kHelp by --help, and alone when no mode is given or the number of operands does
// not fit the mode.
const char kUsage[] =
    "Usage: d88make --blank=GEOMETRY [--fs=KIND] [--name=TEXT] NEW\n"
    "  or:  d88make --raw=FILE --geometry=GEOMETRY NEW\n"
    "  or:  d88make --print-raw-plan=GEOMETRY\n"
    "  or:  d88make --merge IMAGE... NEW\n"
    "  or:  d88make --split IMAGE [-o DIR]\n"
    "  or:  d88make --from=IMAGE [-d N] [--name=TEXT] [--protect=on|off]\n"
    "                 [--media=KIND] NEW\n";

// The text is written by hand and repeats rules held elsewhere: the bytes for --media stand here
// and in the message of TakeHeaderOption, so a change to one must be carried to the other.
const char kHelp[] =
    "Make D88 floppy disk images: a blank disk, a disk from a raw image, several\n"
    "images in one or one image a disk, or a copy with a disk's header changed.\n"
    "IMAGE and FILE may be - for standard input; NEW is always a file.\n"
    "\n"
    "      --blank=GEOMETRY  write NEW: a blank disk (no file system) of GEOMETRY\n"
    "      --fs=KIND         with --blank, an empty file system of KIND on it\n"
    "                          (fat12, hu-basic, n88-basic, f-basic), laid out\n"
    "                          for GEOMETRY as its own format lays it out\n"
    "      --raw=FILE        write NEW: the header-less image FILE as a disk of\n"
    "                          --geometry=GEOMETRY (each track's sectors in R\n"
    "                          order, head 0 then head 1 of each cylinder)\n"
    "      --print-raw-plan=GEOMETRY\n"
    "                        print the plan that cuts GEOMETRY's raw image out\n"
    "                          of a D88 image with sorak --plan\n"
    "      --merge           write NEW: the disks of the IMAGEs, in order\n"
    "      --split           write one image a disk of IMAGE: DIR/NAME-K.d88,\n"
    "                          NAME IMAGE's name without its extension, K from 0\n"
    "      --from=IMAGE      write NEW: a copy of IMAGE with the disk's header\n"
    "                          changed as the options below say\n"
    "  -d, --disk=N          with --from, change disk N (0 is the first; default 0)\n"
    "      --name=TEXT       the disk's name, at most 16 bytes in code page 932\n"
    "      --protect=on|off  the write-protect byte: 0x10 or 0x00\n"
    "      --media=KIND      the media byte: 2d, 2dd, 2hd, or 0xHH (0x00, 0x10,\n"
    "                          0x20, 0x30 or 0x40)\n"
    "  -o, --output-dir=DIR  with --split, write into DIR, made if missing\n"
    "                          (default: the current folder)\n"
    "  -q, --quiet           print no progress lines and no notes\n"
    "  -h, --help            show this help and exit\n"
    "      --version         show the version and exit\n"
    "\n"
    "GEOMETRY is a name or CxHxSxBYTES (cylinders 1 to 82, heads 1 or 2, sectors\n"
    "1 to 255 a track, BYTES a power of two from 128 to 8192):\n"
    "  1d 40x1x16x256   1dd 80x1x16x256   2d 40x2x16x256    2dd 80x2x16x256\n"
    "  2dd8 80x2x8x512  2dd9 80x2x9x512   2hd 77x2x8x1024   2hd18 80x2x18x512\n"
    "  2hd26 77x2x26x256  2hd26fm 77x2x26x256, cylinder 0 head 0 26x128 in FM\n"
    "Records: C, H, R 1 to S, N from the size, MFM (FM where it says), no marks,\n"
    "data 0xE5. Media: 2D up to 40 cylinders and 4096 bytes a track, 2DD up to\n"
    "6144 bytes a track, else 2HD.\n"
    "\n"
    "Each image is read back before it is written, and NEW (one of the inputs\n"
    "too) is replaced whole, or not at all.\n"
    "\n"
    "Example: a blank 2HD disk, a raw image's disk and its raw image again:\n"
    "  d88make --blank=2hd --name=WORK work.d88\n"
    "  d88make --raw=disk.hdm --geometry=2hd disk.d88\n"
    "  d88make --print-raw-plan=2hd > hdm.plan && sorak --plan=hdm.plan disk.d88\n"
    "\n"
    "Exit status: 0 written (also --help, --version, --print-raw-plan); 1 wrong\n"
    "use, or nothing written (or a file, standard output or a sync failed).\n";

// The image made is always a file.
const char kNewToStandardOutput[] =
    "d88make: the new image cannot be standard output; name a file (./- for one called -)\n";

// Identifiers that tie a row of kOptions to its case in TakeOption. They share this namespace with
// the texts above, hence kHelpOption: a second kHelp would not compile. Mode's values are scoped,
// so Mode::kBlank and kBlank can stand side by side.
enum OptionId {
  kBlank,
  kRaw,
  kGeometry,
  kPrintRawPlan,
  kMerge,
  kSplit,
  kFrom,
  kName,
  kProtect,
  kMedia,
  kDisk,
  kOutputDir,
  kFs,
  kQuiet,
  kHelpOption,
  kVersion
};

// Each row is the long name, the short letter or 0, whether a value follows, and the identifier.
// TakeOption hands the arguments of the rows marked true on without a null test, and TakeFileMode
// reads the first character at once, so a row whose case uses the argument must stay true.
const std::vector<cli::Option> kOptions = {
    {"blank", 0, true, kBlank},
    {"raw", 0, true, kRaw},
    {"geometry", 0, true, kGeometry},
    {"print-raw-plan", 0, true, kPrintRawPlan},
    {"merge", 0, false, kMerge},
    {"split", 0, false, kSplit},
    {"from", 0, true, kFrom},
    {"name", 0, true, kName},
    {"protect", 0, true, kProtect},
    {"media", 0, true, kMedia},
    {"disk", 'd', true, kDisk},
    {"output-dir", 'o', true, kOutputDir},
    {"fs", 0, true, kFs},
    {"quiet", 'q', false, kQuiet},
    {"help", 'h', false, kHelpOption},
    {"version", 0, false, kVersion},
};

// The result is passed up as an exit status, so it must not be negative: the callers take -1 as
// leave to go on.
int WrongUse(const std::string& message) { return cli::WrongUse(kProgram, message); }

// The result of fputs is not looked at; FinishStandardOutput decides the status, so a text that
// could not be written out ends in kExitFailure.
int PrintAndFinish(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return cli::FinishStandardOutput(kProgram) ? kExitSuccess : kExitFailure;
}

// What the parse has seen beside the options value: the spelling of the
// mode taken, and which options that may be given once were.
struct Seen {
  // Null until TakeMode accepts a mode, so it may be put in a message only once the mode is not
  // kNone. It points at the string literals TakeOption passes, which outlive the parse.
  const char* mode = nullptr;
  bool geometry = false;
  bool name = false;
  bool protect = false;
  bool media = false;
  bool outputDir = false;
};

// Takes a mode; its modes exclude each other, and one with a value is
// given once. Returns -1 to go on, or the exit status.
int TakeMode(Mode mode, const char* spelling, bool hasValue, MakeOptions* out, Seen* seen) {
  // With --blank=2hd --merge the second call finds kBlank taken and reports "--blank and --merge
  // cannot be used together", in the order of the command line.
  if (out->mode != Mode::kNone && out->mode != mode) {
    return WrongUse(std::string(seen->mode) + " and " + spelling + " cannot be used together");
  }
  // A repeated --merge or --split changes nothing and passes; a second --raw=FILE would replace
  // the first file, so it is refused.
  if (out->mode == mode && hasValue) return WrongUse(std::string(spelling) + " given twice");
  out->mode = mode;
  seen->mode = spelling;
  return -1;
}

// A mode that names its input (--raw=FILE, --from=IMAGE) into *into.
int TakeFileMode(Mode mode, const char* spelling, const char* value, const char* what,
                 const char** into, MakeOptions* out, Seen* seen) {
  // The mode is settled before the value is looked at, so a clash of modes is reported ahead of an
  // empty name.
  const int taken = TakeMode(mode, spelling, true, out, seen);
  if (taken >= 0) return taken;
  // --raw= arrives as an empty string, not as a null pointer. A lone - is not empty and passes, as
  // the name for standard input.
  if (*value == '\0') return WrongUse(std::string(spelling) + " needs " + what);
  *into = value;
  return -1;
}

// The fault is joined on right after the closing quote, so any space or punctuation between the
// two has to come from the fault text itself.
int TakeGeometry(const char* text, make::Geometry* out) {
  std::string fault;
  if (make::ParseGeometry(text, out, &fault)) return -1;
  return WrongUse("invalid geometry '" + cli::ShowPath(text) + "'" + fault);
}

// The options that set a value of the disk's header.
int TakeHeaderOption(const cli::ParsedOption& option, MakeOptions* out, Seen* seen) {
  make::Header& header = out->header;
  // This form is for messages only; the name, protect and media values are read from the untouched
  // argument.
  const std::string value = cli::ShowPath(option.argument);
  if (option.id == kName) {
    if (seen->name) return WrongUse("--name given twice");
    // The set flag tells a value that was asked for from a header field left alone. It may go up
    // before the value is checked, because a bad value ends the run.
    seen->name = header.setName = true;
    std::string fault;
    if (make::EncodeName(option.argument, &header.name, &fault)) return -1;
    std::fprintf(stderr, "d88make: --name '%s': %s\n", value.c_str(), fault.c_str());
    return kExitFailure;
  }
  if (option.id == kProtect) {
    if (seen->protect) return WrongUse("--protect given twice");
    seen->protect = header.setProtect = true;
    // False covers both "off" and a mistake, so the next test has to tell them apart. The match is
    // exact: "ON" is refused.
    const bool on = std::strcmp(option.argument, "on") == 0;
    if (!on && std::strcmp(option.argument, "off") != 0) {
      return WrongUse("invalid argument '" + value + "' for '--protect' (on or off)");
    }
    header.protect = on ? 0x10 : 0x00;
    return -1;
  }
  // Whatever is neither --name nor --protect is taken as --media here, so a further header option
  // needs its own branch above this line as well as its case in TakeOption.
  if (seen->media) return WrongUse("--media given twice");
  seen->media = header.setMedia = true;
  if (make::ParseMedia(option.argument, &header.media)) return -1;
  return WrongUse("invalid argument '" + value +
                  "' for '--media' (2d, 2dd, 2hd, or 0xHH: 0x00, 0x10, 0x20, 0x30, 0x40)");
}

// Takes one option into *out; returns -1 to go on, or the exit status
// when it ends the run (a mistake, --help, --version). An option with a
// value given twice is refused rather than letting the last win.
int TakeOption(const cli::ParsedOption& option, MakeOptions* out, Seen* seen) {
  const char* value = option.argument;
  switch (option.id) {
    case kBlank: {
      // The geometry is parsed only once the mode is accepted. --blank and --print-raw-plan fill
      // the same field, which works because the two modes exclude each other.
      const int taken = TakeMode(Mode::kBlank, "--blank", true, out, seen);
      return taken >= 0 ? taken : TakeGeometry(value, &out->geometry);
    }
    case kPrintRawPlan: {
      const int taken = TakeMode(Mode::kPrintRawPlan, "--print-raw-plan", true, out, seen);
      return taken >= 0 ? taken : TakeGeometry(value, &out->geometry);
    }
    case kRaw:
      return TakeFileMode(Mode::kRaw, "--raw", value, "a file name", &out->raw, out, seen);
    case kFrom:
      return TakeFileMode(Mode::kFrom, "--from", value, "the image's name", &out->from, out, seen);
    case kMerge:
      return TakeMode(Mode::kMerge, "--merge", false, out, seen);
    case kSplit:
      return TakeMode(Mode::kSplit, "--split", false, out, seen);
    // Only the repeat is caught here. ParseOptions keeps the text and parses it after the mode is
    // known, since --geometry may stand before --raw on the line.
    case kGeometry:
      if (seen->geometry) return WrongUse("--geometry given twice");
      seen->geometry = true;
      return -1;
    case kName:
    case kProtect:
    case kMedia:
      return TakeHeaderOption(option, out, seen);
    case kDisk:
      if (out->diskChosen) return WrongUse("-d given twice");
      if (!cli::ParseDiskNumber(value, &out->disk)) {
        std::fprintf(stderr, "d88make: invalid disk number '%s'\n", cli::ShowPath(value).c_str());
        return kExitFailure;
      }
      out->diskChosen = true;
      return -1;
    case kOutputDir:
      if (seen->outputDir) return WrongUse("-o given twice");
      seen->outputDir = true;
      out->outputDir = value;
      return -1;
    case kFs:
      if (out->fsGiven) return WrongUse("--fs given twice");
      out->fsGiven = true;
      if (!filesystems::KindFromName(value, &out->fs)) {
        return WrongUse("invalid argument '" + cli::ShowPath(value) + "' for '--fs' (" +
                        filesystems::KindNames() + ")");
      }
      return -1;
    case kQuiet:
      out->quiet = true;
      return -1;
    // Options are taken in the order of the line, so --help --blank=x prints the help, while a bad
    // geometry before --help is reported instead.
    case kHelpOption:
      return PrintAndFinish(std::string(kUsage) + "\n" + kHelp);
    case kVersion:
      return PrintAndFinish(cli::VersionText(kProgram));
    default:
      return -1;
  }
}

// The options that belong to other modes than the one taken, and
// --geometry, which --raw needs; -1 when all fit.
int CheckModeOptions(const MakeOptions& options, const Seen& seen, const char* geometry) {
  // The first test that fails is the one reported, whatever the order on the line: --merge
  // --name=A -d 1 gives "-d needs --from", not the complaint about --name.
  const Mode mode = options.mode;
  if (mode == Mode::kRaw && geometry == nullptr) return WrongUse("--raw needs --geometry");
  if (mode != Mode::kRaw && geometry != nullptr) return WrongUse("--geometry needs --raw");
  if (mode != Mode::kFrom && options.diskChosen) return WrongUse("-d needs --from");
  if (mode != Mode::kSplit && seen.outputDir) return WrongUse("-o needs --split");
  if (mode != Mode::kBlank && options.fsGiven) return WrongUse("--fs needs --blank");
  // These two modes handle whole sets of disks, so a value for one disk's header is refused. Just
  // one option is named, --name before --protect before --media.
  if (mode == Mode::kMerge || mode == Mode::kSplit) {
    const char* header = seen.name      ? "--name"
                         : seen.protect ? "--protect"
                         : seen.media   ? "--media"
                                        : nullptr;
    if (header != nullptr) {
      return WrongUse(std::string(header) + " cannot be used with " + seen.mode);
    }
  }
  return -1;
}

// The operands each mode takes: NEW last, --merge's images before it,
// --split's one image; -1 when they fit.
int TakeOperands(const std::vector<const char*>& operands, MakeOptions* out) {
  const size_t count = operands.size();
  const Mode mode = out->mode;
  // --merge needs at least one image and NEW, hence 2. The count also guards the code below:
  // back() and end() - 1 need a list that is not empty.
  const bool fits = mode == Mode::kMerge   ? count >= 2
                    : mode == Mode::kSplit ? count == 1
                                           : count == 1;
  if (!fits) return cli::UsageFailure(kProgram, kUsage);
  if (mode == Mode::kSplit) {
    out->inputs = operands;
    return -1;
  }
  out->newImage = operands.back();
  // Only the exact text - is refused; ./- is a file name and passes.
  if (std::strcmp(out->newImage, "-") == 0) {
    std::fputs(kNewToStandardOutput, stderr);
    return kExitFailure;
  }
  // For --merge a b new.d88 this leaves a and b in order. For --blank, --raw and --from the single
  // operand is NEW, so the list is empty; their input, if they have one, came with the option.
  out->inputs.assign(operands.begin(), operands.end() - 1);
  int standardInput = 0;
  for (const char* input : out->inputs) standardInput += std::strcmp(input, "-") == 0 ? 1 : 0;
  // Standard input can be read through only once, so a second - among the images would find
  // nothing left.
  if (standardInput > 1) return WrongUse("standard input given twice");
  return -1;
}

// Reads the command line into *out, each option checked where it stands so
// that the first mistake on the line is the one reported, and all of them
// before anything is read; returns -1 to go on, or the exit status.
int ParseOptions(int argc, char** argv, MakeOptions* out) {
  cli::CommandLine line;
  if (!cli::ParseCommandLine(kProgram, argc, argv, kOptions, &line)) return kExitFailure;
  Seen seen;
  const char* geometry = nullptr;
  for (const cli::ParsedOption& option : line.options) {
    const int status = TakeOption(option, out, &seen);
    // Zero ends the run too: it is the status of a --help or --version that got printed.
    if (status >= 0) return status;
    if (option.id == kGeometry) geometry = option.argument;
  }
  if (out->mode == Mode::kNone) return cli::UsageFailure(kProgram, kUsage);
  if (out->mode == Mode::kPrintRawPlan) {
    // The list counts --print-raw-plan itself, so a size above 1 means a further option, and even
    // -q is refused.
    if (line.options.size() > 1 || !line.operands.empty()) {
      return WrongUse("--print-raw-plan takes no file and no other option");
    }
    return -1;
  }
  // This must come before the geometry is parsed: past it, a geometry text means the mode is
  // --raw, so the parse cannot overwrite the one --blank stored.
  const int misplaced = CheckModeOptions(*out, seen, geometry);
  if (misplaced >= 0) return misplaced;
  if (geometry != nullptr) {
    const int taken = TakeGeometry(geometry, &out->geometry);
    if (taken >= 0) return taken;
  }
  return TakeOperands(line.operands, out);
}

// The plan is built whole in memory first, so a geometry that yields none leaves standard output
// empty and only the fault is shown.
int PrintRawPlan(const make::Geometry& geometry) {
  std::string text;
  std::string fault;
  if (!make::RawPlanText(geometry, &text, &fault)) {
    std::fprintf(stderr, "d88make: %s\n", fault.c_str());
    return kExitFailure;
  }
  return PrintAndFinish(text);
}

}  // namespace

int main(int argc, char** argv) {
  cli::PrepareProcess();
  // Both the count and the array may be replaced, so nothing may read the earlier argv after this.
  // The options keep pointers to argument text, which has to last until RunMake is done.
  argv = cli::Utf8Arguments(&argc, argv);
  MakeOptions options;
  const int parsed = ParseOptions(argc, argv, &options);
  if (parsed >= 0) return parsed;
  // This mode needs no image, so it leaves before the reader below is constructed, which happens
  // when control first reaches its declaration.
  if (options.mode == Mode::kPrintRawPlan) return PrintRawPlan(options.geometry);
  // The run's one reader: static, not on a small stack (about 133 KiB).
  static D88Image reader;
  const int status = RunMake(reader, options);
  // Standard output is finished whatever RunMake returned. Its own status stands if that works;
  // otherwise the run fails, even when the new image has already been written.
  return cli::FinishStandardOutput(kProgram) ? status : kExitFailure;
}
