// Fuzz target: takes the input as an image in memory and drives the whole
// reader, sorak's extraction plan and its put over it. Any read outside a buffer,
// undefined behaviour, leak or broken guarantee ends the run.
#include <core/extraction.h>
#include <core/files.h>
#include <core/listing.h>
#include <core/map.h>
#include <core/put.h>
#include <core/run.h>
#include <d88reader/d88_image.h>
#include <filesystems/file_system.h>
#include <filesystems/host_names.h>
#include <plans/plan_text.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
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

// Every file system read on the selected disk, detected and as each kind:
// whatever the tables and folders hold, the files are well formed, their
// paths safe to write under a folder, and their plan cuts as any other.
void ReadFileSystems(D88Image& image, const uint8_t* data, int64_t size) {
  const filesystems::Kind* kinds[5] = {nullptr};
  for (size_t k = 0; k < 4; ++k) kinds[k + 1] = &filesystems::kKinds[k];
  for (const filesystems::Kind* forced : kinds) {
    const filesystems::Reading reading = filesystems::ReadFileSystem(image, forced);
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
    ReadFileSystems(image, data, int64_t(size));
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
