// Whether a tool colours what it writes to standard output: --color=WHEN
// as GNU tools take it, and the NO_COLOR convention for the default.
//
// Failures: none reported; where colour cannot be had (a Windows console
// that does not take escapes) the answer is no colour.
// Cost: a system call or two, once a run.
#ifndef SORAK_CLI_COLOR_H
#define SORAK_CLI_COLOR_H

namespace cli {

enum class ColorWhen { kAuto, kAlways, kNever };

// "auto", "always" or "never" (a null text, --color alone, is "always");
// false for anything else, *when then untouched.
bool ParseColorWhen(const char* text, ColorWhen* when);

// Whether to write colour to standard output: never for kNever; for kAuto
// only when standard output is a terminal and NO_COLOR is unset or empty;
// always for kAlways. On a Windows console its escape processing is
// switched on, and where that fails the answer is false.
bool ColorStandardOutput(ColorWhen when);

}  // namespace cli

#endif  // SORAK_CLI_COLOR_H
