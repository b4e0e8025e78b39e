/* The least a run of sorak's job can cost, with its guarantees: the image
 * read with one read, the ten runs found in memory, the folder locked for
 * the whole set, each file written with one write to a new temporary file
 * that is flushed to the disk and then renamed over its name (so that a
 * file is replaced whole or not at all; SIGINT, SIGTERM and SIGHUP remove
 * the one being written), and the folder flushed once after the renames.
 * A yardstick for bench/run, not a tool: it trusts the image to be well
 * formed. "-n" leaves out both flushes, to show what they cost. */
#define _DEFAULT_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned char image[4 << 20];
static int flush = 1;
static char temp[32];
static volatile sig_atomic_t writing;

static void on_signal(int sig) {
  if (writing) unlink(temp);
  signal(sig, SIG_DFL);
  raise(sig);
}
static unsigned char out[24576];

static unsigned le16(const unsigned char* p) { return p[0] | (unsigned)p[1] << 8; }
static unsigned le32(const unsigned char* p) {
  return p[0] | (unsigned)p[1] << 8 | (unsigned)p[2] << 16 | (unsigned)p[3] << 24;
}

static const unsigned char* find(long size, int track, int c, int h, int r) {
  long pos = le32(image + 0x20 + 4 * track);
  for (unsigned i = 0; pos != 0 && pos + 16 <= size; ++i) {
    const unsigned char* p = image + pos;
    if (p[0] == c && p[1] == h && p[2] == r && p[3] == 1) return le16(p + 14) >= 256 ? p + 16 : 0;
    pos += 16 + le16(p + 14);
    if (i + 1 >= le16(p + 4)) break;
  }
  return 0;
}

static void cut(long size, const char* name, int track, int c, int h, int r, int length) {
  int got = 0;
  while (got < length) {
    const unsigned char* data = find(size, track, c, h, r);
    if (!data) break;
    memcpy(out + got, data, 256);
    got += 256;
    if (r == 16) {
      ++track;
      c += h;
      h = 1 - h;
      r = 1;
    } else {
      ++r;
    }
  }
  memset(out + got, 0, (size_t)(length - got));
  printf("cutting ... %s\n", name);
  snprintf(temp, sizeof temp, ".%s.XXXXXX", name);
  int fd = mkstemp(temp);
  if (fd < 0) {
    perror(name);
    return;
  }
  writing = 1;
  const int ok = write(fd, out, (size_t)length) == length && (!flush || fsync(fd) == 0);
  if (close(fd) != 0 || !ok || rename(temp, name) != 0) {
    perror(name);
    unlink(temp);
  }
  writing = 0;
}

int main(int argc, char** argv) {
  static const int mus[9][3] = {{39, 0, 13}, {39, 1, 1}, {37, 0, 1}, {37, 1, 1}, {38, 0, 1},
                                {38, 1, 1},  {39, 0, 1}, {21, 1, 1}, {35, 1, 1}};
  if (argc == 3 && strcmp(argv[1], "-n") == 0) {
    flush = 0;
    ++argv;
    --argc;
  }
  if (argc != 2) return 1;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  long size = read(fd, image, sizeof image);
  close(fd);
  if (size < 0x2B0) return 1;
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  signal(SIGHUP, on_signal);
  const int dir = open(".", O_RDONLY | O_DIRECTORY);
  if (dir < 0 || flock(dir, LOCK_EX) != 0) perror(".");
  cut(size, "DRIVER", 2, 1, 0, 1, 24576);
  for (int i = 0; i < 9; ++i) {
    char name[8];
    snprintf(name, sizeof name, "MUS%02d", i);
    cut(size, name, 2 * mus[i][0] + mus[i][1], mus[i][0], mus[i][1], mus[i][2], 4096);
  }
  if (flush && fsync(dir) != 0) perror(".");
  close(dir);
  return 0;
}
