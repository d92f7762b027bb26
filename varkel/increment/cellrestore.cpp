// The cell restore of incremental builds: the previous cube's coded coordinates are cut
// into one old leaf per axis and looked up in the rebuilt trees, and its coded values are
// kept, cell by cell, until the new layout can place them.
#include "varkel/increment/cellrestore.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

#include "common/profilecodec.h"
#include "common/util.h"
#include "varkel/cube/axislabel.h"
#include "varkel/write/coded.h"
#include "varkel/cube/cube.h"
#include "varkel/base/options.h"
#include "varkel/base/report.h"
#include "varkel/cube/shape.h"

namespace {

// Leading decimal digits of text as a number; more than fit an int is fatal 110.
int leadingNumber(const CubeReading& cube, const std::string& text, size_t& digits,
                  const char* setting) {
  long long n = 0;
  digits = 0;
  while (digits < text.size() && isdigit((unsigned char)text[digits])) {
    n = n * 10 + (text[digits] - '0');
    if (n > 0x7fffffff)
      fatal(110, "The count of %s in cube '%s' is too large.\n", setting, cube.name.c_str());
    digits++;
  }
  return (int)n;
}

}  // namespace

// A missing old leaf is reported, never merged into another cell.
void reportLostCell(const std::string& cubeName, int cell, const char* why, int axis) {
  msg("Cell %d of cube '%s' is dropped: %s on axis %d.\n", cell, cubeName.c_str(), why, axis);
}

void splitCoords(const std::vector<int>& oldBits, mbitset<128>& coordinate,
                 std::vector<int>& leaves) {
  leaves.assign(oldBits.size(), -1);
  mbitset<128> rest = coordinate;
  for (int a = (int)oldBits.size() - 1; a >= 0; a--) {
    if (oldBits[a] <= 0) continue;
    uint32_t mask = oldBits[a] >= 32 ? 0xffffffffu : ((1u << oldBits[a]) - 1);
    leaves[a] = int(rest.low() & mask & 0x7fffffffu);
    rest = rest >> oldBits[a];
  }
}

mbitset<128> readCodedCoord(const std::string& text, unsigned& position) {
  mbitset<128> coordinate;
  while (position < text.size() && text[position] != '+') {
    unsigned at = position;
    int digit = getSpibble(text, position);
    if (digit < 0)
      fatal(110, "Unexpected character '%c' in codedcoords at position %u\n", text[at], at);
    if ((coordinate >> 122) != mbitset<128>())
      fatal(110, "Coordinate too large in codedcoords at position %u\n", at);
    coordinate = (coordinate << 6) | mbitset<128>(uint32_t(digit));
  }
  assert(position <= text.size());
  return coordinate;
}

std::vector<int> restoreCoords(const CubeReading& cube, ParamLine& line,
                               const std::vector<int>& axesRead, OldCells& cells) {
  setLeafNumbers();
  std::vector<int> oldBits(axesRead);
  int bits = 0;
  for (int a = 0; a < (int)oldBits.size() && a < numberOfAxes; a++) {
    if (oldBits[a] == 0) continue;
    oldBits[a] = nextPowerOfTwo(getRange(axisRootIndex[a]));
    assert(oldBits[a] > 0);
    bits += oldBits[a];
  }
  if (bits > 128)
    fatal(110, "The axes of cube '%s' need %d coordinate bits; at most 128 fit.\n",
          cube.name.c_str(), bits);
  std::string& value = line.value;
  dropTrailingCR(value);
  size_t digits;
  cells.count = leadingNumber(cube, value, digits, "codedcoords");
  std::vector<OldCoord>& oldCoords = cells.coords;
  oldCoords.clear();
  // The count is the cube's word only: every cell takes at least its '+' of the list.
  oldCoords.reserve(std::min(size_t(cells.count), value.size() + 1));
  unsigned position = unsigned(digits + 1);
  std::vector<int> leaves;  // of the cell being read
  // A list that ends in '+' ends in the empty coordinate 0, as a cube of one cell at
  // coordinate 0 is written ("1+").
  while (position <= value.size()) {
    if ((int)oldCoords.size() == cells.count)
      fatal(110, "codedcoords in cube '%s' holds more than the %d cells it announces.\n",
            cube.name.c_str(), cells.count);
    OldCoord cell;
    cell.coordinate = readCodedCoord(value, position);
    splitCoords(oldBits, cell.coordinate, leaves);
    cell.leafLabels.assign(leaves.size(), -1);
    if ((cell.coordinate >> bits) != mbitset<128>()) {
      reportLostCell(cube.name, (int)oldCoords.size(), "its coordinate lies outside the cube's layout", 0);
      leaves.assign(leaves.size(), -1);
    }
    for (size_t a = 0; a < leaves.size(); a++) {
      if (leaves[a] < 0) continue;
      auto found = leafToNode[a].find(leaves[a]);
      if (found == leafToNode[a].end())
        reportLostCell(cube.name, (int)oldCoords.size(), "its leaf is not in the profile's tree", (int)a);
      else
        cell.leafLabels[a] = found->second;
      assert(cell.leafLabels[a] >= -1 && cell.leafLabels[a] < nextFree);
    }
    oldCoords.push_back(std::move(cell));
    position++;
  }
  if ((int)oldCoords.size() != cells.count)
    fatal(110, "codedcoords in cube '%s' announces %d cells but holds %d.\n", cube.name.c_str(),
          cells.count, (int)oldCoords.size());
  return oldBits;
}

double readCodedValue(const std::string& text, unsigned& position, const std::string& digits) {
  if (position >= text.size())
    fatal(110, "Unexpected end of codeddata at position %u\n", position);
  char sign = text[position];
  bool fraction = sign == '*' || sign == '=';
  double factor;
  switch (sign) {
    case '+': case '*': factor = 1; break;
    case '-': case '=': factor = -1; break;
    case '#':
      position++;
      return HUGE_VAL;
    default:
      fatal(110, "Unexpected character '%c' in codeddata at position %u\n", sign, position);
  }
  position++;
  // Sums beyond 64 bits are written exactly from a double; they are read back as one.
  unsigned long long whole = 0;
  double big = -1;
  size_t d;
  while (position < text.size() && (d = digits.find(text[position])) != std::string::npos) {
    if (big < 0 && whole > (~0ULL - d) / (unsigned)digits.size()) big = double(whole);
    if (big < 0) {
      whole = whole * digits.size() + d;
    } else {
      big = big * digits.size() + d;
      if (std::isinf(big)) fatal(110, "Value too large in codeddata at position %u\n", position);
    }
    position++;
  }
  double number = big < 0 ? double(whole) : big;
  return fraction ? factor * number / double(profileFacts().decimalMultiplier) : factor * number;
}

void restoreCodingChars(CubeReading& cube, ParamLine& line) {
  dropTrailingCR(line.value);
  if (line.value.size() != 64)
    fatal(110, "codingchars in cube '%s' must have 64 characters; it has %d.\n",
          cube.name.c_str(), (int)line.value.size());
  // A digit that is also a sign would make the value list ambiguous.
  if (line.value.find_first_of(std::string("+-*=#\0", 6)) != std::string::npos)
    fatal(110, "codingchars in cube '%s' holds a sign character; its values cannot be "
          "read.\n", cube.name.c_str());
  cube.valueDigits = line.value;
}

void restoreCodedData(const CubeReading& cube, ParamLine& line, OldCells& cells) {
  std::string& value = line.value;
  dropTrailingCR(value);
  size_t digits = 0;
  while (digits < value.size() && isdigit((unsigned char)value[digits])) digits++;
  std::string places = value.substr(0, digits);
  if (digits > 9 || atoi(places.c_str()) != profileFacts().decimalPoints)
    fatal(110, "decimal points in cube (%s) does not match value in profile (%d)\n",
          places.c_str(), profileFacts().decimalPoints);
  size_t total = size_t(cells.count) * size_t(cells.measures);
  // Every value begins with its sign, which no digit is: the signs count the values, so a
  // cube built with another number of measures is told apart from a damaged one.
  size_t values = 0;
  for (size_t i = digits; i < value.size(); i++)
    if (strchr("+-*=#", value[i]) != nullptr && value[i] != '\0') values++;
  if (cells.count > 0 && values != total && values % size_t(cells.count) == 0)
    fatal(110, "The cube '%s' holds %zu measures for each cell, the profile has %d: build the "
          "cube anew with this profile, or add to it with the profile it was built with.\n",
          cube.name.c_str(), values / size_t(cells.count), cells.measures);
  // Every value takes at least its sign, so a list too short for the count is refused
  // before room is made for it (and no value index can pass an int).
  if (total > value.size() - digits || total > size_t(INT_MAX))
    fatal(110, "Unexpected end of codeddata at position %u\n", unsigned(value.size()));
  cells.values.assign(total, 0.0);
  unsigned position = unsigned(digits);
  for (int m = 0; m < cells.measures; m++)
    for (int c = 0; c < cells.count; c++)
      cells.values[size_t(c) * cells.measures + m] =
          readCodedValue(value, position, cube.valueDigits);
  assert(position <= value.size() && cells.values.size() == total);
  if (position < value.size())
    fatal(110, "codeddata in cube '%s' holds more values than its %d cells of %d measures.\n",
          cube.name.c_str(), cells.count, cells.measures);
}
