// The command line both tools take: options parsed the GNU way, the "Try"
// line that follows a wrong use, and disk numbers.
//
// Failures: a wrong option is reported on standard error, under the
// program's name, with the C library's words, and the parse returns false;
// nothing else here prints. Cost: one pass over argv, each long option
// compared once with every option the tool knows.
#ifndef SORAK_CLI_ARGUMENTS_H
#define SORAK_CLI_ARGUMENTS_H

#include <vector>

namespace cli {

// One option a tool takes: its long name (without "--"), its short letter
// (0 for none), whether it takes an argument, and the id the parse reports.
// An optional argument is given only as --name=value (as GNU tools take
// --color): --name alone has none, and the next word stays an operand.
struct Option {
  const char* longName;
  char shortName;
  bool hasArgument;
  int id;
  bool optionalArgument = false;
};

struct ParsedOption {
  int id;
  const char* argument;  // nullptr for an option without one (or given none)
};

struct CommandLine {
  std::vector<ParsedOption> options;  // in command-line order
  std::vector<const char*> operands;  // everything that is not an option
};

// Parses argv the GNU way: options before or after operands, --name=value
// and --name value, -xVALUE and -x VALUE, bundled flags (-qd1), unambiguous
// prefixes of long names, "--" ends the options, "-" is an operand. On a
// wrong option prints the C library's message and the "Try" line to
// standard error (with `program` as the name) and returns false.
bool ParseCommandLine(const char* program, int argc, char** argv,
                      const std::vector<Option>& options, CommandLine* out);

// "Try 'PROGRAM --help' for more information." on standard error.
void PrintTryHelp(const char* program);

// A disk number: one or more decimal digits, value 0 to 63; false otherwise
// (*index then untouched).
bool ParseDiskNumber(const char* text, int* index);

}  // namespace cli

#endif  // SORAK_CLI_ARGUMENTS_H
