#include <filesystems/host_names.h>
#include <words/image_words.h>

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace filesystems {

namespace {

// One character of a name: its text on the host and the bytes stored for it.
struct Character {
  std::string text;
  std::vector<uint8_t> stored;
  bool escaped = false;
};

void Escape(Character& c) {
  c.text.clear();
  for (const uint8_t byte : c.stored) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", unsigned(byte));
    c.text += hex;
  }
  c.escaped = true;
}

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

// The characters of one field, its trailing spaces dropped.
std::vector<Character> Characters(const std::vector<uint8_t>& field, NameCode code,
                                  bool nameField) {
  size_t end = field.size();
  while (end > 0 && field[end - 1] == 0x20) --end;
  std::vector<uint8_t> bytes(field.begin(), field.begin() + std::ptrdiff_t(end));
  // FAT12 stores 0x05 for a first byte 0xE5, which marks a deleted entry.
  if (code == NameCode::kCp932 && nameField && !bytes.empty() && bytes[0] == 0x05) bytes[0] = 0xE5;
  std::vector<Character> out;
  for (size_t i = 0; i < bytes.size();) {
    Character c;
    uint32_t point = image_words::kNoCp932Character;
    int length = 1;
    if (code == NameCode::kCp932) {
      point = image_words::Cp932At(&bytes[i], bytes.size() - i, &length);
    } else if (bytes[i] >= 0x20 && bytes[i] <= 0x7E) {
      point = bytes[i];
    } else if (bytes[i] >= 0xA1 && bytes[i] <= 0xDF) {
      point = 0xFF61 + (uint32_t(bytes[i]) - 0xA1);
    }
    c.stored.assign(bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i) + length);
    i += size_t(length);
    if (point == image_words::kNoCp932Character || Forbidden(point) ||
        (nameField && point == '.')) {
      Escape(c);
    } else {
      image_words::AppendUtf8(c.text, point);
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::string Lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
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

std::string HostName(const std::vector<uint8_t>& name, const std::vector<uint8_t>& extension,
                     NameCode code) {
  std::vector<Character> base = Characters(name, code, true);
  if (base.empty()) {
    Character space;
    space.stored = {0x20};
    Escape(space);
    base.push_back(space);
  }
  bool plain = true;
  std::string baseText;
  for (const Character& c : base) {
    plain = plain && !c.escaped;
    baseText += c.text;
  }
  if (plain && DeviceName(baseText)) Escape(base.front());
  std::vector<Character> ext = Characters(extension, code, false);
  std::vector<Character>& last = ext.empty() ? base : ext;
  if (!last.back().escaped && (last.back().text == " " || last.back().text == ".")) {
    Escape(last.back());
  }
  std::string out;
  for (const Character& c : base) out += c.text;
  if (!ext.empty()) {
    out.push_back('.');
    for (const Character& c : ext) out += c.text;
  }
  return out;
}

bool SameName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

std::vector<std::string> FolderNames(const std::vector<std::string>& names) {
  std::unordered_set<std::string> taken;
  for (const std::string& name : names) taken.insert(Lower(name));
  std::unordered_set<std::string> claimed;
  std::unordered_map<std::string, int> next;
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    const std::string lower = Lower(name);
    if (claimed.insert(lower).second) {
      out.push_back(name);
      continue;
    }
    // Every "." of a name field is written %2E, so the first "." on the
    // host starts the extension.
    const size_t dot = name.find('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string tail = dot == std::string::npos ? std::string() : name.substr(dot);
    int& n = next.emplace(lower, 2).first->second;
    std::string candidate;
    do {
      candidate = stem + "~" + std::to_string(n++) + tail;
    } while (!taken.insert(Lower(candidate)).second);
    claimed.insert(Lower(candidate));
    out.push_back(candidate);
  }
  return out;
}

void NameEntries(std::vector<Entry>& entries, NameCode code) {
  // Each folder's entries, in directory order; -1 (the root) first.
  std::unordered_map<int, std::vector<size_t>> members;
  std::vector<int> folders;
  for (size_t i = 0; i < entries.size(); ++i) {
    auto found = members.find(entries[i].parent);
    if (found == members.end()) {
      folders.push_back(entries[i].parent);
      found = members.emplace(entries[i].parent, std::vector<size_t>()).first;
    }
    found->second.push_back(i);
  }
  std::vector<std::string> names(entries.size());
  for (const int folder : folders) {
    const std::vector<size_t>& held = members[folder];
    std::vector<std::string> given;
    given.reserve(held.size());
    for (const size_t i : held)
      given.push_back(HostName(entries[i].name, entries[i].extension, code));
    const std::vector<std::string> made = FolderNames(given);
    for (size_t k = 0; k < held.size(); ++k) names[held[k]] = made[k];
  }
  // A folder comes before what it holds, so its path is made first.
  for (size_t i = 0; i < entries.size(); ++i) {
    const int parent = entries[i].parent;
    entries[i].path = parent >= 0 && size_t(parent) < i
                          ? entries[size_t(parent)].path + "/" + names[i]
                          : names[i];
  }
}

}  // namespace filesystems
