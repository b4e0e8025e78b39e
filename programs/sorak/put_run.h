// sorak --put=NEW: a plan's files read from their folder and put back into
// the image read whole, the new image written through the writer.
#ifndef SORAK_PROGRAMS_SORAK_PUT_RUN_H
#define SORAK_PROGRAMS_SORAK_PUT_RUN_H

#include <cli/cli.h>

#include "tool.h"

// Puts the files of options.outputDir (the current folder when null) back
// into the image that source holds whole (cli::OpenImage with whole) and
// writes the result as newImage; prints the progress lines and messages and
// returns the exit status (standard output is not yet checked). Every
// refusal, and a failed write, leaves newImage as it was.
int RunPut(D88Image& image, cli::ImageSource& source, const RunOptions& options,
           const char* newImage);

#endif  // SORAK_PROGRAMS_SORAK_PUT_RUN_H
