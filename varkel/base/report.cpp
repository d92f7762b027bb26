// Reporting: msg, the builder's exits, and the catching of what a run throws.
#include "varkel/base/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "common/messagetext.h"
#include "common/util.h"
#include "varkel/base/options.h"
#include "varkel/base/pagestream.h"

// The banner texts.
const char* const programVersion = "varkel 2.1";
const char* const buildNumber = "build 101";
const char* const buildDate = "Dec 10 2026";

// Standard error holds a line that no line feed has ended yet: a progress line ("Processing:
// ..." or "Processed %d lines.\r"). An error then starts on a new line.
static bool stderrLineOpen = false;

// Writes a message; a progress piece (progress) leaves the line open for the next piece,
// anything else first ends a line that progress left open, so that a report met during a
// pass starts a line of its own.
static void write(bool progressPiece, const char* format, va_list ap) {
  // In CGI mode the page is the answer; before the page stream exists that is stdout.
  FILE* to = settings().isCGI ? (ofp ? ofp : stdout) : stderr;
  // A request's names and values reach the answer as text, never as markup.
  std::string text = formatMessage(settings().isCGI ? htmlArguments : keepArguments, format, ap);
  if (to == stderr && !progressPiece) endOpenLine();
  fwrite(text.data(), 1, text.size(), to);
  if (to == stderr && progressPiece && !text.empty()) stderrLineOpen = text.back() != '\n';
}

void msg(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  write(false, format, ap);
  va_end(ap);
}

void progress(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  write(true, format, ap);
  va_end(ap);
}

void endOpenLine() {
  if (stderrLineOpen) fputc('\n', stderr);
  stderrLineOpen = false;
}

[[noreturn]] void quietExit(int status) {
  fflush(stdout);
  removeTempFiles();
  exit(status);
}

void jump_exit(int status) {
  exit(status);
}

int runCaught(int (*driver)(int, char**), int argc, char** argv) {
  try {
    return driver(argc, argv);
  } catch (const std::bad_alloc&) {
    fatal(100, "Out of memory.\n");
  } catch (const std::exception& e) {
    fatal(1, "Caught standard exception: %s\n", e.what());
  } catch (...) {
    fatal(1, "Caught unknown exception.\n");
  }
}
