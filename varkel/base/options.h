// The run-wide settings: what the command line (or the CGI front end, in its place) asks
// for and every later phase reads. RunSettings' member initializers are the documented
// defaults; startUp resets the run to them, then parseOptions or cgiFrontEnd fill them
// through frontEndSettings(). Every later phase reads them through settings() and never
// changes them: what a phase learns it keeps in its own state. Beside them, what the
// profile says of the run (ProfileFacts, kept by the pipeline once the profile reader
// returns it) and the profile a front end hands to the build (ProfileSource).
#ifndef VARKEL_OPTIONS_H
#define VARKEL_OPTIONS_H

#include <cstdio>
#include <string>
#include <vector>

struct RunSettings {
  // Output selection.
  int verbose = 0;                  // -v, -verbose: progress texts
  int emitCB4 = 1;                  // write a separate cube file
  int emitFormattedData = 1;        // run the cube pass and write the cube
  int emitProfile = 0;              // write a profile viewer page
  int inhibitProfileExpansion = 0;  // no expansion pass
  int emitCastanet = 0;             // castanet output asked for
  int emitClassData = 0;            // class file with data
  int emitClassHierarchy = 0;       // class file with the hierarchy
  int emitAcceptedData = 0;         // record extract road
  int cubeOnly = 0;                 // with emitCB4: leave the page file alone
  int showStats = 0;                // cube statistics
  int showDups = 0;                 // report records matching a dimension twice
  int showFailed = 0;               // report unmatched records
  int incrementalBuild = 0;         // add to the previous cube
  int serverMode = 0;               // client/server settings
  int dumpOdbcRows = 0;             // ODBC dump before the build: 0 none, 1 first rows, 2 all
  int readProfile = 0;              // 1 once a profile stream or text is set up
  int skipFirstLine = 0;            // the request says the first data line names the fields
  int isCGI = 0;                    // run as a CGI program: msg writes to the page
  char* debug = nullptr;            // the value of the request's W3_debug, or null
  int doDebug = 0;                  // the request asks for the HTML debug lines
  int depthLimit = 16;              // deepest tree level kept
  int highlightField = -1;          // column written in bold in HTML rows, -1 none

  // Kept only because the options and the start-up name them; nothing else reads them:
  // -labels (maxLabels, shown only in its own message), -vzero, -vmult, -skip; extractField
  // starts at -1. The work buffers of this kind are listed in workbuffers.cpp.
  int maxLabels = 0, verboseZero = 0, verboseMult = 0;
  int skipErrors = 0;
  int extractField = -1;

  char* server = nullptr;         // -server host, or null
  char* port = nullptr;           // -server port, or null
  int threshold = 0;              // -threshold in bytes (below 2^31)
  char* newDataSource = nullptr;  // -datasource text, or null
  char* dataName = nullptr;       // -dataname text, or null
  // -param texts "name=value" in the order given; applied once the profile is read.
  std::vector<std::string> parameters;

  // Names, each at most maxNameLength characters (a longer one is refused where it is
  // taken): the profile file, "" for standard input; the page, "" for standard output; the
  // profile as a web request names it; the directory a relative data file name starts
  // from, ending in its '/'.
  std::string profileName;
  std::string pageName;
  std::string wholeProfileName;
  std::string profileDirectory;

  // Facts of the process rather than requests, filled by start-up: the locale's name as
  // chosen at process start ("C" when it has none, kept across start-ups); its number-group
  // and decimal separators (0 for no group separator); the label texts for an empty category
  // and for the auto-build label before any category, in French under a French locale.
  std::string locale = "C";
  char commaChar = ',';
  char decimalChar = '.';
  const char* blankLabel = "(blank)";
  const char* noneLabel = "(none)";
};

// The one copy of the run's settings, defined in options.cpp. Reached only through the two
// accessors below (inline, as number reading and matching read them per character).
extern RunSettings theRunSettings;

// The run's settings, read-only: every phase after the front ends reads them here.
inline const RunSettings& settings() { return theRunSettings; }

// The same settings, writable: only start-up, the command line (varkel.cpp), the CGI front
// end (cgifront.cpp) and the process's entry (the locale's name) fill them. Tests change
// them through a scoped helper that puts them back.
inline RunSettings& frontEndSettings() { return theRunSettings; }

// What the compiled profile says of the run, as the profile reader returns it; where no
// profile is read, the front end's header flag and the defaults.
struct ProfileFacts {
  int expandProfile = 0;  // 1: the profile has an autobuild or date record, trees grow
  int noQuery = 0;        // 1: the profile switched record viewing off
  int decimalPoints = 0;  // decimal places kept by fractional coded values, 0-10
  long long decimalMultiplier = 1;  // 10 to the power decimalPoints
  // The first data line names the fields: the front end's flag, or the one the profile's
  // data source carries.
  int skipFirstLine = 0;
  // The applet's code base the profile names, cut to 255 characters; "" for none.
  std::string codeBase;
};

// The facts of the profile this run read, read-only: every phase after the profile reader
// reads them here.
extern ProfileFacts theProfileFacts;
inline const ProfileFacts& profileFacts() { return theProfileFacts; }

// Keeps facts as the run's: only start-up (the defaults) and the pipeline (what the reader
// returned, or the front end's header flag where no profile is read) call it.
inline void keepProfileFacts(const ProfileFacts& facts) { theProfileFacts = facts; }

// The profile a front end hands to the build: a stream to read it from (a file or standard
// input, which the build closes), or its whole compiled text (W3_wholeprofile); null where
// the front end gives none.
struct ProfileSource {
  FILE* stream = nullptr;
  const char* text = nullptr;
};

#endif
