// The cube-file reader of incremental builds: opens the previous cube (its cube file, else
// its viewer page) and hands back its setting lines one at a time, the page's attribute
// texts decoded.
#include "varkel/increment/cubefile.h"

#include <cstdlib>
#include <cstring>

#include "common/inputfile.h"
#include "common/profilecodec.h"
#include "common/util.h"
#include "varkel/base/report.h"

CubeReading::CubeReading() : valueDigits(spibbleAlphabet) {}

CubeReading::~CubeReading() {
  if (file) fclose(file);
  free(line);
}

// A reader whose file never opened counts as ended, so a caller's read loop stops at once instead
// of retrying.
bool CubeReading::ended() const { return !file || feof(file) || ferror(file); }

bool startsWith(const std::string& s, const char* word) {
  return s.compare(0, strlen(word), word) == 0;
}

void dropTrailingCR(std::string& value) {
  if (!value.empty() && value.back() == '\r') value.pop_back();
}

std::string decodePageText(const std::string& text) {
  static const struct {
    const char* entity;
    char byte;
  } entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    char byte = text[i];
    if (byte == '&') {
      for (const auto& e : entities) {
        size_t n = strlen(e.entity);
        if (text.compare(i, n, e.entity) == 0) {
          byte = e.byte;
          // For "&lt;", n is 4: i moves on by 3 and the loop's own step passes the ';'. An '&'
          // that starts none of the four entities is copied unchanged.
          i += n - 1;
          break;
        }
      }
    }
    out += byte;
  }
  return out;
}

void openCube(CubeReading& cube, const char* cubeFile, const char* pageName) {
  std::string name(cubeFile);
  // The ".cb4" file is tried first; cubeFile records which one opened, and that tells
  // readParamLine which line form to parse.
  cube.name = changeExt(name, ".cb4");
  cube.file = openInputFile(cube.name.c_str(), "rb");
  cube.cubeFile = cube.file != nullptr;
  if (!cube.file) {
    std::string cubeFileTried = cube.name;
    cube.name = pageName ? std::string(pageName) : changeExt(name, ".html");
    cube.file = openInputFile(cube.name.c_str(), "rb");
    if (!cube.file)
      fatal(2, "Unable to open the cube to extend: neither the cube file '%s' nor the page "
            "'%s' can be read.\n", cubeFileTried.c_str(), cube.name.c_str());
  }
  msg("Re-reading cube '%s'\n", cube.name.c_str());
}

std::string getQuotedValue(const std::string& line, const char* key, const CubeReading& cube) {
  size_t at = line.find(key);
  if (at == std::string::npos)
    fatal(110, "Unable to find '%s' on line %d of cube '%s'\n", key, cube.lineNumber,
          cube.name.c_str());
  size_t open = line.find('"', at);
  // A key with no quote after it gives an empty text rather than a fatal error.
  if (open == std::string::npos) return std::string();
  size_t close = line.find('"', open + 1);
  return line.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

bool readParamLine(CubeReading& cube, ParamLine& p) {
  p.name.clear();
  p.value.clear();
  ssize_t n = cube.file ? getline(&cube.line, &cube.capacity, cube.file) : -1;
  if (n <= 0 || cube.line[n - 1] != '\n') return false;  // nor a last line without its newline
  // The copy leaves out the final '\n', which the check above guarantees is there.
  std::string line(cube.line, size_t(n - 1));
  cube.lineNumber++;
  // Cube-file lines split at the first '=', so the value may itself hold '=' characters.
  if (cube.cubeFile) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      // A cube-file line without '=' becomes both its name and its value.
      p.name = p.value = line;
    } else {
      p.name = line.substr(0, eq);
      p.value = line.substr(eq + 1);
    }
  } else if (line.compare(0, 6, "<param") == 0) {
    p.value = decodePageText(getQuotedValue(line, "value=", cube));
    p.name = decodePageText(getQuotedValue(line, "name=", cube));
  }
  return !p.name.empty();
}
