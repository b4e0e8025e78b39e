// Fuzz target: takes the input as an image in memory and drives the whole
// reader, sorak's extraction plan and its put over it, and on every disk
// with a file system a put of changed, new and deleted files through it.
// Any read outside a buffer, undefined behaviour, leak or broken guarantee
// ends the run.
#include <core/extraction.h>
#include <core/files.h>
#include <core/files_put.h>
#include <core/listing.h>
#include <core/map.h>
#include <core/put.h>
#include <core/run.h>
#include <d88reader/d88_image.h>
#include <filesystems/edit.h>
#include <filesystems/file_system.h>
#include <filesystems/host_names.h>
#include <plans/plan_text.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Parameters drawn from the input's bytes, so that the fuzzer steers them;
// zeros once it runs out.
class Draw {
 public:
  Draw(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint8_t Byte() { return m_size == 0 ? 0 : m_data[m_next++ % m_size]; }
  int Small(int limit) { return limit <= 0 ? 0 : Byte() % limit; }
  int Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return int(int64_t(v) - (v > 0x7FFFFFFFu ? (int64_t(1) << 32) : 0));
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_next = 0;
};

// An uninitialised buffer of exactly len bytes: filling it would cost more
// than the reads under test.
std::unique_ptr<uint8_t[]> Buffer(int len) {
  return std::unique_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(len > 0 ? len : 0)]);
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken guarantee: %s\n", what);
    std::abort();
  }
}

// Every buffer is exactly as large as the call is told, so that the address
// sanitizer sees a single byte written past it.
void ReadTrack(D88Image& image, Draw& draw, int track) {
  for (int len : {0, 4, 7, 64, 1024}) {
    const auto ids = Buffer(len);
    const int got = image.ReadTrackIds(track, ids.get(), len);
    Check(got >= 0 && got <= len && got % 4 == 0, "ReadTrackIds count");
    if (len != 1024) continue;
    // Ask for sectors that the track says it holds: they are real hits.
    for (int k = 0; k < 3 && got > 0; ++k) {
      const int i = 4 * draw.Small(got / 4);
      const int maxLen = draw.Small(2) == 0 ? 128 << (ids[size_t(i) + 3] & 3) : draw.Small(2000);
      const auto data = Buffer(maxLen);
      const int n = image.ReadSector(track, ids[size_t(i)], ids[size_t(i) + 1], ids[size_t(i) + 2],
                                     ids[size_t(i) + 3], data.get(), maxLen);
      Check(n >= 0 && n <= maxLen, "ReadSector count");
    }
  }
}

template <typename T>
std::unique_ptr<T[]> Records(int room) {
  return std::unique_ptr<T[]>(new T[static_cast<size_t>(room > 0 ? room : 0)]);
}

// The plan of a run must point at exactly the bytes the run copied: the
// whole sectors up to the count it returned, then the short one if any.
void CheckSpans(D88Image& image, const uint8_t* data, int64_t size, int track, int c, int h, int r,
                int n, int length, const uint8_t* copied, int got) {
  const int room = length > 0 ? length / 128 + 2 : 1;
  const auto spans = Records<D88Image::RunSpan>(room);
  const D88Image::RunOutcome plan = image.GetRunSpans(track, c, h, r, n, length, spans.get(), room);
  Check(plan.taken == got, "spans taken as ReadSectors");
  Check(plan.stored == plan.spans, "every span stored");
  const D88Image::RunOutcome counted = image.GetRunSpans(track, c, h, r, n, length, nullptr, 0);
  Check(counted.stored == 0 && counted.spans == plan.spans && counted.taken == plan.taken &&
            counted.endTrack == plan.endTrack && counted.endC == plan.endC &&
            counted.endH == plan.endH && counted.endR == plan.endR,
        "counting plans alike");
  int64_t at = 0;
  int64_t whole = 0;
  for (int i = 0; i < plan.stored; ++i) {
    const D88Image::RunSpan& span = spans[size_t(i)];
    Check(span.whole || i == plan.stored - 1, "only the last span short");
    Check(span.length >= 0 && span.length <= span.record.present &&
              span.record.dataOffset <= size - span.length && at + span.length <= length,
          "span bounds");
    Check(std::memcmp(copied + at, data + span.record.dataOffset,
                      static_cast<size_t>(span.length)) == 0,
          "span bytes as copied");
    at += span.length;
    if (span.whole) whole += span.length;
  }
  Check(whole == plan.taken, "whole spans add up");
}

void ReadRuns(D88Image& image, Draw& draw, const uint8_t* data, int64_t size) {
  for (int i = 0; i < 8; ++i) {
    int track = draw.Small(166) - 1;
    if (i == 0) track = 160;  // reaches track 164 when long enough
    const int c = draw.Small(4) == 0 ? draw.Int() : draw.Byte();
    const int h = draw.Small(3);
    const int r = draw.Byte();
    const int n = draw.Small(8) == 0 ? draw.Int() : draw.Small(4);
    const int length = i == 0               ? 5 * 4096
                       : draw.Small(8) == 0 ? -draw.Small(100)
                                            : draw.Small(20000);
    const auto dst = Buffer(length);
    const int got = image.ReadSectors(track, c, h, r, n, dst.get(), length);
    Check(got >= 0 && got <= (length > 0 ? length : 0), "ReadSectors count");
    CheckSpans(image, data, size, track, c, h, r, n, length, dst.get(), got);
    const int maxLen = draw.Small(600);
    const auto one = Buffer(maxLen);
    const int single = image.ReadSector(track, c, h, r, n, one.get(), maxLen);
    Check(single >= 0 && single <= maxLen, "ReadSector count");
  }
}

// The records of tracks in an order drawn from the input, each checked
// against the lookups and the listing of the same track.
void ReadRecords(D88Image& image, Draw& draw, int64_t size) {
  for (int k = 0; k < 24; ++k) {
    const int track = draw.Small(167) - 1;
    const int room = draw.Small(8) == 0 ? -draw.Small(4) : draw.Small(40);
    const auto records = Records<SectorRecord>(room);
    const TrackRecords got = image.ReadTrackRecords(track, records.get(), room);
    Check(got.stored >= 0 && got.stored <= (room > 0 ? room : 0) && got.walked >= got.stored,
          "records count");
    Check((got.end == TrackEnd::kNoTrack) == (got.reason != NoTrackReason::kNone),
          "no-track reason");
    Check(got.end != TrackEnd::kNoTrack || got.walked == 0, "records of no track");
    const auto ids = Buffer(4 * got.stored);
    Check(image.ReadTrackIds(track, ids.get(), 4 * got.stored) == 4 * got.stored, "ids count");
    for (int i = 0; i < got.stored; ++i) {
      const SectorRecord& r = records[size_t(i)];
      Check(std::memcmp(ids.get() + 4 * i, &r.id, 4) == 0, "ids as records");
      Check(r.dataOffset >= 16 && r.dataOffset <= size && r.present >= 0 &&
                r.present <= r.dataSize && r.present <= size - r.dataOffset,
            "record bounds");
      Check((r.cut == DataCut::kWhole) == (r.present == r.dataSize), "record cut");
      SectorRecord found;
      Check(image.FindSector(track, r.id.c, r.id.h, r.id.r, r.id.n, &found), "FindSector");
      Check(found.dataOffset <= r.dataOffset && std::memcmp(&found.id, &r.id, 4) == 0,
            "first of equal identifiers");
      if (draw.Small(4) != 0) continue;
      const auto data = Buffer(found.dataSize);
      Check(image.ReadSector(track, r.id.c, r.id.h, r.id.r, r.id.n, data.get(), found.dataSize) ==
                found.present,
            "ReadSector reads what is present");
    }
  }
}

// Whether the bytes are all zero, compared a block at a time (memcmp, not
// a loop over bytes: the fuzzer would trace every byte's comparison).
bool AllZero(const uint8_t* bytes, size_t size) {
  static const uint8_t kZeros[4096] = {};
  for (size_t at = 0; at < size; at += sizeof kZeros) {
    const size_t part = size - at < sizeof kZeros ? size - at : sizeof kZeros;
    if (std::memcmp(bytes + at, kZeros, part) != 0) return false;
  }
  return true;
}

// Every run of the plan, whatever its shape: cut by the run that reads as
// it plans, planned alone and with the whole plan, cut from the plan again,
// and (for the shape the reader's sector range gives) read by the range.
// Then the plan's files two by two as files of two runs: each the first
// one's bytes, then the second's only if the first was whole.
void RunPlanInMemory(D88Image& image, const plans::Plan& filePlan, const uint8_t* data,
                     int64_t size) {
  image.SetSectorRange(1, 16);
  std::vector<plans::Run> runs;
  for (const plans::File& file : filePlan.files) {
    runs.insert(runs.end(), file.runs.begin(), file.runs.end());
  }
  const std::vector<PlannedRun> together = plans::PlanRuns(image, runs);
  Check(together.size() == runs.size(), "a plan for every run");
  std::vector<std::vector<uint8_t>> cuts(runs.size());
  std::vector<int> gots(runs.size());
  PlannedRun run;
  for (size_t i = 0; i < runs.size(); ++i) {
    const plans::Run& e = runs[i];
    const int want = int(e.Want());
    const auto buf = Buffer(want);
    std::memset(buf.get(), 0xA5, static_cast<size_t>(want));
    const int got = CutRun(image, e, buf.get(), size_t(want), &run);
    Check(got >= 0 && got <= e.length && run.outcome.taken <= want, "run count");
    Check(AllZero(buf.get() + got, static_cast<size_t>(e.length - got)), "zero fill");
    cuts[i].assign(buf.get(), buf.get() + e.length);
    gots[i] = got;
    const PlannedRun planned = plans::PlanRun(image, e);
    Check(planned.outcome.taken == run.outcome.taken &&
              planned.outcome.spans == run.outcome.spans &&
              planned.spans.size() == run.spans.size() &&
              planned.outcome.endTrack == run.outcome.endTrack &&
              planned.outcome.endR == run.outcome.endR,
          "a put plans what cutting cut");
    const PlannedRun& all = together[i];
    Check(all.outcome.taken == planned.outcome.taken &&
              all.outcome.spans == planned.outcome.spans &&
              all.outcome.stored == planned.outcome.stored &&
              all.spans.size() == planned.spans.size() &&
              all.outcome.endTrack == planned.outcome.endTrack &&
              all.outcome.endC == planned.outcome.endC &&
              all.outcome.endH == planned.outcome.endH && all.outcome.endR == planned.outcome.endR,
          "a plan's runs together as each alone");
    for (size_t k = 0; k < all.spans.size(); ++k) {
      Check(all.spans[k].track == planned.spans[k].track &&
                all.spans[k].record.dataOffset == planned.spans[k].record.dataOffset &&
                all.spans[k].length == planned.spans[k].length &&
                all.spans[k].whole == planned.spans[k].whole,
            "a plan's spans together as each alone");
    }
    if (e.shape.firstSector != 1 || e.shape.lastSector != 16 || e.shape.heads != 2) continue;
    // The same run read by the sector range: what a put-back would patch is
    // what was cut.
    const auto ranged = Buffer(want);
    const int read = image.ReadSectors(e.Track(), e.c, e.h, e.r, e.n, ranged.get(), want);
    Check(read == run.outcome.taken, "runs repeat");
    Check(e.skip > 0 || std::memcmp(ranged.get(), buf.get(), size_t(got)) == 0, "runs read alike");
    CheckSpans(image, data, size, e.Track(), e.c, e.h, e.r, e.n, want, ranged.get(), read);
  }

  plans::Plan joined;
  for (size_t i = 0; i + 1 < runs.size(); i += 2) {
    plans::File file;
    file.path = "joined";
    file.runs = {runs[i], runs[i + 1]};
    file.length = int64_t(runs[i].length) + runs[i + 1].length;
    joined.files.push_back(file);
  }
  const std::vector<PlannedFile> files = plans::PlanFiles(image, joined);
  for (size_t j = 0; j < files.size(); ++j) {
    const plans::File& file = joined.files[j];
    std::vector<uint8_t> want(cuts[2 * j]);
    int64_t got = gots[2 * j];
    if (gots[2 * j] == runs[2 * j].length) {
      want.insert(want.end(), cuts[2 * j + 1].begin(), cuts[2 * j + 1].end());
      got += gots[2 * j + 1];
    } else {
      want.resize(size_t(file.length), 0);
    }
    Check(files[j].got == got, "a file of two runs takes the second only after a whole first");
    const auto bytes = Buffer(int(file.length));
    Check(CutPlanned(image, file, files[j], bytes.get()) == got &&
              std::memcmp(bytes.get(), want.data(), want.size()) == 0,
          "a file of two runs is its runs' bytes");
  }
}

// The cut files put back into a copy of the image: whenever the cut of a
// disk was whole, the copy must come back byte for byte, or the put must
// refuse only because the image's spans overlap headers, each other or
// the data of other records (a hostile table can point one track into
// another's data).
void PutBackInMemory(D88Image& image, const plans::Plan& plan, const uint8_t* data, size_t size) {
  const int disks = image.GetDiskCount() < 3 ? image.GetDiskCount() : 3;
  std::vector<uint8_t> copy;
  for (int disk = 0; disk < disks; ++disk) {
    ExtractionRequest request;
    request.disk = disk;
    const ExtractionResult cut = Extract(image, plan, request);
    if (cut.outcome != ExtractionOutcome::kFiles) continue;
    bool whole = true;
    std::vector<PutFile> files(cut.files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      whole = whole && cut.files[i].got == int(cut.files[i].bytes.size());
      files[i].state = PutFileState::kPresent;
      files[i].size = int64_t(cut.files[i].bytes.size());
      files[i].bytes = cut.files[i].bytes;
    }
    if (!whole) continue;
    copy.assign(data, data + size);
    PutRequest put;
    put.disk = disk;
    put.diskChosen = true;
    put.newImage = "new.d88";
    const PutResult result = Put(copy.data(), copy.size(), plan, files, put);
    Check(size == 0 || std::memcmp(copy.data(), data, size) == 0, "put back gives the image");
    if (result.ready) continue;
    Check(result.lines.size() >= 2, "a refusal says why");
    for (size_t i = 0; i + 1 < result.lines.size(); ++i) {
      const std::string& text = result.lines[i].text;
      Check(text.find("overlaps the image's headers or another sector") != std::string::npos ||
                text.find(" overlaps the data of sector ") != std::string::npos,
            "a whole cut is refused only for overlapping spans");
    }
  }
}

// ---- A put through the disk's own file system ----

// The put's changes come from a generator seeded by a hash of the input,
// the disk and the kind: an input always makes the same changes, and any
// mutation of it makes others.
class Prng {
 public:
  explicit Prng(uint64_t seed) : m_state(seed) {}
  uint64_t Next() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  int Small(int64_t limit) { return limit <= 0 ? 0 : int(Next() % uint64_t(limit)); }
  bool OneIn(int n) { return Small(n) == 0; }

 private:
  uint64_t m_state;
};

uint64_t Hash(const uint8_t* data, size_t size) {
  uint64_t h = 0xCBF29CE484222325u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001B3u;
  return h;
}

using filesystems::Entry;
using filesystems::Kind;
using filesystems::Reading;

void AddField(std::string* key, const std::vector<uint8_t>& field) {
  key->push_back(char(field.size()));
  key->append(field.begin(), field.end());
}

// An entry's identity across a put: its stored name fields and its
// folders'. The put keeps them for every file it leaves, while a path may
// change (the ~N of a name equal but for case that arrives or leaves).
std::string KeyOf(const Reading& reading, int e) {
  std::string key;
  for (int at = e; at >= 0; at = reading.entries[size_t(at)].parent) {
    std::string part;
    AddField(&part, reading.entries[size_t(at)].name);
    AddField(&part, reading.entries[size_t(at)].extension);
    key.insert(0, part);
  }
  return key;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

// The identity a new file's host path asks for; false when a part of it
// cannot be stored (the put must refuse it then). Its folders are the
// disk's where they are there: on FAT12 a folder whose name is the same
// but for case (the edit takes it), on the BASICs one stored the same.
bool KeyOfHost(const Reading& before, const std::vector<bool>& deleted, const std::string& path,
               std::string* key) {
  key->clear();
  int folder = -1;
  bool there = true;
  for (size_t at = 0; at <= path.size();) {
    const size_t end = std::min(path.find('/', at), path.size());
    std::vector<uint8_t> name;
    std::vector<uint8_t> extension;
    std::string why;
    if (!filesystems::StoredName(before.kind, path.substr(at, end - at), &name, &extension, &why)) {
      return false;
    }
    at = end + 1;
    int found = -1;
    if (there && at <= path.size()) {
      const std::string host = Lower(filesystems::HostName(name, extension, before.code));
      for (size_t e = 0; e < before.entries.size() && found < 0; ++e) {
        const Entry& entry = before.entries[e];
        if (entry.parent != folder || !entry.isFolder || deleted[e]) continue;
        const bool same =
            before.kind == Kind::kFat12
                ? Lower(filesystems::HostName(entry.name, entry.extension, before.code)) == host
                : entry.name == name && entry.extension == extension;
        if (same) found = int(e);
      }
    }
    there = found >= 0;
    if (there) {
      folder = found;
      name = before.entries[size_t(found)].name;
      extension = before.entries[size_t(found)].extension;
    }
    AddField(key, name);
    AddField(key, extension);
  }
  return true;
}

// An entry's bytes as its pieces give them, zeros where a sector is short.
std::vector<uint8_t> PiecesOf(D88Image& image, const Entry& entry) {
  static uint8_t sector[128 << 7];
  std::vector<uint8_t> out;
  for (const filesystems::Piece& piece : entry.pieces) {
    const int got = image.ReadSector(piece.track, piece.id.c, piece.id.h, piece.id.r, piece.id.n,
                                     sector, 128 << (piece.id.n & 7));
    const size_t from = out.size();
    out.resize(from + size_t(piece.length), 0);
    const int have = std::min(got - piece.offset, piece.length);
    if (have > 0) std::memcpy(out.data() + from, sector + piece.offset, size_t(have));
  }
  return out;
}

// Whether a file put reads back as given: its bytes exactly, or on a kind
// whose sizes are its sectors', the bytes and then zeros.
bool ReadsBack(D88Image& image, const Entry& entry, const std::vector<uint8_t>& want) {
  const int64_t size = int64_t(want.size());
  if (entry.isFolder || entry.size < size || entry.size > size + 65536) return false;
  if (entry.size != size && entry.sizeFrom != filesystems::SizeFrom::kSectors) return false;
  std::vector<uint8_t> got = PiecesOf(image, entry);
  if (int64_t(got.size()) > entry.size) return false;
  got.resize(size_t(entry.size), 0);
  return (want.empty() || std::memcmp(got.data(), want.data(), want.size()) == 0) &&
         AllZero(got.data() + want.size(), got.size() - want.size());
}

bool SameRecord(const SectorRecord& a, const SectorRecord& b) {
  return std::memcmp(&a.id, &b.id, 4) == 0 && a.count == b.count && a.density == b.density &&
         a.deleted == b.deleted && a.status == b.status && a.dataSize == b.dataSize &&
         a.dataOffset == b.dataOffset && a.present == b.present && a.cut == b.cut;
}

// A put writes sectors' data only: every track's records as they were.
bool SameRecords(D88Image& a, D88Image& b) {
  std::vector<SectorRecord> ra;
  std::vector<SectorRecord> rb;
  for (int track = 0; track < d88::kTrackCount; ++track) {
    const TrackRecords ta = a.ReadAllTrackRecords(track, &ra);
    const TrackRecords tb = b.ReadAllTrackRecords(track, &rb);
    if (ta.end != tb.end || ta.walked != tb.walked || ra.size() != rb.size()) return false;
    for (size_t i = 0; i < ra.size(); ++i) {
      if (!SameRecord(ra[i], rb[i])) return false;
    }
  }
  return true;
}

// Whether every record of the selected disk lies apart from the others
// and from the disk's header: its header and data overlapping no other
// record's (two tracks at one offset included). A hostile track table can
// point a track into another's data, and the edit writes a sector's data
// whatever else lies there (the plan's put refuses such a sector): the
// records and the other files are held to their bytes only on a disk
// whose records lie apart.
bool LaidApart(D88Image& image, int64_t diskOffset) {
  std::vector<std::pair<int64_t, int64_t>> ranges;
  std::vector<SectorRecord> records;
  for (int track = 0; track < d88::kTrackCount; ++track) {
    image.ReadAllTrackRecords(track, &records);
    for (const SectorRecord& r : records) {
      ranges.emplace_back(r.dataOffset - d88::kSectorHeaderSize,
                          r.dataOffset + std::max<int32_t>(r.present, 0));
    }
  }
  std::sort(ranges.begin(), ranges.end());
  int64_t end = diskOffset + image.GetHeaderLength();
  for (const auto& range : ranges) {
    if (range.first < end) return false;
    end = range.second;
  }
  return true;
}

// The image bytes an entry's pieces lie on, [from, to) each.
std::vector<std::pair<int64_t, int64_t>> RangesOf(D88Image& image, const Entry& entry) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (const filesystems::Piece& piece : entry.pieces) {
    SectorRecord record;
    if (!image.FindSector(piece.track, piece.id.c, piece.id.h, piece.id.r, piece.id.n, &record)) {
      continue;
    }
    out.emplace_back(record.dataOffset + piece.offset,
                     record.dataOffset + piece.offset + piece.length);
  }
  return out;
}

bool Overlap(const std::vector<std::pair<int64_t, int64_t>>& a,
             const std::vector<std::pair<int64_t, int64_t>>& b) {
  for (const auto& x : a) {
    for (const auto& y : b) {
      if (x.first < y.second && y.first < x.second) return true;
    }
  }
  return false;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

const char kNewImage[] = "new.d88";

bool SaysNothingWritten(const Lines& lines) {
  for (const Line& line : lines) {
    if (EndsWith(line.text, std::string("nothing written to ") + kNewImage)) return true;
  }
  return false;
}

// One put's files of DIR and deletes, with what each must come to.
struct PutCase {
  std::vector<std::vector<uint8_t>> contents;  // per file of DIR
  std::vector<std::string> paths;
  std::vector<int> claims;        // per file: the disk's entry it is, or -1 for a new one
  std::vector<std::string> keys;  // per file: its identity after; empty when none can be stored
  std::vector<int> deleted;       // the entries deleted
  FilesPutRequest request;
  std::vector<HostFile> files;
};

// A short name the kind can store: upper-case letters and digits, now and
// then a lower-case letter or a half-width katakana, within the kind's
// name and extension fields, or rarely a character too long.
std::string NewName(Kind kind, Prng& prng, bool folder) {
  int nameField = 8;
  int extensionField = 3;
  if (kind == Kind::kHuBasic) nameField = 13;
  if (kind == Kind::kN88Basic) nameField = 6;
  if (kind == Kind::kFBasic) extensionField = 0;
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const auto part = [&](int length) {
    std::string text;
    for (int i = 0; i < length; ++i) {
      if (prng.OneIn(16)) {
        text += prng.OneIn(2) ? std::string(1, char('a' + prng.Small(26))) : "\xEF\xBD\xB1";
      } else {
        text += kChars[prng.Small(sizeof kChars - 1)];
      }
    }
    return text;
  };
  const bool over = prng.OneIn(24);
  std::string name = part(over ? nameField + 1 : 1 + prng.Small(nameField));
  if (!folder && extensionField > 0 && !prng.OneIn(3)) {
    name += "." + part(1 + prng.Small(extensionField));
  }
  return name;
}

// `length` bytes: random, the old content then random, or zeros (the end
// a kind whose sizes are its sectors' pads with).
std::vector<uint8_t> NewBytes(Prng& prng, size_t length, const std::vector<uint8_t>& old) {
  std::vector<uint8_t> out(length, 0);
  const int how = prng.Small(3);
  if (how == 2) {
    if (length > 0 && prng.OneIn(2)) out[size_t(prng.Small(int64_t(length)))] = 0x5A;
    return out;
  }
  const size_t keep = how == 1 ? std::min(old.size(), length) : 0;
  std::copy(old.begin(), old.begin() + std::ptrdiff_t(keep), out.begin());
  uint64_t bits = 0;
  for (size_t i = keep; i < length; ++i) {
    if ((i - keep) % 8 == 0) bits = prng.Next();
    out[i] = uint8_t(bits >> (8 * ((i - keep) % 8)));
  }
  return out;
}

// The largest file a change makes: a few clusters, so that an input costs
// little.
constexpr int64_t kMostBytes = 6144;

// Up to four changes drawn for the disk: files longer, shorter, empty, of
// the same length with other bytes or the same bytes; new files in the
// root, a folder there or a new one; deletes.
void DrawChanges(D88Image& image, const Reading& before, Prng& prng, PutCase* put) {
  std::vector<int> files;
  std::vector<int> folders;
  for (size_t e = 0; e < before.entries.size(); ++e) {
    (before.entries[e].isFolder ? folders : files).push_back(int(e));
  }
  const bool hasFolders = before.kind == Kind::kFat12 || before.kind == Kind::kHuBasic;
  std::set<std::string> taken;
  std::set<int> touched;
  const int count = 1 + prng.Small(4);
  for (int k = 0; k < count; ++k) {
    const int what = files.empty() ? 7 + prng.Small(3) : prng.Small(10);
    if (what <= 5) {
      const int e = files[size_t(prng.Small(int64_t(files.size())))];
      const Entry& entry = before.entries[size_t(e)];
      // Rarely the same file twice, to see a put and a delete of one refused.
      if (touched.count(e) != 0 && !prng.OneIn(8)) continue;
      std::string path = entry.path;
      if (before.kind == Kind::kFat12 && prng.OneIn(8)) path = Lower(path);
      if (taken.count(path) != 0) continue;
      const int64_t old = entry.size;
      if ((what == 0 || what == 3 || what == 4) && old > kMostBytes) continue;
      std::vector<uint8_t> now = PiecesOf(image, entry);
      now.resize(size_t(std::min(old, kMostBytes)), 0);
      std::vector<uint8_t> bytes;  // what == 2: empty
      if (what == 0) {
        bytes = NewBytes(prng, size_t(std::min(old + 1 + prng.Small(2048), kMostBytes)), now);
      } else if (what == 1) {
        bytes = NewBytes(prng, size_t(prng.Small(std::min(old, kMostBytes))), now);
      } else if (what == 3) {
        bytes = now;
        for (int flips = 1 + prng.Small(4); flips > 0 && !bytes.empty(); --flips) {
          bytes[size_t(prng.Small(int64_t(bytes.size())))] ^= uint8_t(1 + prng.Small(255));
        }
      } else if (what == 4) {
        bytes = now;
      } else if (what == 5) {
        bytes = NewBytes(prng, size_t(prng.Small(4097)), now);
      }
      touched.insert(e);
      taken.insert(path);
      put->paths.push_back(path);
      put->contents.push_back(std::move(bytes));
    } else if (what == 6) {
      const bool folder = !folders.empty() && prng.OneIn(6);
      const std::vector<int>& from = folder ? folders : files;
      const int e = from[size_t(prng.Small(int64_t(from.size())))];
      if (touched.count(e) != 0 && !prng.OneIn(8)) continue;
      touched.insert(e);
      put->deleted.push_back(e);
      put->request.deletes.push_back(before.entries[size_t(e)].path);
    } else {
      // On N88-BASIC and F-BASIC, rarely a folder all the same: refused.
      std::string folder;
      const int where = prng.Small(3);
      if (where == 1 && !folders.empty() && (hasFolders || prng.OneIn(8))) {
        folder = before.entries[size_t(folders[size_t(prng.Small(int64_t(folders.size())))])].path;
        folder += "/";
      } else if (where == 2 && (hasFolders || prng.OneIn(8))) {
        folder = NewName(before.kind, prng, true) + "/";
      }
      const std::string path = folder + NewName(before.kind, prng, false);
      if (taken.count(path) != 0) continue;
      taken.insert(path);
      put->paths.push_back(path);
      put->contents.push_back(
          NewBytes(prng, size_t(prng.OneIn(4) ? prng.Small(257) : prng.Small(4097)), {}));
    }
  }
}

// Which of the disk's files each file of DIR is, by the put's own rule:
// the file of its path; on FAT12 (matching case) the one file whose path
// differs only in case, when no file of DIR has that file's own path.
void Claim(const Reading& before, PutCase* put) {
  std::map<std::string, int> exact;
  std::map<std::string, std::vector<int>> folded;
  for (size_t e = 0; e < before.entries.size(); ++e) {
    exact.emplace(before.entries[e].path, int(e));
    folded[Lower(before.entries[e].path)].push_back(int(e));
  }
  const std::set<std::string> hostPaths(put->paths.begin(), put->paths.end());
  std::vector<bool> deleted(before.entries.size(), false);
  for (const int e : put->deleted) deleted[size_t(e)] = true;
  for (const std::string& path : put->paths) {
    int claim = -1;
    const auto found = exact.find(path);
    if (found != exact.end()) {
      claim = found->second;
    } else if (before.kind == Kind::kFat12 && put->request.matchCase) {
      const auto near = folded.find(Lower(path));
      if (near != folded.end() && near->second.size() == 1 &&
          hostPaths.count(before.entries[size_t(near->second.front())].path) == 0) {
        claim = near->second.front();
      }
    }
    std::string key;
    if (claim >= 0) {
      key = KeyOf(before, claim);
    } else if (!KeyOfHost(before, deleted, path, &key)) {
      key.clear();
    }
    put->claims.push_back(claim);
    put->keys.push_back(key);
  }
}

// A ready put, checked against the image it was made from: bytes outside
// the disk and its header as they were, every record where it was; the
// disk read as the same kind, every file put reading back as given, every
// file deleted gone, and every other file and folder there with its bytes.
void CheckPut(D88Image& original, const Reading& before, const PutCase& put, const uint8_t* data,
              const std::vector<uint8_t>& copy) {
  const size_t size = copy.size();
  const int disk = put.request.put.disk;
  int64_t offset = 0;
  int64_t extent = 0;
  Check(original.GetDiskExtent(disk, &offset, &extent), "the disk's extent");
  const size_t from = size_t(std::min<int64_t>(offset, int64_t(size)));
  const size_t to = size_t(std::min<int64_t>(offset + extent, int64_t(size)));
  Check(std::memcmp(copy.data(), data, from) == 0 &&
            std::memcmp(copy.data() + to, data + to, size - to) == 0,
        "a put changes its disk's bytes only");
  const bool apart = LaidApart(original, offset);
  const size_t header = std::min(from + size_t(original.GetHeaderLength()), to);
  Check(!apart || std::memcmp(copy.data() + from, data + from, header - from) == 0,
        "a put keeps the disk's header");

  D88Image after;
  Check(after.OpenMemory(copy.data(), copy.size()) && after.SelectDisk(disk), "NEW opens");
  Check(!apart || SameRecords(original, after), "a put keeps every sector's record");
  const Reading now = filesystems::ReadFileSystem(after, &before.kind);
  Check(now.found, "NEW reads as the disk's kind");

  std::map<std::string, std::vector<int>> was;
  std::map<std::string, std::vector<int>> is;
  std::vector<std::string> keys(before.entries.size());
  for (size_t e = 0; e < before.entries.size(); ++e) {
    keys[e] = KeyOf(before, int(e));
    was[keys[e]].push_back(int(e));
  }
  for (size_t e = 0; e < now.entries.size(); ++e) is[KeyOf(now, int(e))].push_back(int(e));
  const auto once = [](const std::map<std::string, std::vector<int>>& map, const std::string& key) {
    const auto found = map.find(key);
    return found != map.end() && found->second.size() == 1 ? found->second.front() : -1;
  };

  // Other bytes of the same length go into the sectors the file is cut
  // from, as a plan's put writes them: a file that shares those sectors
  // changes with it (of files that share a sector, the one that changes it
  // wins), even one of DIR that is left as it is.
  std::vector<bool> changed(before.entries.size(), false);
  std::vector<bool> same(put.files.size(), false);
  std::vector<std::pair<int64_t, int64_t>> rewritten;
  for (size_t i = 0; i < put.files.size(); ++i) {
    if (put.claims[i] < 0) continue;
    const Entry& entry = before.entries[size_t(put.claims[i])];
    changed[size_t(put.claims[i])] = true;
    if (entry.size != int64_t(put.contents[i].size())) continue;
    std::vector<uint8_t> cut = PiecesOf(original, entry);
    cut.resize(put.contents[i].size(), 0);
    same[i] = cut == put.contents[i];
    if (same[i]) continue;
    const std::vector<std::pair<int64_t, int64_t>> ranges = RangesOf(original, entry);
    rewritten.insert(rewritten.end(), ranges.begin(), ranges.end());
  }
  for (size_t i = 0; i < put.files.size(); ++i) {
    const int claim = put.claims[i];
    Check(!put.keys[i].empty(), "a name that cannot be stored is refused");
    if (claim >= 0 && was[put.keys[i]].size() != 1) continue;
    if (same[i] && Overlap(RangesOf(original, before.entries[size_t(claim)]), rewritten)) continue;
    const int e = once(is, put.keys[i]);
    Check(e >= 0, "a file put is on the disk once");
    Check(ReadsBack(after, now.entries[size_t(e)], put.contents[i]),
          "a file put reads back as given");
  }
  // A file deleted is gone, unless a file of its name arrives in its place.
  const std::set<std::string> putKeys(put.keys.begin(), put.keys.end());
  for (const int e : put.deleted) {
    changed[size_t(e)] = true;
    if (was[keys[size_t(e)]].size() != 1 || putKeys.count(keys[size_t(e)]) != 0) continue;
    Check(is.count(keys[size_t(e)]) == 0, "a file deleted is gone");
  }
  for (size_t e = 0; e < before.entries.size() && apart; ++e) {
    if (changed[e] || was[keys[e]].size() != 1) continue;
    const Entry& old = before.entries[e];
    const int n = once(is, keys[e]);
    Check(n >= 0 && now.entries[size_t(n)].isFolder == old.isFolder,
          "every other file and folder is kept");
    if (old.isFolder || Overlap(RangesOf(original, old), rewritten)) continue;
    const Entry& kept = now.entries[size_t(n)];
    Check(kept.size == old.size && PiecesOf(after, kept) == PiecesOf(original, old),
          "every other file keeps its bytes");
  }
}

// A put of changes drawn for the disk (`original` the reader over the
// input with the disk selected, `before` its reading), into a copy of the
// image, and the same as a dry run into another.
void PutThroughFileSystem(D88Image& original, const Reading& before, const uint8_t* data,
                          size_t size, int disk, const Kind* forced, uint64_t seed) {
  Prng prng(seed);
  PutCase put;
  FilesPutRequest& request = put.request;
  request.put.disk = disk;
  request.put.diskChosen = true;
  request.put.image = "fuzz.d88";
  request.put.prefix = "DIR/";
  request.put.folder = "DIR";
  request.put.newImage = kNewImage;
  request.forced = forced;
  request.type = filesystems::NewType(prng.Small(3));
  request.force = !prng.OneIn(8);
  request.matchCase = !prng.OneIn(4);
  DrawChanges(original, before, prng, &put);
  Claim(before, &put);
  const int64_t time = int64_t(prng.Next() % 5000000000u) - 500000000;
  for (size_t i = 0; i < put.paths.size(); ++i) {
    HostFile file;
    file.path = put.paths[i];
    file.shown = "DIR/" + put.paths[i];
    file.size = int64_t(put.contents[i].size());
    file.bytes = ByteSpan{put.contents[i].data(), put.contents[i].size()};
    file.time = time;
    put.files.push_back(file);
  }

  std::vector<uint8_t> copy(data, data + size);
  D88Image reader;
  Check(reader.OpenMemory(copy.data(), copy.size()), "OpenMemory");
  const PutResult result = PutDiskFiles(reader, copy.data(), copy.size(), put.files, request);

  FilesPutRequest dry = request;
  dry.dryRun = true;
  std::vector<uint8_t> untouched(data, data + size);
  Check(reader.OpenMemory(untouched.data(), untouched.size()), "OpenMemory");
  const PutResult rehearsed =
      PutDiskFiles(reader, untouched.data(), untouched.size(), put.files, dry);
  Check(!rehearsed.ready && (size == 0 || std::memcmp(untouched.data(), data, size) == 0),
        "a dry run writes nothing");
  Check(rehearsed.status == kExitSuccess || rehearsed.status == kExitFailure, "a dry run's status");
  Check((rehearsed.status == kExitSuccess) == result.ready, "a dry run says what the put does");
  bool sameLines = rehearsed.lines.size() == result.lines.size() + (result.ready ? 1 : 0);
  for (size_t i = 0; i < result.lines.size() && sameLines; ++i) {
    sameLines = rehearsed.lines[i].text == result.lines[i].text;
  }
  Check(sameLines && (!result.ready || rehearsed.lines.back().text ==
                                           std::string("dry run: nothing written to ") + kNewImage),
        "a dry run says what the put says");

  if (!result.ready) {
    Check(result.status == kExitFailure, "a refusal's status");
    Check(size == 0 || std::memcmp(copy.data(), data, size) == 0, "a refusal writes nothing");
    Check(SaysNothingWritten(result.lines), "a refusal says nothing was written");
    return;
  }
  Check(result.status == kExitSuccess || result.status == kExitIncomplete, "a put's status");
  CheckPut(original, before, put, data, copy);
}

// Every file system read on the selected disk, detected and as each kind:
// whatever the tables and folders hold, the files are well formed, their
// paths safe to write under a folder, and their plan cuts as any other.
// The kind found takes a put; a kind only --fs reads, now and then.
void ReadFileSystems(D88Image& image, const uint8_t* data, int64_t size, int disk, uint64_t hash) {
  const filesystems::Kind* kinds[5] = {nullptr};
  for (size_t k = 0; k < 4; ++k) kinds[k + 1] = &filesystems::kKinds[k];
  Kind detected = Kind::kFat12;
  bool found = false;
  for (size_t k = 0; k < 5; ++k) {
    const filesystems::Kind* forced = kinds[k];
    const filesystems::Reading reading = filesystems::ReadFileSystem(image, forced);
    if (forced == nullptr) {
      found = reading.found;
      detected = reading.kind;
    }
    Check(reading.found == reading.why.empty(), "a file system, or why none");
    Check(!reading.found || forced == nullptr || reading.kind == *forced, "the kind asked for");
    std::vector<std::string> seen;
    for (size_t i = 0; i < reading.entries.size(); ++i) {
      const filesystems::Entry& entry = reading.entries[i];
      Check(entry.parent < int(i) && entry.parent >= -1, "a folder before what it holds");
      Check(entry.parent < 0 || reading.entries[size_t(entry.parent)].isFolder, "held by a folder");
      Check(!entry.isFolder || entry.pieces.empty(), "a folder holds no bytes");
      Check(entry.stop < int(entry.faults.size()), "the fault a chain stopped at");
      const std::string& path = entry.path;
      Check(!path.empty() && path.front() != '/' && path.back() != '/' &&
                path.find("//") == std::string::npos && path.find('\0') == std::string::npos &&
                path.find('\\') == std::string::npos,
            "a relative path");
      for (size_t at = 0; at <= path.size();) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        Check(part != "." && part != ".." && part.back() != '.' && part.back() != ' ',
              "a name any system takes");
        at = end + 1;
      }
      for (const std::string& other : seen) {
        Check(!filesystems::SameName(other, path), "one path a file");
      }
      if (seen.size() < 256) seen.push_back(path);
      for (const filesystems::Piece& piece : entry.pieces) {
        Check(piece.offset >= 0 && piece.length > 0 &&
                  piece.offset + piece.length <= (128 << piece.id.n) && piece.id.n <= 7,
              "a piece inside its sector");
        Check(piece.track == 2 * piece.id.c + piece.id.h, "a piece on its cylinder's track");
      }
    }
    const uint64_t seed = hash ^ (uint64_t(disk) << 56) ^ (uint64_t(k) << 48);
    if (reading.found &&
        (forced == nullptr || ((!found || *forced != detected) && Prng(seed).OneIn(4)))) {
      PutThroughFileSystem(image, reading, data, size_t(size), disk, forced, seed);
    }
    const plans::Plan plan = filesystems::PlanOf(reading);
    for (const plans::File& file : plan.files) {
      int64_t runs = 0;
      for (const plans::Run& run : file.runs) runs += run.length;
      Check(runs <= file.length, "runs within the file");
    }
    if (!plan.files.empty() && StorageFor(plan) <= (size_t(1) << 20)) {
      RunPlanInMemory(image, plan, data, size);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An input that starts "PLAN\n" holds a plan text up to its first empty
  // line and the image after it; any other input is an image alone, so the
  // seeds of before keep their meaning.
  plans::Plan given;
  const plans::Plan* plan = nullptr;
  static const char kPlanMark[] = "PLAN\n";
  if (size >= sizeof kPlanMark - 1 && std::memcmp(data, kPlanMark, sizeof kPlanMark - 1) == 0) {
    const uint8_t* text = data + (sizeof kPlanMark - 1);
    const size_t left = size - (sizeof kPlanMark - 1);
    size_t end = 0;
    while (end < left && !(text[end] == '\n' && (end == 0 || text[end - 1] == '\n'))) ++end;
    const plans::Parsed parsed = plans::Parse(text, end);
    Check(parsed.ok == parsed.what.empty(), "a fault has words");
    Check(!parsed.ok || !parsed.plan.files.empty(), "a plan holds a file");
    const size_t skip = end < left ? end + 1 : end;
    data = text + skip;
    size = left - skip;
    // Plans of more than a MiB of files are cut like any other, but each
    // one would zero its megabytes anew: fuzzing keeps to smaller ones.
    if (parsed.ok && StorageFor(parsed.plan) <= (size_t(1) << 20)) {
      given = parsed.plan;
      plan = &given;
    }
  }
  Draw draw(data, size);
  const uint64_t hash = Hash(data, size);
  D88Image image;
  Check(image.OpenMemory(data, size), "OpenMemory");
  Check(image.GetIoError() == 0, "no error in memory");
  const int count = image.GetDiskCount();
  Check(count >= 0 && count <= d88::kMaxDisks, "disk count");

  for (int index : {-1, count, d88::kMaxDisks}) {
    Check(!image.SelectDisk(index), "SelectDisk outside the range");
    Check(image.GetSelectedDisk() == -1 && image.GetMediaType() == -1, "reset");
  }
  // Only the first disks get the full walk, so that a 64-disk input stays fast.
  for (int index = 0; index < count; ++index) {
    if (!image.SelectDisk(index)) continue;
    Check(image.GetSelectedDisk() == index, "selected index");
    Check(image.GetMediaType() >= 0 && image.GetMediaType() <= 255, "media type");
    Check(image.GetDiskName()[d88::kNameLength] == '\0', "name end");
    if (index >= 3) continue;
    image.SetSectorRange(draw.Small(3), draw.Small(4) == 0 ? draw.Int() : 16 + draw.Small(3));
    ReadRecords(image, draw, int64_t(size));
    for (int track = -1; track <= d88::kTrackCount; ++track) ReadTrack(image, draw, track);
    ReadRuns(image, draw, data, int64_t(size));
    ReadRecords(image, draw, int64_t(size));
    ReadFileSystems(image, data, int64_t(size), index, hash);
  }

  // d88info's JSON writer, as the tool and the browser page run it: a
  // listing that completes is one whole document.
  d88info::ListRequest request;
  request.path = "fuzz.d88";
  request.fileSize = int64_t(size);
  request.onlyDisk = count <= 3 ? -1 : draw.Small(count);
  d88info::ListStatus listed = d88info::ListStatus::kStopped;
  const std::string json = d88info::JsonListing(image, request, &listed);
  Check(listed != d88info::ListStatus::kOk || (json.size() > 2 && json.front() == '{' &&
                                               json.compare(json.size() - 2, 2, "}\n") == 0),
        "JSON document");

  // The files listing, as d88info --files --json writes it.
  std::string files;
  const d88info::ListStatus filed = d88info::WriteFilesJson(
      image, request, d88info::FilesRequest(), [&files](const char* bytes, size_t length) {
        files.append(bytes, length);
        return true;
      });
  Check(filed != d88info::ListStatus::kOk ||
            (files.size() > 2 && files.compare(files.size() - 2, 2, "}\n") == 0),
        "files document");

  // The map walks as the listing does; with a plan it plans every file's
  // run. Without colour no escape may reach a terminal, whatever a disk's
  // name holds; with it, only the map's own.
  d88info::MapRequest map;
  map.plan = plan != nullptr ? plan : &plans::Builtin();
  map.color = draw.Small(2) == 0;
  // Or lettered by each disk's own files, whatever its tables say.
  map.files = draw.Small(3) == 0;
  std::string drawn;
  const d88info::ListStatus mapped =
      d88info::WriteMap(image, request, map, [&drawn](const char* bytes, size_t length) {
        drawn.append(bytes, length);
        return true;
      });
  Check(mapped != d88info::ListStatus::kOk || drawn.empty() || drawn.back() == '\n', "map end");
  for (size_t at = drawn.find('\x1b'); at != std::string::npos; at = drawn.find('\x1b', at + 1)) {
    Check(map.color, "an escape without colour");
    const size_t end = drawn.find('m', at);
    Check(end != std::string::npos && end - at <= 4 && drawn[at + 1] == '[',
          "an escape of the map");
  }

  image.SelectDisk(0);
  const plans::Plan& used = plan != nullptr ? *plan : plans::Builtin();
  RunPlanInMemory(image, used, data, int64_t(size));
  PutBackInMemory(image, used, data, size);

  Check(image.Open(nullptr), "close");
  uint8_t sector[256];
  Check(image.ReadSector(2, 1, 0, 1, 1, sector, 256) == 0, "read after close");
  Check(image.ReadTrackIds(2, sector, 256) == 0, "list after close");
  Check(image.ReadTrackRecords(2, nullptr, 0).end == TrackEnd::kNoTrack, "records after close");
  return 0;
}
