// Numbers from text. A field's number is read by one hand-written parser in the C locale's
// form, with the locale's decimal and group characters in place of '.' and ',': no locale
// is consulted per field, and the value is exactly strtod's (plain cases exactly by the
// arithmetic of doubles, the rest by strtod in the C locale).
#include "varkel/cube/numbertext.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "varkel/base/options.h"

namespace {

// The C locale, made once: the rule of every number this module reads.
locale_t cLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
  return c;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Significant digits the parser gathers into an integer; later ones go to strtod.
const int gatheredDigits = 19;
// The largest integer a double holds with every integer below it.
const uint64_t exactInteger = uint64_t(1) << 53;
// The largest power of ten a double holds exactly.
const int exactPowerOfTen = 22;
const double powersOfTen[exactPowerOfTen + 1] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// True when a group character at p stands where it groups digits: between digits, after a
// first run of one to three digits or a run of exactly three, and followed by three digits
// and no fourth.
bool groupsDigits(const char* p, int run, bool grouped) {
  if (grouped ? run != 3 : (run < 1 || run > 3)) return false;
  return isDigit(p[1]) && isDigit(p[2]) && isDigit(p[3]) && !isDigit(p[4]);
}

// strtod in the C locale of the number read from s to end: its group characters left out
// and its point made '.'.
double slowValue(const char* s, const char* end, char point, char group) {
  char small[320];
  std::string large;
  size_t n = size_t(end - s);
  char* out = small;
  if (n >= sizeof small) {
    large.resize(n + 1);
    out = &large[0];
  }
  size_t k = 0;
  for (const char* p = s; p < end; p++) {
    if (group && *p == group) continue;
    out[k++] = *p == point ? '.' : *p;
  }
  out[k] = '\0';
  return strtod_l(out, nullptr, cLocale());
}

}  // namespace

double profileNumber(const char* text) { return strtod_l(text, nullptr, cLocale()); }

size_t parseDecimal(const char* s, char point, char group, double* value, bool* tooLarge) {
  *value = 0;
  *tooLarge = false;
  const char* p = s;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  uint64_t mantissa = 0;
  int kept = 0;      // significant digits in mantissa
  int exponent = 0;  // the power of ten mantissa is scaled by
  bool exact = true; // every significant digit is in mantissa
  bool anyDigit = false;
  auto take = [&](char c, bool fraction) {
    anyDigit = true;
    if (mantissa == 0 && c == '0') {
      if (fraction) exponent--;
    } else if (kept < gatheredDigits) {
      mantissa = mantissa * 10 + uint64_t(c - '0');
      kept++;
      if (fraction) exponent--;
    } else {
      exact = false;
      if (!fraction) exponent++;
    }
  };
  int run = 0;
  bool grouped = false;
  for (;; p++) {
    if (isDigit(*p)) {
      take(*p, false);
      run++;
    } else if (group && *p == group && groupsDigits(p, run, grouped)) {
      grouped = true;
      run = 0;
    } else {
      break;
    }
  }
  if (*p == point && point) {
    const char* q = p + 1;
    if (anyDigit || isDigit(*q)) {
      for (p = q; isDigit(*p); p++) take(*p, true);
    }
  }
  if (!anyDigit) return 0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool expNegative = *q == '-';
    if (*q == '-' || *q == '+') q++;
    if (isDigit(*q)) {
      int e = 0;
      for (; isDigit(*q); q++)
        if (e < 100000) e = e * 10 + (*q - '0');
      exponent += expNegative ? -e : e;
      p = q;
    }
  }
  double v;
  if (mantissa == 0 && exact) {
    v = 0.0;
  } else if (exact && mantissa <= exactInteger && exponent >= -exactPowerOfTen &&
             exponent <= exactPowerOfTen) {
    // Both operands exact: one correctly rounded operation, as strtod rounds.
    v = exponent < 0 ? double(mantissa) / powersOfTen[-exponent]
                     : double(mantissa) * powersOfTen[exponent];
  } else {
    v = std::fabs(slowValue(s, p, point, group));
  }
  *tooLarge = std::isinf(v);
  *value = negative ? -v : v;
  return size_t(p - s);
}

// The usual measure field: up to 15 digits in all, the decimal character among them or
// not, and nothing else. Its value is the digits' integer over a power of ten, both exact,
// so one division rounds it as strtod does; false for any other text.
static bool readPlainNumber(const char* text, char point, double* value) {
  const char* p = text;
  uint64_t digits = 0;
  int count = 0, fraction = 0;
  for (; isDigit(*p); p++, count++) digits = digits * 10 + uint64_t(*p - '0');
  if (count == 0) return false;
  if (*p == point && point) {
    for (p++; isDigit(*p); p++, fraction++) digits = digits * 10 + uint64_t(*p - '0');
    count += fraction;
  }
  if (*p != '\0' || count > 15) return false;
  *value = fraction ? double(digits) / powersOfTen[fraction] : double(digits);
  return true;
}

FieldNumberKind readFieldNumber(const char* text, double* value) {
  if (*text == '\0') return fieldEmpty;
  const char point = settings().decimalChar, group = settings().commaChar;
  if (readPlainNumber(text, point, value)) return fieldNumber;
  const char* p = text;
  if (*p == '$') p++;
  bool negative = false;
  while (*p && !(isDigit(*p) || *p == '-' || *p == '+' || *p == point)) {
    if (*p == '(') negative = true;
    p++;
  }
  if (*p == '\0') return fieldNonNumeric;
  // A '.' or ',' just before the number belongs to it in some other form: ".5" where the
  // point is no decimal character.
  if (p > text && (p[-1] == '.' || p[-1] == ',')) return fieldNonNumeric;
  double v;
  bool tooLarge;
  size_t n = parseDecimal(p, point, group, &v, &tooLarge);
  if (n == 0) return fieldNonNumeric;
  // Read whole: what the number's characters go on with holds no digit ("1-2", "1d3"), and
  // the character that ends them is not followed by one ("58.50" where the decimal
  // character is ',', "1,5" where ',' groups, "12:30", "2/3").
  const char* q = p + n;
  for (; *q; q++) {
    char c = *q;
    if (isDigit(c)) return fieldNonNumeric;
    if (!(c == point || (group && c == group) || c == '-' || c == '+' ||
          c == 'e' || c == 'E' || c == 'd' || c == 'D'))
      break;
  }
  if (*q && isDigit(q[1])) return fieldNonNumeric;
  if (tooLarge) {
    *value = v;
    return fieldTooLarge;
  }
  if (negative && v > 0) v = -v;
  *value = v + 0.0;  // a zero written with a minus sign is 0
  return fieldNumber;
}

double conditionNumber(const char* text) {
  double v;
  FieldNumberKind kind = readFieldNumber(text, &v);
  return kind == fieldNumber || kind == fieldTooLarge ? v : 0.0;
}
