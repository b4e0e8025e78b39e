// What the tools say of an image that does not hold what they were asked
// for: no disk, no disk N, why a run could not take a sector; and the
// records of a whole track that those words (and the put's checks) rest on.
// Reads through D88Image only and makes no system call.
//
// Threads: as image_words.h.
#ifndef SORAK_WORDS_MESSAGES_H
#define SORAK_WORDS_MESSAGES_H

#include <d88reader/d88_image.h>

#include <string>
#include <vector>

namespace image_words {

// "IMAGE: no disk found in the image", IMAGE as messages show it.
std::string NoDiskText(const std::string& image);

// "IMAGE: no disk N, the image holds COUNT".
std::string NoSuchDiskText(const std::string& image, int disk, int count);

// "IMAGE: no file system on disk N (WHY)", WHY as the reading gives it.
std::string NoFileSystemText(const std::string& image, int disk, const std::string& why);

// "IMAGE: disk N holds no file": a file system with nothing to cut.
std::string NoFileText(const std::string& image, int disk);

// Why the run that reached sector (c, h, r, n) of `track` could not take
// it, as the words after "sector C/H/R/N ": the track absent or empty, the
// sector cut off or short, or what the track holds instead. Never fails.
std::string SectorCause(D88Image& image, int track, int c, int h, int r, int n);

// "sector C/H/R/N CAUSE": the line's words after "PROGRAM: NAME: " for the
// sector where a run stopped (C, H and R as the run counted them, past 255
// too), with SectorCause's words.
std::string StopText(D88Image& image, int track, int c, int h, int r, int n);

}  // namespace image_words

#endif  // SORAK_WORDS_MESSAGES_H
