// The page's side of the reader and of sorak's plan, called from the worker:
// open an image held in memory, list it, and cut the ten files of one disk
// with the lines sorak prints for them. Results are JSON documents; the
// files' bytes stay in wasm memory for the worker to copy out.
#include <d88reader/d88_image.h>
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli.h"
#include "plan.h"

namespace {

// The sum of the ten files' lengths: DRIVER and nine MUS files.
constexpr int kFilesBytes = 0x6000 + kMusFileCount * 0x1000;
constexpr int kMaxIds = 1024;
// The dropped file lives here as an ordinary file, so the reader opens it as
// sorak opens its argument.
const char kImagePath[] = "/image";

D88Image g_image;
std::string g_name;  // the image's name as the person chose it, UTF-8
int64_t g_fileSize = 0;
std::string g_json;
uint8_t g_files[kFilesBytes];
uint8_t g_run[kTransferBufferSize];
uint8_t g_ids[4 * kMaxIds];

// A JSON string: quote, backslash and control bytes escaped; every other
// byte as it is (names from the page are UTF-8).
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

// A disk name: bytes, so every byte that is not printable ASCII becomes
// \u00XX and the page can tell each byte apart.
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

void AppendKey(std::string& out, const char* key) {
  out += '"';
  out += key;
  out += "\":";
}

const char* MediaKind(int type) {
  switch (type) {
    case 0x00:
      return "2D";
    case 0x10:
      return "2DD";
    case 0x20:
      return "2HD";
    case 0x30:
      return "1D";
    case 0x40:
      return "1DD";
    default:
      return "unknown";
  }
}

void AppendDisk(std::string& out, int index) {
  out += "{";
  AppendKey(out, "index");
  out += std::to_string(index);
  out += ',';
  AppendKey(out, "offset");
  out += std::to_string(g_image.GetDiskOffset(index));
  out += ',';
  AppendKey(out, "name");
  AppendBytes(out, g_image.GetDiskName());
  out += ',';
  AppendKey(out, "media");
  out += std::to_string(g_image.GetMediaType());
  out += ',';
  AppendKey(out, "kind");
  AppendString(out, MediaKind(g_image.GetMediaType()));
  out += ',';
  AppendKey(out, "write_protect");
  out += std::to_string(g_image.GetWriteProtect());
  out += ',';
  AppendKey(out, "size");
  out += std::to_string(static_cast<uint32_t>(g_image.GetDiskSize()));
  out += ',';
  AppendKey(out, "warnings");
  out += "[],";
  AppendKey(out, "tracks");
  out += '[';
  bool first = true;
  for (int track = 0; track < d88::kTrackCount; ++track) {
    const int offset = g_image.GetTrackOffset(track);
    if (offset == 0) continue;
    const int count = g_image.ReadTrackIds(track, g_ids, int(sizeof g_ids)) / 4;
    if (!first) out += ',';
    first = false;
    out += '{';
    AppendKey(out, "track");
    out += std::to_string(track);
    out += ',';
    AppendKey(out, "offset");
    out += std::to_string(static_cast<uint32_t>(offset));
    out += ',';
    AppendKey(out, "end");
    out += count == 0 ? "\"none\"" : "\"count\"";
    out += ',';
    AppendKey(out, "sectors");
    out += '[';
    for (int i = 0; i < count; ++i) {
      const uint8_t* id = g_ids + 4 * i;
      if (i > 0) out += ',';
      out += "{\"c\":" + std::to_string(id[0]) + ",\"h\":" + std::to_string(id[1]) +
             ",\"r\":" + std::to_string(id[2]) + ",\"n\":" + std::to_string(id[3]) +
             ",\"flags\":[]}";
    }
    out += "]}";
  }
  out += "]}";
}

// What a run of sorak prints and writes, gathered for the page.
class CutResult {
 public:
  void Line(bool error, int file, const std::string& text) {
    if (!m_lines.empty()) m_lines += ',';
    m_lines += "{\"stream\":";
    m_lines += error ? "\"stderr\"" : "\"stdout\"";
    m_lines += ",\"file\":" + std::to_string(file) + ",\"text\":";
    AppendString(m_lines, text);
    m_lines += '}';
  }
  void File(const char* name, int offset, int size, int read) {
    if (!m_files.empty()) m_files += ',';
    m_files += "{\"name\":";
    AppendString(m_files, name);
    m_files += ",\"offset\":" + std::to_string(offset) + ",\"size\":" + std::to_string(size) +
               ",\"read\":" + std::to_string(read) + '}';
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
// returns 1 when the reader has opened it, 0 when it could not be held.
EMSCRIPTEN_KEEPALIVE int sorak_open(uint8_t* data, int size, const char* name) {
  g_name = name != nullptr ? name : "";
  g_fileSize = size;
  g_image.Open(nullptr);
  bool stored = false;
  if (std::FILE* file = std::fopen(kImagePath, "wb")) {
    const bool written =
        std::fwrite(data, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size);
    stored = std::fclose(file) == 0 && written;
  }
  std::free(data);
  return stored && g_image.Open(kImagePath) ? 1 : 0;
}

// The listing of every disk of the open image.
EMSCRIPTEN_KEEPALIVE const char* sorak_listing() {
  g_json = "{";
  AppendKey(g_json, "image");
  AppendString(g_json, g_name);
  g_json += ',';
  AppendKey(g_json, "file_size");
  g_json += std::to_string(g_fileSize);
  g_json += ',';
  AppendKey(g_json, "disks");
  g_json += '[';
  for (int index = 0; index < g_image.GetDiskCount(); ++index) {
    if (!g_image.SelectDisk(index)) continue;
    if (index > 0) g_json += ',';
    AppendDisk(g_json, index);
  }
  g_json += "],";
  AppendKey(g_json, "warnings");
  g_json += "[]}";
  return g_json.c_str();
}

// Cuts the ten files from disk `disk` as `sorak --disk DISK IMAGE` does;
// the result says what sorak prints, its exit status, and where each file's
// bytes lie in sorak_file_bytes().
EMSCRIPTEN_KEEPALIVE const char* sorak_cut(int disk) {
  CutResult result;
  const std::string image = cli::ShowPath(g_name.c_str());
  const int count = g_image.GetDiskCount();
  if (count > 0 && (disk < 0 || disk >= count)) {
    result.Line(true, -1,
                "sorak: " + image + ": no disk " + std::to_string(disk) + ", the image holds " +
                    std::to_string(count));
    return result.Finish(2);
  }
  if (count == 0) result.Line(true, -1, "sorak: " + image + ": no disk found in the image");
  g_image.SelectDisk(disk);
  g_image.SetSectorRange(1, 16);

  Extraction plan[kPlanSize];
  BuildPlan(plan);
  int offset = 0;
  bool anyShort = false;
  for (int i = 0; i < kPlanSize; ++i) {
    const Extraction& e = plan[i];
    const int want = e.skip + e.length;
    const int got = ReadRunZeroFilled(g_image, e.track, e.c, e.h, e.r, e.n, g_run, want);
    std::memcpy(g_files + offset, g_run + e.skip, static_cast<size_t>(e.length));
    const int read = got <= e.skip ? 0 : got - e.skip;
    result.Line(false, i, std::string("cutting ... ") + e.name);
    if (read < e.length) {
      anyShort = true;
      result.Line(true, i,
                  std::string("sorak: ") + e.name + ": " + std::to_string(read) + " of " +
                      std::to_string(e.length) + " bytes read, the rest filled with zeros");
    }
    result.File(e.name, offset, e.length, read);
    offset += e.length;
  }
  return result.Finish(anyShort || count == 0 ? 2 : 0);
}

// The bytes of the files of the last cut, back to back.
EMSCRIPTEN_KEEPALIVE const uint8_t* sorak_file_bytes() { return g_files; }

}  // extern "C"
