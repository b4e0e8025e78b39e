// The page's side of the reader, d88info's listing, files listing and map
// and sorak's extraction and put, called from the worker: open an image held
// in memory, list it, list one disk's own files, draw the map of one disk,
// take a plan (or go back to the built-in one, or follow each disk's own
// files), cut the plan's files of one disk with the lines sorak prints for
// them, put edited files back into a copy of the image as sorak --put
// does, write files into a copy of a disk through its own file system as
// sorak --files --put does (added, grown, shrunk, deleted), and make
// images as d88make does (a blank disk, a raw dump made a disk, a copy
// with a disk's header changed). Results are JSON documents; the files'
// and the new image's bytes stay in wasm memory for the worker to copy
// out (the image's own too, which the worker reads a record's bytes from).
#include <core/extraction.h>
#include <core/files.h>
#include <core/files_put.h>
#include <core/listing.h>
#include <core/make.h>
#include <core/map.h>
#include <core/put.h>
#include <d88reader/d88_image.h>
#include <emscripten/emscripten.h>
#include <filesystems/file_system.h>
#include <plans/plan_text.h>
#include <words/format.h>
#include <words/image_words.h>
#include <words/messages.h>
#include <words/show.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using image_words::AppendFormat;

D88Image g_image;
uint8_t* g_data = nullptr;  // the image's bytes, alive while the reader uses them
int64_t g_fileSize = 0;
std::string g_name;  // the image's name as the person chose it, UTF-8
std::string g_json;
std::vector<uint8_t> g_files;

// The plan the cuts and puts follow: the built-in one until the page hands
// in a text, or asks for each disk's own files (sorak --files). A text that
// does not parse is kept as its fault line, not as the plan before it: a
// cut or put then fails as sorak --plan does with that text, rather than
// follow a plan the page no longer names.
enum class PlanKind { kBuiltin, kGiven, kFaulty, kFiles };
PlanKind g_planKind = PlanKind::kBuiltin;
plans::Plan g_plan;       // for kGiven
std::string g_planFault;  // for kFaulty: the line sorak prints

// For kFiles, the file system of the disk a put was last made ready for
// (g_filesDisk, -1 for none) and the plan of its files: the files handed in
// are matched to that plan's order.
int g_filesDisk = -1;
filesystems::Reading g_filesReading;
plans::Plan g_filesPlan;

// The plan a request follows: the one given, the disk's files, else the
// built-in one.
const plans::Plan& RequestPlan() {
  if (g_planKind == PlanKind::kFiles) return g_filesPlan;
  return g_planKind == PlanKind::kGiven ? g_plan : plans::Builtin();
}

// The count of files a put takes: the plan's (none for a faulty one).
size_t PlanSize() {
  switch (g_planKind) {
    case PlanKind::kBuiltin:
      return plans::Builtin().files.size();
    case PlanKind::kGiven:
      return g_plan.files.size();
    case PlanKind::kFiles:
      return g_filesPlan.files.size();
    case PlanKind::kFaulty:
      break;
  }
  return 0;
}

// Reads disk `disk`'s file system as sorak --files does, for a put of its
// files; false when there is no such disk to read.
bool ReadFilesOf(int disk) {
  g_filesDisk = -1;
  g_filesReading = filesystems::Reading();
  g_filesPlan = plans::Plan();
  if (disk < 0 || disk >= g_image.GetDiskCount() || !g_image.SelectDisk(disk)) return false;
  g_filesReading = filesystems::ReadFileSystem(g_image);
  if (g_filesReading.found) g_filesPlan = filesystems::PlanOf(g_filesReading);
  g_filesDisk = disk;
  return true;
}

// The files handed in for the next put, in the plan's order, and the new
// image of the last put, from malloc (null when none is ready).
std::vector<PutFile> g_putFiles(PlanSize());
std::vector<std::vector<uint8_t>> g_putBytes(PlanSize());
uint8_t* g_putImage = nullptr;

// What is handed in for the next put through the disk's file system: the
// files at their paths, as a folder of them would hold them (each one's
// bytes in g_hostBytes, the same index), and the paths to delete.
std::vector<HostFile> g_hostFiles;
std::vector<std::vector<uint8_t>> g_hostBytes;
std::vector<std::string> g_hostDeletes;
// The put reads the copy it patches through a reader of its own, so the
// image read stays open as it was.
D88Image g_putReader;

void ForgetHostFiles() {
  g_hostFiles.clear();
  g_hostBytes.clear();
  g_hostDeletes.clear();
}

// The page shows a listing whole while d88info's text listing fits in
// kMaxText and its JSON document in kMaxJson: a sample-like disk lists in
// 28 KB of text and 446 KB of JSON, so 64 of them fit.
constexpr size_t kMaxText = size_t(4) << 20;
constexpr size_t kMaxJson = size_t(32) << 20;

// A JSON string of UTF-8 text (names from the page, or decoded), escaped
// as the listing's JSON is.
void AppendString(std::string& out, const char* text, size_t size) {
  d88info::AppendJsonString(out, text, size);
}

void AppendString(std::string& out, const std::string& text) {
  AppendString(out, text.data(), text.size());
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

void AppendStrings(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    AppendString(out, items[i]);
  }
  out += ']';
}

// A disk as the page shows it: its line and warnings as d88info's text
// listing has them (the warnings without the indent under the disk), the
// label that names it in the chooser, and its header's fields.
void AppendDisk(std::string& out, const d88info::ListedDisk& disk) {
  out += "{\"index\":" + std::to_string(disk.index) + ",\"offset\":" + std::to_string(disk.offset) +
         ",\"label\":";
  AppendString(out, d88info::DiskLabel(disk));
  out += ",\"line\":";
  AppendString(out, d88info::DiskLine(disk));
  out += ",\"name\":";
  AppendString(out, image_words::ShownName(disk.name.c_str()));
  out += ",\"media\":" + std::to_string(disk.media) + ",\"kind\":";
  AppendString(out, image_words::MediaKind(disk.media));
  out += ",\"write_protect\":" + std::to_string(disk.writeProtect) +
         ",\"size\":" + std::to_string(disk.size) + ",\"warnings\":[";
  for (size_t i = 0; i < disk.warnings.size(); ++i) {
    if (i > 0) out += ',';
    AppendString(out, d88info::WarningLine(disk.warnings[i]));
  }
  out += ']';
}

// The listing as the page takes it, from one walk: each disk and each track
// as data with the lines d88info shows for them, or, when the listing is
// longer than the page holds, the text listing as far as it fits. The page
// holds it whole exactly when both of d88info's listings fit their limits:
// the text is written here as d88info writes it, and the JSON document is
// measured piece by piece; the page's document carries only what the page
// shows of each track (its sector records are measured, not kept).
class PageListing : public d88info::ListReceiver {
 public:
  explicit PageListing(const d88info::ListRequest& request) : m_text(Capped(m_textOut, kMaxText)) {
    m_doc = "{\"disks\":[";
    std::string head;
    d88info::AppendJsonHead(head, request);
    Count(head.size());
  }

  bool Disk(const d88info::ListedDisk& disk) override {
    m_text.Disk(disk);
    m_scratch.clear();
    d88info::AppendJsonDisk(m_scratch, disk, m_disks.empty());
    Count(m_scratch.size());
    m_disks.push_back(disk);
    m_anyTrack = false;
    if (Whole()) {
      if (m_disks.size() > 1) m_doc += ',';
      AppendDisk(m_doc, disk);
      m_doc += ",\"tracks\":[";
    }
    return true;
  }

  bool Track(const d88info::ListedDisk& disk, const d88info::ListedTrack& track) override {
    if (!m_text.Track(disk, track)) m_textWhole = false;
    if (Whole()) {
      m_scratch.clear();
      d88info::AppendJsonTrackHead(m_scratch, track, !m_anyTrack);
      d88info::AppendJsonTrackEnd(m_scratch, track);
      Count(m_scratch.size());
      if (m_anyTrack) m_doc += ',';
      AppendTrack(track);
    }
    m_anyTrack = true;
    if (!Whole()) Drop();
    return true;
  }

  bool DiskEnd(const d88info::ListedDisk& disk) override {
    m_text.DiskEnd(disk);
    m_scratch.clear();
    d88info::AppendJsonDiskEnd(m_scratch, m_anyTrack);
    Count(m_scratch.size());
    if (Whole()) m_doc += "]}";
    return true;
  }

  bool End(const std::vector<std::string>& warnings) override {
    if (!m_text.End(warnings)) m_textWhole = false;
    m_scratch.clear();
    d88info::AppendJsonEnd(m_scratch, !m_disks.empty(), warnings);
    Count(m_scratch.size());
    m_warnings.clear();
    for (const std::string& warning : warnings) m_warnings.push_back(d88info::WarningLine(warning));
    return true;
  }

  // Once the text is cut off the page shows no more than it: the disks are
  // still given, for the chooser, but their tracks are not walked.
  bool WantsTracks() const override { return m_textWhole; }

  // The document: {"disks": [each disk, with its "tracks" when the listing
  // is complete], "warnings": the image's warning lines, "messages": what
  // d88info says on standard error of an image without disks, "complete",
  // and "text": the text listing as far as it fits, when it is not}.
  std::string Finish(const std::vector<std::string>& messages) {
    const bool complete = Whole();
    if (!complete) {
      m_doc = "{\"disks\":[";
      for (size_t i = 0; i < m_disks.size(); ++i) {
        if (i > 0) m_doc += ',';
        AppendDisk(m_doc, m_disks[i]);
        m_doc += '}';
      }
    }
    m_doc += "],\"warnings\":";
    AppendStrings(m_doc, m_warnings);
    m_doc += ",\"messages\":";
    AppendStrings(m_doc, messages);
    m_doc += ",\"complete\":";
    m_doc += complete ? "true" : "false";
    if (!complete) {
      m_doc += ",\"text\":";
      AppendString(m_doc, m_textOut);
    }
    m_doc += '}';
    return std::move(m_doc);
  }

 private:
  bool Whole() const { return m_textWhole && m_jsonSize <= kMaxJson; }
  void Count(size_t bytes) { m_jsonSize += bytes; }

  // What is built of the tables goes as soon as the page cannot show them.
  void Drop() {
    m_doc.clear();
    m_doc.shrink_to_fit();
  }

  // A track as the table shows it: its number and offset, the summary, and
  // the identifiers in runs, plain and flagged in turn (the first plain,
  // perhaps empty), each flagged identifier a run of its own. Its sector
  // records are only counted, as d88info's JSON would hold them, so that
  // a track that passes the limit costs no more than the records that fit.
  void AppendTrack(const d88info::ListedTrack& track) {
    const int stored = track.listed ? track.walk.stored : 0;
    for (int i = 0; i < stored && Whole(); ++i) {
      m_scratch.clear();
      d88info::AppendJsonSector(m_scratch, track.records[i], i == 0);
      Count(m_scratch.size());
    }
    if (!Whole()) return;
    const d88info::TrackText& text = track.Text();
    m_doc += "{\"track\":" + std::to_string(track.track) +
             ",\"offset\":" + std::to_string(track.offset) + ",\"summary\":";
    AppendString(m_doc, text.Summary());
    m_doc += ",\"ids\":[";
    const std::vector<std::string> runs = text.IdRuns();
    for (size_t i = 0; i < runs.size(); ++i) {
      if (i > 0) m_doc += ',';
      AppendString(m_doc, runs[i]);
    }
    m_doc += "]}";
  }

  std::string m_textOut;
  d88info::TextWriter m_text;
  bool m_textWhole = true;
  uint64_t m_jsonSize = 0;  // d88info's JSON document so far, in bytes
  std::string m_doc;
  std::string m_scratch;
  std::vector<d88info::ListedDisk> m_disks;
  std::vector<std::string> m_warnings;
  bool m_anyTrack = false;
};

// A file of a plan names at most this many of the files it shares sectors
// with (a plan of 1,024 files over one track would name a million pairs);
// the rest are counted.
constexpr size_t kMaxSharedShown = 8;

// The name of a mark's colour group as the page's styles know it; empty
// for a cell of no mark.
const char* GroupName(d88info::MapMarkGroup group) {
  switch (group) {
    case d88info::MapMarkGroup::kBad:
      return "bad";
    case d88info::MapMarkGroup::kWarn:
      return "warn";
    case d88info::MapMarkGroup::kOdd:
      return "odd";
    case d88info::MapMarkGroup::kNone:
      break;
  }
  return "";
}

// The map of one disk as the page draws it: the core's map of the disk,
// made from the listing's walk, so that it shows the records the listing
// lists, cell for cell as d88info --map draws them. The document: {"disk",
// "letters" (whether a plan letters it), "width" (head 0's column, in
// cells), "file_colours" (the files with a colour of their own; the later
// ones share one more), "rows": [{"cylinder", "heads": [head 0's track,
// head 1's track], null for a head with no entry}], each track {"track",
// "listed", "walked", "note", "cells" (the map's characters, letters
// included), "kinds" (per cell its entry in "legend"), with letters only
// "readers" (per cell the index of the first file that reads it, -1 for
// none), "colours" (per cell that file's colour, -1 for none) and
// "lettered" (per cell whether it shows that file's letter), "records": per
// cell {"c", "h", "r", "n", "size" (the data size field), "offset" (of the
// data in the file), "present" (the bytes the file holds), "flags"}},
// "notes": [{"track", "note"}] in table order, "legend": [{"cell",
// "words", "group" (its colour group: "bad", "warn", "odd" or ""), "used"
// (whether a cell is of it, a lettered one included)}] in the legend's
// order, "files": [{"name", "letter", "colour", "sectors", "marked",
// "short" (the track its run stopped short at, -1 if whole), "shared":
// [[file, sectors], ...], "shared_more" (files left out of "shared")}]}. A
// disk has at most 164 tracks of at most d88info::kMapCells cells, so the
// document stays within a megabyte or so whatever the image holds.
class PageMap : public d88info::MapBuilder {
 public:
  PageMap(D88Image& image, const plans::Plan* plan) : MapBuilder(image, plan, true) {}

  bool MapDisk(const d88info::ListedDisk&) override { return true; }

  bool MapMade(const d88info::DiskMap& map) override {
    AppendFormat(m_doc, "{\"disk\":%d,\"letters\":%s,\"width\":%zu,\"file_colours\":%d,\"rows\":[",
                 map.disk, map.lettered ? "true" : "false", map.width, d88info::kMapFileColours);
    for (size_t i = 0; i < map.rows.size(); ++i) {
      const d88info::MapRow& row = map.rows[i];
      AppendFormat(m_doc, "%s{\"cylinder\":%d,\"heads\":[", i > 0 ? "," : "", row.cylinder);
      AppendTrack(row.heads[0], map.lettered);
      m_doc += ',';
      AppendTrack(row.heads[1], map.lettered);
      m_doc += "]}";
    }
    m_doc += "],\"notes\":[";
    for (size_t i = 0; i < map.notes.size(); ++i) {
      AppendFormat(m_doc, "%s{\"track\":%d,\"note\":", i > 0 ? "," : "", map.notes[i]->track);
      AppendString(m_doc, map.notes[i]->note);
      m_doc += '}';
    }
    m_doc += "],\"legend\":[";
    size_t used = 0;
    for (int i = 0; i < d88info::kMapLegendSize; ++i) {
      const d88info::MapLegendEntry& entry = d88info::kMapLegend[i];
      const bool isUsed = used < map.legend.size() && map.legend[used].entry == &entry;
      if (isUsed) ++used;
      m_doc += i > 0 ? ",{\"cell\":" : "{\"cell\":";
      AppendString(m_doc, &entry.cell, 1);
      m_doc += ",\"words\":";
      AppendString(m_doc, entry.words);
      AppendFormat(m_doc, ",\"group\":\"%s\",\"used\":%s}", GroupName(entry.group),
                   isUsed ? "true" : "false");
    }
    m_doc += "],\"files\":[";
    for (size_t i = 0; i < map.key.size(); ++i) {
      const d88info::MapKeyEntry& key = map.key[i];
      const d88info::PlanReads::File& file = *key.file;
      m_doc += i > 0 ? ",{\"name\":" : "{\"name\":";
      AppendString(m_doc, file.entry != nullptr ? file.entry->path : std::string());
      const size_t shown = std::min(file.shared.size(), kMaxSharedShown);
      AppendFormat(m_doc,
                   ",\"letter\":\"%c\",\"colour\":%d,\"sectors\":%lld,\"marked\":%zu,\"short\":%d,"
                   "\"shared_more\":%zu,\"shared\":[",
                   key.letter, key.colour, static_cast<long long>(file.sectors), file.marked.size(),
                   file.shortTrack, file.shared.size() - shown);
      for (size_t k = 0; k < shown; ++k) {
        AppendFormat(m_doc, k > 0 ? ",[%zu,%lld]" : "[%zu,%lld]", file.shared[k].file,
                     static_cast<long long>(file.shared[k].count));
      }
      m_doc += "]}";
    }
    m_doc += "]}";
    m_done = true;
    return true;
  }

  bool End(const std::vector<std::string>&) override { return true; }

  // The document, once the disk's end has come; empty before.
  std::string Finish() { return m_done ? std::move(m_doc) : std::string(); }

 private:
  void AppendTrack(const d88info::MapTrack* track, bool lettered) {
    if (track == nullptr) {
      m_doc += "null";
      return;
    }
    const size_t count = track->cells.size();
    AppendFormat(m_doc, "{\"track\":%d,\"listed\":%s,\"walked\":%lld,\"note\":", track->track,
                 track->listed ? "true" : "false", static_cast<long long>(track->walked));
    AppendString(m_doc, track->note);
    m_doc += ",\"cells\":";
    AppendString(m_doc, track->cells);
    m_doc += ",\"kinds\":[";
    for (size_t i = 0; i < count; ++i) AppendFormat(m_doc, i > 0 ? ",%d" : "%d", track->kinds[i]);
    m_doc += ']';
    if (lettered) {
      std::string colours;
      std::string letters;
      m_doc += ",\"readers\":[";
      for (size_t i = 0; i < count; ++i) {
        const d88info::MapCellLook look = track->Look(i);
        AppendFormat(m_doc, i > 0 ? ",%d" : "%d",
                     i < track->readers.size() ? track->readers[i] : -1);
        AppendFormat(colours, i > 0 ? ",%d" : "%d", look.fileColour);
        letters += i > 0 ? "," : "";
        letters += look.letter ? "true" : "false";
      }
      m_doc += "],\"colours\":[" + colours + "],\"lettered\":[" + letters + ']';
    }
    m_doc += ",\"records\":[";
    for (size_t i = 0; i < count && i < track->records.size(); ++i) {
      const SectorRecord& s = track->records[i];
      AppendFormat(m_doc,
                   "%s{\"c\":%d,\"h\":%d,\"r\":%d,\"n\":%d,\"size\":%d,\"offset\":%lld,"
                   "\"present\":%d,\"flags\":",
                   i > 0 ? "," : "", s.id.c, s.id.h, s.id.r, s.id.n, s.dataSize,
                   static_cast<long long>(s.dataOffset), s.present);
      AppendString(m_doc, image_words::FlagText(s));
      m_doc += '}';
    }
    m_doc += "]}";
  }

  std::string m_doc;
  bool m_done = false;
};

// A disk shows at most this many of its files and folders; the rest are
// counted. A file system's folders can name far more entries than a person
// reads through (a damaged table can chain a folder over the whole disk).
constexpr size_t kMaxEntriesShown = 4096;

// One disk's own files as the page lists them, from the reading d88info
// --files lists: {"disk", "found", "line" (d88info's file system line),
// "kind", "variant", "evidence" (null when none was found), "why" (null
// when one was), "faults", "notes" (the disk's own), "free" (d88info's free
// line, null when none was found), "free_clusters", "cluster_bytes",
// "count" (entries in all), "entries": [{"path", "is_folder", "type",
// "size", "size_from" ("directory" or "sectors"), "first" (its first
// sector as C/H/R/N, "" for none), "sectors", "faults", "notes" (each with
// its sectors' as cutting finds them), "file" (its index among the files
// cut, -1 for a folder)}] in directory order, the first kMaxEntriesShown}.
std::string FilesDocument(int disk, const d88info::DiskFiles& files) {
  const filesystems::Reading& reading = files.reading;
  std::string doc;
  AppendFormat(doc, "{\"disk\":%d,\"found\":%s,\"line\":", disk, reading.found ? "true" : "false");
  AppendString(doc, d88info::FileSystemLine(reading));
  if (reading.found) {
    doc += ",\"kind\":";
    AppendString(doc, filesystems::KindName(reading.kind));
    doc += ",\"variant\":";
    AppendString(doc, reading.variant);
    doc += ",\"evidence\":";
    AppendString(doc, reading.evidence);
    doc += ",\"why\":null,\"free\":";
    AppendString(doc, d88info::FreeLine(reading));
  } else {
    doc += ",\"kind\":null,\"variant\":null,\"evidence\":null,\"why\":";
    AppendString(doc, reading.why);
    doc += ",\"free\":null";
  }
  AppendFormat(doc, ",\"free_clusters\":%lld,\"cluster_bytes\":%lld,\"faults\":",
               static_cast<long long>(reading.freeClusters),
               static_cast<long long>(reading.clusterBytes));
  AppendStrings(doc, reading.faults);
  doc += ",\"notes\":";
  AppendStrings(doc, reading.notes);
  AppendFormat(doc, ",\"count\":%zu,\"entries\":[", reading.entries.size());
  int file = 0;
  for (size_t i = 0; i < reading.entries.size(); ++i) {
    const filesystems::Entry& entry = reading.entries[i];
    const int index = entry.isFolder ? -1 : file++;
    if (i >= kMaxEntriesShown) continue;
    doc += i > 0 ? ",{\"path\":" : "{\"path\":";
    AppendString(doc, entry.path);
    doc += entry.isFolder ? ",\"is_folder\":true,\"type\":" : ",\"is_folder\":false,\"type\":";
    AppendString(doc, entry.type);
    AppendFormat(
        doc, ",\"size\":%lld,\"size_from\":\"%s\",\"first\":", static_cast<long long>(entry.size),
        entry.sizeFrom == filesystems::SizeFrom::kDirectory ? "directory" : "sectors");
    AppendString(
        doc, entry.pieces.empty() ? std::string() : image_words::IdText(entry.pieces.front().id));
    AppendFormat(doc, ",\"sectors\":%zu,\"faults\":", entry.pieces.size());
    AppendStrings(doc, i < files.faults.size() ? files.faults[i] : std::vector<std::string>());
    doc += ",\"notes\":";
    AppendStrings(doc, i < files.notes.size() ? files.notes[i] : std::vector<std::string>());
    AppendFormat(doc, ",\"file\":%d}", index);
  }
  doc += "]}";
  return doc;
}

// The kinds of lines as the page tells them apart.
const char* KindName(LineKind kind) {
  switch (kind) {
    case LineKind::kProgress:
      return "progress";
    case LineKind::kNote:
      return "note";
    case LineKind::kMessage:
      break;
  }
  return "message";
}

// The stream sorak prints a line of this kind on.
const char* StreamName(LineKind kind) { return kind == LineKind::kProgress ? "stdout" : "stderr"; }

// One line that cutting or putting gives: its kind, the index of the file
// of the plan it is about (-1 for the run as a whole), its stream and its
// text, appended to the items of a JSON array.
void AppendLine(std::string& items, const Line& line) {
  if (!items.empty()) items += ',';
  items += "{\"kind\":\"";
  items += KindName(line.kind);
  items += "\",\"file\":" + std::to_string(line.file) + ",\"stream\":\"";
  items += StreamName(line.kind);
  items += "\",\"text\":";
  AppendString(items, line.text);
  items += '}';
}

// Every line, none left out: the page is never quiet.
void AppendLines(std::string& items, const Lines& lines) {
  for (const Line& line : lines) AppendLine(items, line);
}

// What one run of sorak prints and writes, gathered for the page.
class CutResult {
 public:
  void AddLines(const Lines& lines) { AppendLines(m_lines, lines); }
  // A folder of the disk's own files, which sorak makes under DIR whether
  // or not it holds a file: `before` files of the cut come ahead of it in
  // the disk's directory order.
  void Folder(const std::string& path, size_t before) {
    if (!m_folders.empty()) m_folders += ',';
    m_folders += "{\"path\":";
    AppendString(m_folders, path);
    m_folders += ",\"before\":" + std::to_string(before) + '}';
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
             m_files + "],\"folders\":[" + m_folders + "]}";
    return g_json.c_str();
  }

 private:
  std::string m_lines;
  std::string m_files;
  std::string m_folders;
};

void ReleasePutImage() {
  g_putReader.Open(nullptr);
  std::free(g_putImage);
  g_putImage = nullptr;
}

// The loaded image copied into g_putImage for a put to patch; false, with
// g_json the error naming `job`, when the page has no room for the copy.
bool CopyImageForPut(const char* job) {
  const size_t size = static_cast<size_t>(g_fileSize);
  g_putImage = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  if (g_putImage == nullptr) {
    g_json = "{\"error\":";
    AppendString(g_json, image_words::ShowPath(g_name.c_str()) + ": the image (" +
                             std::to_string(g_fileSize) + " bytes) is too large to " + job +
                             " in this page");
    g_json += '}';
    return false;
  }
  if (size > 0) std::memcpy(g_putImage, g_data, size);
  return true;
}

void ForgetPutFiles() {
  g_putFiles.assign(PlanSize(), PutFile());
  g_putBytes.assign(PlanSize(), std::vector<uint8_t>());
}

// The plan the cuts, puts and map take from now on: a disk's files read
// before and whatever was handed in for a put, matched to the old plan,
// are forgotten.
void TakePlan(PlanKind kind, plans::Plan plan = plans::Plan(), std::string fault = std::string()) {
  ReleasePutImage();
  g_planKind = kind;
  g_plan = std::move(plan);
  g_planFault = std::move(fault);
  g_filesDisk = -1;
  g_filesReading = filesystems::Reading();
  g_filesPlan = plans::Plan();
  ForgetPutFiles();
}

// What d88make would have made last: the image's bytes (an edit's in a copy
// of the image from malloc, the others in the core's own vector), kept
// until the worker has copied them out. The maker reads back what it makes
// with a reader of its own, so the image read stays open as it was.
D88Image g_maker;
std::vector<uint8_t> g_made;
uint8_t* g_edited = nullptr;
size_t g_editedSize = 0;

void ReleaseMade() {
  g_maker.Open(nullptr);
  g_made = std::vector<uint8_t>();
  std::free(g_edited);
  g_edited = nullptr;
  g_editedSize = 0;
}

// A run of d88make as the page shows it: the lines it prints, each with its
// stream, in their order, and its exit status.
class MakeResult {
 public:
  void Err(const std::string& text) { Add("stderr", "d88make: " + text); }
  void Out(const std::string& text) { Add("stdout", text); }

  // Every line of a refusal after "d88make: ", then what ends one.
  const char* Refuse(const std::vector<std::string>& faults, const std::string& shownNew) {
    for (const std::string& fault : faults) Err(fault);
    Err("nothing written to " + shownNew);
    return Finish(kExitFailure, 0);
  }

  // What d88make prints once NEW is in place: the notes, the line that
  // names it, then the note of the disk it took of several.
  const char* Wrote(const make::Made& made, const std::string& shownNew, size_t size) {
    for (const std::string& note : made.notes) Err("note: " + note);
    Out("wrote " + shownNew);
    if (!made.lastNote.empty()) Err("note: " + made.lastNote);
    return Finish(kExitSuccess, size);
  }

  // {"status", "ready" (the bytes at sorak_made_bytes()), "size", "lines":
  // [{"stream", "text"}]}.
  const char* Finish(int status, size_t size) {
    g_json = "{\"status\":" + std::to_string(status) +
             ",\"ready\":" + (status == kExitSuccess ? "true" : "false") +
             ",\"size\":" + std::to_string(size) + ",\"lines\":[" + m_lines + "]}";
    return g_json.c_str();
  }

 private:
  void Add(const char* stream, const std::string& text) {
    if (!m_lines.empty()) m_lines += ',';
    m_lines += "{\"stream\":\"";
    m_lines += stream;
    m_lines += "\",\"text\":";
    AppendString(m_lines, text);
    m_lines += '}';
  }

  std::string m_lines;
};

// The header a make sets, as d88make's --name, --protect and --media take
// them: `protect` -1 to leave it, 0 off, 1 on; `media` empty to leave it.
// False after the line d88make prints for a name it cannot encode (it
// stops there, before it writes anything or names NEW).
bool TakeHeader(int setName, const char* name, int protect, const char* media, make::Header* header,
                MakeResult* result) {
  const std::string text = name != nullptr ? name : "";
  if (setName != 0) {
    header->setName = true;
    std::string fault;
    if (!make::EncodeName(text, &header->name, &fault)) {
      result->Err("--name '" + image_words::ShowPath(text.c_str()) + "': " + fault);
      return false;
    }
  }
  if (protect >= 0) {
    header->setProtect = true;
    header->protect = protect != 0 ? 0x10 : 0x00;
  }
  if (media != nullptr && *media != '\0') {
    header->setMedia = true;
    if (!make::ParseMedia(media, &header->media)) {
      result->Err("invalid argument '" + image_words::ShowPath(media) +
                  "' for '--media' (2d, 2dd, 2hd, or 0xHH: 0x00, 0x10, 0x20, 0x30, 0x40)");
      return false;
    }
  }
  return true;
}

// The geometry d88make's --blank or --geometry takes, or false after its
// words for one it does not know (the line before its pointer to --help).
bool TakeGeometry(const char* text, make::Geometry* geometry, MakeResult* result) {
  std::string fault;
  const char* given = text != nullptr ? text : "";
  if (make::ParseGeometry(given, geometry, &fault)) return true;
  result->Err("invalid geometry '" + image_words::ShowPath(given) + "'" + fault);
  return false;
}

// A disk made, or the reasons it was not, as d88make writes or refuses it.
const char* FinishMade(make::Made& made, const std::string& shownNew, MakeResult& result) {
  if (!made.ok) return result.Refuse(made.faults, shownNew);
  g_made.swap(made.bytes);
  return result.Wrote(made, shownNew, g_made.size());
}

}  // namespace

extern "C" {

// Takes over `data` (from malloc, `size` bytes) as the image named `name`;
// returns 1 when the reader has opened it.
EMSCRIPTEN_KEEPALIVE int sorak_open(uint8_t* data, int size, const char* name) {
  // Nothing of the last image's put outlives it.
  ReleasePutImage();
  ForgetHostFiles();
  g_filesDisk = -1;
  g_filesReading = filesystems::Reading();
  g_filesPlan = plans::Plan();
  ForgetPutFiles();
  g_image.Open(nullptr);
  std::free(g_data);
  g_data = data;
  g_fileSize = size;
  g_name = name != nullptr ? name : "";
  return g_image.OpenMemory(g_data, static_cast<size_t>(size)) ? 1 : 0;
}

// d88info's listing of every disk, from one walk, as PageListing::Finish
// gives it; or {"error": TEXT} if a read failed.
EMSCRIPTEN_KEEPALIVE const char* sorak_listing() {
  d88info::ListRequest request;
  request.path = g_name.c_str();
  request.fileSize = g_fileSize;
  PageListing page(request);
  if (d88info::List(g_image, request, page) == d88info::ListStatus::kReadError) {
    g_json = "{\"error\":";
    AppendString(g_json, "d88info: " + image_words::ShowPath(g_name.c_str()) +
                             ": cannot read it: " + image_words::ErrorText(g_image.GetIoError()));
    g_json += '}';
    return g_json.c_str();
  }
  std::vector<std::string> messages;
  if (g_image.GetDiskCount() == 0) {
    messages.push_back("d88info: " +
                       image_words::NoDiskText(image_words::ShowPath(g_name.c_str())));
  }
  g_json = page.Finish(messages);
  return g_json.c_str();
}

// The map of disk `disk` as PageMap gives it, lettered by the plan in use
// when `letters` is not 0 (the built-in one when none was taken; the disk's
// own files, as d88info --map --files letters them, when the page follows
// them; a plan with a fault letters nothing, as the page then follows
// none); or {"error": TEXT} if a read failed or there is no such disk.
EMSCRIPTEN_KEEPALIVE const char* sorak_map(int disk, int letters) {
  const plans::Plan* plan = nullptr;
  if (letters != 0 && g_planKind == PlanKind::kBuiltin) plan = &plans::Builtin();
  if (letters != 0 && g_planKind == PlanKind::kGiven) plan = &g_plan;
  d88info::ListRequest request;
  request.path = g_name.c_str();
  request.fileSize = g_fileSize;
  request.onlyDisk = disk;
  PageMap map(g_image, plan);
  if (letters != 0 && g_planKind == PlanKind::kFiles) map.LetterByFiles(nullptr);
  const d88info::ListStatus status = disk >= 0 && disk < g_image.GetDiskCount()
                                         ? d88info::List(g_image, request, map)
                                         : d88info::ListStatus::kOk;
  g_json = map.Finish();
  if (status != d88info::ListStatus::kOk || g_json.empty()) {
    g_json = "{\"error\":";
    const std::string shown = image_words::ShowPath(g_name.c_str());
    AppendString(
        g_json,
        g_image.GetIoError() != 0
            ? "d88info: " + shown +
                  ": cannot read it: " + image_words::ErrorText(g_image.GetIoError())
            : "d88info: " + image_words::NoSuchDiskText(shown, disk, g_image.GetDiskCount()));
    g_json += '}';
  }
  return g_json.c_str();
}

// Disk `disk`'s own files as d88info --files --disk DISK lists them, as
// FilesDocument gives them; or {"error": TEXT} if a read failed or there is
// no such disk.
EMSCRIPTEN_KEEPALIVE const char* sorak_files(int disk) {
  const std::string shown = image_words::ShowPath(g_name.c_str());
  if (disk < 0 || disk >= g_image.GetDiskCount() || !g_image.SelectDisk(disk)) {
    g_json = "{\"error\":";
    AppendString(
        g_json,
        g_image.GetIoError() != 0
            ? "d88info: " + shown +
                  ": cannot read it: " + image_words::ErrorText(g_image.GetIoError())
            : "d88info: " + image_words::NoSuchDiskText(shown, disk, g_image.GetDiskCount()));
    g_json += '}';
    return g_json.c_str();
  }
  const d88info::DiskFiles files = d88info::ReadDiskFiles(g_image, d88info::FilesRequest());
  if (g_image.GetIoError() != 0) {
    g_json = "{\"error\":";
    AppendString(g_json, "d88info: " + shown +
                             ": cannot read it: " + image_words::ErrorText(g_image.GetIoError()));
    g_json += '}';
    return g_json.c_str();
  }
  g_json = FilesDocument(disk, files);
  return g_json.c_str();
}

// Follows each disk's own files for the cuts, puts and the map that follow,
// as `sorak --files` does; forgets what was handed in for a put.
EMSCRIPTEN_KEEPALIVE void sorak_plan_files() { TakePlan(PlanKind::kFiles); }

// Takes the `size` bytes at `data` as the text of the plan named `name` (as
// the person chose it, UTF-8) for the cuts and puts that follow, as
// `sorak --plan NAME` reads it; whatever was handed in for a put is
// forgotten, since it was matched to the plan before. Returns
// {"ok":true,"files":[{"name","length"}, ...]} in the plan's order, or
// {"ok":false,"line":TEXT} with the line sorak prints for the fault; the
// cuts and puts then fail with that line until another plan is taken.
EMSCRIPTEN_KEEPALIVE const char* sorak_plan(const uint8_t* data, int size, const char* name) {
  const plans::Parsed parsed = plans::Parse(data, size > 0 ? size_t(size) : 0);
  if (parsed.ok) {
    TakePlan(PlanKind::kGiven, parsed.plan);
  } else {
    TakePlan(
        PlanKind::kFaulty, plans::Plan(),
        "sorak: " + plans::FaultText(image_words::ShowPath(name != nullptr ? name : ""), parsed));
  }
  if (!parsed.ok) {
    g_json = "{\"ok\":false,\"line\":";
    AppendString(g_json, g_planFault);
    g_json += '}';
    return g_json.c_str();
  }
  g_json = "{\"ok\":true,\"files\":[";
  for (size_t i = 0; i < g_plan.files.size(); ++i) {
    if (i > 0) g_json += ',';
    g_json += "{\"name\":";
    AppendString(g_json, g_plan.files[i].path);
    g_json += ",\"length\":" + std::to_string(g_plan.files[i].length) + '}';
  }
  g_json += "]}";
  return g_json.c_str();
}

// Goes back to the built-in plan, as a run without --plan; forgets what was
// handed in for a put.
EMSCRIPTEN_KEEPALIVE void sorak_plan_clear() { TakePlan(PlanKind::kBuiltin); }

// Cuts the plan's files of disk `disk` as `sorak --disk DISK [--plan PLAN |
// --files] IMAGE` does; the result gives the lines it prints in their order,
// its exit status, where each file's bytes lie in sorak_file_bytes(), and
// for the disk's own files the folders sorak makes for them.
EMSCRIPTEN_KEEPALIVE const char* sorak_cut(int disk) {
  CutResult result;
  g_files.clear();
  if (g_planKind == PlanKind::kFaulty) {
    // sorak reads its plan before the image and stops at its fault.
    result.AddLines({Line{LineKind::kMessage, -1, g_planFault}});
    return result.Finish(kExitFailure);
  }
  ExtractionRequest request;
  request.disk = disk;
  request.image = image_words::ShowPath(g_name.c_str());
  request.fileSize = g_fileSize;
  // The disk's own files, read as sorak --files reads them; with no such
  // disk, sorak goes on to say so as any cut does.
  plans::Plan own;
  filesystems::Reading reading;
  const plans::Plan* plan = &RequestPlan();
  if (g_planKind == PlanKind::kFiles && disk >= 0 && disk < g_image.GetDiskCount() &&
      g_image.SelectDisk(disk)) {
    reading = filesystems::ReadFileSystem(g_image);
    if (!reading.found) {
      result.AddLines(
          {Line{LineKind::kMessage, -1,
                "sorak: " + image_words::NoFileSystemText(request.image, disk, reading.why)}});
      return result.Finish(kExitIncomplete);
    }
    own = filesystems::PlanOf(reading);
    size_t before = 0;
    for (const filesystems::Entry& entry : reading.entries) {
      if (entry.isFolder) {
        result.Folder(entry.path, before);
      } else {
        ++before;
      }
    }
    if (own.files.empty()) {
      result.AddLines({Line{LineKind::kNote, -1,
                            "sorak: note: " + image_words::NoFileText(request.image, disk)}});
      return result.Finish(kExitSuccess);
    }
    plan = &own;
  } else if (g_planKind == PlanKind::kFiles) {
    plan = &plans::Builtin();
  }
  const ExtractionResult extraction = Extract(g_image, *plan, request);

  result.AddLines(extraction.lines);
  if (extraction.outcome != ExtractionOutcome::kFiles) return result.Finish(extraction.Status());
  size_t total = 0;
  for (const ExtractedFile& file : extraction.files) total += file.bytes.size();
  g_files.reserve(total);
  for (const ExtractedFile& file : extraction.files) {
    result.File(file, g_files.size());
    g_files.insert(g_files.end(), file.bytes.data(), file.bytes.data() + file.bytes.size());
  }
  return result.Finish(extraction.Status());
}

// The bytes of the files of the last cut, back to back.
EMSCRIPTEN_KEEPALIVE const uint8_t* sorak_file_bytes() { return g_files.data(); }

// Forgets every file handed in for the next put, of disk `disk`: all of the
// plan's are absent again. When the page follows the disks' own files, the
// disk's file system is read here, and the files handed in next are
// matched to its files' order.
EMSCRIPTEN_KEEPALIVE void sorak_put_clear(int disk) {
  if (g_planKind == PlanKind::kFiles) ReadFilesOf(disk);
  ForgetPutFiles();
}

// Hands in file `index` of the plan (from 0, in the plan's order: for the
// built-in plan 0 for DRIVER, 1 to 9 for MUS00 to MUS08) for the next put:
// `state` 0 absent, 1 unreadable (`reason` the browser's words), 2 present,
// `size` its length as the browser gives it and the first `length` bytes of
// it at `data` (copied; the page reads no more than the file's length and
// one byte, as sorak does). Returns 0 for an index or state out of range,
// 1 otherwise.
EMSCRIPTEN_KEEPALIVE int sorak_put_file(int index, int state, double size, const uint8_t* data,
                                        int length, const char* reason) {
  if (index < 0 || size_t(index) >= g_putFiles.size() || state < 0 || state > 2 || length < 0) {
    return 0;
  }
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
// of the image, as `sorak --disk DISK [--plan PLAN | --files] --put=NEW
// IMAGE` does with them in the current folder (a disk's own file at its
// path there); `newImage` is NEW as the lines name it.
// The result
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

  const std::string shownNew = image_words::ShowPath(newImage != nullptr ? newImage : "");
  if (g_planKind == PlanKind::kFaulty) {
    // sorak stops at the plan's fault before it reads the image.
    Lines lines = {Line{LineKind::kMessage, -1, g_planFault},
                   Line{LineKind::kMessage, -1, NothingWritten(shownNew)}};
    std::string items;
    AppendLines(items, lines);
    g_json = "{\"status\":" + std::to_string(kExitFailure) +
             ",\"ready\":false,\"size\":0,\"lines\":[" + items + "]}";
    return g_json.c_str();
  }
  // The disk's own files are those its file system was read for when the
  // files were handed in; sorak stops before the put where there is none.
  if (g_planKind == PlanKind::kFiles && g_filesDisk != disk) ReadFilesOf(disk);
  if (g_planKind == PlanKind::kFiles && g_filesDisk == disk && !g_filesReading.found) {
    Lines lines = {
        Line{LineKind::kMessage, -1,
             "sorak: " + image_words::NoFileSystemText(image_words::ShowPath(g_name.c_str()), disk,
                                                       g_filesReading.why)},
        Line{LineKind::kMessage, -1, NothingWritten(shownNew)}};
    std::string items;
    AppendLines(items, lines);
    g_json = "{\"status\":" + std::to_string(kExitIncomplete) +
             ",\"ready\":false,\"size\":0,\"lines\":[" + items + "]}";
    return g_json.c_str();
  }

  if (!CopyImageForPut("put files back into")) return g_json.c_str();
  const size_t size = static_cast<size_t>(g_fileSize);

  PutRequest request;
  request.disk = disk;
  // The page always names the disk, as --disk does.
  request.diskChosen = true;
  request.image = image_words::ShowPath(g_name.c_str());
  request.folder = ".";
  request.newImage = shownNew;
  const PutResult result = Put(g_putImage, size, RequestPlan(), files, request);

  g_json = "{\"status\":" + std::to_string(result.status) +
           ",\"ready\":" + (result.ready ? "true" : "false") + ",\"size\":" + std::to_string(size) +
           ",\"lines\":[";
  std::string lines;
  AppendLines(lines, result.lines);
  // Nothing can fail after the put: the page offers the bytes as they are.
  if (result.ready) AppendLines(lines, PutWritten(result, request));
  g_json += lines + "]}";
  if (!result.ready) ReleasePutImage();
  return g_json.c_str();
}

// The new image of the last put, or null when it was refused; it stays
// until sorak_put_release, the next put or the next image.
EMSCRIPTEN_KEEPALIVE const uint8_t* sorak_put_image() { return g_putImage; }

// Frees the new image once the worker has copied it out.
EMSCRIPTEN_KEEPALIVE void sorak_put_release() { ReleasePutImage(); }

// Forgets the files and deletes handed in for the next put through the
// disk's file system.
EMSCRIPTEN_KEEPALIVE void sorak_files_put_clear() { ForgetHostFiles(); }

// Hands in one file for the next put through the disk's file system, as a
// file at `path` (UTF-8, `/` between folders) under the folder the put
// reads: `state` 1 unreadable (`reason` the browser's words), 2 present,
// `size` its length as the browser gives it and the first `length` bytes
// of it at `data` (copied; the page reads no more than the image's size
// and one byte, as sorak does), `time` the date a new entry gets (seconds
// since 1970, UTC). Returns 0 for a state out of range, 1 otherwise.
EMSCRIPTEN_KEEPALIVE int sorak_files_put_file(const char* path, int state, double size,
                                              const uint8_t* data, int length, const char* reason,
                                              double time) {
  if (state < 1 || state > 2 || length < 0) return 0;
  HostFile file;
  file.path = path != nullptr ? path : "";
  file.shown = image_words::ShowPath(file.path.c_str());
  // A browser's dates and sizes are whole numbers below 2^53; anything
  // else is taken as 0, or as what was handed in.
  file.time = time >= 0 && time < 9007199254740992.0 ? int64_t(time) : 0;
  std::vector<uint8_t> bytes;
  if (state == 1) {
    file.state = PutFileState::kUnreadable;
    file.reason = reason != nullptr ? reason : "";
  } else {
    if (data != nullptr) bytes.assign(data, data + length);
    // Past the image's size, the size the browser gives (it was not read
    // to its end), as sorak takes a file's size from its status then.
    const int64_t given = size >= 0 && size < 9007199254740992.0 ? int64_t(size) : 0;
    file.size = int64_t(bytes.size()) > g_fileSize && given > int64_t(bytes.size())
                    ? given
                    : int64_t(bytes.size());
  }
  g_hostFiles.push_back(std::move(file));
  g_hostBytes.push_back(std::move(bytes));
  return 1;
}

// Hands in a path of the disk's files (as the files listing gives it) to
// delete in the next put through the disk's file system, as --delete=PATH.
EMSCRIPTEN_KEEPALIVE void sorak_files_put_delete(const char* path) {
  g_hostDeletes.push_back(path != nullptr ? path : "");
}

// Puts the files handed in (then forgets them and the deletes) into a copy
// of disk `disk` through its own file system, as `sorak --disk DISK --files
// --put=NEW [--delete=PATH]... [--type=TYPE] [--force] [--dry-run] IMAGE`
// does with the files at their paths in the current folder: `type` 0
// binary, 1 basic, 2 ascii; `force` and `dryRun` 0 or 1; `newImage` is NEW
// as the lines name it. Each path is taken as given, in any case (the
// page names exactly the file it means). The result as sorak_put's: the
// exit status, whether the new image is ready (its bytes at
// sorak_put_image(), as many as the image's) and the lines; or {"error":
// TEXT} when there is no memory for the copy.
EMSCRIPTEN_KEEPALIVE const char* sorak_files_put(int disk, int type, int force, int dryRun,
                                                 const char* newImage) {
  ReleasePutImage();
  std::vector<HostFile> files;
  files.swap(g_hostFiles);
  std::vector<std::vector<uint8_t>> contents;
  contents.swap(g_hostBytes);
  std::vector<std::string> deletes;
  deletes.swap(g_hostDeletes);
  ForgetHostFiles();
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].state == PutFileState::kPresent) {
      files[i].bytes = ByteSpan{contents[i].data(), contents[i].size()};
    }
  }

  if (!CopyImageForPut("put files into")) return g_json.c_str();
  const size_t size = static_cast<size_t>(g_fileSize);
  g_putReader.OpenMemory(g_putImage, size);

  FilesPutRequest request;
  request.put.disk = disk;
  // The page always names the disk, as --disk does.
  request.put.diskChosen = true;
  request.put.image = image_words::ShowPath(g_name.c_str());
  request.put.folder = ".";
  request.put.newImage = image_words::ShowPath(newImage != nullptr ? newImage : "");
  request.deletes = std::move(deletes);
  request.type = type == 1   ? filesystems::NewType::kBasic
                 : type == 2 ? filesystems::NewType::kAscii
                             : filesystems::NewType::kBinary;
  request.force = force != 0;
  request.dryRun = dryRun != 0;
  request.matchCase = false;
  const PutResult result = PutDiskFiles(g_putReader, g_putImage, size, files, request);

  g_json = "{\"status\":" + std::to_string(result.status) +
           ",\"ready\":" + (result.ready ? "true" : "false") + ",\"size\":" + std::to_string(size) +
           ",\"lines\":[";
  std::string lines;
  AppendLines(lines, result.lines);
  // Nothing can fail after the put: the page offers the bytes as they are.
  if (result.ready) AppendLines(lines, PutWritten(result, request.put));
  g_json += lines + "]}";
  if (!result.ready) ReleasePutImage();
  return g_json.c_str();
}

// A blank disk as `d88make --blank=GEOMETRY [--name=NAME] NEW` makes it
// (`setName` 0 for no --name); the result as MakeResult::Finish gives it.
EMSCRIPTEN_KEEPALIVE const char* sorak_make_blank(const char* geometry, int setName,
                                                  const char* name, const char* newName) {
  ReleaseMade();
  MakeResult result;
  const std::string shownNew = image_words::ShowPath(newName != nullptr ? newName : "");
  make::Geometry shape;
  make::Header header;
  if (!TakeGeometry(geometry, &shape, &result) ||
      !TakeHeader(setName, name, -1, "", &header, &result)) {
    return result.Finish(kExitFailure, 0);
  }
  make::Made made = make::MakeBlank(g_maker, shape, header);
  return FinishMade(made, shownNew, result);
}

// The `size` bytes at `data`, the raw file named `rawName`, made into a disk
// as `d88make --raw=RAW --geometry=GEOMETRY [--name=NAME] NEW` makes it.
EMSCRIPTEN_KEEPALIVE const char* sorak_make_raw(const char* geometry, int setName, const char* name,
                                                const uint8_t* data, int size, const char* rawName,
                                                const char* newName) {
  ReleaseMade();
  MakeResult result;
  const std::string shownNew = image_words::ShowPath(newName != nullptr ? newName : "");
  make::Geometry shape;
  make::Header header;
  if (!TakeGeometry(geometry, &shape, &result) ||
      !TakeHeader(setName, name, -1, "", &header, &result)) {
    return result.Finish(kExitFailure, 0);
  }
  const std::string shownRaw = image_words::ShowPath(rawName != nullptr ? rawName : "");
  make::Made made = make::MakeFromRaw(g_maker, shape, header, data,
                                      size > 0 && data != nullptr ? size_t(size) : 0, shownRaw);
  return FinishMade(made, shownNew, result);
}

// A copy of the image read with disk `disk`'s header changed, as
// `d88make --from=IMAGE -d DISK [--name=NAME] [--protect=on|off]
// [--media=MEDIA] NEW` writes it: `protect` -1 to leave it, 0 off, 1 on;
// `media` empty to leave it. Or {"error": TEXT} when there is no memory for
// the copy.
EMSCRIPTEN_KEEPALIVE const char* sorak_make_edit(int disk, int setName, const char* name,
                                                 int protect, const char* media,
                                                 const char* newName) {
  ReleaseMade();
  MakeResult result;
  const std::string shownNew = image_words::ShowPath(newName != nullptr ? newName : "");
  make::Header header;
  if (!TakeHeader(setName, name, protect, media, &header, &result)) {
    return result.Finish(kExitFailure, 0);
  }
  const size_t size = static_cast<size_t>(g_fileSize);
  g_edited = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  if (g_edited == nullptr) {
    g_json = "{\"error\":";
    AppendString(g_json, image_words::ShowPath(g_name.c_str()) + ": the image (" +
                             std::to_string(g_fileSize) +
                             " bytes) is too large to copy in this page");
    g_json += '}';
    return g_json.c_str();
  }
  if (size > 0) std::memcpy(g_edited, g_data, size);
  g_editedSize = size;
  const make::Made made = make::EditHeader(g_maker, g_edited, size, disk, true, header,
                                           image_words::ShowPath(g_name.c_str()));
  if (!made.ok) {
    ReleaseMade();
    return result.Refuse(made.faults, shownNew);
  }
  return result.Wrote(made, shownNew, size);
}

// The bytes of the last image made (null when it was refused); they stay
// until sorak_made_release or the next make.
EMSCRIPTEN_KEEPALIVE const uint8_t* sorak_made_bytes() {
  if (g_edited != nullptr) return g_edited;
  return g_made.empty() ? nullptr : g_made.data();
}

// Frees the last image made once the worker has copied it out.
EMSCRIPTEN_KEEPALIVE void sorak_made_release() { ReleaseMade(); }

}  // extern "C"
