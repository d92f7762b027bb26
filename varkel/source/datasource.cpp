// Data-source strings, ODBC statement files and the field map from profile slots to data
// columns.
#include "varkel/source/datasource.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "cgi/uncgi.h"
#include "common/htmlescape.h"
#include "common/textutil.h"
#include "common/util.h"
#include "varkel/source/input.h"
#include "varkel/base/options.h"
#include "varkel/base/pagestream.h"
#include "varkel/base/workbuffers.h"
#include "varkel/source/requestpolicy.h"

// The empty text the ODBC parameters start from; never written through.
static char noText[1] = "";

DataType dataType = textData;  // kind of the data source
char* dataFileName = nullptr;  // file, command, URL or DSN; null until a source is set
char* odbcUser = noText;       // plain ODBC user name
char* odbcPassword = noText;   // plain ODBC password
char* odbcSelect = noText;     // the statement whose result is the data
int fieldsMapped = 0;          // 1 once the field map is built

// What resolveDataFileName made of dataFileName; a new source starts without one.
static std::string resolvedName;

// The data column of each profile field slot, built by the first mapField call.
static int fieldColumn[maxInputFields];
static bool fieldMapBuilt = false;

static bool startsWith(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Masks the value of each ";"-separated token of text that begins with one of the names.
static void maskTokens(std::string& text) {
  static const char* const names[] = {"password=", "epassword=", "eusername=", "pwd="};
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    size_t b = start;
    while (b < end && isspace((unsigned char)text[b])) b++;
    for (const char* name : names) {
      size_t n = strlen(name);
      if (b + n <= end && strncasecmp(text.c_str() + b, name, n) == 0) {
        text.replace(b + n, end - b - n, "*****");
        end = b + n + 5;
        break;
      }
    }
    start = end + 1;
  }
}

// Masks the password of the user part of every URL in text.
static void maskUrlPasswords(std::string& text) {
  size_t scheme = 0;
  while ((scheme = text.find("://", scheme)) != std::string::npos) {
    size_t host = scheme + 3;
    size_t end = text.find_first_of("/?#; \t", host);
    if (end == std::string::npos) end = text.size();
    size_t at = text.rfind('@', end);
    size_t colon = at == std::string::npos || at < host ? std::string::npos : text.find(':', host);
    if (colon != std::string::npos && colon < at) text.replace(colon + 1, at - colon - 1, "*****");
    scheme = host;
  }
}

std::string withoutCredentials(const char* text) {
  std::string shown = text ? text : "";
  maskTokens(shown);
  maskUrlPasswords(shown);
  return shown;
}

const char credentialKey[51] =
    "\xb7\xe3\x91\xc4\x8a\xf2\x9d\xa6\xd8\x83\xbe\xe9\x94\xcf\xa1\xfb\x88\xd3\x9a\xc6"
    "\xb2\xed\x85\xf7\xa9\xdc\x90\xc1\xbb\xe4\x8e\xd5\xa3\xf9\x97\xca\x81\xee\xb4\xd0"
    "\x8c\xfd\x9f\xc8\xa7\xe1\x86\xdb\xb9\xf4";

int dbEncrypt(char* text, const char* key) {
  if (!text || !key) return -1;
  size_t length = strlen(text), keyLength = strlen(key);
  if (keyLength == 0) return 0;
  for (size_t i = 0; i < length; i++) text[i] = (char)(text[i] ^ key[i % keyLength]);
  return 0;
}

int dbDecrypt(char* text, const char* key) { return dbEncrypt(text, key); }

#ifdef HAVE_ODBC
// A scrambled credential from the viewer page: URL-decoded, then unscrambled. A byte equal
// to its key byte was scrambled to NUL and written as "%00", at which dbDecrypt would stop;
// so the bytes are unscrambled over their whole decoded length.
static char* plainCredential(const char* value) {
  std::string bytes = value;
  bytes.resize(size_t(url_decode(&bytes[0]) - bytes.data()));
  size_t keyLength = strlen(credentialKey);
  for (size_t i = 0; i < bytes.size(); i++)
    bytes[i] = (char)(bytes[i] ^ credentialKey[i % keyLength]);
  return _newStr(bytes.c_str(), __FILE__, __LINE__);
}

// Sets a credential, freeing the one an earlier token of the same name gave.
static void setCredential(char*& slot, char* text) {
  if (slot != noText) free(slot);
  slot = text;
}

// The "odbc:" form: DSN, then tokens; whole is the string for the messages.
static void setupOdbcSource(const char* rest, const char* whole) {
  std::vector<std::string> pieces;
  for (const std::string& piece : splitString(rest, ';'))
    if (!piece.empty()) pieces.push_back(piece);
  if (pieces.empty())
    fatal(102, "No ODBC DSN given in \"%s\"", withoutCredentials(whole).c_str());
  checkRequestDsn(pieces[0].c_str());  // before a statement file is read
  std::string statement;
  for (size_t i = 1; i < pieces.size(); i++) {
    const char* token = pieces[i].c_str();
    const char* value = strchr(token, '=');
    value = value ? value + 1 : "";
    if (startsWith(token, "eusername=")) {
      setCredential(odbcUser, plainCredential(value));
    } else if (startsWith(token, "epassword=")) {
      setCredential(odbcPassword, plainCredential(value));
    } else if (startsWith(token, "username=")) {
      setCredential(odbcUser, _newStr(value, __FILE__, __LINE__));
    } else if (startsWith(token, "password=")) {
      setCredential(odbcPassword, _newStr(value, __FILE__, __LINE__));
    } else if (statement.empty()) {
      statement = token[0] == '+' ? getQuery(token + 1) : pieces[i];
    }
  }
  if (statement.empty())
    fatal(103, "No ODBC select statement in \"%s\"", withoutCredentials(whole).c_str());
  replaceQuotes(statement);
  odbcSelect = _newStr(statement.c_str(), __FILE__, __LINE__);
  dataType = odbcData;
  dataFileName = _newStr(pieces[0].c_str(), __FILE__, __LINE__);
}
#endif

// Checks, in CGI mode, the source just parsed against what the web server allows requests
// (requestpolicy); a text file is judged when it is opened, by the name the passes resolve.
static void checkRequestSource() {
  if (!settings().isCGI || !dataFileName) return;
  switch (dataType) {
    case execData:
      if (!cgiExecAllowed()) refuseCgiExec();
      break;
    case urlData:
      checkRequestUrl(dataFileName);
      break;
    case odbcData:
      checkRequestOdbc(dataFileName, &odbcUser, odbcPassword, odbcSelect);
      break;
    case textData:
      break;
  }
}

void setupDataSource(const char* text) {
  if (dataFileName) return;
  resolvedName.clear();
  std::string copy = text ? text : "";
  std::vector<char> buf(copy.begin(), copy.end());
  buf.push_back('\0');
  const char* source = trimSpaces(buf.data());

  if (startsWith(source, "none:")) fatal(106, "No data source specified in '%s'\n", source);
  DataType kind;
  const char* name;
  if (startsWith(source, "text:")) {
    kind = textData;
    name = source + 5;
  } else if (startsWith(source, "file://")) {
    kind = textData;
    name = source + 7;
  } else if (startsWith(source, "exec:")) {
    kind = execData;
    name = source + 5;
  } else if (startsWith(source, "url:")) {
    kind = urlData;
    name = source + 4;
  } else if (strstr(source, "://")) {
    kind = urlData;
    name = source;
  } else if (startsWith(source, "odbc:")) {
#ifdef HAVE_ODBC
    setupOdbcSource(source + 5, source);
#else
    fatal(104, "ODBC data source not supported in this executable.\n");
#endif
    checkRequestSource();
    return;
  } else {
    if (!settings().isCGI)
      fatal(106, "Could not understand data source '%s'.\n", withoutCredentials(source).c_str());
    return;
  }
  dataType = kind;
  dataFileName = _newStr(name, __FILE__, __LINE__);
  checkRequestSource();
}

void closeCommand(FILE* stream, const char* command, bool readToEnd) {
  int status = pclose(stream);
  if (!readToEnd) return;
  char how[160];
  if (status == -1)
    snprintf(how, sizeof how, "could not be waited for: %s", strerror(errno));
  else if (WIFSIGNALED(status))
    snprintf(how, sizeof how, "was ended by signal %d (%s)", WTERMSIG(status),
             strsignal(WTERMSIG(status)));
  else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    snprintf(how, sizeof how, "ended with exit status %d", WEXITSTATUS(status));
  else
    return;
  // What the command wrote is not all of the data: the run must not build from it.
  if (settings().isCGI) {
    std::string page = "<p>\nThe command '" + htmlEscape(command) + "' " + how + ".\n";
    answerFailure(4, page, true);
    if (ofp) fprintf(ofp, "%s</body>\n", page.c_str());
  }
  fatal(4, "The command '%s' %s.\n", command, how);
}

void resolveDataFileName() {
  resolvedName.clear();
  if (!dataFileName || dataFileName[0] == '\0') return;
  std::string name = dataFileName;
  if (name != "stdin" && name[0] != '/') name = settings().profileDirectory + name;
  if (name.size() > maxNameLength) {
    if (dataType == textData)
      fatal(1, "Data file name '%s' is longer than %zu characters.\n", name.c_str(),
            maxNameLength);
    return;
  }
  resolvedName = name;
}

const char* resolvedDataFileName() { return resolvedName.c_str(); }

std::string getQuery(const char* fileName) {
  FILE* f = openStatementFile(fileName);
  if (!f && errno == EISDIR)
    fatal(2, "ODBC query file can not be opened because is a directory: '%s'\n", fileName);
  if (!f) fatal(2, "Unable to open file containing ODBC query '%s'", fileName);
  std::string text;
  char piece[inputBufferSize];
  while (fgets(piece, sizeof piece, f)) text += piece;
  fclose(f);
  return text;
}

// The column named name in newDataFieldNames, or the number of an "f<digits>" name (none
// when the number is past the last column); -1 when neither.
static int columnOf(const char* name) {
  for (int row = 0; row < maxInputFields; row++)
    if (strcmp(newDataFieldNames[row], name) == 0) return row;
  if (name[0] != 'f') return -1;
  int number = 0;
  for (const char* p = name + 1; *p; p++) {
    if (*p < '0' || *p > '9') return -1;
    number = number * 10 + (*p - '0');
    if (number >= maxInputFields) return -1;
  }
  return number;
}

int mapField(int slot) {
  if (profileFacts().skipFirstLine != 1) return slot;
  if (slot < 0 || slot >= maxInputFields)
    fatal(110, "Field slot %d is outside 0 to %d.\n", slot, maxInputFields - 1);
  if (!fieldMapBuilt) {
    for (int s = 0; s < maxInputFields; s++) {
      fieldColumn[s] = 0;
      if (!dataFieldNames[s][0]) continue;
      int column = columnOf(dataFieldNames[s]);
      if (column < 0) {
        if (dataType == odbcData)
          fatal(101, "Failed to find field %s in ODBC columns.\n", dataFieldNames[s]);
        fatal(101, "Failed to find field %s in input data '%s'.\n", dataFieldNames[s],
              inputBuffer ? inputBuffer : "");
      }
      fieldColumn[s] = column;
    }
    fieldMapBuilt = true;
    fieldsMapped = 1;
  }
  return fieldColumn[slot];
}
