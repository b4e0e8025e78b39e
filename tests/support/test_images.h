// The images the tests build besides the listing's hostile ones
// (d88info_images.h) and the two of overlap_images.h: the sample, the images
// of sorak's put round trip, the browser test's; and every one of them under
// a file name of its own, for the equivalence run (tests/equivalence).
#ifndef SORAK_TESTS_SUPPORT_TEST_IMAGES_H
#define SORAK_TESTS_SUPPORT_TEST_IMAGES_H

#include <vector>

#include "d88_builder.h"

namespace d88test {

// The sample: `disks` copies, back to back, of one disk named SAMPLE of 80
// cylinders, 2 heads and 16 sectors of 256 bytes per track.
Bytes SampleImage(int disks = 1);

// The sample's layout with sectors 1 to 16 stored as 1, 9, 2, 10, ... on
// every track.
Bytes Interleaved();

// The sample's layout with 37/0/5 stored twice on track 74, the second copy
// with other bytes.
DiskBuilder Duplicated();

// The sample's layout with 1/0/1 carrying a data CRC error, 1/0/2 deleted
// and 39/1/1 (in MUS00 and MUS01) an ID CRC error.
Bytes Marked();

// One disk named SLOW whose 164 table entries lie 16 bytes apart in one
// chain of headers counting 65,535: 200 headers EE EE EE 00 with no data,
// then for each track t its sectors r = 1 to 16 as t/2, t%2, r, 0 of 128
// bytes of (t * 16 + r) & 0xFF, then `tail` more of the first kind. Each
// track's walk holds every track's sectors.
Bytes OneChainForEveryTrack(int tail);

// Every image that sorak's tests build, beside the listing's hostile ones
// (names are words, not file names).
std::vector<NamedImage> SorakImages();

// The images the browser test cuts besides the sample (file names):
// flagged.d88, zero-filled.d88, crowded.d88, two-disks.d88,
// japanese-names.d88, chain-inside-data.d88, flipped-size-bit.d88, 2hd.d88,
// one-chain.d88 (OneChainForEveryTrack with 65,536 at the end).
std::vector<NamedImage> WebTestImages();

// Every image above, the hostile ones and the overlap ones, each once, under
// a file name that says where it comes from: sample.d88, d88info-NAME,
// sorak-NAME.d88 (the words made a file name), web-NAME, overlap-NAME.d88.
std::vector<NamedImage> EveryTestImage();

}  // namespace d88test

#endif  // SORAK_TESTS_SUPPORT_TEST_IMAGES_H
