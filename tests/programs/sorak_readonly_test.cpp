// A file marked read-only at an output name. On Windows it is left as it is
// and reported, whatever a rename over it would do (Windows refuses, Wine
// replaces): the writer looks at the mark itself. On POSIX, where the
// folder's write right governs a rename, it is replaced as any file is and
// keeps its bits.
#include <cli/writer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "d88_builder.h"
#include "sorak_outputs.h"
#include "test_files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Lines;

#ifdef _WIN32
// Picks the expected outcome in the first test and decides whether the process tests run. As a
// constant tested with a plain if, it keeps both branches compiled on every platform.
constexpr bool kMarkKeepsTheFile = true;
#else
constexpr bool kMarkKeepsTheFile = false;
#endif

// False for a file that does not exist, on both sides: Windows gives INVALID_FILE_ATTRIBUTES, and
// POSIX gives perms::unknown, which has the write bits set.
bool IsMarkedReadOnly(const std::string& path) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesW(fs::path(path).c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a failed query would pass
  // for a read-only mark.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
  const fs::perms writable =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // All three write bits must be clear: 0444 & 0222 is 0 and counts as marked, 0644 & 0222 is 0200
  // and does not.
  return (fs::status(path).permissions() & writable) == fs::perms::none;
#endif
}

// Marks path read-only as the system's own tools do (attrib +r, chmod a-w)
// and clears the mark again, so that the test's folder can be removed (on
// Windows a read-only file cannot be deleted).
class ReadOnlyMark {
 public:
  explicit ReadOnlyMark(std::string path) : m_path(std::move(path)) { Set(true); }
  // Works by name, so on POSIX it reaches the file that replaced the marked one. The object must
  // be declared after the TempDir that holds the file, so that it is destroyed first.
  ~ReadOnlyMark() { Set(false); }
  // A copy's destructor would clear the mark while the original still stands for it.
  ReadOnlyMark(const ReadOnlyMark&) = delete;
  ReadOnlyMark& operator=(const ReadOnlyMark&) = delete;

 private:
  void Set(bool on) const {
#ifdef _WIN32
    // This call sets the whole attribute set, so clearing the mark leaves the file with no special
    // attribute at all.
    SetFileAttributesW(fs::path(m_path).c_str(),
                       on ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
#else
    // The error_code form does not throw, which matters because the destructor calls this. A
    // failure goes unreported here, so tests check the mark with IsMarkedReadOnly.
    std::error_code ec;
    // Only the write bits change, and clearing the mark does not restore the earlier mode: 0644
    // becomes 0444 and then 0666.
    fs::permissions(m_path,
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    on ? fs::perm_options::remove : fs::perm_options::add, ec);
#endif
  }
  std::string m_path;
};

// The names in folder, sorted: a temporary file left behind shows here.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives entries in no specified order, so callers can compare only a sorted
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReadOnlyOutputTest, TheWriterLeavesAMarkedFileOnWindowsAndReplacesItOnPosix) {
  using Replace = std::function<WriteFailure(const char*, const Bytes&, int*)>;
  const struct {
    const char* what;
    Replace replace;
  } ways[] = {
      {"OutputSet::Replace looking itself",
       [](const char* path, const Bytes& data, int* error) {
         OutputSet set;
         const WriteFailure failure = set.Replace(path, data.data(), data.size(), error);
         set.Finish();
         return failure;
       }},
      {"OutputSet::Replace with what InspectOutput saw",
       [](const char* path, const Bytes& data, int* error) {
         // Taken before the set exists and handed over by address below, so it has to live until
         // Replace returns.
         const OutputName now = InspectOutput(path, cli::FileIdentity());
         OutputSet set;
         const WriteFailure failure = set.Replace(path, data.data(), data.size(), error, &now);
         set.Finish();
         return failure;
       }},
      {"ReplaceOutput",
       [](const char* path, const Bytes& data, int* error) {
         return ReplaceOutput(path, data.data(), data.size(), error);
       }},
  };
  const Bytes old(4096, 0x5A);
  const Bytes fresh = d88test::RunData(75, 1, 4096);
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    // A fresh folder for each way, so that no result of one can pass for the next one's.
    d88test::TempDir dir;
    const std::string path = dir.File("MUS03");
    d88test::WriteFile(path, old);
    const ReadOnlyMark mark(path);
    ASSERT_TRUE(IsMarkedReadOnly(path));
    int error = 0;
    const WriteFailure failure = way.replace(path.c_str(), fresh, &error);
    if (kMarkKeepsTheFile) {
      EXPECT_EQ(failure, WriteFailure::kReadOnly);
      EXPECT_EQ(error, EACCES);
      EXPECT_EQ(d88test::ReadFile(path), old);
    } else {
      EXPECT_EQ(failure, WriteFailure::kNone);
      EXPECT_EQ(d88test::ReadFile(path), fresh);
    }
    // Asked on both platforms: on POSIX this is a new file, which must have taken over the old
    // one's bits.
    EXPECT_TRUE(IsMarkedReadOnly(path));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"MUS03"});
  }
}

class ReadOnlyProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kMarkKeepsTheFile) {
      // A skip in SetUp also keeps the test body from running, so the tests below need no check of
      // their own.
      GTEST_SKIP() << "the read-only mark is Windows's; on POSIX a file without write bits "
                      "is replaced, as the writer's test shows";
    }
    d88test::WriteFile(File("image.d88"), d88test::StandardDisk(80, 2, 16, 1).Build());
  }
  std::string File(const std::string& name) const { return m_dir.File(name); }
  // Runs in the test's folder, so arguments and the names in messages are relative to it.
  d88test::ProcessResult Sorak(const std::vector<std::string>& args) const {
    return d88test::RunProcess(SORAK_EXE, args, m_dir.path());
  }

  d88test::TempDir m_dir;
  const Bytes m_old = Bytes(4096, 0x5A);
};

TEST_F(ReadOnlyProcessTest, ACutLeavesAMarkedOutputAndWritesTheOtherNine) {
  d88test::WriteFile(File("MUS03"), m_old);
  const ReadOnlyMark mark(File("MUS03"));
  const auto result = Sorak({"image.d88"});
  EXPECT_EQ(result.status, 1);
  // The progress text is the complete one, so the failure shows only in the status and on standard
  // error.
  EXPECT_EQ(result.out, Lines(sorak_test::Progress()));
  EXPECT_EQ(result.err, Lines("sorak: cannot replace MUS03: it is read-only\n"));
  EXPECT_EQ(d88test::ReadFile(File("MUS03")), m_old);
  EXPECT_TRUE(IsMarkedReadOnly(File("MUS03")));
  for (const auto& [name, bytes] : sorak_test::ExpectedFiles()) {
    if (name != "MUS03") {
      EXPECT_EQ(d88test::ReadFile(File(name)), bytes) << name;
    }
  }
  // MUS03 belongs in this list too, since its old file is still there.
  std::vector<std::string> names(std::begin(sorak_test::kNames), std::end(sorak_test::kNames));
  names.push_back("image.d88");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Names(m_dir.path()), names);
}

TEST_F(ReadOnlyProcessTest, APutLeavesAMarkedNewAndWritesNothing) {
  // The folder gets the complete set of cut files, so that the mark on new.d88 is what stops the
  // run.
  fs::create_directory(File("out"));
  for (const auto& [name, bytes] : sorak_test::ExpectedFiles()) {
    d88test::WriteFile(File("out/" + name), bytes);
  }
  d88test::WriteFile(File("new.d88"), m_old);
  const ReadOnlyMark mark(File("new.d88"));
  const auto result = Sorak({"-o", "out", "--put=new.d88", "image.d88"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, Lines("sorak: cannot replace new.d88: it is read-only\n"
                              "sorak: nothing written to new.d88\n"));
  EXPECT_EQ(d88test::ReadFile(File("new.d88")), m_old);
  EXPECT_TRUE(IsMarkedReadOnly(File("new.d88")));
  // The outer parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(Names(m_dir.path()), (std::vector<std::string>{"image.d88", "new.d88", "out"}));
}

}  // namespace
