/*
 * Holds the messages and argument checks that command-line programs share. WrongUse and
 * UsageFailure print to stderr and return kExitFailure, so a caller can return their result
 * directly; the other functions print nothing and hand back a text or a verdict.
 */
#include <cli/arguments.h>
#include <cli/identity.h>
#include <cli/program.h>
#include <d88reader/version.h>

#include <cstdio>
#include <cstring>

namespace cli {

std::string VersionText(const char* program) {
  return std::string(program) + " " + D88READER_VERSION_STRING +
         "\n"
         "Copyright (C) 2026 The sorak developers\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n";
}

int WrongUse(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program, message.c_str());
  PrintTryHelp(program);
  return kExitFailure;
}

int UsageFailure(const char* program, const char* usage) {
  std::fputs(usage, stderr);
  PrintTryHelp(program);
  return kExitFailure;
}

// Null means the option is acceptable. A non-null given marks an earlier --plan, so a repeat is
// reported before the new argument is looked at.
const char* PlanOptionFault(const char* given, const char* argument) {
  if (given != nullptr) return "--plan given twice";
  if (*argument == '\0') return "--plan needs a file name";
  return nullptr;
}

// One stream cannot supply both, since reading the plan uses it up. plan may be null, image may
// not.
bool BothStandardInput(const char* plan, const char* image) {
  return plan != nullptr && std::strcmp(plan, "-") == 0 && std::strcmp(image, "-") == 0;
}

std::string OpenFailureText(ImageOpen opened, const std::string& shown, int error, bool whole) {
  switch (opened) {
    case ImageOpen::kOk:
      return std::string();
    case ImageOpen::kCannotOpen:
      return "cannot open " + shown + ": " + ErrorText(error);
    case ImageOpen::kCannotRead:
      return "cannot read " + shown + ": " + ErrorText(error);
    case ImageOpen::kTooLarge:
      return whole ? shown + ": larger than 1 GiB"
                   : shown + ": larger than 1 GiB on a stream that cannot seek";
    case ImageOpen::kNoMemory:
      return shown + ": not enough memory to read the image";
  }
  return std::string();
}

}  // namespace cli
