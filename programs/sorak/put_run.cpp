#include "put_run.h"

#include <cli/outputs.h>
#include <cli/tree.h>
#include <cli/writer.h>
#include <core/files_put.h>
#include <core/put.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// The date new entries get: SOURCE_DATE_EPOCH when it is set (so that a
// build that makes an image makes the same bytes each time), else the
// file's own modification time. false after saying why for a value that
// is no count of seconds.
bool SourceDate(bool* set, int64_t* seconds) {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  *set = value != nullptr;
  if (!*set) return true;
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(value, &end, 10);
  if (*value == '\0' || *end != '\0' || errno != 0 || parsed < 0) {
    Warn("sorak: SOURCE_DATE_EPOCH is not a count of seconds: '" + cli::ShowPath(value) + "'");
    return false;
  }
  *seconds = int64_t(parsed);
  return true;
}

// The files of the folder's tree, each read whole (a link there is not
// followed; the image and NEW, which may lie in the folder, are no file
// of it). A file larger than the image cannot fit its disk: no more than
// the image and one byte of it are read. false after saying why when the
// tree cannot be read or SOURCE_DATE_EPOCH is not a date.
bool ReadHostFiles(const RunOptions& options, const cli::ImageSource& source, const char* newImage,
                   const PutRequest& request, std::vector<HostFile>* files,
                   std::vector<std::vector<uint8_t>>* contents) {
  bool dated = false;
  int64_t date = 0;
  if (!SourceDate(&dated, &date)) {
    Warn(NothingWritten(request.newImage));
    return false;
  }
  const char* dir = options.outputDir != nullptr ? options.outputDir : ".";
  std::vector<std::string> tree;
  std::string problem;
  if (!cli::ListTree(dir, &tree, &problem)) {
    Warn("sorak: cannot read " + problem);
    Warn(NothingWritten(request.newImage));
    return false;
  }
  const cli::FileIdentity target = cli::IdentifyFile(newImage);
  contents->resize(tree.size());
  for (size_t i = 0; i < tree.size(); ++i) {
    const std::string path = OutputPath(dir, tree[i].c_str());
    errno = 0;
    const cli::FileIdentity there = cli::IdentifyFile(path.c_str());
    if (cli::SameFile(there, source.identity) || cli::SameFile(there, target)) continue;
    HostFile file;
    file.path = tree[i];
    file.shown = request.prefix + cli::ShowPath(tree[i].c_str());
    file.time = dated ? date : cli::ModifiedSeconds(there);
    if (!there.valid || !there.regular) {
      file.state = PutFileState::kUnreadable;
      file.reason =
          there.valid ? cli::NotRegularReason(there) : cli::ErrorText(errno != 0 ? errno : EIO);
      files->push_back(std::move(file));
      continue;
    }
    std::vector<uint8_t>& bytes = (*contents)[i];
    const int error = cli::ReadFileUpTo(path.c_str(), source.bytes.size() + 1, &bytes);
    if (error != 0) {
      file.state = PutFileState::kUnreadable;
      file.reason = cli::ErrorText(error);
    } else {
      file.size = bytes.size() > source.bytes.size() && there.size > int64_t(bytes.size())
                      ? there.size
                      : int64_t(bytes.size());
      file.bytes = ByteSpan{bytes.data(), bytes.size()};
    }
    files->push_back(std::move(file));
  }
  return true;
}

// sorak --files --put: DIR's files written through the disk's own file
// system (core/files_put.h), NEW written as a plan's put writes it.
int RunFilesPut(D88Image& image, cli::ImageSource& source, const RunOptions& options,
                const char* newImage, const PutRequest& base) {
  FilesPutRequest request;
  request.put = base;
  request.forced = options.fs;
  request.deletes = options.deletes;
  request.type = options.newType;
  request.force = options.force;
  request.dryRun = options.dryRun;
  std::vector<HostFile> files;
  std::vector<std::vector<uint8_t>> contents;
  if (!ReadHostFiles(options, source, newImage, request.put, &files, &contents)) {
    return kExitFailure;
  }
  const OutputName now = InspectOutput(newImage, cli::FileIdentity(), options.planIdentity);
  if (!now.replaceable) {
    request.put.refusals.push_back("sorak: cannot create " + request.put.newImage + ": " +
                                   now.reason);
  }
  PutResult result = PutDiskFiles(image, source.bytes.data(), source.bytes.size(), files, request);
  if (!result.ready) {
    Show(result.lines, options.quiet);
    return result.status;
  }
  return WriteNew(source, options, newImage, now, result, request.put);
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
  if (options.diskFiles) return RunFilesPut(image, source, options, newImage, request);
  const plans::Plan& plan = *options.plan;
  const size_t count = plan.files.size();
  std::vector<PutFile> files;
  std::vector<std::vector<uint8_t>> contents(count);
  std::vector<cli::FileIdentity> identities(count);
  for (size_t i = 0; i < count; ++i) {
    const plans::File& file = plan.files[i];
    const std::string path = OutputPath(options.outputDir, file.path.c_str());
    files.push_back(ReadInput(path.c_str(), file.length, &contents[i], &identities[i]));
  }
  const OutputName now = InspectOutput(newImage, cli::FileIdentity(), options.planIdentity);
  CheckNew(now, newImage, files, identities, options, &request);

  PutResult result = Put(image, source.bytes.data(), source.bytes.size(), plan, files, request);
  // The lines of a put that is ready wait until NEW is in place: they say
  // what was put, and nothing is put if NEW cannot be written.
  if (!result.ready) {
    Show(result.lines, options.quiet);
    return result.status;
  }
  return WriteNew(source, options, newImage, now, result, request);
}
