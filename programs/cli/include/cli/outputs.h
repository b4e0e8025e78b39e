// The one way a program writes what it made: a run's outputs (several cut
// files, or one new image) written in order through one OutputSet, with
// every guarantee of the writer (writer.h): each output its old content or
// its whole new one, flushed; every folder locked from before the check
// that the run's inputs are unchanged to the last rename, and synced once
// after. The bytes are made before (data) or just before each output is
// written (make), so a run need hold no more than one output it makes late.
//
// Calling order: look at each output's name with InspectOutput and refuse
// what must not be written over (the image, the plan, an input) first;
// then one WriteOutputs. It prints nothing: it hands each failure's words
// to the request's `failed`, and says what happened in its result.
//
// Threads: as OutputSet: one at a time per process.
#ifndef SORAK_CLI_OUTPUTS_H
#define SORAK_CLI_OUTPUTS_H

#include <cli/writer.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cli {

// One output of a run.
struct Output {
  std::string path;   // where it goes
  std::string shown;  // its name as messages show it
  OutputName now;     // what InspectOutput saw there
  const uint8_t* data = nullptr;
  size_t size = 0;
  // When set, makes the bytes just before they are written (into room of
  // the caller's), setting data and size.
  std::function<void(Output&)> make;
};

struct OutputsRequest {
  std::vector<Output> outputs;
  // Asked once every output's folder is locked, before the first write:
  // true when an input changed since it was read, and nothing is written.
  std::function<bool()> changed;
  // Called with each output's index just before it is written (its lines).
  std::function<void(size_t)> before;
  // Called with an output's index and the words of why it was not
  // written, after "PROGRAM: ".
  std::function<void(size_t, const std::string&)> failed;
  // When not empty, only the folder of this path is locked (a disk's files
  // in their sub-folders: see OutputSet::LockOnlyFolderOf).
  std::string lockOnlyFolderOf;
};

struct OutputsResult {
  bool changed = false;               // an input changed: nothing was written
  size_t failures = 0;                // outputs not written
  std::vector<SyncFailure> unsynced;  // folders whose sync after the renames failed
};

// Writes the outputs as described above; never throws.
OutputsResult WriteOutputs(OutputsRequest& request);

// The words of a failed replace of `shown`, after "PROGRAM: ": "cannot
// create NAME: REASON", "cannot write NAME: REASON", "cannot sync FOLDER:
// REASON" or "cannot replace NAME: it is read-only".
std::string WriteFailureText(WriteFailure failure, const std::string& shown,
                             const std::string& path, int error);

}  // namespace cli

#endif  // SORAK_CLI_OUTPUTS_H
