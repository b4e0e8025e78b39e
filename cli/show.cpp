/*
 * Copies a path byte by byte, escaping control bytes.
 */
#include "show.h"

#include <cstdio>

namespace cli {

std::string ShowPath(const char* path) {
  std::string out;
  for (const char* p = path; *p != '\0'; ++p) {
    // Unsigned, since a signed 0xE3 would be negative and pass as below 0x20.
    const unsigned char ch = static_cast<unsigned char>(*p);
    if (ch < 0x20 || ch == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      out += hex;
    } else {
      out += char(ch);
    }
  }
  return out;
}

}  // namespace cli
