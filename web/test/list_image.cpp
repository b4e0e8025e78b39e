// Writes the text listing of an image with the listing library, for the
// browser test to compare the page's listing with while d88info is built
// without it.
#include <d88reader/d88_image.h>
#include <listing.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("Usage: list_image IMAGE\n", stderr);
    return 1;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) return 1;
  const long size = std::ftell(file);
  std::fclose(file);
  D88Image image;
  if (size < 0 || !image.Open(argv[1])) return 1;
  if (image.GetDiskCount() == 0) {
    std::fprintf(stderr, "d88info: %s: no disk found in the image\n", argv[1]);
    return 2;
  }
  d88info::ListRequest request;
  request.path = argv[1];
  request.fileSize = size;
  return d88info::WriteText(image, request, d88info::FileSink(stdout)) == d88info::ListStatus::kOk
             ? 0
             : 1;
}
