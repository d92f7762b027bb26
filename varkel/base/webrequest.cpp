// A web request's clock and its refusal.
#include "varkel/base/webrequest.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/messagetext.h"
#include "varkel/base/options.h"
#include "varkel/base/pagestream.h"
#include "varkel/base/report.h"

const char* const overTimePage =
    "<p><b>This request took longer than the %d seconds the server allows and was "
    "stopped.</b></p>\n";
const char* const overTimeLog = "The request took longer than %d seconds and was stopped.\n";

void (*refusalAnswerHook)(int status, const char* message) = nullptr;

// The request's time limit in seconds, 0 until started.
static int timeLimit = 0;
// Set by the watchdog when the time limit has passed.
static std::atomic<bool> timedOut(false);
// Set when the reader of the answer has gone away.
static std::atomic<bool> clientGone(false);
static const char* const abandonedLog = "The client went away; the request was stopped.\n";
// The cancel hook and the lock that keeps it from being replaced while it runs.
static std::mutex cancelLock;
static void (*cancelHook)() = nullptr;

int requestLimitFrom(const char* value, int most, int fallback) {
  if (!value || !*value) return fallback;
  char* end = nullptr;
  errno = 0;
  long n = strtol(value, &end, 10);
  if (errno || *end || n < 1 || n > most) return fallback;
  return (int)n;
}

void startRequestClock(int seconds) { timeLimit = seconds; }

int requestTimeLimit() { return timeLimit; }

bool requestTimedOut() { return timedOut.load() || clientGone.load(); }

void stopRequestWork(bool gone) {
  (gone ? clientGone : timedOut).store(true);
  std::lock_guard<std::mutex> hold(cancelLock);
  if (cancelHook) cancelHook();
}

void setRequestCancel(void (*cancel)()) {
  std::lock_guard<std::mutex> hold(cancelLock);
  cancelHook = cancel;
}

void endAbandonedRequest() {
  if (write(2, abandonedLog, strlen(abandonedLog)) < 0) {
  }
  _exit(1);
}

void endTimedOutRequest() {
  if (clientGone.load()) endAbandonedRequest();
  logMessage(overTimeLog, timeLimit);
  char page[160];
  snprintf(page, sizeof page, overTimePage, timeLimit);
  refuseRequestWith(overTimeStatus, page);
}

void refuseRequest(const char* message) { refuseRequestWith(refusedStatus, message); }

void refuseRequestWith(int status, const char* message) {
  if (settings().isCGI && refusalAnswerHook) refusalAnswerHook(status, message);
  fputs(message, ofp ? ofp : stdout);
  fputs("</body>\n", ofp ? ofp : stdout);
  jump_exit(1);
}
