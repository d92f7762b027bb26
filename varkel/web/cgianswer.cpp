// The answer stream of a web request: its header deferred until the first byte or the end,
// a text answer held in a temporary file until the request ends.
#include "varkel/web/cgianswer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "common/htmlescape.h"
#include "common/util.h"
#include "varkel/write/outfiles.h"

namespace {
const char* contentType = "text/html";
bool textAnswer = false;
// The answer's header has gone out (or is going out): nothing can say the request failed
// but a message after what was sent.
std::atomic<bool> headerSent(false);
FILE* answer = nullptr;  // the answer stream, while it is the page stream
FILE* spool = nullptr;   // a text answer until the request ends
bool spoolBroken = false;  // the text answer could not be held whole
bool ended = false;
int failure = 0;  // the HTTP status of a failed request, 0 while none
std::string failureText;
std::string failureHtml;  // a message that is HTML already, for an HTML answer
bool failureOnPage = false;  // the page itself carries the failure's message
int pendingStatus = 0;       // the status the HTML header goes out with

const char* reason(int status) {
  switch (status) {
    case badRequestStatus: return "Bad Request";
    case refusedStatus: return "Forbidden";
    case noMemoryStatus: return "Service Unavailable";
    case overTimeStatus: return "Gateway Timeout";
    default: return "Internal Server Error";
  }
}

// Writes all of text to standard output; a failed write (the client gone) drops the rest.
void writeOut(const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = write(1, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= (size_t)w;
  }
}
void writeOut(const std::string& text) { writeOut(text.data(), text.size()); }

std::string header(int status, long long length) {
  std::string h;
  if (status) h += "Status: " + std::to_string(status) + " " + reason(status) + "\n";
  h += std::string("Content-type: ") + (status && textAnswer ? "text/plain" : contentType) + "\n";
  if (length >= 0) h += "Content-Length: " + std::to_string(length) + "\n";
  return h + "\n";
}

// The answer stream's writer: the header before the first byte of an HTML answer; a text
// answer into the spool.
ssize_t writeAnswer(void*, const char* data, size_t size) {
  if (textAnswer) {
    if (!spool || fwrite(data, 1, size, spool) != size) {
      spoolBroken = true;
      return -1;
    }
    return (ssize_t)size;
  }
  if (!headerSent.exchange(true)) writeOut(header(pendingStatus, -1));
  writeOut(data, size);
  return (ssize_t)size;
}

// text without its markup and entities, for a text answer.
std::string plainText(const std::string& html) {
  std::string out;
  bool tag = false;
  for (size_t i = 0; i < html.size(); i++) {
    char c = html[i];
    if (c == '<') tag = true;
    else if (c == '>' && tag) tag = false;
    else if (!tag) out += c;
  }
  const char* entities[][2] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", " "}, {"&amp;", "&"}};
  for (auto& e : entities)
    for (size_t at; (at = out.find(e[0])) != std::string::npos;) out.replace(at, strlen(e[0]), e[1]);
  size_t b = out.find_first_not_of(" \n"), e = out.find_last_not_of(" \n");
  return b == std::string::npos ? std::string() : out.substr(b, e - b + 1) + "\n";
}

// At exit: the answer as the request ended.
void finishAnswer(int status, void*) { endAnswer(status); }
}  // namespace

void endAnswer(int status) {
  if (ended) return;
  ended = true;
  // An HTML page's buffered bytes go out after the failure's status.
  if (!textAnswer && (status || failure)) pendingStatus = failure ? failure : statusOfError(status);
  if (answer && ofp == answer) {
    fclose(answer);  // its buffered bytes go out through writeAnswer
    pageToStream(nullptr);
  }
  answer = nullptr;
  if (textAnswer && spoolBroken && !failure)
    answerFails(failedStatus, "The answer could not be held whole in the temporary directory.", false);
  bool failing = status != 0 || failure;
  if (!failing) {
    if (textAnswer) {
      if (headerSent.exchange(true)) return;
      // Its length lets a client tell an answer cut on the way (the time limit while it is
      // sent, a dropped connection) from a whole one.
      long length = spool && fflush(spool) == 0 && fseek(spool, 0, SEEK_END) == 0 ? ftell(spool) : 0;
      writeOut(header(0, length));
      if (spool && fseek(spool, 0, SEEK_SET) == 0) {
        char block[65536];
        for (size_t n; (n = fread(block, 1, sizeof block, spool)) > 0;) writeOut(block, n);
      }
    } else if (!headerSent.exchange(true)) {
      writeOut(header(0, -1));
    }
  } else {
    int code = failure ? failure : statusOfError(status);
    std::string text = failureText.empty() ? "The request failed.\n" : failureText;
    if (textAnswer) {
      if (!headerSent.exchange(true)) writeOut(header(code, -1) + text);
    } else {
      if (!headerSent.exchange(true)) writeOut(header(code, -1));
      if (!failureHtml.empty())
        writeOut(failureHtml + "\n");
      else if (!failureOnPage)
        writeOut("<p><b>" + htmlEscape(text.substr(0, text.size() - 1).c_str()) + "</b></p>\n");
    }
  }
  if (spool) fclose(spool);
  spool = nullptr;
}

int statusOfError(int code) {
  switch (code) {
    case 102: case 103: case 106: return badRequestStatus;
    case 100: return noMemoryStatus;
    default: return failedStatus;
  }
}

void answerFails(int status, const std::string& message, bool onPage, bool html) {
  if (failure) return;
  failure = status;
  failureText = onPage || html ? plainText(message) : message;
  if (html && !onPage) failureHtml = message;
  if (failureText.empty() || failureText.back() != '\n') failureText += '\n';
  failureOnPage = onPage;
}

void answerFailsNow(int status, const char* html, const char* text) {
  if (!headerSent.exchange(true)) {
    // Nothing here may allocate: the memory bound calls this past its limit.
    char h[160];
    int n = snprintf(h, sizeof h, "Status: %d %s\nContent-type: %s\n\n", status, reason(status),
                     textAnswer ? "text/plain" : contentType);
    if (n > 0) writeOut(h, (size_t)n);
    writeOut(textAnswer ? text : html, strlen(textAnswer ? text : html));
  } else if (!textAnswer) {
    writeOut(html, strlen(html));
  }
}

void startAnswer(int tableType) {
  static bool registered = false;
  textAnswer = tableType != 0;
  contentType = tableType == 0   ? "text/html"
                : tableType == 3 ? "application/vnd.ms-excel"
                                 : "text/plain";
  headerSent = false;
  failure = 0;
  failureText.clear();
  failureHtml.clear();
  failureOnPage = false;
  pendingStatus = 0;
  spoolBroken = false;
  ended = false;
  if (textAnswer) {
    std::string directory;
    int fd = unnamedTemporaryFile(&directory);
    spool = fd >= 0 ? fdopen(fd, "w+") : nullptr;
    if (!spool && fd >= 0) close(fd);
  }
  cookie_io_functions_t io = {nullptr, writeAnswer, nullptr, nullptr};
  answer = fopencookie(nullptr, "w", io);
  if (answer) {
    setvbuf(answer, nullptr, _IOFBF, 65536);
    pageToStream(answer);
  }
  if (!registered) on_exit(finishAnswer, nullptr);
  registered = true;
}
