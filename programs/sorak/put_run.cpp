#include "put_run.h"

#include <cli/outputs.h>
#include <cli/tree.h>
#include <cli/writer.h>
#include <core/put.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tool.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using cli::Warn;

// Reads one of the plan's files: absent when nothing is at its name; the bytes
// only when it is exactly `length` long (no more than length + 1 are read,
// however large the file says it is).
PutFile ReadInput(const char* path, int64_t length, std::vector<uint8_t>* bytes,
                  cli::FileIdentity* identity) {
  PutFile file;
  errno = 0;
  const cli::FileIdentity name = cli::IdentifyName(path);
  if (!name.valid) {
    if (errno == ENOENT) return file;
    file.state = PutFileState::kUnreadable;
    file.reason = cli::ErrorText(errno != 0 ? errno : EIO);
    return file;
  }
  file.state = PutFileState::kUnreadable;
  // A link is followed, as the image's name is; anything else that is not a
  // regular file is refused before it is opened.
  *identity = cli::IdentifyFile(path);
  if (!identity->valid || !identity->regular) {
    file.reason = identity->valid ? cli::NotRegularReason(*identity)
                                  : cli::ErrorText(errno != 0 ? errno : EIO);
    return file;
  }
  // Never blocks: a FIFO swapped in under the name since the look above
  // reads as empty (or not at all), and so has the wrong size.
  const int error = cli::ReadFileUpTo(path, size_t(length) + 1, bytes);
  if (error != 0) {
    file.reason = cli::ErrorText(error);
    return file;
  }
  const size_t got = bytes->size();
  file.state = PutFileState::kPresent;
  // Past length, the size its status gave (it was not read to its end).
  file.size = got > size_t(length) && identity->size > length ? identity->size : int64_t(got);
  file.bytes = ByteSpan{bytes->data(), bytes->size()};
  return file;
}

// Standard input has no name to look at again; when it is the file that NEW
// named as the run began, a put that replaced NEW since (another put into the
// same image) leaves standard input's own file as it was, so NEW itself must
// still be that file, unchanged.
bool NewReplacedUnderInput(const RunOptions& options, const cli::ImageSource& source,
                           const char* newImage) {
  if (std::strcmp(options.image, "-") != 0 || !source.identity.regular ||
      !cli::SameFile(options.newAtStart, source.identity)) {
    return false;
  }
  const cli::FileIdentity now = cli::IdentifyFile(newImage);
  return !cli::SameFile(now, options.newAtStart) || now.size != options.newAtStart.size ||
         now.modified != options.newAtStart.modified;
}

// Why the folder the files are read from cannot be used, as cutting says it
// of a folder it cannot write into; empty when it can be (or is missing: then
// no file is found in it).
std::string FolderProblem(const char* dir) {
  errno = 0;
  const cli::FileIdentity folder = cli::IdentifyFile(dir);
  if (!folder.valid)
    return errno == ENOENT ? std::string() : cli::ErrorText(errno != 0 ? errno : EIO);
  if (!folder.directory) return cli::ErrorText(ENOTDIR);
#ifndef _WIN32
  // The files are read by name: that needs the right to search the folder.
  if (access(dir, X_OK) != 0) return cli::ErrorText(errno);
#endif
  return std::string();
}

// The put's request: the disk and the names as messages show them.
PutRequest PutRequestFor(const RunOptions& options, const char* newImage) {
  PutRequest request;
  request.disk = options.disk;
  request.diskChosen = options.diskChosen;
  request.image = cli::ShowPath(options.image);
  request.newImage = cli::ShowPath(newImage);
  const bool inFolder = options.outputDir != nullptr;
  request.folder = inFolder ? cli::ShowPath(options.outputDir) : std::string(".");
  if (inFolder) request.prefix = OutputPath(request.folder.c_str(), "");
  return request;
}

// NEW is checked before anything is put: what is there must be replaceable
// and none of the files read. Adds the refusal, if any, to the request.
void CheckNew(const OutputName& now, const char* newImage, const std::vector<PutFile>& files,
              const std::vector<cli::FileIdentity>& identities, const RunOptions& options,
              PutRequest* request) {
  if (!now.replaceable) {
    request->refusals.push_back("sorak: cannot create " + request->newImage + ": " + now.reason);
  } else if (now.isPlan) {
    request->refusals.push_back("sorak: " + request->newImage + " is also the plan file " +
                                options.planShown);
  } else if (now.exists) {
    const cli::FileIdentity target = cli::IdentifyFile(newImage);
    for (size_t i = 0; i < files.size(); ++i) {
      if (files[i].state == PutFileState::kAbsent || !cli::SameFile(target, identities[i])) {
        continue;
      }
      request->refusals.push_back("sorak: " + request->newImage + " is also the input file " +
                                  request->prefix + options.plan->files[i].path);
      break;
    }
  }
}

// Writes the ready new image through the one writer, as cutting writes
// its files; the lines wait until NEW is in place. The writer's lock comes
// before its changed-image check: a second put into the image itself waits
// for the first, then finds the image changed, rather than undo the first's
// edits.
int WriteNew(cli::ImageSource& source, const RunOptions& options, const char* newImage,
             const OutputName& now, const PutResult& result, const PutRequest& request) {
  cli::OutputsRequest write;
  cli::Output output;
  output.path = newImage;
  output.shown = request.newImage;
  output.now = now;
  output.data = source.bytes.data();
  output.size = source.bytes.size();
  write.outputs.push_back(std::move(output));
  write.changed = [&] {
    return cli::ImageChanged(options.image, source) ||
           NewReplacedUnderInput(options, source, newImage);
  };
  std::string why;
  write.failed = [&why](size_t, const std::string& words) { why = "sorak: " + words; };
  const cli::OutputsResult written = cli::WriteOutputs(write);
  if (written.changed) {
    Show(PutNotWritten(result, request,
                       "sorak: " + request.image + " changed while it was read; run again"),
         options.quiet);
    return kExitFailure;
  }
  if (written.failures > 0) {
    Show(PutNotWritten(result, request, why), options.quiet);
    return kExitFailure;
  }
  Show(result.lines, options.quiet);
  Show(PutWritten(result, request), options.quiet);
  int status = result.status;
  for (const SyncFailure& sync : written.unsynced) {
    Warn("sorak: cannot sync " + cli::ShowPath(sync.folder.c_str()) + ": " +
         cli::ErrorText(sync.error));
    status = kExitFailure;
  }
  return status;
}

// A disk's own files are those found in the folder's tree: a link there
// is not followed, and a file the disk does not hold is left out with a
// note (the image and NEW, which may lie in the folder, are no such
// file). false after saying why when the tree cannot be read.
bool ReadTree(const RunOptions& options, const cli::ImageSource& source, const char* newImage,
              const PutRequest& request, std::set<std::string>* found, Lines* notes) {
  const char* dir = options.outputDir != nullptr ? options.outputDir : ".";
  std::vector<std::string> tree;
  std::string problem;
  if (!cli::ListTree(dir, &tree, &problem)) {
    Warn("sorak: cannot read " + problem);
    Warn(NothingWritten(request.newImage));
    return false;
  }
  found->insert(tree.begin(), tree.end());
  std::set<std::string> held;
  for (const plans::File& file : options.plan->files) held.insert(file.path);
  const cli::FileIdentity target = cli::IdentifyFile(newImage);
  for (const std::string& path : tree) {
    if (held.count(path) != 0) continue;
    const cli::FileIdentity there = cli::IdentifyFile(OutputPath(dir, path.c_str()).c_str());
    if (cli::SameFile(there, source.identity) || cli::SameFile(there, target)) continue;
    notes->push_back(Line{LineKind::kNote, -1,
                          "sorak: note: " + request.prefix + cli::ShowPath(path.c_str()) +
                              " is not on the disk; left out"});
  }
  return true;
}

}  // namespace

int RunPut(D88Image& image, cli::ImageSource& source, const RunOptions& options,
           const char* newImage) {
  PutRequest request = PutRequestFor(options, newImage);
  if (options.outputDir != nullptr) {
    const std::string problem = FolderProblem(options.outputDir);
    if (!problem.empty()) {
      Warn("sorak: cannot use " + request.folder + ": " + problem);
      Warn(NothingWritten(request.newImage));
      return kExitFailure;
    }
  }
  const plans::Plan& plan = *options.plan;
  const size_t count = plan.files.size();
  // A disk's own files are those found in the folder's tree: a link there
  // is not followed, and a file the disk does not hold is left out.
  std::set<std::string> found;
  Lines notes;
  if (options.diskFiles && !ReadTree(options, source, newImage, request, &found, &notes)) {
    return kExitFailure;
  }
  std::vector<PutFile> files;
  std::vector<std::vector<uint8_t>> contents(count);
  std::vector<cli::FileIdentity> identities(count);
  for (size_t i = 0; i < count; ++i) {
    const plans::File& file = plan.files[i];
    const std::string path = OutputPath(options.outputDir, file.path.c_str());
    if (options.diskFiles && found.count(file.path) == 0) {
      files.push_back(PutFile());
      continue;
    }
    files.push_back(ReadInput(path.c_str(), file.length, &contents[i], &identities[i]));
  }
  const OutputName now = InspectOutput(newImage, cli::FileIdentity(), options.planIdentity);
  CheckNew(now, newImage, files, identities, options, &request);

  PutResult result = Put(image, source.bytes.data(), source.bytes.size(), plan, files, request);
  result.lines.insert(result.lines.begin(), notes.begin(), notes.end());
  // The lines of a put that is ready wait until NEW is in place: they say
  // what was put, and nothing is put if NEW cannot be written.
  if (!result.ready) {
    Show(result.lines, options.quiet);
    return result.status;
  }
  return WriteNew(source, options, newImage, now, result, request);
}
