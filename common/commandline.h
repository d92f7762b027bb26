// The conventions every program keeps on its command line: --help and --version answered
// on standard output with status 0, and an argument that looks like an option the program
// does not know named on standard error.
#ifndef COMMON_COMMANDLINE_H
#define COMMON_COMMANDLINE_H

enum class StandardOption { none, help, version };

// The first of --help and --version among argv[1..], passing over every argument that
// takesValue (null: none) says is an option taking the next argument as its value.
StandardOption findStandardOption(int argc, char** argv, bool (*takesValue)(const char*) = nullptr);

// Ends an answer written to standard output: exits 0, or 1 when it could not be written.
[[noreturn]] void endStdoutAnswer();

// For a CGI program run from a shell (no REQUEST_METHOD: a web request's arguments are the
// server's business): --help writes usage, --version the version, each on standard output
// with status 0; any other argument that looks like an option is named on standard error
// as ignored.
void answerCgiCommandLine(int argc, char** argv, const char* usage, const char* version);

// True when arg looks like an option: a '-' followed by something ("-" alone is a name).
bool looksLikeOption(const char* arg);

#endif
