#include "listing.h"

#include <image_words.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace d88info {

using image_words::CutOffText;
using image_words::DiskWarnings;
using image_words::ImageWarnings;
using image_words::MediaKind;
using image_words::NameText;
using image_words::NoSectorsReason;
using image_words::NoTrackText;
using image_words::SectorFlags;
using image_words::SectorsText;
using image_words::SectorText;
using image_words::ShownName;

namespace {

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

void AppendJsonEscape(std::string& out, unsigned char ch) {
  if (ch == '"') {
    out += "\\\"";
  } else if (ch == '\\') {
    out += "\\\\";
  } else {
    AppendFormat(out, "\\u%04x", ch);
  }
}

// The disk name as stored: every byte that is not printable ASCII becomes
// the code point of the same value, so that a script gets the bytes back
// whatever they are (name_text holds the name decoded).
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

// Text that is UTF-8 already (a decoded name): kept as it is, with the
// quote, the backslash and control bytes escaped.
void AppendJsonText(std::string& out, const std::string& text) {
  out.push_back('"');
  for (const char c : text) {
    const unsigned char ch = static_cast<unsigned char>(c);
    if (ch < 0x20 || ch == 0x7F || ch == '"' || ch == '\\') {
      AppendJsonEscape(out, ch);
    } else {
      out.push_back(c);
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
    case TrackEnd::kHeaderLimit:
      return "header-limit";
    case TrackEnd::kNoTrack:
      break;
  }
  return "none";
}

// The records of one track, and how many the listing has shown so far. The
// room starts small and grows to what a track needs (up to
// kMaxListedSectors), so that a good image costs little memory.
class TrackWalker {
 public:
  explicit TrackWalker(int64_t maxRecords) : m_left(maxRecords > 0 ? maxRecords : 0) {}

  // Walks `track`; false if its records do not fit in what the limit
  // leaves, and then no track after it is walked either.
  bool Walk(D88Image& image, int track, TrackRecords* out) {
    if (m_full) return false;
    if (m_records.empty()) m_records.resize(256);
    for (;;) {
      const int room = int(m_records.size());
      TrackRecords walk = image.ReadTrackRecords(track, m_records.data(), room);
      // Never trust the count beyond the room it was given.
      if (walk.stored < 0) walk.stored = 0;
      if (walk.stored > room) walk.stored = room;
      if (walk.walked < walk.stored) walk.walked = walk.stored;
      const int64_t wanted = walk.walked < kMaxListedSectors ? walk.walked : kMaxListedSectors;
      if (wanted > m_left) {
        m_full = true;
        return false;
      }
      if (walk.walked == walk.stored || room >= kMaxListedSectors) {
        m_left -= walk.stored;
        m_listed += walk.stored;
        *out = walk;
        return true;
      }
      m_records.resize(static_cast<size_t>(wanted));
    }
  }
  const SectorRecord* Records() const { return m_records.data(); }
  int64_t Listed() const { return m_listed; }

 private:
  std::vector<SectorRecord> m_records;
  int64_t m_left;
  int64_t m_listed = 0;
  bool m_full = false;
};

// 1048576 as "1,048,576".
std::string Grouped(int64_t value) {
  std::string digits = std::to_string(value);
  for (int64_t at = int64_t(digits.size()) - 3; at > 0 && digits[size_t(at) - 1] != '-'; at -= 3) {
    digits.insert(size_t(at), 1, ',');
  }
  return digits;
}

bool SelectForListing(D88Image& image, int index) {
  return image.SelectDisk(index) && image.GetIoError() == 0;
}

void AppendDiskLine(std::string& out, const D88Image& image, int index) {
  AppendFormat(out, "disk %d: \"", index);
  out += ShownName(image.GetDiskName());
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

std::string TrackLine(int track, const TrackRecords& walk, const SectorRecord* records) {
  std::string line;
  AppendFormat(line, "  track %d: ", track);
  const int stored = walk.stored < 0 ? 0 : walk.stored;
  const int64_t walked = walk.walked < stored ? stored : walk.walked;
  if (walked == 0) {
    line += "no sectors (" + NoSectorsReason(walk) + ")";
    return line;
  }
  const char* cutOff = CutOffText(walk.end);
  // The first header's count is the one a reader takes for the track's; a
  // count stored big-endian (0x1000 for 16) shows there.
  if (cutOff != nullptr && stored > 0) {
    line += std::to_string(walked) + " of " + std::to_string(records[0].count) + " sectors, " +
            cutOff + ":";
  } else {
    line += SectorsText(walked) + ":";
  }
  for (int i = 0; i < stored; ++i) {
    line.push_back(' ');
    line += SectorText(records[i]);
  }
  return line;
}

std::string NotListedLine(int track, int64_t listed) {
  std::string line;
  AppendFormat(line, "  track %d: not listed (", track);
  line += Grouped(listed) + " sectors listed already)";
  return line;
}

ListStatus WriteText(D88Image& image, const ListRequest& request, const Sink& sink) {
  Writer writer(sink);
  std::string& out = writer.Text();
  TrackWalker walker(request.maxRecords);
  const auto [first, last] = DiskRange(image, request);
  for (int index = first; index < last; ++index) {
    if (!SelectForListing(image, index)) return ListStatus::kReadError;
    AppendDiskLine(out, image, index);
    for (const std::string& warning : DiskWarnings(image, request.fileSize)) {
      out += "  warning: " + warning + "\n";
    }
    for (int track = 0; track < d88::kTrackCount; ++track) {
      if (image.GetTrackOffset(track) == 0) continue;
      TrackRecords walk{};
      const bool listed = walker.Walk(image, track, &walk);
      if (image.GetIoError() != 0) return ListStatus::kReadError;
      out +=
          listed ? TrackLine(track, walk, walker.Records()) : NotListedLine(track, walker.Listed());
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
  TrackWalker walker(request.maxRecords);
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
    out += ",\n      \"name_text\": ";
    AppendJsonText(out, NameText(image.GetDiskName()));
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
      TrackRecords walk{0, 0, TrackEnd::kNoTrack, NoTrackReason::kNone};
      const bool listed = walker.Walk(image, track, &walk);
      if (image.GetIoError() != 0) return ListStatus::kReadError;
      out += firstTrack ? "\n" : ",\n";
      firstTrack = false;
      // Entries of 2^31 and more come back as negative ints: show the stored value.
      AppendFormat(out, "        {\"track\": %d, \"offset\": %u, \"end\": \"%s\", ", track,
                   unsigned(uint32_t(image.GetTrackOffset(track))),
                   listed ? EndName(walk.end) : "not-listed");
      if (listed && walk.end == TrackEnd::kNoTrack) {
        out += "\"reason\": ";
        AppendJsonBytes(out, NoTrackText(walk.reason));
        out += ", ";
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
