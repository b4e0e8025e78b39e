// Where a disk's files land on the host: one rule, the same for every
// kind, that maps a stored name to a file name any POSIX or Windows system
// takes, and back without loss.
//
// A name's text: its name field and its extension field with their
// trailing spaces dropped, joined by "." when the extension is not empty;
// each character in UTF-8 (code page 932 for FAT12, a first byte 0x05
// standing for 0xE5; JIS X 0201 for the BASICs). Written as %XX, the stored
// byte in upper-case hex: "%"; every "." of the name field; the characters
// no file name holds on either system (/ \ : * ? " < > |, bytes below
// 0x20, 0x7F); a byte that is no character of the name's code; the last
// character when the text ends in a space or "."; the first character of a
// Windows device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, any
// case) before the first "."; and an empty name field is "%20".
//
// Two names of one folder that are equal but for ASCII case: the later in
// directory order takes "~N" before its extension (at the end where there
// is none), N the lowest from 2 that gives a name no other in the folder
// has, in any case.
//
// Pure text: never fails, no system call; linear in the names of a folder
// but for the rare ~N search.
#ifndef SORAK_FILESYSTEMS_HOST_NAMES_H
#define SORAK_FILESYSTEMS_HOST_NAMES_H

#include <filesystems/file_system.h>

#include <cstdint>
#include <string>
#include <vector>

namespace filesystems {

// The host name of one stored name (before any ~N).
std::string HostName(const std::vector<uint8_t>& name, const std::vector<uint8_t>& extension,
                     NameCode code);

// The host names of one folder's entries, in directory order, ~N added
// where two would meet; `names[i]` is HostName of entry i.
std::vector<std::string> FolderNames(const std::vector<std::string>& names);

// Sets every entry's path: its folder's path, "/", its host name.
void NameEntries(std::vector<Entry>& entries, NameCode code);

// Whether two host names are equal but for ASCII case.
bool SameName(const std::string& a, const std::string& b);

}  // namespace filesystems

#endif  // SORAK_FILESYSTEMS_HOST_NAMES_H
