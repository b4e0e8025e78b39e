#include <filesystems/detail/kinds.h>
#include <filesystems/edit.h>
#include <words/image_words.h>

#include <algorithm>
#include <cstring>

namespace filesystems {

namespace {

using detail::DiskSectors;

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
      const int high = at + 1 < text.size() ? HexDigit(text[at + 1]) : -1;
      const int low = at + 2 < text.size() ? HexDigit(text[at + 2]) : -1;
      if (high < 0 || low < 0) {
        *why = "a % not followed by two hex digits";
        return false;
      }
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
  return {};
}

bool Format(D88Image& image, Kind kind, const std::string& variant, const std::string& volume,
            std::vector<SectorWrite>* writes, std::string* why) {
  const std::vector<std::string> variants = FormatVariants(kind);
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

EditResult Edit(D88Image& image, const Reading& reading, const std::vector<FileChange>& changes) {
  EditResult result;
  if (!reading.found) {
    result.refusals.push_back("no file system on the disk");
    return result;
  }
  for (const FileChange& change : changes) {
    const bool named = change.what != FileChange::What::kAdd;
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

bool ApplyWrites(D88Image& image, uint8_t* bytes, size_t size,
                 const std::vector<SectorWrite>& writes) {
  // Every sector found and roomy enough before the first byte is written.
  std::vector<int64_t> at(writes.size());
  for (size_t i = 0; i < writes.size(); ++i) {
    const SectorWrite& w = writes[i];
    SectorRecord record;
    if (!image.FindSector(w.track, w.id.c, w.id.h, w.id.r, w.id.n, &record)) return false;
    const int64_t end = int64_t(w.offset) + int64_t(w.bytes.size());
    if (w.offset < 0 || end > record.present || record.dataOffset < 0 ||
        uint64_t(record.dataOffset) + uint64_t(end) > size) {
      return false;
    }
    at[i] = record.dataOffset + w.offset;
  }
  for (size_t i = 0; i < writes.size(); ++i) {
    if (!writes[i].bytes.empty()) {
      std::memcpy(bytes + at[i], writes[i].bytes.data(), writes[i].bytes.size());
    }
  }
  return true;
}

bool StoredName(Kind kind, const std::string& host, std::vector<uint8_t>* name,
                std::vector<uint8_t>* extension, std::string* why) {
  const Fields fields = FieldsOf(kind);
  const size_t dot = host.find('.');
  const std::string base = dot == std::string::npos ? host : host.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : host.substr(dot + 1);
  if (fields.extension == 0 && dot != std::string::npos) {
    *why = std::string(KindName(kind)) + " names have no extension";
    return false;
  }
  if (base.empty() || (dot != std::string::npos && ext.empty())) {
    *why = "an empty name or extension is written %20";
    return false;
  }
  if (!FieldBytes(kind, base, name, why) || !FieldBytes(kind, ext, extension, why)) return false;
  // "%20" alone is a name field of spaces: an empty name.
  if (name->size() == 1 && (*name)[0] == 0x20 && base == "%20") name->clear();
  if (name->size() > fields.name || extension->size() > fields.extension) {
    *why = "too long: at most " + std::to_string(fields.name) + " bytes" +
           (fields.extension > 0 ? " and " + std::to_string(fields.extension) + " of extension"
                                 : std::string());
    return false;
  }
  // A first byte 0xE5 marks a deleted entry on FAT12: 0x05 stands for it.
  if (kind == Kind::kFat12 && !name->empty() && (*name)[0] == 0xE5) (*name)[0] = 0x05;
  name->resize(fields.name, 0x20);
  extension->resize(fields.extension, 0x20);
  return true;
}

}  // namespace filesystems
