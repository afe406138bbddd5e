/* The baseline of duroridu-cli's per-file cost: open, read to the end and
 * close every file named, with nothing else. Compare whole processes:
 *   bare_read_loop FILE...   against   duroridu-cli --format=csv FILE... */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static char buffer[64 * 1024];
  unsigned long long total = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) total += (unsigned long long)got;
    close(fd);
  }
  printf("%llu\n", total);
  return 0;
}
