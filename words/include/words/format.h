// Text made printf's way, for the words of both tools and the page.
#ifndef SORAK_WORDS_FORMAT_H
#define SORAK_WORDS_FORMAT_H

#include <cstdint>
#include <string>

namespace image_words {

// Appends the text that format and its arguments make to out, whole however
// long it is (a long path is never cut); appends nothing if the format
// cannot be made.
void AppendFormat(std::string& out, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// A count with its thousands grouped, as the tools' words write counts:
// 1048576 as "1,048,576".
std::string Grouped(int64_t value);

}  // namespace image_words

#endif  // SORAK_WORDS_FORMAT_H
