/* For the tests, loaded with LD_PRELOAD: lstat says that a path whose last
   element is $FENU_SPOOF_REGULAR is a regular file, whatever it is, as if
   it had been one when it was looked at and was swapped for something else
   (a symbolic link, say) just after. A program that then opens it must not
   follow what it finds there. */
/* Both names defined, each as itself: not one redirected to the other. */
#undef _FILE_OFFSET_BITS
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static int spoofed(const char* path) {
  const char* name = getenv("FENU_SPOOF_REGULAR");
  const char* last = strrchr(path, '/');
  return name != NULL && strcmp(last != NULL ? last + 1 : path, name) == 0;
}

static void as_regular(struct stat* st) { st->st_mode = (st->st_mode & 07777) | S_IFREG; }

int lstat(const char* path, struct stat* st) {
  int (*real)(const char*, struct stat*) =
      (int (*)(const char*, struct stat*))dlsym(RTLD_NEXT, "lstat");
  const int r = real(path, st);
  if (r == 0 && spoofed(path)) as_regular(st);
  return r;
}

int lstat64(const char* path, struct stat64* st) {
  int (*real)(const char*, struct stat64*) =
      (int (*)(const char*, struct stat64*))dlsym(RTLD_NEXT, "lstat64");
  const int r = real(path, st);
  if (r == 0 && spoofed(path)) st->st_mode = (st->st_mode & 07777) | S_IFREG;
  return r;
}
