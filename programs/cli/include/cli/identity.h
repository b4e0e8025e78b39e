// What a file is and which file it is: its kind, its device and inode,
// size, modification time and names, for telling whether two names reach
// one file and whether a file changed while it was read; the system's text
// for an error; and why a name that is not a regular file is refused.
//
// Failures: an identity that cannot be had comes back with valid false and
// errno telling why. Cost: one stat each (on Windows an open of the name
// without access rights, one information call and a close).
#ifndef SORAK_CLI_IDENTITY_H
#define SORAK_CLI_IDENTITY_H

#include <words/show.h>

#include <cstdint>
#include <string>

namespace cli {

// The system's text for an errno value.
using image_words::ErrorText;

// What identifies a file and tells whether it changed.
struct FileIdentity {
  bool valid = false;
  bool regular = false;     // a regular file (not a link, FIFO, device, folder)
  bool directory = false;   // a folder
  bool symlink = false;     // a symbolic link (IdentifyName only; on Windows any reparse point)
  bool fifo = false;        // a FIFO (POSIX only)
  bool deviceFile = false;  // a character or block device (POSIX only)
  uint64_t device = 0;      // st_dev; on Windows the volume serial number
  uint64_t inode = 0;       // st_ino; on Windows the file index
  int64_t size = 0;
  int64_t modified = 0;  // modification time in nanoseconds
  uint64_t links = 0;    // names the file has (0: removed or replaced while open)
  int mode = -1;         // the read, write and execute bits (st_mode & 0777); -1 on Windows
};

// Identity of the file at path, following links; valid false if it cannot
// be read (errno tells why).
FileIdentity IdentifyFile(const char* path);
// Identity of the name itself, not following a final link: regular false
// for a link, FIFO, device or folder; valid false as IdentifyFile.
FileIdentity IdentifyName(const char* path);
// Identity of the file open on fd; valid false if it cannot be read.
FileIdentity IdentifyDescriptor(int fd);
// True when both are valid and name the same file.
bool SameFile(const FileIdentity& a, const FileIdentity& b);
// The modification time as whole seconds since 1970 (UTC), on every system.
int64_t ModifiedSeconds(const FileIdentity& identity);

// Why a file that is not a regular one cannot be read or replaced as one:
// "Is a directory" (the text of EISDIR), "Is a symbolic link", "Is a FIFO",
// "Is a device", or for any other kind "Not a regular file" (on Windows,
// which tells no FIFO or device apart here, the text of EACCES). Never
// fails; for a regular file it gives the words for "any other kind".
std::string NotRegularReason(const FileIdentity& identity);

}  // namespace cli

#endif  // SORAK_CLI_IDENTITY_H
