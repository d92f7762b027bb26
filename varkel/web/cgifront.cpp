// The CGI front end: a web request's W3_ variables set up the run that the command line
// sets up otherwise, and its record query is split into elements and parsed here for the
// record extract road.
#include "varkel/web/cgifront.h"

#include <cassert>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgi/uncgi.h"
#include "common/messagetext.h"
#include "common/requestpaths.h"
#include "common/textutil.h"
#include "common/util.h"
#include "varkel/web/cgianswer.h"
#include "varkel/write/coded.h"
#include "varkel/source/datasource.h"
#include "varkel/source/input.h"
#include "varkel/cube/match.h"
#include "varkel/base/options.h"
#include "varkel/write/outfiles.h"
#include "varkel/web/requestlimits.h"
#include "varkel/source/requestpolicy.h"
#include "varkel/base/workbuffers.h"

char* raw_query = nullptr;                       // W3_query, or null
char cgi_query[2][maxInputFields][queryPartSize];     // names and expressions of the split query
QueryElements theQuery;                          // the parsed query, zeroed until a request
TableType tableType = htmlTable;                 // kind of record table
int dataRangeStart = 0;                          // first match number shown
int dataRangeEnd = 100;                          // last match number shown
char fieldNames[maxInputFields][queryPartSize];       // W3_h0, W3_h1, ... as given
char** odbcColumns = nullptr;                    // W3_odbccolumns pieces, null-terminated
char* unrecognisedDataSource = nullptr;          // W3_dataSource of no known form, or null

// The stdio buffer of the profile stream.
static char profileStreamBuffer[65536];

std::string htmlEscapeChar(char c) {
  if (c == '\0') return std::string(1, '\0');
  char text[2] = {c, '\0'};
  return htmlEscape(text);
}

int clampedInt(const char* text) {
  long long v = strtoll(text ? text : "", nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return (int)v;
}

void setTableType(const char* word) {
  std::string lower = word ? word : "";
  for (char& c : lower) c = (char)tolower((unsigned char)c);
  if (lower == "tsv")
    tableType = tsvTable;
  else if (lower == "csv")
    tableType = csvTable;
  else if (lower == "excel")
    tableType = excelTable;
  else
    tableType = htmlTable;
}

int splitQuery(const char* text, bool* complete) {
  const size_t queryLength = strlen(text);
  size_t rawOffset = 0;
  int element = 0, thePart = 0, qOffset = 0;
  bool escaped = false;
  cgi_query[0][0][0] = '\0';
  cgi_query[1][0][0] = '\0';
  while (rawOffset < queryLength && element <= maxInputFields - 2) {
    char c = text[rawOffset];
    // A character that would make the part longer than its row stops the split; a ';' or
    // the name's '=' after a full part still ends it.
    bool grows = !(c == ';') && !(c == '=' && thePart == 0);
    if (grows && qOffset >= queryPartSize - 1) break;
    rawOffset++;
    char* part = cgi_query[thePart][element];
    if (c == ';' && escaped) {
      assert(qOffset > 0);
      part[qOffset - 1] = ';';  // the escaping backslash gives way to the ';'
      escaped = false;
    } else if (c == ';') {
      part[qOffset] = '\0';
      element++;
      cgi_query[0][element][0] = '\0';
      cgi_query[1][element][0] = '\0';
      thePart = 0;
      qOffset = 0;
    } else if (c == '\\') {
      part[qOffset++] = c;
      escaped = !escaped;
    } else if (c == '=' && thePart == 0) {
      part[qOffset] = '\0';
      thePart = 1;
      qOffset = 0;
      escaped = false;
    } else {
      part[qOffset++] = c;
      escaped = false;
    }
  }
  cgi_query[thePart][element][qOffset] = '\0';
  *complete = rawOffset >= queryLength;
  return element + 1;
}

void parseQuery(int count) {
  assert(count <= maxQueryElements);
  theQuery.elementCount = count;
  for (int tempInd = 0; tempInd < count; tempInd++) {
    if (strcmp(cgi_query[0][tempInd], "null") == 0) {
      theQuery.flag[tempInd] = -1;
      continue;
    }
    if (settings().doDebug)
      fprintf(ofp, "<p>Parsing expression %d = '%s'\n", tempInd,
              htmlEscape(cgi_query[1][tempInd]).c_str());
    theQuery.tree[tempInd] = matchParseExpression(cgi_query[1][tempInd], settings().skipFirstLine);
    theQuery.flag[tempInd] = 1;
  }
}

static const char* variable(const char* name) { return getenv(name); }
static bool present(const char* name) { return getenv(name) != nullptr; }

static void takeDataSource() {
  const char* source = variable("W3_dataSource");
  if (!source || !source[0]) fatal(106, "<p><b>No data source specified.</b></p>");
  setupDataSource(source);
  // Of no known form: nothing is set, so the source of the profile the request sends
  // applies; the text is kept only to name it when there is none.
  if (!dataFileName) {
    std::string text = source;
    unrecognisedDataSource = _newStr(trimSpaces(text).c_str(), __FILE__, __LINE__);
  }
  if (settings().doDebug) {
    fprintf(ofp, "dataFile: '%s'<br>\n", htmlEscape(dataFileName).c_str());
    fprintf(ofp, "source type is %d<br>\n", (int)dataType);
  }
}

static void takeQuery() {
  const char* query = variable("W3_query");
  if (!query) return;
  raw_query = _newStr(query, __FILE__, __LINE__);
  if (settings().doDebug) fprintf(ofp, "raw_query: '%s'<br>\n", htmlEscape(raw_query).c_str());
  bool complete = true;
  int count = splitQuery(raw_query, &complete);
  if (settings().doDebug) fprintf(ofp, "<p>Total of %d query elements.\n", count);
  // Dropping the unread rest, or elements past the last one kept, would widen the query.
  if (count > maxQueryElements) {
    char message[128];
    snprintf(message, sizeof message,
             "<p><b>The query has more than %d elements.</b></p>\n", maxQueryElements);
    refuseRequest(message);
  }
  if (!complete) {
    char message[128];
    snprintf(message, sizeof message,
             "<p><b>A query element is longer than %d characters.</b></p>\n",
             queryPartSize - 1);
    refuseRequest(message);
  }
  parseQuery(count);
}

static void takeFieldNames() {
  memset(fieldNames, 0, sizeof fieldNames);
  for (int i = 0; i < maxInputFields; i++) {
    char name[16];
    snprintf(name, sizeof name, "W3_h%d", i);
    const char* value = variable(name);
    if (!value) break;
    snprintf(fieldNames[i], queryPartSize, "%s", value);  // cut to the row
  }
}

#ifdef HAVE_ODBC
static void takeOdbcColumns(const char* value) {
  std::vector<std::string> pieces = splitString(value, ';');
  odbcColumns = static_cast<char**>(calloc(pieces.size() + 1, sizeof(char*)));
  if (!odbcColumns) fatal(100, "Out of memory.\n");
  size_t n = 0;
  for (const std::string& piece : pieces)
    if (!piece.empty()) odbcColumns[n++] = _newStr(piece.c_str(), __FILE__, __LINE__);
}
#endif

static void takeRange(const char* value) {
  const char* dash = strchr(value, '-');
  if (!dash) {
    dataRangeStart = clampedInt(value);  // the end stays as it was
    return;
  }
  std::string before(value, dash - value);
  dataRangeStart = clampedInt(before.c_str());
  dataRangeEnd = clampedInt(dash + 1);
}

// The profile name, its directory, and the test that it can be opened: its stream, or null.
static FILE* takeProfile() {
  RunSettings& run = frontEndSettings();
  run.wholeProfileName = run.profileName;
  size_t n = run.wholeProfileName.size();
  while (n > 0 && run.wholeProfileName[n - 1] != '/' && run.wholeProfileName[n - 1] != '\\') n--;
  run.profileDirectory = run.wholeProfileName.substr(0, n);

  if (run.profileName.empty()) return nullptr;
  // Under the same rule as every file a request names: one outside the open directories is
  // refused whether or not it exists.
  bool refused = false;
  FILE* stream = openRequestFile(run.wholeProfileName.c_str(), &refused);
  if (refused)
    refuseRequest("<p><b>This profile is not in a directory open to web requests.</b></p>\n");
  if (!stream) {
    fprintf(ofp, "<p>Couldn't open %s as input file.\n", htmlEscape(run.wholeProfileName.c_str()).c_str());
    run.emitAcceptedData = 0;
    run.emitCastanet = 0;
    run.emitFormattedData = 0;
    return nullptr;
  }
  setvbuf(stream, profileStreamBuffer, _IOFBF, sizeof profileStreamBuffer);
  run.emitFormattedData = 1;
  run.readProfile = 1;
  return stream;
}

ProfileSource cgiFrontEnd() {
  RunSettings& run = frontEndSettings();
  ProfileSource profile;
  pageToStandardOutput();
  run.isCGI = 1;
  requestMessages = true;  // request text reaches the server's error log cleaned
  startRequestLimits();
  uncgi(true);

  run.debug = const_cast<char*>(variable("W3_debug"));
  run.doDebug = run.debug ? 1 : 0;

  if (const char* format = variable("W3_datasourceformat")) setTableType(format);
  // The Content-type line goes out with the answer's first byte, or with its status when
  // the request fails first; every fatal message becomes part of the answer.
  startAnswer(tableType);
  fatalAnswerHook = [](int code, const std::string& message, bool onPage) {
    // A message that is itself a page fragment is one as HTML.
    answerFails(statusOfError(code), message, onPage,
                onPage || message.find("<p>") != std::string::npos);
  };
  refusalAnswerHook = [](int status, const char* message) { answerFails(status, message, true); };

  takeDataSource();
  takeQuery();
  takeFieldNames();

  if (present("W3_emitAcceptedData")) run.emitAcceptedData = 1;
  if (present("W3_emitCastanet")) run.emitCastanet = 1;
  if (present("W3_skipFirstLine") || present("W3_firstfieldnames") ||
      present("W3_firstFieldNames"))
    run.skipFirstLine = 1;
  run.emitFormattedData = present("W3_emitFormattedData") ? 1 : 0;

  if (const char* chars = variable("W3_chars")) setOutputChars(chars);

  if (present("W3_emitClassData")) run.emitClassData = 1;
  if (present("W3_emitClassHierarchy")) run.emitClassHierarchy = 1;
  if (present("W3_showStats")) run.showStats = 1;
  if (present("W3_inhibitProfileExpansion")) run.inhibitProfileExpansion = 1;

  if (const char* field = variable("W3_highlightField")) run.highlightField = clampedInt(field);
  if (const char* sep = variable("W3_separator")) setSeparator(sep[0]);

  if (const char* profile = variable("W3_profile")) {
    if (strlen(profile) > maxNameLength)
      fatal(1, "Profile filename '%s' is longer than %zu characters.\n", profile, maxNameLength);
    run.profileName = profile;
  }
  if (const char* whole = variable("W3_wholeprofile")) {
    profile.text = _newStr(whole, __FILE__, __LINE__);
    run.readProfile = 1;
  }
#ifdef HAVE_ODBC
  if (const char* columns = variable("W3_odbccolumns")) takeOdbcColumns(columns);
#endif
  if (const char* range = variable("W3_range")) takeRange(range);

  profile.stream = takeProfile();
  return profile;
}
