// d88make's images without any output of its own: blank disks of a
// geometry, header-less ("raw") images made into disks, the plan that cuts
// a geometry's raw image, the disks of several images merged into one and
// one image cut into an image a disk, and a copy with a disk's header
// changed. Each image made is read back by the reader before it is given
// (CheckMade), so that nothing is written that the library would not read
// as it was asked for.
//
// It makes no file-system or system call beyond the reader's on memory:
// the program reads its inputs and writes what is made here through its
// one writer. Failures are results: ok false and the words of why (after
// "PROGRAM: "), nothing thrown but std::bad_alloc.
//
// Cost: each image is made in one pass (D88Writer, or a copy of the disks'
// bytes), then read back once: every track of a made disk walked once, its
// data compared where the bytes were given.
//
// Threads: no state of its own; a D88Image serves one thread at a time.
#ifndef SORAK_CORE_MAKE_H
#define SORAK_CORE_MAKE_H

#include <d88reader/d88_image.h>
#include <filesystems/file_system.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace make {

// The most cylinders, sectors a track and bytes a sector of a geometry.
constexpr int kMaxCylinders = 82;
constexpr int kMaxSectors = 255;
constexpr int kMinSectorBytes = 128;
constexpr int kMaxSectorBytes = 8192;

// A disk's shape: every track `sectors` records of `bytes` bytes, but for
// the first track of a geometry whose cylinder 0 head 0 is of other records
// (2hd26fm: 26 of 128 bytes in FM).
struct Geometry {
  std::string name;  // as messages show it: "2hd", or "80x2x16x256"
  int cylinders = 0;
  int heads = 0;
  int sectors = 0;
  int bytes = 0;
  bool firstTrackOther = false;
  int firstSectors = 0;
  int firstBytes = 0;
  bool firstFm = false;

  int Tracks() const { return cylinders * heads; }
  // Track i in raw order (head 0 then head 1 of each cylinder): its table
  // entry, 2C + H whatever the heads.
  int TableIndex(int i) const { return 2 * (i / heads) + i % heads; }
  int SectorsOf(int i) const { return i == 0 && firstTrackOther ? firstSectors : sectors; }
  int BytesOf(int i) const { return i == 0 && firstTrackOther ? firstBytes : bytes; }
  bool FmOf(int i) const { return i == 0 && firstTrackOther && firstFm; }
  int64_t TrackBytes(int i) const { return int64_t(SectorsOf(i)) * BytesOf(i); }
  // The raw bytes of the first `tracks` tracks.
  int64_t RawBytes(int tracks) const;
  // The most bytes any track holds.
  int64_t LargestTrack() const;
};

// The geometry `text` names: 1d, 1dd, 2d, 2dd, 2dd8, 2dd9, 2hd, 2hd18,
// 2hd26, 2hd26fm (any case), or CxHxSxBYTES (C 1 to 82, H 1 or 2, S 1 to
// 255, BYTES a power of two from 128 to 8,192; decimal digits, x or X).
// False with *fault the words after "invalid geometry 'TEXT'", such as
// " (1d, 1dd, ..., or CxHxSxBYTES)" or ": cylinders are 1 to 82".
bool ParseGeometry(const char* text, Geometry* out, std::string* fault);

// The media byte a geometry's disk gets: 0x00 (2D) for at most 40
// cylinders and 4,096 bytes a track, 0x10 (2DD) for up to 6,144 bytes a
// track, 0x20 (2HD) for more.
uint8_t MediaFor(const Geometry& geometry);

// The media byte `text` names: 2d, 2dd, 2hd (any case), or 0xHH of a
// kind the library knows (0x00, 0x10, 0x20, 0x30, 0x40), so that no
// image made has a media byte that readers warn of. False otherwise.
bool ParseMedia(const char* text, uint8_t* media);

// A disk's name from UTF-8 text, as code page 932 by the words' table
// (image_words::Cp932Code); true with *bytes, at most 16; false with
// *fault the words after "--name 'TEXT': ": "not UTF-8 text", "'C' (U+HHHH)
// has no code in code page 932", or "N bytes in code page 932, more than
// the 16 a disk's name holds".
bool EncodeName(const std::string& text, std::string* bytes, std::string* fault);

// The header fields of a disk made or edited.
struct Header {
  bool setName = false;  // an edit leaves what is not set as it was
  std::string name;      // the bytes, at most 16
  bool setMedia = false;
  uint8_t media = 0x00;
  bool setProtect = false;
  uint8_t protect = 0x00;  // 0x00 writable, 0x10 protected
};

// What was made: the image's bytes (or, for an edit, the caller's bytes
// changed in place, `bytes` empty), or why not; and the notes to give.
struct Made {
  bool ok = false;
  std::vector<uint8_t> bytes;
  std::vector<std::string> faults;  // each a line after "PROGRAM: "
  std::vector<std::string> notes;   // each after "PROGRAM: note: "
  std::string lastNote;             // after "wrote NEW": the multi-disk note, if any
};

// A blank disk of the geometry: every track, records R 1 to S of C, H, the
// size's N, MFM (FM where the geometry says), no marks, data 0xE5; a
// single-sided disk's head-1 entries 0. Media MediaFor unless set; the
// write-protect byte 0x00 unless set.
Made MakeBlank(D88Image& reader, const Geometry& geometry, const Header& header);

// A blank disk of the geometry with an empty file system of `kind` laid
// out on it (filesystems/edit.h's Format), read back as that kind and the
// geometry's variant with no file before it is given. Refused, with the
// kind's geometries, for a geometry the kind has no layout for ("hu-basic
// has no 2hd layout (its geometries: 2d, 2dd, 2hd26)").
Made MakeBlankFileSystem(D88Image& reader, const Geometry& geometry, const Header& header,
                         filesystems::Kind kind);

// The raw image of size bytes at data (the tracks' records in R order,
// head 0 then head 1 of each cylinder) as a disk of the geometry, records
// as a blank's with the raw bytes as data. Refused when it is empty, not a
// whole number of tracks, or longer than the geometry holds; fewer tracks
// make a disk of that many, with a note. `shown` names it in the words.
Made MakeFromRaw(D88Image& reader, const Geometry& geometry, const Header& header,
                 const uint8_t* data, size_t size, const std::string& shown);

// The plan text that cuts the geometry's raw image with sorak --plan: one
// file, disk.raw, of the whole disk (two, disk-track0.raw and
// disk-rest.raw, where the first track's records differ). False with
// *fault when a file of it would pass a plan's 16 MiB.
bool RawPlanText(const Geometry& geometry, std::string* text, std::string* fault);

// An input image held whole, and its name as messages show it.
struct Input {
  std::string shown;
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// The disks of the inputs, in order, each disk's bytes as they are, into
// one image; bytes after an input's last disk are dropped with a note.
// Refused: an input with no disk, a disk the file cuts off (or whose size
// field is below its header's), more than 64 disks, or more than 2^31 - 1
// bytes in all.
Made Merge(D88Image& reader, const std::vector<Input>& inputs);

// Where each disk of an input lies, for a split: offsets into its bytes.
struct DiskSpan {
  size_t offset = 0;
  size_t size = 0;
};
struct Split {
  bool ok = false;
  std::vector<DiskSpan> disks;
  std::vector<std::string> faults;
  std::vector<std::string> notes;
};

// The disks of the input, each to be an image of its own, each read back
// as one; refused as Merge refuses an input.
Split SplitDisks(D88Image& reader, const Input& input);

// The name of disk k of a split of the image named `path`: its last part
// (after the last / or, on Windows, \) without its last extension, or
// "disk" for standard input ("-"), then "-K.d88".
std::string SplitName(const std::string& path, int k);

// Changes the header of disk `disk` of the size bytes at data, in place,
// as `header` sets, every other byte as it was; refused (bytes untouched)
// when there is no disk or no disk `disk`. Without diskChosen, an image of
// several disks gets the multi-disk note (with -d).
Made EditHeader(D88Image& reader, uint8_t* data, size_t size, int disk, bool diskChosen,
                const Header& header, const std::string& shown);

}  // namespace make

#endif  // SORAK_CORE_MAKE_H
