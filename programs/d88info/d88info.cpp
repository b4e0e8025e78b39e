// d88info IMAGE: lists the disks of a D88 image and the sector records of
// every track, and says what the image gets wrong, so that a user can see
// what an image holds.
#include <cli/cli.h>
#include <cli/plan_file.h>
#include <cli/program.h>
#include <core/files.h>
#include <core/listing.h>
#include <core/map.h>
#include <d88reader/d88_image.h>
#include <words/messages.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 2 for d88info: no disk found, or no disk N.
constexpr int kExitNoDisk = kExitIncomplete;

const char kProgram[] = "d88info";
const char kUsage[] =
    "Usage: d88info [--disk N] [--json | --map [--plan=FILE]] IMAGE\n"
    "  or:  d88info --files [--fs=KIND] [--disk N] [--json | --map] IMAGE\n";

enum OptionId {
  kOptDisk,
  kOptJson,
  kOptMap,
  kOptPlan,
  kOptColor,
  kOptFiles,
  kOptFs,
  kOptHelp,
  kOptVersion
};

const std::vector<cli::Option> kOptions = {
    {"disk", 'd', true, kOptDisk},        {"json", 0, false, kOptJson},
    {"map", 0, false, kOptMap},           {"plan", 0, true, kOptPlan},
    {"color", 0, false, kOptColor, true}, {"help", 'h', false, kOptHelp},
    {"files", 0, false, kOptFiles},       {"fs", 0, true, kOptFs},
    {"version", 0, false, kOptVersion},
};

const char kHelp[] =
    "Lists each disk of a D88 floppy disk image (name, media, write protection,\n"
    "size) and the sectors of each track (cylinder/head/sector/size code), with\n"
    "what the image marks as damaged and what its headers get wrong.\n"
    "IMAGE may be a file, a pipe, or - for standard input.\n"
    "\n"
    "  -d, --disk=N        list disk N only (0 is the first, up to 63)\n"
    "      --json          write the listing as one JSON document\n"
    "      --map           draw each disk as a map: a line a cylinder, the two\n"
    "                        heads side by side, a character a sector\n"
    "      --plan=FILE     on the map, letter the sectors each file of the plan\n"
    "                        FILE reads (builtin: the ten files sorak cuts)\n"
    "      --files         list the files of each disk's own file system (FAT12,\n"
    "                        Hu-BASIC, N88-BASIC, F-BASIC): path, type, size,\n"
    "                        first sector, sectors and faults; with --json as\n"
    "                        JSON, with --map lettered by file\n"
    "      --fs=KIND       with --files, read each disk as KIND (fat12, hu-basic,\n"
    "                        n88-basic, f-basic) whatever it looks like\n"
    "      --color[=WHEN]  colour the map: auto (the default: on a terminal,\n"
    "                        unless NO_COLOR is set and not empty), always or\n"
    "                        never\n"
    "  -h, --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "A sector that is not clean has its flags in brackets: deleted, id-crc,\n"
    "data-crc, no-id, no-data, status=0xHH, fm, size=K (data size field K),\n"
    "cut=K (only K data bytes in the disk or the file).\n"
    "\n"
    "On the map a sector is the first of: 2 a second copy of an identifier\n"
    "(never read), A no-id or no-data, C a CRC error, ! another status,\n"
    "D deleted, ~ cut off, # another data size, . as expected; a plan's files\n"
    "are a to z, then *; - is a track with no sectors. Plans are written as\n"
    "for sorak --plan (see sorak --print-plan).\n"
    "\n"
    "Exit status: 0 listed; 1 wrong use, or the image cannot be opened or read,\n"
    "or the listing cannot be written; 2 no disk found, or no disk N.\n";

// Help and version are the whole output: their status says whether it got out.
int PrintAndFinish(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  return cli::FinishStandardOutput(kProgram) ? kExitSuccess : kExitFailure;
}

// A wrong use: the reason and the Try line.
int WrongUse(const std::string& message) { return cli::WrongUse(kProgram, message); }

void Fail(const std::string& message) {
  // The listing so far comes first, so that a terminal shows the two in order.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

int ReadFailure(const D88Image& image, const std::string& shown) {
  const int error = image.GetIoError();
  // A header that read at the open but not now: the file got shorter.
  Fail(error != 0 ? "cannot read " + shown + ": " + cli::ErrorText(error)
                  : shown + " changed while it was read; run again");
  return kExitFailure;
}

// What the command line asks for, once every option is checked.
struct Options {
  d88info::ListRequest request;
  bool json = false;
  bool map = false;
  bool diskGiven = false;
  const char* planArg = nullptr;
  bool colorGiven = false;
  cli::ColorWhen colorWhen = cli::ColorWhen::kAuto;
  bool files = false;
  bool fsGiven = false;
  filesystems::Kind fs = filesystems::Kind::kFat12;
  const char* path = nullptr;
};

// Takes one option into *out; returns -1 to go on, or the exit status
// when the option ends the run (a mistake, --help, --version).
int TakeOption(const cli::ParsedOption& option, Options* out) {
  switch (option.id) {
    case kOptHelp:
      return PrintAndFinish(std::string(kUsage) + kHelp);
    case kOptVersion:
      return PrintAndFinish(cli::VersionText(kProgram));
    case kOptJson:
      out->json = true;
      return -1;
    case kOptMap:
      out->map = true;
      return -1;
    case kOptFiles:
      out->files = true;
      return -1;
    case kOptFs:
      if (out->fsGiven) return WrongUse("--fs given twice");
      out->fsGiven = true;
      if (!filesystems::KindFromName(option.argument, &out->fs)) {
        return WrongUse("invalid argument '" + cli::ShowPath(option.argument) + "' for '--fs' (" +
                        filesystems::KindNames() + ")");
      }
      return -1;
    case kOptPlan:
      if (const char* fault = cli::PlanOptionFault(out->planArg, option.argument)) {
        return WrongUse(fault);
      }
      out->planArg = option.argument;
      return -1;
    case kOptColor:
      if (out->colorGiven) return WrongUse("--color given twice");
      out->colorGiven = true;
      if (!cli::ParseColorWhen(option.argument, &out->colorWhen)) {
        return WrongUse("invalid argument '" + cli::ShowPath(option.argument) +
                        "' for '--color' (auto, always or never)");
      }
      return -1;
    case kOptDisk:
      // Two disks asked for: one of them is a mistake, and which one is
      // not ours to guess. A flag such as --json may be repeated freely.
      if (out->diskGiven) return WrongUse("-d given twice");
      out->diskGiven = true;
      if (!cli::ParseDiskNumber(option.argument, &out->request.onlyDisk)) {
        Fail("invalid disk number '" + cli::ShowPath(option.argument) + "'");
        return kExitFailure;
      }
      return -1;
    default:
      return -1;
  }
}

// Reads the command line into *out; returns -1 to go on, or the exit status.
int ParseOptions(int argc, char** argv, Options* out) {
  cli::CommandLine line;
  if (!cli::ParseCommandLine(kProgram, argc, argv, kOptions, &line)) return kExitFailure;
  for (const cli::ParsedOption& option : line.options) {
    const int status = TakeOption(option, out);
    if (status >= 0) return status;
  }
  if (out->map && out->json) return WrongUse("--map and --json cannot be used together");
  // The plan letters the map; without one it would be read for nothing.
  if (out->planArg != nullptr && !out->map) return WrongUse("--plan needs --map");
  if (out->fsGiven && !out->files) return WrongUse("--fs needs --files");
  // A disk's files letter its map already: a plan beside them is one too many.
  if (out->files && out->planArg != nullptr) {
    return WrongUse("--files and --plan cannot be used together");
  }
  if (line.operands.size() != 1) return cli::UsageFailure(kProgram, kUsage);
  out->path = line.operands[0];
  if (cli::BothStandardInput(out->planArg, out->path)) {
    return WrongUse("the plan and the image cannot both be standard input");
  }
  return -1;
}

// Lists the image open in `image` as asked; the exit status.
int List(D88Image& image, const cli::ImageSource& source, Options& options,
         const d88info::MapRequest& mapRequest) {
  const char* path = options.path;
  const std::string shown = cli::ShowPath(path);
  d88info::ListRequest& request = options.request;
  request.path = path;
  // A block device seeks like a file, but its size is not in its status.
  request.fileSize = cli::KnownImageSize(source);
  const int count = image.GetDiskCount();
  int writeError = 0;
  const d88info::Sink sink = d88info::FileSink(stdout, &writeError);
  // A script reading JSON gets a document even when there is no disk to list.
  if (options.json || (count > 0 && request.onlyDisk < count)) {
    d88info::FilesRequest files;
    if (options.fsGiven) files.forced = &options.fs;
    d88info::MapRequest map = mapRequest;
    map.files = options.files;
    map.forced = files.forced;
    const d88info::ListStatus status =
        options.files && options.json   ? d88info::WriteFilesJson(image, request, files, sink)
        : options.files && !options.map ? d88info::WriteFiles(image, request, files, sink)
        : options.json                  ? d88info::WriteJson(image, request, sink)
        : options.map                   ? d88info::WriteMap(image, request, map, sink)
                                        : d88info::WriteText(image, request, sink);
    if (status == d88info::ListStatus::kReadError && !cli::ImageChanged(path, source)) {
      return ReadFailure(image, shown);
    }
    // By the close the stream no longer knows why it failed: say it now.
    if (status == d88info::ListStatus::kStopped) {
      Fail("cannot write standard output: " + cli::ErrorText(writeError));
      return kExitFailure;
    }
  }
  // A listing of bytes that may be half old and half new is no listing.
  if (cli::ImageChanged(path, source)) {
    Fail(shown + " changed while it was read; run again");
    return kExitFailure;
  }
  int result = kExitSuccess;
  if (count == 0) {
    Fail(image_words::NoDiskText(shown));
    result = kExitNoDisk;
  } else if (request.onlyDisk >= count) {
    Fail(image_words::NoSuchDiskText(shown, request.onlyDisk, count));
    result = kExitNoDisk;
  }
  return cli::FinishStandardOutput(kProgram) ? result : kExitFailure;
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
  d88info::MapRequest mapRequest;
  if (options.planArg != nullptr) {
    if (!plans::LoadPlanOption(kProgram, options.planArg, &plan)) return kExitFailure;
    mapRequest.plan = &plans::PlanOf(plan);
  }
  mapRequest.color = options.map && cli::ColorStandardOutput(options.colorWhen);

  D88Image image;
  cli::ImageSource source;
  int error = 0;
  const cli::ImageOpen opened = cli::OpenImage(image, options.path, &source, &error);
  if (opened != cli::ImageOpen::kOk) {
    Fail(cli::OpenFailureText(opened, cli::ShowPath(options.path), error, false));
    return kExitFailure;
  }
  if (image.GetIoError() != 0) return ReadFailure(image, cli::ShowPath(options.path));
  return List(image, source, options, mapRequest);
}
