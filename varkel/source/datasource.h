// Data sources: the parsing of data-source strings into the source kind and its parameters,
// the statement files of ODBC sources, the scrambling of the ODBC credentials a page
// carries, the mapping of profile field slots to the data's columns, and the name a
// text-file source is opened by.
#ifndef VARKEL_DATASOURCE_H
#define VARKEL_DATASOURCE_H

#include <cstdio>
#include <string>

// The kind of the data source; the passes open, read and close by it.
enum DataType { textData = 0, execData = 1, odbcData = 2, urlData = 3 };

// Source parameters, set once by setupDataSource.
extern DataType dataType;    // the kind [textData]
extern char* dataFileName;   // file name, command, URL or DSN; null until a source is set
extern char* odbcUser;       // ODBC user name, plain [""]
extern char* odbcPassword;   // ODBC password, plain [""]
extern char* odbcSelect;     // the SQL statement of an ODBC source [""]
extern int fieldsMapped;     // 1 once mapField has mapped the profile's field slots

// The key of the ODBC credentials a built page carries scrambled: 50 bytes, each 0x80 or
// above, so that an ASCII credential never scrambles to NUL or to a character the
// data-source string gives a meaning.
extern const char credentialKey[51];

// Scramble / unscramble text in place with key (XOR, the key repeating); the same operation.
// 0, or -1 when either pointer is null.
int dbEncrypt(char* text, const char* key);
int dbDecrypt(char* text, const char* key);

// Parses a data-source string (blanks around it removed) into the globals above. Does
// nothing once dataFileName is set, so the first source given wins. Errors: 106 for "none:"
// and (outside CGI mode) for an unknown form, 102 / 103 for an "odbc:" string without DSN
// or statement, 104 for "odbc:" in a build without ODBC, 2 for an unreadable "+file".
// In CGI mode a source the server does not allow ends the request (requestpolicy).
void setupDataSource(const char* text);

// text, a data-source string or a URL, as messages show it: the values of the credential
// tokens (password=, epassword=, eusername=, PWD=) and the password of a URL's user part
// ("http://user:secret@host/") each replaced by "*****".
std::string withoutCredentials(const char* text);

// Closes a command source opened with popen and checks how the command ended: an exit
// status other than 0, or a signal, is fatal 4 naming the command (in CGI mode the notice
// goes onto the page first). With readToEnd false the reader stopped early, so a command
// ended by the closed pipe is no failure and the status is not looked at.
void closeCommand(FILE* stream, const char* command, bool readToEnd);

// The whole text of the file fileName, line ends included. A file that cannot be opened, or
// a directory, is fatal 2.
std::string getQuery(const char* fileName);

// Resolves the name of the source, as resolvedDataFileName gives it: "stdin" and absolute
// names as they are, others after the profile directory. Without a source (dataFileName
// null or "") the name is empty. A name longer than maxNameLength is fatal 1 for a text
// file and empty for other kinds, which are never opened by it.
void resolveDataFileName();

// The name a text-file source is opened by, as resolveDataFileName left it; "" before.
const char* resolvedDataFileName();

// The data column of profile field slot: the slot itself without a header line;
// with one, the column of newDataFieldNames that holds the slot's name, or the number of an
// "f<digits>" name that no column holds. Any other name is fatal 101, a slot outside 0-512
// fatal 110.
int mapField(int slot);

#endif
