// Images whose sectors to put lie inside the data of other records: the two
// ways a put could write into bytes that another sector reads.
#ifndef SORAK_TESTS_SUPPORT_OVERLAP_IMAGES_H
#define SORAK_TESTS_SUPPORT_OVERLAP_IMAGES_H

#include "d88_builder.h"

namespace d88test {

// Track 100 (50/0) holds one sector of 16 KiB whose data carries, 16 bytes
// in, a copy of the 39/0 chain; track 78's entry points at that copy, so
// MUS06 and the start of MUS00 are read from inside 50/0/1/7's data.
Bytes ChainInsideData();

// A 2D disk with one bit flipped in a data-size field of track 73 (36/1, a
// blank track of 0xE5 bytes): sector 36/1/8/1 says 0x0110 bytes, so the walk
// reads its next header from the start of sector 9's data: 229/229/229/229 with a
// data size of 0xE5E5, whose data reaches over tracks 74 on (MUS00 to MUS06).
Bytes FlippedSizeBit();

}  // namespace d88test

#endif  // SORAK_TESTS_SUPPORT_OVERLAP_IMAGES_H
