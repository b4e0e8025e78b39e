/*
 * Replaces a batch of output files through one OutputSet and words each failure as a line of text.
 * WriteOutputs enters the folders, asks whether anything changed, then works through the outputs
 * in request order. An output that fails is counted and reported, and the rest still go ahead;
 * folder sync errors come back apart, in unsynced.
 */
#include <cli/identity.h>
#include <cli/outputs.h>
#include <cli/show.h>

namespace cli {

std::string WriteFailureText(WriteFailure failure, const std::string& shown,
                             const std::string& path, int error) {
  switch (failure) {
    case WriteFailure::kNone:
      return std::string();
    case WriteFailure::kCreate:
      return "cannot create " + shown + ": " + ErrorText(error);
    case WriteFailure::kWrite:
      return "cannot write " + shown + ": " + ErrorText(error);
    case WriteFailure::kSync:
      // The folder is what failed to sync, so it is named here: OutputFolder gives "out" for
      // "out/a.img" and "." for a bare name.
      return "cannot sync " + ShowPath(OutputFolder(path.c_str()).c_str()) + ": " +
             ErrorText(error);
    case WriteFailure::kReadOnly:
      return "cannot replace " + shown + ": it is read-only";
  }
  return std::string();
}

OutputsResult WriteOutputs(OutputsRequest& request) {
  OutputsResult result;
  OutputSet set;
  // Must come before the Hold calls: whether a folder is locked is decided when it is first
  // entered.
  if (!request.lockOnlyFolderOf.empty()) set.LockOnlyFolderOf(request.lockOnlyFolderOf.c_str());
  // The lock before the check: a second run into the same folder waits for
  // the first, then finds what the first changed, rather than undo it.
  for (const Output& output : request.outputs) set.Hold(output.path.c_str());
  if (request.changed && request.changed()) {
    result.changed = true;
    return result;
  }
  for (size_t i = 0; i < request.outputs.size(); ++i) {
    Output& output = request.outputs[i];
    if (request.before) request.before(i);
    if (!output.now.replaceable) {
      ++result.failures;
      if (request.failed)
        request.failed(i, "cannot create " + output.shown + ": " + output.now.reason);
      continue;
    }
    // Called before data and size are read below, and skipped for an output that cannot be
    // replaced.
    if (output.make) output.make(output);
    int error = 0;
    const WriteFailure failure =
        set.Replace(output.path.c_str(), output.data, output.size, &error, &output.now);
    if (failure != WriteFailure::kNone) {
      ++result.failures;
      if (request.failed)
        request.failed(i, WriteFailureText(failure, output.shown, output.path, error));
    }
  }
  result.unsynced = set.Finish();
  return result;
}

}  // namespace cli
