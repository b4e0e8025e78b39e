/*
 * Makes names printable by escaping control bytes, and turns error numbers into words.
 */
#include <words/show.h>

#include <cstdio>
#include <cstring>

namespace image_words {

std::string ShowPath(const char* path) {
  std::string out;
  for (const char* p = path; *p != '\0'; ++p) {
    // Where plain char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the < 0x20
    // test and be escaped.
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

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace image_words
