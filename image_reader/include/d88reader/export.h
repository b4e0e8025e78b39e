// Marks the reader's public API for a shared build: exported from the
// library, imported by its callers; nothing for the default static build.
#ifndef SORAK_IMAGE_READER_EXPORT_H
#define SORAK_IMAGE_READER_EXPORT_H

#if defined(D88READER_SHARED)
#if defined(_WIN32)
#if defined(D88READER_BUILDING)
#define D88READER_API __declspec(dllexport)
#else
#define D88READER_API __declspec(dllimport)
#endif
#else
#define D88READER_API __attribute__((visibility("default")))
#endif
#else
#define D88READER_API
#endif

#endif  // SORAK_IMAGE_READER_EXPORT_H
