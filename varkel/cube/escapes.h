// Texts inside the values of the page and the cube file: labels, keys, match values and
// separators are written escaped, so that a value never holds a bare ';' (the separator of
// tree entries and of record-query elements), a quote, markup or a line end; the cube
// re-reader undoes the escapes exactly.
#ifndef VARKEL_ESCAPES_H
#define VARKEL_ESCAPES_H

#include <cstddef>
#include <cstdio>
#include <string>

// Longest escaped label the viewer is given: a label is cut to whole escapes within it.
const size_t labelLimit = 254;

// The one percent form of the page and the cube file: '%' and the two lower-case hex
// digits of b, into piece[0..2].
inline void percentForm(unsigned char b, char piece[3]) {
  static const char hexDigits[] = "0123456789abcdef";
  piece[0] = '%';
  piece[1] = hexDigits[b >> 4];
  piece[2] = hexDigits[b & 15];
}

// The escaped form of text: control bytes 1-31 and '"' '$' '%' '*' '+' '<' '>' '\' as '%'
// and two lower-case hex digits, every ';' as "%5c%3b" (an escaped backslash and
// semicolon, so that a reader of the decoded text can split at unescaped ';'), every other
// byte as it is. When limit is not 0 the result is cut before the first escape or byte
// that would pass limit characters; an escape is never cut. A text without those bytes
// is its own escaped form.
std::string escapeCarefully(const char* text, size_t limit = 0);

// Writes text into a value as appendEscaped appends it: with limit 0 (a match value,
// separators, a key, which must read back whole) never cut. Null or empty writes nothing.
void outputEscaped(const char* text, FILE* stream, size_t limit = 0);

// The length of text when it is its own escaped form, else (a byte to escape) -1.
long plainLength(const char* text);

// Appends text whole when it is its own escaped form (and, when limit is not 0, at most
// limit bytes long), else its escaped form cut at limit: a value's text as outputEscaped
// writes it, with labelLimit a label's as outputCarefully does.
void appendEscaped(std::string& out, const char* text, size_t limit = 0);

// The inverse of escapeCarefully on a whole (uncut) form: "%5c%3b" is ';', and '%' with
// two hex digits is the byte when it is one that escapeCarefully escapes (either case of
// hex digit). Anything else, such as a '%' of a cube written before '%' was escaped, stays
// as it stands.
std::string unescapeCarefully(const std::string& text);

#endif
