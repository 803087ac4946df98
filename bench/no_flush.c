/* Loaded with LD_PRELOAD by install_bench.sh into a second run of the same
 * program: every request to make writes durable returns at once, having done
 * nothing, so the difference between the two runs is what flushing costs. */
#define _GNU_SOURCE
#include <unistd.h>

int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
int syncfs(int fd) { (void)fd; return 0; }
void sync(void) {}
