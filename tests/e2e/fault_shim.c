/* Makes one kind of file system call fail, for vorlask-cli run under
 * LD_PRELOAD, as some file systems and failing disks do. VORLASK_FAULT picks
 * the call:
 *   link     link() and linkat() fail with EPERM, as on FAT, which has no
 *            hard links;
 *   dirsync  fsync() of a folder fails with EIO, as on a disk that fails
 *            after a rename.
 * Unset or anything else: every call goes through unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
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
