// The compiled profile's codec.
#include "common/profilecodec.h"

#include <cstdio>
#include <cstring>

#include "common/util.h"

// Reads and writes the compiled profile's primitive fields: hex numbers, strings prefixed by a hex
// length, one-digit flags, and spibbles, which are base-64 digits whose value is their position in
// this alphabet. Each reader takes the text and a position, and moves the position past what it
// consumed. When the text runs out, a reader ends the run with fatal 110. Each maker produces what
// the matching reader consumes. The keyword lookups turn stored operator letters, sort codes and
// format codes back into their names.
const char spibbleAlphabet[65] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz,.";

// Builds v most significant digit first; for example, n = 2 over "1f" gives 1 * 16 + 15 = 31 and
// moves *pos by two.
int getNibbles(int n, const char* text, int* pos) {
  int v = 0;
  for (int i = 0; i < n; i++) {
    char c = text[*pos];
    if (c == '\0') fatal(110, "Text ends inside a hex number at byte %d\n", *pos);
    int d = hexDigit(c);
    if (d < 0) fatal(110, "Bad hex digit '%c' at byte %d\n", c, *pos);
    v = v * 16 + d;
    (*pos)++;
  }
  return v;
}

string getString(int n, const char* text, int* pos) {
  // The '|' is left for the caller to consume, so *pos does not move.
  if (text[*pos] == '|') return string();
  int start = *pos;
  int len = 0;
  for (int i = 0; i < n; i++) {
    char c = text[*pos];
    // The end of the text read as a digit is a negative length, as older readers saw it.
    if (c == '\0') fatal(110, "Found negative string length at byte %d\n", start);
    int d = hexDigit(c);
    if (d < 0) fatal(110, "Bad string length digit '%c' at byte %d\n", c, *pos);
    len = len * 16 + d;
    (*pos)++;
  }
  // strnlen stops at the first NUL within len bytes, so a body shorter than its declared length is
  // caught before the copy; for example, "05ab" with n = 2 declares five bytes but holds two.
  const char* body = text + *pos;
  if (strnlen(body, len) < size_t(len))
    fatal(110, "String of length %d at byte %d runs past the end of the text\n", len, start);
  *pos += len;
  return string(body, len);
}

string makeString(int n, const char* text) {
  size_t len = strlen(text);
  // The largest length n hex digits can spell: 16^n - 1.
  size_t limit = n <= 0 ? 0 : (n >= 8 ? 0xFFFFFFFFu : (size_t(1) << (4 * n)) - 1);
  if (len > limit)
    fatal(110, "String of %zu bytes is too long for %d length digits, max %zu\n", len, n,
          limit);
  size_t digits = size_t(n > 0 ? n : 0), textLength = len;
  string out;
  out.reserve(digits + textLength);  // one allocation: made for every category and condition
  out.assign(digits, '0');
  // Digits are filled from the right, and the loop stops once len is used up, so the leading
  // places keep their '0'; for example, n = 4 and a 300-byte text give "012c" before the text.
  for (int i = n - 1; i >= 0 && len > 0; i--, len >>= 4) out[i] = "0123456789abcdef"[len & 15];
  out.append(text, textLength);
  return out;
}

int getBoolean(const char* text, int* pos) {
  if (text[*pos] == '\0') fatal(110, "Text ends where a flag was expected at byte %d\n", *pos);
  return text[(*pos)++] - '0';
}

char makeSpibble(int v) {
  if (v > 63) fatal(110, "%d too large to fit in a spibble, max value %d\n", v, 63);
  if (v < 0) fatal(110, "%d is negative and cannot be a spibble\n", v);
  return spibbleAlphabet[v];
}

// Position of c in the alphabet, or -1.
static int spibbleValue(char c) {
  // For a NUL, strchr would find the alphabet's own terminator and give 64, so NUL is turned away
  // first.
  if (c == '\0') return -1;
  const char* p = strchr(spibbleAlphabet, c);
  return p ? int(p - spibbleAlphabet) : -1;
}

int getSpibble(const char* text, int* pos) {
  if (text[*pos] == '\0') fatal(110, "Text ends where a spibble was expected at byte %d\n", *pos);
  return spibbleValue(text[(*pos)++]);
}

int getSpibble(const string& text, unsigned& pos) {
  if (pos >= text.size())
    fatal(110, "Text ends where a spibble was expected at byte %u\n", pos);
  return spibbleValue(text[pos++]);
}

string makeDoubleSpibble(int v) {
  string s;
  // Only the first 16 alphabet entries are reached, and those are the hex digits, so v = 255 gives
  // "FF".
  s += spibbleAlphabet[(v >> 4) & 15];
  s += spibbleAlphabet[v & 15];
  return s;
}

int getDoubleSpibble(char* text, int* pos) {
  int a = getSpibble(text, pos);
  int b = getSpibble(text, pos);
  // For example, "1A" gives 1 * 64 + 10 = 74.
  return a * 64 + b;
}

const char* getOperatorString(char op) {
  switch (op) {
    case 'L': return "equals";
    case 'M': return "not equals";
    case 'N': return "contains";
    case 'O': return "not contains";
    case 'P': return "startswith";
    case 'Q': return "not startswith";
    case 'R': return "endswith";
    case 'S': return "not endswith";
    case 'T': return "=";
    case 'U': return "<>";
    case 'V': return ">";
    case 'W': return "<";
    case 'X': return ">=";
    case 'Y': return "<=";
    case 'Z': return "regexp";
    case 'z': return "not regexp";
  }
  // fatal does not return, so no value is needed after the switch.
  fatal(110, "Unknown match operator char '%c'\n", op);
}

const char* getSortString(int code) {
  // Code 0 maps to the empty keyword.
  static const char* const names[] = {"", "sorta-z", "sortz-a", "sort0-9", "sort9-0"};
  if (code < 0 || code > 4) fatal(110, "Unknown sort type %d\n", code);
  return names[code];
}

const char* getFormatString(int code) {
  static const char* const names[] = {"", "dollars", "integer", "hoursmins", "percent"};
  if (code < 0 || code > 4) fatal(110, "Unknown extract format %d\n", code);
  return names[code];
}
