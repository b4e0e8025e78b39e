// What both tools share at their edge, in one include: the command line
// (arguments.h), colour on standard output (color.h), names shown safely (show.h), the process's
// start (process.h), UTF-8 text on Windows (windows_text.h), the standard streams
// (standard_output.h), what a file is and whether it changed (identity.h), reading files and
// streams (stream.h), and opening an image from a file or a stream (image_source.h). Each header
// says what its calls do, how they fail and what they cost.
#ifndef SORAK_CLI_CLI_H
#define SORAK_CLI_CLI_H

#include "arguments.h"
#include "color.h"
#include "identity.h"
#include "image_source.h"
#include "process.h"
#include "show.h"
#include "standard_output.h"
#include "stream.h"
#include "windows_text.h"

#endif  // SORAK_CLI_CLI_H
