#ifndef SORAK_TESTS_SUPPORT_F_BASIC_IMAGES_H
#define SORAK_TESTS_SUPPORT_F_BASIC_IMAGES_H

#include <fs_disk.h>

#endif
