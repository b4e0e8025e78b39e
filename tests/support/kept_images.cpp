#include "kept_images.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "test_files.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace d88test {

namespace {

long ProcessId() {
#ifdef _WIN32
  return long(_getpid());
#else
  return long(getpid());
#endif
}

std::string Sanitized(const std::string& name) {
  std::string out;
  for (const char ch : name) {
    const bool kept = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                      (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-';
    out += kept ? ch : '_';
  }
  // A name of dots alone, or a very long one, is no good file name.
  if (out.size() > 120) out.resize(120);
  if (out.empty() || out.find_first_not_of('.') == std::string::npos) out = "image" + out;
  return out;
}

}  // namespace

void KeepImage(const std::string& name, const std::vector<uint8_t>& bytes) {
  const char* folder = std::getenv("SORAK_KEEP_IMAGES");
  if (folder == nullptr || *folder == '\0') return;
  // An image written again unchanged (an edit that changed nothing, a
  // helper called twice on one image) is one image to check.
  static std::mutex lock;
  static std::set<std::pair<size_t, size_t>> seen;
  static std::atomic<unsigned> counter{0};
  const size_t hash = std::hash<std::string_view>()(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!seen.insert({hash, bytes.size()}).second) return;
  }
  std::error_code ec;
  fs::create_directories(fs::u8path(folder), ec);
  const std::string file = Sanitized(name) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
                           std::to_string(ProcessId()) + ".d88";
  try {
    WriteBytes((fs::u8path(folder) / fs::u8path(file)).u8string(), bytes);
  } catch (const std::exception&) {
    // Not the test's failure: the check reads what was kept.
  }
}

void KeepImageFile(const std::string& name, const std::string& path) {
  const char* folder = std::getenv("SORAK_KEEP_IMAGES");
  if (folder == nullptr || *folder == '\0') return;
  KeepImage(name, ReadBytes(path));
}

}  // namespace d88test
