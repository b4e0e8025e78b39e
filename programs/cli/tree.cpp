/*
 * Lists the regular files below a folder as sorted paths relative to it. ListTree trims trailing
 * separators and starts Walk, which reads each folder through Names and calls itself for
 * subfolders. A folder that cannot be read does not stop the walk: the first problem is kept, the
 * other folders are still listed, and ListTree returns false with what was found.
 */
#include <cli/identity.h>
#include <cli/show.h>
#include <cli/tree.h>
#include <cli/windows_text.h>

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#endif

namespace cli {

namespace {

// The root is depth 0, so folders at depth 64 are still read, but their subfolders are not
// entered.
constexpr int kMaxDepth = 64;

// The names in folder `path`, "." and ".." left out; false when it cannot
// be read.
bool Names(const std::string& path, std::vector<std::string>* names, int* error) {
#ifdef _WIN32
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW(Widen((path + "/*").c_str()).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    *error = GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : EACCES;
    return *error == 0;
  }
  do {
    names->push_back(Narrow(found.cFileName));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return true;
#else
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    *error = errno;
    return false;
  }
  // readdir returns null both at the end and on an error; only errno tells them apart. It is saved
  // before closedir can change it.
  errno = 0;
  while (const dirent* entry = readdir(dir)) names->push_back(entry->d_name);
  *error = errno;
  closedir(dir);
  return *error == 0;
#endif
}

void Walk(const std::string& root, const std::string& relative, int depth,
          std::vector<std::string>* files, std::string* problem) {
  const std::string path = relative.empty() ? root : root + "/" + relative;
  std::vector<std::string> names;
  int error = 0;
  if (!Names(path, &names, &error)) {
    if (problem->empty()) *problem = ShowPath(path.c_str()) + ": " + ErrorText(error);
    return;
  }
  for (const std::string& name : names) {
    if (name.empty() || name[0] == '.') continue;
    const std::string below = relative.empty() ? name : relative + "/" + name;
    const FileIdentity identity = IdentifyName((root + "/" + below).c_str());
    // Skipping links keeps a link to a parent folder from sending the walk round in circles.
    if (!identity.valid || identity.symlink) continue;
    if (identity.regular) {
      files->push_back(below);
    } else if (identity.directory && depth < kMaxDepth) {
      Walk(root, below, depth + 1, files, problem);
    }
  }
}

}  // namespace

bool ListTree(const char* dir, std::vector<std::string>* files, std::string* problem) {
  problem->clear();
  std::string root = dir;
  while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
  Walk(root, std::string(), 0, files, problem);
  std::sort(files->begin(), files->end());
  return problem->empty();
}

}  // namespace cli
