// The escapes of texts inside setting values, both ways.
#include "varkel/cube/escapes.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "common/util.h"

namespace {

// Per byte: 1 when it is written as '%' and two hex digits, 2 for ';', which has a form
// of its own; 0 for every other byte. A table, as every label of a large tree is escaped.
struct EscapeKinds {
  // Indexed by byte value; kind[0] stays 0, so the terminator is never treated as a byte to
  // escape.
  unsigned char kind[256] = {};
  EscapeKinds() {
    for (int b = 1; b <= 31; b++) kind[b] = 1;
    for (const char* p = "\"$%*+<>\\"; *p; p++) kind[(unsigned char)*p] = 1;
    kind[(unsigned char)';'] = 2;
  }
};
const EscapeKinds escapeKinds;

bool isEscaped(unsigned char b) { return escapeKinds.kind[b] == 1; }

}  // namespace

// Returns -1 at the first byte of either kind, so "a;b" gives -1 and "abc" gives 3.
long plainLength(const char* text) {
  const unsigned char* p = (const unsigned char*)text;
  for (; *p; p++)
    if (escapeKinds.kind[*p]) return -1;
  return long(p - (const unsigned char*)text);
}

void appendEscaped(std::string& out, const char* text, size_t limit) {
  if (!text) return;
  long plain = plainLength(text);
  // The text is appended unchanged only when nothing needs escaping and it fits the limit;
  // otherwise the escaped form is built and cut.
  if (plain >= 0 && (limit == 0 || size_t(plain) <= limit))
    out.append(text, size_t(plain));
  else
    out += escapeCarefully(text, limit);
}

std::string escapeCarefully(const char* text, size_t limit) {
  std::string out;
  if (!text) return out;
  for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
    char piece[7];
    size_t n;
    if (*p == ';') {
      memcpy(piece, "%5c%3b", 6);
      n = 6;
    } else if (isEscaped(*p)) {
      percentForm(*p, piece);
      n = 3;
    } else {
      piece[0] = (char)*p;
      n = 1;
    }
    // A whole piece is dropped rather than split: with limit 8, ";x;" gives "%5c%3b" (6), then "x"
    // (7), then stops because 7 + 6 passes 8.
    if (limit && out.size() + n > limit) break;
    out.append(piece, n);
  }
  return out;
}

std::string unescapeCarefully(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    // The six-byte form is tested first: read as two three-byte escapes it would decode to "\;"
    // instead of ";".
    if (text[i] == '%' && text.size() - i >= 6 && strncasecmp(&text[i], "%5c%3b", 6) == 0) {
      out += ';';
      // Together with the loop's increment, this skips all six bytes.
      i += 5;
      continue;
    }
    if (text[i] == '%' && text.size() - i >= 3 && isxdigit((unsigned char)text[i + 1]) &&
        isxdigit((unsigned char)text[i + 2])) {
      unsigned char b = (unsigned char)(hexVal(text[i + 1]) * 16 + hexVal(text[i + 2]));
      // Only bytes escapeCarefully escapes are decoded, so "%41" stays as three characters.
      if (b == ';' || isEscaped(b)) {
        out += (char)b;
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

void outputEscaped(const char* text, FILE* stream, size_t limit) {
  if (!text) return;
  long plain = plainLength(text);
  // This is the same choice appendEscaped makes, writing to the stream instead of a string.
  if (plain >= 0 && (limit == 0 || size_t(plain) <= limit)) {
    fwrite(text, 1, size_t(plain), stream);
    return;
  }
  std::string escaped = escapeCarefully(text, limit);
  fwrite(escaped.data(), 1, escaped.size(), stream);
}
