#include "listing.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace d88info {

namespace {

constexpr int64_t kMaxOffset = 0x7FFFFFFF;
// Output is handed to the sink in pieces of about this size, so that a long
// listing needs no more memory than one piece and its longest track.
constexpr size_t kPieceSize = 64 * 1024;

// Collects output and hands it to the sink piece by piece; once the sink
// refuses, everything further is dropped.
class Writer {
 public:
  explicit Writer(const Sink& sink) : m_sink(sink) {}
  std::string& Text() { return m_text; }
  // Hands over what has gathered if it is a piece's worth (or force is set);
  // false once the sink has refused.
  bool Flush(bool force = false) {
    if (m_stopped) return false;
    if (m_text.empty() || (!force && m_text.size() < kPieceSize)) return true;
    if (!m_sink(m_text.data(), m_text.size())) m_stopped = true;
    m_text.clear();
    return !m_stopped;
  }

 private:
  const Sink& m_sink;
  std::string m_text;
  bool m_stopped = false;
};

void AppendFormat(std::string& out, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

void AppendFormat(std::string& out, const char* format, ...) {
  char buf[128];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n > 0) out.append(buf, static_cast<size_t>(n < int(sizeof buf) ? n : int(sizeof buf) - 1));
}

// The size field as the header holds it: values of 2^31 and more come back
// from the reader as negative ints.
uint32_t SizeField(const D88Image& image) { return static_cast<uint32_t>(image.GetDiskSize()); }

// Bytes outside printable ASCII, and the quote and backslash that would make
// the shown name ambiguous, appear as \xHH.
void AppendTextName(std::string& out, const char* name) {
  for (const char* p = name; *p != '\0'; ++p) {
    const unsigned char ch = static_cast<unsigned char>(*p);
    if (ch < 0x20 || ch > 0x7E || ch == '"' || ch == '\\') {
      AppendFormat(out, "\\x%02X", ch);
    } else {
      out.push_back(char(ch));
    }
  }
}

void AppendJsonEscape(std::string& out, unsigned char ch) {
  if (ch == '"') {
    out += "\\\"";
  } else if (ch == '\\') {
    out += "\\\\";
  } else {
    AppendFormat(out, "\\u%04x", ch);
  }
}

// The disk name is bytes in no known encoding (often Shift-JIS): every byte
// that is not printable ASCII becomes the code point of the same value, so
// that a script gets the bytes back.
void AppendJsonBytes(std::string& out, const char* text) {
  out.push_back('"');
  for (const char* p = text; *p != '\0'; ++p) {
    const unsigned char ch = static_cast<unsigned char>(*p);
    if (ch < 0x20 || ch > 0x7E || ch == '"' || ch == '\\') {
      AppendJsonEscape(out, ch);
    } else {
      out.push_back(char(ch));
    }
  }
  out.push_back('"');
}

// Length of the well-formed UTF-8 sequence at p (at most `left` bytes), 0 if
// there is none: no overlong forms, no surrogates, nothing past U+10FFFF.
size_t Utf8Length(const unsigned char* p, size_t left) {
  const unsigned char b0 = p[0];
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (length > left) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return length;
}

// A path is text to its user: well-formed UTF-8 is kept as it is (a
// Japanese name stays readable); control bytes and bytes that are not UTF-8
// (a Shift-JIS name on Linux) become the code point of the same value, so
// the document is valid JSON whatever the name holds.
void AppendJsonPath(std::string& out, const char* path) {
  out.push_back('"');
  const unsigned char* p = reinterpret_cast<const unsigned char*>(path);
  size_t left = 0;
  while (p[left] != 0) ++left;
  while (left > 0) {
    const unsigned char ch = *p;
    if (ch >= 0x80) {
      const size_t length = Utf8Length(p, left);
      if (length > 0) {
        out.append(reinterpret_cast<const char*>(p), length);
        p += length;
        left -= length;
        continue;
      }
    }
    if (ch < 0x20 || ch >= 0x7F || ch == '"' || ch == '\\') {
      AppendJsonEscape(out, ch);
    } else {
      out.push_back(char(ch));
    }
    ++p;
    --left;
  }
  out.push_back('"');
}

void AppendJsonStrings(std::string& out, const std::vector<std::string>& items) {
  out.push_back('[');
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    AppendJsonBytes(out, items[i].c_str());
  }
  out.push_back(']');
}

const char* EndName(TrackEnd end) {
  switch (end) {
    case TrackEnd::kCount:
      return "count";
    case TrackEnd::kCountZero:
      return "count-zero";
    case TrackEnd::kDiskEnd:
      return "disk";
    case TrackEnd::kFileEnd:
      return "file";
    case TrackEnd::kNoTrack:
      break;
  }
  return "none";
}

const char* NoTrackText(NoTrackReason reason) {
  switch (reason) {
    case NoTrackReason::kPastDiskEnd:
      return "offset past the disk's end";
    case NoTrackReason::kDiskSizeZero:
      return "disk size 0";
    case NoTrackReason::kDiskSizeTooLarge:
      return "disk size 2^31 or more";
    case NoTrackReason::kAbsent:
    case NoTrackReason::kNone:
      break;
  }
  return "absent";
}

// The records of one track. The room starts small and grows to what a track
// needs (up to kMaxListedSectors), so that a good image costs little memory.
class TrackWalker {
 public:
  TrackRecords Walk(D88Image& image, int track) {
    if (m_records.empty()) m_records.resize(256);
    for (;;) {
      const int room = int(m_records.size());
      TrackRecords walk = image.ReadTrackRecords(track, m_records.data(), room);
      // Never trust the count beyond the room it was given.
      if (walk.stored < 0) walk.stored = 0;
      if (walk.stored > room) walk.stored = room;
      if (walk.walked < walk.stored) walk.walked = walk.stored;
      if (walk.walked == walk.stored || room >= kMaxListedSectors) return walk;
      const int64_t want = walk.walked < kMaxListedSectors ? walk.walked : kMaxListedSectors;
      m_records.resize(static_cast<size_t>(want));
    }
  }
  const SectorRecord* Records() const { return m_records.data(); }

 private:
  std::vector<SectorRecord> m_records;
};

bool SelectForListing(D88Image& image, int index) {
  return image.SelectDisk(index) && image.GetIoError() == 0;
}

void AppendDiskLine(std::string& out, const D88Image& image, int index) {
  AppendFormat(out, "disk %d: \"", index);
  AppendTextName(out, image.GetDiskName());
  AppendFormat(out, "\" media 0x%02X (%s) write-protect %s size %u\n",
               unsigned(image.GetMediaType()), MediaKind(image.GetMediaType()),
               image.GetWriteProtect() != 0 ? "yes" : "no", unsigned(SizeField(image)));
}

// The first disk to list and one past the last.
std::pair<int, int> DiskRange(const D88Image& image, const ListRequest& request) {
  const int count = image.GetDiskCount();
  if (request.onlyDisk < 0) return {0, count};
  if (request.onlyDisk >= count) return {0, 0};
  return {request.onlyDisk, request.onlyDisk + 1};
}

void AppendJsonSector(std::string& out, const SectorRecord& s) {
  AppendFormat(out, "{\"c\": %u, \"h\": %u, \"r\": %u, \"n\": %u, \"count\": %u, ", s.id.c, s.id.h,
               s.id.r, s.id.n, unsigned(s.count));
  AppendFormat(out, "\"density\": %u, \"deleted\": %u, \"status\": %u, \"data_size\": %u, ",
               s.density, s.deleted, s.status, unsigned(s.dataSize));
  out += "\"data_offset\": " + std::to_string(s.dataOffset) +
         ", \"present\": " + std::to_string(s.present) + ", \"flags\": ";
  AppendJsonStrings(out, SectorFlags(s));
  out.push_back('}');
}

}  // namespace

Sink FileSink(std::FILE* file, int* error) {
  return [file, error](const char* data, size_t size) {
    errno = 0;
    if (std::fwrite(data, 1, size, file) == size && std::ferror(file) == 0) return true;
    if (error != nullptr) *error = errno != 0 ? errno : EIO;
    return false;
  };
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

std::vector<std::string> SectorFlags(const SectorRecord& record) {
  std::vector<std::string> flags;
  char buf[32];
  switch (record.status) {
    case 0x00:
    case 0x10:  // deleted data: shown as the mark below
      break;
    case 0xA0:
      flags.emplace_back("id-crc");
      break;
    case 0xB0:
      flags.emplace_back("data-crc");
      break;
    case 0xE0:
      flags.emplace_back("no-id");
      break;
    case 0xF0:
      flags.emplace_back("no-data");
      break;
    default:
      std::snprintf(buf, sizeof buf, "status=0x%02X", unsigned(record.status));
      flags.emplace_back(buf);
      break;
  }
  if (record.deleted != 0 || record.status == 0x10) flags.emplace_back("deleted");
  if (record.density == 0x40) flags.emplace_back("fm");
  // Size codes above 9 promise more than a 16-bit size field can hold.
  const bool sizeMatches = record.id.n <= 9 && record.dataSize == (128u << record.id.n);
  if (!sizeMatches) {
    std::snprintf(buf, sizeof buf, "size=%u", unsigned(record.dataSize));
    flags.emplace_back(buf);
  }
  if (record.cut != DataCut::kWhole) {
    flags.push_back("cut=" + std::to_string(record.present));
  }
  return flags;
}

std::string FlagText(const SectorRecord& record) {
  std::string text;
  for (const std::string& flag : SectorFlags(record)) {
    if (!text.empty()) text.push_back(',');
    text += flag;
  }
  return text;
}

bool IsMarked(const SectorRecord& record) { return record.deleted != 0 || record.status != 0; }

std::string NoSectorsReason(const TrackRecords& walk) {
  if (walk.walked > 0) return "";
  switch (walk.end) {
    case TrackEnd::kCountZero:
      return "count 0";
    case TrackEnd::kFileEnd:
      return "the file ends before it";
    case TrackEnd::kDiskEnd:
      // Writers point unused entries at the disk's very end: no header fits.
      return "offset past the disk's end";
    case TrackEnd::kNoTrack:
      return NoTrackText(walk.reason);
    case TrackEnd::kCount:
      break;
  }
  return "absent";
}

std::string SectorText(const SectorRecord& record) {
  std::string text;
  AppendFormat(text, "%u/%u/%u/%u", record.id.c, record.id.h, record.id.r, record.id.n);
  const std::string flags = FlagText(record);
  if (!flags.empty()) text += "[" + flags + "]";
  return text;
}

std::string TrackLine(int track, const TrackRecords& walk, const SectorRecord* records) {
  std::string line;
  AppendFormat(line, "  track %d: ", track);
  const int stored = walk.stored < 0 ? 0 : walk.stored;
  const int64_t walked = walk.walked < stored ? stored : walk.walked;
  if (walked == 0) {
    line += "no sectors (" + NoSectorsReason(walk) + ")";
    return line;
  }
  const char* cutBy = nullptr;
  if (walk.end == TrackEnd::kDiskEnd) cutBy = "the end of the disk";
  if (walk.end == TrackEnd::kFileEnd) cutBy = "the end of the file";
  if (walk.end == TrackEnd::kCountZero) cutBy = "a count of 0";
  // The first header's count is the one a reader takes for the track's; a
  // count stored big-endian (0x1000 for 16) shows there.
  if (cutBy != nullptr && stored > 0) {
    line += std::to_string(walked) + " of " + std::to_string(records[0].count) +
            " sectors, cut off by " + cutBy + ":";
  } else {
    line += std::to_string(walked) + " sectors:";
  }
  for (int i = 0; i < stored; ++i) {
    line.push_back(' ');
    line += SectorText(records[i]);
  }
  if (walked > stored) line += " (" + std::to_string(walked - stored) + " more not listed)";
  return line;
}

std::vector<std::string> DiskWarnings(const D88Image& image, int64_t fileSize) {
  std::vector<std::string> warnings;
  const int index = image.GetSelectedDisk();
  if (index < 0) return warnings;
  const int64_t offset = image.GetDiskOffset(index);
  const uint32_t size = SizeField(image);
  int64_t holds = fileSize - offset;
  if (holds < 0) holds = 0;
  char buf[160];
  if (fileSize >= 0 && int64_t(size) > holds) {
    warnings.push_back("size field " + std::to_string(size) +
                       " larger than what the file holds from the disk's start (" +
                       std::to_string(holds) + ")");
  }
  const int media = image.GetMediaType();
  if (std::string(MediaKind(media)) == "unknown") {
    std::snprintf(buf, sizeof buf, "media byte 0x%02X is no known kind", unsigned(media));
    warnings.emplace_back(buf);
  }
  const int protect = image.GetWriteProtect();
  if (protect != 0x00 && protect != 0x10) {
    std::snprintf(buf, sizeof buf, "write-protect byte 0x%02X is neither 0x00 nor 0x10",
                  unsigned(protect));
    warnings.emplace_back(buf);
  }
  return warnings;
}

std::vector<std::string> ImageWarnings(D88Image& image, int64_t fileSize) {
  std::vector<std::string> warnings;
  const int count = image.GetDiskCount();
  if (count <= 0 || fileSize < 0 || !SelectForListing(image, count - 1)) return warnings;
  const int64_t offset = image.GetDiskOffset(count - 1);
  const int64_t size = SizeField(image);
  // A size below the header's own steps to no next disk; the header is
  // there all the same.
  const int64_t end = offset + (size < d88::kDiskHeaderSize ? d88::kDiskHeaderSize : size);
  const int64_t rest = fileSize - end;
  if (rest <= 0) return warnings;
  if (count == d88::kMaxDisks && rest >= d88::kDiskHeaderSize) {
    warnings.push_back("the image holds more than 64 disks; only the first 64 are read (" +
                       std::to_string(rest) + " bytes follow disk 63)");
  } else if (end > kMaxOffset && rest >= d88::kDiskHeaderSize) {
    warnings.push_back("the disks from offset " + std::to_string(end) +
                       " on lie past 2^31 and are not read (" + std::to_string(rest) + " bytes)");
  } else if (rest == 1) {
    warnings.emplace_back("1 byte after the last disk belongs to no disk");
  } else {
    warnings.push_back(std::to_string(rest) + " bytes after the last disk belong to no disk");
  }
  return warnings;
}

ListStatus WriteText(D88Image& image, const ListRequest& request, const Sink& sink) {
  Writer writer(sink);
  std::string& out = writer.Text();
  TrackWalker walker;
  const auto [first, last] = DiskRange(image, request);
  for (int index = first; index < last; ++index) {
    if (!SelectForListing(image, index)) return ListStatus::kReadError;
    AppendDiskLine(out, image, index);
    for (const std::string& warning : DiskWarnings(image, request.fileSize)) {
      out += "  warning: " + warning + "\n";
    }
    for (int track = 0; track < d88::kTrackCount; ++track) {
      if (image.GetTrackOffset(track) == 0) continue;
      const TrackRecords walk = walker.Walk(image, track);
      if (image.GetIoError() != 0) return ListStatus::kReadError;
      out += TrackLine(track, walk, walker.Records());
      out.push_back('\n');
      if (!writer.Flush()) return ListStatus::kStopped;
    }
  }
  if (image.GetDiskCount() > 0) {
    const std::vector<std::string> warnings = ImageWarnings(image, request.fileSize);
    if (image.GetIoError() != 0) return ListStatus::kReadError;
    for (const std::string& warning : warnings) out += "warning: " + warning + "\n";
  }
  return writer.Flush(true) ? ListStatus::kOk : ListStatus::kStopped;
}

ListStatus WriteJson(D88Image& image, const ListRequest& request, const Sink& sink) {
  Writer writer(sink);
  std::string& out = writer.Text();
  TrackWalker walker;
  out += "{\n  \"image\": ";
  AppendJsonPath(out, request.path != nullptr ? request.path : "");
  out += ",\n  \"file_size\": ";
  out += request.fileSize >= 0 ? std::to_string(request.fileSize) : std::string("null");
  out += ",\n  \"disks\": [";
  const auto [first, last] = DiskRange(image, request);
  for (int index = first; index < last; ++index) {
    if (!SelectForListing(image, index)) return ListStatus::kReadError;
    out += index == first ? "\n" : ",\n";
    AppendFormat(out, "    {\n      \"index\": %d,\n      \"offset\": %d,\n      \"name\": ", index,
                 image.GetDiskOffset(index));
    AppendJsonBytes(out, image.GetDiskName());
    AppendFormat(out, ",\n      \"media\": %d,\n      \"kind\": \"%s\",\n", image.GetMediaType(),
                 MediaKind(image.GetMediaType()));
    AppendFormat(out, "      \"write_protect\": %d,\n      \"size\": %u,\n",
                 image.GetWriteProtect(), unsigned(SizeField(image)));
    out += "      \"warnings\": ";
    AppendJsonStrings(out, DiskWarnings(image, request.fileSize));
    out += ",\n      \"tracks\": [";
    bool firstTrack = true;
    for (int track = 0; track < d88::kTrackCount; ++track) {
      if (image.GetTrackOffset(track) == 0) continue;
      const TrackRecords walk = walker.Walk(image, track);
      if (image.GetIoError() != 0) return ListStatus::kReadError;
      out += firstTrack ? "\n" : ",\n";
      firstTrack = false;
      AppendFormat(out, "        {\"track\": %d, \"offset\": %d, \"end\": \"%s\", ", track,
                   image.GetTrackOffset(track), EndName(walk.end));
      if (walk.end == TrackEnd::kNoTrack) {
        out += "\"reason\": ";
        AppendJsonBytes(out, NoTrackText(walk.reason));
        out += ", ";
      }
      if (walk.walked > walk.stored) {
        out += "\"not_listed\": " + std::to_string(walk.walked - walk.stored) + ", ";
      }
      out += "\"sectors\": [";
      const SectorRecord* records = walker.Records();
      for (int i = 0; i < walk.stored; ++i) {
        out += i == 0 ? "\n          " : ",\n          ";
        AppendJsonSector(out, records[i]);
        if (!writer.Flush()) return ListStatus::kStopped;
      }
      out += walk.stored > 0 ? "\n        ]}" : "]}";
      if (!writer.Flush()) return ListStatus::kStopped;
    }
    out += firstTrack ? "]\n    }" : "\n      ]\n    }";
  }
  out += first < last ? "\n  ],\n" : "],\n";
  std::vector<std::string> warnings;
  if (image.GetDiskCount() > 0) {
    warnings = ImageWarnings(image, request.fileSize);
    if (image.GetIoError() != 0) return ListStatus::kReadError;
  }
  out += "  \"warnings\": ";
  AppendJsonStrings(out, warnings);
  out += "\n}\n";
  return writer.Flush(true) ? ListStatus::kOk : ListStatus::kStopped;
}

std::string JsonListing(D88Image& image, const ListRequest& request, ListStatus* status) {
  std::string document;
  const ListStatus result = WriteJson(image, request, [&document](const char* data, size_t size) {
    document.append(data, size);
    return true;
  });
  if (status != nullptr) *status = result;
  return document;
}

}  // namespace d88info
