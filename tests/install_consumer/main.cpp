#include <d88reader/d88_image.h>

#include <cstdio>

int main(int argc, char** argv) {
  D88Image image;
  if (argc != 2 || !image.Open(argv[1])) return 1;
  std::printf("disks %d\n", image.GetDiskCount());
  return image.SelectDisk(0) ? 0 : 1;
}
