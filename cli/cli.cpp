#include "cli.h"

// Placeholder bodies; the real ones follow.
namespace cli {
bool ParseCommandLine(const char*, int, char**, const std::vector<Option>&, CommandLine*) {
  return false;
}
void PrintTryHelp(const char*) {}
bool ParseDiskNumber(const char*, int*) { return false; }
std::string ShowPath(const char* path) { return path; }
void PrepareProcess() {}
char** Utf8Arguments(int*, char** argv) { return argv; }
bool FinishStandardOutput(const char*) { return true; }
std::string ErrorText(int) { return {}; }
FileIdentity IdentifyFile(const char*) { return {}; }
FileIdentity IdentifyName(const char*) { return {}; }
bool SameFile(const FileIdentity&, const FileIdentity&) { return false; }
ImageOpen OpenImage(D88Image&, const char*, ImageSource*, int*) { return ImageOpen::kCannotOpen; }
bool ImageChanged(const char*, const ImageSource&) { return false; }
}  // namespace cli
