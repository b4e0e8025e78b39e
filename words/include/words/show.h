// Names as the tools' messages show them: a path given on the command line
// or found on the disk may hold any byte, and a control byte written out
// as it is could move the cursor, recolour the terminal or forge a line.
// And the words for a system's error number. Pure text: never fails, no
// system call; costs one pass over the name.
#ifndef SORAK_WORDS_SHOW_H
#define SORAK_WORDS_SHOW_H

#include <string>

namespace image_words {

// The path as messages show it: bytes below 0x20 and 0x7F as \xHH, every
// other byte (UTF-8, Shift-JIS) as it is.
std::string ShowPath(const char* path);

// The C library's words for an errno value (strerror's).
std::string ErrorText(int error);

}  // namespace image_words

#endif  // SORAK_WORDS_SHOW_H
