/*
 * Lists the files that a file system on each disk holds, as text or as JSON, together with what is
 * wrong with each file. For every disk it reads the file system, turns it into a cutting plan, and
 * runs that plan against the image to find missing or marked sectors, without writing any file.
 * The disk walk belongs to List, which calls back a receiver that builds the output in a
 * PieceWriter and flushes it to the sink as it goes. Fault and note lists run parallel to the
 * entries, so one index serves all three. A read error ends the walk and is told apart from other
 * stops only at the end.
 */
#include <core/files.h>
#include <plans/plan_run.h>
#include <words/format.h>
#include <words/image_words.h>
#include <words/messages.h>

#include <cstdio>

namespace d88info {

namespace {

using image_words::Grouped;

// The sectors' faults of each file, as cutting would say them.
void AddSectorFaults(D88Image& image, DiskFiles& files) {
  // The plan has no place for folders, while the entries include them, so two indexes run here: i
  // over the entries and k over the planned files. With a folder followed by two files, the files
  // are entries 1 and 2 but planned files 0 and 1. This holds only while the plan keeps the order
  // of the entries.
  const std::vector<plans::PlannedFile> planned = plans::PlanFiles(image, files.plan);
  size_t next = 0;
  for (size_t i = 0; i < files.reading.entries.size(); ++i) {
    if (files.reading.entries[i].isFolder) continue;
    const size_t k = next++;
    if (k >= planned.size()) break;
    const plans::File& file = files.plan.files[k];
    const plans::PlannedFile& runs = planned[k];
    // A negative shortRun means that no run ended early. Otherwise it is the index of the run that
    // did, and the run's outcome names the track and sector where it stopped.
    if (runs.shortRun >= 0) {
      const D88Image::RunPlan& end = runs.runs[size_t(runs.shortRun)].outcome;
      files.faults[i].push_back(image_words::StopText(
          image, end.endTrack, end.endC, end.endH, end.endR, file.runs[size_t(runs.shortRun)].n));
    }
    for (size_t r = 0; r < runs.runs.size(); ++r) {
      // Counts the bytes of the run's spans passed so far. It must advance for every span,
      // reported or not, because SpanInFile needs it to tell whether a sector's bytes end up in
      // the file; a marked sector outside the file is no fault of that file.
      int64_t at = 0;
      for (const D88Image::RunSpan& span : runs.runs[r].spans) {
        if (plans::SpanInFile(runs.runs[r], file.runs[r], at, span) &&
            image_words::IsMarked(span.record)) {
          files.faults[i].push_back("sector " + image_words::IdText(span.record.id) +
                                    " is marked " + image_words::FlagText(span.record));
        }
        at += span.length;
      }
    }
  }
}

// Two lower-case digits a byte, high half first: 0x4A gives "4a".
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

// An empty list gives "[]". The quotes around each item are left to AppendJsonPath, so none are
// added here.
void AppendJsonTexts(std::string& out, const std::vector<std::string>& items) {
  out.push_back('[');
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    AppendJsonPath(out, items[i].c_str());
  }
  out.push_back(']');
}

// Only the first entry of a disk goes without a leading comma. The faults and notes come from the
// caller rather than from the entry, because the caller's lists also hold what the sectors showed.
void AppendJsonEntry(std::string& out, const filesystems::Entry& entry,
                     const std::vector<std::string>& faults, const std::vector<std::string>& notes,
                     bool first) {
  out += first ? "\n        {\"path\": " : ",\n        {\"path\": ";
  AppendJsonPath(out, entry.path.c_str());
  // The raw name and extension bytes are joined with nothing between them, so "name_bytes" alone
  // does not show where the extension begins.
  std::vector<uint8_t> stored = entry.name;
  stored.insert(stored.end(), entry.extension.begin(), entry.extension.end());
  out += ", \"name_bytes\": \"" + Hex(stored) + "\"";
  out += entry.isFolder ? ", \"is_folder\": true" : ", \"is_folder\": false";
  out += ", \"type\": ";
  AppendJsonPath(out, entry.type.c_str());
  // The casts make the arguments match %u and %lld whatever the width of the fields' own types.
  image_words::AppendFormat(
      out, ", \"attributes\": %u, \"size\": %lld, \"size_from\": \"%s\"",
      unsigned(entry.attributes), static_cast<long long>(entry.size),
      entry.sizeFrom == filesystems::SizeFrom::kDirectory ? "directory" : "sectors");
  out += ", \"pieces\": [";
  for (size_t i = 0; i < entry.pieces.size(); ++i) {
    const filesystems::Piece& p = entry.pieces[i];
    image_words::AppendFormat(
        out,
        "%s{\"c\": %u, \"h\": %u, \"r\": %u, \"n\": %u, \"track\": %d, \"offset\": %d, "
        "\"length\": %d}",
        i == 0 ? "" : ", ", unsigned(p.id.c), unsigned(p.id.h), unsigned(p.id.r), unsigned(p.id.n),
        p.track, p.offset, p.length);
  }
  out += "], \"faults\": ";
  AppendJsonTexts(out, faults);
  out += ", \"notes\": ";
  AppendJsonTexts(out, notes);
  out.push_back('}');
}

// Both writers walk the disks as the listing does, with no track walked.
class FilesWriter : public ListReceiver {
 public:
  // The image and the request are kept by reference and must outlive the writer; the sink is moved
  // into it.
  FilesWriter(D88Image& image, const FilesRequest& request, bool json, Sink sink)
      : m_image(image), m_request(request), m_json(json), m_writer(std::move(sink)) {}

  // Not one of the receiver's calls: Write has to make it before List starts, or the JSON would
  // lack its opening.
  void Head(const ListRequest& request) {
    if (m_json) AppendJsonHead(m_writer.Text(), request);
  }

  bool Disk(const ListedDisk& disk) override {
    // No disk number is passed on, so this reads whichever disk the image has selected, and relies
    // on that being the listed one.
    const DiskFiles files = ReadDiskFiles(m_image, m_request);
    // Checked before any of the disk's lines are added, so a listing cut short by a read error
    // does not end in a disk read only in part. Returning false stops the walk.
    if (m_image.GetIoError() != 0) return false;
    return m_json ? JsonDisk(disk, files) : TextDisk(disk, files);
  }
  bool Track(const ListedDisk&, const ListedTrack&) override { return true; }
  bool DiskEnd(const ListedDisk&) override { return true; }
  bool WantsTracks() const override { return false; }

  bool End(const std::vector<std::string>& warnings) override {
    if (m_json) {
      AppendJsonEnd(m_writer.Text(), m_anyDisk, warnings);
    } else {
      AppendImageWarnings(m_writer.Text(), warnings);
    }
    return m_writer.Flush(true);
  }

 private:
  bool TextDisk(const ListedDisk& disk, const DiskFiles& files) {
    std::string& out = m_writer.Text();
    AppendDiskLines(out, disk);
    out += "  " + FileSystemLine(files.reading) + "\n";
    for (const std::string& fault : files.reading.faults) out += "  fault: " + fault + "\n";
    for (const std::string& note : files.reading.notes) out += "  note: " + note + "\n";
    for (size_t i = 0; i < files.reading.entries.size(); ++i) {
      out += "  " + FileLine(files.reading.entries[i], files.faults[i], files.notes[i]) + "\n";
      // Flushing after each entry lets a long listing leave in pieces, and a false result ends it
      // at once.
      if (!m_writer.Flush()) return false;
    }
    // Free space is shown only for a file system that was found. The JSON form writes both cluster
    // numbers either way.
    if (files.reading.found) out += "  " + FreeLine(files.reading) + "\n";
    return m_writer.Flush();
  }

  bool JsonDisk(const ListedDisk& disk, const DiskFiles& files) {
    std::string& out = m_writer.Text();
    // The last argument says whether this is the first disk, so the flag must be set after this
    // call and not before. AppendJsonEnd is given the same flag at the end.
    AppendJsonDiskFields(out, disk, !m_anyDisk);
    m_anyDisk = true;
    const filesystems::Reading& reading = files.reading;
    out += ",\n      \"file_system\": ";
    // Both keys are written in either case, one of them null: "why" when a file system was found,
    // "file_system" when none was.
    if (reading.found) {
      out += "{\"kind\": \"";
      out += filesystems::KindName(reading.kind);
      out += "\", \"variant\": ";
      AppendJsonPath(out, reading.variant.c_str());
      out += ", \"evidence\": ";
      AppendJsonPath(out, reading.evidence.c_str());
      out += "},\n      \"why\": null";
    } else {
      out += "null,\n      \"why\": ";
      AppendJsonPath(out, reading.why.c_str());
    }
    image_words::AppendFormat(
        out, ",\n      \"free_clusters\": %lld,\n      \"cluster_bytes\": %lld",
        static_cast<long long>(reading.freeClusters), static_cast<long long>(reading.clusterBytes));
    out += ",\n      \"faults\": ";
    AppendJsonTexts(out, reading.faults);
    out += ",\n      \"notes\": ";
    AppendJsonTexts(out, reading.notes);
    out += ",\n      \"files\": [";
    for (size_t i = 0; i < reading.entries.size(); ++i) {
      AppendJsonEntry(out, reading.entries[i], files.faults[i], files.notes[i], i == 0);
      if (!m_writer.Flush()) return false;
    }
    // With no entries the array closes on the line it opened on; otherwise the bracket gets a line
    // of its own. Both forms also close the disk's object.
    out += reading.entries.empty() ? "]\n    }" : "\n      ]\n    }";
    return m_writer.Flush();
  }

  D88Image& m_image;
  const FilesRequest& m_request;
  bool m_json;
  PieceWriter m_writer;
  bool m_anyDisk = false;
};

// The text and JSON listings share this path and differ only in the flag.
ListStatus Write(D88Image& image, const ListRequest& request, const FilesRequest& files,
                 const Sink& sink, bool json) {
  FilesWriter writer(image, files, json, sink);
  writer.Head(request);
  const ListStatus status = List(image, request, writer);
  // The walk reports kStopped both when the output could not go on and when Disk gave up on a read
  // error. The image's error number tells the two apart, so it has to be looked at before the
  // status is returned.
  if (status == ListStatus::kStopped && image.GetIoError() != 0) return ListStatus::kReadError;
  return status;
}

}  // namespace

// Works on the disk selected in the image. The result has one fault list and one note list for
// each entry, folders included.
DiskFiles ReadDiskFiles(D88Image& image, const FilesRequest& request) {
  DiskFiles files;
  files.reading = filesystems::ReadFileSystem(image, request.forced);
  files.plan = filesystems::PlanOf(files.reading);
  files.faults.resize(files.reading.entries.size());
  files.notes.resize(files.reading.entries.size());
  for (size_t i = 0; i < files.reading.entries.size(); ++i) {
    // Starts from the faults the file system itself showed. AddSectorFaults appends to these
    // copies afterwards, so the reading keeps its own lists unchanged and the sector faults come
    // last.
    files.faults[i] = files.reading.entries[i].faults;
    files.notes[i] = files.reading.entries[i].notes;
  }
  AddSectorFaults(image, files);
  return files;
}

std::string FileSystemLine(const filesystems::Reading& reading) {
  if (!reading.found) return "file system: none found (" + reading.why + ")";
  return std::string("file system: ") + filesystems::KindName(reading.kind) + " " +
         reading.variant + " (" + reading.evidence + ")";
}

// Quotes and backslashes are escaped too, so that the closing quote and the start of an escape
// cannot be mistaken: a"b comes out as "a\x22b".
std::string QuotedPath(const std::string& path) {
  std::string out = "\"";
  for (const char ch : path) {
    // Where char is signed, a byte of 0x80 or more would be negative and pass the test below 0x20.
    // The cast keeps UTF-8 and Shift-JIS bytes as they are, apart from a second byte that equals a
    // backslash.
    const unsigned char byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F || ch == '"' || ch == '\\') {
      image_words::AppendFormat(out, "\\x%02X", unsigned(byte));
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

// A folder gets its path and type only, without size or sectors, but its faults and notes follow
// as for a file. The lists are parameters so that faults found in the sectors can be included.
std::string FileLine(const filesystems::Entry& entry, const std::vector<std::string>& faults,
                     const std::vector<std::string>& notes) {
  std::string line = QuotedPath(entry.path) + " " + entry.type;
  if (!entry.isFolder) {
    // The bracketed word tells where the size came from: the directory entry, or the sectors that
    // the file occupies.
    line += ", " + Grouped(entry.size) + (entry.size == 1 ? " byte" : " bytes") +
            (entry.sizeFrom == filesystems::SizeFrom::kDirectory ? " (directory)" : " (sectors)");
    if (entry.pieces.empty()) {
      line += ", no sectors";
    } else {
      line += ", first sector " + image_words::IdText(entry.pieces.front().id) + ", " +
              image_words::SectorsText(int64_t(entry.pieces.size()));
    }
  }
  for (const std::string& fault : faults) line += "; " + fault;
  for (const std::string& note : notes) line += "; note: " + note;
  return line;
}

// One free cluster of 512 bytes reads "free: 1 cluster of 512 bytes (512 bytes)"; the last figure
// is the product of the other two.
std::string FreeLine(const filesystems::Reading& reading) {
  return "free: " + Grouped(reading.freeClusters) +
         (reading.freeClusters == 1 ? " cluster of " : " clusters of ") +
         Grouped(reading.clusterBytes) + " bytes (" +
         Grouped(reading.freeClusters * reading.clusterBytes) + " bytes)";
}

ListStatus WriteFiles(D88Image& image, const ListRequest& request, const FilesRequest& files,
                      const Sink& sink) {
  return Write(image, request, files, sink, false);
}

ListStatus WriteFilesJson(D88Image& image, const ListRequest& request, const FilesRequest& files,
                          const Sink& sink) {
  return Write(image, request, files, sink, true);
}

}  // namespace d88info
