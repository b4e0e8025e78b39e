/*
 * Converts between UTF-8 and the wide strings of Windows, and there rebuilds the argument list as
 * UTF-8; elsewhere argv is returned as it came. The converters call the system twice, first for
 * the length and then to fill the buffer.
 */
#include <cli/windows_text.h>

#include <cstddef>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// windows.h comes first: shellapi.h needs its types.
#include <shellapi.h>
#endif

namespace cli {

#ifdef _WIN32

std::string Narrow(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &out[0], n, nullptr, nullptr);
  // The length -1 makes n count the terminating null, which is dropped: "ab" gives n = 3 and size
  // 2.
  out.resize(size_t(n - 1));
  return out;
}

std::wstring Widen(const char* utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (n > 0) {
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, &out[0], n);
    out.resize(size_t(n - 1));
    return out;
  }
  // Not UTF-8: bytes in the system's code page, as a narrow argv holds them.
  const int m = MultiByteToWideChar(CP_ACP, 0, utf8, -1, nullptr, 0);
  std::wstring out(size_t(m > 0 ? m : 1), L'\0');
  if (m > 0) MultiByteToWideChar(CP_ACP, 0, utf8, -1, &out[0], m);
  out.resize(out.size() - 1);
  return out;
}

#endif

char** Utf8Arguments(int* argc, char** argv) {
#ifdef _WIN32
  // Static because the returned array points into them; another call replaces their contents.
  static std::vector<std::string> strings;
  static std::vector<char*> pointers;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return argv;
  strings.clear();
  for (int i = 0; i < count; ++i) strings.push_back(Narrow(wide[i]));
  LocalFree(wide);
  pointers.clear();
  // Taken only once strings is complete, since its growth could move the characters.
  for (std::string& s : strings) pointers.push_back(&s[0]);
  pointers.push_back(nullptr);
  *argc = count;
  return pointers.data();
#else
  (void)argc;
  return argv;
#endif
}

}  // namespace cli
