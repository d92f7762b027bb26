// The bounds of one web request in time and memory.
#include "varkel/web/requestlimits.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/util.h"
#include "varkel/base/allocator.h"
#include "varkel/base/webrequest.h"
#include "varkel/web/cgianswer.h"

// How long the watchdog leaves the request to end itself after cancelling its work.
static const int graceSeconds = 1;

#if VARKEL_OWN_ALLOCATOR
// Ends the request whose allocation would pass its memory limit, before any code gets a null
// pointer it may not expect (some drivers crash on one).
static void endOverMemory() {
  static const char text[] = "Error 100: Out of memory.\n";
  answerFailsNow(noMemoryStatus, "<p><b>Error 100: Out of memory.</b></p>\n", text);
  if (write(2, text, sizeof text - 1) < 0) {
  }
  _exit(100);
}
#endif

static void addSeconds(struct timespec* t, int seconds) { t->tv_sec += seconds; }

// The watchdog: cancels the request's work at the time limit, and ends the process when
// the request does not end itself soon after (a loop that never calls the database, a
// driver that does not cancel).
static void* watchRequest(void*) {
  const int timeLimit = requestTimeLimit();
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  addSeconds(&deadline, timeLimit);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
  stopRequestWork(false);
  addSeconds(&deadline, graceSeconds);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
  // The page may be blocked by a client that reads nothing: write what fits, never wait.
  char text[200], page[220];
  snprintf(text, sizeof text, overTimePage, timeLimit);
  snprintf(page, sizeof page, "%s</body>\n", text);
  int flags = fcntl(1, F_GETFL);
  if (flags != -1) fcntl(1, F_SETFL, flags | O_NONBLOCK);
  int n = snprintf(text, sizeof text, overTimeLog, timeLimit);
  answerFailsNow(overTimeStatus, page, text);
  if (n > 0 && write(2, text, (size_t)n) < 0) {
  }
  _exit(1);
}

// The client's TCP connection as the kernel lists it (/proc/net/tcp, tcp6): the line of the
// local SERVER_ADDR:SERVER_PORT and the remote REMOTE_ADDR:REMOTE_PORT the web server gives
// the program. A web server that buffers the answer (lighttpd does) writes nothing to the
// client until the program ends, so it never notices the client left, and keeps the
// program's pipe open: the connection's state is what shows it.
namespace {
struct ClientConnection {
  std::string v4, v6;  // "LOCAL REMOTE" as the two files write them; empty when not known
};

// addr:port as /proc/net/tcp (v4) or tcp6 (v6, an IPv4 address mapped) writes it.
bool procAddress(const char* addr, const char* port, std::string* v4, std::string* v6) {
  if (!addr || !port || !*port) return false;
  unsigned char bytes[16];
  char text[48];
  unsigned p = (unsigned)atoi(port);
  uint32_t w[4];
  if (inet_pton(AF_INET, addr, bytes) == 1) {
    memcpy(&w[0], bytes, 4);
    snprintf(text, sizeof text, "%08X:%04X", w[0], p);
    *v4 = text;
    unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    memcpy(mapped + 12, bytes, 4);
    memcpy(w, mapped, 16);
  } else if (inet_pton(AF_INET6, addr, bytes) == 1) {
    v4->clear();
    memcpy(w, bytes, 16);
  } else {
    return false;
  }
  snprintf(text, sizeof text, "%08X%08X%08X%08X:%04X", w[0], w[1], w[2], w[3], p);
  *v6 = text;
  return true;
}

ClientConnection clientConnection() {
  ClientConnection c;
  std::string l4, l6, r4, r6;
  if (!procAddress(getenv("SERVER_ADDR"), getenv("SERVER_PORT"), &l4, &l6) ||
      !procAddress(getenv("REMOTE_ADDR"), getenv("REMOTE_PORT"), &r4, &r6))
    return c;
  if (!l4.empty() && !r4.empty()) c.v4 = l4 + " " + r4;
  c.v6 = l6 + " " + r6;
  return c;
}

// The state of the connection: 1 established, 0 listed only in other states (the client
// closed its end), -1 not listed.
int connectionState(const ClientConnection& c) {
  const char* files[] = {"/proc/net/tcp", "/proc/net/tcp6"};
  const std::string* wanted[] = {&c.v4, &c.v6};
  for (int f = 0; f < 2; f++) {
    if (wanted[f]->empty()) continue;
    FILE* in = fopen(files[f], "re");
    if (!in) continue;
    // An earlier connection of the same addresses and ports may linger in another state
    // beside the live one: any line established counts.
    char line[512];
    int state = -1;
    while (state < 1 && fgets(line, sizeof line, in)) {
      char* at = strstr(line, wanted[f]->c_str());
      if (!at) continue;
      state = strtol(at + wanted[f]->size(), nullptr, 16) == 1 ? 1 : 0;
    }
    fclose(in);
    if (state >= 0) return state;
  }
  return -1;
}
}  // namespace

// Waits for the answer's reader to go away: the reader of standard output closes its end,
// or the client's own connection is closed while the web server holds the program's pipe.
// Then the work is cancelled as the watchdog would cancel it and the process ends, quietly:
// nobody reads the answer any more.
// Read from the environment before the watcher starts: the front end sets variables while it
// runs, and the environment is not to be read meanwhile.
static ClientConnection watchedConnection;

static void* watchClient(void*) {
  const ClientConnection& connection = watchedConnection;
  bool established = false;
  int closedLooks = 0;
  struct pollfd out = {1, 0, 0};
  for (;;) {
    int n = poll(&out, 1, 250);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (out.revents & POLLNVAL)) return nullptr;
    if (out.revents & (POLLERR | POLLHUP)) break;
    int state = connectionState(connection);
    if (state == 1) established = true;
    // Only a connection once seen is judged (behind a proxy, or on a system without the
    // list, the client's connection is not the one listed), and only when two looks in a
    // row find it closed.
    closedLooks = established && state != 1 ? closedLooks + 1 : 0;
    if (closedLooks == 2) break;
  }
  stopRequestWork(true);
  // The request ends itself once its cancelled call returns; what does not is ended here.
  struct timespec grace = {0, 500 * 1000 * 1000};
  while (nanosleep(&grace, &grace) == -1 && errno == EINTR) {
  }
  endAbandonedRequest();
}

void startRequestLimits() {
  startRequestClock(
      requestLimitFrom(getenv("VARKEL_CGI_TIME_LIMIT"), 86400, defaultRequestSeconds));
  int mib = requestLimitFrom(getenv("VARKEL_CGI_MEMORY_LIMIT"), 1 << 20, defaultRequestMiB);
#if VARKEL_OWN_ALLOCATOR
  limitHeap((long long)mib << 20, endOverMemory);
  // What does not come from the heap (mappings of a driver, thread stacks) is held by the
  // address space, with room for the libraries the process has mapped.
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0) {
    rlim_t bytes = ((rlim_t)mib << 20) + ((rlim_t)1 << 30);
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || bytes < limit.rlim_max ? bytes
                                                                              : limit.rlim_max;
    setrlimit(RLIMIT_AS, &limit);
  }
#else
  (void)mib;
#endif
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // Small: it only waits, and at most cancels a statement.
  pthread_attr_setstacksize(&attr, 1024 * 1024);
  watchedConnection = clientConnection();
  pthread_t watchdog, watcher;
  if (pthread_create(&watchdog, &attr, watchRequest, nullptr) != 0 ||
      pthread_create(&watcher, &attr, watchClient, nullptr) != 0)
    fatal(100, "Out of memory.\n");
  pthread_attr_destroy(&attr);
}
