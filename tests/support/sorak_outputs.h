// What sorak writes for a well-formed 80 x 2 x 16 image of 256-byte
// sectors, shared by the sorak test files.
#ifndef SORAK_TESTS_SORAK_OUTPUTS_H
#define SORAK_TESTS_SORAK_OUTPUTS_H

#include <core/extraction.h>

#include <map>
#include <string>
#include <vector>

#include "d88_builder.h"

namespace sorak_test {

inline const char* const kNames[] = {"DRIVER", "MUS00", "MUS01", "MUS02", "MUS03",
                                     "MUS04",  "MUS05", "MUS06", "MUS07", "MUS08"};

// The ten progress lines, each name after prefix (a folder, or nothing).
inline std::string Progress(const std::string& prefix = "") {
  std::string out;
  for (const char* name : kNames) out += "cutting ... " + prefix + name + "\n";
  return out;
}

// What each file holds when cut from the standard image.
inline std::map<std::string, d88test::Bytes> ExpectedFiles() {
  return {{"DRIVER", d88test::RunData(2, 1, 24576)}, {"MUS00", d88test::RunData(78, 13, 4096)},
          {"MUS01", d88test::RunData(79, 1, 4096)},  {"MUS02", d88test::RunData(74, 1, 4096)},
          {"MUS03", d88test::RunData(75, 1, 4096)},  {"MUS04", d88test::RunData(76, 1, 4096)},
          {"MUS05", d88test::RunData(77, 1, 4096)},  {"MUS06", d88test::RunData(78, 1, 4096)},
          {"MUS07", d88test::RunData(43, 1, 4096)},  {"MUS08", d88test::RunData(71, 1, 4096)}};
}

// The messages a cut gives about file `index` after its progress line, or
// with -1 those about the run as a whole, in order.
inline std::vector<std::string> Said(const ExtractionResult& result, int index) {
  std::vector<std::string> texts;
  for (const Line& line : result.lines) {
    if (line.file == index && line.kind != LineKind::kProgress) texts.push_back(line.text);
  }
  return texts;
}

}  // namespace sorak_test

#endif  // SORAK_TESTS_SORAK_OUTPUTS_H
