// The lines that cutting and putting give, as data: the tool prints them by
// kind, the page shows them as given. Every line is given without its line
// end.
#ifndef SORAK_CORE_LINES_H
#define SORAK_CORE_LINES_H

#include <string>
#include <vector>

enum class LineKind {
  kProgress,  // standard output; left out when quiet
  kNote,      // standard error; left out when quiet
  kMessage,   // standard error, always
};

struct Line {
  LineKind kind;
  int file;  // the plan's index of the file it is about, -1 for the run as a whole
  std::string text;
};

using Lines = std::vector<Line>;

#endif  // SORAK_CORE_LINES_H
