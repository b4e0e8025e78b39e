// Names as the tools' messages show them: a path given on the command line
// or found on the disk may hold any byte, and a control byte written out
// as it is could move the cursor, recolour the terminal or forge a line.
// Never fails; costs one pass over the name.
#ifndef SORAK_CLI_SHOW_H
#define SORAK_CLI_SHOW_H

#include <string>

namespace cli {

// The path as messages show it: bytes below 0x20 and 0x7F as \xHH, every
// other byte (UTF-8, Shift-JIS) as it is.
std::string ShowPath(const char* path);

}  // namespace cli

#endif  // SORAK_CLI_SHOW_H
