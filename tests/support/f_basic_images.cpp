// Fixtures for this kind: see the kind's test.
#include <fs_disk.h>
