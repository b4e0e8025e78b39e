#include <plans/plan_text.h>
#include <words/show.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>

namespace plans {

namespace {

constexpr D88Image::RunShape kDefaultShape{1, 16, 2};
constexpr int kMaxCylinder = 81;
constexpr int kMaxSizeCode = 7;
constexpr int kMaxSector = 255;
// A file line has four fields at most; one more tells that it has too many.
constexpr int kMaxFields = 5;

// Bytes of the text, looked at in place.
struct Span {
  const char* p = nullptr;
  size_t n = 0;
  bool Is(const char* word) const { return n == std::strlen(word) && std::memcmp(p, word, n) == 0; }
};

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// A number as written. Its value stops growing past every limit a plan
// has, so that any count of digits is read without overflow; its words
// are its digits without the leading zeros.
struct Number {
  Span digits;
  int64_t value = 0;

  std::string Shown() const {
    size_t i = 0;
    while (i + 1 < digits.n && digits.p[i] == '0') ++i;
    return std::string(digits.p + i, digits.n - i);
  }
};

// Past every limit (the largest is 16 MiB a file); small enough that ten
// times it plus a digit stays far inside int64_t.
constexpr int64_t kSaturated = int64_t(1) << 40;

// Reads the digits at the start of s into *out: false if there are none.
// *rest is what follows them.
bool ReadNumber(Span s, Number* out, Span* rest) {
  size_t i = 0;
  int64_t value = 0;
  while (i < s.n && IsDigit(s.p[i])) {
    if (value < kSaturated) value = value * 10 + (s.p[i] - '0');
    ++i;
  }
  if (i == 0) return false;
  out->digits = Span{s.p, i};
  out->value = value < kSaturated ? value : kSaturated;
  *rest = Span{s.p + i, s.n - i};
  return true;
}

// The whole of s is digits.
bool WholeNumber(Span s, Number* out) {
  Span rest;
  return ReadNumber(s, out, &rest) && rest.n == 0;
}

// The whole of s is digits, sep, digits, ... (count groups).
bool Groups(Span s, char sep, Number* out, int count) {
  for (int i = 0; i < count; ++i) {
    if (!ReadNumber(s, &out[i], &s)) return false;
    if (i + 1 < count) {
      if (s.n == 0 || s.p[0] != sep) return false;
      s = Span{s.p + 1, s.n - 1};
    }
  }
  return s.n == 0;
}

bool IsNameChar(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || IsDigit(ch) || ch == '.' ||
         ch == '_' || ch == '-';
}

bool GoodNameChars(Span name) {
  if (name.n == 0 || name.n > size_t(kMaxNameLength)) return false;
  if (name.p[0] == '.' || name.p[0] == '-' || name.p[name.n - 1] == '.') return false;
  for (size_t i = 0; i < name.n; ++i) {
    if (!IsNameChar(name.p[i])) return false;
  }
  return true;
}

char Upper(char ch) { return ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch; }

// Windows opens the device, not a file, for these names whatever follows
// the first dot, so a file so named could never be written there.
bool IsDeviceName(Span name) {
  size_t stem = 0;
  while (stem < name.n && name.p[stem] != '.') ++stem;
  char up[4] = {};
  if (stem != 3 && stem != 4) return false;
  for (size_t i = 0; i < stem; ++i) up[i] = Upper(name.p[i]);
  if (stem == 3) {
    static const char* const kThree[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char* device : kThree) {
      if (std::memcmp(up, device, 3) == 0) return true;
    }
    return false;
  }
  return (std::memcmp(up, "COM", 3) == 0 || std::memcmp(up, "LPT", 3) == 0) && up[3] >= '1' &&
         up[3] <= '9';
}

// The name as two systems that ignore case both see it.
std::string Folded(Span name) {
  std::string key(name.p, name.n);
  for (char& ch : key) ch = Upper(ch);
  return key;
}

const char kFileForm[] = "a file line is NAME C/H/R/N LENGTH [skip=K]";
const char kSectorsForm[] = "sectors needs FIRST-LAST with 1 <= FIRST <= LAST <= 255";
const char kHeadsForm[] = "heads is 1 or 2";

class Parser {
 public:
  Parsed Run(const char* text, size_t size);

 private:
  // Each returns false with the fault recorded.
  bool Line(Span line);
  bool Sectors(const Span* fields, int count);
  bool Heads(const Span* fields, int count);
  bool File(const Span* fields, int count);
  bool Fault(std::string what) {
    m_out.ok = false;
    m_out.what = std::move(what);
    return false;
  }

  Parsed m_out;
  int m_line = 0;
  D88Image::RunShape m_shape = kDefaultShape;
  int64_t m_total = 0;
  // Folded name to the line it is first written on.
  std::map<std::string, int> m_names;
};

Parsed Parser::Run(const char* text, size_t size) {
  if (size > kMaxPlanBytes) {
    Fault("larger than 1 MiB");
    return m_out;
  }
  const char* p = text;
  const char* end = text + size;
  if (size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  while (p < end) {
    const void* lf = std::memchr(p, '\n', size_t(end - p));
    const char* stop = lf ? static_cast<const char*>(lf) : end;
    Span line{p, size_t(stop - p)};
    // A CR counts only as the first half of a CRLF.
    if (lf && line.n > 0 && line.p[line.n - 1] == '\r') --line.n;
    ++m_line;
    if (!Line(line)) {
      m_out.line = m_line;
      m_out.plan.files.clear();
      m_out.lines.clear();
      return m_out;
    }
    p = lf ? stop + 1 : end;
  }
  if (m_out.plan.files.empty()) {
    Fault("no file to cut");
    return m_out;
  }
  m_out.ok = true;
  return m_out;
}

bool Parser::Line(Span line) {
  // Checked before anything else, so that no name shown holds one.
  if (line.n > 0 && std::memchr(line.p, '\0', line.n)) return Fault("the plan holds a NUL byte");
  if (const void* hash = line.n > 0 ? std::memchr(line.p, '#', line.n) : nullptr) {
    line.n = size_t(static_cast<const char*>(hash) - line.p);
  }
  Span fields[kMaxFields];
  int count = 0;
  size_t i = 0;
  while (count < kMaxFields) {
    while (i < line.n && IsBlank(line.p[i])) ++i;
    if (i == line.n) break;
    const size_t start = i;
    while (i < line.n && !IsBlank(line.p[i])) ++i;
    fields[count++] = Span{line.p + start, i - start};
  }
  if (count == 0) return true;
  if (fields[0].Is("sectors")) return Sectors(fields, count);
  if (fields[0].Is("heads")) return Heads(fields, count);
  return File(fields, count);
}

bool Parser::Sectors(const Span* fields, int count) {
  Number range[2];
  if (count != 2 || !Groups(fields[1], '-', range, 2) || range[0].value < 1 ||
      range[0].value > range[1].value || range[1].value > kMaxSector) {
    return Fault(kSectorsForm);
  }
  m_shape.firstSector = int(range[0].value);
  m_shape.lastSector = int(range[1].value);
  return true;
}

bool Parser::Heads(const Span* fields, int count) {
  Number heads;
  if (count != 2 || !WholeNumber(fields[1], &heads) || heads.value < 1 || heads.value > 2) {
    return Fault(kHeadsForm);
  }
  m_shape.heads = int(heads.value);
  return true;
}

bool Parser::File(const Span* fields, int count) {
  Number chrn[4];
  Number length;
  Number skip;  // 0 unless given
  skip.digits = Span{"0", 1};
  if (count < 3 || count > 4 || !Groups(fields[1], '/', chrn, 4) ||
      !WholeNumber(fields[2], &length)) {
    return Fault(kFileForm);
  }
  if (count == 4) {
    const Span& f = fields[3];
    if (f.n < 5 || std::memcmp(f.p, "skip=", 5) != 0 ||
        !WholeNumber(Span{f.p + 5, f.n - 5}, &skip)) {
      return Fault(kFileForm);
    }
  }

  const Span name = fields[0];
  // The line holds no NUL, so the name's bytes are all shown.
  const auto shown = [&name] { return image_words::ShowPath(std::string(name.p, name.n).c_str()); };
  if (!GoodNameChars(name)) {
    return Fault(shown() +
                 ": a name is 1 to 64 of A-Z a-z 0-9 . _ -, not beginning with . or -, not "
                 "ending with .");
  }
  if (IsDeviceName(name)) return Fault(shown() + ": a device name on Windows");
  std::string key = Folded(name);
  const auto seen = m_names.find(key);
  if (seen != m_names.end()) {
    return Fault(shown() + " is named twice (first on line " + std::to_string(seen->second) + ")");
  }

  const Number& c = chrn[0];
  const Number& h = chrn[1];
  const Number& r = chrn[2];
  const Number& n = chrn[3];
  if (c.value > kMaxCylinder) return Fault("cylinder " + c.Shown() + " is out of range (0 to 81)");
  if (h.value > 1) return Fault("head " + h.Shown() + " is out of range (0 to 1)");
  if (h.value == 1 && m_shape.heads == 1) return Fault("head 1 with heads 1");
  if (r.value < m_shape.firstSector || r.value > m_shape.lastSector) {
    return Fault("sector " + r.Shown() + " is outside sectors " +
                 std::to_string(m_shape.firstSector) + "-" + std::to_string(m_shape.lastSector));
  }
  if (n.value > kMaxSizeCode) return Fault("size code " + n.Shown() + " is out of range (0 to 7)");
  if (length.value < 1 || length.value > kMaxFileLength) {
    return Fault("length " + length.Shown() + " is out of range (1 to 16,777,216)");
  }
  const int64_t maxSkip = (int64_t(128) << n.value) - 1;
  if (skip.value > maxSkip) {
    return Fault("skip " + skip.Shown() + " is out of range (0 to " + std::to_string(maxSkip) +
                 ")");
  }
  if (m_out.plan.files.size() >= size_t(kMaxPlanFiles)) return Fault("more than 1,024 files");
  m_total += length.value;
  if (m_total > kMaxPlanTotal) return Fault("the files add up to more than 64 MiB");

  m_names.emplace(std::move(key), m_line);
  m_out.plan.files.push_back(OneRunFile(std::string(name.p, name.n), int(c.value), int(h.value),
                                        int(r.value), int(n.value), int(length.value),
                                        int(skip.value), m_shape));
  m_out.lines.push_back(m_line);
  return true;
}

}  // namespace

Parsed Parse(const uint8_t* data, size_t size) {
  if (data == nullptr) size = 0;
  return Parser().Run(reinterpret_cast<const char*>(data), size);
}

namespace {

std::string MakeBuiltinText() {
  std::string text =
      "# sorak's built-in plan: DRIVER and MUS00 to MUS08\n"
      "sectors 1-16\n"
      "heads 2\n";
  for (const File& file : Builtin().files) {
    const Run& run = file.runs.front();
    text += file.path + " " + std::to_string(run.c) + "/" + std::to_string(run.h) + "/" +
            std::to_string(run.r) + "/" + std::to_string(run.n) + " " + std::to_string(run.length) +
            "\n";
  }
  return text;
}

}  // namespace

std::string FaultText(const std::string& shown, const Parsed& parsed) {
  if (parsed.ok) return std::string();
  return shown + (parsed.line > 0 ? ":" + std::to_string(parsed.line) : std::string()) + ": " +
         parsed.what;
}

const char* BuiltinText() {
  static const std::string text = MakeBuiltinText();
  return text.c_str();
}

}  // namespace plans
