#include "make_run.h"

#include <cli/cli.h>
#include <cli/outputs.h>
#include <cli/program.h>
#include <cli/writer.h>
#include <core/status.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using cli::Warn;

const char kPrefix[] = "d88make: ";

// An input read whole: an image, or a raw one.
struct Opened {
  const char* path = nullptr;
  std::string shown;
  cli::ImageSource source;
};

// What a run that writes NEW knows of it from before its inputs were read.
struct NewTarget {
  const char* path = nullptr;
  std::string shown;
  cli::FileIdentity atStart;  // what NEW named before the inputs were read
};

NewTarget TargetOf(const MakeOptions& options) {
  NewTarget target;
  target.path = options.newImage;
  target.shown = cli::ShowPath(options.newImage);
  target.atStart = cli::IdentifyFile(options.newImage);
  return target;
}

std::string NothingWritten(const NewTarget& target) {
  return kPrefix + std::string("nothing written to ") + target.shown;
}

// Each line after "d88make: ", then the line that ends every refusal.
int Refuse(const std::vector<std::string>& faults, const std::string& last) {
  for (const std::string& fault : faults) Warn(kPrefix + fault);
  Warn(last);
  return kExitFailure;
}

// Reads `path` whole into *in (through the reader, which is then open over
// its bytes); false after saying why not, with `last` after it.
bool OpenInput(D88Image& reader, const char* path, Opened* in, const std::string& last) {
  in->path = path;
  in->shown = cli::ShowPath(path);
  int error = 0;
  const cli::ImageOpen opened = cli::OpenImage(reader, path, &in->source, &error, true);
  if (opened == cli::ImageOpen::kOk) return true;
  Refuse({cli::OpenFailureText(opened, in->shown, error, true)}, last);
  return false;
}

// Standard input has no name to look at again: when it is the file NEW
// named as the run began, another run's replace of NEW since leaves
// standard input's file as it was, so NEW itself must still be that file,
// unchanged (as a put into its own image checks it).
bool NewReplacedUnderInput(const Opened& in, const NewTarget& target) {
  if (std::strcmp(in.path, "-") != 0 || !in.source.identity.regular ||
      !cli::SameFile(target.atStart, in.source.identity)) {
    return false;
  }
  const cli::FileIdentity now = cli::IdentifyFile(target.path);
  return !cli::SameFile(now, target.atStart) || now.size != target.atStart.size ||
         now.modified != target.atStart.modified;
}

// The input that changed since it was read, null for none.
const Opened* ChangedInput(const std::vector<const Opened*>& inputs, const NewTarget& target) {
  for (const Opened* in : inputs) {
    if (cli::ImageChanged(in->path, in->source) || NewReplacedUnderInput(*in, target)) return in;
  }
  return nullptr;
}

void ShowNotes(const std::vector<std::string>& notes, bool quiet) {
  if (quiet) return;
  for (const std::string& note : notes) Warn(kPrefix + std::string("note: ") + note);
}

// Writes the image made as NEW through the one writer: its folder locked
// before the inputs are checked unchanged, NEW its old content or the
// whole new image. The notes wait until NEW is in place. The exit status.
int WriteNew(const MakeOptions& options, const NewTarget& target, const uint8_t* data, size_t size,
             const std::vector<const Opened*>& inputs, const make::Made& made) {
  cli::OutputsRequest write;
  cli::Output output;
  output.path = target.path;
  output.shown = target.shown;
  output.now = InspectOutput(target.path, cli::FileIdentity());
  output.data = data;
  output.size = size;
  write.outputs.push_back(std::move(output));
  const Opened* changed = nullptr;
  write.changed = [&] {
    changed = ChangedInput(inputs, target);
    return changed != nullptr;
  };
  std::string why;
  write.failed = [&why](size_t, const std::string& words) { why = words; };
  const cli::OutputsResult written = cli::WriteOutputs(write);
  const std::vector<std::string> last = {made.lastNote};
  if (written.changed || written.failures > 0) {
    Warn(kPrefix +
         (written.changed ? changed->shown + " changed while it was read; run again" : why));
    if (!made.lastNote.empty()) ShowNotes(last, options.quiet);
    Warn(NothingWritten(target));
    return kExitFailure;
  }
  ShowNotes(made.notes, options.quiet);
  if (!options.quiet) std::printf("wrote %s\n", target.shown.c_str());
  if (!made.lastNote.empty()) ShowNotes(last, options.quiet);
  int status = kExitSuccess;
  for (const SyncFailure& sync : written.unsynced) {
    Warn(kPrefix + std::string("cannot sync ") + cli::ShowPath(sync.folder.c_str()) + ": " +
         cli::ErrorText(sync.error));
    status = kExitFailure;
  }
  return status;
}

// A made image written as NEW, or the reasons it was not made.
int Finish(const MakeOptions& options, const NewTarget& target, const make::Made& made,
           const std::vector<const Opened*>& inputs) {
  if (!made.ok) return Refuse(made.faults, NothingWritten(target));
  return WriteNew(options, target, made.bytes.data(), made.bytes.size(), inputs, made);
}

int RunBlank(D88Image& reader, const MakeOptions& options) {
  const NewTarget target = TargetOf(options);
  return Finish(options, target,
                options.fsGiven ? make::MakeBlankFileSystem(reader, options.geometry,
                                                            options.header, options.fs)
                                : make::MakeBlank(reader, options.geometry, options.header),
                {});
}

int RunRaw(D88Image& reader, const MakeOptions& options) {
  const NewTarget target = TargetOf(options);
  Opened raw;
  if (!OpenInput(reader, options.raw, &raw, NothingWritten(target))) return kExitFailure;
  const make::Made made =
      make::MakeFromRaw(reader, options.geometry, options.header, raw.source.bytes.data(),
                        raw.source.bytes.size(), raw.shown);
  return Finish(options, target, made, {&raw});
}

int RunMerge(D88Image& reader, const MakeOptions& options) {
  const NewTarget target = TargetOf(options);
  std::vector<Opened> opened(options.inputs.size());
  std::vector<const Opened*> inputs;
  std::vector<make::Input> images;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    if (!OpenInput(reader, options.inputs[i], &opened[i], NothingWritten(target))) {
      return kExitFailure;
    }
    inputs.push_back(&opened[i]);
    images.push_back(
        make::Input{opened[i].shown, opened[i].source.bytes.data(), opened[i].source.bytes.size()});
  }
  return Finish(options, target, make::Merge(reader, images), inputs);
}

int RunFrom(D88Image& reader, const MakeOptions& options) {
  const NewTarget target = TargetOf(options);
  Opened in;
  if (!OpenInput(reader, options.from, &in, NothingWritten(target))) return kExitFailure;
  // The image's own bytes become NEW's, changed in place.
  uint8_t* bytes = in.source.bytes.data();
  const size_t size = in.source.bytes.size();
  const make::Made made = make::EditHeader(reader, bytes, size, options.disk, options.diskChosen,
                                           options.header, in.shown);
  if (!made.ok) return Refuse(made.faults, NothingWritten(target));
  return WriteNew(options, target, bytes, size, {&in}, made);
}

// The names of a split's files; -1 to go on, or the exit status after
// refusing a name that reaches the image (nothing is written then).
int SplitOutputs(const MakeOptions& options, const Opened& in, const make::Split& split,
                 std::vector<cli::Output>* outputs) {
  const std::string none = kPrefix + std::string("no file written");
  for (size_t k = 0; k < split.disks.size(); ++k) {
    cli::Output output;
    output.path = OutputPath(options.outputDir, make::SplitName(in.path, int(k)).c_str());
    output.shown = cli::ShowPath(output.path.c_str());
    output.now = InspectOutput(output.path.c_str(), in.source.identity);
    if (output.now.isImage) {
      return Refuse({in.shown + " is also the output file " + output.shown}, none);
    }
    output.data = in.source.bytes.data() + split.disks[k].offset;
    output.size = split.disks[k].size;
    outputs->push_back(std::move(output));
  }
  if (options.outputDir != nullptr) {
    const int error = MakeOutputDir(options.outputDir);
    if (error != 0) {
      return Refuse(
          {"cannot use " + cli::ShowPath(options.outputDir) + ": " + cli::ErrorText(error)}, none);
    }
  }
  return -1;
}

// One image a disk, written as cutting writes its set: under the folder's
// lock, each file whole or as it was, the others written when one fails.
int RunSplit(D88Image& reader, const MakeOptions& options) {
  const std::string none = kPrefix + std::string("no file written");
  Opened in;
  if (!OpenInput(reader, options.inputs[0], &in, none)) return kExitFailure;
  const make::Split split = make::SplitDisks(
      reader, make::Input{in.shown, in.source.bytes.data(), in.source.bytes.size()});
  if (!split.ok) return Refuse(split.faults, none);
  cli::OutputsRequest write;
  const int refused = SplitOutputs(options, in, split, &write.outputs);
  if (refused >= 0) return refused;
  write.changed = [&in] { return cli::ImageChanged(in.path, in.source); };
  std::vector<std::string> failures(write.outputs.size());
  write.failed = [&failures](size_t i, const std::string& words) { failures[i] = words; };
  const cli::OutputsResult written = cli::WriteOutputs(write);
  if (written.changed) {
    return Refuse({in.shown + " changed while it was read; run again"}, none);
  }
  ShowNotes(split.notes, options.quiet);
  for (size_t k = 0; k < write.outputs.size(); ++k) {
    if (!failures[k].empty()) {
      Warn(kPrefix + failures[k]);
    } else if (!options.quiet) {
      std::printf("wrote %s\n", write.outputs[k].shown.c_str());
    }
  }
  int status = written.failures > 0 ? kExitFailure : kExitSuccess;
  for (const SyncFailure& sync : written.unsynced) {
    Warn(kPrefix + std::string("cannot sync ") + cli::ShowPath(sync.folder.c_str()) + ": " +
         cli::ErrorText(sync.error));
    status = kExitFailure;
  }
  return status;
}

}  // namespace

int RunMake(D88Image& reader, const MakeOptions& options) {
  switch (options.mode) {
    case Mode::kBlank:
      return RunBlank(reader, options);
    case Mode::kRaw:
      return RunRaw(reader, options);
    case Mode::kMerge:
      return RunMerge(reader, options);
    case Mode::kSplit:
      return RunSplit(reader, options);
    case Mode::kFrom:
      return RunFrom(reader, options);
    case Mode::kNone:
    case Mode::kPrintRawPlan:
      break;
  }
  return kExitFailure;
}
