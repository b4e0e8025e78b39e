// The page's side of the reader, d88info's listing and sorak's extraction,
// called from the worker: open an image held in memory, list it, and cut the
// ten files of one disk with the lines sorak prints for them. Results are
// JSON documents; the files' bytes stay in wasm memory for the worker to
// copy out.
#include <cli.h>
#include <d88reader/d88_image.h>
#include <emscripten/emscripten.h>
#include <extraction.h>
#include <listing.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

D88Image g_image;
uint8_t* g_data = nullptr;  // the image's bytes, alive while the reader uses them
int64_t g_fileSize = 0;
std::string g_name;  // the image's name as the person chose it, UTF-8
std::string g_json;
std::vector<uint8_t> g_files;

// The most of the listing handed to the page: a sample-like disk lists in
// 28 KB of text and 446 KB of JSON, so 64 of them fit.
constexpr size_t kMaxText = size_t(4) << 20;
constexpr size_t kMaxJson = size_t(32) << 20;

// A JSON string: quote, backslash and control bytes escaped; every other
// byte as it is (the texts are UTF-8 from the page, or ASCII).
void AppendString(std::string& out, const std::string& text) {
  out += '"';
  for (const char ch : text) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (byte < 0x20 || byte == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04X", byte);
      out += hex;
    } else {
      out += ch;
    }
  }
  out += '"';
}

// A disk name: bytes, each one that is not printable ASCII as \u00XX, so
// that the page can show them as d88info does.
void AppendBytes(std::string& out, const char* bytes) {
  out += '"';
  for (const char* p = bytes; *p != '\0'; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += char(byte);
    } else if (byte < 0x20 || byte > 0x7E) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\u%04X", byte);
      out += hex;
    } else {
      out += char(byte);
    }
  }
  out += '"';
}

// A sink that keeps whole pieces while they fit in `cap` bytes and stops the
// listing at the first that does not: a hostile image can list far more
// than a page can hold (every track pointing at one track of 65,535 headers
// lists ten million of them), while real images of 64 disks fit.
d88info::Sink Capped(std::string& out, size_t cap) {
  return [&out, cap](const char* data, size_t size) {
    if (size > cap - out.size()) return false;
    out.append(data, size);
    return true;
  };
}

// What one run of sorak prints and writes, gathered for the page.
class CutResult {
 public:
  // `file` is the index of the file the line belongs to, -1 for the run.
  void Line(bool error, int file, const std::string& text) {
    if (!m_lines.empty()) m_lines += ',';
    m_lines += "{\"stream\":";
    m_lines += error ? "\"stderr\"" : "\"stdout\"";
    m_lines += ",\"file\":" + std::to_string(file) + ",\"text\":";
    AppendString(m_lines, text);
    m_lines += '}';
  }
  void File(const ExtractedFile& file, size_t offset) {
    if (!m_files.empty()) m_files += ',';
    m_files += "{\"name\":";
    AppendString(m_files, file.name);
    m_files += ",\"offset\":" + std::to_string(offset) +
               ",\"size\":" + std::to_string(file.bytes.size()) +
               ",\"read\":" + std::to_string(file.got) +
               ",\"flagged\":" + (file.flagged ? "true" : "false") + '}';
  }
  const char* Finish(int status) {
    g_json = "{\"status\":" + std::to_string(status) + ",\"lines\":[" + m_lines + "],\"files\":[" +
             m_files + "]}";
    return g_json.c_str();
  }

 private:
  std::string m_lines;
  std::string m_files;
};

}  // namespace

extern "C" {

// Takes over `data` (from malloc, `size` bytes) as the image named `name`;
// returns 1 when the reader has opened it.
EMSCRIPTEN_KEEPALIVE int sorak_open(uint8_t* data, int size, const char* name) {
  g_image.Open(nullptr);
  std::free(g_data);
  g_data = data;
  g_fileSize = size;
  g_name = name != nullptr ? name : "";
  return g_image.OpenMemory(g_data, static_cast<size_t>(size)) ? 1 : 0;
}

// d88info's listing of every disk: {"names": the disks' names, "listing":
// the JSON document or null, "text": the text listing, "complete": whether
// both are whole}, or {"error": TEXT} if a read failed.
EMSCRIPTEN_KEEPALIVE const char* sorak_listing() {
  d88info::ListRequest request;
  request.path = g_name.c_str();
  request.fileSize = g_fileSize;
  std::string json;
  std::string text;
  const d88info::ListStatus jsonStatus =
      d88info::WriteJson(g_image, request, Capped(json, kMaxJson));
  d88info::ListStatus textStatus = d88info::ListStatus::kReadError;
  if (jsonStatus != d88info::ListStatus::kReadError) {
    textStatus = d88info::WriteText(g_image, request, Capped(text, kMaxText));
  }
  if (textStatus == d88info::ListStatus::kReadError) {
    g_json = "{\"error\":";
    AppendString(g_json, "d88info: " + cli::ShowPath(g_name.c_str()) +
                             ": cannot read it: " + cli::ErrorText(g_image.GetIoError()));
    g_json += '}';
    return g_json.c_str();
  }
  const bool jsonWhole = jsonStatus == d88info::ListStatus::kOk;
  const bool complete = jsonWhole && textStatus == d88info::ListStatus::kOk;
  g_json = "{\"names\":[";
  for (int index = 0; index < g_image.GetDiskCount(); ++index) {
    if (index > 0) g_json += ',';
    g_image.SelectDisk(index);
    AppendBytes(g_json, g_image.GetDiskName());
  }
  g_json += "],\"complete\":";
  g_json += complete ? "true" : "false";
  g_json += ",\"listing\":";
  g_json += jsonWhole ? json : "null";
  g_json += ",\"text\":";
  AppendString(g_json, text);
  g_json += '}';
  return g_json.c_str();
}

// Cuts the ten files of disk `disk` as `sorak --disk DISK IMAGE` does; the
// result gives the lines it prints in their order, its exit status, and
// where each file's bytes lie in sorak_file_bytes().
EMSCRIPTEN_KEEPALIVE const char* sorak_cut(int disk) {
  ExtractionRequest request;
  request.disk = disk;
  request.image = cli::ShowPath(g_name.c_str());
  request.fileSize = g_fileSize;
  const ExtractionResult extraction = Extract(g_image, request);

  CutResult result;
  g_files.clear();
  if (extraction.outcome != ExtractionOutcome::kFiles) {
    for (const std::string& line : extraction.messages) result.Line(true, -1, line);
    return result.Finish(extraction.Status());
  }
  size_t total = 0;
  for (const ExtractedFile& file : extraction.files) total += file.bytes.size();
  g_files.reserve(total);
  for (size_t i = 0; i < extraction.files.size(); ++i) {
    const ExtractedFile& file = extraction.files[i];
    result.Line(false, int(i), "cutting ... " + file.shown);
    for (const std::string& line : file.lines) result.Line(true, int(i), line);
    result.File(file, g_files.size());
    g_files.insert(g_files.end(), file.bytes.data(), file.bytes.data() + file.bytes.size());
  }
  return result.Finish(extraction.Status());
}

// The bytes of the files of the last cut, back to back.
EMSCRIPTEN_KEEPALIVE const uint8_t* sorak_file_bytes() { return g_files.data(); }

}  // extern "C"
