#include <cli/image_source.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace cli {

int64_t KnownImageSize(const ImageSource& source) {
  if (source.fromStream) return int64_t(source.bytes.size());
  return source.identity.valid && source.identity.regular ? source.identity.size : -1;
}

namespace {

// A regular file or a block device, opened as a file unless it is to be
// read whole: kOk with *opened true when the reader has it; kOk with
// *opened false and *fd the open stream when it is to be read whole;
// otherwise the failure (error set).
ImageOpen OpenNamed(D88Image& image, const char* path, ImageSource* source, int* error, bool whole,
                    int64_t wholeUpTo, int* fd, bool* opened) {
  *opened = false;
  // One stat serves three ends: a folder's reason, the choice between
  // file and stream, and the identity that later checks compare with.
  source->identity = IdentifyFile(path);
  if (!source->identity.valid) {
    *error = errno != 0 ? errno : ENOENT;
    return ImageOpen::kCannotOpen;
  }
  if (source->identity.directory) {
    *error = EISDIR;
    return ImageOpen::kCannotOpen;
  }
  if (source->identity.regular && wholeUpTo >= 0 && source->identity.size <= wholeUpTo) {
    whole = true;
  }
  // A regular file that says it holds nothing may still give bytes (the
  // files of /proc): read as a stream, its size is what it gave.
  bool seekable = !whole && source->identity.regular && source->identity.size > 0;
  if (!seekable) {
    *fd = OpenStream(path);
    if (*fd < 0) {
      *error = errno;
      return ImageOpen::kCannotOpen;
    }
    // A block device seeks like a file; pipes, FIFOs and character
    // devices are read once, front to back.
    seekable = !whole && !source->identity.regular && CanSeek(*fd);
    if (!seekable) return ImageOpen::kOk;
    CloseStream(*fd);
  }
  if (!image.Open(path)) {
    *error = image.GetIoError() != 0 ? image.GetIoError() : EIO;
    return ImageOpen::kCannotOpen;
  }
  if (image.GetIoError() != 0) {
    *error = image.GetIoError();
    return ImageOpen::kCannotRead;
  }
  *opened = true;
  return ImageOpen::kOk;
}

}  // namespace

ImageOpen OpenImage(D88Image& image, const char* path, ImageSource* source, int* error, bool whole,
                    int64_t wholeUpTo) {
  source->fromStream = false;
  source->bytes.clear();
  const bool standardInput = std::strcmp(path, "-") == 0;
  int fd = 0;
  if (!standardInput) {
    bool opened = false;
    const ImageOpen named = OpenNamed(image, path, source, error, whole, wholeUpTo, &fd, &opened);
    if (named != ImageOpen::kOk || opened) return named;
  } else {
#ifdef _WIN32
    _setmode(0, _O_BINARY);
#endif
    source->identity = IdentifyDescriptor(0);
  }

  const int readError = source->bytes.ReadAll(fd);
  if (!standardInput) CloseStream(fd);
  if (readError == EFBIG) return ImageOpen::kTooLarge;
  if (readError == ENOMEM) return ImageOpen::kNoMemory;
  if (readError != 0) {
    *error = readError;
    return ImageOpen::kCannotRead;
  }
  source->fromStream = true;
  static const uint8_t kEmpty[1] = {0};
  const uint8_t* data = source->bytes.empty() ? kEmpty : source->bytes.data();
  if (!image.OpenMemory(data, source->bytes.size())) {
    *error = image.GetIoError() != 0 ? image.GetIoError() : EIO;
    return ImageOpen::kCannotOpen;
  }
  return ImageOpen::kOk;
}

bool ImageChanged(const char* path, const ImageSource& source) {
  if (std::strcmp(path, "-") == 0) {
#ifdef _WIN32
    return false;
#else
    // Standard input has no path to look at again, only its own file; a
    // rename over the name it was opened by leaves that file with no name.
    if (!source.identity.valid || !source.identity.regular) return false;
    const FileIdentity now = IdentifyDescriptor(0);
    return !now.valid || now.size != source.identity.size ||
           now.modified != source.identity.modified || now.links == 0;
#endif
  }
  // A regular file read as a stream is checked as a file is, and so is a
  // block device.
  if (!source.identity.valid || (source.fromStream && !source.identity.regular)) {
    return false;
  }
  const FileIdentity now = IdentifyFile(path);
  if (!now.valid) return false;
  return !SameFile(now, source.identity) || now.size != source.identity.size ||
         now.modified != source.identity.modified;
}

}  // namespace cli
