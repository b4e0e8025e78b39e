#include <core/listing.h>
#include <words/format.h>
#include <words/image_words.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace d88info {

using image_words::AppendFormat;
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
using image_words::SizeField;

namespace {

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

void AppendJsonText(std::string& out, const std::string& text) {
  AppendJsonString(out, text.data(), text.size());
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

}  // namespace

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

namespace {

void AppendJsonStrings(std::string& out, const std::vector<std::string>& items) {
  out.push_back('[');
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    AppendJsonBytes(out, items[i].c_str());
  }
  out.push_back(']');
}

// A number in decimal, as printf's %d writes it. The sector records are
// most of a long JSON document, and written digit by digit they cost a
// fraction of what printf takes.
void AppendDecimal(std::string& out, int64_t value) {
  char digits[20];
  size_t count = 0;
  // The magnitude in unsigned arithmetic, so that the most negative value
  // has one too.
  uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (value < 0) out.push_back('-');
  while (count > 0) out.push_back(digits[--count]);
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
// room grows to what a track needs (up to kMaxListedSectors), so that a
// good image costs little memory.
class TrackWalker {
 public:
  explicit TrackWalker(int64_t maxRecords) : m_left(maxRecords > 0 ? maxRecords : 0) {}

  // Walks `track`; false if its records do not fit in what the limit
  // leaves, and then no track after it is walked either.
  bool Walk(D88Image& image, int track, TrackRecords* out) {
    if (m_full) return false;
    const TrackRecords walk = image.ReadAllTrackRecords(track, &m_records);
    const int64_t wanted = walk.walked < kMaxListedSectors ? walk.walked : kMaxListedSectors;
    if (wanted > m_left) {
      m_full = true;
      return false;
    }
    m_left -= walk.stored;
    m_listed += walk.stored;
    *out = walk;
    return true;
  }
  const SectorRecord* Records() const { return m_records.data(); }
  int64_t Listed() const { return m_listed; }

 private:
  std::vector<SectorRecord> m_records;
  int64_t m_left;
  int64_t m_listed = 0;
  bool m_full = false;
};

ListedDisk ReadDisk(const D88Image& image, int index, int64_t fileSize) {
  ListedDisk disk;
  disk.index = index;
  disk.offset = image.GetDiskOffset(index);
  disk.name = image.GetDiskName();
  disk.media = image.GetMediaType();
  disk.writeProtect = image.GetWriteProtect();
  disk.size = SizeField(image);
  disk.warnings = DiskWarnings(image, fileSize);
  return disk;
}

// The first disk to list and one past the last.
std::pair<int, int> DiskRange(const D88Image& image, const ListRequest& request) {
  const int count = image.GetDiskCount();
  if (request.onlyDisk < 0) return {0, count};
  if (request.onlyDisk >= count) return {0, 0};
  return {request.onlyDisk, request.onlyDisk + 1};
}

// The line begins "  track T: ", and its summary right after.
TrackText LineStart(int track) {
  TrackText text;
  AppendFormat(text.line, "  track %d: ", track);
  text.summaryStart = text.line.size();
  return text;
}

void EndSummary(TrackText& text) {
  text.summaryEnd = text.line.size();
  text.idsStart = text.line.size();
}

TrackText WalkText(int track, const TrackRecords& walk, const SectorRecord* records) {
  TrackText text = LineStart(track);
  std::string& line = text.line;
  const int stored = walk.stored < 0 ? 0 : walk.stored;
  const int64_t walked = walk.walked < stored ? stored : walk.walked;
  if (walked == 0) {
    line += "no sectors (" + NoSectorsReason(walk) + ")";
    EndSummary(text);
    return text;
  }
  const char* cutOff = CutOffText(walk.end);
  // The first header's count is the one a reader takes for the track's; a
  // count stored big-endian (0x1000 for 16) shows there.
  if (cutOff != nullptr && stored > 0) {
    line +=
        std::to_string(walked) + " of " + std::to_string(records[0].count) + " sectors, " + cutOff;
  } else {
    line += SectorsText(walked);
  }
  if (stored == 0) {
    // A walk that counted records but kept none: the colon that would lead
    // the identifiers still ends the line, as the summary's last.
    line.push_back(':');
    EndSummary(text);
    return text;
  }
  EndSummary(text);
  line += ": ";
  text.idsStart = line.size();
  for (int i = 0; i < stored; ++i) {
    if (i > 0) line.push_back(' ');
    const size_t at = line.size();
    line += SectorText(records[i]);
    // An identifier is digits and slashes: a bracket ends it only when its
    // flags follow.
    if (line.back() == ']') text.flagged.emplace_back(at, line.size());
  }
  return text;
}

TrackText NotListedText(int track, int64_t listed) {
  TrackText text = LineStart(track);
  text.line += "not listed (" + Grouped(listed) + " sectors listed already)";
  EndSummary(text);
  return text;
}

// d88info --json as a receiver: the pieces below, handed to the sink as
// they gather.
class JsonWriter : public ListReceiver {
 public:
  JsonWriter(const ListRequest& request, Sink sink) : m_writer(std::move(sink)) {
    AppendJsonHead(m_writer.Text(), request);
  }
  bool Disk(const ListedDisk& disk) override {
    AppendJsonDisk(m_writer.Text(), disk, !m_anyDisk);
    m_anyDisk = true;
    m_anyTrack = false;
    return true;
  }
  bool Track(const ListedDisk&, const ListedTrack& track) override {
    std::string& out = m_writer.Text();
    AppendJsonTrackHead(out, track, !m_anyTrack);
    m_anyTrack = true;
    const int stored = track.listed ? track.walk.stored : 0;
    for (int i = 0; i < stored; ++i) {
      AppendJsonSector(out, track.records[i], i == 0);
      if (!m_writer.Flush()) return false;
    }
    AppendJsonTrackEnd(out, track);
    return m_writer.Flush();
  }
  bool DiskEnd(const ListedDisk&) override {
    AppendJsonDiskEnd(m_writer.Text(), m_anyTrack);
    return true;
  }
  bool End(const std::vector<std::string>& warnings) override {
    AppendJsonEnd(m_writer.Text(), m_anyDisk, warnings);
    return m_writer.Flush(true);
  }

 private:
  PieceWriter m_writer;
  bool m_anyDisk = false;
  bool m_anyTrack = false;
};

}  // namespace

Sink FileSink(std::FILE* file, int* error) {
  return [file, error](const char* data, size_t size) {
    errno = 0;
    if (std::fwrite(data, 1, size, file) == size && std::ferror(file) == 0) return true;
    if (error != nullptr) *error = errno != 0 ? errno : EIO;
    return false;
  };
}

std::string DiskLabel(const ListedDisk& disk) {
  std::string label;
  AppendFormat(label, "disk %d: \"", disk.index);
  label += ShownName(disk.name.c_str());
  label.push_back('"');
  return label;
}

std::string DiskLine(const ListedDisk& disk) {
  std::string line = DiskLabel(disk);
  AppendFormat(line, " media 0x%02X (%s) write-protect %s size %u", unsigned(disk.media),
               MediaKind(disk.media), disk.writeProtect != 0 ? "yes" : "no", unsigned(disk.size));
  return line;
}

std::string WarningLine(const std::string& warning) { return "warning: " + warning; }

const TrackText& ListedTrack::Text() const {
  if (!m_made) {
    m_text = listed ? WalkText(track, walk, records) : NotListedText(track, listedBefore);
    m_made = true;
  }
  return m_text;
}

ListStatus List(D88Image& image, const ListRequest& request, ListReceiver& receiver) {
  TrackWalker walker(request.maxRecords);
  const auto [first, last] = DiskRange(image, request);
  for (int index = first; index < last; ++index) {
    if (!image_words::SelectReadable(image, index)) return ListStatus::kReadError;
    const ListedDisk disk = ReadDisk(image, index, request.fileSize);
    if (!receiver.Disk(disk)) return ListStatus::kStopped;
    for (int track = 0; track < d88::kTrackCount && receiver.WantsTracks(); ++track) {
      if (image.GetTrackOffset(track) == 0) continue;
      ListedTrack listed;
      listed.track = track;
      // Entries of 2^31 and more come back as negative ints: kept as stored.
      listed.offset = static_cast<uint32_t>(image.GetTrackOffset(track));
      listed.listedBefore = walker.Listed();
      listed.listed = walker.Walk(image, track, &listed.walk);
      if (image.GetIoError() != 0) return ListStatus::kReadError;
      listed.records = walker.Records();
      if (!receiver.Track(disk, listed)) return ListStatus::kStopped;
    }
    if (!receiver.DiskEnd(disk)) return ListStatus::kStopped;
  }
  std::vector<std::string> warnings;
  if (image.GetDiskCount() > 0) {
    warnings = ImageWarnings(image, request.fileSize);
    if (image.GetIoError() != 0) return ListStatus::kReadError;
  }
  return receiver.End(warnings) ? ListStatus::kOk : ListStatus::kStopped;
}

bool PieceWriter::Flush(bool force) {
  if (m_stopped) {
    m_text.clear();
    return false;
  }
  if (m_text.empty() || (!force && m_text.size() < kPieceSize)) return true;
  if (!m_sink(m_text.data(), m_text.size())) m_stopped = true;
  m_text.clear();
  return !m_stopped;
}

void AppendDiskLines(std::string& out, const ListedDisk& disk) {
  out += DiskLine(disk);
  out.push_back('\n');
  for (const std::string& warning : disk.warnings) {
    // Indented: it is the disk's, as its tracks are.
    out += "  ";
    out += WarningLine(warning);
    out.push_back('\n');
  }
}

void AppendImageWarnings(std::string& out, const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) {
    out += WarningLine(warning);
    out.push_back('\n');
  }
}

bool TextWriter::Disk(const ListedDisk& disk) {
  AppendDiskLines(m_writer.Text(), disk);
  return true;
}

bool TextWriter::Track(const ListedDisk&, const ListedTrack& track) {
  std::string& out = m_writer.Text();
  out += track.Line();
  out.push_back('\n');
  return m_writer.Flush();
}

bool TextWriter::DiskEnd(const ListedDisk&) { return true; }

bool TextWriter::End(const std::vector<std::string>& warnings) {
  AppendImageWarnings(m_writer.Text(), warnings);
  return m_writer.Flush(true);
}

void AppendJsonHead(std::string& out, const ListRequest& request) {
  out += "{\n  \"image\": ";
  AppendJsonPath(out, request.path != nullptr ? request.path : "");
  out += ",\n  \"file_size\": ";
  out += request.fileSize >= 0 ? std::to_string(request.fileSize) : std::string("null");
  out += ",\n  \"disks\": [";
}

void AppendJsonDisk(std::string& out, const ListedDisk& disk, bool first) {
  AppendJsonDiskFields(out, disk, first);
  out += ",\n      \"tracks\": [";
}

void AppendJsonDiskFields(std::string& out, const ListedDisk& disk, bool first) {
  out += first ? "\n" : ",\n";
  AppendFormat(out,
               "    {\n      \"index\": %d,\n      \"offset\": %d,\n      \"name\": ", disk.index,
               disk.offset);
  AppendJsonBytes(out, disk.name.c_str());
  out += ",\n      \"name_text\": ";
  AppendJsonText(out, NameText(disk.name.c_str()));
  AppendFormat(out, ",\n      \"media\": %d,\n      \"kind\": \"%s\",\n", disk.media,
               MediaKind(disk.media));
  AppendFormat(out, "      \"write_protect\": %d,\n      \"size\": %u,\n", disk.writeProtect,
               unsigned(disk.size));
  out += "      \"warnings\": ";
  AppendJsonStrings(out, disk.warnings);
}

void AppendJsonTrackHead(std::string& out, const ListedTrack& track, bool first) {
  out += first ? "\n" : ",\n";
  AppendFormat(out, "        {\"track\": %d, \"offset\": %u, \"end\": \"%s\", ", track.track,
               unsigned(track.offset), track.listed ? EndName(track.walk.end) : "not-listed");
  if (track.listed && track.walk.end == TrackEnd::kNoTrack) {
    out += "\"reason\": ";
    AppendJsonBytes(out, NoTrackText(track.walk.reason));
    out += ", ";
  }
  out += "\"sectors\": [";
}

void AppendJsonSector(std::string& out, const SectorRecord& s, bool first) {
  out += first ? "\n          " : ",\n          ";
  out += "{\"c\": ";
  AppendDecimal(out, s.id.c);
  out += ", \"h\": ";
  AppendDecimal(out, s.id.h);
  out += ", \"r\": ";
  AppendDecimal(out, s.id.r);
  out += ", \"n\": ";
  AppendDecimal(out, s.id.n);
  out += ", \"count\": ";
  AppendDecimal(out, s.count);
  out += ", \"density\": ";
  AppendDecimal(out, s.density);
  out += ", \"deleted\": ";
  AppendDecimal(out, s.deleted);
  out += ", \"status\": ";
  AppendDecimal(out, s.status);
  out += ", \"data_size\": ";
  AppendDecimal(out, s.dataSize);
  out += ", \"data_offset\": ";
  AppendDecimal(out, s.dataOffset);
  out += ", \"present\": ";
  AppendDecimal(out, s.present);
  out += ", \"flags\": ";
  AppendJsonStrings(out, SectorFlags(s));
  out.push_back('}');
}

void AppendJsonTrackEnd(std::string& out, const ListedTrack& track) {
  out += track.listed && track.walk.stored > 0 ? "\n        ]}" : "]}";
}

void AppendJsonDiskEnd(std::string& out, bool anyTrack) {
  out += anyTrack ? "\n      ]\n    }" : "]\n    }";
}

void AppendJsonEnd(std::string& out, bool anyDisk, const std::vector<std::string>& warnings) {
  out += anyDisk ? "\n  ],\n" : "],\n";
  out += "  \"warnings\": ";
  AppendJsonStrings(out, warnings);
  out += "\n}\n";
}

ListStatus WriteText(D88Image& image, const ListRequest& request, const Sink& sink) {
  TextWriter writer(sink);
  return List(image, request, writer);
}

ListStatus WriteJson(D88Image& image, const ListRequest& request, const Sink& sink) {
  JsonWriter writer(request, sink);
  return List(image, request, writer);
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

std::string TrackLine(int track, const TrackRecords& walk, const SectorRecord* records) {
  return WalkText(track, walk, records).line;
}

std::string NotListedLine(int track, int64_t listed) { return NotListedText(track, listed).line; }

void AppendJsonString(std::string& out, const char* text, size_t size) {
  out.push_back('"');
  // Plain stretches go in whole: a listing's document is megabytes of them.
  size_t plain = 0;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch >= 0x20 && ch != 0x7F && ch != '"' && ch != '\\') continue;
    out.append(text + plain, i - plain);
    plain = i + 1;
    AppendJsonEscape(out, ch);
  }
  out.append(text + plain, size - plain);
  out.push_back('"');
}

std::vector<std::string> TrackText::IdRuns() const {
  std::vector<std::string> runs;
  size_t at = idsStart;
  for (const auto& [start, end] : flagged) {
    runs.push_back(line.substr(at, start - at));
    runs.push_back(line.substr(start, end - start));
    at = end;
  }
  runs.push_back(line.substr(at));
  return runs;
}

}  // namespace d88info
