// A shim the end-to-end tests preload (LD_PRELOAD): the first time the program opens a
// file named $FIFO_SWAP_NAME, that file is replaced by a FIFO without a writer just
// before the open, as a file swapped between a program's look at it and its open would
// be. An open that waits for a writer then waits for ever.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> swapped{false};

void MaybeSwap(const char* path) {
  const char* name = std::getenv("FIFO_SWAP_NAME");
  if (!name || !*name || !path) return;
  const char* slash = std::strrchr(path, '/');
  if (std::strcmp(slash ? slash + 1 : path, name) != 0 || swapped.exchange(true)) return;
  ::unlink(path);
  ::mkfifo(path, 0600);
}

template <typename F>
F Next(const char* symbol) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, symbol));
}

// The C library's own function of that name, after the swap.
int OpenThrough(const char* symbol, const char* path, int flags, va_list args) {
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, int)) : 0;
  MaybeSwap(path);
  return Next<int (*)(const char*, int, ...)>(symbol)(path, flags, mode);
}

FILE* FopenThrough(const char* symbol, const char* path, const char* how) {
  MaybeSwap(path);
  return Next<FILE* (*)(const char*, const char*)>(symbol)(path, how);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenThrough("open", path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenThrough("open64", path, flags, args);
  va_end(args);
  return fd;
}

FILE* fopen(const char* path, const char* how) { return FopenThrough("fopen", path, how); }
FILE* fopen64(const char* path, const char* how) { return FopenThrough("fopen64", path, how); }

}  // extern "C"
