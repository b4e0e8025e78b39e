// The state both tools start from, whatever their parent left them:
// descriptors 0 to 2 open, signals that would end the process on a failed
// write ignored, and a console that shows UTF-8.
//
// Failures: none reported; a step that fails leaves the process as it was
// given. Cost: one poll and at most three opens.
#ifndef SORAK_CLI_PROCESS_H
#define SORAK_CLI_PROCESS_H

namespace cli {

// Start-up for both tools: descriptors 0, 1 and 2 that are closed are
// opened on the null device (so no output file can land on them); SIGPIPE
// and SIGXFSZ are ignored (a broken pipe or a size limit becomes an error
// of the write, not a death); on Windows the console shows UTF-8. Call it
// first, before anything is opened or written.
void PrepareProcess();

}  // namespace cli

#endif  // SORAK_CLI_PROCESS_H
