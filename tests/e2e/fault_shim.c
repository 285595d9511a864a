/* Makes one kind of file system call fail, for vorlask-cli run under
 * LD_PRELOAD, as some file systems and failing disks do. VORLASK_FAULT picks
 * the call:
 *   link     link() and linkat() fail with EPERM, as on FAT, which has no
 *            hard links;
 *   dirsync  fsync() of a folder fails with EIO, as on a disk that fails
 *            after a rename;
 *   swap     the first opening of $VORLASK_SWAP_PATH for reading (open(),
 *            openat() or fopen()) renames $VORLASK_SWAP_FROM over it first,
 *            as another program replacing the file between a check of its
 *            path and its opening would.
 * Unset or anything else: every call goes through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int fault_is(const char* name) {
  const char* fault = getenv("VORLASK_FAULT");
  return fault != NULL && strcmp(fault, name) == 0;
}

int link(const char* from, const char* to) {
  if (fault_is("link")) {
    errno = EPERM;
    return -1;
  }
  int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "link");
  return real(from, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (fault_is("link")) {
    errno = EPERM;
    return -1;
  }
  int (*real)(int, const char*, int, const char*, int) =
      (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
  return real(from_dir, from, to_dir, to, flags);
}

int fsync(int fd) {
  struct stat status;
  if (fault_is("dirsync") && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    errno = EIO;
    return -1;
  }
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return real(fd);
}

/* Swaps the file in before `path` is opened for reading, once. */
static void swap_before_reading(const char* path, int reading) {
  static int swapped = 0;
  const char* target = getenv("VORLASK_SWAP_PATH");
  const char* from = getenv("VORLASK_SWAP_FROM");
  if (!swapped && reading && fault_is("swap") && target != NULL && from != NULL &&
      strcmp(path, target) == 0) {
    swapped = 1;
    rename(from, target);
  }
}

/* The mode argument of an open that creates a file; none otherwise. */
#define MODE_OF(flags, last)                              \
  mode_t mode = 0;                                        \
  if ((flags) & (O_CREAT | O_TMPFILE)) {                  \
    va_list arguments;                                    \
    va_start(arguments, last);                            \
    mode = (mode_t)va_arg(arguments, int);                \
    va_end(arguments);                                    \
  }

int open(const char* path, int flags, ...) {
  MODE_OF(flags, flags)
  swap_before_reading(path, (flags & O_ACCMODE) == O_RDONLY);
  int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  MODE_OF(flags, flags)
  swap_before_reading(path, (flags & O_ACCMODE) == O_RDONLY);
  int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64");
  return real(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  MODE_OF(flags, flags)
  swap_before_reading(path, (flags & O_ACCMODE) == O_RDONLY);
  int (*real)(int, const char*, int, ...) =
      (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
  return real(folder, path, flags, mode);
}

FILE* fopen(const char* path, const char* how) {
  swap_before_reading(path, how[0] == 'r' && strchr(how, '+') == NULL);
  FILE* (*real)(const char*, const char*) =
      (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
  return real(path, how);
}

FILE* fopen64(const char* path, const char* how) {
  swap_before_reading(path, how[0] == 'r' && strchr(how, '+') == NULL);
  FILE* (*real)(const char*, const char*) =
      (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen64");
  return real(path, how);
}
