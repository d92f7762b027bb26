// Numbers from text: strtod's value bit for bit from the hand-written parser, group
// characters only between groups of three, a condition's number as a measure's, and a
// profile's constant read alike whatever the run's characters.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "varkel/cube/numbertext.h"
#include "varkel/base/options.h"
#include "tests/unit/settingsscope.h"

namespace {

class NumberText : public ::testing::Test {
 protected:
  SettingsScope settingsScope;  // puts the separators back after each test
};

// A condition compares the number a measure would sum; a text without one compares as 0.
TEST_F(NumberText, ConditionsReadTheMeasuresNumber) {
  struct Case {
    const char* text;
    char decimal, thousands;
    double want;
  } cases[] = {
      {"(12)", '.', ',', -12},      {"1.5e3", '.', ',', 1500},  {"", '.', ',', 0},
      {"1,234", '.', ',', 1234},    {"$12", '.', ',', 12},      {"12 kg", '.', ',', 12},
      {"(1,234.50)", '.', ',', -1234.5}, {"(-5)", '.', ',', -5}, {"abc", '.', ',', 0},
      {"-3.25", '.', ',', -3.25},   {"+7", '.', ',', 7},        {"1d2", '.', ',', 0},
      {"1,5", '.', ',', 0},         {"1,5", ',', '.', 1.5},     {"1.234,56", ',', '.', 1234.56},
      {"58.50", ',', 0, 0},         {"-0", '.', ',', 0},
  };
  for (const Case& c : cases) {
    settingsScope->decimalChar = c.decimal;
    settingsScope->commaChar = c.thousands;
    EXPECT_EQ(conditionNumber(c.text), c.want) << "'" << c.text << "'";
  }
}

// A profile's constant reads as the compiler wrote it, whatever the run's characters.
TEST_F(NumberText, ProfileConstantsIgnoreTheRunsCharacters) {
  settingsScope->decimalChar = ',';
  settingsScope->commaChar = '.';
  EXPECT_EQ(profileNumber("2.5"), 2.5);
  EXPECT_EQ(profileNumber("-1e3"), -1000);
  EXPECT_EQ(profileNumber("abc"), 0);
  EXPECT_EQ(profileNumber("7x"), 7);
}

// The parser's value is strtod's, bit for bit, on random decimal texts of every length and
// exponent, with '.' and with ',' as the point (strtod then reads the text with '.').
TEST(ParseDecimal, EqualsStrtodOnRandomTexts) {
  std::mt19937_64 rng(20261212);
  auto pick = [&](int n) { return int(rng() % uint64_t(n)); };
  for (int i = 0; i < 300000; i++) {
    std::string t;
    if (pick(4) == 0) t += pick(2) ? '-' : '+';
    int whole = pick(6) == 0 ? pick(40) : pick(8);
    for (int k = 0; k < whole; k++) t += char('0' + (pick(3) == 0 ? 0 : pick(10)));
    bool point = pick(2) == 0;
    if (point) {
      t += '.';
      int frac = pick(6) == 0 ? pick(40) : pick(8);
      for (int k = 0; k < frac; k++) t += char('0' + pick(10));
    }
    if (pick(3) == 0) {
      t += pick(2) ? 'e' : 'E';
      if (pick(2)) t += pick(2) ? '-' : '+';
      int e = pick(4) == 0 ? pick(400) : pick(30);
      t += std::to_string(e);
    }
    if (pick(4) == 0) t += "x";
    for (char p : {'.', ','}) {
      std::string mine = t;
      if (p == ',')
        for (char& c : mine)
          if (c == '.') c = ',';
      double got;
      bool tooLarge;
      size_t n = parseDecimal(mine.c_str(), p, 0, &got, &tooLarge);
      char* end;
      errno = 0;
      double want = strtod(t.c_str(), &end);
      size_t wantN = size_t(end - t.c_str());
      ASSERT_EQ(n, wantN) << t;
      ASSERT_EQ(memcmp(&got, &want, sizeof got), 0) << t << " " << got << " " << want;
      ASSERT_EQ(tooLarge, std::isinf(want)) << t;
    }
  }
}

// A field of digits with or without the decimal character, the usual measure, reads as
// strtod reads it, bit for bit, at every length around the fifteen digits read directly.
TEST_F(NumberText, PlainFieldsEqualStrtod) {
  std::mt19937_64 rng(20261213);
  auto pick = [&](int n) { return int(rng() % uint64_t(n)); };
  for (int i = 0; i < 200000; i++) {
    std::string t;
    int whole = 1 + pick(pick(4) == 0 ? 20 : 9);
    for (int k = 0; k < whole; k++) t += char('0' + (pick(4) == 0 ? 0 : pick(10)));
    if (pick(3) != 0) {
      t += '.';
      int frac = pick(pick(4) == 0 ? 20 : 6);
      for (int k = 0; k < frac; k++) t += char('0' + pick(10));
    }
    double want = strtod(t.c_str(), nullptr);
    for (char point : {'.', ','}) {
      settingsScope->decimalChar = point;
      settingsScope->commaChar = point == '.' ? ',' : '.';
      std::string field = t;
      for (char& c : field)
        if (c == '.') c = point;
      double got;
      ASSERT_EQ(readFieldNumber(field.c_str(), &got), fieldNumber) << field;
      ASSERT_EQ(memcmp(&got, &want, sizeof got), 0) << field << " " << got << " " << want;
    }
  }
}

// Group characters between digit groups leave the value strtod gives without them.
TEST(ParseDecimal, GroupsAreLeftOut) {
  double v;
  bool tooLarge;
  EXPECT_EQ(parseDecimal("1,234,567.25", '.', ',', &v, &tooLarge), 12u);
  EXPECT_EQ(v, 1234567.25);
  EXPECT_EQ(parseDecimal("12,34", '.', ',', &v, &tooLarge), 2u);
  EXPECT_EQ(v, 12);
  EXPECT_EQ(parseDecimal("1.234.567,891234567890123", ',', '.', &v, &tooLarge), 25u);
  EXPECT_EQ(v, strtod("1234567.891234567890123", nullptr));
}

}  // namespace
