// The regular files under a folder, for a put of a disk's own files: every
// file the user may have edited or added, by its path below the folder.
//
// Names that start with "." (the writer's temporary files, editors' and
// systems' own) and links (to files or folders) are left out, and a link
// is never followed, so what is read is what lies in the folder itself.
//
// Failures: a folder that cannot be read is said in *problem (its path and
// the reason), and the walk goes on without it. Cost: a read of each
// folder and a look at each name; folders deeper than 64 are not entered.
#ifndef SORAK_CLI_TREE_H
#define SORAK_CLI_TREE_H

#include <string>
#include <vector>

namespace cli {

// The regular files under dir, as paths relative to it with "/" between
// folders, sorted; false with *problem when a folder could not be read.
bool ListTree(const char* dir, std::vector<std::string>* files, std::string* problem);

}  // namespace cli

#endif  // SORAK_CLI_TREE_H
