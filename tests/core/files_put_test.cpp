// The put of a disk's own files in-process: on a blank disk of every kind
// and variant, files added, grown, shrunk and deleted, each put read back
// file for file; what the put frees counted before what it takes; files of
// the same length put into their sectors byte for byte; the refusals, each
// writing nothing; a dry run; and many puts in a row against a model.
#include <core/files_put.h>
#include <core/make.h>
#include <core/run.h>
#include <d88reader/d88_image.h>
#include <filesystems/edit.h>
#include <filesystems/file_system.h>
#include <gtest/gtest.h>
#include <plans/plan_run.h>
#include <words/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fat12_images.h"
#include "kept_images.h"

namespace {

using Bytes = std::vector<uint8_t>;
using filesystems::Kind;
using Files = std::map<std::string, Bytes>;

Bytes Blank(Kind kind, const std::string& variant) {
  make::Geometry geometry;
  std::string fault;
  EXPECT_TRUE(make::ParseGeometry(variant.c_str(), &geometry, &fault)) << fault;
  auto reader = std::make_unique<D88Image>();
  const make::Made made = make::MakeBlankFileSystem(*reader, geometry, make::Header(), kind);
  EXPECT_TRUE(made.ok) << variant;
  return made.bytes;
}

// Bytes that differ from file to file and from byte to byte.
Bytes Content(size_t length, uint32_t seed) {
  Bytes bytes(length);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 16);
  }
  return bytes;
}

// What reading the image gives: the kind found, each file as cutting
// gives it, and the free space.
struct Read {
  bool found = false;
  Kind kind = Kind::kFat12;
  bool sizesFromSectors = false;
  Files files;
  int64_t freeClusters = 0;
};

Read ReadBack(const Bytes& image) {
  Read out;
  auto reader = std::make_unique<D88Image>();
  if (!reader->OpenMemory(image.data(), image.size()) || !reader->SelectDisk(0)) return out;
  const filesystems::Reading reading = filesystems::ReadFileSystem(*reader);
  out.found = reading.found;
  out.kind = reading.kind;
  out.freeClusters = reading.freeClusters;
  const plans::Plan plan = filesystems::PlanOf(reading);
  const std::vector<plans::PlannedFile> planned = plans::PlanFiles(*reader, plan);
  for (size_t i = 0; i < plan.files.size(); ++i) {
    Bytes bytes(size_t(plan.files[i].length));
    CutPlanned(*reader, plan.files[i], planned[i], bytes.data());
    out.files[plan.files[i].path] = bytes;
  }
  for (const filesystems::Entry& entry : reading.entries) {
    if (entry.sizeFrom == filesystems::SizeFrom::kSectors) out.sizesFromSectors = true;
  }
  return out;
}

// A file read back holds what was put: exactly, or on a kind whose sizes
// are its sectors', then zeros.
::testing::AssertionResult Holds(const Bytes& got, const Bytes& want) {
  if (got.size() < want.size() || !std::equal(want.begin(), want.end(), got.begin()) ||
      !std::all_of(got.begin() + std::ptrdiff_t(want.size()), got.end(),
                   [](uint8_t b) { return b == 0; })) {
    return ::testing::AssertionFailure()
           << got.size() << " bytes read back for " << want.size() << " put";
  }
  return ::testing::AssertionSuccess();
}

struct Outcome {
  PutResult result;
  Bytes image;  // the bytes after the call
  std::string text;
};

FilesPutRequest Request() {
  FilesPutRequest request;
  request.put.image = "image.d88";
  request.put.newImage = "new.d88";
  request.put.folder = ".";
  return request;
}

Outcome PutFiles(const Bytes& image, const Files& host,
                 const FilesPutRequest& request = Request()) {
  Outcome out;
  out.image = image;
  std::vector<HostFile> files;
  for (const auto& [path, bytes] : host) {
    HostFile file;
    file.path = path;
    file.shown = path;
    file.size = int64_t(bytes.size());
    file.bytes = ByteSpan{bytes.data(), bytes.size()};
    file.time = 1700000000;
    files.push_back(file);
  }
  auto reader = std::make_unique<D88Image>();
  EXPECT_TRUE(reader->OpenMemory(out.image.data(), out.image.size()));
  out.result = PutDiskFiles(*reader, out.image.data(), out.image.size(), files, request);
  for (const Line& line : out.result.lines) out.text += line.text + "\n";
  // Every FAT12 disk a put writes is read by a second reader after the tests.
  if (out.result.ready && ReadBack(out.image).kind == Kind::kFat12) {
    d88test::KeepImage("files-put", out.image);
  }
  return out;
}

struct Variant {
  Kind kind;
  std::string name;
};

std::vector<Variant> EveryVariant() {
  std::vector<Variant> out;
  for (Kind kind : filesystems::kKinds) {
    for (const std::string& name : filesystems::FormatVariants(kind)) out.push_back({kind, name});
  }
  return out;
}

bool HasFolders(Kind kind) { return kind == Kind::kFat12 || kind == Kind::kHuBasic; }

TEST(FilesPut, EveryKindTakesNewFilesGrowsShrinksAndDeletesThem) {
  for (const Variant& v : EveryVariant()) {
    SCOPED_TRACE(std::string(filesystems::KindName(v.kind)) + " " + v.name);
    const Bytes blank = Blank(v.kind, v.name);
    const int64_t empty = ReadBack(blank).freeClusters;
    Files want = {{"ALPHA", Content(3000, 1)}, {"BETA", Content(1, 2)}};
    if (HasFolders(v.kind)) want["SUB/GAMMA"] = Content(700, 3);
    const Outcome added = PutFiles(blank, want);
    ASSERT_TRUE(added.result.ready) << added.text;
    EXPECT_EQ(added.result.status, 0);
    EXPECT_NE(added.text.find("putting ... ALPHA: added, "), std::string::npos) << added.text;
    Read read = ReadBack(added.image);
    ASSERT_TRUE(read.found);
    EXPECT_EQ(read.kind, v.kind);
    ASSERT_EQ(read.files.size(), want.size());
    for (const auto& [path, bytes] : want) EXPECT_TRUE(Holds(read.files[path], bytes)) << path;

    // ALPHA grows past its clusters, BETA shrinks to one other byte and
    // GAMMA leaves; what is left reads back, the rest as it was.
    const Files changes = {{"ALPHA", Content(9000, 4)}, {"BETA", Content(1, 5)}};
    FilesPutRequest request = Request();
    if (HasFolders(v.kind)) request.deletes = {"SUB/GAMMA", "SUB"};
    const Outcome changed = PutFiles(added.image, changes, request);
    ASSERT_TRUE(changed.result.ready) << changed.text;
    EXPECT_NE(changed.text.find("putting ... ALPHA: grown from "), std::string::npos)
        << changed.text;
    read = ReadBack(changed.image);
    EXPECT_EQ(read.files.size(), 2u);
    for (const auto& [path, bytes] : changes) EXPECT_TRUE(Holds(read.files[path], bytes)) << path;
    EXPECT_NE(changed.text.find("free: " + image_words::Grouped(read.freeClusters) + " clusters"),
              std::string::npos)
        << changed.text;

    // Everything deleted gives the empty disk's free space back.
    request = Request();
    request.deletes = {"ALPHA", "BETA"};
    const Outcome emptied = PutFiles(changed.image, {}, request);
    ASSERT_TRUE(emptied.result.ready) << emptied.text;
    read = ReadBack(emptied.image);
    EXPECT_TRUE(read.files.empty());
    EXPECT_EQ(read.freeClusters, empty);
  }
}

// The put deletes and shrinks before it grows or adds, so that the room
// they free is there; the first change that still finds none is refused
// with the clusters it needs and those left, and nothing is written.
TEST(FilesPut, WhatThePutFreesIsCountedBeforeWhatItTakes) {
  const Bytes blank = Blank(Kind::kFat12, "2hd");
  const int64_t free = ReadBack(blank).freeClusters;  // of 1,024 bytes
  const Files full = {{"A", Content(size_t(free - 100) * 1024, 1)}, {"B", Content(90 * 1024, 2)}};
  const Outcome filled = PutFiles(blank, full);
  ASSERT_TRUE(filled.result.ready) << filled.text;
  ASSERT_EQ(ReadBack(filled.image).freeClusters, 10);

  // A grows by 95 clusters and B shrinks to one: A comes first by its
  // path, but B's 89 freed clusters are counted before it.
  const Files grow = {{"A", Content(size_t(free - 5) * 1024, 3)}, {"B", Content(1, 4)}};
  const Outcome grown = PutFiles(filled.image, grow);
  ASSERT_TRUE(grown.result.ready) << grown.text;
  EXPECT_EQ(grown.text.find("putting ... B: shrunk"), 0u) << grown.text;
  EXPECT_EQ(ReadBack(grown.image).freeClusters, 4);

  // A deleted file's room is a new one's.
  FilesPutRequest request = Request();
  request.deletes = {"A"};
  const Outcome swapped =
      PutFiles(grown.image, {{"C", Content(size_t(free - 2) * 1024, 5)}}, request);
  ASSERT_TRUE(swapped.result.ready) << swapped.text;
  EXPECT_EQ(swapped.text.find("deleting ... A: "), 0u) << swapped.text;

  const Outcome refused =
      PutFiles(grown.image, {{"C", Content(10 * 1024, 6)}, {"D", Content(7, 7)}});
  EXPECT_FALSE(refused.result.ready);
  EXPECT_EQ(refused.result.status, 1);
  EXPECT_EQ(
      refused.text,
      "sorak: C: needs 10 clusters, the disk has 4 free\nsorak: nothing written to new.d88\n");
  EXPECT_EQ(refused.image, grown.image);
}

// A file of the same length with other bytes goes into the sectors it is
// cut from: only the bytes that differ change, the rest of its last sector
// too; a file equal to the disk's is left alone and said so.
TEST(FilesPut, AFileOfTheSameLengthChangesOnlyItsChangedBytes) {
  for (const Variant& v : EveryVariant()) {
    SCOPED_TRACE(std::string(filesystems::KindName(v.kind)) + " " + v.name);
    const Outcome added = PutFiles(Blank(v.kind, v.name), {{"ONE", Content(1500, 1)}});
    ASSERT_TRUE(added.result.ready) << added.text;
    const Files read = ReadBack(added.image).files;
    Bytes edited = read.at("ONE");
    const Outcome same = PutFiles(added.image, {{"ONE", edited}});
    ASSERT_TRUE(same.result.ready) << same.text;
    EXPECT_EQ(same.text.substr(0, same.text.find('\n')), "putting ... ONE: unchanged");
    EXPECT_EQ(same.image, added.image);
    edited[1000] ^= 0x5A;
    const Outcome rewritten = PutFiles(added.image, {{"ONE", edited}});
    ASSERT_TRUE(rewritten.result.ready) << rewritten.text;
    EXPECT_EQ(
        rewritten.text.substr(0, rewritten.text.find('\n')),
        "putting ... ONE: rewritten, " + image_words::Grouped(int64_t(edited.size())) + " bytes");
    size_t differ = 0;
    for (size_t i = 0; i < added.image.size(); ++i) differ += rewritten.image[i] != added.image[i];
    EXPECT_EQ(differ, 1u);
  }
}

TEST(FilesPut, RefusalsSayWhyAndWriteNothing) {
  const Bytes blank = Blank(Kind::kFat12, "2hd");
  const Outcome base =
      PutFiles(blank, {{"README.TXT", Content(100, 1)}, {"SUB/X.BIN", Content(9, 2)}});
  ASSERT_TRUE(base.result.ready) << base.text;
  Bytes protectedImage = base.image;
  protectedImage[0x1A] = 0x10;
  struct Case {
    const char* what;
    Bytes image;
    Files host;
    std::vector<std::string> deletes;
    bool force;
    std::string first;  // the first line
  };
  const Case cases[] = {
      {"a write-protected disk",
       protectedImage,
       {{"NEW.TXT", Content(5, 3)}},
       {},
       false,
       "sorak: image.d88: disk 0 is write-protected; --force writes it anyway"},
      {"a delete not on the disk",
       base.image,
       {},
       {"GONE.TXT"},
       false,
       "sorak: --delete=GONE.TXT: no such file on the disk"},
      {"a delete DIR also holds",
       base.image,
       {{"README.TXT", Content(4, 4)}},
       {"README.TXT"},
       false,
       "sorak: --delete=README.TXT: README.TXT is there to put (a file deleted and put at once)"},
      {"a folder's delete with a file for it in DIR",
       base.image,
       {{"SUB/Y.BIN", Content(4, 5)}},
       {"SUB/X.BIN", "SUB"},
       false,
       "sorak: --delete=SUB: SUB/Y.BIN is there to put (a file deleted and put at once)"},
      {"a file where the disk has a folder",
       base.image,
       {{"SUB", Content(4, 6)}},
       {},
       false,
       "sorak: SUB: the disk holds a folder of that name"},
      {"a name too long",
       base.image,
       {{"TOOLONGNAME.TXT", Content(4, 7)}},
       {},
       false,
       "sorak: TOOLONGNAME.TXT: TOOLONGNAME.TXT cannot be stored: too long: at most 8 bytes and "
       "3 of extension"},
      {"a folder that is not empty",
       base.image,
       {},
       {"SUB"},
       false,
       "sorak: SUB: the folder is not empty"},
      {"two of DIR's files for one of the disk's",
       base.image,
       {{"readme.txt", Content(4, 8)}, {"Readme.txt", Content(5, 9)}},
       {},
       false,
       "sorak: Readme.txt and readme.txt give one name on the disk: README.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FilesPutRequest request = Request();
    request.deletes = c.deletes;
    request.force = c.force;
    const Outcome out = PutFiles(c.image, c.host, request);
    EXPECT_FALSE(out.result.ready);
    EXPECT_EQ(out.result.status, 1);
    EXPECT_EQ(out.image, c.image);
    EXPECT_EQ(out.text.substr(0, out.text.find('\n')), c.first) << out.text;
    EXPECT_EQ(out.text.substr(out.text.rfind('\n', out.text.size() - 2) + 1),
              "sorak: nothing written to new.d88\n");
  }
  FilesPutRequest forced = Request();
  forced.force = true;
  EXPECT_TRUE(PutFiles(protectedImage, {{"NEW.TXT", Content(5, 3)}}, forced).result.ready);

  // A disk with no file system, and no such disk.
  make::Geometry geometry;
  std::string fault;
  ASSERT_TRUE(make::ParseGeometry("2hd", &geometry, &fault));
  auto reader = std::make_unique<D88Image>();
  const make::Made plain = make::MakeBlank(*reader, geometry, make::Header());
  ASSERT_TRUE(plain.ok);
  const Outcome none = PutFiles(plain.bytes, {{"A", Content(3, 9)}});
  EXPECT_EQ(none.result.status, 1);
  EXPECT_EQ(none.text.rfind("sorak: image.d88: no file system on disk 0 (", 0), 0u) << none.text;
  EXPECT_EQ(none.image, plain.bytes);
  FilesPutRequest other = Request();
  other.put.disk = 3;
  EXPECT_EQ(PutFiles(base.image, {}, other).text,
            "sorak: image.d88: no disk 3, the image holds 1\nsorak: nothing written to new.d88\n");
}

// A fault touches the put only where the put would write through it: a
// broken file left as cut, or deleted, lets the rest change; one that
// grows through its fault is refused with the fault's words.
TEST(FilesPut, AFaultRefusesOnlyTheChangesThatTouchIt) {
  d88test::Fat12Disk disk("2dd9");
  disk.AddFile("GOOD    ", "BIN", d88test::Fat12Data(1, 1500));
  disk.AddFile("BROKEN  ", "DAT", d88test::Fat12Data(2, 3000));
  // GOOD takes the two clusters before BROKEN's three; BROKEN's second
  // now leads to a free cluster.
  const std::vector<int> free = disk.FreeClusters(1);
  const Read clean = ReadBack(disk.Build());
  ASSERT_EQ(clean.files.size(), 2u);
  disk.SetEntry(free.front() - 2, free.front() + 5);
  const Bytes image = disk.Build();
  const Read broken = ReadBack(image);
  ASSERT_EQ(broken.files.size(), 2u);

  const Outcome beside = PutFiles(
      image, {{"BROKEN.DAT", broken.files.at("BROKEN.DAT")}, {"GOOD.BIN", Content(2500, 3)}});
  ASSERT_TRUE(beside.result.ready) << beside.text;
  EXPECT_NE(beside.text.find("putting ... BROKEN.DAT: unchanged"), std::string::npos)
      << beside.text;
  EXPECT_EQ(ReadBack(beside.image).files.at("GOOD.BIN"), Content(2500, 3));

  const Outcome through = PutFiles(image, {{"BROKEN.DAT", Content(5000, 4)}});
  EXPECT_FALSE(through.result.ready);
  EXPECT_EQ(through.text, "sorak: BROKEN.DAT: chain reaches free cluster " +
                              std::to_string(free.front() + 5) +
                              "\nsorak: nothing written to new.d88\n");
  EXPECT_EQ(through.image, image);

  FilesPutRequest request = Request();
  request.deletes = {"BROKEN.DAT"};
  const Outcome deleted = PutFiles(image, {}, request);
  ASSERT_TRUE(deleted.result.ready) << deleted.text;
  const Read after = ReadBack(deleted.image);
  ASSERT_EQ(after.files.size(), 1u);
  EXPECT_EQ(after.files.at("GOOD.BIN"), d88test::Fat12Data(1, 1500));
}

// A rewrite of a file whose cluster another file shares would change
// that file too: refused with the fault, as a change of length is; left
// as cut, both stay and the rest can change.
TEST(FilesPut, AFileSharingAClusterIsNotRewritten) {
  d88test::Fat12Disk disk("2dd9");
  disk.AddFile("A       ", "BIN", d88test::Fat12Data(1, 1500), {2, 3});
  disk.AddFile("B       ", "BIN", d88test::Fat12Data(2, 1500), {4, 3});
  disk.AddFile("C       ", "BIN", d88test::Fat12Data(3, 100));
  const Bytes image = disk.Build();
  const Read read = ReadBack(image);
  ASSERT_EQ(read.files.size(), 3u);
  Bytes a = read.files.at("A.BIN");
  a[1200] ^= 0x33;
  const Outcome shared = PutFiles(image, {{"A.BIN", a}});
  EXPECT_FALSE(shared.result.ready);
  EXPECT_EQ(shared.text.substr(0, shared.text.find('\n')),
            "sorak: A.BIN: shares cluster 3 with B.BIN");
  EXPECT_EQ(shared.image, image);
  const Outcome beside =
      PutFiles(image, {{"A.BIN", read.files.at("A.BIN")}, {"C.BIN", Content(5000, 4)}});
  ASSERT_TRUE(beside.result.ready) << beside.text;
  const Read after = ReadBack(beside.image);
  EXPECT_EQ(after.files.at("A.BIN"), read.files.at("A.BIN"));
  EXPECT_EQ(after.files.at("B.BIN"), read.files.at("B.BIN"));
  EXPECT_EQ(after.files.at("C.BIN"), Content(5000, 4));
}

// A track whose table entry points into a file's sector: a write of that
// sector would change another track's sector header, so the put is
// refused with the sector, whichever way the file changes.
TEST(FilesPut, AWriteThatWouldReachAnotherTracksHeaderIsRefused) {
  Bytes file = Content(600, 1);
  // The file's first bytes read as a sector header: 50/0/1/1, one sector
  // of the track, 256 bytes of data.
  const Bytes header = {50, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01};
  std::copy(header.begin(), header.end(), file.begin());
  const Outcome base = PutFiles(Blank(Kind::kFat12, "2dd9"), {{"A.BIN", file}});
  ASSERT_TRUE(base.result.ready) << base.text;
  Bytes image = base.image;
  {
    auto reader = std::make_unique<D88Image>();
    ASSERT_TRUE(reader->OpenMemory(image.data(), image.size()) && reader->SelectDisk(0));
    const filesystems::Reading reading = filesystems::ReadFileSystem(*reader);
    ASSERT_EQ(reading.entries.size(), 1u);
    const filesystems::Piece& first = reading.entries[0].pieces.front();
    SectorRecord record;
    ASSERT_TRUE(
        reader->FindSector(first.track, first.id.c, first.id.h, first.id.r, first.id.n, &record));
    // The table entry of track 163, past the disk's 160.
    const int64_t at = record.dataOffset;
    for (int k = 0; k < 4; ++k) image[size_t(0x20 + 4 * 163 + k)] = uint8_t(at >> (8 * k));
  }
  ASSERT_EQ(ReadBack(image).files.at("A.BIN"), file);
  Bytes grown = file;
  grown.push_back(0x44);
  Bytes changed = file;
  changed[3] = 2;
  for (const Bytes& put : {grown, changed}) {
    const Outcome out = PutFiles(image, {{"A.BIN", put}});
    EXPECT_FALSE(out.result.ready) << out.text;
    EXPECT_NE(out.text.find("overlaps the image's headers or another sector"), std::string::npos)
        << out.text;
    EXPECT_EQ(out.image, image);
  }
}

// On FAT12, whose names have one case, a file of DIR in other case is the
// disk's file (the tool); the page takes every path as given.
TEST(FilesPut, OnFat12AFileInOtherCaseIsTheDisksFile) {
  const Outcome base = PutFiles(Blank(Kind::kFat12, "2dd9"), {{"README.TXT", Content(100, 1)}});
  ASSERT_TRUE(base.result.ready);
  const Outcome matched = PutFiles(base.image, {{"readme.txt", Content(2000, 2)}});
  ASSERT_TRUE(matched.result.ready) << matched.text;
  EXPECT_EQ(matched.text.find("putting ... readme.txt: grown from 100 to 2,000 bytes"), 0u)
      << matched.text;
  const Files read = ReadBack(matched.image).files;
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read.at("README.TXT"), Content(2000, 2));
  FilesPutRequest exact = Request();
  exact.matchCase = false;
  const Outcome asGiven = PutFiles(base.image, {{"readme.txt", Content(2000, 2)}}, exact);
  EXPECT_FALSE(asGiven.result.ready);
  EXPECT_NE(asGiven.text.find("give one name on the disk"), std::string::npos) << asGiven.text;
}

// A dry run says what the put would do, line for line, and writes nothing.
TEST(FilesPut, ADryRunSaysWhatThePutWouldDoAndWritesNothing) {
  const Outcome base = PutFiles(Blank(Kind::kHuBasic, "2d"), {{"PROG", Content(300, 1)}});
  ASSERT_TRUE(base.result.ready);
  const Files host = {{"PROG", Content(5000, 2)}, {"NEW", Content(10, 3)}};
  FilesPutRequest dry = Request();
  dry.dryRun = true;
  const Outcome said = PutFiles(base.image, host, dry);
  const Outcome done = PutFiles(base.image, host);
  ASSERT_TRUE(done.result.ready);
  EXPECT_FALSE(said.result.ready);
  EXPECT_EQ(said.result.status, 0);
  EXPECT_EQ(said.image, base.image);
  EXPECT_EQ(said.text, done.text + "dry run: nothing written to new.d88\n");
  EXPECT_NE(said.text.find("free: "), std::string::npos);
}

// Many puts in a row on one image, each a few random changes, each read
// back whole against a model of what the disk holds.
TEST(FilesPut, ManyPutsInARowKeepEveryFile) {
  for (const Variant& v : EveryVariant()) {
    SCOPED_TRACE(std::string(filesystems::KindName(v.kind)) + " " + v.name);
    std::mt19937 random(uint32_t(v.name.size() * 31 + size_t(v.kind)));
    Bytes image = Blank(v.kind, v.name);
    const bool zeroAllowed = v.kind == Kind::kFat12 || v.kind == Kind::kHuBasic;
    const int64_t cluster = [&] {
      auto reader = std::make_unique<D88Image>();
      reader->OpenMemory(image.data(), image.size());
      reader->SelectDisk(0);
      return filesystems::ReadFileSystem(*reader).clusterBytes;
    }();
    Files model;
    int refused = 0;
    for (int round = 0; round < 24; ++round) {
      Files host;
      FilesPutRequest request = Request();
      const int count = 1 + int(random() % 3);
      for (int k = 0; k < count; ++k) {
        const std::string name = "F" + std::to_string(random() % 12);
        const size_t length = size_t(random() % uint32_t(cluster * 3)) + (zeroAllowed ? 0 : 1);
        if (model.count(name) != 0 && random() % 4 == 0) {
          request.deletes.push_back(name);
        } else {
          host[name] = Content(length, uint32_t(random()));
        }
      }
      std::sort(request.deletes.begin(), request.deletes.end());
      request.deletes.erase(std::unique(request.deletes.begin(), request.deletes.end()),
                            request.deletes.end());
      for (const std::string& gone : request.deletes) host.erase(gone);
      const Outcome out = PutFiles(image, host, request);
      if (!out.result.ready) {
        // Only room may run out: the disk stays as it was.
        EXPECT_NE(out.text.find("clusters, the disk has"), std::string::npos) << out.text;
        EXPECT_EQ(out.image, image);
        ++refused;
        continue;
      }
      image = out.image;
      for (const auto& [path, bytes] : host) model[path] = bytes;
      for (const std::string& gone : request.deletes) model.erase(gone);
      const Read read = ReadBack(image);
      ASSERT_TRUE(read.found);
      ASSERT_EQ(read.files.size(), model.size()) << "round " << round;
      for (const auto& [path, bytes] : model) {
        ASSERT_EQ(read.files.count(path), 1u) << path;
        EXPECT_TRUE(Holds(read.files.at(path), bytes)) << path << " round " << round;
      }
    }
    EXPECT_LT(refused, 24);
  }
}

}  // namespace
