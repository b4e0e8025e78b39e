/*
 * Turns the raw name bytes of disk image entries into names and paths usable on the host.
 * NameEntries drives it: it groups entries by parent, has HostName decode and escape each one,
 * lets FolderNames separate names that meet within a folder, then joins the results into paths.
 * Characters that cannot be decoded or used as they stand are written as %XX of their stored
 * bytes. The path step relies on a parent being placed before its children.
 */
#include <filesystems/host_names.h>
#include <words/image_words.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace filesystems {

namespace {

// One character of a name: the bytes stored for it and its code point,
// or written as %XX of those bytes.
struct Character {
  uint32_t point = 0;
  uint8_t stored[2] = {0, 0};
  int length = 1;
  bool escaped = false;
};

// '%' is in the list because it starts an escape: a stored '%' comes out as %25, so it cannot be
// mistaken for one.
bool Forbidden(uint32_t code) {
  switch (code) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
    case '%':
    case 0x7F:
      return true;
    default:
      return code < 0x20;
  }
}

// The characters of one field, its trailing spaces dropped, into *out.
void Characters(const std::vector<uint8_t>& field, NameCode code, bool nameField,
                std::vector<Character>* out) {
  size_t end = field.size();
  while (end > 0 && field[end - 1] == 0x20) --end;
  out->clear();
  out->reserve(end);
  for (size_t i = 0; i < end;) {
    // The second byte reads 0 at the end of the field. The decoder is also given end - i, the
    // count of bytes really left.
    uint8_t bytes[2] = {field[i], i + 1 < end ? field[i + 1] : uint8_t(0)};
    // FAT12 stores 0x05 for a first byte 0xE5, which marks a deleted entry.
    if (code == NameCode::kCp932 && nameField && i == 0 && bytes[0] == 0x05) bytes[0] = 0xE5;
    Character c;
    uint32_t point = image_words::kNoCp932Character;
    if (code == NameCode::kCp932) {
      point = image_words::Cp932At(bytes, end - i, &c.length);
    } else if (bytes[0] >= 0x20 && bytes[0] <= 0x7E) {
      point = bytes[0];
    } else if (bytes[0] >= 0xA1 && bytes[0] <= 0xDF) {
      // Half-width katakana lie in the same order in both codes, so 0xB1 becomes 0xFF61 + 0x10 =
      // 0xFF71.
      point = 0xFF61 + (uint32_t(bytes[0]) - 0xA1);
    }
    // These bytes are taken after the 0x05 replacement, so an escape of that first byte shows E5,
    // not 05.
    c.stored[0] = bytes[0];
    c.stored[1] = bytes[1];
    c.point = point;
    c.escaped =
        point == image_words::kNoCp932Character || Forbidden(point) || (nameField && point == '.');
    i += size_t(c.length);
    out->push_back(c);
  }
}

void Append(std::string& out, const Character& c) {
  if (!c.escaped) {
    image_words::AppendUtf8(out, c.point);
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (int k = 0; k < c.length; ++k) {
    out.push_back('%');
    out.push_back(kHex[c.stored[k] >> 4]);
    out.push_back(kHex[c.stored[k] & 0x0F]);
  }
}

std::string Lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Only ASCII letters change. Bytes of multi-byte UTF-8 characters are all 0x80 or above, so
    // they pass through untouched.
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

bool DeviceName(const std::string& text) {
  static const char* const kDevices[] = {"con", "prn", "aux", "nul"};
  const std::string lower = Lower(text);
  for (const char* device : kDevices) {
    if (lower == device) return true;
  }
  return lower.size() == 4 &&
         (lower.compare(0, 3, "com") == 0 || lower.compare(0, 3, "lpt") == 0) && lower[3] >= '1' &&
         lower[3] <= '9';
}

}  // namespace

// A name "A.B" with extension "TXT" gives "A%2EB.TXT"; with an empty or all-space extension it
// gives "A%2EB", with no dot.
std::string HostName(const std::vector<uint8_t>& name, const std::vector<uint8_t>& extension,
                     NameCode code) {
  std::vector<Character> base;
  Characters(name, code, true, &base);
  // A blank name field becomes "%20", so the result is never empty and never starts with the
  // extension's dot.
  if (base.empty()) {
    Character space;
    space.stored[0] = 0x20;
    space.escaped = true;
    base.push_back(space);
  }
  // Device names are three or four ASCII letters and digits.
  if (base.size() == 3 || base.size() == 4) {
    bool plain = true;
    std::string baseText;
    for (const Character& c : base) {
      plain = plain && !c.escaped && c.point < 0x80;
      Append(baseText, c);
    }
    // Escaping one character is enough to break the match: "AUX" becomes "%41UX". The extension
    // plays no part in the test, since Windows reserves such names with an extension too.
    if (plain && DeviceName(baseText)) base.front().escaped = true;
  }
  std::vector<Character> ext;
  Characters(extension, code, false, &ext);
  Character& last = ext.empty() ? base.back() : ext.back();
  // Windows drops a dot or space that ends a name. An extension field may hold dots, so "A." is
  // written "A%2E" here.
  if (!last.escaped && (last.point == ' ' || last.point == '.')) last.escaped = true;
  std::string out;
  out.reserve(3 * (base.size() + ext.size()) + 1);
  for (const Character& c : base) Append(out, c);
  if (!ext.empty()) {
    out.push_back('.');
    for (const Character& c : ext) Append(out, c);
  }
  return out;
}

bool SameName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// The result keeps the order and count of the input. The first of several equal names stays as it
// is and the later ones get ~2, ~3 and so on before the extension. For "A.TXT", "a.txt", "A~2.TXT"
// the second becomes "a~3.txt", because "a~2.txt" is already held by the third.
std::vector<std::string> FolderNames(const std::vector<std::string>& names) {
  // The names in ASCII-case-folded order: equal neighbours are the names
  // that meet. Most folders have none, and cost this one sort.
  std::vector<std::string> lower(names.size());
  std::vector<size_t> order(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    lower[i] = Lower(names[i]);
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&lower](size_t a, size_t b) {
    // Ties go by index, so the earliest of equal names leads its run and is the one not marked as
    // later.
    return lower[a] != lower[b] ? lower[a] < lower[b] : a < b;
  });
  std::vector<bool> later(names.size(), false);
  bool any = false;
  for (size_t k = 1; k < order.size(); ++k) {
    if (lower[order[k]] == lower[order[k - 1]]) later[order[k]] = any = true;
  }
  std::vector<std::string> out(names);
  if (!any) return out;
  // Seeded with every name of the folder, including those further on, so a made name cannot
  // displace a given one.
  std::unordered_set<std::string> taken(lower.begin(), lower.end());
  std::unordered_map<std::string, int> next;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!later[i]) continue;
    const std::string& name = names[i];
    // Every "." of a name field is written %2E, so the first "." on the
    // host starts the extension.
    const size_t dot = name.find('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string tail = dot == std::string::npos ? std::string() : name.substr(dot);
    // The counter is kept per folded name, so a third equal name goes on from where the second
    // stopped instead of trying ~2 again.
    int& n = next.emplace(lower[i], 2).first->second;
    std::string candidate;
    do {
      candidate = stem + "~" + std::to_string(n++) + tail;
    } while (!taken.insert(Lower(candidate)).second);
    out[i] = candidate;
  }
  return out;
}

void NameEntries(std::vector<Entry>& entries, NameCode code) {
  // Each folder's entries, in directory order: slot 0 the root's, slot
  // k + 1 those of entry k (a folder comes before what it holds).
  std::vector<std::vector<size_t>> members(entries.size() + 1);
  for (size_t i = 0; i < entries.size(); ++i) {
    const int parent = entries[i].parent;
    // A parent that is negative or not before its child counts as the root. The path loop below
    // uses the same test; the two must agree, or names would be made distinct in one folder and
    // placed in another.
    const size_t slot = parent >= 0 && size_t(parent) < i ? size_t(parent) + 1 : 0;
    members[slot].push_back(i);
  }
  std::vector<std::string> names(entries.size());
  std::vector<std::string> given;
  for (const std::vector<size_t>& held : members) {
    if (held.empty()) continue;
    given.clear();
    for (const size_t i : held)
      given.push_back(HostName(entries[i].name, entries[i].extension, code));
    std::vector<std::string> made = FolderNames(given);
    for (size_t k = 0; k < held.size(); ++k) names[held[k]] = std::move(made[k]);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const int parent = entries[i].parent;
    // The parent's index is lower, so its path is already complete here. Moving names[i] is
    // harmless, as children read the parent's path and not its name.
    entries[i].path = parent >= 0 && size_t(parent) < i
                          ? entries[size_t(parent)].path + "/" + names[i]
                          : std::move(names[i]);
  }
}

}  // namespace filesystems
