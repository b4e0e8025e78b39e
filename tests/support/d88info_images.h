// Images that show each thing d88info reports: marked sectors, short and
// cut data, walks that end early, header and image faults. The process tests
// list them, the put's round trip takes each, d88info_write_images writes
// them out for the JSON check and write_test_images for the equivalence run.
#ifndef SORAK_TESTS_SUPPORT_D88INFO_IMAGES_H
#define SORAK_TESTS_SUPPORT_D88INFO_IMAGES_H

#include <string>
#include <vector>

#include "d88_builder.h"

namespace d88infotest {

using d88test::NamedImage;

// Every hostile image, by name (each name a valid file name ending .d88).
std::vector<NamedImage> HostileImages();

// The image called `name` in HostileImages (empty if none).
d88test::Bytes HostileImage(const std::string& name);

}  // namespace d88infotest

#endif  // SORAK_TESTS_SUPPORT_D88INFO_IMAGES_H
