// sorak --files --put as a process, writing through each kind's file
// system: files added from DIR's tree (into folders where the kind has
// them), grown, shrunk and deleted, each run cut again; NEW as the image
// itself; a dry run; the new entries' types and dates; and refusals that
// leave NEW as it was.
#include <core/make.h>
#include <d88reader/d88_image.h>
#include <filesystems/file_system.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "d88_builder.h"
#include "kept_images.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Lines;
using filesystems::Kind;
using Files = std::map<std::string, Bytes>;

Bytes Blank(Kind kind, const char* variant) {
  make::Geometry geometry;
  std::string fault;
  EXPECT_TRUE(make::ParseGeometry(variant, &geometry, &fault)) << fault;
  auto reader = std::make_unique<D88Image>();
  const make::Made made = make::MakeBlankFileSystem(*reader, geometry, make::Header(), kind);
  EXPECT_TRUE(made.ok) << variant;
  return made.bytes;
}

Bytes Content(size_t length, uint32_t seed) {
  Bytes bytes(length);
  uint32_t x = seed * 2654435761u + 7;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return bytes;
}

// The entries of the image's first disk as its file system reads them.
filesystems::Reading ReadingOf(const Bytes& image) {
  auto reader = std::make_unique<D88Image>();
  EXPECT_TRUE(reader->OpenMemory(image.data(), image.size()) && reader->SelectDisk(0));
  return filesystems::ReadFileSystem(*reader);
}

const filesystems::Entry* EntryOf(const filesystems::Reading& reading, const std::string& path) {
  for (const filesystems::Entry& entry : reading.entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

class Scene {
 public:
  explicit Scene(const Bytes& image) { d88test::WriteBytes(File("image.d88"), image); }
  std::string File(const std::string& name) const { return m_dir.path() + "/" + name; }
  void Put(const std::string& path, const Bytes& bytes) {
    fs::create_directories(fs::u8path(File(path)).parent_path());
    d88test::WriteBytes(File(path), bytes);
  }
  // Runs sorak; a put's NEW that holds FAT12 is kept for the second reader.
  d88test::ProcessResult Sorak(const std::vector<std::string>& args,
                               const d88test::ProcessOptions& options = {}) const {
    d88test::ProcessResult result = d88test::RunProcess(SORAK_EXE, args, m_dir.path(), options);
    for (const std::string& arg : args) {
      if (result.status != 0 || arg.rfind("--put=", 0) != 0) continue;
      const std::string made = File(arg.substr(6));
      if (fs::exists(fs::u8path(made)) &&
          ReadingOf(d88test::ReadBytes(made)).kind == Kind::kFat12) {
        d88test::KeepImageFile("files-put-process", made);
      }
    }
    return result;
  }
  std::map<std::string, Bytes> Tree(const std::string& folder) const {
    std::map<std::string, Bytes> out;
    const fs::path root = fs::u8path(File(folder));
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      out[fs::relative(entry.path(), root).generic_u8string()] =
          d88test::ReadBytes(entry.path().u8string());
    }
    return out;
  }

 private:
  d88test::TempDir m_dir;
};

// A file cut again holds what was put: exactly, or then the zeros that
// fill the last sector of a kind whose sizes are its sectors'.
bool Holds(const Bytes& got, const Bytes& want) {
  return got.size() >= want.size() && std::equal(want.begin(), want.end(), got.begin()) &&
         std::all_of(got.begin() + std::ptrdiff_t(want.size()), got.end(),
                     [](uint8_t b) { return b == 0; });
}

struct KindCase {
  Kind kind;
  const char* variant;
  bool folders;
};

const KindCase kKindCases[] = {
    {Kind::kFat12, "2hd", true},
    {Kind::kHuBasic, "2d", true},
    {Kind::kN88Basic, "2d", false},
    {Kind::kFBasic, "2d", false},
};

TEST(FilesPutProcess, EachKindTakesDirsFilesAndGivesThemBackCutAgain) {
  for (const KindCase& c : kKindCases) {
    SCOPED_TRACE(filesystems::KindName(c.kind));
    Scene scene(Blank(c.kind, c.variant));
    Files want = {{"HELLO", Content(5000, 1)}, {"TINY", Content(3, 2)}};
    if (c.folders) want["SUB/DEEP/INNER"] = Content(700, 3);
    for (const auto& [path, bytes] : want) scene.Put("in/" + path, bytes);
    const auto added = scene.Sorak({"--files", "-o", "in", "--put=new.d88", "image.d88"});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.err, "");
    EXPECT_NE(added.out.find(Lines("putting ... in/HELLO: added, ")), std::string::npos)
        << added.out;
    EXPECT_NE(added.out.find(Lines("wrote new.d88\n")), std::string::npos) << added.out;
    ASSERT_EQ(scene.Sorak({"-q", "--files", "-o", "again", "new.d88"}).status, 0);
    std::map<std::string, Bytes> again = scene.Tree("again");
    ASSERT_EQ(again.size(), want.size());
    for (const auto& [path, bytes] : want) EXPECT_TRUE(Holds(again[path], bytes)) << path;

    // Into the image itself: HELLO grows, TINY leaves; the rest stays.
    fs::remove(fs::u8path(scene.File("in/TINY")));
    scene.Put("in/HELLO", Content(9000, 4));
    const auto changed =
        scene.Sorak({"-q", "--files", "-o", "in", "--delete=TINY", "--put=new.d88", "new.d88"});
    ASSERT_EQ(changed.status, 0) << changed.err;
    EXPECT_EQ(changed.out, "");
    ASSERT_EQ(scene.Sorak({"-q", "--files", "-o", "third", "new.d88"}).status, 0);
    again = scene.Tree("third");
    EXPECT_EQ(again.count("TINY"), 0u);
    EXPECT_TRUE(Holds(again["HELLO"], Content(9000, 4)));
    if (c.folders) {
      EXPECT_TRUE(Holds(again["SUB/DEEP/INNER"], want["SUB/DEEP/INNER"]));
    }
  }
}

// A dry run prints what the put would do and writes nothing; one the put
// would refuse says so with the put's words and status.
TEST(FilesPutProcess, ADryRunPrintsThePutsLinesAndWritesNothing) {
  Scene scene(Blank(Kind::kFat12, "2dd9"));
  scene.Put("in/A.BIN", Content(3000, 1));
  const auto said = scene.Sorak({"--files", "-o", "in", "--dry-run", "--put=new.d88", "image.d88"});
  EXPECT_EQ(said.status, 0) << said.err;
  EXPECT_EQ(said.out, Lines("putting ... in/A.BIN: added, 3 clusters taken\n"
                            "free: 710 clusters of 1,024 bytes (727,040 bytes)\n"
                            "dry run: nothing written to new.d88\n"));
  EXPECT_FALSE(fs::exists(fs::u8path(scene.File("new.d88"))));
  scene.Put("in/BIG.BIN", Content(720 * 1024, 2));
  const auto refused =
      scene.Sorak({"--files", "-o", "in", "--dry-run", "--put=new.d88", "image.d88"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, Lines("sorak: in/BIG.BIN: needs 720 clusters, the disk has 710 free\n"
                               "sorak: nothing written to new.d88\n"));
  // The real put refuses alike, and NEW stays as it was.
  d88test::WriteBytes(scene.File("new.d88"), Bytes{1, 2, 3});
  const auto put = scene.Sorak({"--files", "-o", "in", "--put=new.d88", "image.d88"});
  EXPECT_EQ(put.status, 1);
  EXPECT_EQ(put.err, refused.err);
  EXPECT_EQ(d88test::ReadBytes(scene.File("new.d88")), (Bytes{1, 2, 3}));
}

// --type sets what a new file is on the BASICs; FAT12 has one kind of
// file and takes any type.
TEST(FilesPutProcess, TypeSetsWhatTheNewFilesAre) {
  const struct {
    Kind kind;
    const char* type;
    const char* read;  // the type word the reading gives
    uint8_t attributes;
  } cases[] = {
      {Kind::kHuBasic, "binary", "binary", 0x01}, {Kind::kHuBasic, "basic", "basic", 0x02},
      {Kind::kHuBasic, "ascii", "ascii", 0x04},   {Kind::kN88Basic, "binary", "machine", 0x01},
      {Kind::kN88Basic, "basic", "basic", 0x80},  {Kind::kN88Basic, "ascii", "ascii", 0x00},
      {Kind::kFat12, "basic", "file", 0x20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(filesystems::KindName(c.kind)) + " " + c.type);
    Scene scene(Blank(c.kind, c.kind == Kind::kFat12 ? "2hd" : "2d"));
    scene.Put("in/PROG", Content(400, 5));
    const auto put = scene.Sorak({"-q", "--files", "-o", "in", std::string("--type=") + c.type,
                                  "--put=new.d88", "image.d88"});
    ASSERT_EQ(put.status, 0) << put.err;
    const filesystems::Reading reading = ReadingOf(d88test::ReadBytes(scene.File("new.d88")));
    const filesystems::Entry* entry = EntryOf(reading, "PROG");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->type, c.read);
    EXPECT_EQ(entry->attributes, c.attributes);
  }
}

#ifndef _WIN32
// A new entry is dated from its file's modification time, or from
// SOURCE_DATE_EPOCH when it is set, so that a build makes the same image
// whenever it runs.
TEST(FilesPutProcess, NewEntriesAreDatedFromTheFileOrSourceDateEpoch) {
  Scene scene(Blank(Kind::kFat12, "2hd"));
  scene.Put("in/DATED.TXT", Content(10, 6));
  // 2001-02-03 04:05:06 UTC.
  const auto when = std::chrono::system_clock::from_time_t(981173106);
  fs::last_write_time(scene.File("in/DATED.TXT"),
                      fs::file_time_type::clock::now() + (when - std::chrono::system_clock::now()));
  const auto dateOf = [&](const std::string& name) {
    const Bytes image = d88test::ReadBytes(scene.File(name));
    const std::string stored = "DATED   TXT";
    const auto at = std::search(image.begin(), image.end(), stored.begin(), stored.end());
    EXPECT_NE(at, image.end());
    const size_t e = size_t(at - image.begin());
    return std::vector<int>{image[e + 0x16] | image[e + 0x17] << 8,
                            image[e + 0x18] | image[e + 0x19] << 8};
  };
  ASSERT_EQ(scene.Sorak({"-q", "--files", "-o", "in", "--put=a.d88", "image.d88"}).status, 0);
  // 04:05:06 is 4 << 11 | 5 << 5 | 3; 2001-02-03 is 21 << 9 | 2 << 5 | 3.
  EXPECT_EQ(dateOf("a.d88"), (std::vector<int>{4 << 11 | 5 << 5 | 3, 21 << 9 | 2 << 5 | 3}));
  setenv("SOURCE_DATE_EPOCH", "1262304000", 1);  // 2010-01-01 00:00:00 UTC
  const auto epoch = scene.Sorak({"-q", "--files", "-o", "in", "--put=b.d88", "image.d88"});
  setenv("SOURCE_DATE_EPOCH", "soon", 1);
  const auto wrong = scene.Sorak({"-q", "--files", "-o", "in", "--put=c.d88", "image.d88"});
  unsetenv("SOURCE_DATE_EPOCH");
  ASSERT_EQ(epoch.status, 0) << epoch.err;
  EXPECT_EQ(dateOf("b.d88"), (std::vector<int>{0, 30 << 9 | 1 << 5 | 1}));
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err,
            "sorak: SOURCE_DATE_EPOCH is not a count of seconds: 'soon'\n"
            "sorak: nothing written to c.d88\n");
  EXPECT_FALSE(fs::exists(scene.File("c.d88")));
}
#endif

// What the put cannot do it refuses whole, writing nothing: a
// write-protected disk unless --force, a folder on a kind without them,
// a name that does not fit, an empty file where the kind holds none.
TEST(FilesPutProcess, RefusalsLeaveNewAsItWas) {
  Bytes protectedDisk = Blank(Kind::kFat12, "2hd");
  protectedDisk[0x1A] = 0x10;
  const struct {
    const char* what;
    Bytes image;
    const char* path;
    size_t length;
    std::string err;
  } cases[] = {
      {"write-protected", protectedDisk, "in/A.TXT", 10,
       "sorak: image.d88: disk 0 is write-protected; --force writes it anyway\n"},
      {"a folder on N88-BASIC", Blank(Kind::kN88Basic, "2d"), "in/SUB/A", 10,
       "sorak: in/SUB/A: n88-basic has no folders\n"},
      {"a name too long", Blank(Kind::kFBasic, "2d"), "in/NINECHARS", 10,
       "sorak: in/NINECHARS: NINECHARS cannot be stored: too long: at most 8 bytes\n"},
      {"an empty file on F-BASIC", Blank(Kind::kFBasic, "2d"), "in/EMPTY", 0,
       "sorak: in/EMPTY: a file of 0 bytes cannot be stored on f-basic\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene(c.image);
    scene.Put(c.path, Content(c.length, 9));
    const auto put = scene.Sorak({"--files", "-o", "in", "--put=image.d88", "image.d88"});
    EXPECT_EQ(put.status, 1);
    EXPECT_EQ(put.out, "");
    EXPECT_EQ(put.err, Lines(c.err + "sorak: nothing written to image.d88\n"));
    EXPECT_EQ(d88test::ReadBytes(scene.File("image.d88")), c.image);
  }
  Scene scene(protectedDisk);
  scene.Put("in/A.TXT", Content(10, 9));
  const auto forced =
      scene.Sorak({"-q", "--force", "--files", "-o", "in", "--put=new.d88", "image.d88"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  const Bytes made = d88test::ReadBytes(scene.File("new.d88"));
  ASSERT_EQ(made.size(), protectedDisk.size());
  EXPECT_EQ(made[0x1A], 0x10);  // --force writes the disk, and leaves it marked
}

// Two puts into the image itself at once, each adding a file of its own:
// one that writes finds the other's file there or is refused for the
// image changed under it, so no file is lost to a put that says it wrote.
TEST(FilesPutProcess, TwoPutsIntoTheImageAtOnceLoseNeitherFile) {
  const Bytes blank = Blank(Kind::kHuBasic, "2d");
  Scene scene(blank);
  const std::string changed =
      "sorak: image.d88 changed while it was read; run again\nsorak: nothing written to "
      "image.d88\n";
  for (int round = 0; round < 6; ++round) {
    d88test::WriteBytes(scene.File("image.d88"), blank);
    scene.Put("one/FIRST", Content(3000, uint32_t(10 + round)));
    scene.Put("two/SECOND", Content(5000, uint32_t(20 + round)));
    d88test::ProcessResult first, second;
    std::thread a([&] {
      first = scene.Sorak({"-q", "--files", "-o", "one", "--put=image.d88", "image.d88"});
    });
    std::thread b([&] {
      second = scene.Sorak({"-q", "--files", "-o", "two", "--put=image.d88", "image.d88"});
    });
    a.join();
    b.join();
    const filesystems::Reading reading = ReadingOf(d88test::ReadBytes(scene.File("image.d88")));
    for (const auto* run : {&first, &second}) {
      bool refused = run->status == 1 && run->err == Lines(changed);
#ifdef _WIN32
      // Windows cannot replace a file another process holds open: that put
      // is refused too, writing nothing.
      refused = refused || (run->status == 1 && run->err == Lines("sorak: cannot write image.d88: "
                                                                  "Permission denied\n"
                                                                  "sorak: nothing written to "
                                                                  "image.d88\n"));
#endif
      EXPECT_TRUE(run->status == 0 || refused) << run->status << " " << run->err;
    }
#ifndef _WIN32
    ASSERT_TRUE(first.status == 0 || second.status == 0);
#endif
    // A put that wrote left its file; one refused left nothing of its own.
    EXPECT_EQ(EntryOf(reading, "FIRST") != nullptr, first.status == 0);
    EXPECT_EQ(EntryOf(reading, "SECOND") != nullptr, second.status == 0);
    fs::remove_all(fs::u8path(scene.File("one")));
    fs::remove_all(fs::u8path(scene.File("two")));
  }
}

#ifndef _WIN32
// A file-size limit that stops NEW part way leaves what was there.
TEST(FilesPutProcess, AFullFileSystemLeavesNewAsItWas) {
  Scene scene(Blank(Kind::kFat12, "2hd"));
  scene.Put("in/A.BIN", Content(4000, 1));
  d88test::WriteBytes(scene.File("new.d88"), Bytes{7, 8, 9});
  d88test::ProcessOptions limited;
  limited.fileSizeLimit = 65536;
  const auto put =
      scene.Sorak({"-q", "--files", "-o", "in", "--put=new.d88", "image.d88"}, limited);
  EXPECT_EQ(put.status, 1);
  EXPECT_NE(put.err.find("sorak: nothing written to new.d88\n"), std::string::npos) << put.err;
  EXPECT_EQ(d88test::ReadBytes(scene.File("new.d88")), (Bytes{7, 8, 9}));
}
#endif

}  // namespace
