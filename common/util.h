// Helpers shared by the builder, the profile compiler and the unparser: hex digits, string
// helpers, accounting-style numbers and fatal, the single error exit of every program. The
// compiled profile's codec is in profilecodec.h.
#ifndef COMMON_UTIL_H
#define COMMON_UTIL_H

#include <string>

using std::string;

// The room for a temporary file's name, its terminating NUL included.
const int tempNameSize = 1024;


// The value 0-15 of one hex digit of either case.
int hexVal(char c);

// The value 0-15 of one hex digit of either case, or -1 for any other character.
int hexDigit(char c);

// Appends v in decimal digits, as printf's %d writes it, without a stream or printf (for
// texts made once per category or node).
void appendDecimal(string& out, long v);


// Cuts trailing blanks in place; returns the first non-blank character.
char* trimSpaces(char* s);
// Trims blanks from both ends of s itself; returns a copy.
string trimSpaces(string& s);
// When s begins and ends with q, cuts the last and returns s + 1; else s.
char* trimQuotes(char* s, char q);

// 0 when a and b are equal ignoring case; otherwise non-zero.
int strCompare(const char* a, const char* b);
// 1 when s ends with suffix (case-sensitive), else 0.
int endsWith(const char* s, const char* suffix);
// name cut before its last '.', then ext (which carries its own dot).
string changeExt(string& name, const char* ext);

// Writes "Error %03d: " and the message to standard error (its text arguments cleaned for a
// log while the process answers a web request: requestMessages), removes the temporary output
// files, runs the cleanup hook, and exits with code.
[[noreturn]] void fatal(int code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A program may register what else must go before the process ends (the builder's own
// temporary files); fatal calls it before exiting.
extern void (*fatalCleanupHook)();

// Runs just before fatal writes its message: a program that left a line of standard error
// unfinished (a progress line) ends it there, so the message starts on a line of its own.
extern void (*fatalMessageHook)();

// Runs with fatal's code and message, before the process ends: a program that answers a
// web request puts the message into its answer there. onPage: the message is HTML already on
// the page.
extern void (*fatalAnswerHook)(int code, const std::string& message, bool onPage);

// Gives a failure that ends a web request otherwise than through fatal to fatalAnswerHook.
void answerFailure(int code, const std::string& message, bool onPage);

// Runs fatalCleanupHook (the builder removes its temporary files there): what every way
// out of a run does.
void removeTempFiles();

// A new file without a name in the temporary directory ($TMPDIR, else /tmp, named in
// *directory), so that whatever ends the process leaves nothing behind: its descriptor, or
// -1 with errno set.
int unnamedTemporaryFile(std::string* directory);

// Hands each of the count signals to handler, a program's removal of its temporary files,
// except a signal the process was started with ignored, which stays ignored. A write past
// a file-size limit then fails with EFBIG, to be reported with the old files in place,
// instead of SIGXFSZ ending the run with a new file still named.
void catchCleanupSignals(const int* signals, int count, void (*handler)(int));

#endif
