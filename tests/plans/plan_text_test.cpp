/*
 * Checks plans::Parse, which turns the text of a plan into files with one run each, or into a
 * single fault with its line and words. Good and faulty texts come from two tables, and Describe
 * flattens a parsed plan to strings so that a table row can name whole files. The built-in plan's
 * text is compared with the plan made without parsing. The last test alters a small plan byte by
 * byte and demands that each result is either within the ranges or one of the listed faults.
 */
#include <gtest/gtest.h>
#include <plans/plan_text.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The length comes from the string and not from a terminator, so NUL bytes inside a test text
// reach the parser.
plans::Parsed ParseText(const std::string& text) {
  return plans::Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A file of one run as one line, every field in it and the line it is
// written on, so that a table row names a whole file and a mismatch shows
// all of it.
std::string Describe(const plans::File& file, int line) {
  // The fields are written as plain numbers, so leading zeros in the plan text disappear:
  // 001/000/016/01 is described as 1/0/16/1.
  std::string text = file.path;
  for (const plans::Run& e : file.runs) {
    text += " " + std::to_string(e.c) + "/" + std::to_string(e.h) + "/" + std::to_string(e.r) +
            "/" + std::to_string(e.n) + " " + std::to_string(e.length) +
            " skip=" + std::to_string(e.skip) + " track " + std::to_string(e.Track()) +
            " sectors " + std::to_string(e.shape.firstSector) + "-" +
            std::to_string(e.shape.lastSector) + " heads " + std::to_string(e.shape.heads);
  }
  // Parsed text should give one run as long as its file and no cause. The tail appears when that
  // does not hold, which makes the string differ from its table row without lengthening the normal
  // rows.
  if (file.runs.size() != 1 || file.runs.front().length != file.length || !file.cause.empty()) {
    text += " (" + std::to_string(file.runs.size()) + " runs, length " +
            std::to_string(file.length) + ", cause '" + file.cause + "')";
  }
  return text + " line " + std::to_string(line);
}

// Describes a whole plan, pairing file i with line i. If the two lists differ in length, the
// EXPECT reports it and the loop stops at the shorter one, so neither is read past its end. An
// ASSERT could not be used here, as it returns without a value.
std::vector<std::string> Describe(const plans::Parsed& parsed) {
  std::vector<std::string> out;
  EXPECT_EQ(parsed.lines.size(), parsed.plan.files.size());
  for (size_t i = 0; i < parsed.plan.files.size() && i < parsed.lines.size(); ++i) {
    out.push_back(Describe(parsed.plan.files[i], parsed.lines[i]));
  }
  return out;
}

// A plan of `count` files F0000, F0001, ..., each `length` bytes from
// 1/0/1/1, each line padded with a comment to `lineBytes` bytes if it is
// shorter; *entries gets what parsing it should give.
std::string ManyFiles(int count, int length, size_t lineBytes, std::vector<std::string>* entries) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d", i);
    std::string line = std::string(name) + " 1/0/1/1 " + std::to_string(length);
    // The 1 counts the line end added below. With lineBytes 1024, \"F0000 1/0/1/1 1\" has 15
    // characters, grows to 17 with the comment sign, is filled to 1,023 and becomes 1,024 with its
    // line end. A line just one byte short loses the comment sign again in the resize and ends in
    // a space, which parses the same. A lineBytes of 0 means no padding.
    if (line.size() + 1 < lineBytes) {
      line += " #";
      line.resize(lineBytes - 1, 'c');
    }
    text += line + "\n";
    // Callers that need just the text pass null. With one file to a line, file i is on line i + 1,
    // and the rest of the string shows the sectors and heads in force when the text sets none.
    if (entries) {
      entries->push_back(std::string(name) + " 1/0/1/1 " + std::to_string(length) +
                         " skip=0 track 2 sectors 1-16 heads 2 line " + std::to_string(i + 1));
    }
  }
  return text;
}

// A text that must parse, with the description of each file it gives, in order. The label is what
// a failure shows.
struct GoodCase {
  const char* label;
  std::string text;
  std::vector<std::string> entries;
};

std::vector<GoodCase> GoodCases() {
  // Texts without their own settings expect sectors 1-16 and heads 2, the defaults. The track
  // stays 2 * C + H even under heads 1, so 3/0 is track 6, and 81/1 is track 163. The largest skip
  // is one less than the sector size, 128 << N: 255 for size code 1 and 16383 for code 7. Some
  // literals are split after a \\x escape because a following A would otherwise be read as another
  // hexadecimal digit.
  std::vector<GoodCase> cases = {
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "A 1/0/1/1 256\n",
       {"A 1/0/1/1 256 skip=0 track 2 sectors 1-16 heads 2 line 1"}},
      {"CRLF, and a lone CR inside a comment",
       "# one\r\nA 1/0/1/1 256\r\n# a \r in here\r\nB 2/1/16/1 512\r\n",
       {"A 1/0/1/1 256 skip=0 track 2 sectors 1-16 heads 2 line 2",
        "B 2/1/16/1 512 skip=0 track 5 sectors 1-16 heads 2 line 4"}},
      {"no line end after the last line",
       "A 1/0/1/1 256\nB 1/0/2/1 1",
       {"A 1/0/1/1 256 skip=0 track 2 sectors 1-16 heads 2 line 1",
        "B 1/0/2/1 1 skip=0 track 2 sectors 1-16 heads 2 line 2"}},
      {"tabs and spaces around and between fields",
       " \t A\t1/0/1/1 \t 256\tskip=7\t \n",
       {"A 1/0/1/1 256 skip=7 track 2 sectors 1-16 heads 2 line 1"}},
      {"leading zeros",
       "sectors 0002-00016\nheads 02\nA 001/000/016/01 0000256 skip=0255\n",
       {"A 1/0/16/1 256 skip=255 track 2 sectors 2-16 heads 2 line 3"}},
      {"a comment with high bytes and control bytes",
       "A 1/0/1/1 256 # \xFF\xFE caf\xC3\xA9 \x01\x1B[2J\x7F\n# \x80\x81\n",
       {"A 1/0/1/1 256 skip=0 track 2 sectors 1-16 heads 2 line 1"}},
      {"blank lines: empty, spaces, tabs, only a comment",
       "\n   \n\t\t\n  # note\n#\nA 1/0/1/1 256\n\n",
       {"A 1/0/1/1 256 skip=0 track 2 sectors 1-16 heads 2 line 6"}},
      {"a comment right after a field",
       "A 1/0/1/1 256#no space\nheads 1#one\nB 3/0/1/1 1\n",
       {"A 1/0/1/1 256 skip=0 track 2 sectors 1-16 heads 2 line 1",
        "B 3/0/1/1 1 skip=0 track 6 sectors 1-16 heads 1 line 3"}},
      {"each file takes the sectors and heads in force at its line",
       "A 0/0/1/0 1\nsectors 5-9\nheads 1\nB 2/0/9/3 2\nsectors 1-255\nheads 2\n"
       "C 81/1/255/7 16777216 skip=16383\nsectors 7-7\nD 10/1/7/0 3 skip=127\n",
       {"A 0/0/1/0 1 skip=0 track 0 sectors 1-16 heads 2 line 1",
        "B 2/0/9/3 2 skip=0 track 4 sectors 5-9 heads 1 line 4",
        "C 81/1/255/7 16777216 skip=16383 track 163 sectors 1-255 heads 2 line 7",
        "D 10/1/7/0 3 skip=127 track 21 sectors 7-7 heads 2 line 9"}},
      {"skip at its largest for size code 1",
       "A 1/0/1/1 256 skip=255\n",
       {"A 1/0/1/1 256 skip=255 track 2 sectors 1-16 heads 2 line 1"}},
      {"names of every allowed kind, and the keywords' upper case",
       "a.b.c 1/0/1/1 1\n_x- 1/0/1/1 1\n9 1/0/1/1 1\nCONSOLE 1/0/1/1 1\nCOM0 1/0/1/1 1\n"
       "LPT10.txt 1/0/1/1 1\nnull 1/0/1/1 1\nCON_ 1/0/1/1 1\nHEADS 1/0/1/1 1\n"
       "Sectors2 1/0/1/1 1\n",
       {"a.b.c 1/0/1/1 1 skip=0 track 2 sectors 1-16 heads 2 line 1",
        "_x- 1/0/1/1 1 skip=0 track 2 sectors 1-16 heads 2 line 2",
        "9 1/0/1/1 1 skip=0 track 2 sectors 1-16 heads 2 line 3",
        "CONSOLE 1/0/1/1 1 skip=0 track 2 sectors 1-16 heads 2 line 4",
        "COM0 1/0/1/1 1 skip=0 track 2 sectors 1-16 heads 2 line 5",
        "LPT10.txt 1/0/1/1 1 skip=0 track 2 sectors 1-16 heads 2 line 6",
        "null 1/0/1/1 1 skip=0 track 2 sectors 1-16 heads 2 line 7",
        "CON_ 1/0/1/1 1 skip=0 track 2 sectors 1-16 heads 2 line 8",
        "HEADS 1/0/1/1 1 skip=0 track 2 sectors 1-16 heads 2 line 9",
        "Sectors2 1/0/1/1 1 skip=0 track 2 sectors 1-16 heads 2 line 10"}},
      {"a name of exactly 64 characters",
       std::string(64, 'n') + " 1/0/1/1 1\n",
       {std::string(64, 'n') + " 1/0/1/1 1 skip=0 track 2 sectors 1-16 heads 2 line 1"}},
  };

  // Exactly at the limit on files; one more is a fault in the other table. The text and its
  // expected entries are filled by the same call, so they can't drift apart.
  GoodCase many{"1,024 files", "", {}};
  many.text = ManyFiles(1024, 1, 0, &many.entries);
  cases.push_back(many);

  // 1,024 lines of 1,024 bytes: exactly 1 MiB.
  GoodCase mebibyte{"1 MiB exactly: 1,024 files with long comments", "", {}};
  mebibyte.text = ManyFiles(1024, 1, 1024, &mebibyte.entries);
  cases.push_back(mebibyte);

  GoodCase most{"lengths adding up to exactly 64 MiB", "", {}};
  // Four files of 16,777,216 bytes, the largest length one file may have, make 67,108,864. They
  // start at the same sector, which is allowed: lengths are added up even where files overlap.
  most.text = ManyFiles(4, 16777216, 0, &most.entries);
  cases.push_back(most);
  return cases;
}

TEST(PlanTextTest, GoodPlansGiveTheirFilesInOrder) {
  for (const GoodCase& c : GoodCases()) {
    SCOPED_TRACE(c.label);
    const plans::Parsed parsed = ParseText(c.text);
    EXPECT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.line, 0);
    EXPECT_EQ(parsed.what, "");
    EXPECT_EQ(Describe(parsed), c.entries);
  }
  // The 1 MiB case is at the limit itself.
  EXPECT_EQ(ManyFiles(1024, 1, 1024, nullptr).size(), plans::kMaxPlanBytes);
}

struct FaultCase {
  const char* label;
  std::string text;
  int line;
  std::string what;
};

// The fault words are compared exactly, so a change to the parser's wording has to be made here
// and in the patterns further down.
const char kForm[] = "a file line is NAME C/H/R/N LENGTH [skip=K]";
// Starts with the colon because the table puts the refused name in front.
const char kNameRule[] =
    ": a name is 1 to 64 of A-Z a-z 0-9 . _ -, not beginning with . or -, not ending with .";
const char kSectors[] = "sectors needs FIRST-LAST with 1 <= FIRST <= LAST <= 255";
const char kHeads[] = "heads is 1 or 2";
const char kGood[] = "A 1/0/1/1 256\n";

// The table fixes the order of checks as well as their words. Within a line a NUL comes first,
// then the form, the name and the ranges from left to right, so \"A 82/2/0/8 0 skip=999\" reports
// its cylinder. Between lines the earlier one wins, even over a later NUL. Limits on the number of
// files and on their total length come after a line's own faults, while the size of the whole text
// is checked before any line.
std::vector<FaultCase> FaultCases() {
  // The s suffix makes a std::string with the literal's full length, which keeps an embedded NUL;
  // a plain literal would end there. It also allows joining with kGood, as two character arrays
  // can't be added. The 30-digit values are too large for a 64-bit integer, yet the words must
  // show them digit for digit, with leading zeros dropped: 0082 is reported as 82, and 000 as 0.
  std::vector<FaultCase> cases = {
      // The form of a file line.
      {"two fields", "DRIVER 1/0/1/1\n", 1, kForm},
      {"one field", "DRIVER\n", 1, kForm},
      {"five fields", "A 1/0/1/1 256 skip=0 x\n", 1, kForm},
      {"an unknown word", kGood + "track 5\n"s, 2, kForm},
      {"a keyword in upper case is a file line", "Sectors 1-16\n", 1, kForm},
      {"three groups", "A 1/0/1 256\n", 1, kForm},
      {"five groups", "A 1/0/1/1/1 256\n", 1, kForm},
      {"an empty group", "A 1//1/1 256\n", 1, kForm},
      {"a trailing slash", "A 1/0/1/1/ 256\n", 1, kForm},
      {"a signed group", "A 1/0/1/+1 256\n", 1, kForm},
      {"another separator", "A 1-0-1-1 256\n", 1, kForm},
      {"a hexadecimal length", "A 1/0/1/1 0x100\n", 1, kForm},
      {"a length with a comma", "A 1/0/1/1 4,096\n", 1, kForm},
      {"a negative length", "A 1/0/1/1 -1\n", 1, kForm},
      {"skip= without digits", "A 1/0/1/1 256 skip=\n", 1, kForm},
      {"a negative skip", "A 1/0/1/1 256 skip=-1\n", 1, kForm},
      {"Skip in upper case", "A 1/0/1/1 256 Skip=1\n", 1, kForm},
      {"skip and its number apart", "A 1/0/1/1 256 skip 1\n", 1, kForm},
      {"a fourth field that is no skip", "A 1/0/1/1 256 len=1\n", 1, kForm},
      {"the form before the name", "bad\x01 1/0/1/1 x\n", 1, kForm},
      {"a CR that is not before an LF", "A 1/0/1/1 256\r\r\n", 1, kForm},
      {"a CR ending the last line", "A 1/0/1/1 256\r", 1, kForm},
      {"a form feed is no separator", "A 1/0/1/1\f256\n", 1, kForm},

      // The name.
      {"beginning with .", ".hidden 1/0/1/1 1\n", 1, ".hidden"s + kNameRule},
      {"beginning with -", "-x 1/0/1/1 1\n", 1, "-x"s + kNameRule},
      {"ending with .", "x. 1/0/1/1 1\n", 1, "x."s + kNameRule},
      {"a character outside the set", "a=b 1/0/1/1 1\n", 1, "a=b"s + kNameRule},
      {"a path", "dir/x 1/0/1/1 1\n", 1, "dir/x"s + kNameRule},
      {"control bytes shown safely", "\x1B[31m\x7F 1/0/1/1 1\n", 1, "\\x1B[31m\\x7F"s + kNameRule},
      {"high bytes shown as they are", "M\xC3\xBCS 1/0/1/1 1\n", 1, "M\xC3\xBCS"s + kNameRule},
      {"a byte-order mark not at the start",
       "\n\xEF\xBB\xBF"
       "A 1/0/1/1 1\n",
       2,
       "\xEF\xBB\xBF"
       "A"s +
           kNameRule},
      {"a second byte-order mark",
       "\xEF\xBB\xBF\xEF\xBB\xBF"
       "A 1/0/1/1 1\n",
       1,
       "\xEF\xBB\xBF"
       "A"s +
           kNameRule},
      {"a name of 65 characters", std::string(65, 'n') + " 1/0/1/1 1\n", 1,
       std::string(65, 'n') + kNameRule},
      {"com1.txt", "com1.txt 1/0/1/1 1\n", 1, "com1.txt: a device name on Windows"},
      {"Lpt9", "Lpt9 1/0/1/1 1\n", 1, "Lpt9: a device name on Windows"},
      {"nul", "nul 1/0/1/1 1\n", 1, "nul: a device name on Windows"},
      {"CON.tar.gz", "CON.tar.gz 1/0/1/1 1\n", 1, "CON.tar.gz: a device name on Windows"},
      {"aUx after aUx_", "aUx_ 1/0/1/1 1\naUx 1/0/1/1 1\n", 2, "aUx: a device name on Windows"},
      {"names differing only in case", "MUS00 1/0/1/1 1\n# x\nmus00 1/0/1/1 1\n", 3,
       "mus00 is named twice (first on line 1)"},
      {"named twice after other names", "a 1/0/1/1 1\nb 1/0/1/1 1\nB.x 1/0/1/1 1\nB 1/0/1/1 1\n", 4,
       "B is named twice (first on line 2)"},
      {"the name before the ranges", "A 1/0/1/1 1\na 99/9/99/9 0 skip=999\n", 2,
       "a is named twice (first on line 1)"},

      // The ranges, in their order.
      {"cylinder 82", "A 82/0/1/1 1\n", 1, "cylinder 82 is out of range (0 to 81)"},
      {"cylinder with leading zeros", "A 0082/0/1/1 1\n", 1,
       "cylinder 82 is out of range (0 to 81)"},
      {"a 30-digit cylinder", "A 123456789012345678901234567890/0/1/1 1\n", 1,
       "cylinder 123456789012345678901234567890 is out of range (0 to 81)"},
      {"the cylinder before the rest", "A 82/2/0/8 0 skip=999\n", 1,
       "cylinder 82 is out of range (0 to 81)"},
      {"head 2", "A 1/0002/1/1 1\n", 1, "head 2 is out of range (0 to 1)"},
      {"head 1 with heads 1", kGood + "heads 1\nB 1/1/1/1 1\n"s, 3, "head 1 with heads 1"},
      {"sector 17", "A 1/0/17/1 1\n", 1, "sector 17 is outside sectors 1-16"},
      {"sector 0 as zeros", "A 1/0/000/1 1\n", 1, "sector 0 is outside sectors 1-16"},
      {"below the sectors in force", "sectors 005-9\nA 1/0/4/1 1\n", 2,
       "sector 4 is outside sectors 5-9"},
      {"a 30-digit sector", "A 1/0/000123456789012345678901234567890/1 1\n", 1,
       "sector 123456789012345678901234567890 is outside sectors 1-16"},
      {"size code 8", "A 1/0/1/8 1\n", 1, "size code 8 is out of range (0 to 7)"},
      {"a 30-digit size code", "A 1/0/1/999999999999999999999999999999 1\n", 1,
       "size code 999999999999999999999999999999 is out of range (0 to 7)"},
      {"length 0", "A 1/0/1/1 0000\n", 1, "length 0 is out of range (1 to 16,777,216)"},
      {"length one past 16 MiB", "A 1/0/1/1 16777217\n", 1,
       "length 16777217 is out of range (1 to 16,777,216)"},
      {"a 30-digit length", "A 1/0/1/1 100000000000000000000000000000\n", 1,
       "length 100000000000000000000000000000 is out of range (1 to 16,777,216)"},
      {"skip one past its largest", "A 1/0/1/1 256 skip=256\n", 1,
       "skip 256 is out of range (0 to 255)"},
      {"skip past size code 0", "A 1/0/1/0 1 skip=0128\n", 1,
       "skip 128 is out of range (0 to 127)"},
      {"skip past size code 7", "A 1/0/1/7 1 skip=16384\n", 1,
       "skip 16384 is out of range (0 to 16383)"},
      {"a 30-digit skip", "A 1/0/1/7 1 skip=999999999999999999999999999999\n", 1,
       "skip 999999999999999999999999999999 is out of range (0 to 16383)"},

      // sectors and heads.
      {"sectors 16-1", "sectors 16-1\n", 1, kSectors},
      {"sectors 0-5", "sectors 0-5\n", 1, kSectors},
      {"sectors 1-256", "sectors 1-256\n", 1, kSectors},
      {"sectors 1", "sectors 1\n", 1, kSectors},
      {"sectors 1-2 3", "sectors 1-2 3\n", 1, kSectors},
      {"sectors alone", kGood + "sectors\n"s, 2, kSectors},
      {"sectors 1-2-3", "sectors 1-2-3\n", 1, kSectors},
      {"sectors 1/16", "sectors 1/16\n", 1, kSectors},
      {"a 30-digit sector range", "sectors 1-123456789012345678901234567890\n", 1, kSectors},
      {"heads 3", "heads 3\n", 1, kHeads},
      {"heads 0", "heads 0\n", 1, kHeads},
      {"heads alone", "heads\n", 1, kHeads},
      {"heads 1 2", "heads 1 2\n", 1, kHeads},
      {"heads two", "heads two\n", 1, kHeads},

      // NUL bytes, wherever they are.
      {"a NUL inside a comment", kGood + "# a \0 comment\n"s + kGood, 2,
       "the plan holds a NUL byte"},
      {"a NUL in a name", "A\0B 1/0/1/1 1\n"s, 1, "the plan holds a NUL byte"},
      {"a NUL before the form's fault", "A 1/0/1/1 x\0\n"s, 1, "the plan holds a NUL byte"},
      {"a NUL on a blank line", "\n  \0\n"s + kGood, 2, "the plan holds a NUL byte"},

      // The first fault in reading order wins.
      {"the earlier line's fault", "A 1/0/99/1 1\nB x\n\0"s, 1,
       "sector 99 is outside sectors 1-16"},
      {"a fault in the middle", kGood + "heads 7\nB x\n"s, 2, kHeads},
      {"line numbers count CRLF lines", "# c\r\n\r\nA 1/0/99/1 1\r\n", 3,
       "sector 99 is outside sectors 1-16"},

      // No file.
      {"no bytes", "", 0, "no file to cut"},
      {"only a byte-order mark", "\xEF\xBB\xBF", 0, "no file to cut"},
      {"only comments, blanks, sectors and heads", "# c\n \t\nsectors 1-9\nheads 1\n", 0,
       "no file to cut"},
  };

  std::string tooMany = ManyFiles(1025, 1, 0, nullptr);
  cases.push_back({"1,025 files", tooMany, 1025, "more than 1,024 files"});
  // The 1,025th line's own fault comes before the count.
  cases.push_back({"the line's own fault before the count",
                   ManyFiles(1024, 1, 0, nullptr) + "F0000 1/0/1/1 1\n", 1025,
                   "F0000 is named twice (first on line 1)"});
  cases.push_back({"lengths one byte past 64 MiB",
                   ManyFiles(4, 16777216, 0, nullptr) + "Z 1/0/1/1 1\n", 5,
                   "the files add up to more than 64 MiB"});
  // The added line end is a blank line and would be harmless in a smaller text, so size is the one
  // thing at fault here.
  cases.push_back(
      {"1 MiB and one byte", ManyFiles(1024, 1, 1024, nullptr) + "\n", 0, "larger than 1 MiB"});
  // The size is checked before any line: even a NUL on line 1 gives way.
  cases.push_back({"the size before the lines", "\0"s + std::string(plans::kMaxPlanBytes, '#'), 0,
                   "larger than 1 MiB"});
  return cases;
}

// Runs the fault table. A refused text must also leave the plan without files, even when good
// lines came before the fault, so that no caller can cut half a plan.
TEST(PlanTextTest, FaultsGiveTheFirstFaultsLineAndWords) {
  for (const FaultCase& c : FaultCases()) {
    SCOPED_TRACE(c.label);
    const plans::Parsed parsed = ParseText(c.text);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.line, c.line);
    EXPECT_EQ(parsed.what, c.what);
    EXPECT_TRUE(parsed.plan.files.empty());
  }
  // No bytes at all, null or not.
  const plans::Parsed none = plans::Parse(nullptr, 0);
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.what, "no file to cut");
}

// Ties three things together: the built-in text, compared byte for byte, the plan parsed from it,
// and the plan that Builtin makes. A change to a file of the built-in plan has to be made in both
// the text and Builtin, or this fails.
TEST(PlanTextTest, TheBuiltinPlanIsTheToolsOwn) {
  EXPECT_STREQ(plans::BuiltinText(),
               "# sorak's built-in plan: DRIVER and MUS00 to MUS08\n"
               "sectors 1-16\n"
               "heads 2\n"
               "DRIVER 1/0/1/1 24576\n"
               "MUS00 39/0/13/1 4096\n"
               "MUS01 39/1/1/1 4096\n"
               "MUS02 37/0/1/1 4096\n"
               "MUS03 37/1/1/1 4096\n"
               "MUS04 38/0/1/1 4096\n"
               "MUS05 38/1/1/1 4096\n"
               "MUS06 39/0/1/1 4096\n"
               "MUS07 21/1/1/1 4096\n"
               "MUS08 35/1/1/1 4096\n");
  const plans::Parsed parsed = ParseText(plans::BuiltinText());
  ASSERT_TRUE(parsed.ok) << parsed.line << ": " << parsed.what;
  // The text parsed is the plan made without it, file for file.
  EXPECT_TRUE(parsed.plan == plans::Builtin());
  // Builtin gives a plan without line numbers, so they are borrowed from the parsed text. The
  // comparison of descriptions then shows which file differs, where the equality above says just
  // that something does.
  plans::Parsed made;
  made.plan = plans::Builtin();
  made.lines = parsed.lines;
  EXPECT_EQ(Describe(parsed), Describe(made));

  // Every file of it, on the line its text gives it.
  ASSERT_EQ(parsed.lines.size(), 10u);
  for (size_t i = 0; i < parsed.lines.size(); ++i) EXPECT_EQ(parsed.lines[i], 4 + int(i));
}

// Every fault's words, as patterns: NAME, V and the numbers in them.
const char* const kFaultPatterns[] = {
    "a file line is NAME C/H/R/N LENGTH \\[skip=K\\]",
    ".+ is named twice \\(first on line [1-9][0-9]*\\)",
    // The name rule's own words are checked exactly in the table above.
    ".+: a name is 1 to 64 of A-Z a-z 0-9 .+",
    ".+: a device name on Windows",
    "cylinder (0|[1-9][0-9]*) is out of range \\(0 to 81\\)",
    "head (0|[1-9][0-9]*) is out of range \\(0 to 1\\)",
    "head 1 with heads 1",
    "size code (0|[1-9][0-9]*) is out of range \\(0 to 7\\)",
    "length (0|[1-9][0-9]*) is out of range \\(1 to 16,777,216\\)",
    "skip [1-9][0-9]* is out of range \\(0 to (127|255|511|1023|2047|4095|8191|16383)\\)",
    "sector (0|[1-9][0-9]*) is outside sectors [1-9][0-9]*-[1-9][0-9]*",
    "sectors needs FIRST-LAST with 1 <= FIRST <= LAST <= 255",
    "heads is 1 or 2",
    "more than 1,024 files",
    "the files add up to more than 64 MiB",
    "the plan holds a NUL byte",
    "no file to cut",
};

// Every byte of a plan that uses each kind of line, replaced in turn by
// bytes that change a line's meaning, and every prefix of it: each text
// parses either to files within every range or to one of the faults, on a
// line that the text has (under the sanitizers, without reading outside it).
TEST(PlanTextTest, AnyChangeGivesValidFilesOrOneOfTheFaults) {
  // Holds a byte-order mark, a CRLF line, both settings, trailing comments, a skip at its largest
  // for its size code and a last line without a line end, so that changes reach those paths of the
  // parser.
  const std::string base =
      "\xEF\xBB\xBF# plan\r\nsectors 1-16\nheads 2\nDRIVER 1/0/1/1 24576\n"
      "heads 1\t# one\nMUS00 39/0/13/1 4096 skip=255 # x\nsectors 3-9\nMUS.01 9/0/3/0 1";
  // The patterns are compiled once, before the loop over the texts. They use the default
  // ECMAScript grammar, where a dot does not match a line end, so words quoting a raw CR or LF
  // from a name would not be recognised.
  std::vector<std::regex> patterns;
  for (const char* p : kFaultPatterns) patterns.emplace_back(p);
  // Bytes with a meaning somewhere in a plan, such as line ends, the comment sign and the
  // separators, along with a digit, a letter and a byte outside ASCII.
  const char replacements[] = {'\0', '\r', '\n', '#', ' ', '/', '-', '=', '9', 'x', '.', '\xFF'};

  std::vector<std::string> texts;
  // Runs from the empty text up to and including base itself, so a text may end inside a field, a
  // comment or the byte-order mark.
  for (size_t i = 0; i <= base.size(); ++i) texts.push_back(base.substr(0, i));
  for (size_t i = 0; i < base.size(); ++i) {
    for (char ch : replacements) {
      std::string text = base;
      // One byte changes at a time and the length stays the same. Where the replacement equals the
      // byte already there, the text is base again, which is harmless.
      text[i] = ch;
      texts.push_back(text);
    }
  }
  // Checked first because the loop accepts faults: if base itself did not parse, the altered texts
  // could all fail in known ways and the test would still pass while trying little.
  const plans::Parsed good = ParseText(base);
  ASSERT_TRUE(good.ok) << good.line << ": " << good.what;
  ASSERT_EQ(good.plan.files.size(), 3u);

  for (const std::string& text : texts) {
    const plans::Parsed parsed = ParseText(text);
    SCOPED_TRACE(text);
    // A text may go either way, and the test does not say which. What it demands is that the
    // result agrees with itself: files and no words, or words and no files.
    if (parsed.ok) {
      EXPECT_EQ(parsed.line, 0);
      EXPECT_EQ(parsed.what, "");
      ASSERT_FALSE(parsed.plan.files.empty());
      ASSERT_EQ(parsed.lines.size(), parsed.plan.files.size());
      for (size_t i = 0; i < parsed.plan.files.size(); ++i) {
        // Needed before front(), which is undefined on an empty vector. A file line describes a
        // single run, so run and file have the same length.
        ASSERT_EQ(parsed.plan.files[i].runs.size(), 1u);
        const plans::Run& e = parsed.plan.files[i].runs.front();
        EXPECT_EQ(parsed.plan.files[i].length, e.length);
        EXPECT_GE(e.c, 0);
        EXPECT_LE(e.c, 81);
        EXPECT_GE(e.h, 0);
        // Tighter than head 0 or 1: under heads 1 the head must be 0.
        EXPECT_LT(e.h, e.shape.heads);
        EXPECT_EQ(e.Track(), 2 * e.c + e.h);
        EXPECT_GE(e.r, e.shape.firstSector);
        EXPECT_LE(e.r, e.shape.lastSector);
        EXPECT_GE(e.shape.firstSector, 1);
        EXPECT_LE(e.shape.lastSector, 255);
        EXPECT_GE(e.n, 0);
        EXPECT_LE(e.n, 7);
        EXPECT_GE(e.skip, 0);
        // 128 << N is the sector size, so the skip stays inside the first sector: below 128 for
        // code 0, below 256 for code 1 and below 16384 for code 7.
        EXPECT_LT(e.skip, 128 << e.n);
        EXPECT_GE(e.length, 1);
        EXPECT_LE(e.length, 16777216);
        EXPECT_GE(parsed.lines[i], 1);
      }
      continue;
    }
    EXPECT_TRUE(parsed.plan.files.empty());
    // Counts the last line too when it has no line end, and gives 1 for an empty text. It is an
    // upper bound, since a text that ends in a line end is counted with one empty line more.
    const size_t lines = size_t(std::count(text.begin(), text.end(), '\n')) + 1;
    EXPECT_GE(parsed.line, 0);
    EXPECT_LE(size_t(parsed.line), lines);
    bool known = false;
    // regex_match needs the pattern to cover the whole string, so extra words before or after a
    // known fault are refused. One matching pattern is enough.
    for (const std::regex& p : patterns) known = known || std::regex_match(parsed.what, p);
    EXPECT_TRUE(known) << parsed.what;
  }
}

}  // namespace
