#include <core/map.h>
#include <plans/plan_run.h>
#include <words/format.h>
#include <words/image_words.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace d88info {

using image_words::AppendFormat;

namespace {

// An identifier as one number, so that a track's copies compare at once.
uint32_t IdKey(const SectorId& id) {
  return uint32_t(id.c) << 24 | uint32_t(id.h) << 16 | uint32_t(id.r) << 8 | uint32_t(id.n);
}

bool IsLetter(char cell) { return (cell >= 'a' && cell <= 'z') || cell == '*'; }

// The SGR code of a cell's colour; null for a cell drawn plain.
const char* ColorOf(char cell) {
  switch (cell) {
    case kCellCrc:
    case kCellNoMark:
      return "31";
    case kCellDeleted:
    case kCellCut:
    case kCellSize:
      return "33";
    case kCellSecondCopy:
    case kCellStatus:
      return "35";
    default:
      break;
  }
  return IsLetter(cell) ? "1" : nullptr;
}

// Appends cells, each run of one colour between its escape and a reset.
void AppendCells(std::string& out, const std::string& cells, bool color) {
  if (!color) {
    out += cells;
    return;
  }
  size_t i = 0;
  while (i < cells.size()) {
    const char* code = ColorOf(cells[i]);
    size_t end = i + 1;
    while (end < cells.size() && ColorOf(cells[end]) == code) ++end;
    if (code == nullptr) {
      out.append(cells, i, end - i);
    } else {
      out += "\x1b[";
      out += code;
      out += 'm';
      out.append(cells, i, end - i);
      out += "\x1b[0m";
    }
    i = end;
  }
}

// The map as text, drawn from the map's one walk. A disk's grid is written
// at its end, once the widest head-0 track is known.
class MapWriter : public MapBuilder {
 public:
  MapWriter(D88Image& image, const MapRequest& request, Sink sink)
      : MapBuilder(image, request.plan), m_request(request), m_writer(std::move(sink)) {}

  bool MapDisk(const ListedDisk& disk) override {
    AppendDiskLines(m_writer.Text(), disk);
    for (std::string& cells : m_cells) cells.clear();
    std::fill(std::begin(m_hasEntry), std::end(m_hasEntry), false);
    m_notes.clear();
    return m_writer.Flush();
  }

  bool MapTrackMade(const MapTrack& track) override {
    m_hasEntry[track.track] = true;
    m_cells[track.track] = track.cells.empty() ? std::string(1, kCellEmpty) : track.cells;
    if (!track.note.empty()) m_notes.emplace_back(track.track, track.note);
    return true;
  }

  bool DiskEnd(const ListedDisk&) override {
    std::string& out = m_writer.Text();
    size_t width = 2;
    for (int track = 0; track < d88::kTrackCount; track += 2) {
      width = std::max(width, m_cells[track].size());
    }
    out += "  cyl  h0";
    out.append(width - 2, ' ');
    out += "  h1\n";
    bool used[256] = {};
    for (int cylinder = 0; cylinder < d88::kTrackCount / 2; ++cylinder) {
      const int head0 = 2 * cylinder;
      const int head1 = head0 + 1;
      if (!m_hasEntry[head0] && !m_hasEntry[head1]) continue;
      AppendFormat(out, "%5d  ", cylinder);
      AppendCells(out, m_cells[head0], m_request.color);
      if (m_hasEntry[head1]) {
        out.append(width - m_cells[head0].size() + 2, ' ');
        AppendCells(out, m_cells[head1], m_request.color);
      }
      // A blank head 1 leaves head 0's padding off, and an empty head 0
      // before nothing leaves the line with no trailing space either.
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out.push_back('\n');
      for (const int track : {head0, head1}) {
        for (const char cell : m_cells[track]) used[static_cast<unsigned char>(cell)] = true;
      }
      if (!m_writer.Flush()) return false;
    }
    for (const auto& [track, note] : m_notes) {
      AppendFormat(out, "  track %d: ", track);
      out += note;
      out.push_back('\n');
    }
    if (m_request.plan != nullptr) {
      for (const PlanReads::File& file : Reads().Files()) {
        for (const PlanReads::Marked& marked : file.marked) {
          out +=
              "  " + file.entry->path + " reads " + image_words::SectorText(marked.record) + "\n";
          if (!m_writer.Flush()) return false;
        }
      }
    }
    std::string legend;
    for (const MapLegendEntry& entry : kMapLegend) {
      if (!used[static_cast<unsigned char>(entry.cell)]) continue;
      legend += legend.empty() ? "  legend: " : "  ";
      legend.push_back(entry.cell);
      legend.push_back(' ');
      legend += entry.words;
    }
    if (!legend.empty()) out += legend + "\n";
    if (m_request.plan != nullptr && !WriteKey()) return false;
    return m_writer.Flush();
  }

  bool End(const std::vector<std::string>& warnings) override {
    AppendImageWarnings(m_writer.Text(), warnings);
    return m_writer.Flush(true);
  }

 private:
  // A line a file; a plan of a thousand files that share their sectors
  // has a long key, handed on a piece at a time.
  bool WriteKey() {
    std::string& out = m_writer.Text();
    const std::vector<PlanReads::File>& files = Reads().Files();
    for (size_t i = 0; i < files.size(); ++i) {
      const PlanReads::File& file = files[i];
      out += "  ";
      out.push_back(FileLetter(i));
      out += " " + file.entry->path + ": " + Grouped(file.sectors) +
             (file.sectors == 1 ? " sector" : " sectors");
      for (size_t k = 0; k < file.shared.size(); ++k) {
        out += k == 0 ? " (" : ", ";
        out += Grouped(file.shared[k].count) + " also in " + files[file.shared[k].file].entry->path;
      }
      if (!file.shared.empty()) out.push_back(')');
      out.push_back('\n');
      if (!m_writer.Flush()) return false;
    }
    return true;
  }

  const MapRequest& m_request;
  PieceWriter m_writer;
  std::string m_cells[d88::kTrackCount];
  bool m_hasEntry[d88::kTrackCount] = {};
  std::vector<std::pair<int, std::string>> m_notes;
};

}  // namespace

bool MapBuilder::Disk(const ListedDisk& disk) {
  // The runs are planned on the disk the walk has just selected.
  if (m_plan != nullptr && !m_reads.Plan(m_image, *m_plan)) return false;
  return MapDisk(disk);
}

bool MapBuilder::Track(const ListedDisk&, const ListedTrack& track) {
  // The map has a row for each cylinder of the track table.
  if (track.track < 0 || track.track >= d88::kTrackCount) return true;
  MapTrack& made = m_track;
  made.track = track.track;
  made.listed = track.listed;
  made.walked = track.listed ? track.walk.walked : 0;
  const int stored = track.listed ? track.walk.stored : 0;
  made.cells = TrackCells(track.records, stored);
  made.readers.clear();
  if (m_plan != nullptr && !made.cells.empty()) {
    m_reads.Readers(track.track, track.records, int(made.cells.size()), &made.readers);
    made.cells = PlanCells(made.cells, made.readers);
  }
  made.note = MapNote(track);
  made.records = track.records;
  return MapTrackMade(made);
}

char RecordCell(const SectorRecord& record) {
  const image_words::Condition c = image_words::ConditionOf(record);
  switch (c.status) {
    case image_words::Condition::Status::kGood:
      break;
    case image_words::Condition::Status::kNoId:
    case image_words::Condition::Status::kNoData:
      return kCellNoMark;
    case image_words::Condition::Status::kIdCrc:
    case image_words::Condition::Status::kDataCrc:
      return kCellCrc;
    case image_words::Condition::Status::kOther:
      return kCellStatus;
  }
  if (c.deleted) return kCellDeleted;
  if (c.cut) return kCellCut;
  if (!c.sizeMatches) return kCellSize;
  return kCellClean;
}

std::string TrackCells(const SectorRecord* records, int stored) {
  const int count = std::min(std::max(stored, 0), kMapCells);
  std::string cells(size_t(count), kCellClean);
  uint32_t keys[kMapCells];
  for (int i = 0; i < count; ++i) {
    keys[i] = IdKey(records[i].id);
    // A reader looking for this identifier finds the earlier record first.
    const bool copy = std::find(keys, keys + i, keys[i]) != keys + i;
    cells[size_t(i)] = copy ? kCellSecondCopy : RecordCell(records[i]);
  }
  return cells;
}

std::string MapNote(const ListedTrack& track) {
  if (!track.listed) {
    const TrackText& text = track.Text();
    return text.Summary();
  }
  const TrackRecords& walk = track.walk;
  std::string note;
  if (walk.walked <= 0) {
    note = "no sectors (" + image_words::NoSectorsReason(walk) + ")";
  } else if (const char* cutOff = image_words::CutOffText(walk.end)) {
    note = cutOff;
  }
  if (walk.walked > kMapCells) {
    if (!note.empty()) note += "; ";
    note += "first " + std::to_string(kMapCells) + " of " + Grouped(walk.walked) + " records shown";
  }
  return note;
}

char FileLetter(size_t index) { return index < 26 ? char('a' + index) : '*'; }

bool PlanReads::Plan(D88Image& image, const plans::Plan& plan) {
  const size_t count = plan.files.size();
  m_files.assign(count, File());
  m_reads.clear();
  // Every file's run from one read of each track, whatever the plan, each
  // taken as it ends.
  plans::PlanEachFile(image, plan, [&](size_t i, const plans::PlannedFile& planned) {
    const plans::File& given = plan.files[i];
    File& file = m_files[i];
    file.entry = &given;
    for (size_t k = 0; k < planned.runs.size(); ++k) {
      const plans::PlannedRun& run = planned.runs[k];
      int64_t at = 0;
      for (const D88Image::RunSpan& span : run.spans) {
        if (plans::SpanInFile(run, given.runs[k], at, span)) {
          ++file.sectors;
          m_reads.push_back(Read{span.track, uint32_t(i), span.record.dataOffset});
          if (RecordCell(span.record) != kCellClean) {
            file.marked.push_back({span.track, span.record});
          }
        }
        at += span.length;
      }
    }
    if (planned.shortRun >= 0) {
      const D88Image::RunOutcome& end = planned.runs[size_t(planned.shortRun)].outcome;
      if (end.endTrack >= 0 && end.endTrack < d88::kTrackCount) file.shortTrack = end.endTrack;
    }
  });
  if (image.GetIoError() != 0) return false;
  std::sort(m_reads.begin(), m_reads.end(), [](const Read& a, const Read& b) {
    if (a.track != b.track) return a.track < b.track;
    if (a.offset != b.offset) return a.offset < b.offset;
    return a.file < b.file;
  });
  // Sectors two files both read, counted in one table of every pair: a
  // plan of many files over the same sectors costs no more than its reads.
  std::vector<uint32_t> both(count * count, 0);
  bool anyShared = false;
  for (size_t start = 0; start < m_reads.size();) {
    size_t end = start + 1;
    while (end < m_reads.size() && m_reads[end].track == m_reads[start].track &&
           m_reads[end].offset == m_reads[start].offset) {
      ++end;
    }
    for (size_t a = start; a < end; ++a) {
      for (size_t b = start; b < end; ++b) {
        if (m_reads[a].file == m_reads[b].file) continue;
        ++both[m_reads[a].file * count + m_reads[b].file];
        anyShared = true;
      }
    }
    start = end;
  }
  if (anyShared) {
    for (size_t a = 0; a < count; ++a) {
      for (size_t b = 0; b < count; ++b) {
        const int64_t shared = int64_t(both[a * count + b]);
        if (shared > 0) m_files[a].shared.push_back({b, shared});
      }
    }
  }
  return true;
}

void PlanReads::Readers(int track, const SectorRecord* records, int count,
                        std::vector<int>* readers) const {
  readers->assign(size_t(std::max(count, 0)), -1);
  const auto first = std::lower_bound(m_reads.begin(), m_reads.end(), track,
                                      [](const Read& read, int t) { return read.track < t; });
  auto last = first;
  while (last != m_reads.end() && last->track == track) ++last;
  if (first == last) return;
  for (int i = 0; i < count; ++i) {
    const int64_t offset = records[i].dataOffset;
    const auto at = std::lower_bound(first, last, offset,
                                     [](const Read& read, int64_t o) { return read.offset < o; });
    if (at != last && at->offset == offset) (*readers)[size_t(i)] = int(at->file);
  }
}

std::string PlanCells(const std::string& cells, const std::vector<int>& readers) {
  std::string out = cells;
  for (size_t i = 0; i < out.size() && i < readers.size(); ++i) {
    if (out[i] == kCellClean && readers[i] >= 0) out[i] = FileLetter(size_t(readers[i]));
  }
  return out;
}

ListStatus WriteMap(D88Image& image, const ListRequest& request, const MapRequest& map,
                    const Sink& sink) {
  MapWriter writer(image, map, sink);
  const ListStatus status = List(image, request, writer);
  // A plan's runs read the image too; a failure there stops the walk.
  if (status == ListStatus::kStopped && image.GetIoError() != 0) return ListStatus::kReadError;
  return status;
}

}  // namespace d88info
