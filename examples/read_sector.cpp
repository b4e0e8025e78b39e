// Lists the disks of a D88 image and prints one sector of one disk in hex.
// Usage: read_sector IMAGE [DISK TRACK C H R N]  (default: 0 2 1 0 1 1)
#include <d88reader/d88_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

static D88Image image;       // holds a 64 KiB window: better not on the stack
static uint8_t data[65535];  // the largest data size a sector header holds

int main(int argc, char** argv) {
  if (argc != 2 && argc != 8) {
    std::fputs("Usage: read_sector IMAGE [DISK TRACK C H R N]\n", stderr);
    return 1;
  }
  int a[6] = {0, 2, 1, 0, 1, 1};  // disk, track, C, H, R, N
  for (int i = 0; argc == 8 && i < 6; ++i) a[i] = std::atoi(argv[i + 2]);
  if (!image.Open(argv[1]) || image.GetIoError() != 0) {
    std::fprintf(stderr, "read_sector: %s: %s\n", argv[1], std::strerror(image.GetIoError()));
    return 1;
  }
  for (int i = 0; i < image.GetDiskCount(); ++i) {
    if (!image.SelectDisk(i)) continue;
    std::printf("disk %d: \"%s\", %u bytes at offset %d\n", i, image.GetDiskName(),
                unsigned(image.GetDiskSize()), image.GetDiskOffset(i));
  }
  SectorRecord s;
  if (!image.SelectDisk(a[0]) || !image.FindSector(a[1], a[2], a[3], a[4], a[5], &s)) {
    const int error = image.GetIoError();
    std::fprintf(stderr, "read_sector: %s\n", error != 0 ? std::strerror(error) : "no such sector");
    return 1;
  }
  const int got = image.ReadSector(a[1], a[2], a[3], a[4], a[5], data, int(sizeof data));
  std::printf("sector %d/%d/%d/%d of track %d: %d of %d bytes at offset %lld, status 0x%02X\n",
              a[2], a[3], a[4], a[5], a[1], got, s.dataSize, static_cast<long long>(s.dataOffset),
              s.status);
  for (int i = 0; i < got; ++i) {
    if (i % 16 == 0) std::printf("%04x ", i);
    std::printf(" %02x%s", data[i], i % 16 == 15 || i == got - 1 ? "\n" : "");
  }
  return image.GetIoError() != 0 ? 1 : 0;
}
