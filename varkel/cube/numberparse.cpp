// The number parser of the cube pass: a measure field's text read by the run's rule for a
// field's number, its failures counted and reported.
#include "varkel/cube/numberparse.h"

#include <string.h>

#include <cmath>
#include <string>

#include "common/util.h"
#include "varkel/cube/numbertext.h"
#include "varkel/cube/shape.h"
#include "varkel/base/options.h"
#include "varkel/source/input.h"
#include "varkel/base/report.h"
#include "varkel/source/recordfield.h"

int nonNumeric = 0;
int emptyFields = 0;
int warning[maxInputFields];

void forgetNumberWarnings() { memset(warning, 0, sizeof warning); }

static bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reports a measure field that holds no number, once per column, and counts it.
static double nonNumericField(int f, const char* text) {
  if (f >= 0 && f < maxInputFields && !warning[f]) {
    msg("warning: record %d field '%s' contains non-numeric value '%s'\n", numRecords,
        newDataFieldNames[f], text);
    warning[f] = 1;
  }
  nonNumeric++;
  return HUGE_VAL;
}

// The number's text as the overflow message shows it: from its first character, its group
// characters left out, up to the end of what the parser read.
static std::string numberText(const char* text) {
  const char* p = text;
  if (*p == '$') p++;
  while (*p && !(isDigit(*p) || *p == '-' || *p == '+' || *p == settings().decimalChar)) p++;
  double v;
  bool tooLarge;
  size_t n = parseDecimal(p, settings().decimalChar, settings().commaChar, &v, &tooLarge);
  std::string s;
  for (size_t i = 0; i < n; i++)
    if (!(settings().commaChar && p[i] == settings().commaChar)) s += p[i];
  return s;
}

double extractAField(int m) {
  int f = recordFieldNums[m];
  if (f < 0) return 1.0;
  const char* text = currentField(f);
  double v;
  switch (readFieldNumber(text, &v)) {
    case fieldNumber:
      return v;
    case fieldEmpty:
      emptyFields++;
      return HUGE_VAL;
    case fieldNonNumeric:
      return nonNumericField(f, text);
    case fieldTooLarge:
      break;
  }
  fatal(5, "Data value '%s' is too large, in record %d field %d\n", numberText(text).c_str(),
        numRecords, f);
}
