/*
 * Makes, joins, splits and relabels D88 disk images in memory. A new disk goes from a parsed
 * geometry to sector records, through D88Writer into a byte vector, and is then read again and
 * compared with what was asked for. Work on existing disks notes their extents or header fields
 * and their warnings first, and checks the result against those. A refusal leaves `ok` false with
 * the reason in `faults`, so callers must look at `ok` before they use any bytes. The D88Image
 * passed in is reopened over whatever buffer is at hand, so its earlier image and selected disk
 * are lost.
 */
#include <core/make.h>
#include <d88reader/d88_format.h>
#include <d88reader/d88_writer.h>
#include <filesystems/edit.h>
#include <plans/plan_text.h>
#include <words/format.h>
#include <words/image_words.h>
#include <words/messages.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace make {

using image_words::AppendFormat;

namespace {

struct NamedGeometry {
  const char* name;
  int cylinders, heads, sectors, bytes;
  // When true, ParseGeometry gives the first track 26 sectors of 128 bytes in FM, whatever the
  // other numbers of the row are.
  bool fmFirstTrack;
};

// The usual formats by the names emulators and disk tools give them.
constexpr NamedGeometry kNamed[] = {
    {"1d", 40, 1, 16, 256, false},    {"1dd", 80, 1, 16, 256, false},
    {"2d", 40, 2, 16, 256, false},    {"2dd", 80, 2, 16, 256, false},
    {"2dd8", 80, 2, 8, 512, false},   {"2dd9", 80, 2, 9, 512, false},
    {"2hd", 77, 2, 8, 1024, false},   {"2hd18", 80, 2, 18, 512, false},
    {"2hd26", 77, 2, 26, 256, false}, {"2hd26fm", 77, 2, 26, 256, true},
};

// The names are listed by hand, so a row added to kNamed needs its name added here too. The
// leading space lets the text follow directly on the words it is about.
const char kGeometryForms[] =
    " (1d, 1dd, 2d, 2dd, 2dd8, 2dd9, 2hd, 2hd18, 2hd26, 2hd26fm, or CxHxSxBYTES)";

// Only ASCII letters change: the result does not depend on the locale, and bytes of 0x80 and more
// pass through. `text` must not be null.
std::string Lower(const char* text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

// The four numbers of CxHxSxBYTES; false unless each is one or more digits.
// A number of more than 9 digits is kept as 1e9, past every range.
bool SplitNumbers(const std::string& text, long long numbers[4]) {
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at >= text.size() || (text[at] != 'x' && text[at] != 'X')) return false;
      ++at;
    }
    const size_t start = at;
    long long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // Capping at each digit keeps the product within long long however many digits follow: the
      // largest value before the cap is 10,000,000,009. The capped value then fails the caller's
      // range checks as any number too large does.
      value = std::min(value * 10 + (text[at] - '0'), 1000000000LL);
      ++at;
    }
    // No digit was read, as in "40xx16x256" or a text that ends in "x".
    if (at == start) return false;
    numbers[i] = value;
  }
  // Anything left after the fourth number makes the whole text invalid, so "40x2x16x256k" is
  // refused.
  return at == text.size();
}

// The size code of a sector of `bytes` bytes (128 << N).
int SizeCode(int bytes) {
  // Counts doublings of 128: 128 gives 0, 256 gives 1, 1024 gives 3 and 8192 gives 6. A size
  // between two powers would get the code of the larger one, but ParseGeometry lets only powers of
  // two through.
  int n = 0;
  while ((128 << n) < bytes) ++n;
  return n;
}

}  // namespace

// Summed track by track, not multiplied, because the first track may have a size of its own. It
// also serves for a disk of which only the first `tracks` tracks exist.
int64_t Geometry::RawBytes(int tracks) const {
  int64_t total = 0;
  for (int i = 0; i < tracks; ++i) total += TrackBytes(i);
  return total;
}

// With "2hd26fm" this compares 26 x 256 = 6,656 with 26 x 128 = 3,328, so the ordinary track
// decides the media byte there.
int64_t Geometry::LargestTrack() const {
  int64_t largest = int64_t(sectors) * bytes;
  if (firstTrackOther) largest = std::max(largest, int64_t(firstSectors) * firstBytes);
  return largest;
}

// Names are tried first, then CxHxSxBYTES. *out is written only on success and *fault only on
// failure; the fault is a tail that begins with a space or a colon, to be put after the text it is
// about.
bool ParseGeometry(const char* text, Geometry* out, std::string* fault) {
  const std::string lower = Lower(text);
  for (const NamedGeometry& named : kNamed) {
    if (lower != named.name) continue;
    Geometry g;
    g.name = named.name;
    g.cylinders = named.cylinders;
    g.heads = named.heads;
    g.sectors = named.sectors;
    g.bytes = named.bytes;
    if (named.fmFirstTrack) {
      g.firstTrackOther = true;
      g.firstSectors = 26;
      g.firstBytes = 128;
      g.firstFm = true;
    }
    *out = g;
    return true;
  }
  long long n[4] = {0, 0, 0, 0};
  if (!SplitNumbers(lower, n)) {
    *fault = kGeometryForms;
    return false;
  }
  // The ranges are tested while the numbers are still long long, so the casts to int below cannot
  // cut off a capped value. In the last test n & (n - 1) is 0 only for a power of two: 512 & 511
  // is 0, but 768 & 767 is 512.
  if (n[0] < 1 || n[0] > kMaxCylinders) {
    *fault = ": cylinders are 1 to 82";
  } else if (n[1] < 1 || n[1] > 2) {
    *fault = ": heads are 1 or 2";
  } else if (n[2] < 1 || n[2] > kMaxSectors) {
    *fault = ": sectors are 1 to 255";
  } else if (n[3] < kMinSectorBytes || n[3] > kMaxSectorBytes || (n[3] & (n[3] - 1)) != 0) {
    *fault = ": a sector is 128 to 8,192 bytes, a power of two";
  } else {
    Geometry g;
    g.cylinders = int(n[0]);
    g.heads = int(n[1]);
    g.sectors = int(n[2]);
    g.bytes = int(n[3]);
    // The name is rebuilt from the numbers, so "040X2x16x256" is shown as "40x2x16x256".
    AppendFormat(g.name, "%dx%dx%dx%d", g.cylinders, g.heads, g.sectors, g.bytes);
    *out = g;
    return true;
  }
  return false;
}

// Chosen by bytes in the largest track, since the geometry has no field for the kind of disk. 40
// cylinders of 16 x 256 = 4,096 bytes give 0x00; the same track on 80 cylinders, or 9 x 512 =
// 4,608, gives 0x10; 8 x 1,024 = 8,192 gives 0x20.
uint8_t MediaFor(const Geometry& geometry) {
  const int64_t track = geometry.LargestTrack();
  if (geometry.cylinders <= 40 && track <= 4096) return 0x00;
  if (track <= 6144) return 0x10;
  return 0x20;
}

// Takes a kind's name or exactly "0x" and two hex digits, in either case; *media is left alone on
// failure. "0x10" becomes 1 x 16 + 0 = 16, the same byte as "2dd".
bool ParseMedia(const char* text, uint8_t* media) {
  const std::string lower = Lower(text);
  if (lower == "2d" || lower == "2dd" || lower == "2hd") {
    *media = lower == "2d" ? 0x00 : lower == "2dd" ? 0x10 : 0x20;
    return true;
  }
  if (lower.size() != 4 || lower[0] != '0' || lower[1] != 'x') return false;
  unsigned value = 0;
  for (size_t i = 2; i < 4; ++i) {
    const char c = lower[i];
    if (c >= '0' && c <= '9') {
      value = value * 16 + unsigned(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value = value * 16 + unsigned(c - 'a' + 10);
    } else {
      return false;
    }
  }
  // Only the kinds readers know: any other byte is a warning on every read.
  if (std::strcmp(image_words::MediaKind(int(value)), "unknown") == 0) return false;
  *media = uint8_t(value);
  return true;
}

namespace {}  // namespace

// Converts one character at a time, so that a fault can name the character that has no code.
// *bytes is set only when the whole name fits.
bool EncodeName(const std::string& text, std::string* bytes, std::string* fault) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    // NextUtf8 moves `at` past the character, so its start is kept here to quote the character in
    // the fault.
    const size_t start = at;
    uint32_t code = 0;
    if (!image_words::NextUtf8(text, &at, &code)) {
      *fault = "not UTF-8 text";
      return false;
    }
    uint8_t encoded[2] = {0, 0};
    int length = 0;
    if (!image_words::Cp932Encode(code, encoded, &length)) {
      *fault = "'" + text.substr(start, at - start) + "'";
      AppendFormat(*fault, " (U+%04X) has no code in code page 932", unsigned(code));
      return false;
    }
    out.append(reinterpret_cast<const char*>(encoded), size_t(length));
  }
  // The limit is on encoded bytes, not characters: eight characters of two bytes fill the field,
  // and a ninth makes 18 bytes and is refused.
  if (out.size() > size_t(d88::kNameLength)) {
    *fault = std::to_string(out.size()) +
             " bytes in code page 932, more than the 16 a disk's "
             "name holds";
    return false;
  }
  *bytes = out;
  return true;
}

namespace {

// The writer's bytes, straight into the image's one block (its room had
// before the first byte), so a disk is copied once.
class VectorSink : public D88Writer::Sink {
 public:
  explicit VectorSink(std::vector<uint8_t>* out) : m_out(out) {}
  bool Write(const uint8_t* bytes, size_t n) override {
    // Appends without growing the block as long as BuildDisk's reserve covered the whole disk.
    m_out->insert(m_out->end(), bytes, bytes + n);
    return true;
  }

 private:
  std::vector<uint8_t>* m_out;
};

// The words for an image that does not read back as it was made: never
// expected, and nothing is written then.
std::string NotAsMade(const std::string& what) {
  return "the image made does not read back as it was made (" + what + ")";
}

// Whether the records of track i (table index `index`) read back as made;
// the words of the first difference, empty when they do.
std::string CheckTrack(D88Image& reader, const Geometry& g, int i, const uint8_t* image,
                       const uint8_t* raw, std::vector<SectorRecord>& records) {
  // Tracks have two numbers here: i counts them in the geometry's order, while `index` is the
  // entry in the disk's track table. The reader is asked by `index`; the expected identifiers come
  // from i.
  const int index = g.TableIndex(i);
  const int count = g.SectorsOf(i);
  const int bytes = g.BytesOf(i);
  const TrackRecords walk = reader.ReadTrackRecords(index, records.data(), int(records.size()));
  std::string where = "track " + std::to_string(index);
  // The walk must have ended because the header's count was reached, with exactly that many
  // records; an end for any other reason means the track is not as written.
  if (walk.end != TrackEnd::kCount || walk.stored != count || walk.walked != count) {
    return where + " holds other records";
  }
  for (int j = 0; j < count; ++j) {
    const SectorRecord& s = records[size_t(j)];
    // Cylinder and head follow from the track's place: with 2 heads, track 5 is cylinder 5 / 2 =
    // 2, head 5 % 2 = 1. Sector numbers begin at 1, hence j + 1.
    const bool id = s.id.c == i / g.heads && s.id.h == i % g.heads && s.id.r == j + 1 &&
                    s.id.n == SizeCode(bytes);
    const bool fields = s.count == count && s.density == (g.FmOf(i) ? 0x40 : 0x00) &&
                        s.deleted == 0 && s.status == 0 && s.dataSize == bytes &&
                        s.present == bytes;
    if (!id || !fields) return where + ": sector " + std::to_string(j + 1);
    // dataOffset counts from the start of the image, so `image` must be the same bytes the reader
    // is open over. The test of `present` above has already shown that the sector's data lies
    // wholly within them.
    const uint8_t* data = image + s.dataOffset;
    // `raw` points at this track's first byte, not at the disk's; null means a blank disk, whose
    // sectors must hold 0xE5 throughout.
    if (raw != nullptr) {
      if (std::memcmp(data, raw + size_t(j) * size_t(bytes), size_t(bytes)) != 0) {
        return where + ": the data of sector " + std::to_string(j + 1);
      }
    } else if (std::any_of(data, data + bytes, [](uint8_t b) { return b != 0xE5; })) {
      return where + ": the data of sector " + std::to_string(j + 1);
    }
  }
  return std::string();
}

// Whether the one-disk image made of the first `tracks` tracks of the
// geometry reads back as asked: no warning, the header's fields, each
// track's records and data, no other table entry. Empty when it does.
std::string CheckDisk(D88Image& reader, const std::vector<uint8_t>& image, const Geometry& g,
                      int tracks, const D88Writer::Disk& disk, const uint8_t* raw) {
  if (!reader.OpenMemory(image.data(), image.size()) || reader.GetDiskCount() != 1 ||
      !image_words::SelectReadable(reader, 0)) {
    return NotAsMade("no disk");
  }
  const int64_t size = int64_t(image.size());
  // A disk made from nothing must give no warning at all, unlike the disks of Merge and
  // EditHeader, which may bring their own.
  if (!image_words::DiskWarnings(reader, size).empty() ||
      !image_words::ImageWarnings(reader, size).empty()) {
    return NotAsMade("a warning");
  }
  if (std::string(reader.GetDiskName()) != std::string(disk.name) ||
      reader.GetMediaType() != disk.mediaType || reader.GetWriteProtect() != disk.writeProtect ||
      int64_t(image_words::SizeField(reader)) != size) {
    return NotAsMade("the header");
  }
  bool used[d88::kTrackCount] = {};
  // One more than the largest sector count, so a track that holds a record too many shows it in
  // `stored` instead of being cut to the expected number.
  std::vector<SectorRecord> records(size_t(kMaxSectors) + 1);
  int64_t offset = 0;
  for (int i = 0; i < tracks; ++i) {
    used[g.TableIndex(i)] = true;
    const std::string fault =
        CheckTrack(reader, g, i, image.data(), raw != nullptr ? raw + offset : nullptr, records);
    if (!fault.empty()) return NotAsMade(fault);
    // Advances by the size of this very track, because the first one may be shorter than the rest.
    offset += g.TrackBytes(i);
  }
  // Entries for tracks that were not made must be 0. This matters most for a raw image that covers
  // only part of the disk.
  for (int index = 0; index < d88::kTrackCount; ++index) {
    if (!used[index] && reader.GetTrackOffset(index) != 0) {
      return NotAsMade("track " + std::to_string(index) + " is not absent");
    }
  }
  return std::string();
}

// The disk of the first `tracks` tracks of the geometry, its data the raw
// bytes or 0xE5, made and read back.
Made BuildDisk(D88Image& reader, const Geometry& g, const Header& header, int tracks,
               const uint8_t* raw) {
  Made made;
  // One buffer serves every blank sector: it is as long as the largest sector allowed, and each
  // record takes only its own size from it. It must live until AddDisk has returned.
  const std::vector<uint8_t> fill(size_t(kMaxSectorBytes), 0xE5);
  std::vector<D88Writer::Record> records;
  std::vector<D88Writer::Track> list(static_cast<size_t>(tracks));
  records.reserve(size_t(g.SectorsOf(0)) + size_t(tracks) * size_t(g.sectors));
  int64_t offset = 0;
  // Adds up the exact size of the image for the reserve below. For "2d" that is 688 + 80 tracks x
  // 16 sectors x (16 + 256) bytes = 348,848.
  int64_t total = d88::kDiskHeaderSize;
  for (int i = 0; i < tracks; ++i) {
    list[size_t(i)].index = g.TableIndex(i);
    list[size_t(i)].count = size_t(g.SectorsOf(i));
    const int bytes = g.BytesOf(i);
    for (int j = 0; j < g.SectorsOf(i); ++j) {
      D88Writer::Record r;
      // The casts lose nothing for a geometry from ParseGeometry: at most 82 cylinders, 2 heads
      // and 255 sectors.
      r.id = SectorId{uint8_t(i / g.heads), uint8_t(i % g.heads), uint8_t(j + 1),
                      uint8_t(SizeCode(bytes))};
      r.density = g.FmOf(i) ? 0x40 : 0x00;
      r.data = raw != nullptr ? raw + offset : fill.data();
      r.size = size_t(bytes);
      records.push_back(r);
      offset += bytes;
      total += d88::kSectorHeaderSize + bytes;
    }
  }
  // The tracks get their record pointers only now, when `records` has stopped growing; a pointer
  // taken during the loop above would dangle if the vector moved.
  size_t first = 0;
  for (D88Writer::Track& track : list) {
    track.records = records.data() + first;
    first += track.count;
  }
  D88Writer::Disk disk;
  disk.name = header.name;
  // A media byte the user chose wins over the one derived from the geometry.
  disk.mediaType = header.setMedia ? header.media : MediaFor(g);
  disk.writeProtect = header.setProtect ? header.protect : 0x00;
  disk.tracks = list.data();
  disk.trackCount = list.size();
  made.bytes.reserve(size_t(total));
  VectorSink sink(&made.bytes);
  D88Writer writer(&sink);
  if (writer.AddDisk(disk).error != D88Writer::Error::kNone) {
    made.faults.push_back(NotAsMade("the writer refused it"));
    return made;
  }
  // CheckDisk gets the same `raw` as the writer did, so the data is compared with its source and
  // not with a copy.
  const std::string fault = CheckDisk(reader, made.bytes, g, tracks, disk, raw);
  if (!fault.empty()) {
    made.faults.push_back(fault);
    return made;
  }
  made.ok = true;
  return made;
}

}  // namespace

Made MakeBlank(D88Image& reader, const Geometry& geometry, const Header& header) {
  return BuildDisk(reader, geometry, header, geometry.Tracks(), nullptr);
}

// Builds the blank disk first, then has the file system's sectors planned as a list of writes and
// patched into it. The geometry's name in lower case doubles as the variant's name.
Made MakeBlankFileSystem(D88Image& reader, const Geometry& geometry, const Header& header,
                         filesystems::Kind kind) {
  Made made = MakeBlank(reader, geometry, header);
  if (!made.ok) return made;
  std::string variant = geometry.name;
  for (char& c : variant) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Takes back the success that MakeBlank reported: the blank disk is dropped too, so no disk
  // without its file system gets out.
  const auto refuse = [&made](const std::string& why) {
    made.ok = false;
    made.bytes.clear();
    made.faults.push_back(why);
    return made;
  };
  std::vector<filesystems::SectorWrite> writes;
  std::string why;
  // `why` stays empty when the disk could not be opened or selected, since Format is not reached
  // then; the refusal below has words of its own for that case.
  if (!reader.OpenMemory(made.bytes.data(), made.bytes.size()) || !reader.SelectDisk(0) ||
      !filesystems::Format(reader, kind, variant, std::string(), &writes, &why)) {
    return refuse(why.empty() ? "the blank disk cannot be read" : why);
  }
  // The writes go into the bytes the reader is open over and do not change their number, so the
  // reader can be used again below without another OpenMemory.
  if (!filesystems::ApplyWrites(reader, made.bytes.data(), made.bytes.size(), writes)) {
    return refuse("the file system's sectors are not on the blank disk");
  }
  // Read back: the kind and the variant found, no file.
  const filesystems::Reading reading = filesystems::ReadFileSystem(reader);
  // The variant must match as well as the kind, so a disk recognised as a different layout of the
  // same file system is refused.
  if (!reading.found || reading.kind != kind || reading.variant != variant ||
      !reading.entries.empty() || !reading.faults.empty()) {
    return refuse(std::string("the empty ") + filesystems::KindName(kind) + " " + variant +
                  " does not read back as made");
  }
  return made;
}

Made MakeFromRaw(D88Image& reader, const Geometry& g, const Header& header, const uint8_t* data,
                 size_t size, const std::string& shown) {
  Made made;
  const int64_t length = int64_t(size);
  const int64_t whole = g.RawBytes(g.Tracks());
  // Starts as the bare name, and each check appends its words; a text that still equals `shown`
  // further down means that no check failed.
  std::string fault = shown;
  if (length == 0) {
    AppendFormat(fault, ": 0 bytes, not one track of %s", g.name.c_str());
  } else if (length > whole) {
    AppendFormat(fault, ": %lld bytes, more than %s holds (%lld bytes in %d tracks)",
                 static_cast<long long>(length), g.name.c_str(), static_cast<long long>(whole),
                 g.Tracks());
  }
  int tracks = 0;
  int64_t covered = 0;
  // Takes whole tracks while they fit. For "2d", with 4,096 bytes a track, 10,000 bytes give 2
  // tracks and leave 1,808 over, which is refused. For "2hd26fm" 3,328 bytes are one track, but
  // 6,656 are not a whole number: the first takes 3,328 and the second needs 6,656.
  while (tracks < g.Tracks() && covered + g.TrackBytes(tracks) <= length) {
    covered += g.TrackBytes(tracks++);
  }
  if (length > 0 && length <= whole && covered != length) {
    AppendFormat(fault,
                 ": %lld bytes, not a whole number of tracks of %s (%d tracks and %lld bytes",
                 static_cast<long long>(length), g.name.c_str(), tracks,
                 static_cast<long long>(length - covered));
    AppendFormat(fault, "; a track is %lld bytes",
                 static_cast<long long>(int64_t(g.sectors) * g.bytes));
    if (g.firstTrackOther) {
      AppendFormat(fault, ", track 0 %lld", static_cast<long long>(g.TrackBytes(0)));
    }
    fault += ")";
  }
  if (fault != shown) {
    made.faults.push_back(fault);
    return made;
  }
  made = BuildDisk(reader, g, header, tracks, data);
  // Too few tracks are accepted as long as they are whole: the disk is made with those alone, and
  // a note tells the user.
  if (made.ok && tracks < g.Tracks()) {
    std::string note = shown;
    AppendFormat(note, " holds %d of the %d tracks of %s; the disk has ", tracks, g.Tracks(),
                 g.name.c_str());
    note += tracks == 1 ? std::string("that one") : "those " + std::to_string(tracks);
    made.notes.push_back(note);
  }
  return made;
}

// Writes the plan that cuts a raw image back out of a disk of this geometry. For "2d" its lines
// after the comment are "heads 2", "sectors 1-16" and "disk.raw 0/0/1/1 327680".
bool RawPlanText(const Geometry& g, std::string* text, std::string* fault) {
  std::string out;
  AppendFormat(out, "# The raw image of %s (%d cylinders, %d %s, %d sectors of %d bytes",
               g.name.c_str(), g.cylinders, g.heads, g.heads == 1 ? "head" : "heads", g.sectors,
               g.bytes);
  if (g.firstTrackOther) {
    AppendFormat(out, "; cylinder 0 head 0: %d sectors of %d bytes%s", g.firstSectors, g.firstBytes,
                 g.firstFm ? " in FM" : "");
  }
  out += "), as d88make --raw takes it.\n";
  if (g.firstTrackOther) {
    out +=
        "# Its first track and the rest are cut apart: the two files one after the other\n"
        "# are the raw image.\n";
  }
  AppendFormat(out, "heads %d\n", g.heads);
  const int64_t whole = g.RawBytes(g.Tracks());
  // A first track of another shape gets a file of its own, as a "sectors" line and a size code
  // hold for one shape only.
  if (g.firstTrackOther) {
    const int64_t rest = whole - g.TrackBytes(0);
    AppendFormat(out, "sectors 1-%d\ndisk-track0.raw 0/0/1/%d %lld\n", g.firstSectors,
                 SizeCode(g.firstBytes), static_cast<long long>(g.TrackBytes(0)));
    // 1 / heads and 1 % heads give the track right after the first: 0/1 on a disk with two heads,
    // 1/0 on one with a single head.
    AppendFormat(out, "sectors 1-%d\ndisk-rest.raw %d/%d/1/%d %lld\n", g.sectors, 1 / g.heads,
                 1 % g.heads, SizeCode(g.bytes), static_cast<long long>(rest));
  } else {
    AppendFormat(out, "sectors 1-%d\ndisk.raw 0/0/1/%d %lld\n", g.sectors, SizeCode(g.bytes),
                 static_cast<long long>(whole));
  }
  // Measures the longer stretch, which is the rest of the disk when the first track is cut apart.
  // *text is not set on a refusal.
  if (whole - (g.firstTrackOther ? g.TrackBytes(0) : 0) > plans::kMaxFileLength) {
    *fault = "the raw image of " + g.name + " is " + std::to_string(whole) +
             " bytes; a plan's file holds at most " + image_words::Grouped(plans::kMaxFileLength);
    return false;
  }
  *text = out;
  return true;
}

namespace {

// One disk of an input, as it lies there, and what its header gets wrong.
struct FoundDisk {
  // Index into the list of inputs, so that Merge can find the bytes again after it has looked
  // through them all.
  size_t input = 0;
  int64_t offset = 0;
  int64_t size = 0;
  // Kept from the input, to be compared with the warnings of the finished image: a disk may come
  // with faults, but copying must not add or hide one.
  std::vector<std::string> warnings;
};

// The disks of an input, each whole in its bytes, into *disks; false with
// the fault when it holds none or one the file cuts off. A note for the
// bytes after its last disk.
bool FindDisks(D88Image& reader, const Input& input, size_t which, std::vector<FoundDisk>* disks,
               std::vector<std::string>* faults, std::vector<std::string>* notes) {
  reader.OpenMemory(input.data, input.size);
  const int count = reader.GetDiskCount();
  if (count == 0) {
    faults->push_back(image_words::NoDiskText(input.shown));
    return false;
  }
  const int64_t fileSize = int64_t(input.size);
  int64_t end = 0;
  for (int k = 0; k < count; ++k) {
    FoundDisk disk;
    disk.input = which;
    reader.GetDiskExtent(k, &disk.offset, &disk.size);
    std::string fault = input.shown;
    // These two tests make sure that offset and size describe bytes the input really has; Merge
    // and SplitDisks later use them without testing again.
    if (disk.size < d88::kDiskHeaderSize) {
      AppendFormat(fault, ": disk %d's size field %lld is smaller than its header (688 bytes)", k,
                   static_cast<long long>(disk.size));
    } else if (disk.offset + disk.size > fileSize) {
      AppendFormat(fault,
                   ": disk %d is cut off by the end of the file (its size field %lld, the file "
                   "holds %lld bytes from its start)",
                   k, static_cast<long long>(disk.size),
                   static_cast<long long>(fileSize - disk.offset));
    }
    if (fault != input.shown) {
      faults->push_back(fault);
      return false;
    }
    // DiskWarnings speaks of the selected disk, so the selection has to come first.
    image_words::SelectReadable(reader, k);
    disk.warnings = image_words::DiskWarnings(reader, fileSize);
    end = disk.offset + disk.size;
    disks->push_back(disk);
  }
  if (end < fileSize) {
    const int64_t rest = fileSize - end;
    std::string note = input.shown;
    AppendFormat(note, ": %lld %s after its last disk dropped", static_cast<long long>(rest),
                 rest == 1 ? "byte" : "bytes");
    notes->push_back(note);
  }
  return true;
}

// Whether the image at data reads back as the disks found: their sizes,
// their warnings and no other. Empty when it does.
std::string CheckDisks(D88Image& reader, const uint8_t* data, size_t size,
                       const std::vector<FoundDisk>& disks) {
  reader.OpenMemory(data, size);
  if (reader.GetDiskCount() != int(disks.size())) return NotAsMade("its disks");
  // The disks must lie back to back from byte 0, so each expected offset is the sum of the sizes
  // before it. With sizes 1,000 and 2,000 the second must be at 1,000.
  int64_t offset = 0;
  for (size_t k = 0; k < disks.size(); ++k) {
    int64_t at = -1;
    int64_t length = -1;
    reader.GetDiskExtent(int(k), &at, &length);
    if (at != offset || length != disks[k].size || !image_words::SelectReadable(reader, int(k))) {
      return NotAsMade("disk " + std::to_string(k));
    }
    if (image_words::DiskWarnings(reader, int64_t(size)) != disks[k].warnings) {
      return NotAsMade("a warning of disk " + std::to_string(k));
    }
    offset += length;
  }
  // The image as a whole must give no warning, even if its inputs did: bytes after an input's last
  // disk were left out.
  if (!image_words::ImageWarnings(reader, int64_t(size)).empty()) return NotAsMade("a warning");
  return std::string();
}

}  // namespace

// Looks through every input before it copies anything, so the limits are tested on the whole set.
// The first input with a fault ends the work. The inputs' bytes are only read, and must stay in
// place until the return.
Made Merge(D88Image& reader, const std::vector<Input>& inputs) {
  Made made;
  std::vector<FoundDisk> disks;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!FindDisks(reader, inputs[i], i, &disks, &made.faults, &made.notes)) return made;
  }
  // Summed in 64 bits, so a total past 2,147,483,647 is seen and refused instead of wrapping.
  int64_t total = 0;
  for (const FoundDisk& disk : disks) total += disk.size;
  if (disks.size() > size_t(d88::kMaxDisks)) {
    AppendFormat(made.faults.emplace_back(), "the images hold %d disks; an image holds at most 64",
                 int(disks.size()));
  } else if (total > d88::kMaxOffset) {
    AppendFormat(made.faults.emplace_back(),
                 "the disks add up to %lld bytes; an image holds at most 2147483647",
                 static_cast<long long>(total));
  }
  if (!made.faults.empty()) return made;
  made.bytes.reserve(size_t(total));
  for (const FoundDisk& disk : disks) {
    const uint8_t* start = inputs[disk.input].data + disk.offset;
    made.bytes.insert(made.bytes.end(), start, start + disk.size);
  }
  const std::string fault = CheckDisks(reader, made.bytes.data(), made.bytes.size(), disks);
  if (!fault.empty()) {
    made.faults.push_back(fault);
    made.bytes.clear();
    return made;
  }
  made.ok = true;
  return made;
}

// Returns spans into the input's bytes, not copies, so the input must outlive their use. It is all
// or nothing: one disk that fails its check clears the spans already found.
Split SplitDisks(D88Image& reader, const Input& input) {
  Split split;
  std::vector<FoundDisk> disks;
  if (!FindDisks(reader, input, 0, &disks, &split.faults, &split.notes)) return split;
  for (const FoundDisk& disk : disks) {
    // Each disk is checked as an image of its own, starting at its first byte, so it is expected
    // at offset 0 wherever it lay in the input.
    const std::string fault =
        CheckDisks(reader, input.data + disk.offset, size_t(disk.size), {disk});
    if (!fault.empty()) {
      split.faults.push_back(fault);
      split.disks.clear();
      return split;
    }
    split.disks.push_back(DiskSpan{size_t(disk.offset), size_t(disk.size)});
  }
  split.ok = true;
  return split;
}

// Drops the folder and the last extension, then adds the disk's number: "a/set.d88" with k = 1
// gives "set-1.d88", and "set.tar.d88" gives "set.tar-1.d88". The path "-" has no name to use and
// gives "disk-1.d88".
std::string SplitName(const std::string& path, int k) {
  std::string name = "disk";
  if (path != "-") {
    size_t slash = path.find_last_of('/');
#ifdef _WIN32
    // A backslash or a drive's colon also ends the folder part on Windows; whichever separator
    // comes last counts.
    const size_t back = path.find_last_of("\\:");
    if (back != std::string::npos && (slash == std::string::npos || back > slash)) slash = back;
#endif
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A leading dot starts a hidden name, not an extension.
    const size_t dot = name.find_last_of('.');
    // With the dot at 0 the name is kept whole, so ".set" gives ".set-0.d88" and not an empty
    // stem.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
  }
  return name + "-" + std::to_string(k) + ".d88";
}

namespace {

// The warnings of each disk of the image open in the reader, in order.
std::vector<std::vector<std::string>> AllWarnings(D88Image& reader, int64_t size) {
  // Walks the selection through the disks and leaves the last one selected, so a caller must
  // select its own disk again before it reads header fields.
  std::vector<std::vector<std::string>> all;
  for (int k = 0; k < reader.GetDiskCount(); ++k) {
    image_words::SelectReadable(reader, k);
    all.push_back(image_words::DiskWarnings(reader, size));
  }
  return all;
}

// Whether the edited image reads back with disk `disk`'s header as asked,
// no warning its input lacked. Empty when it does.
std::string CheckEdit(D88Image& reader, const uint8_t* data, size_t size, int disk,
                      const std::string& name, uint8_t media, uint8_t protect,
                      const std::vector<std::vector<std::string>>& before,
                      const std::vector<std::string>& imageBefore) {
  reader.OpenMemory(data, size);
  const std::vector<std::vector<std::string>> after = AllWarnings(reader, int64_t(size));
  if (after.size() != before.size()) return NotAsMade("its disks");
  for (size_t k = 0; k < after.size(); ++k) {
    // Only new warnings count. One that has gone is fine, as when the edit replaces a media byte
    // that was warned about.
    for (const std::string& warning : after[k]) {
      if (std::find(before[k].begin(), before[k].end(), warning) == before[k].end()) {
        return NotAsMade("a warning of disk " + std::to_string(k));
      }
    }
  }
  if (image_words::ImageWarnings(reader, int64_t(size)) != imageBefore) {
    return NotAsMade("a warning");
  }
  // Selects the edited disk again, since AllWarnings has moved the selection.
  if (!image_words::SelectReadable(reader, disk) || std::string(reader.GetDiskName()) != name ||
      reader.GetMediaType() != media || reader.GetWriteProtect() != protect) {
    return NotAsMade("the header of disk " + std::to_string(disk));
  }
  return std::string();
}

}  // namespace

// Patches the caller's bytes in place: `bytes` of the result stays empty, and `data` is the edited
// image only if `ok` is true. The check needs the patched bytes, so they are already changed when
// it fails.
Made EditHeader(D88Image& reader, uint8_t* data, size_t size, int disk, bool diskChosen,
                const Header& header, const std::string& shown) {
  Made made;
  reader.OpenMemory(data, size);
  const int count = reader.GetDiskCount();
  if (count == 0) {
    made.faults.push_back(image_words::NoDiskText(shown));
    return made;
  }
  if (disk >= count || !image_words::SelectReadable(reader, disk)) {
    made.faults.push_back(image_words::NoSuchDiskText(shown, disk, count));
    return made;
  }
  // The current fields are read before AllWarnings moves the selection to another disk. A field
  // the user did not set keeps its value, and CheckEdit then tests that it did.
  const std::string name = header.setName ? header.name : std::string(reader.GetDiskName());
  const uint8_t media = header.setMedia ? header.media : uint8_t(reader.GetMediaType());
  const uint8_t protect = header.setProtect ? header.protect : uint8_t(reader.GetWriteProtect());
  const std::vector<std::vector<std::string>> before = AllWarnings(reader, int64_t(size));
  const std::vector<std::string> imageBefore = image_words::ImageWarnings(reader, int64_t(size));
  uint8_t* at = data + reader.GetDiskOffset(disk);
  // The whole field is written, padded with zeros, so nothing of a longer old name remains: "XY"
  // is followed by 14 zero bytes. Without a new name the field is not touched at all, not even its
  // bytes after the terminator.
  if (header.setName) {
    for (size_t i = 0; i < size_t(d88::kNameLength); ++i) {
      at[d88::kNameOffset + i] = i < name.size() ? uint8_t(name[i]) : 0x00;
    }
  }
  at[d88::kWriteProtectOffset] = protect;
  at[d88::kMediaTypeOffset] = media;
  const std::string fault =
      CheckEdit(reader, data, size, disk, name, media, protect, before, imageBefore);
  if (!fault.empty()) {
    made.faults.push_back(fault);
    return made;
  }
  // The note is only for a user who named no disk while the image holds several. It goes into
  // lastNote, apart from `notes`.
  if (!diskChosen && count > 1) {
    AppendFormat(made.lastNote, "%s holds %d disks; this was disk 0 (choose another with -d)",
                 shown.c_str(), count);
  }
  made.ok = true;
  return made;
}

}  // namespace make
