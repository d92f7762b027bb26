// A web request as every layer of the run meets it: its clock (the time limit, whether it
// has passed or the client has gone away, the hook that cancels the work the request waits
// on) and the refusal that ends it. The web front end starts the clock and watches it
// (web/requestlimits) and gives a refusal's status to the answer (web/cgianswer); on the
// command line no clock runs and a refusal is only its message.
#ifndef VARKEL_WEBREQUEST_H
#define VARKEL_WEBREQUEST_H

// The HTTP statuses of failed requests.
const int badRequestStatus = 400;   // the request names no data source or statement
const int refusedStatus = 403;      // the server's policy refuses what the request names
const int failedStatus = 500;       // the data source or the database failed
const int noMemoryStatus = 503;     // past the request's memory limit
const int overTimeStatus = 504;     // past the request's time limit

// What a request past its time limit ends with, on its page and in the server's log; the
// one %d is the limit in seconds.
extern const char* const overTimePage;
extern const char* const overTimeLog;

// The limit a variable sets: its value when it is a whole number from 1 to most, else
// fallback.
int requestLimitFrom(const char* value, int most, int fallback);

// Starts the clock of a web request whose time limit is seconds. Called once, by
// startRequestLimits.
void startRequestClock(int seconds);

// The started request's time limit in seconds; 0 when no request was started.
int requestTimeLimit();

// True once a started request has passed its time limit or its client has gone away:
// either way its work stops.
bool requestTimedOut();

// Stops the request's work: marks it past its time limit (clientGone false) or left by its
// client, then calls the cancel hook. The watchers of startRequestLimits call it.
void stopRequestWork(bool clientGone);

// Sets the function that cancels the request's running work (null for none). The
// watchdog calls it at the time limit; once this returns, a hook being replaced is no
// longer running, so its handle may be freed.
void setRequestCancel(void (*cancel)());

// Ends a request whose client has gone away: a line in the server's log, status 1, nothing
// more written.
[[noreturn]] void endAbandonedRequest();

// Ends a request past its time limit: the message on the page and in the server's log,
// the page closed, status 1.
[[noreturn]] void endTimedOutRequest();

// Gives a refusal's HTTP status and message (HTML, on the page) to the answer of a web
// request; the CGI front end sets it, null elsewhere.
extern void (*refusalAnswerHook)(int status, const char* message);

// Ends a request the builder refuses: message on the page, the page closed, status 1.
// In CGI mode the answer's status says the request was refused (403).
[[noreturn]] void refuseRequest(const char* message);

// The same with another HTTP status.
[[noreturn]] void refuseRequestWith(int status, const char* message);

#endif
