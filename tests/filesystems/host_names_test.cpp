#include <filesystems/host_names.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using filesystems::Entry;
using filesystems::FolderNames;
using filesystems::HostName;
using filesystems::NameCode;

std::vector<uint8_t> B(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

struct NameCase {
  const char* what;
  std::string name;
  std::string extension;
  NameCode code;
  std::string host;
};

TEST(HostNames, EachStoredNameHasOneHostName) {
  const NameCase cases[] = {
      {"plain, padding dropped", "GAME    ", "BAS", NameCode::kCp932, "GAME.BAS"},
      {"no extension, no dot", "README  ", "   ", NameCode::kCp932, "README"},
      {"a space inside is kept", "A B     ", "TXT", NameCode::kCp932, "A B.TXT"},
      {"half-width katakana", "\xB1\xB2\xDF          ", "   ", NameCode::kJisX0201,
       "\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBE\x9F"},
      {"code page 932 kanji", "\x8A\xBF\x8E\x9A", "TXT", NameCode::kCp932,
       "\xE6\xBC\xA2\xE5\xAD\x97.TXT"},
      {"a slash", "A/B", "", NameCode::kJisX0201, "A%2FB"},
      {"every forbidden character", "\\:*?\"<>|", "", NameCode::kJisX0201,
       "%5C%3A%2A%3F%22%3C%3E%7C"},
      {"percent", "100%", "", NameCode::kJisX0201, "100%25"},
      {"control bytes and DEL", std::string("A\x01\x7F", 3), "", NameCode::kJisX0201, "A%01%7F"},
      {"a dot inside the name field", "A.B     ", "TXT", NameCode::kCp932, "A%2EB.TXT"},
      {"a dot at the start", ".PROFILE", "", NameCode::kCp932, "%2EPROFILE"},
      {"a trailing dot in the extension", "X", "A.", NameCode::kCp932, "X.A%2E"},
      {"a trailing dot of the name", "AB.", "", NameCode::kJisX0201, "AB%2E"},
      {"a device name", "CON     ", "   ", NameCode::kCp932, "%43ON"},
      {"a device name with an extension", "con     ", "txt", NameCode::kCp932, "%63on.txt"},
      {"COM1 and LPT9 are devices", "LPT9", "", NameCode::kJisX0201, "%4CPT9"},
      {"COM0 and CONX are not", "CONX", "COM", NameCode::kJisX0201, "CONX.COM"},
      {"an empty name", "        ", "TXT", NameCode::kCp932, "%20.TXT"},
      {"an empty name and extension", "      ", "   ", NameCode::kJisX0201, "%20"},
      {"a byte JIS X 0201 lacks", std::string("A\x80\xE0", 3), "", NameCode::kJisX0201, "A%80%E0"},
      {"a lead byte with no trail", "A\x81", "", NameCode::kCp932, "A%81"},
      {"a lead byte before a bad trail", std::string("\x81\x20Z", 3), "", NameCode::kCp932,
       "%81 Z"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(HostName(B(c.name), B(c.extension), c.code), c.host) << c.what;
  }
}

TEST(HostNames, AFirstByte05StandsForE5OnFat12Only) {
  EXPECT_EQ(HostName({0x05, 0x40}, {}, NameCode::kCp932),
            HostName({0xE5, 0x40}, {}, NameCode::kCp932));
  EXPECT_EQ(HostName({0x05, 0x40}, {}, NameCode::kCp932).find('%'), std::string::npos);
  EXPECT_EQ(HostName({0x05, 0x40}, {}, NameCode::kJisX0201), "%05@");
}

TEST(HostNames, NamesEqualButForCaseTakeTheLowestFreeNumber) {
  struct FolderCase {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> hosts;
  };
  const FolderCase cases[] = {
      {"all different", {"A", "B"}, {"A", "B"}},
      {"A beside a beside A~2", {"A", "a", "A~2"}, {"A", "a~3", "A~2"}},
      {"three of one name", {"X.BAS", "x.bas", "X.bas"}, {"X.BAS", "x~2.bas", "X~3.bas"}},
      {"an escaped name is a name", {"%41", "%41"}, {"%41", "%41~2"}},
      {"a number the folder holds is skipped",
       {"a~2.txt", "A.TXT", "a.txt"},
       {"a~2.txt", "A.TXT", "a~3.txt"}},
  };
  for (const FolderCase& c : cases) EXPECT_EQ(FolderNames(c.names), c.hosts) << c.what;
}

TEST(HostNames, PathsFollowTheFolders) {
  std::vector<Entry> entries(4);
  entries[0].name = B("SUB     ");
  entries[0].extension = B("   ");
  entries[0].isFolder = true;
  entries[1].name = B("A       ");
  entries[1].extension = B("TXT");
  entries[1].parent = 0;
  entries[2].name = B("a       ");
  entries[2].extension = B("txt");
  entries[2].parent = 0;
  entries[3].name = B("A       ");
  entries[3].extension = B("TXT");
  filesystems::NameEntries(entries, NameCode::kCp932);
  EXPECT_EQ(entries[0].path, "SUB");
  EXPECT_EQ(entries[1].path, "SUB/A.TXT");
  EXPECT_EQ(entries[2].path, "SUB/a~2.txt");
  EXPECT_EQ(entries[3].path, "A.TXT");
}

}  // namespace
