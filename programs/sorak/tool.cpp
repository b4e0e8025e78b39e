#include "tool.h"

#include <cli/outputs.h>
#include <cli/writer.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

namespace {

using cli::Warn;

void ReportError(const char* what, const std::string& name, int error) {
  Warn(std::string("sorak: ") + what + " " + name + ": " + cli::ErrorText(error));
}

}  // namespace

void ShowLine(const Line& line, bool quiet) {
  if (quiet && line.kind != LineKind::kMessage) return;
  if (line.kind == LineKind::kProgress) {
    std::printf("%s\n", line.text.c_str());
  } else {
    Warn(line.text);
  }
}

void Show(const Lines& lines, bool quiet) {
  for (const Line& line : lines) ShowLine(line, quiet);
}

namespace {

// The cut's request: the disk, the names as messages show them, and where
// the files go: the built-in plan's files, and any plan's that fit, into
// the one buffer; a larger plan's into a block the result holds, or, when
// the image is held already, each cut just before it is written.
ExtractionRequest RequestFor(const cli::ImageSource& source, const RunOptions& options) {
  ExtractionRequest request;
  request.disk = options.disk;
  request.image = cli::ShowPath(options.image);
  // An empty DIR is no folder: it fails as one that cannot be made.
  if (options.outputDir != nullptr) {
    request.prefix = OutputPath(cli::ShowPath(options.outputDir).c_str(), "");
  }
  request.fileSize = cli::KnownImageSize(source);
  if (options.transfer != nullptr && StorageFor(*options.plan) <= size_t(kTransferBufferSize)) {
    request.storage = options.transfer;
    request.storageSize = size_t(kTransferBufferSize);
  } else if (StorageFor(*options.plan) > size_t(kTransferBufferSize) && source.fromStream) {
    request.deferCut = true;
  }
  return request;
}

// The folder part of a file's path under DIR, "" for none.
std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Why the folder `relative` under DIR cannot hold files: a link or a file
// where a folder of it should be (never followed), or what keeps it from
// being looked at; empty when every part of it is a folder or missing (to
// be made). *missing says whether any part is to be made.
std::string SubFolderProblem(const RunOptions& options, const std::string& relative,
                             bool* missing) {
  *missing = false;
  size_t end = 0;
  while (end != std::string::npos) {
    end = relative.find('/', end + 1);
    const std::string part = relative.substr(0, end);
    const std::string path = OutputPath(options.outputDir, part.c_str());
    errno = 0;
    const cli::FileIdentity name = cli::IdentifyName(path.c_str());
    const std::string shown = cli::ShowPath(path.c_str());
    if (!name.valid) {
      if (errno != ENOENT) return shown + ": " + cli::ErrorText(errno != 0 ? errno : EIO);
      *missing = true;
      return std::string();
    }
    if (name.symlink) return shown + " is a symbolic link";
    if (!name.directory) return shown + " is not a folder";
  }
  return std::string();
}

// Makes the folders under DIR that are missing, parents first; a folder
// that cannot be made, or is no folder once made, gets its problem.
void MakeSubFolders(const RunOptions& options, std::map<std::string, std::string>& problems) {
  for (auto& [relative, problem] : problems) {
    if (!problem.empty()) continue;
    const std::string path = OutputPath(options.outputDir, relative.c_str());
    bool missing = false;
    problem = SubFolderProblem(options, relative, &missing);
    if (!problem.empty() || !missing) continue;
    const int error = MakeOutputDir(path.c_str());
    bool still = false;
    problem = error != 0 ? cli::ShowPath(path.c_str()) + ": " + cli::ErrorText(error)
                         : SubFolderProblem(options, relative, &still);
  }
}

// Nothing is written before every name is known not to be the image or the
// plan, and the folder is there: fills paths and names; returns -1 to go
// on, or the exit status after saying why not.
int CheckOutputs(const ExtractionResult& result, const ExtractionRequest& request,
                 const cli::ImageSource& source, const RunOptions& options,
                 std::vector<std::string>* paths, std::vector<OutputName>* names) {
  // Folders first: a file is looked at only through folders that are no
  // links, so that nothing is written or compared through one.
  std::map<std::string, std::string> folders;
  for (const std::string& folder : options.folders) folders.emplace(folder, std::string());
  for (const ExtractedFile& file : result.files) {
    const std::string folder = FolderPart(file.name);
    if (!folder.empty()) folders.emplace(folder, std::string());
  }
  for (auto& [relative, problem] : folders) {
    bool missing = false;
    problem = SubFolderProblem(options, relative, &missing);
  }
  for (const ExtractedFile& file : result.files) {
    paths->push_back(OutputPath(options.outputDir, file.name.c_str()));
    const std::string folder = FolderPart(file.name);
    if (!folder.empty() && !folders[folder].empty()) {
      OutputName blocked;
      blocked.exists = true;
      blocked.replaceable = false;
      blocked.reason = folders[folder];
      names->push_back(blocked);
      continue;
    }
    names->push_back(InspectOutput(paths->back().c_str(), source.identity, options.planIdentity));
    if (names->back().isImage) {
      Warn("sorak: " + request.image + " is also the output file " + file.shown +
           "; no file written");
      return kExitFailure;
    }
    if (names->back().isPlan) {
      Warn("sorak: " + options.planShown + " is also the output file " + file.shown +
           "; no file written");
      return kExitFailure;
    }
  }
  if (options.outputDir != nullptr) {
    const int error = MakeOutputDir(options.outputDir);
    if (error != 0) {
      Warn("sorak: cannot use " + cli::ShowPath(options.outputDir) + ": " + cli::ErrorText(error));
      return kExitFailure;
    }
  }
  if (!folders.empty()) {
    MakeSubFolders(options, folders);
    for (size_t i = 0; i < result.files.size(); ++i) {
      const std::string folder = FolderPart(result.files[i].name);
      if (folder.empty() || folders[folder].empty() || !(*names)[i].replaceable) continue;
      (*names)[i].replaceable = false;
      (*names)[i].reason = folders[folder];
    }
    for (const auto& [relative, problem] : folders) {
      bool held = false;
      for (const ExtractedFile& file : result.files)
        held = held || FolderPart(file.name) == relative;
      if (!problem.empty() && !held) Warn("sorak: cannot make " + problem);
    }
  }
  return -1;
}

// Writes the cut files through the one writer; each file goes out after
// its own lines, and one cut only now (the image in memory) is cut into
// `one` just before. Returns the exit status.
int WriteCut(D88Image& image, const cli::ImageSource& source, const ExtractionResult& result,
             const ExtractionRequest& request, const RunOptions& options,
             const std::vector<std::string>& paths, const std::vector<OutputName>& names,
             uint8_t* one) {
  cli::OutputsRequest write;
  write.outputs.reserve(result.files.size());
  for (size_t i = 0; i < result.files.size(); ++i) {
    const ExtractedFile& file = result.files[i];
    cli::Output output;
    output.path = paths[i];
    output.shown = file.shown;
    output.now = names[i];
    output.size = file.bytes.size();
    if (request.deferCut) {
      // The image is in memory: its bytes are those planned, read again.
      output.make = [&image, &options, &result, i, one](cli::Output& out) {
        CutPlanned(image, options.plan->files[i], result.planned[i], one);
        out.data = one;
      };
    } else {
      output.data = file.bytes.data();
    }
    write.outputs.push_back(std::move(output));
  }
  write.changed = [&options, &source] { return cli::ImageChanged(options.image, source); };
  // A disk's files lock DIR alone: the one folder every run into it meets first.
  if (options.diskFiles) write.lockOnlyFolderOf = OutputPath(options.outputDir, "x");
  size_t next = 0;
  write.before = [&](size_t i) {
    for (; next < result.lines.size() && result.lines[next].file == int(i); ++next) {
      ShowLine(result.lines[next], options.quiet);
    }
  };
  write.failed = [](size_t, const std::string& why) { Warn("sorak: " + why); };
  const cli::OutputsResult written = cli::WriteOutputs(write);
  if (written.changed) {
    Warn("sorak: " + request.image + " changed while it was read; run again");
    return kExitFailure;
  }
  int status = written.failures > 0 ? kExitFailure : result.Status();
  for (const SyncFailure& failure : written.unsynced) {
    ReportError("cannot sync", cli::ShowPath(failure.folder.c_str()), failure.error);
    status = kExitFailure;
  }
  return status;
}

}  // namespace

int RunExtraction(D88Image& image, const cli::ImageSource& source, const RunOptions& options) {
  const ExtractionRequest request = RequestFor(source, options);
  const ExtractionResult result = Extract(image, *options.plan, request);
  const auto finish = [&](int status) {
    if (!options.quiet && !options.diskChosen && result.diskCount > 1) {
      Warn(MultiDiskNote(request.image, result.diskCount));
    }
    return status;
  };
  if (cli::ImageChanged(options.image, source)) {
    Warn("sorak: " + request.image + " changed while it was read; run again");
    return finish(kExitFailure);
  }
  if (result.outcome != ExtractionOutcome::kFiles) {
    Show(result.lines, false);
    return finish(result.Status());
  }
  // The one file's room, had before anything is written.
  std::unique_ptr<uint8_t[]> one;
  if (request.deferCut) {
    size_t largest = 1;
    for (const ExtractedFile& file : result.files) largest = std::max(largest, file.bytes.size());
    one.reset(new (std::nothrow) uint8_t[largest]);
    if (!one) {
      Warn("sorak: cannot read " + request.image + ": " + cli::ErrorText(ENOMEM));
      return finish(kExitFailure);
    }
  }
  std::vector<std::string> paths;
  std::vector<OutputName> names;
  const int refused = CheckOutputs(result, request, source, options, &paths, &names);
  if (refused >= 0) return finish(refused);
  return finish(WriteCut(image, source, result, request, options, paths, names, one.get()));
}
