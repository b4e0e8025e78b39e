// What both programs say and check alike at their edge, so that it exists
// once: the version text, wrong use and its Try line, the checks of
// --plan's value, and the words for an image that could not be opened.
// Each function that prints writes standard error (or, for the version,
// returns the text); none fails.
#ifndef SORAK_CLI_PROGRAM_H
#define SORAK_CLI_PROGRAM_H

#include <cli/image_source.h>
#include <core/status.h>

#include <string>

namespace cli {

// "PROGRAM VERSION", the copyright and the licence, a line each.
std::string VersionText(const char* program);

// Wrong use: "PROGRAM: MESSAGE", then the line that points to --help;
// returns kExitFailure.
int WrongUse(const char* program, const std::string& message);

// The usage line, then the line that points to --help; returns
// kExitFailure.
int UsageFailure(const char* program, const char* usage);

// The wrong use of --plan=ARGUMENT when `given` is the plan named before
// it (null for none): "--plan given twice", "--plan needs a file name", or
// null when it may be taken.
const char* PlanOptionFault(const char* given, const char* argument);

// Whether the plan (null for none) and the image are both standard input.
bool BothStandardInput(const char* plan, const char* image);

// What OpenImage's failure says after "PROGRAM: ": "cannot open IMAGE:
// REASON", "cannot read IMAGE: REASON", "IMAGE: larger than 1 GiB" (read
// whole: "..." alone; else "... on a stream that cannot seek") or "IMAGE:
// not enough memory to read the image"; empty for kOk.
std::string OpenFailureText(ImageOpen opened, const std::string& shown, int error, bool whole);

}  // namespace cli

#endif  // SORAK_CLI_PROGRAM_H
