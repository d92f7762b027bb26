// The builder's driver: start-up defaults, the command line, the profile stream and the
// order of a run's phases.
#include "varkel/run/varkel.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/changeExtension.h"
#include "common/inputfile.h"
#include "common/commandline.h"
#include "common/preferences.h"
#include "common/textutil.h"
#include "common/util.h"
#include "varkel/web/cgifront.h"
#include "varkel/write/coded.h"
#include "varkel/cube/cube.h"
#include "varkel/source/datasource.h"
#include "varkel/web/extract.h"
#include "varkel/source/input.h"
#include "varkel/run/newProfile.h"
#include "varkel/base/options.h"
#include "varkel/write/outfiles.h"
#include "varkel/write/output.h"
#include "varkel/run/pipeline.h"
#include "varkel/base/report.h"
#include "varkel/source/urlfetch.h"
#include "varkel/base/workbuffers.h"

// Longest working directory kept as the profile directory.
static const size_t maxDirectoryLength = 127;

// 1 once an output name came with -o (either form); -incremental needs one.
static int outputNameGiven = 0;

void dumpURL(const char* url) {
  if (urlFetch(url) != 0) fatal(2, "Unable to open url '%s'\n", url);
  // A document never delivered is this option's error 2, with the reason, not the exit of
  // a build's reading.
  if (!urlDocumentDelivered())
    fatal(2, "Unable to open url '%s' (%s)\n", url, urlFailureReason().c_str());
  std::vector<char> line(65536 + 1, '\0');
  if (urlGetLine(line.data(), 65536) < 0)
    fatal(2, "Unable to open url '%s' (the document is empty)\n", url);
  do {
    puts(line.data());
  } while (urlGetLine(line.data(), 65536) >= 0);
  exit(0);
}

void setLocaleSeparators(const struct lconv* conv) {
  if (!conv) return;
  unsigned char group = conv->thousands_sep ? (unsigned char)conv->thousands_sep[0] : 0;
  if (group == 0xA0) group = ' ';  // a no-break space groups like a blank
  else if (group == 0) group = ',';
  else if (!isprint(group)) group = 0;
  unsigned char point = conv->decimal_point ? (unsigned char)conv->decimal_point[0] : 0;
  RunSettings& s = frontEndSettings();
  s.commaChar = (char)group;
  s.decimalChar = (point >= 1 && point <= 127) ? (char)point : '.';
  if (s.commaChar == s.decimalChar) s.commaChar = 0;
}

void startUp() {
  // A run starts with no outputs of its own, also when one process runs several.
  abandonOutputFiles();

  // Every setting at its default, also when one process runs several builds; the locale's
  // name is the process's, chosen before the first start-up.
  RunSettings& s = frontEndSettings();
  std::string localeName = s.locale;
  s = RunSettings{};
  s.locale = localeName;
  // The separators and label texts come from the locale, so start-up fills them.
  setLocaleSeparators(localeconv());
  if (s.locale.compare(0, 6, "French") == 0) {
    s.blankLabel = "(vide)";
    s.noneLabel = "(aucun)";
  }

  makeWorkBuffers();

  clearAxes();
  defaultFieldNames();

  setSeparator('\t');
  cb4FileName[0] = '\0';
  outputNameGiven = 0;
  keepProfileFacts(ProfileFacts());
  // The value alphabet, its base, reasonableSplit/minWidth and binaryNumChars.
  initCodedNumbers();

  registerTempCleanup();
  fatalMessageHook = endOpenLine;
  // pclose must see how a command source ended, also when the caller ignored SIGCHLD.
  signal(SIGCHLD, SIG_DFL);

  startBuildCounts();
}

// name less one pair of surrounding double quotes, in place.
static void stripQuotes(char* name) {
  size_t n = strlen(name);
  if (n >= 2 && name[0] == '"' && name[n - 1] == '"') {
    memmove(name, name + 1, n - 2);
    name[n - 2] = '\0';
  }
}

static void stripQuotes(std::string& name) {
  stripQuotes(&name[0]);
  name.resize(strlen(name.c_str()));
}

// Takes text as a name; one longer than maxNameLength is refused.
static void setName(std::string& name, const char* text, const char* what) {
  if (strlen(text) > maxNameLength)
    fatal(1, "%s '%s' is longer than %zu characters.\n", what, text, maxNameLength);
  name = text;
}

// The page name with its extension changed to ext, refused when that no longer fits.
static void setOutputExtension(const char* ext) {
  std::string name = changeExtension(settings().pageName, ext);
  setName(frontEndSettings().pageName, name.c_str(), "Output filename");
}

static void setCubeFileName() {
  std::string name = changeExtension(settings().pageName, ".cb4");
  strcpy(cb4FileName, name.c_str());  // at most 255 + 4 characters
}

// -o in either form.
static void outputName(const char* text) {
  if (strlen(text) >= 1024)
    fatal(1, "Output filename '%s' is longer than %zu characters.\n", text, maxNameLength);
  std::string name = text;
  stripQuotes(name);
  setName(frontEndSettings().pageName, name.c_str(), "Output filename");
  setCubeFileName();
  outputNameGiven = 1;
  if (settings().verbose) msg("Output filename is %s.\n", settings().pageName.c_str());
}

// -chars in either form.
static void outputCharset(const char* text) {
  setOutputChars(text);
  if (settings().verbose) msg("Output charset is %s.\n", outputChars);
}

// A positional argument: the first names the profile; each re-applies the extensions.
static void takeProfileName(const char* text) {
  RunSettings& s = frontEndSettings();
  if (s.profileName.empty()) {
    setName(s.profileName, text, "Profile filename");
    if (s.verbose) msg("Profile filename is %s.\n", s.profileName.c_str());
  }
  stripQuotes(s.profileName);
  if (s.pageName.empty()) s.pageName = s.profileName;
  setOutputExtension(".html");
  setCubeFileName();
}

static char* copyOf(const char* text, int line) {
  return _newStr(text, "varkel", line);
}

// The usage text; its first line takes the program name.
static const char* const usageLines[] = {
    "Usage: %s [<input file>] [-o <output file>]\n",
    "\t-ecube to output in HTML pagecube only\n",
    "\t-ecubeonly only update .cb4 file.  Does not change .html file\n",
    "\t-server host:port to build a cube for client/server mode\n",
    "\t-showfailed to display information about unmatched records\n",
    "\t-skip to skip incomplete records and invalid dates\n",
    "\t-showdups to show which dimensions match a record more than once\n",
    "\t-v for more verbose output\n",
    "\t-stats for statistics about the cube\n",
    "Check the administrators guide for more arguments and details.\n",
};

// -help and its other spellings: the usage on standard error, status 1.
[[noreturn]] static void usage(const char* program) {
  msg(usageLines[0], program);
  for (size_t i = 1; i < sizeof usageLines / sizeof *usageLines; i++) msg("%s", usageLines[i]);
  jump_exit(1);
}

// Options that take the next argument as their value.
static const char* const valueOptions[] = {"-o",         "-chars",  "-labels", "-e",
                                           "-datasource", "-dataname", "-param",  "-threshold",
                                           "-dumpurl",    "-server", "-dir"};

static bool takesValue(const char* a) {
  for (const char* o : valueOptions)
    if (strcmp(a, o) == 0) return true;
  return false;
}

void answerStandardOptions(int argc, char** argv) {
  StandardOption asked = findStandardOption(argc, argv, takesValue);
  if (asked == StandardOption::none) return;
  if (asked == StandardOption::help) {
    printf(usageLines[0], argv[0]);
    for (size_t i = 1; i < sizeof usageLines / sizeof *usageLines; i++) fputs(usageLines[i], stdout);
  } else {
    printf("%s (%s %s)\n", programVersion, buildNumber, buildDate);
  }
  endStdoutAnswer();
}

static void requestLumetra() {
  RunSettings& run = frontEndSettings();
  run.emitFormattedData = 1;
  run.emitCB4 = 0;
}

// -e KIND; every kind it knows is announced whether or not -v was given.
static void outputKind(const char* kind) {
  RunSettings& run = frontEndSettings();
  if (strcmp(kind, "profile") == 0) {
    run.emitProfile = 1;
    msg("Output requested is: profile.\n");
  } else if (strcmp(kind, "lumetra") == 0 || strcmp(kind, "cube") == 0) {
    requestLumetra();
    msg("Output requested is: lumetra.\n");
  } else if (strcmp(kind, "castanet") == 0) {
    run.emitCastanet = 1;
    msg("Output requested is: castanet.\n");
  } else if (strcmp(kind, "classdata") == 0) {
    run.emitClassData = 1;
    msg("Output request is: class file containing data.\n");
  } else if (strcmp(kind, "classhierarchy") == 0) {
    run.emitClassHierarchy = 1;
    msg("Output requested is: class file containing heirarchy.\n");
  }
}

static void thresholdOption(const char* text) {
  double mb = atof(text);
  if (!(mb > 0)) fatal(1, "Unable to understand argument to -threshold '%s'\n", text);
  double bytes = mb * 1024.0 * 1024.0;
  if (!(bytes < 2147483648.0))
    fatal(1, "Threshold '%s' is too large: it must be below 2048 MB.\n", text);
  frontEndSettings().threshold = (int)bytes;
  msg("Set the threshold for server cubes to %d bytes.\n", (int)bytes);
}

static void serverOption(const char* text) {
  RunSettings& run = frontEndSettings();
  const char* colon = strchr(text, ':');
  if (!colon) fatal(1, "No port in -server '%s'\n", text);
  // The viewer would be sent to a server it cannot reach.
  if (colon == text) fatal(1, "No host in -server '%s'\n", text);
  if (colon[1] == '\0') fatal(1, "No port in -server '%s'\n", text);
  std::string host(text, colon - text);
  run.server = copyOf(host.c_str(), __LINE__);
  run.port = copyOf(colon + 1, __LINE__);
  run.serverMode = 1;
}

static void directoryOption(const char* text) {
  char* dir = copyOf(text, __LINE__);
  stripQuotes(dir);
  if (chdir(dir) != 0) fatal(2, "Change directory to '%s' failed: %s\n", text, strerror(errno));
  free(dir);
}

void parseOptions(int argc, char** argv) {
  RunSettings& run = frontEndSettings();
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    // A value-taking option consumes the next argument, which is then never an option.
    auto take = [&]() { i++; return value; };

    if (strcmp(a, "-o") == 0) {
      if (value) outputName(take());
    } else if (strncmp(a, "-o", 2) == 0) {
      outputName(a + 2);
    } else if (strcmp(a, "-vzero") == 0) {
      run.verboseZero = 1;
      msg("Zero-match records will be reported.\n");
    } else if (strcmp(a, "-chars") == 0) {
      if (value) outputCharset(take());
    } else if (strcmp(a, "-labels") == 0) {
      if (value) {
        int n = atoi(take());
        if (n > run.maxLabels) run.maxLabels = n;
        if (run.verbose) msg("Starting label space is %d\n", run.maxLabels);
      }
    } else if (strncmp(a, "-chars", 6) == 0) {
      outputCharset(a + 6);
    } else if (strcmp(a, "-vmult") == 0) {
      run.verboseMult = 1;
      msg("Multiple-match records will be reported.\n");
    } else if (strcmp(a, "-inhibitexpand") == 0) {
      run.inhibitProfileExpansion = 1;
      msg("Profile expansion will be inhibited.\n");
    } else if (strcmp(a, "-skipfirstline") == 0) {
      run.skipFirstLine = 1;
      if (run.verbose) msg("Output request is: skip first line.\n");
    } else if (strcmp(a, "-eprofile") == 0) {
      run.emitProfile = 1;
      if (run.verbose) msg("Output requested is: profile.\n");
    } else if (strcmp(a, "-ecastanet") == 0) {
      run.emitCastanet = 1;
      if (run.verbose) msg("Output requested is: castanet.\n");
    } else if (strcmp(a, "-elumetra") == 0 || strcmp(a, "-ecube") == 0) {
      requestLumetra();
      if (run.verbose) msg("Output requested is: lumetra.\n");
    } else if (strcmp(a, "-eclassdata") == 0) {
      run.emitClassData = 1;
      if (run.verbose) msg("Output request is: class file containing data.\n");
    } else if (strcmp(a, "-ecb4") == 0) {
      run.emitCB4 = 1;
      if (run.verbose) msg("Output request is: CB4.\n");
    } else if (strcmp(a, "-ecubeonly") == 0) {
      run.cubeOnly = 1;
    } else if (strcmp(a, "-eclasshierarchy") == 0) {
      run.emitClassHierarchy = 1;
      if (run.verbose) msg("Output request is: class file containing hierarchy.\n");
    } else if (strcmp(a, "-eaccepted") == 0) {
      run.emitAcceptedData = 1;
      if (run.verbose) msg("Printing accepted data.\n");
    } else if (strcmp(a, "-norder") == 0) {
      nOrder = 1;
    } else if (strcmp(a, "-stats") == 0) {
      run.showStats = 1;
    } else if (strcmp(a, "-v") == 0 || strcmp(a, "-verbose") == 0) {
      run.verbose = 1;
    } else if (strcmp(a, "-showfailed") == 0) {
      run.showFailed = 1;
    } else if (strcmp(a, "-showdups") == 0) {
      run.showDups = 1;
    } else if (strcmp(a, "-skip") == 0) {
      run.skipErrors = 1;
    } else if (strcmp(a, "-e") == 0) {
      if (value) outputKind(take());
    } else if (strcmp(a, "-datasource") == 0) {
      if (!value) fatal(1, "Missing data source for -datasource argument.\n");
      take();
      run.newDataSource = copyOf(value, __LINE__);
      stripQuotes(run.newDataSource);
      if (run.verbose) msg("Using data source '%s'\n", value);
      setupDataSource(run.newDataSource);
    } else if (strcmp(a, "-dataname") == 0) {
      if (!value) fatal(1, "Missing data source for -dataname argument.\n");
      run.dataName = copyOf(take(), __LINE__);
    } else if (strcmp(a, "-param") == 0) {
      if (!value) fatal(1, "Missing value for -param argument.\n");
      run.parameters.push_back(take());
    } else if (strcmp(a, "-threshold") == 0) {
      if (!value) fatal(1, "Missing value for -threshold argument.\n");
      thresholdOption(take());
    } else if (strcmp(a, "-incremental") == 0) {
      run.incrementalBuild = 1;
    } else if (strcmp(a, "-dumpodbc") == 0 || strcmp(a, "-dumpodbcall") == 0) {
#ifdef HAVE_ODBC
      run.dumpOdbcRows = strcmp(a, "-dumpodbc") == 0 ? 1 : 2;
#endif
    } else if (strcmp(a, "-dumpurl") == 0) {
      if (!value) fatal(1, "-dumpurl requires an URL argument.\n");
      dumpURL(take());
    } else if (strcmp(a, "-server") == 0) {
      if (!value) fatal(1, "Missing hostname:port for -server.\n");
      serverOption(take());
    } else if (strcmp(a, "-dir") == 0) {
      if (!value) fatal(1, "Missing directory for -dir argument.\n");
      directoryOption(take());
    } else if (strcmp(a, "-help") == 0 || strcmp(a, "help") == 0 || strcmp(a, "-?") == 0 ||
               strcmp(a, "/?") == 0) {
      usage(argv[0]);
    } else {
      // Taken as a name, as always; said, so that a misspelt option does not pass unseen.
      if (looksLikeOption(a)) {
        if (settings().profileName.empty())
          msg("Unknown option '%s': taken as the profile name.\n", a);
        else
          msg("Unknown option '%s': taken as a further profile name, which only gives the "
              "output names their .html and .cb4 extensions again.\n", a);
      }
      takeProfileName(a);
    }
  }
}

ProfileSource setUpStreams() {
  if (settings().verbose) {
    msg("Locale string: '%s'\n", settings().locale.c_str());
    msg("Decimal separator is '%c'\n", settings().decimalChar);
    msg("Number group separator is '%c'\n", settings().commaChar);
  }
  if (settings().incrementalBuild && !outputNameGiven)
    fatal(1, "-incremental requires a -o output file name.\n");

  ProfileSource profile;
  const char* profileName = settings().profileName.c_str();
  if (profileName[0] != '\0') {
    profile.stream = openInputFile(profileName, "r");  // a directory is refused here
    if (!profile.stream)
      fatal(2, "Couldn't open %s as input file. (%s)\n", profileName, strerror(errno));
  } else {
    msg("Reading standard input.\n");
    msg("Use \"varkel -help\" for usage information.\n\n");
    profile.stream = stdin;
  }

  openOutputStreams();

  char cwd[maxDirectoryLength + 1];
  if (!getcwd(cwd, sizeof cwd)) {
    if (errno == ERANGE)
      fatal(1, "The working directory is longer than %zu characters.\n", maxDirectoryLength);
    fatal(2, "Couldn't read the working directory: %s\n", strerror(errno));
  }
  frontEndSettings().profileDirectory = std::string(cwd) + "/";

  // The profile before a byte of it is read; its data file once the profile names it.
  refuseOutputsOverInputs();
  frontEndSettings().readProfile = 1;
  return profile;
}

int Main(int argc, char** argv) {
  startUp();
  ProfileSource profile;
  if (getenv("REQUEST_METHOD")) {
    profile = cgiFrontEnd();
  } else {
    answerStandardOptions(argc, argv);
    msg("%s (%s %s)\n", programVersion, buildNumber, buildDate);
    parseOptions(argc, argv);
    profile = setUpStreams();
  }
  buildPipeline(profile);
  bool pageWritten = outputPhases(cubePassRuns());
  if (settings().emitAcceptedData && !pageWritten) outputAcceptedData();
  return 0;
}
