// Coded values, coded coordinates and the order of the cube's lists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "varkel/write/coded.h"
#include "varkel/cube/cube.h"

#include "tests/unit/cubecells.h"
#include "tests/unit/settingsscope.h"

namespace {

// Runs a printer into a memory file and returns what it wrote.
template <typename F>
std::string capture(F print) {
  // open_memstream sets buf and len only once the stream is flushed or closed, so they are read
  // after fclose.
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  print(f);
  fclose(f);
  std::string s(buf, len);
  free(buf);
  return s;
}

// decimalMultiplier is 10 to the power of points: 2 gives 100, and 0 gives 1.
void setDecimals(int points) {
  ProfileFacts facts = profileFacts();
  facts.decimalPoints = points;
  facts.decimalMultiplier = 1;
  for (int i = 0; i < points; i++) facts.decimalMultiplier *= 10;
  keepProfileFacts(facts);
}

// w[0] is the lowest word and the arguments run highest first, so key(0, 0, 1, 0) is 2^32.
mbitset<128> key(uint32_t w3, uint32_t w2, uint32_t w1, uint32_t w0) {
  mbitset<128> k;
  k.w[0] = w0, k.w[1] = w1, k.w[2] = w2, k.w[3] = w3;
  return k;
}

class Coded : public ::testing::Test {
 protected:
  // Resets the coding tables, zero decimals, order 0 and an empty store, so cells and settings
  // from an earlier test cannot show up.
  void SetUp() override {
    initCodedNumbers();
    setDecimals(0);
    nOrder = 0;
    dataNodes.clear();
  }
};

TEST_F(Coded, StartUpConstants) {
  EXPECT_EQ(numberOfOutputChars, 64);
  EXPECT_EQ(reasonableSplit, 16777216);
  EXPECT_EQ(minWidth, 4);
  EXPECT_EQ(std::string(binaryNumChars, 64), std::string(57, '0') + "1000000");
}

// Whole values begin with '+' or '-'. Values with a fraction begin with '*' or '=' and are
// rounded: 2.5 gives "*3" and 0.4 gives "*0". Digits are base 64, so 64 is "+10". A whole value is
// not scaled by the decimals: 10000000 reads the same with 0 or 3 places. Infinite and NaN values
// give "#".
TEST_F(Coded, Values) {
  struct Case {
    int points;
    double v;
    const char* want;
  } cases[] = {
      {0, HUGE_VAL, "#"},       {0, 0.0, "+0"},          {0, -0.0, "+0"},
      {0, 5, "+5"},             {0, -5, "-5"},           {0, 64, "+10"},
      {0, 2.5, "*3"},           {0, -2.5, "=3"},         {0, 0.4, "*0"},
      {2, 0.125, "*D"},         {2, -0.125, "=D"},       {2, 3.75, "*5t"},
      {1, 12345678.9, "*7MyqL"}, {1, -12345678.9, "=7MyqL"},
      {0, 10000000.0, "+c9Q0"}, {3, 10000000.0, "+c9Q0"},
      // Beyond 64 bits the digits are still exact: 2^70 is 16 x 64^11, a G and eleven zero
      // digits.
      {0, std::ldexp(1.0, 70), "+G00000000000"},
      // No 64-bit conversion is defined for these; each still gets a form of its own.
      {0, std::nan(""), "#"},
      {0, -HUGE_VAL, "#"},
      {0, -std::ldexp(1.0, 63), "-80000000000"},
      // Ten decimal places scale past 32 bits: 0.5 is S = 5000000000, 1.25 is 12500000000.
      {10, 0.5, "*4g1V80"},
      {10, -1.25, "=Bf3jq0"},
  };
  for (auto& c : cases) {
    setDecimals(c.points);
    EXPECT_EQ(capture([&](FILE* f) { printCodedDataValue(f, c.v); }), c.want)
        << c.v << " with " << c.points << " decimal places";
  }
}

// Digits are base 64 with no leading zeros, and 0 writes nothing. 128 bits are 21 six-bit digits
// plus 2 bits, so the top digit is at most 3 and the full key is 22 characters.
TEST_F(Coded, Coordinates) {
  struct Case {
    mbitset<128> k;
    std::string want;
  } cases[] = {
      {mbitset<128>(0), ""},
      {mbitset<128>(1), "1"},
      {mbitset<128>(63), "."},
      {mbitset<128>(64), "10"},
      {mbitset<128>(4096), "100"},
      {mbitset<128>(1) << 126, "1" + std::string(21, '0')},
      {mbitset<128>(1) << 127, "2" + std::string(21, '0')},
      {key(~0u, ~0u, ~0u, ~0u), "3" + std::string(21, '.')},
  };
  for (auto& c : cases)
    EXPECT_EQ(capture([&](FILE* f) { printCodedCoord(f, c.k); }), c.want);
}

// printCodedCoords writes '+' before each key. Key 0 writes nothing and 65 = 64+1 is "11", which
// gives "++11". Order 0 lists measure by measure across the cells; order 1 lists cell by cell.
TEST_F(Coded, ListsInBothOrders) {
  recordSize = 2;
  putCell(mbitset<128>(65), {3, HUGE_VAL});
  putCell(mbitset<128>(0), {1, 2});
  EXPECT_EQ(capture([](FILE* f) { printCodedCoords(f, 0); }), "++11");
  EXPECT_EQ(capture([](FILE* f) { printCodedData(f); }), "+1+3+2#");
  nOrder = 1;
  EXPECT_EQ(capture([](FILE* f) { printCodedData(f); }), "+1+2+3#");
}

// A cube's lists, far longer than the pieces they are written in, are the values and
// coordinates one after another, each as it is written alone, in both orders.
TEST_F(Coded, LongListsAreTheirItemsInOrder) {
  setDecimals(2);
  recordSize = 3;
  const double odd[] = {HUGE_VAL, std::ldexp(1.0, 70), -std::ldexp(1.0, 80), 0.125, -7.5};
  for (uint32_t c = 0; c < 30000; c++) {
    // The highest word c>>12 never falls and c rises in w[1], so each key is above the one before
    // it.
    mbitset<128> k = key(c >> 12, c >> 6, c, c * 2654435761u);  // ascending: appended
    // Every 11th cell takes an odd value and every 13th has a missing third measure.
    double a = c % 11 == 0 ? odd[c % 5] : c * 1.25, b = -double(c) * 977, d = c % 13 == 0 ? HUGE_VAL : c / 8.0;
    putCell(k, {a, b, d});
  }
  std::string coords, byMeasure, byCell;
  for (size_t c = 0; c < dataNodes.size(); c++) {
    coords += "+" + capture([&](FILE* f) { printCodedCoord(f, dataNodes.key(c)); });
    for (int m = 0; m < 3; m++)
      byCell += capture([&](FILE* f) { printCodedDataValue(f, dataNodes.values(c)[m]); });
  }
  for (int m = 0; m < 3; m++)
    for (size_t c = 0; c < dataNodes.size(); c++)
      byMeasure += capture([&](FILE* f) { printCodedDataValue(f, dataNodes.values(c)[m]); });
  // 3<<16 is 196608 characters.
  ASSERT_GT(byMeasure.size(), size_t(3) << 16);
  EXPECT_EQ(capture([](FILE* f) { printCodedCoords(f, 0); }), coords);
  EXPECT_EQ(capture([](FILE* f) { printCodedData(f); }), byMeasure);
  nOrder = 1;
  EXPECT_EQ(capture([](FILE* f) { printCodedData(f); }), byCell);
}

// The last argument is the width padded with '0': 65 with width 4 gives "0011". Zero with width 0
// writes nothing.
TEST_F(Coded, CodedLongPadsAndSkipsZero) {
  EXPECT_EQ(capture([](FILE* f) { printCodedLong(f, 0, 0); }), "");
  EXPECT_EQ(capture([](FILE* f) { printCodedLong(f, 0, 1); }), "0");
  EXPECT_EQ(capture([](FILE* f) { printCodedLong(f, 65, 4); }), "0011");
  EXPECT_EQ(capture([](FILE* f) { printCodedLong(f, 65, 70); }), std::string(68, '0') + "11");
  EXPECT_EQ(capture([](FILE* f) { printDoubleLong(f, 0, 65); }), "11");
  EXPECT_EQ(capture([](FILE* f) { printDoubleLong(f, 0, 0); }), "0");
}

// The result is the number of bits needed to number n leaves, at least 1: 5 needs 3 because 2^3 =
// 8, and 1025 needs 11.
TEST(NextPowerOfTwo, BitsPerLeafCount) {
  struct Case {
    int n, bits;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2},  {4, 2},    {5, 3},    {8, 3},
               {9, 4}, {16, 4}, {17, 5}, {1000, 10}, {1024, 10}, {1025, 11}};
  for (auto& c : cases) EXPECT_EQ(nextPowerOfTwo(c.n), c.bits) << c.n;
}

// Bits shifted past 127 are lost: 2^100 << 28 is 0. A shift carries across words: 3 << 31 puts 1
// in w[1].
TEST(Mbitset, ShiftOrAndOrder) {
  mbitset<128> a = (mbitset<128>(5) << 2) | mbitset<128>(1);
  EXPECT_EQ(a, mbitset<128>(21));
  mbitset<128> high = mbitset<128>(1) << 100;
  EXPECT_TRUE(high.test(100));
  EXPECT_FALSE(high.test(99));
  EXPECT_TRUE(mbitset<128>(~0u) < high);
  EXPECT_FALSE(high < mbitset<128>(~0u));
  EXPECT_EQ((high << 28), mbitset<128>(0));
  EXPECT_EQ((mbitset<128>(3) << 31).w[1], 1u);
}

// The 128-bit value the hot loops use holds the same coordinate and orders it the same way.
TEST(Mbitset, ValueKeepsWordsAndOrder) {
  const mbitset<128> keys[] = {
      key(0, 0, 0, 0),          key(0, 0, 0, 1),          key(0, 0, 0, 0xFFFFFFFFu),
      key(0, 0, 1, 0),          key(0, 0, 1, 0xFFFFFFFFu), key(0, 1, 0, 0),
      key(0, 0x80000000u, 0, 7), key(1, 0, 0, 0),          key(0x80000000u, 0, 0, 0),
      key(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu),
  };
  // The round trip and the order are checked for every pair of keys, including words with their
  // top bit set.
  for (const mbitset<128>& a : keys) {
    EXPECT_EQ(mbitset<128>::fromValue(a.value()), a);
    for (const mbitset<128>& b : keys) EXPECT_EQ(a.value() < b.value(), a < b);
  }
  mbitset<128> shifted = mbitset<128>(3) << 95;
  EXPECT_EQ(shifted.value(), mbitsetValue(3) << 95);
}

}  // namespace
