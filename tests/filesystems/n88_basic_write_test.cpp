/*
 * Tests how changes to N88-BASIC disk images are turned into sector writes, by formatting blank
 * disks and by adding, replacing and deleting files. A test builds an image in memory with
 * FormatBlank or the N88Disk fixture and, for a replace or a delete, reads it with ReadDisk to get
 * the entry the change refers to. Apply then asks filesystems::Edit for writes, and ApplyAndCheck
 * puts them on a copy, compares the bytes outside them and reads the result back into an Outcome.
 * The tests compare that Outcome with exact words, cluster chains, table bytes and sets of written
 * sectors. The last two tests use random edits against a model and random damage to the system
 * track.
 */
#include <d88reader/d88_image.h>
#include <filesystems/edit.h>
#include <filesystems/file_system.h>
#include <fs_disk.h>
#include <gtest/gtest.h>
#include <n88_basic_images.h>
#include <plans/plan_run.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "fs_test.h"

namespace {

using fstest::DeleteOf;
using fstest::IndexOf;
using fstest::ReplaceOf;

using d88test::Bytes;
using d88test::FsDisk;
using d88test::N88Disk;
using d88test::N88File;
using filesystems::EditResult;
using filesystems::Entry;
using filesystems::FileChange;
using filesystems::Kind;
using filesystems::NewType;
using filesystems::Reading;
using filesystems::SectorWrite;

using Strings = std::vector<std::string>;
using Chain = std::vector<int>;

const Kind kKind = Kind::kN88Basic;

// The layout numbers the expectations are computed from, kept apart from the code under test.
// Clusters are numbered along the tracks, so the system's own follow from its track: on 2d, C18 H1
// is track 2 * 18 + 1 = 37, and at two clusters a track that gives 74 and 75. On 2dd a cluster is
// a whole track, so C40 H0 gives 80.
struct Variant {
  const char* name;
  int clusters;
  // Also the highest count an end code can carry: a last cluster of 2d with its 8 sectors in use
  // reads C8 in the table.
  int clusterSectors;
  // Tests place files from here up to firstFree + 8 and expect the lowest free cluster to be taken
  // first, so that run has to stay clear of `reserved`. On 2hd26fm it is clusters 2 to 10.
  int firstFree;  // the lowest cluster that is not the system's
  int systemC;
  int systemH;
  // The directory starts at R1 of the system track. The ID sector follows it, then the three table
  // copies: with 12 directory sectors the ID is R13 and the tables are R14, R15 and R16.
  int directorySectors;
  // Clusters marked FE in the tables and left out of the free count: 2d has 160 - 2 = 158 clusters
  // for files, 2hd26fm 154 - 3 = 151.
  std::vector<int> reserved;
};

// The order matters: tests take kFormatted[2] as the 2d layout.
const Variant kFormatted[] = {
    {"1d", 80, 8, 0, 18, 0, 12, {36, 37}},          {"1dd", 160, 8, 0, 37, 0, 12, {74, 75}},
    {"2d", 160, 8, 0, 18, 1, 12, {74, 75}},         {"2dd", 160, 16, 0, 40, 0, 12, {80}},
    {"2hd26fm", 154, 26, 2, 35, 0, 22, {0, 1, 70}},
};

// The variants an edit meets: the formatted ones and a 2HD disk whose
// track 0 was written like the rest.
std::vector<Variant> EditedVariants() {
  std::vector<Variant> out(std::begin(kFormatted), std::end(kFormatted));
  // It stays out of kFormatted because Format refuses the name 2hd26, so a disk of this variant
  // has to come from the N88Disk fixture.
  out.push_back({"2hd26", 154, 26, 2, 35, 0, 22, {0, 1, 70}});
  return out;
}

// Bytes that differ from file to file and from offset to offset, none of
// them 0 so that padding shows.
Bytes Distinct(int seed, size_t length) {
  Bytes out(length);
  for (size_t i = 0; i < length; ++i) {
    // The remainder is 0 to 254, so adding 1 gives 1 to 255. Since 13 and 255 share no factor, the
    // pattern would repeat after 255 bytes; the i / 256 term shifts it from sector to sector, so
    // swapped sectors show. With seed 1, byte 0 is 72, byte 1 is 85 and byte 256 is 86.
    out[i] = uint8_t(1 + (i * 13 + size_t(seed) * 71 + i / 256) % 255);
  }
  return out;
}

// Gives the form in which a file reads back, since the disk keeps whole sectors and no byte
// length. 300 bytes leave a remainder of 44 and grow to 300 + 256 - 44 = 512; a length of 0 or an
// exact multiple of 256 stays as it is.
Bytes Padded(Bytes bytes) {
  if (bytes.size() % 256 != 0) bytes.resize(bytes.size() + 256 - bytes.size() % 256, 0);
  return bytes;
}

// A blank disk as d88make makes it: every sector there, data E5.
Bytes Blank(const std::string& geometry) {
  FsDisk disk(d88test::NamedGeometry(geometry));
  const d88test::Geometry& g = disk.GetGeometry();
  for (int c = 0; c < g.cylinders; ++c) {
    for (int h = 0; h < g.heads; ++h) {
      // Sector numbers start at 1, and the count is asked per track because track 0 of 2hd26fm
      // differs from the others in sector size.
      for (int r = 1; r <= disk.Sectors(c, h); ++r) {
        // E5 differs from the FF and FE of a fresh system track, so a byte that Format leaves
        // unwritten shows when the track is compared.
        std::fill_n(disk.Sector(c, h, r), disk.SectorSize(c, h), uint8_t(0xE5));
      }
    }
  }
  return disk.Build();
}

// A disk read as the driver reads it, and each file's bytes by its path.
struct Read {
  Reading reading;
  std::map<std::string, Bytes> files;
};

// Selects disk 0 of the image, reads its file system, then gathers the bytes of the files through
// the plan made from that reading. Failures to open are reported without stopping, as the function
// returns a value and so cannot use the ASSERT macros.
Read ReadDisk(const Bytes& bytes) {
  D88Image image;
  EXPECT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
  EXPECT_TRUE(image.SelectDisk(0));
  Read read;
  read.reading = filesystems::ReadFileSystem(image);
  const plans::Plan plan = filesystems::PlanOf(read.reading);
  for (size_t i = 0; i < plan.files.size(); ++i) {
    // Pairs plan and reading by index: file i of the plan is entry i of the reading. Should two
    // entries have one path, the bytes of the later one remain in the map.
    read.files[read.reading.entries[i].path] = fstest::Cut(image, plan.files[i]);
  }
  return read;
}

// The pointer leads into `reading.entries`, so it is good for as long as that reading lives and is
// unchanged. A path that is not there gives null, which the tests check before use where a miss is
// plausible.
const Entry* Find(const Reading& reading, const std::string& path) {
  for (const Entry& e : reading.entries) {
    if (e.path == path) return &e;
  }
  return nullptr;
}

// Sets `shown`, the name that refusals begin with, to the path itself, which is why the expected
// refusals below start with the path.
FileChange AddOf(const std::string& path, const Bytes& bytes, NewType type = NewType::kBinary) {
  FileChange c;
  c.what = FileChange::What::kAdd;
  c.path = path;
  c.shown = path;
  c.bytes = bytes;
  c.type = type;
  return c;
}

using Place = std::tuple<int, int, int>;  // c, h, r

// An edit or a format applied: the result, the image after, the sectors
// written and the image read again.
struct Outcome {
  EditResult result;
  Bytes after;
  std::set<Place> sectors;
  // Offsets count from the start of the sector. In a table sector the offset is the cluster
  // number, which TableEntries relies on.
  std::map<Place, std::set<int>> offsets;  // the bytes written in each sector
  Read read;
};

// Applies writes made over `image` to a copy of it, and checks every byte
// outside the writes unchanged.
void ApplyAndCheck(const Bytes& image, const std::vector<SectorWrite>& writes, Outcome* out) {
  D88Image reader;
  ASSERT_TRUE(reader.OpenMemory(image.data(), image.size()) && reader.SelectDisk(0));
  // The writes go to this copy, while `reader` stays on the original, so sector positions are
  // looked up in the image the edit was made for.
  out->after = image;
  ASSERT_TRUE(filesystems::ApplyWrites(reader, out->after.data(), out->after.size(), writes));
  std::vector<bool> written(image.size(), false);
  for (const SectorWrite& w : writes) {
    SectorRecord record;
    // Finding the sector by track and ID proves that the write names a sector the disk has, and
    // gives the place of its data within the image.
    ASSERT_TRUE(reader.FindSector(w.track, w.id.c, w.id.h, w.id.r, w.id.n, &record));
    // Track numbers count two sides a cylinder even on single-sided disks: C18 H0 of a 1d disk is
    // track 36.
    EXPECT_EQ(w.track, 2 * w.id.c + w.id.h);
    for (size_t i = 0; i < w.bytes.size(); ++i) {
      // Marks exact bytes, not whole sectors. A 16-byte directory entry written at offset 64 marks
      // 64 to 79, and a change to byte 80 of that sector would be counted below.
      written[size_t(record.dataOffset + w.offset) + i] = true;
      out->offsets[{w.id.c, w.id.h, w.id.r}].insert(w.offset + int(i));
    }
    out->sectors.insert({w.id.c, w.id.h, w.id.r});
  }
  size_t changed = 0;
  size_t first = 0;
  for (size_t i = 0; i < image.size(); ++i) {
    // Bytes inside a write are skipped here; whether they are right is for the reading afterwards
    // to show. This scan also covers image headers and sectors the edit did not name.
    if (!written[i] && image[i] != out->after[i]) {
      if (changed++ == 0) first = i;
    }
  }
  EXPECT_EQ(changed, 0u) << "bytes outside the writes changed, the first at " << first;
  out->read = ReadDisk(out->after);
}

// Runs one edit from start to end: reads the image afresh, gets the writes, and applies them to a
// copy. The caller's image stays as it was, so a test can try several edits on the same starting
// disk.
Outcome Apply(const Bytes& image, const std::vector<FileChange>& changes) {
  Outcome out;
  D88Image reader;
  EXPECT_TRUE(reader.OpenMemory(image.data(), image.size()) && reader.SelectDisk(0));
  const Reading reading = filesystems::ReadFileSystem(reader);
  EXPECT_TRUE(reading.found) << reading.why;
  out.result = filesystems::Edit(reader, reading, changes);
  out.after = image;
  if (out.result.ok) {
    ApplyAndCheck(image, out.result.writes, &out);
  } else {
    // A refusal covers the whole edit: with one change refused, there may be neither writes nor
    // words for the changes that would have worked.
    EXPECT_TRUE(out.result.writes.empty());
    EXPECT_TRUE(out.result.done.empty());
  }
  return out;
}

// Formats a blank disk of the variant's geometry and returns the formatted image in `after`, ready
// to be the start of further edits.
Outcome FormatBlank(const Variant& v) {
  const Bytes blank = Blank(v.name);
  D88Image reader;
  EXPECT_TRUE(reader.OpenMemory(blank.data(), blank.size()) && reader.SelectDisk(0));
  std::vector<SectorWrite> writes;
  std::string why;
  Outcome out;
  // The variant's name selects both the blank geometry and the layout asked for, so the two agree
  // here; the refusal test below is where they differ.
  EXPECT_TRUE(filesystems::Format(reader, kKind, v.name, "", &writes, &why))
      << v.name << ": " << why;
  ApplyAndCheck(blank, writes, &out);
  return out;
}

// Joins the refusals into one line for a failure message, so that a failed `ok` check says why the
// edit was refused.
std::string Refused(const Outcome& out) {
  std::string all;
  for (const std::string& line : out.result.refusals) all += (all.empty() ? "" : " | ") + line;
  return all;
}

// The sectors the first `sectors` of a chain's sectors are.
std::set<Place> DataPlaces(const N88Disk& disk, const Chain& chain, size_t sectors) {
  std::set<Place> out;
  size_t left = sectors;
  for (const int k : chain) {
    for (const N88Disk::Place& p : disk.ClusterPlaces(k)) {
      if (left == 0) return out;
      out.insert({p.c, p.h, p.r});
      --left;
    }
  }
  return out;
}

std::set<Place> TablePlaces(const Variant& v) {
  std::set<Place> out;
  // The first table copy comes after the directory and the ID sector, hence the + 2: R14 to R16 on
  // 2d, R24 to R26 on the 2HD variants.
  for (int i = 0; i < 3; ++i) out.insert({v.systemC, v.systemH, v.directorySectors + 2 + i});
  return out;
}

// The table entries written, the same in every copy.
std::set<int> TableEntries(const Outcome& out, const Variant& v) {
  const auto copy = [&](int i) {
    const auto found = out.offsets.find({v.systemC, v.systemH, v.directorySectors + 2 + i});
    return found == out.offsets.end() ? std::set<int>() : found->second;
  };
  EXPECT_EQ(copy(1), copy(0)) << v.name;
  EXPECT_EQ(copy(2), copy(0)) << v.name;
  return copy(0);
}

// The second argument is a count, not an end: Range(64, 16) is 64 to 79, one directory entry.
std::set<int> Range(int from, int count) {
  std::set<int> out;
  for (int i = from; i < from + count; ++i) out.insert(i);
  return out;
}

std::set<Place> Joined(std::set<Place> a, const std::set<Place>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// The bytes of a system-track sector of an image.
Bytes SystemSector(const Bytes& image, const Variant& v, int r) {
  D88Image reader;
  EXPECT_TRUE(reader.OpenMemory(image.data(), image.size()) && reader.SelectDisk(0));
  Bytes out(256);
  EXPECT_EQ(
      reader.ReadSector(2 * v.systemC + v.systemH, v.systemC, v.systemH, r, 1, out.data(), 256),
      256);
  return out;
}

// A count as the words write it: 12,345.
std::string Grouped(int64_t value) {
  std::string digits = std::to_string(value);
  // Working from the right keeps the positions still to come valid after an insertion. For 1234567
  // the commas go in at 4 and then at 1, giving 1,234,567; three digits or fewer get none.
  for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
  return digits;
}

// `copy` counts from 0, while the words of the reading count from 1, so copy 2 here is the "copy
// 3" of a fault message.
uint8_t TableByte(const Bytes& image, const Variant& v, int copy, int cluster) {
  return SystemSector(image, v, v.directorySectors + 2 + copy)[size_t(cluster)];
}

// --- Format ---

TEST(N88BasicWrite, ItsVariantsAreItsFormattedGeometries) {
  // Checks the order as well as the names, because the refusal of an unknown layout lists them in
  // this order.
  EXPECT_EQ(filesystems::FormatVariants(kKind), (Strings{"1d", "1dd", "2d", "2dd", "2hd26fm"}));
}

TEST(N88BasicWrite, FormatLaysOutAnEmptyFileSystemOnEachVariant) {
  for (const Variant& v : kFormatted) {
    const Outcome out = FormatBlank(v);
    const Reading& r = out.read.reading;
    ASSERT_TRUE(r.found) << v.name << ": " << r.why;
    EXPECT_EQ(r.kind, kKind) << v.name;
    EXPECT_EQ(r.variant, v.name);
    EXPECT_TRUE(r.entries.empty()) << v.name;
    // The system's clusters are not free even on an empty disk: 160 - 2 = 158 on 2d and 154 - 3 =
    // 151 on 2hd26fm.
    EXPECT_EQ(r.freeClusters, v.clusters - int64_t(v.reserved.size())) << v.name;
    EXPECT_TRUE(r.faults.empty()) << v.name << ": " << (r.faults.empty() ? "" : r.faults[0]);
    EXPECT_TRUE(r.notes.empty()) << v.name;
    // The system track's sectors only, each as the BASICs' fresh format
    // leaves it (the fixture builder's): the directory and the ID sector
    // FF, the tables FF with FE at the system's clusters.
    std::set<Place> system;
    for (int i = 1; i <= v.directorySectors + 4; ++i) system.insert({v.systemC, v.systemH, i});
    // An exact set: a missing system sector fails, and so does a write to any data sector, which
    // has to keep its E5 bytes.
    EXPECT_EQ(out.sectors, system) << v.name;
    // The fixture builds its own system track without calling Format, so the comparison rests on a
    // second source for the bytes.
    N88Disk fresh(v.name);
    for (int i = 1; i <= v.directorySectors + 4; ++i) {
      const uint8_t* want = fresh.Disk().Sector(v.systemC, v.systemH, i);
      EXPECT_EQ(SystemSector(out.after, v, i), Bytes(want, want + 256)) << v.name << " R" << i;
    }
    for (const int k : v.reserved) EXPECT_EQ(TableByte(out.after, v, 2, k), 0xFE) << v.name;
  }
}

TEST(N88BasicWrite, FormatRefusesADiskOfAnotherGeometry) {
  FsDisk dropped(d88test::NamedGeometry("2d"));
  dropped.Drop(5, 1, 9);
  FsDisk cut(d88test::NamedGeometry("2d"));
  cut.Cut(3, 0, 2, 100);
  // Each case pairs a disk with the layout asked for and the exact reason. The reasons name the
  // first place that does not match: a track by cylinder and side, a sector by its C/H/R/N.
  const struct {
    const char* what;
    Bytes disk;
    const char* variant;
    std::string why;
  } cases[] = {
      {"a 2D disk as 2DD", Blank("2d"), "2dd",
       "not a blank 2dd disk (80 cylinders, 2 sides, 16 sectors of 256 bytes a track): track "
       "40/0 holds 0 sectors, not 16"},
      {"a single-sided disk as 2D", Blank("1d"), "2d",
       "not a blank 2d disk (40 cylinders, 2 sides, 16 sectors of 256 bytes a track): track 0/1 "
       "holds 0 sectors, not 16"},
      {"a 2D disk as 1D", Blank("2d"), "1d",
       "not a blank 1d disk (40 cylinders, 1 side, 16 sectors of 256 bytes a track): track 0/1 "
       "holds 16 sectors, not 0"},
      {"a 1DD disk as 1D", Blank("1dd"), "1d",
       "not a blank 1d disk (40 cylinders, 1 side, 16 sectors of 256 bytes a track): track 40/0 "
       "holds 16 sectors, not 0"},
      {"a 2HD disk of 256-byte track 0 as 2hd26fm", Blank("2hd26"), "2hd26fm",
       "not a blank 2hd26fm disk (77 cylinders, 2 sides, 26 sectors of 256 bytes a track, track "
       "0/0 of 26 of 128 bytes): sector 0/0/1/0 not found"},
      {"a sector missing", dropped.Build(), "2d",
       "not a blank 2d disk (40 cylinders, 2 sides, 16 sectors of 256 bytes a track): track 5/1 "
       "holds 15 sectors, not 16"},
      {"a sector cut short", cut.Build(), "2d",
       "not a blank 2d disk (40 cylinders, 2 sides, 16 sectors of 256 bytes a track): sector "
       "3/0/2/1 holds 100 of 256 bytes"},
      {"a layout of another kind", Blank("2d"), "2hd",
       "n88-basic has no 2hd layout (its geometries: 1d, 1dd, 2d, 2dd, 2hd26fm)"},
      {"the 2HD layout read back, not made", Blank("2hd26"), "2hd26",
       "n88-basic has no 2hd26 layout (its geometries: 1d, 1dd, 2d, 2dd, 2hd26fm)"},
  };
  for (const auto& c : cases) {
    D88Image reader;
    ASSERT_TRUE(reader.OpenMemory(c.disk.data(), c.disk.size()) && reader.SelectDisk(0));
    std::vector<SectorWrite> writes;
    std::string why;
    // `writes` is checked as well as the reason below, since a format that is refused must leave
    // nothing behind that a caller could apply.
    EXPECT_FALSE(filesystems::Format(reader, kKind, c.variant, "", &writes, &why)) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
    EXPECT_TRUE(writes.empty()) << c.what;
  }
}

// --- Edits on each variant ---

TEST(N88BasicWrite, AddsToAFormattedDiskWithEachType) {
  for (const Variant& v : kFormatted) {
    const Outcome formatted = FormatBlank(v);
    const size_t cluster = size_t(v.clusterSectors) * 256;
    // Sizes picked around the sector and cluster edges: two clusters and 10 bytes need a third
    // cluster with one sector in use, 256 bytes fill one sector exactly, and 1 byte still takes a
    // sector and a cluster.
    const Bytes basic = Distinct(1, 2 * cluster + 10);
    const Bytes machine = Distinct(2, 256);
    const Bytes text = Distinct(3, 1);
    const Outcome out = Apply(formatted.after, {AddOf("HELLO.BAS", basic, NewType::kBasic),
                                                AddOf("MON.BIN", machine, NewType::kBinary),
                                                AddOf("README", text, NewType::kAscii)});
    ASSERT_TRUE(out.result.ok) << v.name << ": " << Refused(out);
    EXPECT_EQ(out.result.done, (Strings{"added, 3 clusters taken", "added, 1 cluster taken",
                                        "added, 1 cluster taken"}))
        << v.name;
    const int f = v.firstFree;
    // The 5 is 3 + 1 + 1 clusters for the three files, which leaves 153 of 158 on 2d.
    const int64_t free = v.clusters - int64_t(v.reserved.size()) - 5;
    EXPECT_EQ(out.result.freeClusters, free) << v.name;
    const Reading& r = out.read.reading;
    EXPECT_EQ(r.freeClusters, free) << v.name;
    EXPECT_TRUE(r.faults.empty()) << v.name;
    // The files come out in the order they were added, with consecutive clusters. On 2d, where f
    // is 0, the chains are 0, 1, 2, then 3, then 4. The attribute byte follows from the type given
    // to AddOf.
    const struct {
      const char* path;
      const char* name;
      const char* extension;
      uint8_t attribute;
      const char* type;
      Chain chain;
      const Bytes& bytes;
    } want[] = {
        {"HELLO.BAS", "HELLO ", "BAS", 0x80, "basic", {f, f + 1, f + 2}, basic},
        {"MON.BIN", "MON   ", "BIN", 0x01, "machine", {f + 3}, machine},
        {"README", "README", "   ", 0x00, "ascii", {f + 4}, text},
    };
    ASSERT_EQ(r.entries.size(), 3u) << v.name;
    for (size_t i = 0; i < 3; ++i) {
      const Entry& e = r.entries[i];
      EXPECT_EQ(e.path, want[i].path) << v.name;
      EXPECT_EQ(e.name, Bytes(want[i].name, want[i].name + 6)) << v.name;
      EXPECT_EQ(e.extension, Bytes(want[i].extension, want[i].extension + 3)) << v.name;
      EXPECT_EQ(e.attributes, want[i].attribute) << v.name;
      EXPECT_EQ(e.type, want[i].type) << v.name;
      EXPECT_EQ(e.clusters, want[i].chain) << v.name;
      EXPECT_TRUE(e.faults.empty()) << v.name;
      EXPECT_TRUE(e.notes.empty()) << v.name;  // the five FF bytes are there
      EXPECT_EQ(out.read.files.at(want[i].path), Padded(want[i].bytes)) << v.name;
    }
    // The entries in the first slots, their last five bytes FF.
    const Bytes directory = SystemSector(out.after, v, 1);
    // Name and extension are filled with spaces to 6 and 3 bytes, then come the attribute, the
    // first cluster and five bytes of FF: 6 + 3 + 1 + 1 + 5 = 16.
    EXPECT_EQ(Bytes(directory.begin(), directory.begin() + 16),
              (Bytes{'H', 'E', 'L', 'L', 'O', ' ', 'B', 'A', 'S', 0x80, uint8_t(f), 0xFF, 0xFF,
                     0xFF, 0xFF, 0xFF}))
        << v.name;
    EXPECT_EQ(directory[48], 0xFF) << v.name;  // the slot after them still unused
    // Three entries of 16 bytes: the write covers bytes 0 to 47 and no other slot of the sector.
    EXPECT_EQ(out.offsets.at({v.systemC, v.systemH, 1}), Range(0, 48)) << v.name;
    EXPECT_EQ(TableEntries(out, v), Range(f, 5)) << v.name;
    // The last cluster's code: C0 and its used sectors, in every copy.
    for (int copy = 0; copy < 3; ++copy) {
      // A cluster that is not the last holds the number of the next one. On 2d the table starts 01
      // 02 C1 C1 C1 FF: a chain of three, two files of one cluster, then free.
      EXPECT_EQ(TableByte(out.after, v, copy, f), f + 1) << v.name;
      EXPECT_EQ(TableByte(out.after, v, copy, f + 2), 0xC1) << v.name;
      EXPECT_EQ(TableByte(out.after, v, copy, f + 3), 0xC1) << v.name;
      EXPECT_EQ(TableByte(out.after, v, copy, f + 5), 0xFF) << v.name;
    }
  }
}

TEST(N88BasicWrite, GrowsAFileIntoTheLowestFreeClusters) {
  for (const Variant& v : EditedVariants()) {
    N88Disk disk(v.name);
    const int f = v.firstFree;
    const size_t cluster = size_t(v.clusterSectors) * 256;
    // Starts at f + 1 so that a free cluster lies below the file. With OTHER at f + 3, growth has
    // to take f and then f + 2.
    disk.Add("GROW", "", 0x01, Distinct(1, cluster), {f + 1});
    const N88File other = disk.Add("OTHER", "", 0x00, Distinct(2, 300), {f + 3});
    const Bytes image = disk.Build();
    const Read before = ReadDisk(image);
    // One byte past two clusters, so three are needed. On 2d the words become "grown from 2,048 to
    // 4,097 bytes, 2 clusters taken".
    const Bytes grown = Distinct(3, 2 * cluster + 1);
    const Outcome out = Apply(image, {ReplaceOf(before.reading, "GROW", grown)});
    ASSERT_TRUE(out.result.ok) << v.name << ": " << Refused(out);
    EXPECT_EQ(out.result.done,
              Strings{"grown from " + Grouped(int64_t(cluster)) + " to " +
                      Grouped(int64_t(2 * cluster + 1)) + " bytes, 2 clusters taken"})
        << v.name;
    const Entry* e = Find(out.read.reading, "GROW");
    ASSERT_NE(e, nullptr) << v.name;
    // New clusters go on the end of the chain even when their numbers are lower. The start stays f
    // + 1, which is why the directory entry needs no write.
    EXPECT_EQ(e->clusters, (Chain{f + 1, f, f + 2})) << v.name;
    EXPECT_EQ(e->attributes, 0x01) << v.name;
    EXPECT_EQ(out.read.files.at("GROW"), Padded(grown)) << v.name;
    EXPECT_EQ(out.read.files.at("OTHER"), other.bytes) << v.name;
    EXPECT_EQ(out.result.freeClusters, before.reading.freeClusters - 2) << v.name;
    EXPECT_EQ(out.read.reading.freeClusters, out.result.freeClusters) << v.name;
    EXPECT_TRUE(out.read.reading.faults.empty()) << v.name;
    // Its data and the tables: its entry keeps its start.
    const size_t sectors = size_t(2 * v.clusterSectors + 1);
    EXPECT_EQ(out.sectors, Joined(DataPlaces(disk, {f + 1, f, f + 2}, sectors), TablePlaces(v)))
        << v.name;
    // Of the tables only the entries that change: the old last cluster's
    // link and the two new ones.
    EXPECT_EQ(TableEntries(out, v), (std::set<int>{f, f + 1, f + 2})) << v.name;
  }
}

TEST(N88BasicWrite, ShrinksAFileToOneByteButNotToNone) {
  for (const Variant& v : EditedVariants()) {
    N88Disk disk(v.name);
    const int f = v.firstFree;
    const size_t cluster = size_t(v.clusterSectors) * 256;
    disk.Add("SHRINK", "TXT", 0x00, Distinct(1, 3 * cluster), {f, f + 1, f + 2});
    const N88File other = disk.Add("OTHER", "", 0x00, Distinct(2, 300), {f + 3});
    const Bytes image = disk.Build();
    const Read before = ReadDisk(image);
    const Outcome out = Apply(image, {ReplaceOf(before.reading, "SHRINK.TXT", Bytes{0x41})});
    ASSERT_TRUE(out.result.ok) << v.name << ": " << Refused(out);
    // The old size is the sectors held and the new size is the bytes given; on 2d this reads
    // "shrunk from 6,144 to 1 byte, 2 clusters freed", with "byte" in the singular.
    EXPECT_EQ(out.result.done, Strings{"shrunk from " + Grouped(int64_t(3 * cluster)) +
                                       " to 1 byte, 2 clusters freed"})
        << v.name;
    const Entry* e = Find(out.read.reading, "SHRINK.TXT");
    ASSERT_NE(e, nullptr) << v.name;
    EXPECT_EQ(e->clusters, Chain{f}) << v.name;
    // The size read back is the one sector in use, not the single byte stored in it.
    EXPECT_EQ(e->size, 256) << v.name;
    EXPECT_EQ(out.read.files.at("SHRINK.TXT"), Padded(Bytes{0x41})) << v.name;
    EXPECT_EQ(out.read.files.at("OTHER"), other.bytes) << v.name;
    EXPECT_EQ(out.result.freeClusters, before.reading.freeClusters + 2) << v.name;
    for (int copy = 0; copy < 3; ++copy) {
      // The first cluster's entry turns from a link to f + 1 into the end code C1, one sector in
      // use, and the two clusters cut off go back to FF.
      EXPECT_EQ(TableByte(out.after, v, copy, f), 0xC1) << v.name;
      EXPECT_EQ(TableByte(out.after, v, copy, f + 1), 0xFF) << v.name;
      EXPECT_EQ(TableByte(out.after, v, copy, f + 2), 0xFF) << v.name;
    }
    // Its one sector written; the sectors it frees keep their bytes.
    EXPECT_EQ(out.sectors, Joined(DataPlaces(disk, {f}, 1), TablePlaces(v))) << v.name;
    EXPECT_EQ(TableEntries(out, v), (std::set<int>{f, f + 1, f + 2})) << v.name;

    // Applied to the original image, not to the shrunk one, so the refusal does not depend on the
    // edit before it.
    const Outcome none = Apply(image, {ReplaceOf(before.reading, "SHRINK.TXT", Bytes())});
    EXPECT_FALSE(none.result.ok) << v.name;
    EXPECT_EQ(none.result.refusals,
              Strings{"SHRINK.TXT: a file of 0 bytes cannot be stored on n88-basic"})
        << v.name;
  }
}

TEST(N88BasicWrite, AFileIsItsSectorsUpToTheZerosThatPadTheLast) {
  N88Disk disk("2d");
  // 300 bytes take two sectors, so the file counts as 512 bytes in the words that follow.
  const N88File file = disk.Add("TEXT", "", 0x00, Distinct(1, 300), {4});
  const Bytes image = disk.Build();
  const Read before = ReadDisk(image);
  // Its own bytes, whole sectors: nothing to write.
  const Outcome same = Apply(image, {ReplaceOf(before.reading, "TEXT", file.bytes)});
  ASSERT_TRUE(same.result.ok) << Refused(same);
  EXPECT_EQ(same.result.done, Strings{"unchanged"});
  EXPECT_TRUE(same.result.writes.empty());
  // Its first 300 bytes: the rest of its last sector becomes zeros.
  const Bytes data(file.bytes.begin(), file.bytes.begin() + 300);
  // A file can shrink without freeing anything: 300 bytes still need two sectors of cluster 4, so
  // the words say 0 clusters while the data is written anew.
  const Outcome shorter = Apply(image, {ReplaceOf(before.reading, "TEXT", data)});
  ASSERT_TRUE(shorter.result.ok) << Refused(shorter);
  EXPECT_EQ(shorter.result.done, Strings{"shrunk from 512 to 300 bytes, 0 clusters freed"});
  EXPECT_EQ(shorter.read.files.at("TEXT"), Padded(data));
  // Its used sectors stay two: its last cluster's code stays, no table written.
  EXPECT_EQ(shorter.sectors, DataPlaces(disk, {4}, 2));
  // Then the same bytes again, and with their padding: both unchanged.
  const Read padded = ReadDisk(shorter.after);
  // Either form compares equal to the stored sectors once padded with zeros, so the edit reports
  // no change and gives no writes.
  for (const Bytes& again : {data, Padded(data)}) {
    const Outcome out = Apply(shorter.after, {ReplaceOf(padded.reading, "TEXT", again)});
    ASSERT_TRUE(out.result.ok) << Refused(out);
    EXPECT_EQ(out.result.done, Strings{"unchanged"});
    EXPECT_TRUE(out.result.writes.empty());
  }
  // Bytes of its length that differ: written over it, no table entry.
  Bytes other = file.bytes;
  // XOR with FF is certain to change the byte, so the length stays the same and the contents
  // differ.
  other[5] ^= 0xFF;
  const Outcome rewritten = Apply(image, {ReplaceOf(before.reading, "TEXT", other)});
  ASSERT_TRUE(rewritten.result.ok) << Refused(rewritten);
  EXPECT_EQ(rewritten.result.done, Strings{"rewritten, 512 bytes"});
  EXPECT_EQ(rewritten.read.files.at("TEXT"), other);
  EXPECT_EQ(rewritten.sectors, DataPlaces(disk, {4}, 2));
}

TEST(N88BasicWrite, AddsUntilTheDiskIsFullThenSaysWhatIsMissing) {
  for (const Variant& v : kFormatted) {
    Outcome disk = FormatBlank(v);
    const size_t cluster = size_t(v.clusterSectors) * 256;
    const int64_t all = v.clusters - int64_t(v.reserved.size());
    // All but one cluster in one file: it crosses the system's clusters.
    const Bytes big = Distinct(1, size_t(all - 1) * cluster);
    disk = Apply(disk.after, {AddOf("BIG", big)});
    ASSERT_TRUE(disk.result.ok) << v.name << ": " << Refused(disk);
    EXPECT_EQ(disk.result.freeClusters, 1) << v.name;
    EXPECT_EQ(disk.read.files.at("BIG"), big) << v.name;
    const Entry* e = Find(disk.read.reading, "BIG");
    ASSERT_NE(e, nullptr) << v.name;
    // The chain has to step over the system's clusters, for example from 73 to 76 on 2d.
    for (const int k : v.reserved) {
      EXPECT_EQ(std::count(e->clusters.begin(), e->clusters.end(), k), 0) << v.name;
    }
    const Bytes full = disk.after;
    // One byte more than a cluster needs two, and one is free. The edit works on a copy, so `full`
    // still has its free cluster for the next one.
    const Outcome two = Apply(full, {AddOf("TWO", Distinct(2, cluster + 1))});
    EXPECT_EQ(two.result.refusals, Strings{"TWO: needs 2 clusters, the disk has 1 free"}) << v.name;
    const Outcome one = Apply(full, {AddOf("ONE", Distinct(3, cluster))});
    ASSERT_TRUE(one.result.ok) << v.name << ": " << Refused(one);
    EXPECT_EQ(one.result.freeClusters, 0) << v.name;
    EXPECT_EQ(one.read.reading.freeClusters, 0) << v.name;
    const Outcome none = Apply(one.after, {AddOf("X", Bytes{1})});
    EXPECT_EQ(none.result.refusals, Strings{"X: needs 1 cluster, the disk has 0 free"}) << v.name;
    // A grow is counted beyond what the file holds; what an earlier
    // change frees counts.
    const Read read = ReadDisk(one.after);
    // ONE holds one cluster and wants three, so the refusal asks for the two that are missing, not
    // for three.
    const Outcome grow =
        Apply(one.after, {ReplaceOf(read.reading, "ONE", Distinct(4, 3 * cluster))});
    EXPECT_EQ(grow.result.refusals, Strings{"ONE: needs 2 clusters, the disk has 0 free"})
        << v.name;
    // The delete would free one cluster, which the words count, but Y needs two, so the edit as a
    // whole is refused and ONE stays on the disk.
    const Outcome freedTooFew =
        Apply(one.after, {DeleteOf(read.reading, "ONE"), AddOf("Y", Distinct(5, 2 * cluster))});
    EXPECT_EQ(freedTooFew.result.refusals, Strings{"Y: needs 2 clusters, the disk has 1 free"})
        << v.name;
    const Outcome freed =
        Apply(one.after, {DeleteOf(read.reading, "ONE"), AddOf("Y", Distinct(5, cluster))});
    ASSERT_TRUE(freed.result.ok) << v.name << ": " << Refused(freed);
    EXPECT_EQ(freed.result.done, (Strings{"deleted, 1 cluster freed", "added, 1 cluster taken"}))
        << v.name;
    // With the disk otherwise full, the cluster ONE gave up is the only one Y can get.
    EXPECT_EQ(Find(freed.read.reading, "Y")->clusters, Find(read.reading, "ONE")->clusters)
        << v.name;
  }
}

TEST(N88BasicWrite, DeletesAFileAndReusesItsSpaceAndSlot) {
  for (const Variant& v : EditedVariants()) {
    N88Disk disk(v.name);
    const int f = v.firstFree;
    const size_t cluster = size_t(v.clusterSectors) * 256;
    // One byte past a cluster makes the file two clusters long, so the delete has to free a link
    // entry and an end code.
    const N88File gone = disk.Add("GONE", "BAS", 0x80, Distinct(1, cluster + 1), {f, f + 1});
    const N88File kept = disk.Add("KEPT", "", 0x00, Distinct(2, 100), {f + 2});
    const Bytes image = disk.Build();
    const Read before = ReadDisk(image);
    const Outcome out = Apply(image, {DeleteOf(before.reading, "GONE.BAS")});
    ASSERT_TRUE(out.result.ok) << v.name << ": " << Refused(out);
    EXPECT_EQ(out.result.done, Strings{"deleted, 2 clusters freed"}) << v.name;
    EXPECT_EQ(out.result.freeClusters, before.reading.freeClusters + 2) << v.name;
    ASSERT_EQ(out.read.reading.entries.size(), 1u) << v.name;
    EXPECT_EQ(out.read.files.at("KEPT"), kept.bytes) << v.name;
    // The entry's first byte 00, the rest as it was; its clusters FF.
    Bytes entry(disk.Entry(gone.slot), disk.Entry(gone.slot) + 16);
    entry[0] = 0x00;
    const Bytes directory = SystemSector(out.after, v, 1);
    EXPECT_EQ(Bytes(directory.begin() + gone.slot * 16, directory.begin() + gone.slot * 16 + 16),
              entry)
        << v.name;
    for (int copy = 0; copy < 3; ++copy) {
      EXPECT_EQ(TableByte(out.after, v, copy, f), 0xFF) << v.name;
      EXPECT_EQ(TableByte(out.after, v, copy, f + 1), 0xFF) << v.name;
    }
    // Just the one directory sector and the three tables: the data sectors of a deleted file keep
    // their bytes.
    EXPECT_EQ(out.sectors, Joined({{v.systemC, v.systemH, 1}}, TablePlaces(v))) << v.name;
    EXPECT_EQ(TableEntries(out, v), (std::set<int>{f, f + 1})) << v.name;
    // The write spans the whole 16-byte entry although its first byte is the one that changes.
    EXPECT_EQ(out.offsets.at({v.systemC, v.systemH, 1}), Range(gone.slot * 16, 16)) << v.name;
    // The space and the slot taken again, in the same edit or after.
    const Bytes again = Distinct(3, 2 * cluster);
    for (const bool together : {true, false}) {
      // Both ways must give the same disk. Within one edit, the add has to see the clusters and
      // the slot that the delete before it gave up.
      const Outcome reused =
          together ? Apply(image, {DeleteOf(before.reading, "GONE.BAS"), AddOf("NEW", again)})
                   : Apply(out.after, {AddOf("NEW", again)});
      ASSERT_TRUE(reused.result.ok) << v.name << ": " << Refused(reused);
      EXPECT_EQ(Find(reused.read.reading, "NEW")->clusters, (Chain{f, f + 1})) << v.name;
      EXPECT_EQ(reused.read.reading.entries[0].path, "NEW") << v.name;  // the slot it left
      EXPECT_EQ(reused.read.files.at("NEW"), again) << v.name;
      EXPECT_EQ(reused.read.files.at("KEPT"), kept.bytes) << v.name;
    }
  }
}

TEST(N88BasicWrite, AFragmentedFreeSpaceIsTakenLowestFirst) {
  for (const Variant& v : EditedVariants()) {
    N88Disk disk(v.name);
    const int f = v.firstFree;
    const size_t cluster = size_t(v.clusterSectors) * 256;
    // Free: f + 1, f + 4, f + 5, then everything past f + 7; the last
    // cluster first, as a disk filled from the system track outward has it.
    disk.Add("A", "", 0x00, Distinct(1, cluster), {f});
    // The chain runs downward, so cluster order and chain order differ; free space must be found
    // by cluster number.
    disk.Add("B", "", 0x00, Distinct(2, 2 * cluster), {f + 3, f + 2});
    disk.Add("C", "", 0x00, Distinct(3, 2 * cluster), {f + 6, f + 7});
    disk.Add("D", "", 0x00, Distinct(4, 10), {v.clusters - 1});
    const Bytes image = disk.Build();
    // Three clusters and 5 bytes need a fourth cluster: on 2d 6,149 bytes, or 25 sectors, the last
    // of them alone in cluster f + 8.
    const Bytes data = Distinct(5, 3 * cluster + 5);
    const Outcome out = Apply(image, {AddOf("FRAG", data)});
    ASSERT_TRUE(out.result.ok) << v.name << ": " << Refused(out);
    EXPECT_EQ(Find(out.read.reading, "FRAG")->clusters, (Chain{f + 1, f + 4, f + 5, f + 8}))
        << v.name;
    EXPECT_EQ(out.read.files.at("FRAG"), Padded(data)) << v.name;
    EXPECT_EQ(out.sectors, Joined(Joined(DataPlaces(disk, {f + 1, f + 4, f + 5, f + 8},
                                                    size_t(3 * v.clusterSectors + 1)),
                                         TablePlaces(v)),
                                  {{v.systemC, v.systemH, 1}}))
        << v.name;
    EXPECT_EQ(TableEntries(out, v), (std::set<int>{f + 1, f + 4, f + 5, f + 8})) << v.name;
    // A to D fill slots 0 to 3, so the new entry is slot 4, bytes 64 to 79 of the first directory
    // sector.
    EXPECT_EQ(out.offsets.at({v.systemC, v.systemH, 1}), Range(4 * 16, 16)) << v.name;
  }
}

TEST(N88BasicWrite, NamesThatDoNotFitAreRefusedWithTheirReasons) {
  N88Disk disk("2d");
  // Takes up the name HELLO, which the clash case below runs into and the delete-then-add case
  // sets free.
  disk.Add("HELLO", "", 0x80, Distinct(1, 100), {3});
  const Bytes image = disk.Build();
  const Bytes one{1};
  // The expected lists are complete: a case fails on a refusal too many as well as on one missing.
  // %41 in a path stands for the byte 41, the letter A, so %41B and AB clash. In the last case
  // FINE is a good name and adds no line, and the check goes on past the first refusal.
  const struct {
    const char* what;
    std::vector<FileChange> changes;
    Strings refusals;
  } cases[] = {
      {"a long name",
       {AddOf("SEVENCH", one)},
       {"SEVENCH: SEVENCH cannot be stored: too long: at most 6 bytes and 3 of extension"}},
      {"a long extension",
       {AddOf("A.TEXT", one)},
       {"A.TEXT: A.TEXT cannot be stored: too long: at most 6 bytes and 3 of extension"}},
      {"a character of no code",
       {AddOf("\xE6\xBC\xA2", one)},
       {"\xE6\xBC\xA2: \xE6\xBC\xA2 cannot be stored: the character \xE6\xBC\xA2 has no code in "
        "JIS X 0201"}},
      {"an empty extension",
       {AddOf("A.", one)},
       {"A.: A. cannot be stored: an empty name or extension is written %20"}},
      {"a folder", {AddOf("DIR/FILE", one)}, {"DIR/FILE: n88-basic has no folders"}},
      {"no bytes",
       {AddOf("EMPTY", Bytes())},
       {"EMPTY: a file of 0 bytes cannot be stored on n88-basic"}},
      {"the name of a file there",
       {AddOf("HELLO", one)},
       {"HELLO and HELLO give one name on the disk: HELLO"}},
      {"two adds of one name",
       {AddOf("AB", one), AddOf("%41B", one)},
       {"%41B and AB give one name on the disk: AB"}},
      {"every refusal, in order",
       {AddOf("SEVENCH", one), AddOf("FINE", one), AddOf("EMPTY", Bytes())},
       {"SEVENCH: SEVENCH cannot be stored: too long: at most 6 bytes and 3 of extension",
        "EMPTY: a file of 0 bytes cannot be stored on n88-basic"}},
  };
  for (const auto& c : cases) {
    const Outcome out = Apply(image, c.changes);
    EXPECT_FALSE(out.result.ok) << c.what;
    EXPECT_EQ(out.result.refusals, c.refusals) << c.what;
  }
  // Names the host tells apart only by case are two names on the disk, and
  // a name freed earlier in the edit can be taken again.
  const Read before = ReadDisk(image);
  // %B1%DE gives the two name bytes B1 and DE, which read back below filled up with spaces to six.
  const Outcome cased = Apply(image, {AddOf("hello", one), AddOf("%B1%DE", one, NewType::kAscii)});
  ASSERT_TRUE(cased.result.ok) << Refused(cased);
  EXPECT_EQ(cased.read.reading.entries.size(), 3u);
  EXPECT_EQ(cased.read.reading.entries[2].name, (Bytes{0xB1, 0xDE, ' ', ' ', ' ', ' '}));
  const Outcome reborn =
      Apply(image, {DeleteOf(before.reading, "HELLO"), AddOf("HELLO", Distinct(2, 5))});
  ASSERT_TRUE(reborn.result.ok) << Refused(reborn);
  EXPECT_EQ(reborn.read.files.at("HELLO"), Padded(Distinct(2, 5)));
}

TEST(N88BasicWrite, AFullDirectoryIsRefusedAndADeletedSlotTaken) {
  for (const char* name : {"2d", "2hd26fm"}) {
    N88Disk disk(name);
    // Sixteen entries of 16 bytes fit a 256-byte sector: 12 * 16 = 192 slots on 2d and 22 * 16 =
    // 352 on 2hd26fm.
    const int slots = disk.DirectorySectors() * 16;
    disk.Add("F0", "", 0x00, Distinct(1, 100), {5});
    // Every slot used, each entry naming the one file's cluster.
    for (int i = 1; i < slots; ++i) {
      // Copying the entry brings along the first cluster and the attribute, so the directory fills
      // up without using space; an add is then short of a slot, not of clusters.
      std::copy_n(disk.Entry(0), 16, disk.Entry(i));
      const std::string id = "F" + std::to_string(i);
      // The longer numbers overwrite spaces of the copied name "F0". Four characters, as in F351,
      // still fit the six bytes.
      std::copy(id.begin(), id.end(), disk.Entry(i));
    }
    const Outcome full = Apply(disk.Build(), {AddOf("NEW", Bytes{1})});
    EXPECT_EQ(full.result.refusals,
              Strings{"NEW: the directory is full (" + Grouped(slots) + " entries)"})
        << name;
    // Byte 00 marks the slot as deleted. Taking the last but one shows that the search covers the
    // later directory sectors: on 2d, slot 190 lies in R12.
    disk.Entry(slots - 2)[0] = 0x00;
    const Outcome deleted = Apply(disk.Build(), {AddOf("NEW", Bytes{1})});
    ASSERT_TRUE(deleted.result.ok) << name << ": " << Refused(deleted);
    EXPECT_EQ(deleted.read.reading.entries[size_t(slots - 2)].path, "NEW") << name;
  }
}

// A disk with faults beside sound files: edits of the sound ones go on;
// an edit that would write where a fault is refused with its words.
TEST(N88BasicWrite, AFaultBesideASoundFileStopsOnlyTheEditsThatTouchIt) {
  N88Disk disk("2d");
  const size_t cluster = 8 * 256;
  const N88File sound = disk.Add("SOUND", "", 0x00, Distinct(1, cluster), {0});
  // BROKEN's chain leads on to cluster 3, which the tables call free.
  disk.Add("BROKEN", "", 0x00, Distinct(2, cluster), {2});
  // Replaces BROKEN's end code with a link to 3, whose own entry still says free.
  disk.SetTable(2, 3);
  // SHARED and ITS share cluster 11: ITS's chain runs 12, 11.
  const N88File shared = disk.Add("SHARED", "", 0x00, Distinct(3, 2 * cluster), {10, 11});
  disk.Add("ITS", "", 0x00, Distinct(4, cluster), {12});
  // ITS now runs from 12 into SHARED's last cluster, so both chains end at the end code of 11.
  disk.SetTable(12, 11);
  const Bytes image = disk.Build();
  const Read before = ReadDisk(image);
  ASSERT_EQ(Find(before.reading, "BROKEN")->faults, Strings{"chain reaches free cluster 3"});
  ASSERT_EQ(Find(before.reading, "SHARED")->faults, Strings{"shares cluster 11 with ITS"});

  // SOUND grows past the cluster a broken chain reaches.
  const Bytes grown = Distinct(5, 3 * cluster);
  const Outcome grow = Apply(image, {ReplaceOf(before.reading, "SOUND", grown)});
  ASSERT_TRUE(grow.result.ok) << Refused(grow);
  // Cluster 2 is BROKEN's and 3 is passed over because BROKEN's chain reaches it, so growth takes
  // 1 and 4.
  EXPECT_EQ(Find(grow.read.reading, "SOUND")->clusters, (Chain{0, 1, 4}));
  EXPECT_EQ(grow.read.files.at("SOUND"), grown);
  EXPECT_EQ(grow.read.files.at("SHARED"), shared.bytes);
  // Two clusters are taken and cluster 3 is no longer counted, though the reading counted it as
  // free by its table entry: 2 + 1 = 3.
  EXPECT_EQ(grow.result.freeClusters, before.reading.freeClusters - 3);  // 3 is not free to take

  // These edits would write clusters whose owner is in doubt, so the refusal repeats the fault of
  // the file. The last case shows that a delete counts for the changes after it: SOUND is in the
  // reading but already gone from the edit.
  const struct {
    const char* what;
    std::vector<FileChange> changes;
    Strings refusals;
  } refused[] = {
      {"a broken chain rewritten",
       {ReplaceOf(before.reading, "BROKEN", Distinct(6, 10))},
       {"BROKEN: chain reaches free cluster 3"}},
      {"a shared cluster rewritten",
       {ReplaceOf(before.reading, "SHARED", Distinct(6, 10))},
       {"SHARED: shares cluster 11 with ITS"}},
      {"the other sharer rewritten",
       {ReplaceOf(before.reading, "ITS", Distinct(6, 3 * cluster))},
       {"ITS: shares cluster 11 with SHARED"}},
      {"a file deleted, then rewritten",
       {DeleteOf(before.reading, "SOUND"), ReplaceOf(before.reading, "SOUND", Distinct(6, 10))},
       {"SOUND: no such file on the disk"}},
  };
  for (const auto& c : refused) {
    const Outcome out = Apply(image, c.changes);
    EXPECT_FALSE(out.result.ok) << c.what;
    EXPECT_EQ(out.result.refusals, c.refusals) << c.what;
  }
  // Its own bytes back, whatever its faults: nothing to write.
  const Outcome same = Apply(image, {ReplaceOf(before.reading, "SHARED", shared.bytes)});
  ASSERT_TRUE(same.result.ok) << Refused(same);
  EXPECT_EQ(same.result.done, Strings{"unchanged"});

  // A broken file deleted frees its own clusters; then what its chain
  // reached can be taken.
  const Outcome gone =
      Apply(image, {DeleteOf(before.reading, "BROKEN"), AddOf("NEXT", Distinct(7, 3 * cluster))});
  ASSERT_TRUE(gone.result.ok) << Refused(gone);
  EXPECT_EQ(gone.result.done, (Strings{"deleted, 1 cluster freed", "added, 3 clusters taken"}));
  // With BROKEN gone no chain reaches cluster 3 any more. Clusters 1 and 3 were free, 2 was
  // BROKEN's own, and the three become one chain.
  EXPECT_EQ(Find(gone.read.reading, "NEXT")->clusters, (Chain{1, 2, 3}));
  // A sharer deleted leaves the shared cluster with the other.
  const Outcome its = Apply(image, {DeleteOf(before.reading, "ITS")});
  ASSERT_TRUE(its.result.ok) << Refused(its);
  EXPECT_EQ(its.result.done, Strings{"deleted, 1 cluster freed"});
  EXPECT_EQ(TableByte(its.after, kFormatted[2], 0, 12), 0xFF);
  // The end code of cluster 11 stays C8, eight sectors in use, because SHARED still ends there;
  // only ITS's own cluster 12 went back to FF.
  EXPECT_EQ(TableByte(its.after, kFormatted[2], 0, 11), 0xC8);
  EXPECT_EQ(its.read.files.at("SHARED"), shared.bytes);
  EXPECT_TRUE(Find(its.read.reading, "SHARED")->faults.empty());
  // Both deleted in turn: the second frees the cluster they shared.
  const Outcome both =
      Apply(image, {DeleteOf(before.reading, "ITS"), DeleteOf(before.reading, "SHARED")});
  ASSERT_TRUE(both.result.ok) << Refused(both);
  // The first delete leaves cluster 11 to the file that still uses it and frees 12; the second
  // frees 10 and 11. Together that is the three clusters checked below.
  EXPECT_EQ(both.result.done, (Strings{"deleted, 1 cluster freed", "deleted, 2 clusters freed"}));
  EXPECT_EQ(both.read.reading.freeClusters, before.reading.freeClusters + 3);
  EXPECT_EQ(sound.bytes, both.read.files.at("SOUND"));
}

// The system track's own faults: a table copy or a directory sector that
// cannot be read.
TEST(N88BasicWrite, ATableOrDirectorySectorUnreadRefusesTheEditsThatWriteIt) {
  N88Disk disk("2d");
  const N88File file = disk.Add("FILE", "", 0x00, Distinct(1, 300), {4});
  // FILE and F1 to F15 fill the 16 slots of the first directory sector, so a new entry would have
  // to go into R2, which is dropped below.
  for (int i = 1; i < 16; ++i) disk.Add("F" + std::to_string(i), "", 0x00, Bytes{1}, {4 + i});
  FsDisk& fs = disk.Disk();
  // Copy 2 gone; every directory sector after the first too.
  fs.Drop(18, 1, 15);
  for (int r = 2; r <= 12; ++r) fs.Drop(18, 1, r);
  const Bytes image = disk.Build();
  const Read before = ReadDisk(image);
  ASSERT_TRUE(before.reading.found) << before.reading.why;
  // The table copies are R14, R15 and R16, so dropping R15 takes away the second one. The disk is
  // still found from what is left.
  ASSERT_EQ(before.reading.faults[0], "table sector 18/1/15/1 not found");
  // Bytes of its length: its chain and end code stay, no table written.
  Bytes same = file.bytes;
  same[0] ^= 0xFF;
  const Outcome rewritten = Apply(image, {ReplaceOf(before.reading, "FILE", same)});
  ASSERT_TRUE(rewritten.result.ok) << Refused(rewritten);
  EXPECT_EQ(rewritten.read.files.at("FILE"), same);
  // 600 bytes still fit cluster 4, but they take three sectors instead of two, so the end code
  // changes and the tables would have to be written. The add is refused for its directory sector,
  // although a table copy is missing too.
  const struct {
    const char* what;
    std::vector<FileChange> changes;
    Strings refusals;
  } cases[] = {
      {"a grow",
       {ReplaceOf(before.reading, "FILE", Distinct(2, 600))},
       {"FILE: table sector 18/1/15/1 not found"}},
      {"a delete", {DeleteOf(before.reading, "FILE")}, {"FILE: table sector 18/1/15/1 not found"}},
      {"an add past the directory sector read",
       {AddOf("NEW", Bytes{1})},
       {"NEW: directory sector 18/1/2/1 not found"}},
  };
  for (const auto& c : cases) {
    const Outcome out = Apply(image, c.changes);
    EXPECT_FALSE(out.result.ok) << c.what;
    EXPECT_EQ(out.result.refusals, c.refusals) << c.what;
  }
}

TEST(N88BasicWrite, TableCopiesThatDisagree) {
  N88Disk disk("2d");
  const size_t cluster = 8 * 256;
  const N88File file = disk.Add("FILE", "", 0x00, Distinct(1, 300), {20});
  // Copy 2 marks cluster 3 used, copy 3 gives FILE's last cluster another
  // end code.
  disk.SetTableCopy(1, 3, 0xC1);
  disk.SetTableCopy(2, 20, 0xC5);
  const Bytes image = disk.Build();
  const Read before = ReadDisk(image);
  ASSERT_EQ(before.reading.faults,
            (Strings{"copy 2 differs from copy 1 at cluster 3; copy 1 used",
                     "copy 3 differs from copy 1 at cluster 20; copy 1 used"}));
  // A cluster free in one copy only is not taken.
  const Outcome add = Apply(image, {AddOf("NEW", Distinct(2, 4 * cluster))});
  ASSERT_TRUE(add.result.ok) << Refused(add);
  // Cluster 3 is free in copies 1 and 3 but used in copy 2, so it is passed over and the fourth
  // cluster is 4.
  EXPECT_EQ(Find(add.read.reading, "NEW")->clusters, (Chain{0, 1, 2, 4}));
  // Of the 158 clusters for files, FILE holds one, cluster 3 is withheld and NEW takes four, which
  // leaves 152.
  EXPECT_EQ(add.result.freeClusters, 158 - 1 - 1 - 4);
  // Where the edit would write an entry the copies disagree on: refused.
  const Outcome grow = Apply(image, {ReplaceOf(before.reading, "FILE", Distinct(3, 600))});
  EXPECT_EQ(grow.result.refusals,
            Strings{"FILE: copy 3 differs from copy 1 at cluster 20; copy 1 used"});
  const Outcome gone = Apply(image, {DeleteOf(before.reading, "FILE")});
  EXPECT_EQ(gone.result.refusals,
            Strings{"FILE: copy 3 differs from copy 1 at cluster 20; copy 1 used"});
  // Bytes that keep its end code write no table entry.
  Bytes same = file.bytes;
  same[1] ^= 0xFF;
  const Outcome rewritten = Apply(image, {ReplaceOf(before.reading, "FILE", same)});
  ASSERT_TRUE(rewritten.result.ok) << Refused(rewritten);
  EXPECT_EQ(rewritten.read.files.at("FILE"), same);
}

// Many edits in a row on one disk of each variant, each checked against a
// model of what the disk holds: every file's clusters and bytes, the free
// clusters, the words; and every byte outside the writes unchanged.
TEST(N88BasicWrite, EditsInARowKeepTheDiskAsTheModelSays) {
  // What the disk should hold for a file: its bytes filled up to whole sectors, as they read back,
  // and its clusters in chain order.
  struct ModelFile {
    Bytes padded;
    Chain chain;
    uint8_t attribute = 0;
  };
  struct Model {
    std::map<std::string, ModelFile> files;
    // An ordered set, so that begin() is the lowest free cluster, the one an edit is expected to
    // take next.
    std::set<int> free;
  };
  // Runs parallel to kTypes: one random index picks the type an add asks for and the attribute
  // byte the entry must then have.
  const uint8_t kAttributes[] = {0x01, 0x80, 0x00};
  const NewType kTypes[] = {NewType::kBinary, NewType::kBasic, NewType::kAscii};
  const auto clusters = [](int64_t count) {
    return Grouped(count) + (count == 1 ? " cluster" : " clusters");
  };
  // A fixed seed repeats the same edits from run to run of one build. The variants share the
  // generator, so an added or removed draw changes everything after it.
  std::mt19937 rng(0x8801);
  const auto pick = [&](size_t n) { return size_t(rng() % uint32_t(n)); };
  for (const Variant& v : EditedVariants()) {
    const std::string variant = v.name;
    // Both branches give an empty file system, which matches the empty model set up next; the
    // fixture stands in where Format has no layout.
    Bytes image = variant == "2hd26" ? N88Disk("2hd26").Build() : FormatBlank(v).after;
    const size_t cs = size_t(v.clusterSectors);
    Model model;
    for (int k = 0; k < v.clusters; ++k) {
      if (std::find(v.reserved.begin(), v.reserved.end(), k) == v.reserved.end()) {
        model.free.insert(k);
      }
    }
    // Takes the lowest free clusters in rising order. The caller has to check first that `count`
    // are free, because begin() of an empty set may not be read.
    const auto take = [](Model& m, size_t count) {
      Chain out;
      while (out.size() < count) {
        out.push_back(*m.free.begin());
        m.free.erase(m.free.begin());
      }
      return out;
    };
    for (int step = 0; step < 60; ++step) {
      const std::string what = variant + " step " + std::to_string(step);
      const Read now = ReadDisk(image);
      // The changes are played through on a copy, so a refused edit can drop it and keep the model
      // from before.
      Model trial = model;
      std::vector<FileChange> changes;
      Strings done;
      std::string refusal;
      // Holds the paths already changed in this edit, so that no path is replaced or deleted after
      // an earlier change to it. A name deleted earlier can still be added again, since adds look
      // at trial.files.
      std::set<std::string> touched;
      const size_t count = 1 + pick(3);
      for (size_t i = 0; i < count; ++i) {
        std::vector<std::string> known;
        for (const auto& [path, file] : trial.files) {
          // A replace or a delete is built from an entry of `now.reading`, so files added within
          // this same edit cannot be picked.
          if (touched.count(path) == 0 && Find(now.reading, path) != nullptr) known.push_back(path);
        }
        // Of ten values, 0 to 4 add, 5 to 7 replace and 8 or 9 delete. With no file to change, the
        // edit adds.
        const size_t op = pick(10);
        // Up to a tenth of the disk, a few sectors a quarter of the time.
        const size_t most = pick(4) == 0 ? 3 * 256 : size_t(v.clusters / 10) * cs * 256;
        Bytes bytes = Distinct(int(rng() % 1000), 1 + pick(most));
        if (op < 5 || known.empty()) {
          // Forty numbers with or without .DAT make 80 names, well below the 192 slots of the
          // smallest directory, so the model needs no rule for a full one.
          std::string path = "N" + std::to_string(pick(40));
          if (pick(2) == 0) path += ".DAT";
          if (trial.files.count(path) != 0) continue;
          const size_t type = pick(3);
          changes.push_back(AddOf(path, bytes, kTypes[type]));
          touched.insert(path);
          // Rounds up twice, to sectors and then to clusters: on 2d, 2,049 bytes are 9 sectors and
          // (9 + 7) / 8 = 2 clusters.
          const size_t needed = (Padded(bytes).size() / 256 + cs - 1) / cs;
          if (needed > trial.free.size()) {
            // Keeps the first shortage only, as the expected list has that one line even if later
            // changes fall short too.
            if (refusal.empty()) {
              refusal = path + ": needs " + clusters(int64_t(needed)) + ", the disk has " +
                        Grouped(int64_t(trial.free.size())) + " free";
            }
            continue;
          }
          trial.files[path] = ModelFile{Padded(bytes), take(trial, needed), kAttributes[type]};
          done.push_back("added, " + clusters(int64_t(needed)) + " taken");
          continue;
        }
        const std::string path = known[pick(known.size())];
        touched.insert(path);
        // The reference stays good while `take` changes the free set, since that does not touch
        // the map of files.
        ModelFile& file = trial.files[path];
        if (op < 8) {
          // Now and then its own bytes, or them without the last sector's
          // zeros.
          if (pick(8) == 0) {
            // Distinct gives no zero bytes, so the zeros at the end are padding and trimming them
            // cannot empty the file. Either form must come out as unchanged.
            bytes = file.padded;
            while (pick(2) == 0 && bytes.back() == 0) bytes.pop_back();
          }
          changes.push_back(ReplaceOf(now.reading, path, bytes));
          const Bytes padded = Padded(bytes);
          if (padded == file.padded) {
            done.push_back("unchanged");
            continue;
          }
          const size_t needed = (padded.size() / 256 + cs - 1) / cs;
          const size_t held = file.chain.size();
          // Only the clusters beyond those already held have to be free; the first test also keeps
          // the unsigned subtraction from wrapping.
          if (needed > held && needed - held > trial.free.size()) {
            if (refusal.empty()) {
              refusal = path + ": needs " + clusters(int64_t(needed - held)) + ", the disk has " +
                        Grouped(int64_t(trial.free.size())) + " free";
            }
            continue;
          }
          const std::string from = " from " + Grouped(int64_t(file.padded.size())) + " to " +
                                   Grouped(int64_t(bytes.size())) + " bytes, ";
          // Compares the new bytes, not filled up, with the old whole sectors: 300 bytes over a
          // stored 512 are a shrink that frees 0 clusters. More bytes than the old sectors cannot
          // need fewer clusters, nor fewer bytes more, so neither subtraction wraps.
          if (bytes.size() > file.padded.size()) {
            done.push_back("grown" + from + clusters(int64_t(needed - held)) + " taken");
          } else if (bytes.size() < file.padded.size()) {
            done.push_back("shrunk" + from + clusters(int64_t(held - needed)) + " freed");
          } else {
            done.push_back("rewritten, " + Grouped(int64_t(bytes.size())) + " bytes");
          }
          if (needed > held) {
            // Growth goes on the end of the chain and shrinking cuts from the end, so the first
            // cluster stays and so does the start in the directory entry.
            const Chain more = take(trial, needed - held);
            file.chain.insert(file.chain.end(), more.begin(), more.end());
          }
          while (file.chain.size() > needed) {
            trial.free.insert(file.chain.back());
            file.chain.pop_back();
          }
          // Comes last because the words and the choice between grown, shrunk and rewritten need
          // the old size.
          file.padded = padded;
        } else {
          changes.push_back(DeleteOf(now.reading, path));
          // The words and the freed clusters are taken from the file before erase, which ends the
          // life of what `file` refers to.
          done.push_back("deleted, " + clusters(int64_t(file.chain.size())) + " freed");
          trial.free.insert(file.chain.begin(), file.chain.end());
          trial.files.erase(path);
        }
      }
      // An add whose name is taken is dropped above, so `changes` may be empty; the edit must then
      // succeed with no words and no change.
      const Outcome out = Apply(image, changes);
      if (!refusal.empty()) {
        EXPECT_FALSE(out.result.ok) << what;
        EXPECT_EQ(out.result.refusals, Strings{refusal}) << what;
        // Image and model both stay as they were, and the next step starts from the same disk.
        continue;
      }
      ASSERT_TRUE(out.result.ok) << what << ": " << Refused(out);
      EXPECT_EQ(out.result.done, done) << what;
      EXPECT_EQ(out.result.freeClusters, int64_t(trial.free.size())) << what;
      const Reading& r = out.read.reading;
      ASSERT_TRUE(r.found) << what;
      EXPECT_EQ(r.variant, variant) << what;
      // The message is evaluated only when the check fails, that is when there is a fault, so
      // front() has an element to return.
      EXPECT_TRUE(r.faults.empty()) << what << ": " << r.faults.front();
      EXPECT_EQ(r.freeClusters, int64_t(trial.free.size())) << what;
      ASSERT_EQ(r.entries.size(), trial.files.size()) << what;
      for (const auto& [path, file] : trial.files) {
        const Entry* e = Find(r, path);
        ASSERT_NE(e, nullptr) << what << ": " << path;
        EXPECT_EQ(e->clusters, file.chain) << what << ": " << path;
        EXPECT_EQ(e->attributes, file.attribute) << what << ": " << path;
        EXPECT_TRUE(e->faults.empty()) << what << ": " << path;
        EXPECT_EQ(out.read.files.at(path), file.padded) << what << ": " << path;
      }
      // Image and model move on together, so that errors which take several edits to build up can
      // show in a later step.
      image = out.after;
      model = trial;
    }
  }
}

// Edits of disks whose system track is damaged at random: whatever the
// reading made of them, an edit is refused or gives writes that land on
// the disk, and the disk read after holds the new file.
TEST(N88BasicWrite, EditsOfDamagedSystemTracksAreSafe) {
  std::mt19937 rng(0x9801);
  const Variant& v = kFormatted[2];
  for (int round = 0; round < 200; ++round) {
    N88Disk disk("2d");
    disk.Add("A", "", 0x00, Distinct(1, 3000), {});
    disk.Add("B", "BIN", 0x01, Distinct(2, 9000), {});
    // 4,396 bytes are 18 sectors and so three clusters; the scattered chain gives the damage links
    // that do not simply lead to the next number.
    disk.Add("C", "", 0x80, Distinct(3, 4396), {100, 3, 150});
    for (int i = 0; i < 1 + int(rng() % 12); ++i) {
      // Picks any sector of the system track, R1 to R16, so the damage may fall on the directory,
      // the ID sector or one of the table copies.
      const int r = 1 + int(rng() % uint32_t(v.directorySectors + 4));
      disk.Disk().Sector(v.systemC, v.systemH, r)[rng() % 256] = uint8_t(rng());
    }
    const Bytes image = disk.Build();
    const Read before = ReadDisk(image);
    // Damage can keep the disk from being read as N88-BASIC at all; such a round has no edit to
    // try.
    if (!before.reading.found || before.reading.kind != kKind) continue;
    // The edits are alternatives, each applied to the same damaged image. Per entry found there is
    // a rewrite of 7,000 bytes or 4 clusters, one of a single byte, and a delete followed by an
    // add of 20,000 bytes or 10 clusters.
    std::vector<std::vector<FileChange>> edits = {{AddOf("NEW", Distinct(4, 5000))}};
    for (const Entry& e : before.reading.entries) {
      edits.push_back({ReplaceOf(before.reading, e.path, Distinct(5, 7000))});
      edits.push_back({ReplaceOf(before.reading, e.path, Bytes{1})});
      edits.push_back({DeleteOf(before.reading, e.path), AddOf("NEW", Distinct(6, 20000))});
    }
    for (const auto& changes : edits) {
      // Much of the check happens inside Apply: each write must name a sector the disk has, and
      // the bytes outside the writes must be unchanged.
      const Outcome out = Apply(image, changes);
      if (!out.result.ok) {
        // Either outcome is accepted, as the damage is random, but a refusal has to give a reason.
        EXPECT_FALSE(out.result.refusals.empty());
        continue;
      }
      EXPECT_EQ(out.read.reading.kind, kKind);
      // In these edits an add comes last and has the name NEW, so its bytes can be looked up under
      // that path. Edits that end with a replace are checked for the file system kind and by
      // Apply.
      if (changes.back().what == FileChange::What::kAdd) {
        ASSERT_EQ(out.read.files.count("NEW"), 1u) << round;
        EXPECT_EQ(out.read.files.at("NEW"), Padded(changes.back().bytes)) << round;
      }
    }
  }
}

}  // namespace
