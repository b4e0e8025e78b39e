// Benchmarks of the reader and of sorak's plan, each beside the limit on
// the same bytes: the same walk over an in-memory copy of the image.
#include <benchmark/benchmark.h>
#include <d88reader/d88_image.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "test_files.h"
#include "tool.h"

namespace {

using d88test::Bytes;

// The n field is the size code of a sector header: a sector holds 128 << n bytes, so n = 1 means
// 256 bytes and n = 3 means 1,024.
struct Layout {
  int cylinders, heads, sectors, n;
};
// A benchmark's "layout" argument is an index into this array. The slots in Image() and the
// DenseRange(0, 2) registrations below count on exactly three entries, so a new layout needs all
// three places changed. The data sizes come to 655,360, 1,261,568 and 1,064,960 bytes.
const Layout kLayouts[] = {{80, 2, 16, 1}, {77, 2, 8, 3}, {80, 2, 26, 1}};

// One image file per layout, made once and kept for the whole run.
struct ImageFile {
  d88test::TempDir dir;
  std::string path;
  Bytes bytes;
};

// The layout must be 0 to 2. An empty path marks a slot not built yet, so the first benchmark to
// ask for a layout builds its file and later ones get the same reference. The slots are static,
// which keeps the folders and the references good until the program ends.
const ImageFile& Image(int layout) {
  static ImageFile files[3];
  ImageFile& f = files[layout];
  if (f.path.empty()) {
    const Layout& l = kLayouts[layout];
    f.bytes = d88test::StandardDisk(l.cylinders, l.heads, l.sectors, l.n).Build();
    f.path = f.dir.File("image.d88");
    d88test::WriteFile(f.path, f.bytes);
  }
  return f;
}

// The first factor is widened so that the whole product is computed in 64 bits. The result serves
// both as the total each pass must reach and as the throughput figure.
int64_t DiskDataBytes(const Layout& l) {
  return int64_t(l.cylinders) * l.heads * l.sectors * (128 << l.n);
}

// Opening the image and selecting the disk sit inside the timed loop, so each iteration pays for
// them as well as for the reads. One track-sized buffer is overwritten track after track.
void ReadDisk(benchmark::State& state) {
  const int layout = int(state.range(0));
  const Layout& l = kLayouts[layout];
  const ImageFile& file = Image(layout);
  const int trackBytes = l.sectors * (128 << l.n);
  std::vector<uint8_t> dst(static_cast<size_t>(trackBytes));
  for (auto _ : state) {
    D88Image image;
    image.Open(file.path.c_str());
    image.SelectDisk(0);
    image.SetSectorRange(1, l.sectors);
    int64_t total = 0;
    for (int c = 0; c < l.cylinders; ++c) {
      for (int h = 0; h < l.heads; ++h) {
        total += image.ReadSectors(2 * c + h, c, h, 1, l.n, dst.data(), trackBytes);
      }
    }
    // A pass that came up short would look fast, so any total but the full disk marks the
    // benchmark as failed.
    if (total != DiskDataBytes(l)) state.SkipWithError("short read");
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * DiskDataBytes(l));
}

// The limit: the image read into memory with one read, then the same walk
// from each track's start for every sector, with pointer arithmetic only.
const Bytes& LoadImage(const std::string& path, Bytes& into) {
  // The caller sizes the buffer beforehand, since its size is the most that is read; it is then
  // cut to what arrived. If the open or the read fails, it ends up empty.
  const int fd = open(path.c_str(), O_RDONLY);
  const ssize_t got = fd < 0 ? -1 : read(fd, into.data(), into.size());
  if (fd >= 0) close(fd);
  into.resize(got > 0 ? size_t(got) : 0);
  return into;
}

// Walks the headers from trackOffset and returns the data of the first whose four identifier bytes
// match, with its stored length in *size. It returns null, leaving *size alone, when the track's
// count is used up, when a count is 0, or when no whole 16-byte header is left in the image.
const uint8_t* FindSector(const Bytes& image, uint32_t trackOffset, int c, int h, int r, int n,
                          int* size) {
  const uint8_t* p = image.data() + trackOffset;
  const uint8_t* end = image.data() + image.size();
  for (int i = 0; p + 16 <= end; ++i) {
    // The count is read anew from every header rather than kept from the first, so the header just
    // examined decides whether the walk goes on. With 16 in each, the walk ends after the header
    // at i = 15.
    const int count = ReadLE16(p + 4);
    const int dataSize = ReadLE16(p + 14);
    if (count == 0) return nullptr;
    if (p[0] == c && p[1] == h && p[2] == r && p[3] == n) {
      *size = dataSize;
      return p + 16;
    }
    // Data follows its header directly: with 256 data bytes the next header is 272 bytes on.
    p += 16 + dataSize;
    if (i == count - 1) return nullptr;
  }
  return nullptr;
}

void ReadDiskInMemory(benchmark::State& state) {
  const int layout = int(state.range(0));
  const Layout& l = kLayouts[layout];
  const ImageFile& file = Image(layout);
  const int length = 128 << l.n;
  std::vector<uint8_t> dst(static_cast<size_t>(l.sectors * length));
  Bytes bytes;
  for (auto _ : state) {
    // LoadImage cut the buffer to the file's length in the last iteration, so it is sized again
    // here. The capacity stays, so only the first iteration allocates.
    bytes.resize(file.bytes.size() + 1);
    LoadImage(file.path, bytes);
    int64_t total = 0;
    for (int c = 0; c < l.cylinders; ++c) {
      for (int h = 0; h < l.heads; ++h) {
        // The track table starts at 0x20 with four little-endian bytes an entry. Cylinder 5, head
        // 1 is track 11, whose entry is at 0x20 + 44 = 0x4C.
        const uint32_t offset = ReadLE32(bytes.data() + 0x20 + 4 * (2 * c + h));
        for (int r = 1; r <= l.sectors; ++r) {
          int size = 0;
          const uint8_t* data = FindSector(bytes, offset, c, h, r, l.n, &size);
          // Leaving the track early is enough to report a fault: the total then misses the disk's
          // size and the check below fails the run.
          if (data == nullptr || size < length) break;
          std::memcpy(dst.data() + (r - 1) * length, data, size_t(length));
          total += length;
        }
      }
    }
    if (total != DiskDataBytes(l)) state.SkipWithError("short read");
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * DiskDataBytes(l));
}

void ReadTrackIds(benchmark::State& state) {
  const Layout& l = kLayouts[0];
  const ImageFile& file = Image(0);
  // Room for 64 identifiers of 4 bytes; a track of layout 0 needs 16 of them.
  uint8_t ids[4 * 64];
  for (auto _ : state) {
    D88Image image;
    image.Open(file.path.c_str());
    image.SelectDisk(0);
    int total = 0;
    for (int track = 0; track < l.cylinders * l.heads; ++track) {
      total += image.ReadTrackIds(track, ids, int(sizeof ids));
    }
    // Totals count bytes, not sectors: 4 * 80 * 2 * 16 = 10,240 for a complete pass. The items
    // reported below are tracks, 160 a pass.
    if (total != 4 * l.cylinders * l.heads * l.sectors) state.SkipWithError("short list");
    benchmark::DoNotOptimize(ids);
  }
  state.SetItemsProcessed(state.iterations() * l.cylinders * l.heads);
}

void ReadTrackIdsInMemory(benchmark::State& state) {
  const Layout& l = kLayouts[0];
  const ImageFile& file = Image(0);
  uint8_t ids[4 * 64];
  Bytes bytes;
  for (auto _ : state) {
    bytes.resize(file.bytes.size() + 1);
    LoadImage(file.path, bytes);
    int total = 0;
    for (int track = 0; track < l.cylinders * l.heads; ++track) {
      const uint8_t* p = bytes.data() + ReadLE32(bytes.data() + 0x20 + 4 * track);
      const uint8_t* end = bytes.data() + bytes.size();
      // The first condition stops before an identifier that would not fit whole in ids, the second
      // before a header that would run past the image.
      for (int i = 0; 4 * (i + 1) <= int(sizeof ids) && p + 16 <= end; ++i) {
        std::memcpy(ids + 4 * i, p, 4);
        total += 4;
        const int count = ReadLE16(p + 4);
        p += 16 + ReadLE16(p + 14);
        if (i == count - 1) break;
      }
    }
    if (total != 4 * l.cylinders * l.heads * l.sectors) state.SkipWithError("short list");
    benchmark::DoNotOptimize(ids);
  }
  state.SetItemsProcessed(state.iterations() * l.cylinders * l.heads);
}

// The whole plan as sorak runs it: open, select, ten runs, zero-fill, ten
// files written into a temporary folder. Progress lines go to /dev/null.
void Plan(benchmark::State& state) {
  const ImageFile& file = Image(0);
  d88test::TempDir out;
  // Keeps the real standard output on a second descriptor, so that each iteration can put it back
  // once the plan has run.
  const int savedOut = dup(1);
  const int devNull = open("/dev/null", O_WRONLY);
  // The plan's files go to the current folder, so the process moves into the temporary one.
  if (chdir(out.path().c_str()) != 0) state.SkipWithError("chdir");
  // The tool's reader and storage, kept from run to run as its are.
  static D88Image image;
  static uint8_t transfer[kTransferBufferSize];
  for (auto _ : state) {
    // Text still buffered by stdio goes wherever descriptor 1 points when it is flushed. Flushing
    // before each switch keeps earlier benchmark output out of /dev/null and the progress lines
    // off the terminal.
    std::fflush(stdout);
    dup2(devNull, 1);
    cli::ImageSource source;
    int error = 0;
    cli::OpenImage(image, file.path.c_str(), &source, &error);
    RunOptions options;
    options.image = file.path.c_str();
    options.diskChosen = true;
    options.transfer = transfer;
    const int status = RunExtraction(image, source, options);
    std::fflush(stdout);
    dup2(savedOut, 1);
    if (status != 0) state.SkipWithError("plan failed");
  }
  close(devNull);
  close(savedOut);
  // Moves out of the temporary folder before its owner goes out of scope at the end of the
  // function.
  if (chdir("/") != 0) state.SkipWithError("chdir");
  state.SetBytesProcessed(state.iterations() * (24576 + 9 * 4096));
}

// The limit for the plan: the image in memory, the same ten runs, the same
// ten files each written with one write to a temporary file, flushed and
// renamed over its name.
void PlanInMemory(benchmark::State& state) {
  const ImageFile& file = Image(0);
  d88test::TempDir out;
  const std::vector<plans::File>& plan = plans::Builtin().files;
  static uint8_t buffer[kTransferBufferSize];
  Bytes bytes;
  for (auto _ : state) {
    bytes.resize(file.bytes.size() + 1);
    LoadImage(file.path, bytes);
    for (const plans::File& f : plan) {
      // Only a file's first run is followed, so every file of the built-in plan needs at least one
      // run, and this is a fair limit only while it has no more.
      const plans::Run& e = f.runs.front();
      int track = e.Track(), c = e.c, h = e.h, r = e.r, got = 0;
      while (got < e.length) {
        int size = 0;
        const uint8_t* data =
            FindSector(bytes, ReadLE32(bytes.data() + 0x20 + 4 * track), c, h, r, 1, &size);
        if (data == nullptr || size < 256) break;
        std::memcpy(buffer + got, data, 256);
        got += 256;
        // After sector 16 the walk moves to the next track and keeps c and h in step with it: c 1,
        // h 0 becomes c 1, h 1, and then c 2, h 0.
        if (r == 16) {
          ++track;
          c += h;
          h = 1 - h;
          r = 1;
        } else {
          ++r;
        }
      }
      // The buffer is shared by all files, so without this a short file would end in bytes of the
      // one before. Data arrives 256 bytes at a time, so the length must be a multiple of 256, or
      // got could pass it and the difference turn negative.
      std::memset(buffer + got, 0, size_t(e.length - got));
      // Replaced as the tool's writer replaces a file: a temporary file,
      // flushed, renamed over the name; the folder flushed once after.
      const std::string name = out.path() + "/" + f.path;
      // The temporary file sits in the same folder as its final name, because rename cannot cross
      // file systems.
      const std::string temp = out.path() + "/." + f.path + ".tmp";
      const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || write(fd, buffer, size_t(e.length)) != e.length) state.SkipWithError("write");
      // Flushed before the rename, so that the final name does not come to stand for data that has
      // not reached the disk.
      if (fd >= 0 && fsync(fd) != 0) state.SkipWithError("fsync");
      close(fd);
      if (rename(temp.c_str(), name.c_str()) != 0) state.SkipWithError("rename");
    }
    const int dir = open(out.path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dir < 0 || fsync(dir) != 0) state.SkipWithError("fsync");
    if (dir >= 0) close(dir);
  }
  state.SetBytesProcessed(state.iterations() * (24576 + 9 * 4096));
}

}  // namespace

// The argument runs over the indexes of kLayouts, so each reader result has an in-memory partner
// on the same layout.
BENCHMARK(ReadDisk)->DenseRange(0, 2)->ArgName("layout");
BENCHMARK(ReadDiskInMemory)->DenseRange(0, 2)->ArgName("layout");
BENCHMARK(ReadTrackIds);
BENCHMARK(ReadTrackIdsInMemory);
BENCHMARK(Plan);
BENCHMARK(PlanInMemory);

BENCHMARK_MAIN();
