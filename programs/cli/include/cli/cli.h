// What both tools share at their edge, in one include: the command line
// (arguments.h), colour on standard output (color.h), names shown safely (show.h), the process's
// start (process.h), UTF-8 text on Windows (windows_text.h), the standard streams
// (standard_output.h), what a file is and whether it changed (identity.h), reading files and
// streams (stream.h), and opening an image from a file or a stream (image_source.h). Each header
// says what its calls do, how they fail and what they cost.
#ifndef SORAK_CLI_CLI_H
#define SORAK_CLI_CLI_H

#include <cli/arguments.h>
#include <cli/color.h>
#include <cli/identity.h>
#include <cli/image_source.h>
#include <cli/process.h>
#include <cli/show.h>
#include <cli/standard_output.h>
#include <cli/stream.h>
#include <cli/windows_text.h>

#endif  // SORAK_CLI_CLI_H
