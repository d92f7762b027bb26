// Text utilities shared by the builder and the CGI services.
#include "common/textutil.h"

#include <ctype.h>
#include <string.h>

#include <string>

#include "common/util.h"

// Small text helpers that work in place on NUL-terminated buffers or on std::string: copying,
// quote and case rewriting, regular-expression escaping, and searches that report an offset, or -1
// when nothing is found. Where a C-string routine checks for a null text, it treats null as
// nothing to do. quoteRegexpChars builds its result in a std::string and then copies it back over
// the caller's buffer.
char* _newStr(const char* text, const char* file, int line) {
  if (!text) return nullptr;
  char* copy = strdup(text);
  if (!copy) fatal(100, "Out of memory copying while copying string. (%s:%d)\n", file, line);
  return copy;
}

void xfree(void* p) {
  if (p) free(p);
}

void replaceQuotes(char* text) {
  for (; text && *text; text++)
    if (*text == '"') *text = '\'';
}

void replaceQuotes(std::string& text) {
  for (char& c : text)
    if (c == '"') c = '\'';
}

void convertQuotes(char* text) {
  for (; text && *text; text++)
    if (*text == '"' || *text == '\'') *text = ' ';
}

void quoteRegexpChars(char* text) {
  static const char special[] = "^$|[]()+?*.";
  // A text with none of these characters is left untouched, and nothing is allocated.
  if (!text || !strpbrk(text, "^$|[]()+?*.\\")) return;
  std::string out;
  out.reserve(strlen(text) * 2);
  for (const char* p = text; *p; p++) {
    if (*p == '\\') {
      // An escaped dot passes through as its two bytes and both are consumed, so a\.b stays a\.b,
      // while a.b becomes a\.b through the special-character branch.
      if (p[1] == '.') {
        out += "\\.";
        p++;
      } else {
        out += "\\\\";
      }
    } else if (strchr(special, *p)) {
      out += '\\';
      out += *p;
    } else {
      out += *p;
    }
  }
  // The copy includes the terminating NUL, so the buffer receives the escaped length plus one
  // byte.
  memcpy(text, out.c_str(), out.size() + 1);
}

char* toLowerCase(char* text) {
  if (!text) return nullptr;
  for (; *text; text++) *text = (char)tolower((unsigned char)*text);
  return text;
}

char* toUpperCase(char* text) {
  if (!text) return nullptr;
  for (; *text; text++) *text = (char)toupper((unsigned char)*text);
  return text;
}

bool allDigits(const char* text) {
  // A lone "-" and the empty text both pass, since the loop then checks nothing.
  if (*text == '-') text++;
  for (; *text; text++)
    if (*text < '0' || *text > '9') return false;
  return true;
}

int findPattern(const char* text, const char* pattern) {
  const char* at = strstr(text, pattern);
  return at ? (int)(at - text) : -1;
}

int findFirst(const char* text, int start, const char* set) {
  int len = (int)strlen(text);
  if (start < 0) start = 0;
  for (int i = start; i < len; i++)
    if (strchr(set, text[i])) return i;
  return -1;
}

int reverseFindFirst(const char* text, int position, const char* set) {
  if (position < 0) return -1;
  int len = (int)strlen(text);
  if (position > len) position = len;
  // Because position is clamped to len, a large position lands on the NUL and returns len; for
  // example, "a,b" with position 9 gives 3, not 1.
  for (int i = position; i >= 0; i--)
    if (text[i] == '\0' || strchr(set, text[i])) return i;
  return -1;
}

int reverseFindPattern(const char* text, const char* pattern) {
  int n = (int)strlen(text), m = (int)strlen(pattern);
  if (n == 0 || m == 0 || m > n) return -1;
  for (int i = n - m; i >= 0; i--)
    if (memcmp(text + i, pattern, m) == 0) return i;
  return -1;
}

bool breaksTreeItem(const std::string& text) {
  return text.find_first_of(";\r\n") != std::string::npos;
}

std::vector<std::string> splitString(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t at = text.find(separator, start);
    if (at == std::string::npos) at = text.size();
    pieces.push_back(text.substr(start, at - start));
    // Stepping past a separator that is the last byte ends the loop, so "a,,b," gives "a", "" and
    // "b".
    start = at + 1;
  }
  return pieces;
}
