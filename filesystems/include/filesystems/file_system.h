// The disks' own file systems: which one a disk holds, and its files, each
// with the sectors that give its bytes. A disk's files are files of a plan
// (plans/plan.h), so cutting, putting and the map take them as they take
// any plan.
//
// Calling order: open the image in a D88Image and select the disk; call
// ReadFileSystem; then PlanOf for the plan of its files. Nothing here keeps
// the image: the result holds values only.
//
// Failures: ReadFileSystem never fails as a call: a disk with no file
// system, or one too damaged to read, is an answer (found false, each
// kind's first reason), and a damaged file carries its faults. A failed
// read of the image shows in the image's GetIoError; the caller checks it.
//
// Cost: linear in the disk's sectors and the files' pieces. Every sector of
// a table or a folder is read at most once; a chain is followed at most as
// many steps as the disk has clusters, so loops and cross-linked tables
// cost no more than the disk.
//
// Threads: no state of its own; a D88Image serves one thread at a time.
//
// Terms:
// - piece: bytes of one sector's data that a file takes, in file order.
// - cluster: the unit a file system allocates, a number of sectors.
// - variant: the geometry the file system is laid out for (`2d`, `2hd`, ...).
#ifndef SORAK_FILESYSTEMS_FILE_SYSTEM_H
#define SORAK_FILESYSTEMS_FILE_SYSTEM_H

#include <d88reader/d88_image.h>
#include <plans/plan.h>

#include <cstdint>
#include <string>
#include <vector>

namespace filesystems {

// The kinds, in the order detection tries them: the first that fits wins.
enum class Kind : uint8_t { kFat12, kFBasic, kN88Basic, kHuBasic };
constexpr Kind kKinds[] = {Kind::kFat12, Kind::kFBasic, Kind::kN88Basic, Kind::kHuBasic};

// The kind's word on the command line and in listings: "fat12",
// "f-basic", "n88-basic", "hu-basic".
const char* KindName(Kind kind);

// The kind a word names; false for any other word.
bool KindFromName(const std::string& word, Kind* kind);

// The words the command line takes, for a wrong use: "fat12, hu-basic,
// n88-basic, f-basic".
const char* KindNames();

// Bytes of one sector's data that a file takes.
struct Piece {
  int track = 0;            // the table entry the sector is looked up on
  SectorId id{0, 0, 0, 0};  // its identifier
  int offset = 0;           // the first byte taken
  int length = 0;           // bytes taken
};

// Where a file's size comes from.
enum class SizeFrom : uint8_t {
  kDirectory,  // its entry records it
  kSectors,    // the sectors its table marks as used, whole
};

// How the text of a stored name reads.
enum class NameCode : uint8_t {
  kCp932,     // Shift-JIS as code page 932 defines it
  kJisX0201,  // 0x20 to 0x7E as ASCII, 0xA1 to 0xDF half-width katakana
};

// One file or folder as the file system gives it.
struct Entry {
  std::string path;                // where it lands under DIR, `/` between folders
  std::vector<uint8_t> name;       // the stored name field, padding kept
  std::vector<uint8_t> extension;  // the stored extension field (empty where there is none)
  int parent = -1;                 // the index of its folder in Reading::entries; -1 the root
  bool isFolder = false;
  std::string type;        // the kind's word for what it is ("binary", "basic", "ascii", ...)
  uint8_t attributes = 0;  // the stored attribute or mode byte
  int64_t size = 0;        // its bytes: recorded, or its pieces' sum
  SizeFrom sizeFrom = SizeFrom::kSectors;
  std::vector<Piece> pieces;  // in file order, cut to the size where one is recorded
  std::vector<int> clusters;  // its chain, in order, as far as it was followed
  // Words for what is wrong with it, in the order found; any of them makes
  // a cut of it incomplete. `stop` indexes the one its chain ended at (its
  // bytes past the pieces are not on the disk), or is -1.
  std::vector<std::string> faults;
  int stop = -1;
  std::vector<std::string> notes;  // words worth saying that are not faults
};

// What ReadFileSystem found on a disk.
struct Reading {
  bool found = false;
  Kind kind = Kind::kFat12;
  std::string variant;   // the geometry name: "2d", "2hd", ...
  std::string evidence;  // why it is that kind, in words
  std::string why;       // when none was found: "KIND: WHY; KIND: WHY; ..."
  NameCode code = NameCode::kCp932;
  // Files and folders in directory order, each folder before what it
  // holds; folders hold no pieces.
  std::vector<Entry> entries;
  int64_t freeClusters = 0;
  int64_t clusterBytes = 0;
  std::vector<std::string> faults;  // the disk's own: table copies that disagree, ...
  std::vector<std::string> notes;
};

// Reads the file system of the selected disk: the first kind, in kKinds
// order, that fits; or, given `forced`, that kind whatever detection says.
// Never fails as a call (see above).
Reading ReadFileSystem(D88Image& image, const Kind* forced = nullptr);

// The plan of the reading's files (folders left out), in its order: each
// file's pieces as runs, its recorded size as its length, the fault its
// chain stopped at as its cause, its other faults and notes as its own.
plans::Plan PlanOf(const Reading& reading);

}  // namespace filesystems

#endif  // SORAK_FILESYSTEMS_FILE_SYSTEM_H
