// Images the tests write, kept for a second reader: when SORAK_KEEP_IMAGES
// names a folder, each image given here is written there under a name of
// its own, so that a check run after the tests (tests/support/
// mtools_check.py) can read every one with other tools and compare. Without
// the variable nothing is written, and a test costs nothing more.
#ifndef SORAK_TESTS_SUPPORT_KEPT_IMAGES_H
#define SORAK_TESTS_SUPPORT_KEPT_IMAGES_H

#include <cstdint>
#include <string>
#include <vector>

namespace d88test {

// Writes bytes as NAME-COUNTER-PID.d88 in the folder SORAK_KEEP_IMAGES
// names: NAME with every byte but A-Z a-z 0-9 . _ - written `_`, COUNTER
// this process's count of kept images, PID the process's id, so that test
// processes run side by side never meet. The same bytes twice in one
// process are kept once. A failure to write is no test's failure: the
// check finds fewer images, nothing more.
void KeepImage(const std::string& name, const std::vector<uint8_t>& bytes);

// The same with the bytes of the file at path (a program's output).
void KeepImageFile(const std::string& name, const std::string& path);

}  // namespace d88test

#endif  // SORAK_TESTS_SUPPORT_KEPT_IMAGES_H
