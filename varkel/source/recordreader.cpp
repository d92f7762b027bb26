// The record reader shared by the build passes and the record extract road: one way to
// open, read and close every kind of data source.
#include "varkel/source/recordreader.h"

#include <errno.h>

#include <cstring>
#include <vector>
#include <string>

#include "common/htmlescape.h"
#include "common/textutil.h"
#include "common/util.h"
#include "varkel/source/datasource.h"
#include "varkel/source/fieldsplit.h"
#include "varkel/source/input.h"
#include "varkel/source/linereader.h"
#include "varkel/source/odbc.h"
#include "varkel/source/sourcekeep.h"
#include "varkel/source/requestpolicy.h"
#include "varkel/source/urlfetch.h"
#include "varkel/base/options.h"
#include "varkel/base/pagestream.h"
#include "varkel/base/report.h"
#include "varkel/base/webrequest.h"

FILE* ifp = nullptr;

// What differs between the readings. The expansion pass reports a failed open without
// the leading line feed of the later readings, and is the only one to flush the page
// once the ODBC statement runs; the extract road shows the statement in debug mode and
// treats every line as a record, where the build passes pass over empty lines.
struct ReadingRules {
  const char* fileFailure;      // fatal 2, with the file name
  const char* execFailure;      // fatal 4, with the command
  const char* odbcUnsupported;  // fatal 104, in a build without ODBC
  bool emptyCommandFails;
  bool statementShown;
  bool pageFlushed;
  bool emptyLinesSkipped;
};

static const ReadingRules rules[] = {
    // expansionReading
    {"Failed to open data file '%s'. (%s)\n", "Failed to exec command '%s'. (%s)\n",
     "ODBC is not supported in this build.\n", false, false, true, true},
    // cubeReading
    {"\nFailed to open data file '%s'. (%s)\n", "\nFailed to exec command '%s'. (%s)\n",
     "ODBC is not supported in this build.\n", false, false, false, true},
    // extractReading
    {"\nFailed to open data file '%s'. (%s)\n", "\nFailed to exec command '%s'. (%s)\n",
     "ODBC data source not supported in this executable.\n", true, true, false, false},
};

// The rules of the open source.
static const ReadingRules* current = &rules[expansionReading];

// The reading under way, what the cube pass reads in place of the source, and the name of
// the source for a message.
static Reading currentReading = expansionReading;
static SecondReading fromKept = reread;
static std::string shownSource;

// The next record is the first of the reading: its split clears every row, later ones only
// the rows the one before filled.
static bool firstRecord = true;

// A source that failed to open: the notice on the page, then the run ends; the message
// names the source and the system's reason.
[[noreturn]] static void openFailure(const char* pageNotice, int code, const char* message,
                                     const char* name, const char* reason) {
  // A web request named the source: its text goes onto the page escaped, and no
  // credential it carries is shown anywhere.
  std::string shown = withoutCredentials(name);
  if (settings().isCGI) {
    // The answer's status says the source failed; a text answer gets the notice as text.
    std::string notice = htmlEscape(shown.c_str());
    std::vector<char> page(strlen(pageNotice) + notice.size() + 1);
    snprintf(page.data(), page.size(), pageNotice, notice.c_str());
    refuseRequestWith(500, page.data());
  }
  if (ofp) fprintf(ofp, pageNotice, shown.c_str());
  fatal(code, message, shown.c_str(), reason);
}

static void openOdbcSource() {
#ifdef HAVE_ODBC
  if (!dataFileName || dataFileName[0] == '\0')
    fatal(102, "No ODBC/SQL data source specified.\n");
  if (!odbcSelect || odbcSelect[0] == '\0')
    fatal(103, "No ODBC/SQL selection statement specified.\n");
  if (current->statementShown && settings().doDebug && ofp)
    fprintf(ofp, "<p>ODBC select statement is \"%s\"</p>\n", htmlEscape(odbcSelect).c_str());
  if (ODBC_Open(dataFileName, odbcUser, odbcPassword, odbcSelect) != 0)
    fatal(108, "ODBC open of %s failed.\n", dataFileName);
  if (current->pageFlushed && ofp) fflush(ofp);
#else
  fatal(104, "%s", current->odbcUnsupported);
#endif
}

void openRecordSource(Reading reading, const char* fileName, const char* shown, FILE* input) {
  current = &rules[reading];
  currentReading = reading;
  firstRecord = true;
  ifp = nullptr;
  fromKept = reading == cubeReading ? secondReading() : reread;
  shownSource = dataType == textData ? (shown ? shown : "") : dataFileName ? dataFileName : "";
  switch (fromKept) {
    case spooledLines:
      ifp = openKeptLines();
      return;
    case spooledRows:
      return;
    case keptDocument:
      urlRewind();
      return;
    case reread:
      break;
  }
  switch (dataType) {
    case textData:
      if (input)
        ifp = input;
      else if (fileName)
        ifp = openDataFile(fileName);
      if (!ifp)
        openFailure("<p>\nFailed to open data file '%s'.\n", 2, current->fileFailure,
                    shown ? shown : "", fileName ? strerror(errno) : "no file named");
      if (reading == cubeReading) checkSecondOpen(ifp, shownSource.c_str());
      break;
    case execData: {
      if (settings().isCGI && !cgiExecAllowed()) refuseCgiExec();
      const char* command = dataFileName ? dataFileName : "";
      if (command[0] != '\0' || !current->emptyCommandFails) ifp = popen(command, "r");
      if (!ifp)
        openFailure("<p>\nFailed to exec command '%s'.\n", 4, current->execFailure, command,
                    command[0] ? strerror(errno) : "no command given");
      break;
    }
    case urlData:
      urlFetch(dataFileName);  // a missing document shows at the first line read
      break;
    case odbcData:
      openOdbcSource();
      break;
  }
  if (reading == expansionReading) watchFirstReading(ifp, dataType);
}

char* readHeaderLine() { return getLine(ifp, inputBuffer, dataType); }

int nextRecord() {
  if (fromKept == spooledRows) {
    int columns = nextKeptRow(inputFields, neededFields());
    if (columns >= 0) noteNeededFieldsFilled();
    return columns;
  }
  if (dataType == odbcData) {
#ifdef HAVE_ODBC
    int columns = 0;
    // A row kept for the cube pass holds every column, not only those this pass reads.
    bool keep = currentReading == expansionReading && secondReading() == spooledRows;
    if (ODBC_GetRecord(inputFields, maxInputFields, fieldSize, columns,
                       keep ? nullptr : neededFields()) == 0) {
      noteNeededFieldsFilled();
      if (keep) keepRow(inputFields, columns);
      return columns;
    }
#endif
    return -1;
  }
  size_t length;
  while (const char* line = nextLine(ifp, dataType, &length)) {
    if (current->emptyLinesSkipped && length == 0) continue;
    int count = firstRecord ? extractInputFields(inputFields, line, separator)
                            : extractNextRecordFields(line, length, separator);
    firstRecord = false;
    return count;
  }
  return -1;
}

void closeRecordSource(bool readToEnd) {
  bool twoPassEnd = currentReading != extractReading;
  if (fromKept != reread) {
    forgetLines();
    if (ifp) fclose(ifp);
    ifp = nullptr;
    fromKept = reread;
    if (twoPassEnd) endReading(false, shownSource.c_str());
    return;
  }
  switch (dataType) {
    case textData:
      forgetLines();
      if (ifp) fclose(ifp);
      break;
    case execData:
      forgetLines();
      if (ifp) closeCommand(ifp, dataFileName, readToEnd);
      break;
    case urlData:
      forgetLines();
      break;
    case odbcData:
#ifdef HAVE_ODBC
      ODBC_Close();
#endif
      break;
  }
  ifp = nullptr;
  if (twoPassEnd && readToEnd) endReading(currentReading == expansionReading, shownSource.c_str());
}
