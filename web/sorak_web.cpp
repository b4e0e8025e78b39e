// The page's side of the reader, d88info's listing and sorak's extraction
// and put, called from the worker: open an image held in memory, list it,
// cut the ten files of one disk with the lines sorak prints for them, and
// put edited files back into a copy of the image as sorak --put does.
// Results are JSON documents; the files' and the new image's bytes stay in
// wasm memory for the worker to copy out.
#include <cli.h>
#include <d88reader/d88_image.h>
#include <emscripten/emscripten.h>
#include <extraction.h>
#include <image_words.h>
#include <listing.h>
#include <plan.h>
#include <put.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

D88Image g_image;
uint8_t* g_data = nullptr;  // the image's bytes, alive while the reader uses them
int64_t g_fileSize = 0;
std::string g_name;  // the image's name as the person chose it, UTF-8
std::string g_json;
std::vector<uint8_t> g_files;
// The files handed in for the next put, in the plan's order, and the new
// image of the last put, from malloc (null when none is ready).
std::vector<PutFile> g_putFiles(kPlanSize);
std::vector<std::vector<uint8_t>> g_putBytes(kPlanSize);
uint8_t* g_putImage = nullptr;

// The most of the listing handed to the page: a sample-like disk lists in
// 28 KB of text and 446 KB of JSON, so 64 of them fit.
constexpr size_t kMaxText = size_t(4) << 20;
constexpr size_t kMaxJson = size_t(32) << 20;

// A JSON string: quote, backslash and control bytes escaped; every other
// byte as it is (the texts are UTF-8: names from the page, or decoded).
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

// The put's lines as the page shows them, none left out (the page is never
// quiet): progress on standard output, notes and messages on standard error.
void AppendPutLines(std::string& out, const std::vector<PutLine>& lines) {
  for (const PutLine& line : lines) {
    if (out.back() != '[') out += ',';
    out += "{\"stream\":";
    out += line.kind == PutLineKind::kProgress ? "\"stdout\"" : "\"stderr\"";
    out += ",\"text\":";
    AppendString(out, line.text);
    out += '}';
  }
}

void ReleasePutImage() {
  std::free(g_putImage);
  g_putImage = nullptr;
}

void ForgetPutFiles() {
  g_putFiles.assign(kPlanSize, PutFile());
  g_putBytes.assign(kPlanSize, std::vector<uint8_t>());
}

}  // namespace

extern "C" {

// Takes over `data` (from malloc, `size` bytes) as the image named `name`;
// returns 1 when the reader has opened it.
EMSCRIPTEN_KEEPALIVE int sorak_open(uint8_t* data, int size, const char* name) {
  // Nothing of the last image's put outlives it.
  ReleasePutImage();
  ForgetPutFiles();
  g_image.Open(nullptr);
  std::free(g_data);
  g_data = data;
  g_fileSize = size;
  g_name = name != nullptr ? name : "";
  return g_image.OpenMemory(g_data, static_cast<size_t>(size)) ? 1 : 0;
}

// d88info's listing of every disk: {"names": the disks' names as its disk
// lines show them (between the quotes), "listing":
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
    // As d88info's disk line shows it, so that the chooser reads the same.
    AppendString(g_json, image_words::ShownName(g_image.GetDiskName()));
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

// Forgets every file handed in for the next put: all ten are absent again.
EMSCRIPTEN_KEEPALIVE void sorak_put_clear() { ForgetPutFiles(); }

// Hands in file `index` of the plan (0 for DRIVER, 1 to 9 for MUS00 to
// MUS08) for the next put: `state` 0 absent, 1 unreadable (`reason` the
// browser's words), 2 present, `size` its length as the browser gives it
// and the first `length` bytes of it at `data` (copied; the page reads no
// more than the file's length and one byte, as sorak does). Returns 0 for
// an index or state out of range, 1 otherwise.
EMSCRIPTEN_KEEPALIVE int sorak_put_file(int index, int state, double size, const uint8_t* data,
                                        int length, const char* reason) {
  if (index < 0 || index >= kPlanSize || state < 0 || state > 2 || length < 0) return 0;
  PutFile& file = g_putFiles[size_t(index)];
  std::vector<uint8_t>& bytes = g_putBytes[size_t(index)];
  file = PutFile();
  bytes.clear();
  if (state == 0) return 1;
  if (state == 1) {
    file.state = PutFileState::kUnreadable;
    file.reason = reason != nullptr ? reason : "";
    return 1;
  }
  file.state = PutFileState::kPresent;
  // A browser's sizes are whole numbers below 2^53; anything else is taken
  // as what was handed in.
  file.size = size >= 0 && size < 9007199254740992.0 ? int64_t(size) : int64_t(length);
  if (data != nullptr) bytes.assign(data, data + length);
  file.bytes = ByteSpan{bytes.data(), bytes.size()};
  return 1;
}

// Puts the files handed in (then forgets them) into a copy of disk `disk`
// of the image, as `sorak --disk DISK --put=NEW IMAGE` does with them in
// the current folder; `newImage` is NEW as the lines name it. The result
// gives the exit status, whether the new image is ready ("ready"; its
// bytes at sorak_put_image(), as many as the image's), and the lines in
// their order; or {"error": TEXT} when there is no memory for the copy.
EMSCRIPTEN_KEEPALIVE const char* sorak_put(int disk, const char* newImage) {
  ReleasePutImage();
  // The bytes move with their vectors, so the files' spans still hold.
  std::vector<PutFile> files;
  files.swap(g_putFiles);
  std::vector<std::vector<uint8_t>> contents;
  contents.swap(g_putBytes);
  ForgetPutFiles();

  const size_t size = static_cast<size_t>(g_fileSize);
  g_putImage = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  if (g_putImage == nullptr) {
    g_json = "{\"error\":";
    AppendString(g_json, cli::ShowPath(g_name.c_str()) + ": the image (" +
                             std::to_string(g_fileSize) +
                             " bytes) is too large to put files back into in this page");
    g_json += '}';
    return g_json.c_str();
  }
  if (size > 0) std::memcpy(g_putImage, g_data, size);

  PutRequest request;
  request.disk = disk;
  // The page always names the disk, as --disk does.
  request.diskChosen = true;
  request.image = cli::ShowPath(g_name.c_str());
  request.folder = ".";
  request.newImage = cli::ShowPath(newImage != nullptr ? newImage : "");
  const PutResult result = Put(g_putImage, size, files, request);

  g_json = "{\"status\":" + std::to_string(result.status) +
           ",\"ready\":" + (result.ready ? "true" : "false") + ",\"size\":" + std::to_string(size) +
           ",\"lines\":[";
  AppendPutLines(g_json, result.lines);
  // Nothing can fail after the put: the page offers the bytes as they are.
  if (result.ready) AppendPutLines(g_json, PutWritten(result, request));
  g_json += "]}";
  if (!result.ready) ReleasePutImage();
  return g_json.c_str();
}

// The new image of the last put, or null when it was refused; it stays
// until sorak_put_release, the next put or the next image.
EMSCRIPTEN_KEEPALIVE const uint8_t* sorak_put_image() { return g_putImage; }

// Frees the new image once the worker has copied it out.
EMSCRIPTEN_KEEPALIVE void sorak_put_release() { ReleasePutImage(); }

}  // extern "C"
