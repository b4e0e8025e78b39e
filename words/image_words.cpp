/*
 * Decodes and encodes code page 932 text, and turns the reader's records, walk ends and header
 * fields into short texts. ShownName and NameText step through a name with Cp932At and hand its
 * code points to AppendUtf8, while Cp932Encode searches a reverse table built from the same data
 * on first use. Sector texts are layered: SectorText calls FlagText, which joins what SectorFlags
 * makes of ConditionOf's verdict. DiskWarnings speaks of the disk selected at the time of the
 * call, so a caller selects first; ImageWarnings asks for the last disk's extent instead. Apart
 * from the reverse table, nothing is kept between calls.
 */
#include <words/image_words.h>

#include <algorithm>
#include <cstdio>

namespace image_words {

// Values of 2^31 and more come back from the reader as negative ints.
uint32_t SizeField(const D88Image& image) { return static_cast<uint32_t>(image.GetDiskSize()); }

namespace {

using d88::kMaxOffset;

#include "cp932_table.inc"

// No code page 932 character: the byte stands for itself.
constexpr uint32_t kNoCharacter = kNoCp932Character;

}  // namespace

// Tries a pair first and falls back to the single-byte table, so *length becomes 2 only once a
// pair has really been found. The bytes 0x82 0xA0 give U+3042 and length 2; with avail 1 the same
// 0x82 is looked up alone.
uint32_t Cp932At(const unsigned char* p, size_t avail, int* length) {
  *length = 1;
  const unsigned lead = p[0];
  if (lead < 0x80) return lead;
  const unsigned row = kCp932Row[lead - 0x80];
  // p[1] is read only when avail covers it; otherwise 0 stands in, which is no valid trail.
  const unsigned trail = avail >= 2 ? p[1] : 0;
  if (row != 0 && trail >= unsigned(kCp932FirstTrail) && trail <= unsigned(kCp932LastTrail)) {
    // Row 0 means that the byte leads no pair, so the rows are numbered from 1 and stored from 0.
    const uint16_t code = kCp932Pairs[row - 1][trail - unsigned(kCp932FirstTrail)];
    if (code != 0) {
      *length = 2;
      return code;
    }
  }
  // Also reached by a lead byte whose pair failed: the length is still 1, so the caller reads the
  // following byte afresh.
  const uint16_t code = kCp932Single[lead - 0x80];
  return code != 0 ? code : kNoCharacter;
}

// Every character the table holds lies below U+10000.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out.push_back(char(code));
  } else if (code < 0x800) {
    out.push_back(char(0xC0 | (code >> 6)));
    out.push_back(char(0x80 | (code & 0x3F)));
  } else {
    // U+3042 becomes E3 81 82: the top 4 bits, then 6, then 6.
    out.push_back(char(0xE0 | (code >> 12)));
    out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(char(0x80 | (code & 0x3F)));
  }
}

namespace {

// One entry of the reverse table, from a code point back to its stored bytes.
struct Cp932Code {
  uint32_t point;
  uint16_t bytes;  // the lead byte high, or the single byte alone
  bool pair;
};

// Every character the table holds, by code point; of two codes of one
// character the first the table gives, kept by a stable sort.
const std::vector<Cp932Code>& Cp932Codes() {
  static const std::vector<Cp932Code> codes = [] {
    std::vector<Cp932Code> all;
    // Cp932At answers ASCII without a table, so these entries have to be added by hand.
    for (unsigned b = 0; b < 0x80; ++b) all.push_back(Cp932Code{b, uint16_t(b), false});
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
      if (kCp932Single[b - 0x80] != 0) {
        all.push_back(Cp932Code{kCp932Single[b - 0x80], uint16_t(b), false});
      }
    }
    // Pairs go in after the single bytes and in rising order of lead and trail, so among equal
    // code points the lowest code comes first. The stable sort relies on this order.
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
      const unsigned row = kCp932Row[lead - 0x80];
      if (row == 0) continue;
      for (unsigned trail = unsigned(kCp932FirstTrail); trail <= unsigned(kCp932LastTrail);
           ++trail) {
        const uint16_t point = kCp932Pairs[row - 1][trail - unsigned(kCp932FirstTrail)];
        if (point != 0) all.push_back(Cp932Code{point, uint16_t(lead << 8 | trail), true});
      }
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Cp932Code& a, const Cp932Code& b) { return a.point < b.point; });
    return all;
  }();
  return codes;
}

// The character that starts at p and the bytes it takes (1 or 2). p[0] is
// not the NUL, so p[1] is there: at worst the name's own end.
uint32_t DecodeAt(const unsigned char* p, int* length) { return Cp932At(p, 2, length); }

}  // namespace

// Looks the code point up by binary search, which needs the table sorted by point. U+3042 is found
// as 0x82A0 and written as 0x82, 0xA0. On false, neither out nor *length has been written.
bool Cp932Encode(uint32_t code, uint8_t out[2], int* length) {
  const std::vector<Cp932Code>& codes = Cp932Codes();
  // lower_bound lands on the first of several equal points, which is what makes the lowest code
  // win.
  const auto found =
      std::lower_bound(codes.begin(), codes.end(), code,
                       [](const Cp932Code& c, uint32_t point) { return c.point < point; });
  if (found == codes.end() || found->point != code) return false;
  if (found->pair) {
    out[0] = uint8_t(found->bytes >> 8);
    out[1] = uint8_t(found->bytes & 0xFF);
    *length = 2;
  } else {
    out[0] = uint8_t(found->bytes);
    *length = 1;
  }
  return true;
}

// Reads the lead byte for the length and the top bits, then shifts in 6 bits from each following
// byte: E3 81 82 goes 0x3, 0xC1, 0x3042. *at and *code are written only after the last check, so a
// failed call leaves both as they were.
bool NextUtf8(const std::string& text, size_t* at, uint32_t* code) {
  const size_t i = *at;
  if (i >= text.size()) return false;
  const unsigned b0 = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  uint32_t point = 0;
  uint32_t least = 0;
  if (b0 < 0x80) {
    length = 1;
    point = b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    point = b0 & 0x1F;
    // The smallest code point that needs this many bytes; anything below it is an overlong form,
    // such as E0 80 80 for 0.
    least = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    point = b0 & 0x0F;
    least = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    point = b0 & 0x07;
    least = 0x10000;
  } else {
    // 0x80 to 0xBF only continue a character, 0xC0 and 0xC1 could only begin overlong forms, and
    // 0xF5 and up would pass U+10FFFF.
    return false;
  }
  // Keeps text[i + k] below within the string; i is less than the size here, so the subtraction
  // cannot wrap.
  if (text.size() - i < length) return false;
  for (size_t k = 1; k < length; ++k) {
    const unsigned b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    point = point << 6 | (b & 0x3F);
  }
  // No overlong forms, no surrogates, nothing past U+10FFFF.
  if (point < least || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return false;
  *at = i + length;
  *code = point;
  return true;
}

const char* NoTrackText(NoTrackReason reason) {
  switch (reason) {
    case NoTrackReason::kPastDiskEnd:
      return "offset past the disk's end";
    case NoTrackReason::kDiskSizeZero:
      return "disk size 0";
    case NoTrackReason::kDiskSizeTooLarge:
      return "disk size 2^31 or more";
    case NoTrackReason::kAbsent:
    case NoTrackReason::kNone:
      break;
  }
  return "absent";
}

// DiskWarnings recognises a bad media byte by comparing with the word "unknown", so the two must
// change together.
const char* MediaKind(int type) {
  switch (type) {
    case 0x00:
      return "2D";
    case 0x10:
      return "2DD";
    case 0x20:
      return "2HD";
    case 0x30:
      return "1D";
    case 0x40:
      return "1DD";
    default:
      return "unknown";
  }
}

// The order of the checks is the order of the flags. A status of 0x10 counts as kGood here and
// shows up only as "deleted", never as a status flag.
std::vector<std::string> SectorFlags(const SectorRecord& record) {
  const Condition c = ConditionOf(record);
  std::vector<std::string> flags;
  char buf[32];
  switch (c.status) {
    case Condition::Status::kGood:
      break;
    case Condition::Status::kIdCrc:
      flags.emplace_back("id-crc");
      break;
    case Condition::Status::kDataCrc:
      flags.emplace_back("data-crc");
      break;
    case Condition::Status::kNoId:
      flags.emplace_back("no-id");
      break;
    case Condition::Status::kNoData:
      flags.emplace_back("no-data");
      break;
    case Condition::Status::kOther:
      std::snprintf(buf, sizeof buf, "status=0x%02X", unsigned(c.statusByte));
      flags.emplace_back(buf);
      break;
  }
  if (c.deleted) flags.emplace_back("deleted");
  if (c.fm) flags.emplace_back("fm");
  // A record with N = 1 should hold 256 bytes, so a data size field of 128 adds "size=128".
  if (!c.sizeMatches) {
    std::snprintf(buf, sizeof buf, "size=%u", unsigned(record.dataSize));
    flags.emplace_back(buf);
  }
  if (c.cut) flags.push_back("cut=" + std::to_string(record.present));
  return flags;
}

std::string FlagText(const SectorRecord& record) {
  std::string text;
  for (const std::string& flag : SectorFlags(record)) {
    if (!text.empty()) text.push_back(',');
    text += flag;
  }
  return text;
}

bool IsMarked(const SectorRecord& record) { return ConditionOf(record).marked; }

// Any record walked means there is nothing to explain, however the walk ended; only an empty walk
// is looked at further.
std::string NoSectorsReason(const TrackRecords& walk) {
  if (walk.walked > 0) return "";
  switch (walk.end) {
    case TrackEnd::kCountZero:
      return "count 0";
    case TrackEnd::kFileEnd:
      return "the file ends before it";
    case TrackEnd::kDiskEnd:
      // Writers point unused entries at the disk's very end: no header fits.
      return "offset past the disk's end";
    case TrackEnd::kNoTrack:
      return NoTrackText(walk.reason);
    case TrackEnd::kCount:
    case TrackEnd::kHeaderLimit:
      break;
  }
  return "absent";
}

std::string IdText(const SectorId& id) {
  // Four values of up to 255 take at most 15 characters and the NUL.
  char text[20];
  std::snprintf(text, sizeof text, "%u/%u/%u/%u", unsigned(id.c), unsigned(id.h), unsigned(id.r),
                unsigned(id.n));
  return text;
}

// A deleted sector 1/0/2 of size code 1 reads "1/0/2/1[deleted]"; without flags the brackets are
// left out too.
std::string SectorText(const SectorRecord& record) {
  std::string text = IdText(record.id);
  const std::string flags = FlagText(record);
  if (!flags.empty()) text += "[" + flags + "]";
  return text;
}

// The words name the limit as users read it.
static_assert(D88Image::kMaxWalkHeaders == 65536, "the cut-off words name 65,536 headers");

// Callers must test for nullptr before using the result as text.
const char* CutOffText(TrackEnd end) {
  switch (end) {
    case TrackEnd::kDiskEnd:
      return "cut off by the end of the disk";
    case TrackEnd::kFileEnd:
      return "cut off by the end of the file";
    case TrackEnd::kCountZero:
      return "cut off by a count of 0";
    case TrackEnd::kHeaderLimit:
      return "cut off after 65,536 headers";
    case TrackEnd::kCount:
    case TrackEnd::kNoTrack:
      break;
  }
  return nullptr;
}

std::string SectorsText(int64_t count) {
  return count == 1 ? std::string("1 sector") : std::to_string(count) + " sectors";
}

// What does not decode, control bytes, and the quote and backslash that
// would make the shown name ambiguous appear as \xHH: every name stays one
// line, and what it does not say in characters it says in bytes.
std::string ShownName(const char* name) {
  std::string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
  // The loop cannot step over the end: the NUL is no valid trail byte, so a lead byte just before
  // it decodes with length 1 at most.
  while (*p != 0) {
    int length = 1;
    const uint32_t code = DecodeAt(p, &length);
    if (code == kNoCharacter || code < 0x20 || code == 0x7F || code == '"' || code == '\\') {
      // Escapes the stored bytes, not the code point, so a quote comes out as \x22 and an
      // undefined byte 0x80 as \x80.
      for (int i = 0; i < length; ++i) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(p[i]));
        out += hex;
      }
    } else {
      AppendUtf8(out, code);
    }
    p += length;
  }
  return out;
}

std::string NameText(const char* name) {
  std::string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
  while (*p != 0) {
    int length = 1;
    const uint32_t code = DecodeAt(p, &length);
    // U+FFFD takes AppendUtf8's three-byte branch and comes out as EF BF BD.
    AppendUtf8(out, code == kNoCharacter ? 0xFFFD : code);
    p += length;
  }
  return out;
}

std::vector<std::string> DiskWarnings(const D88Image& image, int64_t fileSize) {
  std::vector<std::string> warnings;
  const int index = image.GetSelectedDisk();
  if (index < 0) return warnings;
  const int64_t offset = image.GetDiskOffset(index);
  const uint32_t size = SizeField(image);
  int64_t holds = fileSize - offset;
  if (holds < 0) holds = 0;
  char buf[160];
  // An unknown fileSize of -1 leaves holds at 0, so without the first test every disk with a
  // non-zero size field would get this warning. With a file of 5,000 bytes and a disk at 4,000, a
  // size field of 1,200 exceeds the 1,000 held and is reported.
  if (fileSize >= 0 && int64_t(size) > holds) {
    warnings.push_back("size field " + std::to_string(size) +
                       " larger than what the file holds from the disk's start (" +
                       std::to_string(holds) + ")");
  }
  const int media = image.GetMediaType();
  if (std::string(MediaKind(media)) == "unknown") {
    std::snprintf(buf, sizeof buf, "media byte 0x%02X is no known kind", unsigned(media));
    warnings.emplace_back(buf);
  }
  const int protect = image.GetWriteProtect();
  if (protect != 0x00 && protect != 0x10) {
    std::snprintf(buf, sizeof buf, "write-protect byte 0x%02X is neither 0x00 nor 0x10",
                  unsigned(protect));
    warnings.emplace_back(buf);
  }
  return warnings;
}

bool SelectReadable(D88Image& image, int index) {
  // GetIoError is asked after the selection, so that a read failing during it counts as well.
  return image.SelectDisk(index) && image.GetIoError() == 0;
}

// Gives at most one warning, about whatever follows the last disk. A disk at offset 5,000 with
// size 2,000 ends at 7,000, so a file of 7,003 bytes leaves 3 that belong to no disk.
std::vector<std::string> ImageWarnings(D88Image& image, int64_t fileSize) {
  std::vector<std::string> warnings;
  const int count = image.GetDiskCount();
  int64_t offset = 0;
  int64_t size = 0;
  // Where the last disk lies, its size field read as it is now, without
  // selecting it.
  if (count <= 0 || fileSize < 0 || !image.GetDiskExtent(count - 1, &offset, &size) ||
      image.GetIoError() != 0) {
    return warnings;
  }
  // A size below the header's own steps to no next disk; the header is
  // there all the same.
  const int64_t end = offset + (size < d88::kDiskHeaderSize ? d88::kDiskHeaderSize : size);
  const int64_t rest = fileSize - end;
  // rest is negative when the last disk's size field reaches past the file; that case is
  // DiskWarnings' to report.
  if (rest <= 0) return warnings;
  // Unread disks are mentioned only if a whole header fits in the rest; a shorter tail falls
  // through to the plain byte count. The texts spell out 64 and 63, so they must follow any change
  // of kMaxDisks.
  if (count == d88::kMaxDisks && rest >= d88::kDiskHeaderSize) {
    warnings.push_back("the image holds more than 64 disks; only the first 64 are read (" +
                       std::to_string(rest) + " bytes follow disk 63)");
  } else if (end > kMaxOffset && rest >= d88::kDiskHeaderSize) {
    warnings.push_back("the disks from offset " + std::to_string(end) +
                       " on lie past 2^31 and are not read (" + std::to_string(rest) + " bytes)");
  } else if (rest == 1) {
    warnings.emplace_back("1 byte after the last disk belongs to no disk");
  } else {
    warnings.push_back(std::to_string(rest) + " bytes after the last disk belong to no disk");
  }
  return warnings;
}

}  // namespace image_words
