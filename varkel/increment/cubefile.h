// The cube-file reader of incremental builds: the previous cube's setting lines, read from
// its cube file or its viewer page.
#ifndef VARKEL_CUBEFILE_H
#define VARKEL_CUBEFILE_H

#include <cstdio>
#include <string>
#include <vector>

// One setting line of the previous cube.
struct ParamLine {
  std::string name;
  std::string value;
};

// The previous cube as it is read: which of its files, how far, and how its values are
// written. Owned by one re-read; closes its file when it goes.
struct CubeReading {
  std::string name;        // file name of the previous cube
  bool cubeFile = false;   // the cube file was opened; else the page
  int lineNumber = 0;      // lines read so far, for messages
  // The digits of the coded values, as the cube's codingchars setting gives them (the
  // coordinates always use the spibble digits).
  std::string valueDigits;
  FILE* file = nullptr;
  // A cube's coordinates and values are lines of megabytes: one buffer, grown as needed.
  char* line = nullptr;
  size_t capacity = 0;

  CubeReading();
  ~CubeReading();
  CubeReading(const CubeReading&) = delete;
  CubeReading& operator=(const CubeReading&) = delete;
  // The file ended or failed: no line follows.
  bool ended() const;
};

// Opens the previous cube into cube: the cube file cubeFile, else the page pageName (null:
// cubeFile with ".html" in place of its extension). Neither opening is fatal 2, naming both.
void openCube(CubeReading& cube, const char* cubeFile, const char* pageName = nullptr);

// Reads the next line of cube into line. False at the end of the file (cube.ended()) and
// for a line that carries no setting.
bool readParamLine(CubeReading& cube, ParamLine& line);

// The text between the first double quote at or after key in line and the next one (the
// rest of the line when no second one follows). A line without key is fatal 110, naming
// the line of cube it stands on.
std::string getQuotedValue(const std::string& line, const char* key, const CubeReading& cube);

// A page's attribute text as the browser hands it to the applet: the entities the page
// writer makes ("&amp;", "&lt;", "&gt;", "&quot;") become their characters again.
std::string decodePageText(const std::string& text);

// Whether s begins with word.
bool startsWith(const std::string& s, const char* word);

// Drops one carriage return that ends value (a cube written with CRLF line ends).
void dropTrailingCR(std::string& value);

#endif
