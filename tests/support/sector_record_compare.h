// Records compared field by field (their padding holds anything) and shown
// in a failed expectation.
#ifndef SORAK_TESTS_SECTOR_RECORD_COMPARE_H
#define SORAK_TESTS_SECTOR_RECORD_COMPARE_H

#include <d88reader/d88_image.h>

#include <ostream>

// The data's offset counts too, so equal sectors at different places in an image are unequal. A
// field added to SectorRecord is compared only once it is named here.
inline bool operator==(const SectorRecord& a, const SectorRecord& b) {
  return a.id.c == b.id.c && a.id.h == b.id.h && a.id.r == b.id.r && a.id.n == b.id.n &&
         a.count == b.count && a.density == b.density && a.deleted == b.deleted &&
         a.status == b.status && a.dataSize == b.dataSize && a.dataOffset == b.dataOffset &&
         a.present == b.present && a.cut == b.cut;
}

// The casts to int matter for char-sized values, which a stream would print as characters: 65
// would show as the letter A.
inline std::ostream& operator<<(std::ostream& out, const SectorRecord& s) {
  return out << int(s.id.c) << "/" << int(s.id.h) << "/" << int(s.id.r) << "/" << int(s.id.n)
             << " count " << s.count << " density " << int(s.density) << " deleted "
             << int(s.deleted) << " status " << int(s.status) << " size " << s.dataSize << " at "
             << s.dataOffset << " present " << s.present << " cut " << int(s.cut);
}

#endif  // SORAK_TESTS_SECTOR_RECORD_COMPARE_H
