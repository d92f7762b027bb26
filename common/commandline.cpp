// The command-line conventions every program keeps (see commandline.h).
#include "common/commandline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

StandardOption findStandardOption(int argc, char** argv, bool (*takesValue)(const char*)) {
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--help") == 0) return StandardOption::help;
    if (strcmp(argv[i], "--version") == 0) return StandardOption::version;
    if (takesValue && takesValue(argv[i])) i++;
  }
  return StandardOption::none;
}

// The exit status is 0 only when the final flush succeeds and stdout has no error flag, so a
// closed pipe or a full disk ends the answer with status 1.
void endStdoutAnswer() {
  exit(fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1);
}

bool looksLikeOption(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

void answerCgiCommandLine(int argc, char** argv, const char* usage, const char* version) {
  // Under a web request this returns at once, so --help and --version are not answered and nothing
  // is named as ignored.
  if (getenv("REQUEST_METHOD")) return;
  StandardOption asked = findStandardOption(argc, argv);
  if (asked != StandardOption::none) {
    puts(asked == StandardOption::help ? usage : version);
    endStdoutAnswer();
  }
  // This is reached only when neither --help nor --version was found, since endStdoutAnswer exits.
  // No takesValue is given here, so every argument is checked.
  for (int i = 1; i < argc; i++)
    if (looksLikeOption(argv[i])) fprintf(stderr, "Unknown option '%s': ignored.\n", argv[i]);
}
