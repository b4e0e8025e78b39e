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

// The entry of kMapLegend whose character is `cell`; a letter's, or any
// other character's, is -1.
constexpr int LegendIndex(char cell) {
  for (int i = 0; i < kMapLegendSize; ++i) {
    if (kMapLegend[i].cell == cell) return i;
  }
  return -1;
}

constexpr uint8_t kKindClean = uint8_t(LegendIndex(kCellClean));
constexpr uint8_t kKindSecondCopy = uint8_t(LegendIndex(kCellSecondCopy));
constexpr uint8_t kKindNoMark = uint8_t(LegendIndex(kCellNoMark));
constexpr uint8_t kKindCrc = uint8_t(LegendIndex(kCellCrc));
constexpr uint8_t kKindStatus = uint8_t(LegendIndex(kCellStatus));
constexpr uint8_t kKindDeleted = uint8_t(LegendIndex(kCellDeleted));
constexpr uint8_t kKindCut = uint8_t(LegendIndex(kCellCut));
constexpr uint8_t kKindSize = uint8_t(LegendIndex(kCellSize));
static_assert(LegendIndex(kCellEmpty) < 0, "an empty track's cell is no record's");

// The entry of kMapLegend of one record, leaving out the second-copy check.
uint8_t RecordKind(const SectorRecord& record) {
  const image_words::Condition c = image_words::ConditionOf(record);
  switch (c.status) {
    case image_words::Condition::Status::kGood:
      break;
    case image_words::Condition::Status::kNoId:
    case image_words::Condition::Status::kNoData:
      return kKindNoMark;
    case image_words::Condition::Status::kIdCrc:
    case image_words::Condition::Status::kDataCrc:
      return kKindCrc;
    case image_words::Condition::Status::kOther:
      return kKindStatus;
  }
  if (c.deleted) return kKindDeleted;
  if (c.cut) return kKindCut;
  if (!c.sizeMatches) return kKindSize;
  return kKindClean;
}

// The cells of a track's first min(stored, kMapCells) records and the
// entry of the legend each is of, into rooms that are reused.
void MakeCells(const SectorRecord* records, int stored, std::string* cells,
               std::vector<uint8_t>* kinds) {
  const int count = std::min(std::max(stored, 0), kMapCells);
  cells->resize(size_t(count));
  kinds->resize(size_t(count));
  uint32_t keys[kMapCells];
  for (int i = 0; i < count; ++i) {
    keys[i] = IdKey(records[i].id);
    // A reader looking for this identifier finds the earlier record first.
    const bool copy = std::find(keys, keys + i, keys[i]) != keys + i;
    const uint8_t kind = copy ? kKindSecondCopy : RecordKind(records[i]);
    (*kinds)[size_t(i)] = kind;
    (*cells)[size_t(i)] = kMapLegend[kind].cell;
  }
}

// The SGR code of a cell's colour in the text map: its mark's group, or
// bold for a file's letter (every file's alike); null for a cell drawn
// plain.
const char* SgrOf(const MapCellLook& look) {
  switch (look.group) {
    case MapMarkGroup::kBad:
      return "31";
    case MapMarkGroup::kWarn:
      return "33";
    case MapMarkGroup::kOdd:
      return "35";
    case MapMarkGroup::kNone:
      break;
  }
  return look.letter ? "1" : nullptr;
}

// Appends a track's cells as the grid draws them ("-" for a track with no
// record shown, nothing for none), with colour each run of one colour
// between its escape and a reset.
void AppendCells(std::string& out, const MapTrack* track, bool color) {
  if (track == nullptr) return;
  const std::string& cells = track->cells;
  if (cells.empty()) {
    out.push_back(kCellEmpty);
    return;
  }
  if (!color) {
    out += cells;
    return;
  }
  size_t i = 0;
  while (i < cells.size()) {
    const char* code = SgrOf(track->Look(i));
    size_t end = i + 1;
    while (end < cells.size() && SgrOf(track->Look(end)) == code) ++end;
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

// The characters a track takes in the grid.
size_t DrawnWidth(const MapTrack* track) {
  if (track == nullptr) return 0;
  return track->cells.empty() ? 1 : track->cells.size();
}

// The map as text, drawn from each disk's map.
class MapWriter : public MapBuilder {
 public:
  MapWriter(D88Image& image, const MapRequest& request, Sink sink)
      : MapBuilder(image, request.plan), m_request(request), m_writer(std::move(sink)) {}

  bool MapDisk(const ListedDisk& disk) override {
    AppendDiskLines(m_writer.Text(), disk);
    return m_writer.Flush();
  }

  bool MapMade(const DiskMap& map) override {
    std::string& out = m_writer.Text();
    out += "  cyl  h0";
    out.append(map.width - 2, ' ');
    out += "  h1\n";
    for (const MapRow& row : map.rows) {
      AppendFormat(out, "%5d  ", row.cylinder);
      AppendCells(out, row.heads[0], m_request.color);
      if (row.heads[1] != nullptr) {
        out.append(map.width - DrawnWidth(row.heads[0]) + 2, ' ');
        AppendCells(out, row.heads[1], m_request.color);
      }
      // A blank head 1 leaves head 0's padding off, and an empty head 0
      // before nothing leaves the line with no trailing space either.
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out.push_back('\n');
      if (!m_writer.Flush()) return false;
    }
    for (const MapTrack* track : map.notes) {
      AppendFormat(out, "  track %d: ", track->track);
      out += track->note;
      out.push_back('\n');
    }
    for (const MapMarkedRead& read : map.reads) {
      out += "  " + read.key->file->entry->path + " reads " +
             image_words::SectorText(read.marked->record) + "\n";
      if (!m_writer.Flush()) return false;
    }
    std::string legend;
    for (const MapLegendUse& use : map.legend) {
      if (!use.drawn) continue;
      legend += legend.empty() ? "  legend: " : "  ";
      legend.push_back(use.entry->cell);
      legend.push_back(' ');
      legend += use.entry->words;
    }
    if (!legend.empty()) out += legend + "\n";
    // A line a file; a plan of a thousand files that share their sectors
    // has a long key, handed on a piece at a time.
    for (const MapKeyEntry& key : map.key) {
      const PlanReads::File& file = *key.file;
      out += "  ";
      out.push_back(key.letter);
      out += " " + file.entry->path + ": " + Grouped(file.sectors) +
             (file.sectors == 1 ? " sector" : " sectors");
      for (size_t k = 0; k < file.shared.size(); ++k) {
        out += k == 0 ? " (" : ", ";
        out += Grouped(file.shared[k].count) + " also in " +
               map.key[file.shared[k].file].file->entry->path;
      }
      if (!file.shared.empty()) out.push_back(')');
      out.push_back('\n');
      if (!m_writer.Flush()) return false;
    }
    return m_writer.Flush();
  }

  bool End(const std::vector<std::string>& warnings) override {
    AppendImageWarnings(m_writer.Text(), warnings);
    return m_writer.Flush(true);
  }

 private:
  const MapRequest& m_request;
  PieceWriter m_writer;
};

}  // namespace

MapCellLook MapTrack::Look(size_t i) const {
  MapCellLook look;
  look.group = kMapLegend[kinds[i]].group;
  if (i < readers.size() && readers[i] >= 0) {
    look.fileColour = FileColour(size_t(readers[i]));
    look.letter = kinds[i] == kKindClean;
  }
  return look;
}

bool MapBuilder::Disk(const ListedDisk& disk) {
  if (m_byFiles) {
    m_files = filesystems::PlanOf(filesystems::ReadFileSystem(m_image, m_forced));
    if (m_image.GetIoError() != 0) return false;
    m_plan = &m_files;
  }
  // What the files read is found on the disk the walk has just selected.
  if (m_plan != nullptr && !m_reads.Find(m_image, *m_plan)) return false;
  std::fill(std::begin(m_hasEntry), std::end(m_hasEntry), false);
  m_map.disk = disk.index;
  m_map.lettered = m_plan != nullptr;
  return MapDisk(disk);
}

bool MapBuilder::Track(const ListedDisk&, const ListedTrack& track) {
  // The map has a row for each cylinder of the track table.
  if (track.track < 0 || track.track >= d88::kTrackCount) return true;
  MapTrack& made = m_tracks[track.track];
  m_hasEntry[track.track] = true;
  made.track = track.track;
  made.listed = track.listed;
  made.walked = track.listed ? track.walk.walked : 0;
  const int stored = track.listed ? track.walk.stored : 0;
  MakeCells(track.records, stored, &made.cells, &made.kinds);
  made.readers.clear();
  if (m_plan != nullptr && !made.cells.empty()) {
    m_reads.Readers(track.track, track.records, int(made.cells.size()), &made.readers);
    for (size_t i = 0; i < made.cells.size(); ++i) {
      if (made.kinds[i] == kKindClean && made.readers[i] >= 0) {
        made.cells[i] = FileLetter(size_t(made.readers[i]));
      }
    }
  }
  made.note = MapNote(track);
  if (m_keepRecords) {
    made.records.assign(track.records, track.records + made.cells.size());
  } else {
    made.records.clear();
  }
  return true;
}

bool MapBuilder::DiskEnd(const ListedDisk&) {
  DiskMap& map = m_map;
  map.width = 2;
  map.rows.clear();
  map.notes.clear();
  bool kindUsed[kMapLegendSize] = {};
  bool drawn[kMapLegendSize] = {};
  for (int cylinder = 0; cylinder < d88::kTrackCount / 2; ++cylinder) {
    MapRow row;
    row.cylinder = cylinder;
    for (int head = 0; head < 2; ++head) {
      const int track = 2 * cylinder + head;
      if (!m_hasEntry[track]) continue;
      const MapTrack& made = m_tracks[track];
      row.heads[head] = &made;
      if (!made.note.empty()) map.notes.push_back(&made);
      for (size_t i = 0; i < made.cells.size(); ++i) {
        const uint8_t kind = made.kinds[i];
        kindUsed[kind] = true;
        if (made.cells[i] == kMapLegend[kind].cell) drawn[kind] = true;
      }
    }
    if (row.heads[0] == nullptr && row.heads[1] == nullptr) continue;
    map.width = std::max(map.width, DrawnWidth(row.heads[0]));
    map.rows.push_back(row);
  }
  map.legend.clear();
  for (int i = 0; i < kMapLegendSize; ++i) {
    if (kindUsed[i]) map.legend.push_back(MapLegendUse{&kMapLegend[i], drawn[i]});
  }
  map.key.clear();
  map.reads.clear();
  if (m_plan != nullptr) {
    const std::vector<PlanReads::File>& files = m_reads.Files();
    map.key.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      map.key.push_back(MapKeyEntry{i, FileLetter(i), FileColour(i), &files[i]});
    }
    for (const MapKeyEntry& key : map.key) {
      for (const PlanReads::Marked& marked : key.file->marked) {
        map.reads.push_back(MapMarkedRead{&key, &marked});
      }
    }
  }
  return MapMade(map);
}

char RecordCell(const SectorRecord& record) { return kMapLegend[RecordKind(record)].cell; }

std::string TrackCells(const SectorRecord* records, int stored) {
  std::string cells;
  std::vector<uint8_t> kinds;
  MakeCells(records, stored, &cells, &kinds);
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

int FileColour(size_t index) {
  return index < size_t(kMapFileColours) ? int(index) : kMapFileColours;
}

bool PlanReads::Find(D88Image& image, const plans::Plan& plan) {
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
          if (RecordKind(span.record) != kKindClean) {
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
  if (map.files) writer.LetterByFiles(map.forced);
  const ListStatus status = List(image, request, writer);
  // A plan's runs read the image too; a failure there stops the walk.
  if (status == ListStatus::kStopped && image.GetIoError() != 0) return ListStatus::kReadError;
  return status;
}

}  // namespace d88info
