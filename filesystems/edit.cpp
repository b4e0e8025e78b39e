/*
 * Turns requests to format a disk or change its files into sector writes, and carries such writes
 * out on the image bytes. Format and Edit check the request, then hand it to the code for the
 * disk's kind; ApplyWrites is the step here that changes bytes, and it does so after every write
 * has passed its checks. OwnDataOnly serves it by comparing the writes with all the headers and
 * sector data of the selected disk. StoredName stands apart and converts a host file name to the
 * padded bytes of a directory entry.
 */
#include <filesystems/detail/kinds.h>
#include <filesystems/edit.h>
#include <words/image_words.h>

#include <algorithm>
#include <cstring>

namespace filesystems {

namespace {

using detail::DiskSectors;

// Widths in bytes of the two name fields in a directory entry; an extension of 0 makes StoredName
// refuse a name with a dot.
struct Fields {
  size_t name;
  size_t extension;
};

Fields FieldsOf(Kind kind) {
  switch (kind) {
    case Kind::kFat12:
      return {8, 3};
    case Kind::kHuBasic:
      return {13, 3};
    case Kind::kN88Basic:
      return {6, 3};
    case Kind::kFBasic:
      return {8, 0};
  }
  return {0, 0};
}

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// One field of a host name as stored bytes: %XX the byte, the rest text in
// the kind's code.
bool FieldBytes(Kind kind, const std::string& text, std::vector<uint8_t>* out, std::string* why) {
  out->clear();
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '%') {
      // A digit past the end counts as -1, so "%4" at the end of the text is refused just like
      // "%4G".
      const int high = at + 1 < text.size() ? HexDigit(text[at + 1]) : -1;
      const int low = at + 2 < text.size() ? HexDigit(text[at + 2]) : -1;
      if (high < 0 || low < 0) {
        *why = "a % not followed by two hex digits";
        return false;
      }
      // "%41" gives 4 << 4 | 1 = 0x41. An escaped byte skips the upper-casing and character checks
      // below, so any value can be stored.
      out->push_back(uint8_t(high << 4 | low));
      at += 3;
      continue;
    }
    const size_t start = at;
    uint32_t code = 0;
    if (!image_words::NextUtf8(text, &at, &code)) {
      *why = "it is not UTF-8";
      return false;
    }
    const std::string shown = text.substr(start, at - start);
    // ASCII letters are folded to upper case before encoding, and one character may give two
    // bytes. The other kinds keep the case and store one byte a character.
    if (kind == Kind::kFat12) {
      if (code >= 'a' && code <= 'z') code = code - 'a' + 'A';
      uint8_t bytes[2];
      int length = 0;
      if (!image_words::Cp932Encode(code, bytes, &length)) {
        *why = "the character " + shown + " has no code in code page 932";
        return false;
      }
      out->insert(out->end(), bytes, bytes + length);
    } else if (code >= 0x20 && code <= 0x7E) {
      out->push_back(uint8_t(code));
    } else if (code >= 0xFF61 && code <= 0xFF9F) {
      // Half-width katakana lie in the same order in both codes: U+FF71 becomes 0xA1 + 0x10 =
      // 0xB1.
      out->push_back(uint8_t(0xA1 + (code - 0xFF61)));
    } else {
      *why = "the character " + shown + " has no code in JIS X 0201";
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> FormatVariants(Kind kind) {
  switch (kind) {
    case Kind::kFat12:
      return detail::Fat12Variants();
    case Kind::kFBasic:
      return detail::FBasicVariants();
    case Kind::kN88Basic:
      return detail::N88BasicVariants();
    case Kind::kHuBasic:
      return detail::HuBasicVariants();
  }
  // Reached only for a value outside the enum; Format then finds no variant that matches and
  // refuses.
  return {};
}

bool Format(D88Image& image, Kind kind, const std::string& variant, const std::string& volume,
            std::vector<SectorWrite>* writes, std::string* why) {
  const std::vector<std::string> variants = FormatVariants(kind);
  // Checked before writes is cleared, so an unknown variant leaves the caller's list untouched.
  if (std::find(variants.begin(), variants.end(), variant) == variants.end()) {
    std::string list;
    for (const std::string& v : variants) list += (list.empty() ? "" : ", ") + v;
    *why = std::string(KindName(kind)) + " has no " + variant + " layout (its geometries: " + list +
           ")";
    return false;
  }
  DiskSectors disk(image);
  writes->clear();
  switch (kind) {
    case Kind::kFat12:
      return detail::FormatFat12(disk, variant, volume, writes, why);
    case Kind::kFBasic:
      return detail::FormatFBasic(disk, variant, volume, writes, why);
    case Kind::kN88Basic:
      return detail::FormatN88Basic(disk, variant, volume, writes, why);
    case Kind::kHuBasic:
      return detail::FormatHuBasic(disk, variant, volume, writes, why);
  }
  return false;
}

// Goes through all changes before any of them is planned, so the caller gets each refusal found
// here at once, and a single one stops the whole edit.
EditResult Edit(D88Image& image, const Reading& reading, const std::vector<FileChange>& changes) {
  EditResult result;
  if (!reading.found) {
    result.refusals.push_back("no file system on the disk");
    return result;
  }
  for (const FileChange& change : changes) {
    // An added file has no entry yet, so its index is not looked at.
    const bool named = change.what != FileChange::What::kAdd;
    // This test must come first: the branch after it indexes entries with change.entry and relies
    // on the range checked here.
    if (named && (change.entry < 0 || size_t(change.entry) >= reading.entries.size())) {
      result.refusals.push_back(change.shown + ": no such file on the disk");
    } else if (change.what == FileChange::What::kReplace &&
               reading.entries[size_t(change.entry)].isFolder) {
      result.refusals.push_back(change.shown + ": a folder holds no bytes");
    }
  }
  if (!result.refusals.empty()) return result;
  DiskSectors disk(image);
  switch (reading.kind) {
    case Kind::kFat12:
      return detail::EditFat12(disk, reading, changes);
    case Kind::kFBasic:
      return detail::EditFBasic(disk, reading, changes);
    case Kind::kN88Basic:
      return detail::EditN88Basic(disk, reading, changes);
    case Kind::kHuBasic:
      return detail::EditHuBasic(disk, reading, changes);
  }
  return result;
}

// Whether each write, [at, at + length) in the image, changes its own
// sector's data only: no disk header, no sector header of any track, no
// data of a record that starts elsewhere (a hostile track table can point
// one track into another's data), as the plan's put refuses them.
// Returns the index of the first write that reaches beyond, or -1.
int OwnDataOnly(D88Image& image, const std::vector<SectorWrite>& writes,
                const std::vector<int64_t>& at, const std::vector<int64_t>& own) {
  // A stretch of the image, from included and to excluded, that a write may touch only if it is
  // the data of the write's own sector.
  struct Fence {
    int64_t from;
    int64_t to;
    int64_t data;  // the record's data offset, -1 for a header
  };
  std::vector<Fence> fences;
  const int64_t disk = image.GetDiskOffset(image.GetSelectedDisk());
  fences.push_back(Fence{disk, disk + image.GetHeaderLength(), -1});
  std::vector<SectorRecord> records;
  for (int track = 0; track < d88::kTrackCount; ++track) {
    // Tracks that share a table entry share their records.
    const int entry = image.GetTrackOffset(track);
    // A zero table entry is taken as a track that is not there.
    bool seen = entry == 0;
    for (int other = 0; other < track && !seen; ++other)
      seen = image.GetTrackOffset(other) == entry;
    if (seen) continue;
    image.ReadAllTrackRecords(track, &records);
    for (const SectorRecord& r : records) {
      // The sector header lies directly before its data, so its stretch ends where the data
      // begins. The -1 matches no write, as ApplyWrites turns down negative data offsets.
      fences.push_back(Fence{r.dataOffset - d88::kSectorHeaderSize, r.dataOffset, -1});
      fences.push_back(Fence{r.dataOffset, r.dataOffset + r.present, r.dataOffset});
    }
  }
  std::sort(fences.begin(), fences.end(),
            [](const Fence& a, const Fence& b) { return a.from < b.from; });
  // The longest fence bounds how far back one that reaches a write starts.
  int64_t longest = 0;
  // With a longest fence of 256 and a write at 1000, a fence that starts below 744 ends by 999 and
  // cannot reach it, so the search may begin at 744.
  for (const Fence& f : fences) longest = std::max(longest, f.to - f.from);
  for (size_t i = 0; i < writes.size(); ++i) {
    const int64_t from = at[i];
    const int64_t to = at[i] + int64_t(writes[i].bytes.size());
    auto it = std::lower_bound(fences.begin(), fences.end(), from - longest,
                               [](const Fence& f, int64_t v) { return f.from < v; });
    for (; it != fences.end() && it->from < to; ++it) {
      // Both ends are exclusive, so a write that stops where the next header starts passes.
      // Comparing data offsets lets a write through inside its own sector.
      if (it->to > from && it->data != own[i]) return int(i);
    }
  }
  return -1;
}

// All or nothing: a refusal returns before bytes is changed. The offsets found in image are used
// as indexes into bytes, so both must describe the same image.
bool ApplyWrites(D88Image& image, uint8_t* bytes, size_t size,
                 const std::vector<SectorWrite>& writes, std::string* why) {
  const auto refuse = [why](const SectorWrite& w, const char* words) {
    if (why != nullptr) *why = "sector " + image_words::IdText(w.id) + words;
    return false;
  };
  // Every sector found and roomy enough before the first byte is written.
  std::vector<int64_t> at(writes.size());
  std::vector<int64_t> own(writes.size());
  for (size_t i = 0; i < writes.size(); ++i) {
    const SectorWrite& w = writes[i];
    SectorRecord record;
    if (!image.FindSector(w.track, w.id.c, w.id.h, w.id.r, w.id.n, &record)) {
      return refuse(w, " is not on the disk");
    }
    // Summed in 64 bits so that a large offset cannot wrap. Offset 200 with 100 bytes ends at 300
    // and is refused in a sector with 256 present.
    const int64_t end = int64_t(w.offset) + int64_t(w.bytes.size());
    if (w.offset < 0 || end > record.present || record.dataOffset < 0 ||
        uint64_t(record.dataOffset) + uint64_t(end) > size) {
      return refuse(w, " holds fewer bytes than the put writes");
    }
    at[i] = record.dataOffset + w.offset;
    // Kept apart from at, which includes the offset within the sector, because OwnDataOnly
    // recognises a sector by where its data starts.
    own[i] = record.dataOffset;
  }
  const int reaching = OwnDataOnly(image, writes, at, own);
  if (reaching >= 0) {
    return refuse(writes[size_t(reaching)], " overlaps the image's headers or another sector");
  }
  for (size_t i = 0; i < writes.size(); ++i) {
    // An empty vector may give a null pointer, which memcpy must not be passed even for zero
    // bytes. Writes are copied in list order, so where two cover the same bytes the later one
    // stays.
    if (!writes[i].bytes.empty()) {
      std::memcpy(bytes + at[i], writes[i].bytes.data(), writes[i].bytes.size());
    }
  }
  return true;
}

bool StoredName(Kind kind, const std::string& host, std::vector<uint8_t>* name,
                std::vector<uint8_t>* extension, std::string* why) {
  const Fields fields = FieldsOf(kind);
  // The split comes before %XX is decoded, so "A%2EB" is one base name that holds the byte 0x2E,
  // while "A.B" has an extension.
  const size_t dot = host.find('.');
  const std::string base = dot == std::string::npos ? host : host.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : host.substr(dot + 1);
  if (fields.extension == 0 && dot != std::string::npos) {
    *why = std::string(KindName(kind)) + " names have no extension";
    return false;
  }
  // Both "A." and ".B" are refused here; a name without a dot passes with an empty extension.
  if (base.empty() || (dot != std::string::npos && ext.empty())) {
    *why = "an empty name or extension is written %20";
    return false;
  }
  if (!FieldBytes(kind, base, name, why) || !FieldBytes(kind, ext, extension, why)) return false;
  // "%20" alone is a name field of spaces: an empty name.
  if (name->size() == 1 && (*name)[0] == 0x20 && base == "%20") name->clear();
  // Lengths are counted after encoding, so a character of two bytes in code page 932 takes two of
  // the eight places on FAT12.
  if (name->size() > fields.name || extension->size() > fields.extension) {
    *why = "too long: at most " + std::to_string(fields.name) + " bytes" +
           (fields.extension > 0 ? " and " + std::to_string(fields.extension) + " of extension"
                                 : std::string());
    return false;
  }
  // A first byte 0xE5 marks a deleted entry on FAT12: 0x05 stands for it.
  if (kind == Kind::kFat12 && !name->empty() && (*name)[0] == 0xE5) (*name)[0] = 0x05;
  // Fields are stored at full width: "A.B" on FAT12 becomes 0x41 with seven spaces, and 0x42 with
  // two.
  name->resize(fields.name, 0x20);
  extension->resize(fields.extension, 0x20);
  return true;
}

}  // namespace filesystems
