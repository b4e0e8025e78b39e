// A plan named on a tool's command line, read and parsed: "builtin", "-"
// for standard input, or a path. sorak cuts and puts by it, d88info maps
// it; both read it here, so both refuse a plan in the same words.
//
// Failures: LoadPlan prints nothing; it returns the line to print.
// Cost: reads at most kMaxPlanBytes + 1 bytes, then one parse.
// Threads: none of its own; standard input is read by whoever calls it.
#ifndef SORAK_CLI_PLAN_FILE_H
#define SORAK_CLI_PLAN_FILE_H

#include <cli/cli.h>
#include <plans/plan_text.h>

#include <string>

namespace plans {

// A plan named on the command line, read and parsed.
struct PlanSource {
  bool builtin = true;         // "builtin": the built-in plan (plan below unused)
  Plan plan;                   // the files of a plan given as text
  std::string shown;           // its name as messages show it ("-" for standard input)
  cli::FileIdentity identity;  // of its file (for "-", standard input's open file)
};

// Reads and parses the plan `arg` names: "builtin", "-" for standard input,
// or a path (a file called builtin is ./builtin). Returns true with *out
// set; false with *fault the line to print, `program` first: "PROGRAM:
// cannot read PLAN: REASON", "PROGRAM: PLAN: larger than 1 MiB",
// "PROGRAM: PLAN:LINE: WHAT" or "PROGRAM: PLAN: WHAT".
bool LoadPlan(const char* program, const char* arg, PlanSource* out, std::string* fault);

// LoadPlan for a program's --plan: on a fault, its line is printed on
// standard error (after standard output is flushed, so that the two stay
// in order) and false returned.
bool LoadPlanOption(const char* program, const char* arg, PlanSource* out);

// The plan a run follows: the built-in one for "builtin", else the text's.
inline const Plan& PlanOf(const PlanSource& source) {
  return source.builtin ? Builtin() : source.plan;
}

}  // namespace plans

#endif  // SORAK_CLI_PLAN_FILE_H
