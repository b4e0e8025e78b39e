// The tools' two standard streams: diagnostics kept in order with the
// progress lines they follow, and a standard output whose failure is
// reported rather than lost at exit.
//
// Failures: Warn reports none (a failed flush of standard output stays in
// the stream's error state for FinishStandardOutput to find; standard
// error has nowhere to report its own); FinishStandardOutput says what
// failed. Cost: a flush of standard output each.
#ifndef SORAK_CLI_STANDARD_OUTPUT_H
#define SORAK_CLI_STANDARD_OUTPUT_H

#include <string>

namespace cli {

// Flushes standard output, then writes line and a line end to standard
// error, so that each message stays right after the progress line it
// belongs to.
void Warn(const std::string& line);

// Flushes and closes standard output; false after printing
// "PROGRAM: cannot write standard output: REASON" if anything failed.
bool FinishStandardOutput(const char* program);

}  // namespace cli

#endif  // SORAK_CLI_STANDARD_OUTPUT_H
