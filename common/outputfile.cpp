// Output files written aside and moved into place when whole (see outputfile.h). Where the
// file system allows it a new file has no name at all until it is closed (O_TMPFILE), so
// that not even SIGKILL can leave a part of it behind; elsewhere it has a unique name beside
// its final name, removed at every exit and on the usual signals.
#include "common/outputfile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <vector>

#include "common/util.h"

// The most outputs one run makes: the builder's page, cube file, server page pair and class
// file.
static const int maxOutputs = 8;

struct OutputFile {
  bool used = false;
  FILE* stream = nullptr;     // while open
  std::string finalPath;      // the name it takes, links followed
  std::string directory;      // the directory of finalPath with its '/', or ""
  std::string prefix;         // first letters of its own name
  bool inPlace = false;       // a device or FIFO, written where it is
  bool anonymous = false;     // no name yet
  bool closed = false;        // whole and on disk, waiting for the move
  // A closed file without a name keeps a descriptor until the move names it, so that the
  // name exists for as short a time as possible before it becomes the final one; -1 else.
  int keptFd = -1;
  char keptName[32] = "";     // /proc/self/fd/N of keptFd, to read it back
  // Its own name while it has one, for removal at exit or from a signal handler; empty
  // when it has none (not yet, or no longer).
  char aside[PATH_MAX + 64] = "";
};

static OutputFile outputs[maxOutputs];

static const int cleanupSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};

void discardOutputFiles() {
  for (OutputFile& out : outputs) {
    if (out.aside[0] && !out.inPlace) unlink(out.aside);
    out.aside[0] = '\0';
  }
}

// Closes the descriptor a nameless closed file keeps, which drops the file.
static void dropKept(OutputFile& out) {
  if (out.keptFd >= 0) close(out.keptFd);
  out.keptFd = -1;
  out.keptName[0] = '\0';
}

static void discardOnSignal(int sig) {
  discardOutputFiles();  // unlink and plain stores only: safe inside a signal handler
  removeTempFiles();     // and what else the program made
  signal(sig, SIG_DFL);
  raise(sig);
}

static void registerCleanup() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  atexit(discardOutputFiles);
  catchCleanupSignals(cleanupSignals, int(sizeof cleanupSignals / sizeof *cleanupSignals),
                      discardOnSignal);
}

// The name that name leads to through its symbolic links, which need not exist yet (a link
// to a file not yet made); false with errno set for a loop.
static bool followLinks(const std::string& name, std::string* target) {
  std::string at = name;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = at;
      return true;
    }
    std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    ssize_t n = readlink(at.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) return false;
    std::string link(buf.data(), size_t(n));
    size_t slash = at.rfind('/');
    if (link[0] != '/' && slash != std::string::npos) link = at.substr(0, slash + 1) + link;
    at = link;
  }
  errno = ELOOP;
  return false;
}

// A new file with a unique name beside the final name; its name goes to out.aside.
static int makeNamed(OutputFile& out) {
  std::string templ = out.directory + out.prefix + "XXXXXX";
  if (templ.size() >= sizeof out.aside) {
    errno = ENAMETOOLONG;
    return -1;
  }
  char name[sizeof out.aside];
  strcpy(name, templ.c_str());
  int fd = mkostemp(name, O_CLOEXEC);
  if (fd >= 0) strcpy(out.aside, name);
  return fd;
}

// Gives the file fd the owner and permissions of st, as far as this process may: only a
// privileged one can give a file away, and a file it cannot give keeps this process's owner.
static void takeOwnerAndMode(int fd, const struct stat& st) {
  if (fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, geteuid(), st.st_gid) != 0) {
    // The group stays the directory's.
  }
  if (fchmod(fd, st.st_mode & 07777) != 0) {
    // mkstemp's private permissions stay: safe, if narrower.
  }
}

static OutputFile* freeSlot() {
  for (OutputFile& out : outputs)
    if (!out.used) return &out;
  errno = EMFILE;
  return nullptr;
}

OutputFile* openOutputFile(const char* finalName, const char* prefix) {
  OutputFile* slot = freeSlot();
  if (!slot) return nullptr;
  OutputFile& out = *slot;
  out = OutputFile();
  out.prefix = prefix;
  struct stat st;
  bool exists = stat(finalName, &st) == 0;
  if (!exists && errno != ENOENT) return nullptr;
  if (exists && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device, FIFO or socket (also through a link such as /proc/self/fd/1): there is no
    // file to replace, and its readers expect it where it is.
    out.stream = fopen(finalName, "w");
    if (!out.stream) return nullptr;
    out.used = out.inPlace = true;
    out.finalPath = finalName;
    return &out;
  }
  // The file a link leads to is the one replaced; a link that leads to no file yet makes it.
  if (!followLinks(finalName, &out.finalPath)) return nullptr;
  // A file made read-only stays refused, as opening it for writing would be, also for a
  // privileged process that could open it anyway.
  if (exists && (access(out.finalPath.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)) {
    errno = EACCES;
    return nullptr;
  }

  size_t slash = out.finalPath.rfind('/');
  out.directory = slash == std::string::npos ? "" : out.finalPath.substr(0, slash + 1);
  registerCleanup();
  int fd = open(out.directory.empty() ? "." : out.directory.c_str(),
                O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  out.anonymous = fd >= 0;
  if (!out.anonymous) fd = makeNamed(out);
  if (fd < 0) return nullptr;
  // The new file takes the old one's owner and permissions, as a rewrite in place kept them;
  // a new name gets the ordinary ones.
  if (exists) {
    takeOwnerAndMode(fd, st);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) {
      // mkstemp's private permissions stay: safe, if narrower.
    }
  }
  out.stream = fdopen(fd, "w");
  if (!out.stream) {
    int saved = errno;
    close(fd);
    if (out.aside[0]) unlink(out.aside);
    out.aside[0] = '\0';
    errno = saved;
    return nullptr;
  }
  out.used = true;
  return &out;
}

FILE* outputStream(OutputFile* out) { return out->stream; }

const char* outputAsideName(const OutputFile* out) {
  if (out->inPlace) return out->finalPath.c_str();
  return out->keptFd >= 0 ? out->keptName : out->aside;
}

const std::string& outputFinalName(const OutputFile* out) { return out->finalPath; }

// Gives the nameless new file a unique name beside the final name, in out.aside: a link
// where /proc shows the descriptor, else a copy of its bytes.
static bool nameAnonymous(OutputFile& out, int fd) {
  char procName[64];
  snprintf(procName, sizeof procName, "/proc/self/fd/%d", fd);
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  unsigned long long seed = (unsigned long long)now.tv_nsec * 6364136223846793005ULL ^
                            (unsigned long long)getpid() << 20 ^ (unsigned long long)now.tv_sec;
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string name = out.directory + out.prefix;
    for (int i = 0; i < 6; i++) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      name += letters[(seed >> 33) % (sizeof letters - 1)];
    }
    if (name.size() >= sizeof out.aside) {
      errno = ENAMETOOLONG;
      return false;
    }
    if (linkat(AT_FDCWD, procName, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      strcpy(out.aside, name.c_str());
      return true;
    }
    if (errno != EEXIST) break;
  }
  // No /proc to link from: the bytes go to a named file instead.
  int copy = makeNamed(out);
  if (copy < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (ok) takeOwnerAndMode(copy, st);
  char buf[65536];
  off_t at = 0;
  while (ok) {
    ssize_t n = pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    at += n;
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = write(copy, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += w;
    }
  }
  ok = ok && fsync(copy) == 0;
  int saved = errno;
  if (close(copy) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  errno = saved;
  return ok;
}

// Blocks the signals that remove the new files, so that none comes between a file's naming
// and its move: it would leave the name behind, or remove a file already in place.
static void blockCleanupSignals(sigset_t* old) {
  sigset_t block;
  sigemptyset(&block);
  for (int sig : cleanupSignals) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, old);
}

bool closeOutputFile(OutputFile* out) {
  FILE* f = out->stream;
  out->stream = nullptr;
  if (!f) {
    errno = EBADF;
    return false;
  }
  bool ok = fflush(f) == 0 && !ferror(f);
  int saved = errno;
  if (out->inPlace) {
    if (fclose(f) != 0 && ok) {
      ok = false;
      saved = errno;
    }
    out->closed = ok;
    if (!ok) out->used = false;
    errno = saved;
    return ok;
  }
  sigset_t old;
  blockCleanupSignals(&old);
  // On disk before it can take the name: a crash after the rename must not leave an empty
  // or partial file there.
  if (ok && fsync(fileno(f)) != 0) {
    ok = false;
    saved = errno;
  }
  if (ok && out->anonymous) {
    out->keptFd = fcntl(fileno(f), F_DUPFD_CLOEXEC, 3);
    ok = out->keptFd >= 0;
    saved = errno;
    if (ok) snprintf(out->keptName, sizeof out->keptName, "/proc/self/fd/%d", out->keptFd);
  }
  if (fclose(f) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    if (out->aside[0]) unlink(out->aside);
    out->aside[0] = '\0';
    dropKept(*out);
    out->used = false;
  }
  out->closed = ok;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return ok;
}

void discardOutputFile(OutputFile* out) {
  if (!out || !out->used) return;
  sigset_t old;
  blockCleanupSignals(&old);
  if (out->stream) fclose(out->stream);
  out->stream = nullptr;
  if (out->aside[0] && !out->inPlace) unlink(out->aside);
  out->aside[0] = '\0';
  dropKept(*out);
  out->used = false;
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Puts the directory's entries on disk; a file system that cannot is no failure.
static void syncDirectory(const std::string& directory) {
  int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (fsync(fd) != 0) {
    // EINVAL: a file system without directory sync.
  }
  close(fd);
}

bool moveOutputFilesIntoPlace(std::string* failedName) {
  sigset_t old;
  blockCleanupSignals(&old);
  bool ok = true;
  int saved = 0;
  for (OutputFile& out : outputs) {
    if (!out.used || !out.closed) continue;
    // The nameless file gets its name only now, right before the rename.
    if (ok && out.keptFd >= 0 && !nameAnonymous(out, out.keptFd)) {
      ok = false;
      saved = errno;
      if (failedName) *failedName = out.finalPath;
    }
    if (ok && !out.inPlace && rename(out.aside, out.finalPath.c_str()) != 0) {
      ok = false;
      saved = errno;
      if (failedName) *failedName = out.finalPath;
    }
    if (!ok && !out.inPlace && out.aside[0]) unlink(out.aside);
    if (ok && !out.inPlace) syncDirectory(out.directory);
    out.aside[0] = '\0';
    dropKept(out);
    out.used = false;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return ok;
}

bool finishOutputFile(OutputFile* out) {
  return closeOutputFile(out) && moveOutputFilesIntoPlace(nullptr);
}
