// Runs the built sorak --put as a process: the worked example, the
// refusals with their exact lines and nothing written, and the ways a put
// must stay whole (NEW as the image, a stream, a full disk, a size limit,
// broken standard output, two puts at once, an image that changes).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "d88_builder.h"
#include "overlap_images.h"
#include "put_run.h"
#include "sorak_outputs.h"
#include "test_files.h"
#include "tool.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using d88test::Bytes;
using d88test::Lines;
using d88test::StandardDisk;
using d88test::StandardTrack;
using sorak_test::ExpectedFiles;
using sorak_test::kNames;

// The bytes expected ahead of the program's own "cannot open" line when the image is missing.
// Written as escapes, they do not depend on the encoding this source is saved in.
const std::string kOpenFailure =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93"
    "\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x2E\n";

// One line for each file, in the order of kNames. The prefix brings its own slash and is empty for
// a put without -o.
std::string Putting(const std::string& prefix) {
  std::string out;
  for (const char* name : kNames) out += "putting ... " + prefix + name + "\n";
  return out;
}

// A folder with the image and its ten files cut into out/.
class Scene {
 public:
  // The files written to out/ are the same whatever image is passed, so a case can pair them with
  // an image that has lost, shortened or overlapping sectors.
  explicit Scene(const Bytes& image) {
    d88test::WriteFile(File("image.d88"), image);
    fs::create_directory(File("out"));
    for (const auto& [name, bytes] : ExpectedFiles())
      d88test::WriteFile(File("out/" + name), bytes);
  }
  std::string File(const std::string& name) const { return m_dir.File(name); }
  const std::string& path() const { return m_dir.path(); }
  // Changes nothing in the Scene; the tests with two threads call it for one Scene at the same
  // time.
  d88test::ProcessResult Sorak(const std::vector<std::string>& args,
                               const d88test::ProcessOptions& options = {}) const {
    return d88test::RunProcess(SORAK_EXE, args, m_dir.path(), options);
  }
  // Names in the folder and in out/ beyond the image, out/ and its ten
  // files, and `expected`: a temporary file left behind shows here.
  std::vector<std::string> Strays(const std::vector<std::string>& expected) const {
    // Names found in out/ carry that prefix, and `expected` is compared with the name in that
    // form. The walk goes no deeper, so a folder such as check is listed by its name alone.
    std::vector<std::string> names;
    for (const std::string& folder : {std::string(), std::string("out/")}) {
      for (const auto& entry : fs::directory_iterator(File(folder))) {
        const std::string leaf = entry.path().filename().string();
        const std::string name = folder + leaf;
        const bool known = name == "image.d88" || name == "out" ||
                           (folder == "out/" && ExpectedFiles().count(leaf) == 1);
        if (!known && std::find(expected.begin(), expected.end(), name) == expected.end()) {
          names.push_back(name);
        }
      }
    }
    return names;
  }
  // Writes the file back at the same length, so a put will not refuse it for its size. at() throws
  // for an offset past the end, which fails the test instead of growing the file.
  void Change(const std::string& name, size_t at, uint8_t value) const {
    Bytes bytes = d88test::ReadFile(File(name));
    bytes.at(at) = value;
    d88test::WriteFile(File(name), bytes);
  }

 private:
  d88test::TempDir m_dir;
};

class PutProcessTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return m_scene.File(name); }
  d88test::ProcessResult Sorak(const std::vector<std::string>& args,
                               const d88test::ProcessOptions& options = {}) {
    return m_scene.Sorak(args, options);
  }
  std::vector<std::string> Strays(const std::vector<std::string>& expected) {
    return m_scene.Strays(expected);
  }

  // Must stay above m_scene: members are initialized in the order of their declaration, and
  // m_scene writes these bytes to image.d88.
  Bytes m_image = StandardDisk(80, 2, 16, 1).Name("PUT").Build();
  Scene m_scene{m_image};
};

// Goes the whole way round: cut, edit, put, then cut the new image. The second cut has to give
// back the ten files as they were edited.
TEST_F(PutProcessTest, CutChangeAByteThenPutAndCutAgain) {
  ASSERT_EQ(Sorak({"-q", "-o", "out", "image.d88"}).status, 0);
  // MUS03 fills track 75, which no other file of the built-in plan touches, so no older copy of
  // this byte in another file competes with the edit.
  m_scene.Change("out/MUS03", 16, 0x42);
  const auto put = Sorak({"-o", "out", "--put=new.d88", "image.d88"});
  EXPECT_EQ(put.status, 0);
  EXPECT_EQ(put.out, Lines(Putting("out/") + "wrote new.d88\n"));
  EXPECT_EQ(put.err, "");
  const Bytes written = d88test::ReadFile(File("new.d88"));
  ASSERT_EQ(written.size(), m_image.size());
  // A single difference over the whole image also rules out a change to its track table or to a
  // sector header.
  size_t differs = 0;
  for (size_t at = 0; at < written.size(); ++at) differs += written[at] != m_image[at] ? 1 : 0;
  EXPECT_EQ(differs, 1u);

  ASSERT_EQ(Sorak({"-q", "-o", "check", "new.d88"}).status, 0);
  for (const char* name : kNames) {
    EXPECT_EQ(d88test::ReadFile(File(std::string("check/") + name)),
              d88test::ReadFile(File(std::string("out/") + name)))
        << name;
  }
  EXPECT_EQ(Strays({"new.d88", "check"}), std::vector<std::string>{});
}

TEST_F(PutProcessTest, UntouchedFilesGiveTheImageBackInEveryForm) {
  // Without -o the files are read from the current folder and named alone.
  for (const auto& [name, bytes] : ExpectedFiles()) d88test::WriteFile(File(name), bytes);
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-o", "out", "--put", "new.d88", "image.d88"}, Putting("out/") + "wrote new.d88\n"},
      {{"--put=new.d88", "image.d88"}, Putting("") + "wrote new.d88\n"},
      {{"-q", "-d", "0", "-o", "out", "image.d88", "--put=new.d88"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Removed so that each form has to make the file itself and cannot pass on the one made before
    // it.
    fs::remove(File("new.d88"));
    const auto result = Sorak(c.args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, Lines(c.out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(d88test::ReadFile(File("new.d88")), m_image);
  }
}

// Each refusal, in a folder of its own: its exact lines, status 1, NEW not
// made, the image and the files as they were, no temporary file left.
TEST(PutRefusals, WriteNothingAndSayWhy) {
  const Bytes image = StandardDisk(80, 2, 16, 1).Build();
  // Track 43 is cylinder 21, head 1, where MUS07 lies. Given an empty list of sectors, it is
  // absent from the image.
  auto noMus07Track = StandardDisk(80, 2, 16, 1);
  noMus07Track.Track(43, {});
  // Index 4 is sector 5 of track 74, in the middle of MUS02. With 100 bytes of data under a size
  // code of 1, it gives the message's "100 of 256".
  auto shortSector = StandardTrack(37, 0, 16, 1);
  shortSector[4].data.resize(100);
  const Bytes shortImage = StandardDisk(80, 2, 16, 1).Track(74, shortSector).Build();
  // Track 71's entry points into track 43's first sector, whose data, like
  // that of each sector after it, starts with a header for MUS08's run.
  auto planted = StandardTrack(21, 1, 16, 1);
  for (int k = 0; k < 16; ++k) {
    // Laid out as a D88 sector header: C, H, R and N, then the sector count 16 in two bytes, low
    // byte first, and in the last two bytes the data size, 0 + 1 * 256 = 256. For k = 0 it reads
    // 35/1/1/1, where MUS08 starts.
    const uint8_t header[16] = {35, 1, uint8_t(k + 1), 1, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    std::copy(header, header + 16, planted[size_t(k)].data.begin());
  }
  auto overlapping = StandardDisk(80, 2, 16, 1).Track(43, planted);
  // The first sector's data begins 16 bytes into the track. A planted sector is 16 + 256 = 272
  // bytes long, the same step as a real one, so the next header read is the one planted in the
  // next sector. Its data covers the other 240 bytes of the real sector's data and then the 16
  // bytes of whatever follows, a header.
  overlapping.TableEntry(71, overlapping.TrackOffset(43) + 16);

  const std::vector<std::string> put = {"-o", "out", "--put=new.d88", "image.d88"};
  // setUp prepares a fresh Scene before the run, and some cases have it replace the image with one
  // of those built above. `out` is empty in each case: a put that is refused may not print a
  // "putting" line first.
  const struct {
    const char* what;
    std::function<void(const Scene&)> setUp;
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {"no file in DIR",
       [](const Scene& s) { fs::create_directory(s.File("empty")); },
       {"-o", "empty", "--put=new.d88", "image.d88"},
       "",
       "sorak: no file to put in empty\nsorak: nothing written to new.d88\n"},
      {"no DIR",
       [](const Scene&) {},
       {"-o", "missing", "--put=new.d88", "image.d88"},
       "",
       "sorak: no file to put in missing\nsorak: nothing written to new.d88\n"},
      {"a wrong size",
       [](const Scene& s) {
         // MUS03 is one byte too long and MUS05 is too short. Both lines are expected, so the
         // check must go on after the first wrong file.
         Bytes longer = ExpectedFiles()["MUS03"];
         longer.push_back(0);
         d88test::WriteFile(s.File("out/MUS03"), longer);
         d88test::WriteFile(s.File("out/MUS05"), Bytes(10, 1));
       },
       put, "",
       "sorak: out/MUS03: 4097 bytes, not 4096\nsorak: out/MUS05: 10 bytes, not 4096\n"
       "sorak: nothing written to new.d88\n"},
      {"an unreadable file",
       [](const Scene& s) {
         // A folder under the file's name: the name exists, so it may not be passed over as an
         // absent file.
         fs::remove(s.File("out/MUS04"));
         fs::create_directory(s.File("out/MUS04"));
       },
       put, "",
       "sorak: cannot read out/MUS04: Is a directory\nsorak: nothing written to new.d88\n"},
      {"a sector missing",
       [&](const Scene& s) { d88test::WriteFile(s.File("image.d88"), noMus07Track.Build()); }, put,
       "",
       "sorak: out/MUS07: sector 21/1/1/1 not found: track 43 is absent\n"
       "sorak: nothing written to new.d88\n"},
      {"a sector cut short",
       [&](const Scene& s) { d88test::WriteFile(s.File("image.d88"), shortImage); }, put, "",
       "sorak: out/MUS02: sector 37/0/5/1 holds only 100 of 256 bytes\n"
       "sorak: nothing written to new.d88\n"},
      {"overlapping spans",
       [&](const Scene& s) { d88test::WriteFile(s.File("image.d88"), overlapping.Build()); }, put,
       "",
       "sorak: out/MUS07: sector 21/1/1/1 overlaps the image's headers or another sector\n"
       "sorak: out/MUS08: sector 35/1/1/1 overlaps the image's headers or another sector\n"
       "sorak: nothing written to new.d88\n"},
      {"a sector inside another record's data",
       [&](const Scene& s) { d88test::WriteFile(s.File("image.d88"), d88test::FlippedSizeBit()); },
       put, "",
       "sorak: out/MUS00: sector 39/0/13/1 overlaps the data of sector 229/229/229/229 of track "
       "73\n"
       "sorak: out/MUS01: sector 39/1/1/1 overlaps the data of sector 229/229/229/229 of track 73\n"
       "sorak: out/MUS02: sector 37/0/1/1 overlaps the data of sector 229/229/229/229 of track 73\n"
       "sorak: out/MUS03: sector 37/1/1/1 overlaps the data of sector 229/229/229/229 of track 73\n"
       "sorak: out/MUS04: sector 38/0/1/1 overlaps the data of sector 229/229/229/229 of track 73\n"
       "sorak: out/MUS05: sector 38/1/1/1 overlaps the data of sector 229/229/229/229 of track 73\n"
       "sorak: out/MUS06: sector 39/0/1/1 overlaps the data of sector 229/229/229/229 of track 73\n"
       "sorak: nothing written to new.d88\n"},
      {"DIR a file",
       [](const Scene& s) { d88test::WriteFile(s.File("plain"), Bytes{1}); },
       {"-o", "plain", "--put=new.d88", "image.d88"},
       "",
       "sorak: cannot use plain: Not a directory\nsorak: nothing written to new.d88\n"},
      {"NEW one of the inputs",
       [](const Scene&) {},
       {"-o", "out", "--put=out/MUS03", "image.d88"},
       "",
       "sorak: out/MUS03 is also the input file out/MUS03\nsorak: nothing written to out/MUS03\n"},
      {"NEW a folder", [](const Scene& s) { fs::create_directory(s.File("new.d88")); }, put, "",
       "sorak: cannot create new.d88: Is a directory\nsorak: nothing written to new.d88\n"},
      {"NEW in a folder that is not there",
       [](const Scene&) {},
       {"-o", "out", "--put=nowhere/new.d88", "image.d88"},
       "",
       "sorak: cannot create nowhere/new.d88: No such file or directory\n"
       "sorak: nothing written to nowhere/new.d88\n"},
      {"the image missing",
       [](const Scene&) {},
       {"-o", "out", "--put=new.d88", "missing.d88"},
       "",
       kOpenFailure + "sorak: cannot open missing.d88: No such file or directory\n"
                      "sorak: nothing written to new.d88\n"},
      {"no disk of that number",
       [](const Scene&) {},
       {"-d", "1", "-o", "out", "--put=new.d88", "image.d88"},
       "",
       "sorak: image.d88: no disk 1, the image holds 1\nsorak: nothing written to new.d88\n"},
      {"NEW standard output",
       [](const Scene&) {},
       {"-o", "out", "--put=-", "image.d88"},
       "",
       "sorak: the new image cannot be standard output; name a file (./- for one called -)\n"},
#ifndef _WIN32
      {"NEW a symbolic link",
       [](const Scene& s) {
         // The link leads to a plain file that could be replaced, yet NEW is refused for being a
         // link at all.
         d88test::WriteFile(s.File("old.d88"), Bytes{1, 2, 3});
         fs::create_symlink("old.d88", s.File("new.d88"));
       },
       put, "",
       "sorak: cannot create new.d88: Is a symbolic link\nsorak: nothing written to new.d88\n"},
      {"NEW a hard link to an input",
       [](const Scene& s) { fs::create_hard_link(s.File("out/MUS08"), s.File("new.d88")); }, put,
       "", "sorak: new.d88 is also the input file out/MUS08\nsorak: nothing written to new.d88\n"},
      {"an input a dangling link",
       [](const Scene& s) {
         // The name is there although its target is not, so the put is refused. A file missing
         // altogether gets a note and its sectors stay, as the test of notes below shows.
         fs::remove(s.File("out/DRIVER"));
         fs::create_symlink("gone", s.File("out/DRIVER"));
       },
       put, "",
       "sorak: cannot read out/DRIVER: No such file or directory\n"
       "sorak: nothing written to new.d88\n"},
      {"an input a FIFO",
       [](const Scene& s) {
         // Opening a FIFO for reading normally waits for a writer, and there is none here. The
         // program has to tell what it is without that wait, or the run would hang.
         fs::remove(s.File("out/MUS06"));
         ASSERT_EQ(mkfifo(s.File("out/MUS06").c_str(), 0600), 0);
       },
       put, "", "sorak: cannot read out/MUS06: Is a FIFO\nsorak: nothing written to new.d88\n"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A Scene for each case, since the set-ups remove and replace files that other cases need.
    const Scene scene(image);
    c.setUp(scene);
    // Read after setUp, because several cases put another image in place.
    const Bytes before = d88test::ReadFile(scene.File("image.d88"));
    // symlink_status looks at the name itself and does not follow a link. Some set-ups make
    // new.d88 themselves, so the later check asks that its presence is unchanged, not that it is
    // absent.
    const bool newThere = fs::exists(fs::symlink_status(scene.File("new.d88")));
    const Bytes mus03 = d88test::ReadFile(scene.File("out/MUS03"));
    const auto result = scene.Sorak(c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, Lines(c.out));
    EXPECT_EQ(result.err, Lines(c.err));
    EXPECT_EQ(d88test::ReadFile(scene.File("image.d88")), before);
    EXPECT_EQ(d88test::ReadFile(scene.File("out/MUS03")), mus03);
    EXPECT_EQ(fs::exists(fs::symlink_status(scene.File("new.d88"))), newThere);
    // The list holds names that set-ups make, and new.d88, which is checked above. "missing" and
    // "nowhere" are not in it, so a folder created for a refused put would show.
    EXPECT_EQ(scene.Strays({"empty", "new.d88", "old.d88", "plain"}), std::vector<std::string>{});
  }
}

TEST_F(PutProcessTest, NotesAndMarkedSectorsAndWhatQuietLeavesOut) {
  auto marked = StandardTrack(37, 1, 16, 1);
  // Index 2 is sector 3 of track 75, inside MUS03's run. The message below names this status
  // data-crc.
  marked[2].status = 0xB0;
  d88test::WriteFile(File("image.d88"), StandardDisk(80, 2, 16, 1).Track(75, marked).Build());
  fs::remove(File("out/MUS04"));
  const std::string marks =
      "sorak: out/MUS03: sector 37/1/3/1 is marked data-crc; written as stored\n";
  const auto loud = Sorak({"-o", "out", "--put=new.d88", "image.d88"});
  EXPECT_EQ(loud.status, 2);
  std::string out = Putting("out/");
  // An absent file gets a note and no progress line, so its line is taken out of the full list.
  out.erase(out.find("putting ... out/MUS04\n"), std::string("putting ... out/MUS04\n").size());
  EXPECT_EQ(loud.out, Lines(out + "wrote new.d88\n"));
  EXPECT_EQ(loud.err,
            Lines(marks + "sorak: note: out/MUS04 not found; its sectors left as they are\n"));
  // Quiet drops the progress lines and the note but keeps the marked sector, and the status stays
  // 2. This run also has to replace the new.d88 that the loud one made.
  const auto quiet = Sorak({"-q", "-o", "out", "--put=new.d88", "image.d88"});
  EXPECT_EQ(quiet.status, 2);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, Lines(marks));
  // The files put match the data already in the image, so the result must equal it in each byte,
  // the 0xB0 status included.
  EXPECT_EQ(d88test::ReadFile(File("new.d88")), d88test::ReadFile(File("image.d88")));
}

TEST_F(PutProcessTest, NewMayBeTheImageItself) {
  // The last byte of DRIVER, which is 24576 bytes long, to show that the end of its longest run
  // lands in the right place.
  m_scene.Change("out/DRIVER", 24575, 0x99);
  const auto result = Sorak({"-q", "-o", "out", "--put=image.d88", "image.d88"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  Bytes expected = m_image;
  // DRIVER's six tracks of 4096 bytes start at track 2 and end with track 7. There 15 sectors of
  // 16 + 256 = 272 bytes come first, then the last sector's 16-byte header, then byte 255 of its
  // data.
  const size_t last = StandardDisk(80, 2, 16, 1).TrackOffset(7) + 15 * 272 + 16 + 255;
  expected[last] = 0x99;
  EXPECT_EQ(d88test::ReadFile(File("image.d88")), expected);
  EXPECT_EQ(Strays({}), std::vector<std::string>{});
}

TEST_F(PutProcessTest, AnImageFromAStreamIsPutAsAFileIs) {
  // A pipe gives its bytes once and cannot be read again from the start, so the put has to work
  // from what it took in the first time.
  d88test::ProcessOptions pipe;
  pipe.stdinPipe = true;
  pipe.stdinData.assign(m_image.begin(), m_image.end());
  const auto result = Sorak({"-q", "-o", "out", "--put=new.d88", "-"}, pipe);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(d88test::ReadFile(File("new.d88")), m_image);
}

#ifndef _WIN32
TEST_F(PutProcessTest, FailedWritesKeepTheOldNewAndFailedProgressOutputDoesNot) {
  d88test::WriteFile(File("new.d88"), Bytes{7, 7, 7});
  d88test::ProcessOptions limited;
  // 64 KiB, where the image takes about 681 KiB, so the write fails part of the way through. For
  // NEW to keep its three old bytes, the new content cannot be written straight over them.
  limited.fileSizeLimit = 65536;
  const auto tooLarge = Sorak({"-q", "-o", "out", "--put=new.d88", "image.d88"}, limited);
  EXPECT_EQ(tooLarge.status, 1);
  EXPECT_EQ(tooLarge.err,
            "sorak: cannot write new.d88: File too large\nsorak: nothing written to new.d88\n");
  EXPECT_EQ(d88test::ReadFile(File("new.d88")), (Bytes{7, 7, 7}));
  // What was written before the failure must be gone too, under whatever name it had.
  EXPECT_EQ(Strays({"new.d88"}), std::vector<std::string>{});

  // Standard output that cannot be written: NEW is written all the same.
  if (!fs::exists("/dev/full")) return;
  d88test::ProcessOptions full;
  full.stdoutFile = "/dev/full";
  const auto result = Sorak({"-o", "out", "--put=new.d88", "image.d88"}, full);
  // Status 1 does not mean here that NEW is missing: the image is complete, and what failed is the
  // report of it. So no "nothing written" line follows.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "sorak: cannot write standard output: No space left on device\n");
  EXPECT_EQ(d88test::ReadFile(File("new.d88")), m_image);
}

TEST_F(PutProcessTest, NewOnAFullFileSystemKeepsItsOldContent) {
  // The test mounts a file system of its own, so an ordinary user's run skips it.
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  d88test::TempDir mountPoint;
  // 256 KiB have room for the old content of 100000 bytes but not for an image of about 681 KiB.
  if (mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  // Declared after mountPoint and so destroyed before it: the file system is unmounted before the
  // folder's own clean-up, even if an exception leaves the test early.
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{mountPoint.path()};
  const std::string target = mountPoint.File("new.d88");
  // Written after the mount; before it, the file would land in the folder beneath and be hidden.
  d88test::WriteFile(target, Bytes(100000, 0x4E));
  const auto result = Sorak({"-o", "out", "--put=" + target, "image.d88"});
  EXPECT_EQ(result.status, 1);
  // Nothing was put: no line says so.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "sorak: cannot write " + target +
                            ": No space left on device\nsorak: nothing written to " + target +
                            "\n");
  EXPECT_EQ(d88test::ReadFile(target), Bytes(100000, 0x4E));
  // One entry, new.d88 itself: no partial file is left on the full file system.
  EXPECT_EQ(std::distance(fs::directory_iterator(mountPoint.path()), fs::directory_iterator()), 1);
}

TEST_F(PutProcessTest, TwoPutsToOneNewLeaveOneOfTheirImagesWhole) {
  // Different edits, so that either result can be told apart.
  fs::create_directory(File("other"));
  for (const auto& [name, bytes] : ExpectedFiles()) {
    d88test::WriteFile(File("other/" + name), bytes);
  }
  // Byte 0 of MUS01 also lies in MUS00's run, which reaches track 79 after four sectors of track
  // 78. The file MUS00 keeps the old byte, and the put must still bring out the edit made in
  // MUS01.
  m_scene.Change("out/MUS01", 0, 0x01);
  m_scene.Change("other/MUS01", 0, 0x02);
  for (int round = 0; round < 5; ++round) {
    d88test::ProcessResult first, second;
    // Each thread fills a result of its own, read after both joins. Both runs must succeed, since
    // they write to new.d88 and the image they read stays as it is.
    std::thread a([&] { first = Sorak({"-q", "-o", "out", "--put=new.d88", "image.d88"}); });
    std::thread b([&] { second = Sorak({"-q", "-o", "other", "--put=new.d88", "image.d88"}); });
    a.join();
    b.join();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    const Bytes written = d88test::ReadFile(File("new.d88"));
    // Track 79 holds MUS01 from its first sector; 16 skips that sector's header to reach the
    // edited byte.
    const size_t at = StandardDisk(80, 2, 16, 1).TrackOffset(79) + 16;
    ASSERT_EQ(written.size(), m_image.size());
    EXPECT_TRUE(written[at] == 0x01 || written[at] == 0x02);
    // With the one edited byte set back, the rest must equal the image, so a mixture of two
    // half-written files cannot pass.
    Bytes rest = written;
    rest[at] = m_image[at];
    EXPECT_EQ(rest, m_image);
  }
  EXPECT_EQ(Strays({"new.d88", "other"}), std::vector<std::string>{});
}

// Pairs of puts into the image itself, at once, the image named as `image`
// ("image.d88", or "-" with standard input that file). Each run puts one
// file of its own (the others absent, so their sectors stay as the run found
// them): a run that succeeds must find its edit in the image, whichever ran
// first; a run that read the image before the other replaced it must say so
// and write nothing. Returns the runs refused.
int PairedPutsLoseNoEdit(const Scene& scene, const Bytes& image, const std::string& shown,
                         int rounds) {
  const auto files = ExpectedFiles();
  const auto disk = StandardDisk(80, 2, 16, 1);
  const size_t mus01 = disk.TrackOffset(79) + 16 + 7;  // 39/1/1, byte 7
  const size_t mus02 = disk.TrackOffset(74) + 16 + 9;  // 37/0/1, byte 9
  // The two folders hold one file each, on tracks 79 and 74, so the edits do not touch and both
  // can be in the image after a round where neither run was refused.
  fs::create_directories(scene.File("one"));
  fs::create_directories(scene.File("two"));
  const std::string changed = "sorak: " + shown +
                              " changed while it was read; run again\nsorak: nothing written to "
                              "image.d88\n";
  d88test::ProcessOptions options;
  // With "-" each run gets image.d88 opened as its standard input, and goes on reading that open
  // file while the other run may put a new one under the name.
  if (shown == "-") options.stdinFile = scene.File("image.d88");
  int refused = 0;
  for (int round = 0; round < rounds; ++round) {
    // Each round starts from the same image, so an edit found afterwards comes from this round's
    // runs and not from an earlier one.
    d88test::WriteFile(scene.File("image.d88"), image);
    Bytes one = files.at("MUS01");
    // The value moves with the round. In 100 rounds it goes up to 0x11 + 99 = 0x74, and the other
    // run's to 0x21 + 99 = 0x84, so neither wraps round in a byte.
    one.at(7) = uint8_t(0x11 + round);
    d88test::WriteFile(scene.File("one/MUS01"), one);
    Bytes two = files.at("MUS02");
    two.at(9) = uint8_t(0x21 + round);
    d88test::WriteFile(scene.File("two/MUS02"), two);
    d88test::ProcessResult first, second;
    std::thread a([&] {
      first = scene.Sorak({"-q", "-o", "one", "--put=image.d88", shown}, options);
    });
    std::thread b([&] {
      second = scene.Sorak({"-q", "-o", "two", "--put=image.d88", shown}, options);
    });
    a.join();
    b.join();
    const Bytes written = d88test::ReadFile(scene.File("image.d88"));
    EXPECT_EQ(written.size(), image.size());
    // The offsets below are valid for an image of full size; the loop ends here so as not to index
    // past a shorter one.
    if (written.size() != image.size()) break;
    // Pairs each run with the place and the value of its edit. Status 0 obliges the edit to be
    // there; any other outcome must be status 1 with the "changed" message.
    for (const auto& [run, at, value] :
         {std::make_tuple(&first, mus01, one.at(7)), std::make_tuple(&second, mus02, two.at(9))}) {
      if (run->status == 0) {
        EXPECT_EQ(written[at], value)
            << "round " << round << ": a put that said it wrote lost its edit";
      } else {
        ++refused;
        EXPECT_EQ(run->status, 1);
        EXPECT_EQ(run->err, changed);
      }
    }
    // A run is refused because the other one replaced the image, so at least one of the two must
    // have succeeded.
    EXPECT_TRUE(first.status == 0 || second.status == 0);
  }
  return refused;
}

TEST_F(PutProcessTest, TwoPutsIntoTheImageItselfLoseNoEditSilently) {
  // The number refused is not looked at: it depends on timing, and the function itself checks that
  // no edit is lost.
  PairedPutsLoseNoEdit(m_scene, m_image, "image.d88", 5);
}

TEST_F(PutProcessTest, TwoPutsThroughStandardInputIntoTheImageLoseNoEdit) {
  // No name of standard input's image to look at again, and a rename over
  // image.d88 leaves the file that standard input holds as it was.
  const int refused = PairedPutsLoseNoEdit(m_scene, m_image, "-", 100);
  // 100 rounds of two runs each. The count is printed and not checked, as it varies with how the
  // two processes happen to overlap.
  std::printf("refused %d of 200 runs\n", refused);
}

// Standard input as a file, for the length of one test: the file at path.
class StandardInputFrom {
 public:
  // Keeps a duplicate of the original descriptor 0, so that the destructor can put it back for the
  // tests that follow in this process.
  explicit StandardInputFrom(const std::string& path) : m_saved(dup(0)) {
    const int fd = open(path.c_str(), O_RDONLY);
    // Descriptor 0 now refers to the open file by itself, so fd can be closed without closing
    // standard input.
    dup2(fd, 0);
    close(fd);
  }
  ~StandardInputFrom() {
    // Putting the saved descriptor back on 0 also closes the file that stood there.
    dup2(m_saved, 0);
    close(m_saved);
  }
  // A copy would close the same saved descriptor a second time.
  StandardInputFrom(const StandardInputFrom&) = delete;
  StandardInputFrom& operator=(const StandardInputFrom&) = delete;

 private:
  int m_saved;
};

TEST_F(PutProcessTest, StandardInputThatChangesWhileItIsReadWritesNothing) {
  const std::string path = File("image.d88");
  const std::string target = File("new.d88");
  const std::string folder = File("out");
  // "as it was" is the control: without it, an ImageChanged that answered true every time would
  // pass.
  const struct {
    const char* what;
    std::function<void()> change;
    bool changed;
  } cases[] = {
      {"as it was", [] {}, false},
      {"grown", [&] { d88test::WriteFile(path, Bytes(m_image.size() + 1, 0x01)); }, true},
      {"replaced by a rename",
       [&] {
         // The new file has the same bytes and the same length, and descriptor 0 still refers to
         // the old one. It must count as changed all the same, so comparing size or content is not
         // enough.
         d88test::WriteFile(path + ".new", m_image);
         fs::rename(path + ".new", path);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The last argument of OpenImage is tried both ways, and ImageChanged must give the same
    // answer for either.
    for (const bool put : {false, true}) {
      d88test::WriteFile(path, m_image);
      // Opened after the image is written again, so it refers to the file now at path and reads
      // from its start, whatever the case before did.
      StandardInputFrom input(path);
      cli::ImageSource source;
      int error = 0;
      static D88Image image;
      ASSERT_EQ(cli::OpenImage(image, "-", &source, &error, put), cli::ImageOpen::kOk);
      // The change falls between the reading of the image and the put, a moment that the tests
      // with two processes can meet only by chance.
      c.change();
      EXPECT_EQ(cli::ImageChanged("-", source), c.changed);
      // RunPut follows only where it must refuse; an unchanged image ends the check here.
      if (!put || !c.changed) continue;
      RunOptions options;
      options.image = "-";
      options.outputDir = folder.c_str();
      options.quiet = true;
      testing::internal::CaptureStderr();
      const int status = RunPut(image, source, options, target.c_str());
      EXPECT_EQ(status, 1);
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "sorak: - changed while it was read; run again\nsorak: nothing written to " +
                    target + "\n");
      EXPECT_FALSE(fs::exists(target));
    }
  }
}
#endif

// The same rule for an image named by its path. Unlike the tests with descriptors, this one is
// built on Windows too.
TEST_F(PutProcessTest, AnImageThatChangesWhileItIsReadWritesNothing) {
  const std::string path = File("image.d88");
  const std::string folder = File("out");
  const std::string target = File("new.d88");
  cli::ImageSource source;
  int error = 0;
  static D88Image image;
  ASSERT_EQ(cli::OpenImage(image, path.c_str(), &source, &error, true), cli::ImageOpen::kOk);
  Bytes longer = m_image;
  // One byte more than was read is enough; the first part of the file stays as it was.
  longer.push_back(0x01);
  d88test::WriteFile(path, longer);
  RunOptions options;
  options.image = path.c_str();
  options.outputDir = folder.c_str();
  options.quiet = true;
  testing::internal::CaptureStderr();
  // RunPut gets the source filled in when the image was opened, and has to hold it against the
  // file as it is now before it leaves anything under the target's name.
  const int status = RunPut(image, source, options, target.c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  // Captured in-process, where no text stream turns the line end into CR LF.
  EXPECT_EQ(err, "sorak: " + path +
                     " changed while it was read; run again\nsorak: nothing written to " + target +
                     "\n");
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
