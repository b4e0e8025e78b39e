// The map of a disk on built images: each character where its record lies,
// the lines under the grid, the legend, a plan's letters and key, colour.
#include <core/listing.h>
#include <core/map.h>
#include <filesystems/file_system.h>
#include <gtest/gtest.h>
#include <plans/plan_text.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "d88_builder.h"
#include "f_basic_images.h"
#include "fat12_images.h"
#include "hu_basic_images.h"
#include "n88_basic_images.h"

namespace {

using d88test::Bytes;
using d88test::DiskBuilder;
using d88test::Sector;
using d88test::StandardDisk;
using d88test::StandardTrack;

// Compares the drawn map of a disk with expected text, character by character. A helper opens an
// image from memory, asks for its map and collects the output; others build an image that holds
// every mark and strip the disk lines. The same image serves the plain map, the map lettered by a
// plan, the coloured one and the map structure that a builder hands over before it is drawn, so
// these expectations must change together. The closing tests check the page's small functions and
// that a disk's own files letter the map as a plan made from them does.
const char kAllMarksLegend[] =
    "  legend: . as expected  2 a second copy, never read  A no address mark  C CRC error  "
    "! other status  D deleted  ~ cut off  # other data size\n";

// A plan that fails to parse is reported, but the plan is returned anyway and the test goes on. In
// these plans a line gives a name, the first sector's identifier and a length in bytes.
plans::Plan PlanFrom(const std::string& text) {
  const plans::Parsed parsed =
      plans::Parse(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_TRUE(parsed.ok) << parsed.what;
  return parsed.plan;
}

struct MapOptions {
  int disk = -1;
  int64_t maxRecords = d88info::kMaxListedRecords;
  // Borrowed, not owned: the plan has to outlive the call that draws the map. Null draws without a
  // plan.
  const plans::Plan* plan = nullptr;
  bool color = false;
  // Letters each disk by the files found on it instead of by a given plan.
  bool files = false;
};

std::string MapOf(const Bytes& bytes, const MapOptions& options = {}) {
  D88Image image;
  EXPECT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
  d88info::ListRequest request;
  request.fileSize = int64_t(bytes.size());
  request.onlyDisk = options.disk;
  request.maxRecords = options.maxRecords;
  d88info::MapRequest map;
  map.plan = options.plan;
  map.color = options.color;
  map.files = options.files;
  std::string out;
  const d88info::ListStatus status =
      d88info::WriteMap(image, request, map, [&out](const char* data, size_t size) {
        out.append(data, size);
        return true;
      });
  // A plain check that lets the map be returned, so a failing comparison still shows what was
  // drawn.
  EXPECT_EQ(status, d88info::ListStatus::kOk);
  return out;
}

// A data sector of 256 bytes with the given marks; its bytes differ from
// every other sector's.
Sector Marked(int c, int h, int r, uint8_t status, uint8_t deleted = 0) {
  Sector s;
  s.c = c;
  s.h = h;
  s.r = r;
  s.n = 1;
  // Cylinder and head make up the track number, 2 * c + h, so the fill differs between tracks as
  // well as between sectors.
  s.data = d88test::SectorData(2 * c + h, r, 256);
  s.status = status;
  s.deleted = deleted;
  return s;
}

// Each mark once, then records with several to show which one wins, and
// copies of an identifier (the second copy wins over every mark).
Bytes EveryMarkImage() {
  // The order here is the order of the cells. Head 0 draws as .CCAA!DD.#2CA!D2, one character for
  // each push, so adding or moving a record shifts the expected strings in several tests.
  std::vector<Sector> head0;
  head0.push_back(Marked(0, 0, 1, 0x00));
  head0.push_back(Marked(0, 0, 2, 0xB0));
  head0.push_back(Marked(0, 0, 3, 0xA0));
  head0.push_back(Marked(0, 0, 4, 0xE0));
  head0.push_back(Marked(0, 0, 5, 0xF0));
  head0.push_back(Marked(0, 0, 6, 0x01));
  head0.push_back(Marked(0, 0, 7, 0x00, 0x10));
  head0.push_back(Marked(0, 0, 8, 0x10));
  Sector fm = Marked(0, 0, 9, 0x00);
  // Single density is no mark, so this cell stays a plain dot.
  fm.density = 0x40;
  head0.push_back(fm);
  Sector small = Marked(0, 0, 10, 0x00);
  // Half of the 256 bytes that size code 1 calls for, which makes the cell a # for its data size.
  small.data.resize(128);
  head0.push_back(small);
  // A clean record that repeats identifier 2. It is drawn as 2 because the earlier record with
  // that identifier is the one that gets read.
  head0.push_back(Marked(0, 0, 2, 0x00));
  // A CRC error and a deleted mark together draw as C, so the status wins over the deletion.
  head0.push_back(Marked(0, 0, 11, 0xB0, 0x10));
  Sector several = Marked(0, 0, 12, 0xF0, 0x10);
  // No data mark, deleted and of another size: the A wins over both D and #.
  several.data.resize(128);
  head0.push_back(several);
  // An unusual status wins over the deleted mark and draws as an exclamation mark.
  head0.push_back(Marked(0, 0, 13, 0x01, 0x10));
  Sector deletedSmall = Marked(0, 0, 14, 0x00, 0x10);
  // Deleted and too small: D wins over #.
  deletedSmall.data.resize(128);
  head0.push_back(deletedSmall);
  // Repeats identifier 1 with a CRC error and still draws as 2, since being a second copy wins
  // over the error.
  head0.push_back(Marked(0, 0, 1, 0xB0));
  std::vector<Sector> head1 = StandardTrack(0, 1, 3, 1);
  // The last sector of the disk holds 100 of its 256 bytes: cut off.
  Sector cut = Marked(0, 1, 4, 0x00);
  cut.data.resize(100);
  // The header goes on claiming 256 bytes while 100 follow. This has to stay the last sector of
  // the last track, or the bytes of the next one would fill the gap and nothing would be cut.
  cut.dataSize = 256;
  head1.push_back(cut);
  return DiskBuilder().Name("MARKS").Track(0, head0).Track(1, head1).Build();
}

// The map without its disk lines, which the listing's tests cover: a line
// "disk I: ..." becomes "disk I".
std::string WithoutDiskLines(const std::string& map) {
  std::string out;
  size_t at = 0;
  while (at < map.size()) {
    size_t end = map.find('\n', at);
    // The end includes the newline, so copied lines keep theirs, and a last line without one is
    // still handled.
    end = end == std::string::npos ? map.size() : end + 1;
    const std::string line = map.substr(at, end - at);
    // Only lines that start with the word at their very first column are shortened; notes, rows
    // and the legend are indented and pass through unchanged.
    out += line.compare(0, 5, "disk ") == 0 ? line.substr(0, line.find(':')) + "\n" : line;
    at = end;
  }
  return out;
}

// Builds the rows of a grid whose cylinders all look alike. An empty head 1 adds no spaces either,
// because the map leaves no blanks at the end of a line: one cylinder with two cells gives four
// spaces, 0, two spaces and the cells.
std::string Rows(int cylinders, const std::string& head0, const std::string& head1) {
  std::string rows;
  for (int c = 0; c < cylinders; ++c) {
    char cylinder[16];
    std::snprintf(cylinder, sizeof cylinder, "%5d", c);
    // The parentheses make a string first; without them two character pointers would be added,
    // which does not compile.
    rows += cylinder + ("  " + head0) + (head1.empty() ? "" : "  " + head1) + "\n";
  }
  return rows;
}

// Round brackets matter here: with braces the string would hold two characters, the one with code
// 16 and a dot.
const std::string kSixteen(16, '.');
// The column for head 0 is as wide as the widest track, so h1 stands 16 + 2 places after h0. Maps
// with other widths spell out their own heading.
const std::string kHeads16 = "  cyl  h0                h1\n";

TEST(D88InfoMapTest, DrawsEachImageAsItsRecordsLie) {
  // The order in which the sector numbers are stored. Nothing of it may show in an unlettered map,
  // which draws one cell for each record.
  const std::vector<int> interleave = {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16};
  DiskBuilder interleaved;
  interleaved.Name("SKEW");
  for (int track = 0; track < 4; ++track) {
    // Table entry t belongs to cylinder t / 2 and head t % 2, so four entries fill two rows.
    interleaved.Track(track, StandardTrack(track / 2, track % 2, 16, 1, interleave));
  }
  std::vector<Sector> three = StandardTrack(0, 0, 16, 1);
  // Just three records are stored, and they come last in the disk, so the walk runs into the
  // disk's end.
  three.resize(3);
  for (Sector& s : three) s.count = 16;  // promises 16; the disk ends after 3
  const Bytes cutOff = DiskBuilder()
                           .Name("CUT")
                           .Track(0, StandardTrack(0, 0, 16, 1))
                           .Track(1, StandardTrack(0, 1, 8, 1))
                           .Track(2, three)
                           .Build();
  std::vector<Sector> many;
  for (int i = 0; i < 300; ++i) {
    Sector s;
    // The cylinder changes after 200 records, so all 300 identifiers differ and no cell turns into
    // a second copy. The row is still cylinder 0, as it follows the table entry and not the
    // identifier.
    s.c = i / 200;
    s.r = i % 200 + 1;
    s.n = 0;
    s.data = d88test::SectorData(0, i, 128);
    many.push_back(s);
  }
  DiskBuilder empty = StandardDisk(2, 2, 16, 1).Name("EMPTY");
  // Head 1 of cylinder 2: an entry at the disk's very end, where no
  // header fits, as writers leave unused entries.
  const uint32_t end = uint32_t(empty.Build().size());
  empty.TableEntry(5, end);

  struct Case {
    const char* what;
    Bytes image;
    MapOptions options;
    std::string expected;
  };
  MapOptions firstTrackOnly;
  // Track 0 takes 16 of the 20 records. Track 1 would make 32 and is refused, and with it every
  // later entry, including the empty one at track 5.
  firstTrackOnly.maxRecords = 20;
  MapOptions secondDisk;
  secondDisk.disk = 1;
  // A dash stands for an entry that gives no cells, and blanks for a missing entry: in the last
  // row of the limit case head 0 is blank because track 4 has no entry, while head 1 has its dash.
  const std::vector<Case> cases = {
      {"a sample-like disk",
       StandardDisk(3, 2, 16, 1).Name("SAMPLE").Build(),
       {},
       "disk 0\n" + kHeads16 + Rows(3, kSixteen, kSixteen) + "  legend: . as expected\n"},
      {"interleaved: one cell a record, as stored",
       interleaved.Build(),
       {},
       "disk 0\n" + kHeads16 + Rows(2, kSixteen, kSixteen) + "  legend: . as expected\n"},
      {"single-sided: head 1 blank",
       StandardDisk(3, 1, 16, 1).MediaType(0x30).Build(),
       {},
       "disk 0\n" + kHeads16 + Rows(3, kSixteen, "") + "  legend: . as expected\n"},
      {"every mark, and which wins",
       EveryMarkImage(),
       {},
       "disk 0\n" + kHeads16 + "    0  .CCAA!DD.#2CA!D2  ...~\n" + kAllMarksLegend},
      {"a track cut off, a narrow head 0",
       cutOff,
       {},
       "disk 0\n" + kHeads16 + "    0  " + kSixteen +
           "  ........\n    1  ...\n"
           "  track 2: cut off by the end of the disk\n  legend: . as expected\n"},
      {"300 records: the first 128",
       DiskBuilder().Track(0, many).Build(),
       {},
       "disk 0\n  cyl  h0" + std::string(126, ' ') + "  h1\n    0  " + std::string(128, '.') +
           "\n  track 0: first 128 of 300 records shown\n  legend: . as expected\n"},
      {"no records, and past the listing's limit", empty.Build(), firstTrackOnly,
       "disk 0\n" + kHeads16 + "    0  " + kSixteen +
           "  -\n    1  -                 -\n    2                    -\n"
           "  track 1: not listed (16 sectors listed already)\n"
           "  track 2: not listed (16 sectors listed already)\n"
           "  track 3: not listed (16 sectors listed already)\n"
           "  track 5: not listed (16 sectors listed already)\n"
           "  legend: . as expected\n"},
      {"the end's empty entry",
       empty.Build(),
       {},
       "disk 0\n" + kHeads16 + Rows(2, kSixteen, kSixteen) +
           "    2                    -\n"
           "  track 5: no sectors (offset past the disk's end)\n  legend: . as expected\n"},
      {"two disks, the second chosen",
       d88test::Concat({StandardDisk(1, 2, 16, 1).Name("ONE").Build(),
                        StandardDisk(2, 2, 8, 3).Name("TWO").MediaType(0x20).Build()}),
       secondDisk,
       "disk 1\n"
       "  cyl  h0        h1\n" +
           Rows(2, "........", "........") + "  legend: . as expected\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithoutDiskLines(MapOf(c.image, c.options)), c.expected) << c.what;
  }
}

TEST(D88InfoMapTest, LettersWhatEachFileOfAPlanReads) {
  const Bytes twoSided = StandardDisk(2, 2, 16, 1).Name("PLAN").Build();
  const std::string head = "disk 0\n" + kHeads16;
  // 1024 bytes are four sectors of 256. x takes 1 to 4 and y takes 3 to 6, so 3 and 4 are shared
  // and show x's letter. z starts at the last sector of head 1 and goes on at cylinder 1, head 0.
  const plans::Plan shared = PlanFrom("x 0/0/1/1 1024\ny 0/0/3/1 1024\nz 0/1/16/1 512\n");
  const plans::Plan interleavedRun = PlanFrom("f 0/0/1/1 1024 skip=0\n");
  // A run of heads 1 steps from cylinder 0 to cylinder 1 of head 0, passing
  // by head 1; on a single-sided disk a run of 2 heads stops at the missing
  // head 1: the sectors it would not read carry no letter.
  const plans::Plan headsOne = PlanFrom("heads 1\none 0/0/15/1 1024\n");
  std::string many;
  // One sector for each of 28 files: 0 to 15 fill cylinder 0 and 16 to 27 go on in cylinder 1. The
  // letters end with file 25, so files 26 and 27 share the star.
  for (int i = 0; i < 28; ++i) {
    many += "f" + std::to_string(i) + " " + std::to_string(i / 16) + "/0/" +
            std::to_string(i % 16 + 1) + "/1 256\n";
  }
  const plans::Plan manyFiles = PlanFrom(many);

  struct Case {
    const char* what;
    Bytes image;
    const plans::Plan* plan;
    std::string expected;
  };
  // Sectors 1 to 4 are stored at places 0, 2, 4 and 6, so the letters of a run over them must come
  // out with gaps.
  const std::vector<int> interleave = {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16};
  const Bytes skewed =
      DiskBuilder().Name("SKEW").Track(0, StandardTrack(0, 0, 16, 1, interleave)).Build();
  const Bytes singleSided = StandardDisk(2, 1, 16, 1).Name("ONE").Build();
  std::string manyKey;
  // The key's letters come from the function under test, but the expected grid spells them out, so
  // a wrong letter is still caught.
  for (int i = 0; i < 28; ++i) {
    manyKey += std::string("  ") + d88info::FileLetter(size_t(i)) + " f" + std::to_string(i) +
               ": 1 sector\n";
  }
  const std::vector<Case> cases = {
      {"shared sectors: the earlier file's letter", twoSided, &shared,
       head + "    0  aaaabb..........  ...............c\n    1  c" + std::string(15, '.') + "  " +
           kSixteen +
           "\n  legend: . as expected\n  a x: 4 sectors (2 also in y)\n"
           "  b y: 4 sectors (2 also in x)\n  c z: 2 sectors\n"},
      {"interleaved: letters where the run's sectors are stored", skewed, &interleavedRun,
       "disk 0\n" + kHeads16 +
           "    0  a.a.a.a.........\n  legend: . as expected\n  a f: 4 sectors\n"},
      {"a run of one head; a run that stops", singleSided, &headsOne,
       "disk 0\n" + kHeads16 +
           "    0  ..............aa\n    1  aa..............\n"
           "  legend: . as expected\n  a one: 4 sectors\n"},
      {"after z, *", twoSided, &manyFiles,
       head + "    0  abcdefghijklmnop  " + kSixteen + "\n    1  qrstuvwxyz**....  " + kSixteen +
           "\n  legend: . as expected\n" + manyKey},
  };
  for (const Case& c : cases) {
    MapOptions options;
    options.plan = c.plan;
    EXPECT_EQ(WithoutDiskLines(MapOf(c.image, options)), c.expected) << c.what;
  }
  // A key's counts have their thousands grouped, the file's own as those
  // it shares.
  const plans::Plan raw = PlanFrom("raw 0/0/1/1 655360\ncopy 0/0/1/1 655360\n");
  // 80 cylinders of 2 heads with 16 sectors are 2,560 sectors, or 655,360 bytes. Both files read
  // the whole disk, so each shares all its sectors with the other.
  MapOptions rawOptions;
  rawOptions.plan = &raw;
  const std::string rawMap = MapOf(StandardDisk(80, 2, 16, 1).Build(), rawOptions);
  EXPECT_NE(rawMap.find("\n  a raw: 2,560 sectors (2,560 also in copy)\n"
                        "  b copy: 2,560 sectors (2,560 also in raw)\n"),
            std::string::npos)
      << rawMap;
  // The same plan of two heads stops where head 1 is missing.
  const plans::Plan twoHeads = PlanFrom("one 0/0/15/1 1024\n");
  // Sectors 15 and 16 of cylinder 0 are read, then head 1 has no track and the run ends. It must
  // not jump to cylinder 1, so the key counts 2 sectors of the 4 asked for.
  MapOptions options;
  options.plan = &twoHeads;
  EXPECT_EQ(WithoutDiskLines(MapOf(singleSided, options)),
            "disk 0\n" + kHeads16 + "    0  ..............aa\n    1  " + kSixteen +
                "\n  legend: . as expected\n  a one: 2 sectors\n");
}

TEST(D88InfoMapTest, AMarkedSectorAFileReadsKeepsItsMarkAndIsNamed) {
  // The first file asks for 4096 / 256 = 16 sectors and gets 9. Of these only 1 and 9 are clean
  // and show a letter; the seven marked ones are named under the grid. The plain dot is left out
  // of the legend, as no cell shows it.
  const plans::Plan plan = PlanFrom("all 0/0/1/1 4096\nhead1 0/1/1/1 768\n");
  MapOptions options;
  options.plan = &plan;
  // The run takes each sector it finds by identifier, marked or not (the
  // copies after it are never read), up to sector 10, which holds 128 of
  // its 256 bytes: there the run stops, and 10 is not read.
  EXPECT_EQ(WithoutDiskLines(MapOf(EveryMarkImage(), options)),
            "disk 0\n" + kHeads16 +
                "    0  aCCAA!DDa#2CA!D2  bbb~\n"
                "  all reads 0/0/2/1[data-crc]\n  all reads 0/0/3/1[id-crc]\n"
                "  all reads 0/0/4/1[no-id]\n  all reads 0/0/5/1[no-data]\n"
                "  all reads 0/0/6/1[status=0x01]\n  all reads 0/0/7/1[deleted]\n"
                "  all reads 0/0/8/1[deleted]\n"
                "  legend: 2 a second copy, never read  A no address mark  C CRC error  "
                "! other status  D deleted  ~ cut off  # other data size\n"
                "  a all: 9 sectors\n  b head1: 3 sectors\n");
}

TEST(D88InfoMapTest, ColourWrapsEachRunOfOneColour) {
  // 2304 bytes are exactly nine sectors, so this run ends before the undersized one and gives the
  // same letters as a longer run that stops there.
  const plans::Plan plan = PlanFrom("all 0/0/1/1 2304\n");
  MapOptions options;
  options.plan = &plan;
  options.color = true;
  const std::string map = MapOf(EveryMarkImage(), options);
  const std::string row = map.substr(map.find("    0  "));
  // Neighbours of one colour share one pair of escapes, as CCAA does, although they are different
  // marks. Plain dots that no file reads get no escape at all.
  EXPECT_EQ(row.substr(0, row.find('\n')),
            "    0  \x1b[1ma\x1b[0m\x1b[31mCCAA\x1b[0m\x1b[35m!\x1b[0m\x1b[33mDD\x1b[0m"
            "\x1b[1ma\x1b[0m\x1b[33m#\x1b[0m\x1b[35m2\x1b[0m\x1b[31mCA\x1b[0m\x1b[35m!\x1b[0m"
            "\x1b[33mD\x1b[0m\x1b[35m2\x1b[0m  ...\x1b[33m~\x1b[0m");
  // Without colour, the same characters and nothing else.
  options.color = false;
  std::string plain = MapOf(EveryMarkImage(), options);
  std::string stripped;
  for (size_t i = 0; i < map.size(); ++i) {
    if (map[i] == '\x1b') {
      // Jumps to the m that ends the escape; the loop's own step then passes it.
      i = map.find('m', i);
      continue;
    }
    stripped.push_back(map[i]);
  }
  EXPECT_EQ(stripped, plain);
  // A head-0 track narrower than the widest pads with spaces that the
  // escapes do not count.
  std::vector<Sector> short0 = StandardTrack(1, 0, 2, 1);
  // This track is two cells wide and the widest has four, so two spaces of padding and two between
  // the columns come before head 1. Counting the escape's characters as cells would swallow them.
  short0[1].status = 0xB0;
  const Bytes padded = DiskBuilder()
                           .Track(0, StandardTrack(0, 0, 4, 1))
                           .Track(2, short0)
                           .Track(3, StandardTrack(1, 1, 1, 1))
                           .Build();
  MapOptions colour;
  colour.color = true;
  EXPECT_NE(MapOf(padded, colour).find("\n    1  .\x1b[31mC\x1b[0m    .\n"), std::string::npos);
}

// A receiver of the map's one walk that hands each disk's map to a check.
class MapChecker : public d88info::MapBuilder {
 public:
  // The check is copied into the object, so the caller's function may be a temporary one.
  MapChecker(D88Image& image, const plans::Plan* plan,
             std::function<void(const d88info::DiskMap&)> check)
      : MapBuilder(image, plan, true), m_check(std::move(check)) {}
  // True lets the walk go on, here and in the other callbacks; this test stops nothing early.
  bool MapDisk(const d88info::ListedDisk&) override { return true; }
  // Called with a finished map. Counting the calls after the check lets the test prove that the
  // map was made once.
  bool MapMade(const d88info::DiskMap& map) override {
    m_check(map);
    ++made;
    return true;
  }
  bool End(const std::vector<std::string>&) override { return true; }
  int made = 0;

 private:
  std::function<void(const d88info::DiskMap&)> m_check;
};

TEST(D88InfoMapTest, ADisksMapIsMadeOnceForTheTextAndThePage) {
  const plans::Plan plan = PlanFrom("all 0/0/1/1 4096\nhead1 0/1/1/1 768\n");
  const Bytes bytes = EveryMarkImage();
  D88Image image;
  ASSERT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
  d88info::ListRequest request;
  request.fileSize = int64_t(bytes.size());
  // A fatal check inside this function leaves only the function, not the test, so the count and
  // the status below are checked either way. The function has to return nothing for such checks to
  // compile.
  MapChecker checker(image, &plan, [](const d88info::DiskMap& map) {
    EXPECT_EQ(map.disk, 0);
    EXPECT_TRUE(map.lettered);
    EXPECT_EQ(map.width, 16u);
    ASSERT_EQ(map.rows.size(), 1u);
    EXPECT_EQ(map.rows[0].cylinder, 0);
    ASSERT_NE(map.rows[0].heads[0], nullptr);
    ASSERT_NE(map.rows[0].heads[1], nullptr);
    const d88info::MapTrack& head0 = *map.rows[0].heads[0];
    const d88info::MapTrack& head1 = *map.rows[0].heads[1];
    EXPECT_EQ(head0.cells, "aCCAA!DDa#2CA!D2");
    EXPECT_EQ(head1.cells, "bbb~");
    // Records and cells run in parallel: the same index gives the character and the record it
    // stands for.
    ASSERT_EQ(head0.records.size(), head0.cells.size());
    EXPECT_EQ(head0.records[1].status, 0xB0);
    EXPECT_TRUE(map.notes.empty());
    // Each cell's look: its mark's group, its reader's colour, whether it
    // shows the reader's letter.
    using Group = d88info::MapMarkGroup;
    // The colour is the index of the file that reads the cell, or -1 when no file does. A marked
    // cell keeps its reader's colour but not its letter; the # at cell 9 has no reader because the
    // run stopped there.
    const struct {
      const d88info::MapTrack* track;
      size_t cell;
      char kind;  // the legend's character it is of
      Group group;
      int fileColour;
      bool letter;
    } looks[] = {
        {&head0, 0, '.', Group::kNone, 0, true},   {&head0, 1, 'C', Group::kBad, 0, false},
        {&head0, 3, 'A', Group::kBad, 0, false},   {&head0, 5, '!', Group::kOdd, 0, false},
        {&head0, 6, 'D', Group::kWarn, 0, false},  {&head0, 9, '#', Group::kWarn, -1, false},
        {&head0, 10, '2', Group::kOdd, -1, false}, {&head1, 0, '.', Group::kNone, 1, true},
        {&head1, 3, '~', Group::kWarn, -1, false},
    };
    for (const auto& l : looks) {
      SCOPED_TRACE(std::string(1, l.track->cells[l.cell]) + " at " + std::to_string(l.cell));
      // The kind survives the lettering: a cell drawn as a still counts as the legend's dot.
      EXPECT_EQ(d88info::kMapLegend[l.track->kinds[l.cell]].cell, l.kind);
      const d88info::MapCellLook look = l.track->Look(l.cell);
      EXPECT_EQ(look.group, l.group);
      EXPECT_EQ(look.fileColour, l.fileColour);
      EXPECT_EQ(look.letter, l.letter);
    }
    // Every kind is used; "." only by lettered cells, so the text's legend
    // leaves it out and the page's lists it.
    std::string used;
    std::string drawn;
    for (const d88info::MapLegendUse& use : map.legend) {
      used.push_back(use.entry->cell);
      // Drawn tells whether the character itself is on the map, as opposed to a kind that is
      // hidden under letters.
      if (use.drawn) drawn.push_back(use.entry->cell);
    }
    EXPECT_EQ(used, ".2AC!D~#");
    // An entry is the legend's own, wherever it is looked at.
    EXPECT_EQ(map.legend[0].entry, &d88info::kMapLegend[0]);
    EXPECT_EQ(map.legend.back().entry, &d88info::kMapLegend[d88info::kMapLegendSize - 1]);
    EXPECT_EQ(drawn, "2AC!D~#");
    ASSERT_EQ(map.key.size(), 2u);
    EXPECT_EQ(map.key[1].letter, 'b');
    EXPECT_EQ(map.key[1].colour, 1);
    EXPECT_EQ(map.key[1].file->entry->path, "head1");
    // Nine sectors were read before the run stopped, not the sixteen the plan asks for.
    EXPECT_EQ(map.key[0].file->sectors, 9);
    // Sectors 2 to 8 are the marked ones that were read, so there are seven, in the order of
    // reading.
    ASSERT_EQ(map.reads.size(), 7u);
    EXPECT_EQ(map.reads[0].key, &map.key[0]);
    EXPECT_EQ(map.reads[0].marked->record.id.r, 2);
  });
  EXPECT_EQ(d88info::List(image, request, checker), d88info::ListStatus::kOk);
  // Counts the maps that were handed over for the image's single disk.
  EXPECT_EQ(checker.made, 1);
}

TEST(D88InfoMapTest, TenFileColoursThenOneShared) {
  // Index 9 is the last with a colour of its own. From 10 on all files share colour 10, while the
  // letters go on to z at 25, so the two limits are tested apart.
  const struct {
    size_t index;
    int colour;
    char letter;
  } cases[] = {{0, 0, 'a'},   {9, 9, 'j'},   {10, 10, 'k'},
               {11, 10, 'l'}, {26, 10, '*'}, {1023, 10, '*'}};
  for (const auto& c : cases) {
    EXPECT_EQ(d88info::FileColour(c.index), c.colour) << c.index;
    EXPECT_EQ(d88info::FileLetter(c.index), c.letter) << c.index;
  }
}

TEST(D88InfoMapTest, CellsAndLettersForThePage) {
  std::vector<Sector> track = StandardTrack(0, 0, 4, 1);
  track[1].status = 0xB0;
  // Repeats sector 1, which is clean, so only its place after the first copy makes it a 2.
  track.push_back(track[0]);
  EXPECT_EQ(d88info::TrackCells(nullptr, 0), "");
  // A reader puts its letter on a dot only. The C and the 2 stay although both have a reader here,
  // and the third cell has none.
  EXPECT_EQ(d88info::PlanCells(".C.2", {0, 0, -1, 1}), "aC.2");
  EXPECT_EQ(d88info::FileLetter(0), 'a');
  EXPECT_EQ(d88info::FileLetter(25), 'z');
  EXPECT_EQ(d88info::FileLetter(26), '*');
  EXPECT_EQ(d88info::FileLetter(1023), '*');
  const Bytes bytes = DiskBuilder().Track(0, track).Build();
  D88Image image;
  ASSERT_TRUE(image.OpenMemory(bytes.data(), bytes.size()));
  ASSERT_TRUE(image.SelectDisk(0));
  SectorRecord records[8];
  const TrackRecords walk = image.ReadTrackRecords(0, records, 8);
  // Fatal, because the checks below rely on five records being filled in.
  ASSERT_EQ(walk.stored, 5);
  EXPECT_EQ(d88info::TrackCells(records, walk.stored), ".C..2");
  d88info::PlanReads reads;
  // A file whose run meets a missing sector (5 of track 0) stops short
  // there: the track of its cause.
  ASSERT_TRUE(reads.Find(image, PlanFrom("x 0/0/2/1 1024\n")));
  std::vector<int> readers;
  reads.Readers(0, records, walk.stored, &readers);
  // One entry for each record in stored order: the index of the file that reads it, or -1. The
  // second copy of sector 1 has no reader, and neither has the first, as the run starts at 2.
  EXPECT_EQ(readers, (std::vector<int>{-1, 0, 0, 0, -1}));
  ASSERT_EQ(reads.Files().size(), 1u);
  EXPECT_EQ(reads.Files()[0].sectors, 3);
  EXPECT_EQ(reads.Files()[0].shortTrack, 0);
  ASSERT_EQ(reads.Files()[0].marked.size(), 1u);
  // The run also read clean sectors, but only the one with the CRC error is kept as marked.
  EXPECT_EQ(reads.Files()[0].marked[0].record.id.r, 2);
}

}  // namespace

namespace {

// Lettered by a disk's own files, each disk of a two-disk image by its
// own: the map its files' plan draws, disk by disk.
TEST(D88InfoMapTest, ADisksOwnFilesLetterItsMapAsTheirPlanWould) {
  // One image for each of four file systems, so the comparison does not rest on a single directory
  // format.
  const Bytes disks[] = {d88test::Fat12Showcase(), d88test::HuBasicShowcase(),
                         d88test::N88BasicShowcase(), d88test::FBasicShowcase()};
  for (const Bytes& disk : disks) {
    D88Image image;
    ASSERT_TRUE(image.OpenMemory(disk.data(), disk.size()) && image.SelectDisk(0));
    const plans::Plan plan = filesystems::PlanOf(filesystems::ReadFileSystem(image));
    // With an empty plan the two maps could agree without any letters, and the comparison would
    // prove nothing.
    ASSERT_FALSE(plan.files.empty());
    MapOptions byPlan;
    byPlan.plan = &plan;
    MapOptions byFiles;
    byFiles.files = true;
    // Compares the complete output, disk line and key included, so the two ways of lettering must
    // also agree on names and counts.
    EXPECT_EQ(MapOf(disk, byFiles), MapOf(disk, byPlan));
  }
  // Two disks: the second's letters are its own files', not the first's.
  const Bytes both = d88test::Concat({d88test::HuBasicShowcase(), d88test::FBasicShowcase()});
  MapOptions byFiles;
  byFiles.files = true;
  byFiles.disk = 1;
  // The expected plan is read from this disk standing alone, where nothing of the first disk can
  // get into it, and is then applied to disk 1 of the joined image.
  const Bytes second = d88test::FBasicShowcase();
  D88Image image;
  ASSERT_TRUE(image.OpenMemory(second.data(), second.size()) && image.SelectDisk(0));
  const plans::Plan plan = filesystems::PlanOf(filesystems::ReadFileSystem(image));
  MapOptions byPlan;
  byPlan.plan = &plan;
  byPlan.disk = 1;
  EXPECT_EQ(MapOf(both, byFiles), MapOf(both, byPlan));
}

}  // namespace
