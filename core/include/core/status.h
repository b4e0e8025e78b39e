// The exit statuses of both programs, and of the core's results that carry
// one: 0 done; 1 wrong use, or the image (or a file) not read or written;
// 2 done in part (sorak: a file short or flagged, or nothing found to write;
// d88info: no disk, or no disk N).
#ifndef SORAK_CORE_STATUS_H
#define SORAK_CORE_STATUS_H

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;     // wrong use, an image not read, a file not written
constexpr int kExitIncomplete = 2;  // a file short or flagged, nothing to write, no disk N

#endif  // SORAK_CORE_STATUS_H
