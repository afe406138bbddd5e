/* The baseline of duroridu-cli's per-file cost: open, read to the end and
 * close every file named, with nothing else. Compare whole processes:
 *   bare_read_loop FILE...   against   duroridu-cli --format=csv FILE...
 * With --checks first, each file also gets the two calls the measurement
 * reader cannot do without: fstat (a directory, a device or a FIFO is
 * refused, and the size tells when the file has shrunk while it was read)
 * and a shared flock (a file that a writer holds exclusively is refused),
 * and a short read that brings the file to the size fstat gave is its last,
 * as for the reader. That loop is the floor of the reader's system calls. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static char buffer[64 * 1024];
  unsigned long long total = 0;
  int first = 1;
  const int checks = argc > 1 && strcmp(argv[1], "--checks") == 0;
  if (checks) first = 2;
  for (int i = first; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info;
    if (checks && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flock(fd, LOCK_SH | LOCK_NB) != 0)) {
      close(fd);
      continue;
    }
    long long size = 0;
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
      total += (unsigned long long)got;
      size += got;
      if (checks && (size_t)got < sizeof buffer && size >= (long long)info.st_size) break;
    }
    close(fd);
  }
  printf("%llu\n", total);
  return 0;
}
