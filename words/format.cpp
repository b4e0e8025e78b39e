#include <words/format.h>

#include <cstdarg>
#include <cstdio>

namespace image_words {

void AppendFormat(std::string& out, const char* format, ...) {
  // Most pieces are short: one pass through a buffer on the stack, and a
  // second, into the string itself, only for a longer one.
  char text[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n > 0 && size_t(n) < sizeof text) {
    out.append(text, size_t(n));
  } else if (n > 0) {
    const size_t at = out.size();
    out.resize(at + size_t(n) + 1);
    std::vsnprintf(&out[at], size_t(n) + 1, format, again);
    out.resize(at + size_t(n));
  }
  va_end(again);
}

std::string Grouped(int64_t value) {
  std::string digits = std::to_string(value);
  for (int64_t at = int64_t(digits.size()) - 3; at > 0 && digits[size_t(at) - 1] != '-'; at -= 3) {
    digits.insert(size_t(at), 1, ',');
  }
  return digits;
}

}  // namespace image_words
