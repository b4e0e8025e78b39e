// What an image is said to hold, in the words both tools and the page use:
// a sector's identifier and flags, why a track has no sectors, the media
// kind, a disk's name as text, and the warnings about what a disk's header
// or the image as a whole gets wrong. It reads through D88Image only and
// makes no system call, so the listing, the extraction and the browser page
// all give the same words.
//
// Threads: the functions keep no state; those that take a D88Image use it
// as its own header says (one thread at a time per instance).
#ifndef SORAK_WORDS_IMAGE_WORDS_H
#define SORAK_WORDS_IMAGE_WORDS_H

#include <d88reader/d88_image.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace image_words {

// Selects disk `index` and tells whether its header was read without a
// read failing: false when it was not, or a read failed.
bool SelectReadable(D88Image& image, int index);

// The selected disk's size field as its header holds it, 0 to 2^32 - 1.
uint32_t SizeField(const D88Image& image);

// The media kind of a media byte: "2D", "2DD", "2HD", "1D", "1DD" or
// "unknown".
const char* MediaKind(int type);

// The largest size code whose sector size (128 << N) a 16-bit data size
// field can hold: no record of a larger one has the size its code says.
constexpr int kLargestStoredSizeCode = 8;

// A record's condition, decoded once: what the listing's flags, the map's
// characters and colours, and the "marked" lines of a cut and a put all
// read.
struct Condition {
  enum class Status : uint8_t { kGood, kIdCrc, kDataCrc, kNoId, kNoData, kOther };
  Status status = Status::kGood;  // the status byte as the controller meant it
  uint8_t statusByte = 0;         // as stored
  bool deleted = false;           // a deleted mark, or the deleted-data status 0x10
  bool fm = false;                // single density
  bool sizeMatches = true;        // the data size field is 128 << N
  bool cut = false;               // the disk or the file ends inside the data
  bool marked = false;            // a deleted mark or any status other than 0
};
// Inline: the listing and the map ask it of every record of a long track.
inline Condition ConditionOf(const SectorRecord& record) {
  Condition c;
  c.statusByte = record.status;
  switch (record.status) {
    case 0x00:
    case 0x10:  // deleted data: a mark, not a fault
      c.status = Condition::Status::kGood;
      break;
    case 0xA0:
      c.status = Condition::Status::kIdCrc;
      break;
    case 0xB0:
      c.status = Condition::Status::kDataCrc;
      break;
    case 0xE0:
      c.status = Condition::Status::kNoId;
      break;
    case 0xF0:
      c.status = Condition::Status::kNoData;
      break;
    default:
      c.status = Condition::Status::kOther;
      break;
  }
  c.deleted = record.deleted != 0 || record.status == 0x10;
  c.fm = record.density == 0x40;
  // Past the largest stored size code no sector's size can match (and the
  // shift stays small).
  c.sizeMatches = record.id.n <= kLargestStoredSizeCode && record.dataSize == (128u << record.id.n);
  c.cut = record.cut != DataCut::kWhole;
  c.marked = record.deleted != 0 || record.status != 0;
  return c;
}

// The flags of a sector that is not clean, in the order they are shown: the
// status (id-crc, data-crc, no-id, no-data or status=0xHH), deleted, fm,
// size=K, cut=K. Empty for a clean sector.
std::vector<std::string> SectorFlags(const SectorRecord& record);

// The flags joined with commas ("data-crc,deleted"); empty for a clean one.
std::string FlagText(const SectorRecord& record);

// True when the sector carries a deleted mark or a non-zero status.
bool IsMarked(const SectorRecord& record);

// The identifier as "C/H/R/N".
std::string IdText(const SectorId& id);

// The identifier as listed: "C/H/R/N", then "[FLAGS]" if it has flags.
std::string SectorText(const SectorRecord& record);

// Why there is no track to walk ("offset past the disk's end", "disk size
// 0", "disk size 2^31 or more"); "absent" for an absent track or kNone.
const char* NoTrackText(NoTrackReason reason);

// Why a track gave no sector record ("count 0", "offset past the disk's
// end", ...); empty when it gave some.
std::string NoSectorsReason(const TrackRecords& walk);

// The words for how a walk ended before its count: "cut off by the end of
// the disk", "cut off by the end of the file", "cut off by a count of 0",
// "cut off after 65,536 headers".
// nullptr for a walk that ended after its count or had no track.
const char* CutOffText(TrackEnd end);

// "1 sector", or the count and "sectors".
std::string SectorsText(int64_t count);

// A disk's name is read up to its first NUL as Shift-JIS, as code page 932
// defines it (the table generated from glibc's WINDOWS-31J charmap): ASCII,
// half-width katakana 0xA1 to 0xDF, and pairs of a lead and a trail byte
// (JIS X 0208 and the NEC and IBM extension rows). A byte does not decode
// when it is 0x80, 0xA0 or 0xFD to 0xFF, or when it leads a pair that the
// table leaves undefined (an invalid trail byte, a pair with no character,
// the user-defined area 0xF040 to 0xF9FC, the NUL at the name's end); the
// byte after such a lead byte is read on its own. The name must end with a
// NUL, as D88Image::GetDiskName's does. Cost: linear in the name; the
// table is constant data.

// The code page 932 character that starts at p, of which `avail` bytes
// (at least 1) may be read: its code point, and in *length the bytes it
// takes (1 or 2); kNoCp932Character, length 1, for a byte that does not
// decode (a lead byte with no trail in reach reads alone).
constexpr uint32_t kNoCp932Character = 0xFFFFFFFF;
uint32_t Cp932At(const unsigned char* p, size_t avail, int* length);

// Appends a code point below U+10000 as UTF-8.
void AppendUtf8(std::string& out, uint32_t code);

// The code page 932 bytes of a character (1 or 2 of them into out, their
// count in *length); where two codes give one character, the one the
// table gives first (the lower). false for a character it has no code
// for. Cost: a search of a table made once, safely against concurrent
// first calls.
bool Cp932Encode(uint32_t code, uint8_t out[2], int* length);

// The code point of the well-formed UTF-8 character at text[*at], *at
// moved past it; false (nothing moved) at the end or at a byte that does
// not start one.
bool NextUtf8(const std::string& text, size_t* at, uint32_t* code);

// The name as one line of text between quotes, in UTF-8: each decoded
// character as itself; a byte that does not decode, a control byte (below
// 0x20, 0x7F), the quote and the backslash as \xHH. A name of printable
// ASCII other than those two is shown as stored. Never fails.
std::string ShownName(const char* name);

// The decoded name in UTF-8: U+FFFD for each byte that does not decode,
// control bytes as themselves (the caller escapes them where its format
// needs it). Never fails.
std::string NameText(const char* name);

// The warnings about the selected disk's header, each without the
// "warning: " before it; empty when no disk is selected. A fileSize of -1
// (not known) leaves out the one that compares with the file.
std::vector<std::string> DiskWarnings(const D88Image& image, int64_t fileSize);

// The warnings about the image as a whole (disks not read, bytes after the
// last disk), each without "warning: ". Reads the last disk's size field (the
// disk selected stays as it was) to learn where it ends; empty if there is none, its header cannot
// be read, or fileSize is -1.
std::vector<std::string> ImageWarnings(D88Image& image, int64_t fileSize);

}  // namespace image_words

#endif  // SORAK_WORDS_IMAGE_WORDS_H
