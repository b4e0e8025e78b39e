// What the file-system tests share: an image held open with what the
// layer read of it, and what cutting a plan's file reads (its runs' spans
// as the reader plans them, each span's bytes, the skips left out), which
// the tests compare with the bytes they wrote into the fixture.
#ifndef SORAK_TESTS_FILESYSTEMS_FS_TEST_H
#define SORAK_TESTS_FILESYSTEMS_FS_TEST_H

#include <d88reader/d88_image.h>
#include <filesystems/edit.h>
#include <filesystems/file_system.h>
#include <gtest/gtest.h>
#include <plans/plan_run.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fstest {

// An image opened and read as its file system, kept together so that its
// files can be cut after.
struct Opened {
  std::vector<uint8_t> bytes;
  D88Image image;
  filesystems::Reading reading;
};

inline std::unique_ptr<Opened> Open(const std::vector<uint8_t>& bytes,
                                    const filesystems::Kind* forced = nullptr) {
  auto opened = std::make_unique<Opened>();
  opened->bytes = bytes;
  EXPECT_TRUE(opened->image.OpenMemory(opened->bytes.data(), opened->bytes.size()));
  EXPECT_TRUE(opened->image.SelectDisk(0));
  opened->reading = filesystems::ReadFileSystem(opened->image, forced);
  return opened;
}

inline std::vector<uint8_t> Cut(D88Image& image, const plans::File& file) {
  plans::Plan plan;
  plan.files.push_back(file);
  const std::vector<plans::PlannedFile> planned = plans::PlanFiles(image, plan);
  std::vector<uint8_t> out;
  for (size_t k = 0; k < planned[0].runs.size(); ++k) {
    int64_t at = 0;
    for (const D88Image::RunSpan& span : planned[0].runs[k].spans) {
      std::vector<uint8_t> bytes(size_t(span.length));
      EXPECT_TRUE(image.ReadSpan(span, bytes.data()));
      const int64_t skip = file.runs[k].skip;
      const int64_t from = at < skip ? skip - at : 0;
      if (from < span.length) out.insert(out.end(), bytes.begin() + from, bytes.end());
      at += span.length;
    }
  }
  return out;
}

// The index of the entry at `path` in the reading; a failure, -1, if none.
inline int IndexOf(const filesystems::Reading& reading, const std::string& path) {
  for (size_t i = 0; i < reading.entries.size(); ++i) {
    if (reading.entries[i].path == path) return int(i);
  }
  ADD_FAILURE() << "no entry " << path;
  return -1;
}

// The changes of the writing tests, named by the entry's path.
inline filesystems::FileChange ReplaceOf(const filesystems::Reading& reading,
                                         const std::string& path,
                                         const std::vector<uint8_t>& bytes) {
  filesystems::FileChange change;
  change.what = filesystems::FileChange::What::kReplace;
  change.entry = IndexOf(reading, path);
  change.shown = path;
  change.bytes = bytes;
  return change;
}

inline filesystems::FileChange DeleteOf(const filesystems::Reading& reading,
                                        const std::string& path) {
  filesystems::FileChange change;
  change.what = filesystems::FileChange::What::kDelete;
  change.entry = IndexOf(reading, path);
  change.shown = path;
  return change;
}

}  // namespace fstest

#endif  // SORAK_TESTS_FILESYSTEMS_FS_TEST_H
