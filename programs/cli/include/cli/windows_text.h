// Text as Windows passes it: its command line and file names are wide
// (UTF-16), while the tools hold every argument and path as UTF-8 bytes,
// so that Japanese names reach the files they name. Elsewhere arguments
// are taken as the bytes they are.
//
// Failures: none reported (see each call). Cost: one conversion of the
// command line at start-up; one per path handed to a wide call.
#ifndef SORAK_CLI_WINDOWS_TEXT_H
#define SORAK_CLI_WINDOWS_TEXT_H

#include <string>

namespace cli {

// The arguments as UTF-8: on Windows taken from the wide command line
// (valid for the whole run; argv itself when the command line cannot be
// split), elsewhere argv itself.
char** Utf8Arguments(int* argc, char** argv);

#ifdef _WIN32
// A UTF-8 path as Windows' wide calls take it; bytes that are not UTF-8
// are taken in the system's code page (empty when even that fails).
std::wstring Widen(const char* utf8);
// A wide name as UTF-8 (empty when it cannot be converted).
std::string Narrow(const wchar_t* wide);
#endif

}  // namespace cli

#endif  // SORAK_CLI_WINDOWS_TEXT_H
