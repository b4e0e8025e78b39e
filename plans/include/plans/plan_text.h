// Plan text: the files to cut out of a disk, written as text. Parse reads
// the bytes of a plan and gives its files (plan.h) in the order they are
// written, each one run of sectors, or the first fault in the text with its
// line. BuiltinText is the built-in plan (plan.h) as text. The limits
// below are the text's: other makers of plans keep their own.
//
// The text, read whole (at most kMaxPlanBytes): a UTF-8 byte-order mark at
// the start is skipped; lines end with LF or CRLF (a CR anywhere else is an
// ordinary byte), the last may lack one; `#` starts a comment that runs to
// the line's end and may hold any byte but NUL; fields are separated by
// spaces or tabs, and a line with no field is blank. A line is one of:
//   sectors FIRST-LAST    the sector numbers each track holds, in the order a
//                         run takes them, 1 <= FIRST <= LAST <= 255 (until
//                         the next such line; 1-16 before any)
//   heads 1 | heads 2     2: a run steps from head 0 to head 1 of a cylinder,
//                         then to head 0 of the next; 1: from head 0 of one
//                         cylinder to head 0 of the next (2 before any)
//   NAME C/H/R/N LENGTH [skip=K]
//                         a file: LENGTH bytes (1 to 16 MiB) of the run that
//                         starts at sector C/H/R of size code N (128 << N
//                         bytes), after the run's first K bytes (K below the
//                         first sector's size); C 0 to 81, H 0 or 1 (0 with
//                         heads 1), R within the sectors in force, N 0 to 7.
// The words `sectors` and `heads` are written in lower case; any other
// first field starts a file line. Numbers are decimal digits only, leading
// zeros allowed. A NAME is 1 to 64 of A-Z a-z 0-9 . _ -, does not begin
// with `.` or `-` nor end with `.`, is no device name of Windows before its
// first `.` (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, any case), and
// is named once in the plan, case ignored: each file lands in a folder as
// NAME on every system. A plan holds 1 to kMaxPlanFiles files, their
// lengths adding up to at most kMaxPlanTotal.
//
// Checks, in reading order, the first fault ending the parse: the size;
// then line by line: a NUL byte anywhere in the line; for `sectors` and
// `heads` their one field; for a file line its form (field count, the
// fields' digits, `skip=`), the name's characters, a device name, a name
// given twice, then cylinder, head, head 1 with heads 1, sector, size code,
// length, skip, the count of files and the sum of lengths; after the last
// line, that there is a file at all.
//
// Calling order: none. Parse is a function of its bytes alone;
// BuiltinText makes the text on its first call and keeps it.
//
// Failures: the parser never prints, never throws (but for std::bad_alloc
// should memory run out) and makes no system call. A fault is returned:
// ok false, the line it is on (from 1; 0 for the size and for a plan with
// no file), and its words, the plan empty. The words quote the text's own
// names and numbers: a name with its bytes below 0x20 and 0x7F as \xHH (see
// image_words::ShowPath), a number with its leading zeros dropped, so that a number
// too large for any integer still shows as written.
//
// Untrusted text is safe: every read is inside [data, data + size), numbers
// are read without overflow, and nothing is kept of the text beyond the
// entries' names.
//
// Cost: one pass over the bytes, each line looked at a fixed number of
// times; names are found among at most 1,024 in a balanced tree. A 1 MiB
// plan of 1,024 files takes well under a millisecond.
//
// Threads: Parse shares nothing and may run on any number of threads at
// once. BuiltinText's text is made once, safely against concurrent first
// calls, and only read after.
#ifndef SORAK_PLANS_PLAN_TEXT_H
#define SORAK_PLANS_PLAN_TEXT_H

#include <d88reader/d88_image.h>
#include <plans/plan.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plans {

// The most bytes a plan text may hold.
constexpr size_t kMaxPlanBytes = size_t(1) << 20;
// The most files a plan may hold.
constexpr int kMaxPlanFiles = 1024;
// The most bytes one file may be.
constexpr int kMaxFileLength = 1 << 24;
// The most bytes a plan's files may add up to.
constexpr int64_t kMaxPlanTotal = int64_t(1) << 26;
// The most characters of a file's name.
constexpr int kMaxNameLength = 64;

// The outcome of Parse.
struct Parsed {
  bool ok = false;
  int line = 0;            // of the fault, 0 for one without a line (and when ok)
  std::string what;        // the fault's words, empty when ok
  Plan plan;               // the files when ok (each of one run), empty otherwise
  std::vector<int> lines;  // the line each file is written on, from 1
};

// Parses the size bytes at data; a null data is no bytes, whatever size says.
Parsed Parse(const uint8_t* data, size_t size);

// The words of a fault as the tools give them after their name: "PLAN:LINE:
// WHAT", or "PLAN: WHAT" for a fault without a line (PLAN the plan's name as
// shown); empty for a plan that parsed.
std::string FaultText(const std::string& shown, const Parsed& parsed);

// The built-in plan's text, as `sorak --print-plan` prints it (LF line
// ends): parsed, it is Builtin().
const char* BuiltinText();

}  // namespace plans

#endif  // SORAK_PLANS_PLAN_TEXT_H
