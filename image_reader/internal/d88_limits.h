// Limits the reader applies to an image that the project's own words about
// an image repeat; the project's, not part of the installed headers.
#ifndef SORAK_IMAGE_READER_INTERNAL_D88_LIMITS_H
#define SORAK_IMAGE_READER_INTERNAL_D88_LIMITS_H

#include <cstdint>

namespace d88limits {

// The largest file offset a disk may reach: offsets are 32-bit fields the
// reader keeps in signed 32-bit ints, so disks from 2^31 on are not read.
constexpr int64_t kMaxOffset = 0x7FFFFFFF;

}  // namespace d88limits

#endif  // SORAK_IMAGE_READER_INTERNAL_D88_LIMITS_H
