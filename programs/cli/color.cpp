#include <cli/color.h>

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#else
#include <unistd.h>
#endif

namespace cli {

bool ParseColorWhen(const char* text, ColorWhen* when) {
  if (text == nullptr || std::strcmp(text, "always") == 0) {
    *when = ColorWhen::kAlways;
  } else if (std::strcmp(text, "auto") == 0) {
    *when = ColorWhen::kAuto;
  } else if (std::strcmp(text, "never") == 0) {
    *when = ColorWhen::kNever;
  } else {
    return false;
  }
  return true;
}

namespace {

bool NoColorAsked() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

}  // namespace

bool ColorStandardOutput(ColorWhen when) {
  if (when == ColorWhen::kNever) return false;
  if (when == ColorWhen::kAuto && NoColorAsked()) return false;
#ifdef _WIN32
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out != INVALID_HANDLE_VALUE && out != nullptr && GetConsoleMode(out, &mode)) {
    // A console shows escapes only with its processing on; one too old to
    // take it would print them as text.
    if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
    return SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
  }
  // Not a console: a file or a pipe, coloured only when asked.
  return when == ColorWhen::kAlways;
#else
  if (when == ColorWhen::kAlways) return true;
  return isatty(STDOUT_FILENO) == 1;
#endif
}

}  // namespace cli
