/* A slow disk for the end-to-end tests, loaded into the program with LD_PRELOAD: opening a file whose path
 * begins with $ORVALE_E2E_GATED_FOLDER waits for as long as the file $ORVALE_E2E_GATE exists. A test holds
 * the reads of a library scan with it for as long as it needs, without a timed race. Everything else opens
 * as usual, and the processes the program starts do not load it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

__attribute__((constructor)) static void keep_to_this_process(void) { unsetenv("LD_PRELOAD"); }

static void wait_at_gate(const char* path) {
  const char* folder = getenv("ORVALE_E2E_GATED_FOLDER");
  const char* gate = getenv("ORVALE_E2E_GATE");
  if (!path || !folder || !gate || !*folder || strncmp(path, folder, strlen(folder)) != 0) return;
  const int saved = errno;  // the open's own errno is what its caller reads
  const struct timespec step = {0, 10 * 1000 * 1000};
  while (access(gate, F_OK) == 0) nanosleep(&step, NULL);
  errno = saved;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

/* The mode argument is there only when a file may be made. */
static mode_t mode_of(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

/* open and openat, and their 64-bit names, which a program built for large files calls. */
#define GATED_OPEN(name)                       \
  int name(const char* path, int flags, ...) { \
    va_list args;                              \
    va_start(args, flags);                     \
    const mode_t mode = mode_of(flags, args);  \
    va_end(args);                              \
    wait_at_gate(path);                        \
    return NEXT(name)(path, flags, mode);      \
  }
#define GATED_OPENAT(name)                                 \
  int name(int folder, const char* path, int flags, ...) { \
    va_list args;                                          \
    va_start(args, flags);                                 \
    const mode_t mode = mode_of(flags, args);              \
    va_end(args);                                          \
    wait_at_gate(path);                                    \
    return NEXT(name)(folder, path, flags, mode);          \
  }

GATED_OPEN(open)
GATED_OPEN(open64)
GATED_OPENAT(openat)
GATED_OPENAT(openat64)

FILE* fopen(const char* path, const char* how) {
  wait_at_gate(path);
  return NEXT(fopen)(path, how);
}

FILE* fopen64(const char* path, const char* how) {
  wait_at_gate(path);
  return NEXT(fopen64)(path, how);
}
