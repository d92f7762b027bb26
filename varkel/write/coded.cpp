// Coded values and coded coordinates: the cube as text in the page and the cube file.
#include "varkel/write/coded.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/profilecodec.h"
#include "common/util.h"
#include "varkel/cube/cube.h"
#include "varkel/base/options.h"

char outputChars[256];
int numberOfOutputChars = 64;
int reasonableSplit = 16777216;
int minWidth = 4;
char binaryNumChars[258];
int nOrder = 0;

void initCodedNumbers() {
  memset(outputChars, 0, sizeof outputChars);
  strcpy(outputChars, spibbleAlphabet);
  numberOfOutputChars = int(strlen(outputChars));
  long long split = 1;
  int width = 0;
  while (split <= 999999) {
    split *= numberOfOutputChars;
    width++;
  }
  reasonableSplit = int(split);
  minWidth = width;
  memset(binaryNumChars, 0, sizeof binaryNumChars);
  createBinaryString64(binaryNumChars, 0, (unsigned long)numberOfOutputChars);
}

void setOutputChars(const char* text) {
  size_t n = strlen(text);
  if (n < 64 || n > 255)
    fatal(1, "Output charset must have 64 to 255 characters; '%s' has %zu.\n", text, n);
  for (size_t i = 0; i < 64; i++) {
    unsigned char c = (unsigned char)text[i];
    if (strchr("+-*=#", c))
      fatal(1, "Output charset '%s' holds the sign character '%c' among its 64 digits.\n",
            text, c);
    if (c < 32)
      fatal(1, "Output charset '%s' holds the control byte %d among its 64 digits.\n", text,
            c);
    if (memchr(text, c, i))
      fatal(1, "Output charset '%s' holds '%c' twice among its 64 digits.\n", text, c);
  }
  memset(outputChars, 0, sizeof outputChars);
  memcpy(outputChars, text, n);
}

namespace {

// The coded text of one list, gathered and written in large pieces: a cube of a million
// cells writes a few million values.
class CodedText {
 public:
  explicit CodedText(FILE* f) : f_(f) {}
  ~CodedText() { flush(); }
  CodedText(const CodedText&) = delete;
  CodedText& operator=(const CodedText&) = delete;
  // Where n more characters go; advance(k) keeps the k of them written.
  char* room(size_t n) {
    if (used_ + n > sizeof text_) flush();
    return text_ + used_;
  }
  void advance(size_t k) { used_ += k; }
  void flush() {
    fwrite(text_, 1, used_, f_);
    used_ = 0;
  }

 private:
  FILE* f_;
  size_t used_ = 0;
  char text_[1 << 16];
};

// The most characters one coded value takes: a sign and the digits of the largest double.
const size_t longestValue = 1 + 1024 / 6 + 2;

// Writes v (>= 0) at p in the base, with zero digits in front up to width characters;
// returns the end.
char* codedDigits(char* p, long long v, int width) {
  char digits[72];
  int n = 0;
  if (v != 0 || width > 0) {
    if (numberOfOutputChars == 64) {
      // The base every alphabet has: a digit is six bits, taken without a division.
      for (; v >= 64; v >>= 6) digits[n++] = outputChars[v & 63];
    } else {
      for (; v >= numberOfOutputChars; v /= numberOfOutputChars)
        digits[n++] = outputChars[v % numberOfOutputChars];
    }
    digits[n++] = outputChars[v];
  }
  for (int i = n; i < width; i++) *p++ = outputChars[0];
  while (n > 0) *p++ = digits[--n];
  return p;
}

// The base-N digits of an integral magnitude held in a double. Dividing by the base (a power
// of two) is exact, so this agrees digit for digit with the 64-bit printer where that fits,
// and still writes the right digits for sums beyond 64 bits.
char* codedMagnitude(char* p, double mag) {
  if (mag < 9.0e18) return codedDigits(p, (long long)mag, 1);
  char digits[longestValue];
  int n = 0;
  while (mag >= numberOfOutputChars) {
    double q = std::floor(mag / numberOfOutputChars);
    digits[n++] = outputChars[int(mag - q * numberOfOutputChars)];
    mag = q;
  }
  digits[n++] = outputChars[int(mag)];
  while (n > 0) *p++ = digits[--n];
  return p;
}

// Writes one coded value at p (at most longestValue characters); returns the end.
char* codedValue(char* p, double v) {
  // An overflowed sum is as unknown as a missing one, and NaN has no coded form.
  if (v == HUGE_VAL || std::isinf(v) || std::isnan(v)) {
    *p++ = '#';
    return p;
  }
  bool neg = v < 0;
  double mag = std::fabs(v);
  if (mag == std::floor(mag)) {
    *p++ = neg ? '-' : '+';
    return codedMagnitude(p, mag);
  }
  // Fractional: S = v * M rounded half away from zero; its digits are the high part's
  // followed by the low part padded to minWidth, which is one base-N number.
  double s = std::trunc(mag * double(profileFacts().decimalMultiplier) + 0.5);
  *p++ = neg ? '=' : '*';
  return codedMagnitude(p, s);
}

void addValue(CodedText& text, double v) {
  char* p = text.room(longestValue);
  text.advance(size_t(codedValue(p, v) - p));
}

// Writes one coded coordinate at p (at most 22 characters); returns the end.
char* codedCoord(char* p, const mbitset<128>& key) {
  // Six bits a digit, from the highest that is not zero (none for zero).
  char groups[22];
  int at = 22;
  for (mbitsetValue v = key.value(); v != 0; v >>= 6) groups[--at] = spibbleAlphabet[int(v & 63)];
  memcpy(p, groups + at, size_t(22 - at));
  return p + (22 - at);
}

}  // namespace

void printCodedLong(FILE* f, long long v, int width) {
  // The digits fit in 64 characters; zeros beyond those come first.
  for (int i = 64; i < width; i++) putc(outputChars[0], f);
  char text[72 + 64];
  char* end = codedDigits(text, v, width < 64 ? width : 64);
  fwrite(text, 1, size_t(end - text), f);
}

void printCodedDataValue(FILE* f, double v) {
  char text[longestValue];
  fwrite(text, 1, size_t(codedValue(text, v) - text), f);
}

void printCodedData(FILE* f) {
  CodedText text(f);
  const size_t cells = dataNodes.size();
  const int width = dataNodes.width();
  if (nOrder) {
    for (size_t c = 0; c < cells; c++) {
      const double* values = dataNodes.values(c);
      for (int m = 0; m < width; m++) addValue(text, values[m]);
    }
    return;
  }
  for (int m = 0; m < recordSize; m++)
    for (size_t c = 0; c < cells; c++)
      addValue(text, m < width ? dataNodes.values(c)[m] : HUGE_VAL);
}

void printCodedCoord(FILE* f, const mbitset<128>& key) {
  char text[22];
  fwrite(text, 1, size_t(codedCoord(text, key) - text), f);
}

void printCodedCoords(FILE* f, int) {
  CodedText text(f);
  for (size_t c = 0; c < dataNodes.size(); c++) {
    char* p = text.room(23);
    *p = '+';
    text.advance(size_t(codedCoord(p + 1, dataNodes.key(c)) - p));
  }
}

int nextPowerOfTwo(int n) {
  int bits = 1;
  while (n > 2) {
    n = (n + 1) / 2;
    bits++;
  }
  return bits;
}

void printDataClass(FILE*, int, int) {}
void printCoordClass(FILE*, int) {}

void createBinaryString64(char* buf, unsigned long high, unsigned long low) {
  uint64_t v = (uint64_t(high & 0xFFFFFFFFul) << 32) | (low & 0xFFFFFFFFul);
  for (int i = 0; i < 64; i++) buf[i] = ((v >> (63 - i)) & 1) ? '1' : '0';
}

// The value of 64 binary digits.
static uint64_t binaryValue(const char* buf) {
  uint64_t v = 0;
  for (int i = 0; i < 64; i++) v = (v << 1) | (buf[i] == '1' ? 1 : 0);
  return v;
}

char getOutputChar(char* buf) {
  int v = 0;
  for (int i = 56; i < 64; i++) v = (v << 1) | (buf[i] == '1' ? 1 : 0);
  return outputChars[v];
}

void divideStrings(char* dividend, char* divisor, char* remainder) {
  uint64_t a = binaryValue(dividend), b = binaryValue(divisor);
  if (b == 0) return;
  createBinaryString64(dividend, (unsigned long)((a / b) >> 32), (unsigned long)((a / b) & 0xFFFFFFFFu));
  createBinaryString64(remainder, (unsigned long)((a % b) >> 32), (unsigned long)((a % b) & 0xFFFFFFFFu));
}

void printDoubleLong(FILE* f, unsigned long high, unsigned long low) {
  char value[64], remainder[64];
  createBinaryString64(value, high, low);
  uint64_t base = binaryValue(binaryNumChars);
  std::string digits;
  while (base > 1 && binaryValue(value) >= base) {
    divideStrings(value, binaryNumChars, remainder);
    digits += getOutputChar(remainder);
  }
  digits += getOutputChar(value);
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) fputc(*it, f);
}
