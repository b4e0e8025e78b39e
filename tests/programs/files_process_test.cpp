// The disk's own files through both tools as processes: each kind's
// showcase cut into its folders and put back byte for byte, the refusals of
// a put, folders that are links or files, and what d88info lists.
#include <core/run.h>
#include <d88reader/d88_image.h>
#include <filesystems/file_system.h>
#include <gtest/gtest.h>
#include <plans/plan_run.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "f_basic_images.h"
#include "fat12_images.h"
#include "fs_disk.h"
#include "hu_basic_images.h"
#include "kept_images.h"
#include "n88_basic_images.h"
#include "test_files.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Lines;

struct Showcase {
  const char* kind;
  std::function<Bytes()> image;
};

const Showcase kShowcases[] = {
    {"fat12", d88test::Fat12Showcase},
    {"f-basic", d88test::FBasicShowcase},
    {"n88-basic", d88test::N88BasicShowcase},
    {"hu-basic", d88test::HuBasicShowcase},
};

// Each file of the disk as cutting it must give it: the library's reading,
// its plan, and the bytes the plan's runs read, zeros past them.
struct Expected {
  filesystems::Reading reading;
  std::map<std::string, Bytes> files;
  bool faulty = false;
};

Expected ExpectedOf(const Bytes& image) {
  Expected out;
  D88Image reader;
  EXPECT_TRUE(reader.OpenMemory(image.data(), image.size()) && reader.SelectDisk(0));
  out.reading = filesystems::ReadFileSystem(reader);
  const plans::Plan plan = filesystems::PlanOf(out.reading);
  const std::vector<plans::PlannedFile> planned = plans::PlanFiles(reader, plan);
  for (size_t i = 0; i < plan.files.size(); ++i) {
    Bytes bytes(size_t(plan.files[i].length));
    CutPlanned(reader, plan.files[i], planned[i], bytes.data());
    out.files[plan.files[i].path] = bytes;
    out.faulty =
        out.faulty || !plan.files[i].faults.empty() || planned[i].got < plan.files[i].length;
  }
  return out;
}

class Scene {
 public:
  explicit Scene(const Bytes& image) { d88test::WriteFile(File("image.d88"), image); }
  std::string File(const std::string& name) const { return m_dir.path() + "/" + name; }
  // Runs sorak; a put's NEW is kept for the second reader (which reads its
  // FAT12 disks).
  d88test::ProcessResult Sorak(const std::vector<std::string>& args) {
    d88test::ProcessResult result = d88test::RunProcess(SORAK_EXE, args, m_dir.path());
    for (const std::string& arg : args) {
      const std::string made = File(arg.substr(std::min<size_t>(arg.size(), 6)));
      if (result.status == 0 && arg.rfind("--put=", 0) == 0 && fs::exists(fs::u8path(made))) {
        d88test::KeepImageFile("files-process", made);
      }
    }
    return result;
  }
  d88test::ProcessResult Info(const std::vector<std::string>& args) {
    return d88test::RunProcess(D88INFO_EXE, args, m_dir.path());
  }
  // The regular files under `folder`, by their paths below it.
  std::map<std::string, Bytes> Tree(const std::string& folder) const {
    std::map<std::string, Bytes> out;
    const fs::path root = fs::u8path(File(folder));
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      // By its UTF-8 path: a Japanese name opens on Windows too.
      out[fs::relative(entry.path(), root).generic_u8string()] =
          d88test::ReadBytes(entry.path().u8string());
    }
    return out;
  }

 private:
  d88test::TempDir m_dir;
};

TEST(FilesProcess, EachKindsFilesAreCutIntoTheirFoldersAndPutBackByteForByte) {
  for (const Showcase& showcase : kShowcases) {
    SCOPED_TRACE(showcase.kind);
    const Bytes image = showcase.image();
    const Expected expected = ExpectedOf(image);
    ASSERT_TRUE(expected.reading.found);
    EXPECT_STREQ(filesystems::KindName(expected.reading.kind), showcase.kind);
    Scene scene(image);
    const auto cut = scene.Sorak({"--files", "-o", "out", "image.d88"});
    EXPECT_EQ(cut.status, expected.faulty ? 2 : 0) << cut.err;
    EXPECT_EQ(scene.Tree("out"), expected.files);
    for (const filesystems::Entry& entry : expected.reading.entries) {
      if (!entry.isFolder) continue;
      EXPECT_TRUE(fs::is_directory(fs::u8path(scene.File("out/" + entry.path)))) << entry.path;
    }

    // Unchanged files put back give the image itself.
    const auto same = scene.Sorak({"-q", "--files", "-o", "out", "--put=same.d88", "image.d88"});
    EXPECT_EQ(same.status, expected.faulty ? 2 : 0) << same.err;
    EXPECT_EQ(d88test::ReadBytes(scene.File("same.d88")), image);

    // One byte changed in one file changes that byte of the image only,
    // and the file cut again is the edit.
    const std::string edited = expected.files.begin()->first;
    Bytes bytes = expected.files.begin()->second;
    ASSERT_FALSE(bytes.empty());
    bytes[bytes.size() / 2] ^= 0x5A;
    d88test::WriteBytes(scene.File("out/" + edited), bytes);
    const auto put = scene.Sorak({"-q", "--files", "-o", "out", "--put=new.d88", "image.d88"});
    EXPECT_EQ(put.status, expected.faulty ? 2 : 0) << put.err;
    const Bytes made = d88test::ReadBytes(scene.File("new.d88"));
    ASSERT_EQ(made.size(), image.size());
    size_t differ = 0;
    for (size_t i = 0; i < image.size(); ++i) differ += made[i] != image[i] ? 1 : 0;
    EXPECT_EQ(differ, 1u);
    scene.Sorak({"-q", "--files", "-o", "again", "new.d88"});
    std::map<std::string, Bytes> want = expected.files;
    want[edited] = bytes;
    EXPECT_EQ(scene.Tree("again"), want);
  }
}

// DIR's files equal to the disk's are left alone; a dot file is no file
// to add, nor are the image and NEW when they lie in DIR itself.
TEST(FilesProcess, APutLeavesAloneWhatIsUnchangedAndAddsNoDotFileImageOrNew) {
  const Bytes image = kShowcases[0].image();
  Scene scene(image);
  ASSERT_EQ(scene.Sorak({"-q", "--files", "-o", "out", "image.d88"}).status, 0);
  d88test::WriteFile(scene.File("out/.hidden"), Bytes{4});
  const auto same = scene.Sorak({"--files", "-o", "out", "--put=a.d88", "image.d88"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.err.find(".hidden"), std::string::npos) << same.err;
  EXPECT_EQ(d88test::ReadBytes(scene.File("a.d88")), image);
  fs::copy_file(fs::u8path(scene.File("image.d88")), fs::u8path(scene.File("out/image.d88")));
  for (int round = 0; round < 2; ++round) {
    const auto inside = scene.Sorak({"--files", "-o", "out", "--put=out/new.d88", "out/image.d88"});
    EXPECT_EQ(inside.status, 0) << inside.err;
    EXPECT_EQ(inside.out.find("putting ... out/image"), std::string::npos) << inside.out;
    EXPECT_EQ(inside.out.find("putting ... out/new"), std::string::npos) << inside.out;
    EXPECT_EQ(d88test::ReadBytes(scene.File("out/new.d88")), image);
  }
}

// A link or a file where a folder of the disk goes: its files are not
// written (never through the link), the others are.
TEST(FilesProcess, AFolderThatIsALinkOrAFileKeepsItsFilesOut) {
  const Bytes image = d88test::Fat12Showcase();
  const Expected expected = ExpectedOf(image);
  std::map<std::string, Bytes> outside;
  for (const auto& [path, bytes] : expected.files) {
    if (path.compare(0, 5, "DOCS/") != 0) outside[path] = bytes;
  }
  ASSERT_EQ(outside.size() + 2, expected.files.size());
  struct FolderCase {
    const char* what;
    bool link;
    std::string why;
  };
  const FolderCase cases[] = {
      {"a file", false, "out/DOCS is not a folder"},
#ifndef _WIN32
      {"a link to a folder", true, "out/DOCS is a symbolic link"},
#endif
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene(image);
    fs::create_directories(fs::u8path(scene.File("out")));
    fs::create_directories(fs::u8path(scene.File("elsewhere")));
    if (c.link) {
      fs::create_directory_symlink("../elsewhere", fs::u8path(scene.File("out/DOCS")));
    } else {
      d88test::WriteFile(scene.File("out/DOCS"), Bytes{7});
    }
    const auto cut = scene.Sorak({"-q", "--files", "-o", "out", "image.d88"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, Lines("sorak: cannot create out/DOCS/A.TXT: " + c.why + "\n" +
                             "sorak: cannot create out/DOCS/B: " + c.why + "\n"));
    std::map<std::string, Bytes> written = scene.Tree("out");
    if (!c.link) written.erase("DOCS");
    EXPECT_EQ(written, outside);
    EXPECT_TRUE(fs::is_empty(fs::u8path(scene.File("elsewhere"))));
  }
}

// Disk 1 of two, chosen with -d: its own file system, its own files, and
// the put goes back into the image itself.
TEST(FilesProcess, TheChosenDiskIsReadAndPutBackIntoTheImageItself) {
  const Bytes second = d88test::FBasicShowcase();
  const Bytes image = d88test::Concat({d88test::HuBasicShowcase(), second});
  const Expected expected = ExpectedOf(second);
  Scene scene(image);
  const auto listed = scene.Info({"--files", "-d", "1", "image.d88"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out.find("hu-basic"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("\n  file system: f-basic 2d ("), std::string::npos) << listed.out;
  const auto cut = scene.Sorak({"-q", "--files", "-d1", "-o", "out", "image.d88"});
  EXPECT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(scene.Tree("out"), expected.files);

  const std::string edited = expected.files.begin()->first;
  Bytes bytes = expected.files.begin()->second;
  bytes[0] ^= 0x01;
  d88test::WriteBytes(scene.File("out/" + edited), bytes);
  const auto put =
      scene.Sorak({"-q", "--files", "-d1", "-o", "out", "--put=image.d88", "image.d88"});
  EXPECT_EQ(put.status, 0) << put.err;
  const Bytes made = d88test::ReadBytes(scene.File("image.d88"));
  ASSERT_EQ(made.size(), image.size());
  size_t differ = 0;
  for (size_t i = 0; i < image.size(); ++i) differ += made[i] != image[i] ? 1 : 0;
  EXPECT_EQ(differ, 1u);
  // Disk 0 is untouched: its bytes come first.
  const size_t first = image.size() - second.size();
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + std::ptrdiff_t(first), made.begin()));
}

TEST(FilesProcess, D88InfoListsTheFileSystemAndEachFile) {
  for (const Showcase& showcase : kShowcases) {
    SCOPED_TRACE(showcase.kind);
    const Bytes image = showcase.image();
    const Expected expected = ExpectedOf(image);
    Scene scene(image);
    const auto listed = scene.Info({"--files", "image.d88"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(
        listed.out.find(Lines("\n  file system: " + std::string(showcase.kind) + " " +
                              expected.reading.variant + " (" + expected.reading.evidence + ")\n")),
        std::string::npos)
        << listed.out;
    for (const filesystems::Entry& entry : expected.reading.entries) {
      EXPECT_NE(listed.out.find(Lines("\n  \"" + entry.path + "\" " + entry.type)),
                std::string::npos)
          << entry.path;
    }
    EXPECT_NE(listed.out.find(Lines("\n  free: ")), std::string::npos);
    // Read as each other kind, the disk is that kind's or says why not.
    for (const filesystems::Kind kind : filesystems::kKinds) {
      const auto forced =
          scene.Info({"--files", std::string("--fs=") + filesystems::KindName(kind), "image.d88"});
      EXPECT_EQ(forced.status, 0);
      EXPECT_TRUE(forced.out.find("  file system: " + std::string(filesystems::KindName(kind))) !=
                      std::string::npos ||
                  forced.out.find("  file system: none found (" +
                                  std::string(filesystems::KindName(kind)) + ": ") !=
                      std::string::npos)
          << forced.out;
    }
  }
}

}  // namespace
