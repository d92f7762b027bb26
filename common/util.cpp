// Helpers shared by every program of the system.
#include "common/util.h"

#include "common/messagetext.h"

#include <cctype>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Shared helpers for hex digits, decimal text, trimming and comparing text, temporary files, and
// the single fatal exit. fatal runs the programs' optional hooks in a fixed order: the message
// hook, then the error line on standard error, then the answer hook with the same text, then the
// cleanup hook through removeTempFiles, and finally exit. The hooks start null, so a program that
// registers none gets only the message and the exit.
void (*fatalCleanupHook)() = nullptr;
void (*fatalMessageHook)() = nullptr;
void (*fatalAnswerHook)(int code, const std::string& message, bool onPage) = nullptr;

void answerFailure(int code, const std::string& message, bool onPage) {
  if (fatalAnswerHook) fatalAnswerHook(code, message, onPage);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Any non-hex character counts as 0 here, whereas hexDigit gives -1.
int hexVal(char c) {
  int v = hexDigit(c);
  return v < 0 ? 0 : v;
}

void appendDecimal(string& out, long v) {
  // Filled from its end, so that the text goes on in one piece.
  char digits[24];
  char* first = digits + sizeof digits;
  // Negating in unsigned arithmetic keeps the most negative long from overflowing; the 24 bytes
  // hold its 19 digits and the sign.
  unsigned long magnitude = v < 0 ? 0ul - (unsigned long)v : (unsigned long)v;
  do {
    *--first = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (v < 0) *--first = '-';
  out.append(first, size_t(digits + sizeof digits - first));
}

char* trimSpaces(char* s) {
  size_t n = strlen(s);
  while (n > 0 && s[n - 1] == ' ') s[--n] = '\0';
  while (*s == ' ') s++;
  // The returned pointer lies inside s, so it must not be freed in place of s.
  return s;
}

string trimSpaces(string& s) {
  size_t end = s.find_last_not_of(' ');
  // An all-blank or empty s is cleared here, since find_first_not_of would find nothing to erase
  // up to.
  if (end == string::npos) {
    s.clear();
    return s;
  }
  s.erase(end + 1);
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

char* trimQuotes(char* s, char q) {
  size_t n = strlen(s);
  if (n >= 1 && s[0] == q && s[n - 1] == q) {
    // A single q counts as both the opening and the closing quote, and leaves an empty text.
    if (n == 1) {
      s[0] = '\0';
      return s;
    }
    s[n - 1] = '\0';
    return s + 1;
  }
  return s;
}

int strCompare(const char* a, const char* b) {
  for (;; a++, b++) {
    int ca = tolower((unsigned char)*a), cb = tolower((unsigned char)*b);
    if (*a == '\0' && *b == '\0') return 0;
    // When only one text ends, the result is -1 whichever it is, so strCompare("ab", "a") and
    // strCompare("a", "ab") both give -1.
    if (*a == '\0' || *b == '\0') return -1;
    if (ca != cb) return ca - cb;
  }
}

int endsWith(const char* s, const char* suffix) {
  size_t n = strlen(s), m = strlen(suffix);
  if (m > n) return 0;
  return memcmp(s + n - m, suffix, m) == 0 ? 1 : 0;
}

string changeExt(string& name, const char* ext) {
  size_t dot = name.rfind('.');
  if (dot == string::npos) return name + ext;
  return name.substr(0, dot) + ext;
}

void removeTempFiles() {
  if (fatalCleanupHook) fatalCleanupHook();
}

void fatal(int code, const char* format, ...) {
  // Standard output is flushed first, so a page already written goes out before the error reaches
  // standard error.
  fflush(stdout);
  va_list ap;
  va_start(ap, format);
  std::string text = formatMessage(requestMessages ? logArguments : keepArguments, format, ap);
  va_end(ap);
  if (fatalMessageHook) fatalMessageHook();
  fprintf(stderr, "Error %03d: ", code);
  fwrite(text.data(), 1, text.size(), stderr);
  fflush(stderr);
  if (fatalAnswerHook) {
    char number[16];
    snprintf(number, sizeof number, "Error %03d: ", code);
    // The answer hook gets the same text with the code prefix added, for example "Error 007: " for
    // code 7.
    fatalAnswerHook(code, number + text, false);
  }
  removeTempFiles();
  exit(code);
}

static void noteFileSizeLimit(int) {}

void catchCleanupSignals(const int* signals, int count, void (*handler)(int)) {
  for (int i = 0; i < count; i++) {
    struct sigaction old;
    // A signal the process inherited as ignored stays ignored.
    if (sigaction(signals[i], nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    signal(signals[i], handler);
  }
  struct sigaction limit;
  memset(&limit, 0, sizeof limit);
  limit.sa_handler = noteFileSizeLimit;
  sigemptyset(&limit.sa_mask);
  // SIGXFSZ gets a handler that does nothing, so an oversized write returns an error instead of
  // ending the process.
  sigaction(SIGXFSZ, &limit, nullptr);
}

int unnamedTemporaryFile(std::string* directory) {
  const char* dir = getenv("TMPDIR");
  *directory = dir && *dir ? dir : "/tmp";
  // O_TMPFILE makes a file with no name; where that fails, mkostemp creates a named file that is
  // unlinked at once, leaving only the descriptor.
  int fd = open(directory->c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = *directory + "/varkel-XXXXXX";
    fd = mkostemp(&name[0], O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
  }
  return fd;
}
