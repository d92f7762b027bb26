// The compiled profile's codec: length-prefixed strings, hex runs, booleans, spibbles and
// the keyword tables.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/profilecodec.h"
#include "common/util.h"  // hexVal, the codec's digit reader

using std::string;

// getString reads n hex digits as a length, then that many characters, and moves pos past both.
// For example, "05hello" with n=2 reads length 5 and returns "hello" with pos at 2+5=7. A leading
// '|' reads as empty text and leaves pos where it was. A length of 0 consumes only its digit.
TEST(LengthPrefixedString, ReadsTextAndAdvances) {
  struct Case {
    int n;
    const char* text;
    int start;
    const char* want;
    int endPos;
  };
  // Length digits are read in either case: "000A" and "000a" both give 10, so pos ends at 4+10=14.
  // Reading from start 4 in "3abc3def" returns "def" and ends at 8, which shows that pos is taken
  // as it stands and not reset.
  const Case cases[] = {
      {2, "05hello", 0, "hello", 7},
      {2, "|05hello", 0, "", 0},  // a bar reads as empty and stays put
      {4, "000A0123456789", 0, "0123456789", 14},
      {4, "000a0123456789", 0, "0123456789", 14},
      {1, "3abc3def", 4, "def", 8},
      {1, "0rest", 0, "", 1},
  };
  for (const Case& c : cases) {
    int pos = c.start;
    EXPECT_EQ(getString(c.n, c.text, &pos), c.want) << c.text;
    EXPECT_EQ(pos, c.endPos) << c.text;
  }
}

// makeString writes the length as n lower-case hex digits, zero-padded on the left. For example,
// 26 becomes "1a" at width 2. Each width holds up to 16^n-1: that is 15 at width 1, 255 at width 2
// and 65535 at width 4.
TEST(LengthPrefixedString, WritesLowerCaseZeroPaddedLength) {
  struct Case {
    int n;
    string text;
    string want;
  };
  const Case cases[] = {
      {2, "", "00"},
      {1, "abc", "3abc"},
      {4, "x", "0001x"},
      {2, string(26, 'q'), "1a" + string(26, 'q')},
      {1, string(15, 'q'), "f" + string(15, 'q')},
      {2, string(255, 'q'), "ff" + string(255, 'q')},
      {4, string(65535, 'q'), "ffff" + string(65535, 'q')},
  };
  for (const Case& c : cases) EXPECT_EQ(makeString(c.n, c.text.c_str()), c.want) << c.n;
}

// The text holds '|' and ';', and neither stops the read, because the length alone decides where
// the text ends. pos lands on the appended bar, so getString consumes exactly the prefix plus the
// text at each width.
TEST(LengthPrefixedString, RoundTripsAtEveryWidth) {
  const int widths[] = {1, 2, 4};
  for (int n : widths) {
    string text = "a|b;c";
    string coded = makeString(n, text.c_str()) + "|";
    int pos = 0;
    EXPECT_EQ(getString(n, coded.c_str(), &pos), text);
    EXPECT_EQ(coded[pos], '|');
  }
}

// Failures end the process with status 110 and a message. A length field that runs off the text is
// reported as a negative length at byte 0. A length of 9 over "abc" runs past the end.
TEST(LengthPrefixedStringDeathTest, RejectsTruncatedAndOversizedText) {
  struct Case {
    const char* what;
    int n;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"text ends inside the length", 4, "00", "Found negative string length at byte 0"},
      {"empty text", 2, "", "Found negative string length at byte 0"},
      {"text shorter than announced", 2, "09abc", "runs past the end"},
      {"length digit that is no hex digit", 2, "0g", "Bad string length digit 'g'"},
  };
  for (const Case& c : cases) {
    int pos = 0;
    EXPECT_EXIT(getString(c.n, c.text, &pos), ::testing::ExitedWithCode(110), c.message)
        << c.what;
  }
  // Each text is one character longer than its width allows (16, 256 and 65536), so makeString
  // refuses it as too long.
  string tooLong1(16, 'x'), tooLong2(256, 'x'), tooLong4(65536, 'x');
  EXPECT_EXIT(makeString(1, tooLong1.c_str()), ::testing::ExitedWithCode(110), "too long");
  EXPECT_EXIT(makeString(2, tooLong2.c_str()), ::testing::ExitedWithCode(110), "too long");
  EXPECT_EXIT(makeString(4, tooLong4.c_str()), ::testing::ExitedWithCode(110), "too long");
}

// getNibbles reads n hex digits, most significant first. For example, "4e84" is
// 4*4096+14*256+8*16+4 = 20100. A count of 0 or -1 reads nothing, returns 0 and leaves pos at 0.
TEST(HexRun, ReadsEitherCaseMostSignificantFirst) {
  struct Case {
    int n;
    const char* text;
    int want;
    int endPos;
  };
  const Case cases[] = {
      {2, "ff", 255, 2}, {2, "FF", 255, 2}, {4, "4e84", 20100, 4},
      {1, "a", 10, 1},   {0, "", 0, 0},     {-1, "12", 0, 0},
  };
  for (const Case& c : cases) {
    int pos = 0;
    EXPECT_EQ(getNibbles(c.n, c.text, &pos), c.want) << c.text;
    EXPECT_EQ(pos, c.endPos) << c.text;
  }
  const char digits[] = "0123456789abcdefABCDEF";
  // The values line up with the digits: lower-case and upper-case letters both map to 10 through
  // 15.
  const int values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (int i = 0; digits[i]; i++) EXPECT_EQ(hexVal(digits[i]), values[i]) << digits[i];
}

// Running out of text inside a run of digits exits with status 110. getBoolean fails the same way
// on empty text.
TEST(HexRunDeathTest, RejectsTextThatEndsInsideTheRun) {
  int pos = 0;
  EXPECT_EXIT(getNibbles(4, "12", &pos), ::testing::ExitedWithCode(110), "");
  pos = 0;
  EXPECT_EXIT(getBoolean("", &pos), ::testing::ExitedWithCode(110), "");
}

// Each call consumes one character and returns its digit: "10" gives 1 and then 0, and leaves pos
// at 2.
TEST(Boolean, IsTheDigitAndAdvances) {
  int pos = 0;
  EXPECT_EQ(getBoolean("10", &pos), 1);
  EXPECT_EQ(getBoolean("10", &pos), 0);
  EXPECT_EQ(pos, 2);
}

// The 64-character alphabet is the digits, then upper case, then lower case, then ',' and '.'.
// makeSpibble(v) is alphabet[v]. Both forms of getSpibble invert it and advance by exactly one:
// the char* form takes an int*, and the std::string form takes an unsigned reference.
TEST(Spibble, WritesAndReadsTheWholeAlphabet) {
  const char* alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz,.";
  ASSERT_EQ(strlen(alphabet), 64u);
  for (int v = 0; v < 64; v++) {
    EXPECT_EQ(makeSpibble(v), alphabet[v]) << v;
    int pos = v;
    EXPECT_EQ(getSpibble(alphabet, &pos), v);
    EXPECT_EQ(pos, v + 1);
    string s = alphabet;
    unsigned upos = v;
    EXPECT_EQ(getSpibble(s, upos), v);
    EXPECT_EQ(upos, unsigned(v) + 1);
  }
  struct Case {
    int v;
    char want;
  };
  // These spot checks sit at the joins of the alphabet: 10 is 'A', 35 is 'Z', and 62 and 63 are
  // the two punctuation marks.
  const Case cases[] = {{0, '0'}, {35, 'Z'}, {62, ','}, {63, '.'}, {10, 'A'}, {15, 'F'}};
  for (const Case& c : cases) EXPECT_EQ(makeSpibble(c.v), c.want) << c.v;
}

// A character outside the alphabet reads as -1 and still moves the position by one, in both forms.
TEST(Spibble, NonAlphabetCharacterIsMinusOneAndStillAdvances) {
  const char* texts[] = {"#", " ", "-", "|"};
  for (const char* t : texts) {
    int pos = 0;
    EXPECT_EQ(getSpibble(t, &pos), -1) << t;
    EXPECT_EQ(pos, 1);
    unsigned upos = 0;
    EXPECT_EQ(getSpibble(string(t), upos), -1) << t;
    EXPECT_EQ(upos, 1u);
  }
}

// Both 64 and -1 are refused. Reading at the end of the text also exits, including the string form
// when upos equals the size (3 for "abc").
TEST(SpibbleDeathTest, RejectsOutOfRangeValuesAndTheEndOfText) {
  EXPECT_EXIT(makeSpibble(64), ::testing::ExitedWithCode(110),
              "64 too large to fit in a spibble, max value 63");
  EXPECT_EXIT(makeSpibble(-1), ::testing::ExitedWithCode(110), "");
  int pos = 0;
  EXPECT_EXIT(getSpibble("", &pos), ::testing::ExitedWithCode(110), "");
  unsigned upos = 3;
  EXPECT_EXIT(getSpibble(string("abc"), upos), ::testing::ExitedWithCode(110), "");
}

// makeDoubleSpibble keeps the low byte as two hex digits, so 0x1234 gives "34". getDoubleSpibble
// reads two spibbles, high first: "10" is 1*64+0 = 64. Then "#1" is -1*64+1 = -63, because '#'
// reads as -1.
TEST(DoubleSpibble, FormsAreNotInverses) {
  EXPECT_EQ(makeDoubleSpibble(0xAB), "AB");
  EXPECT_EQ(makeDoubleSpibble(0x1234), "34");
  char text[] = "10#1";
  int pos = 0;
  EXPECT_EQ(getDoubleSpibble(text, &pos), 64 * 1 + 0);
  EXPECT_EQ(getDoubleSpibble(text, &pos), -1 * 64 + 1);
  EXPECT_EQ(pos, 4);
}

// The operator codes run from 'L' to 'Z' and then 'z', mostly in pairs of a test and its negation.
// Sort and format codes index 0 to 4, and code 0 gives the empty string.
TEST(KeywordTables, OperatorSortAndFormatNames) {
  struct OpCase {
    char op;
    const char* keyword;
  };
  const OpCase ops[] = {
      {'L', "equals"},     {'M', "not equals"},     {'N', "contains"},
      {'O', "not contains"}, {'P', "startswith"},   {'Q', "not startswith"},
      {'R', "endswith"},   {'S', "not endswith"},   {'T', "="},
      {'U', "<>"},         {'V', ">"},              {'W', "<"},
      {'X', ">="},         {'Y', "<="},             {'Z', "regexp"},
      {'z', "not regexp"},
  };
  for (const OpCase& c : ops) EXPECT_STREQ(getOperatorString(c.op), c.keyword) << c.op;
  const char* sorts[] = {"", "sorta-z", "sortz-a", "sort0-9", "sort9-0"};
  const char* formats[] = {"", "dollars", "integer", "hoursmins", "percent"};
  for (int i = 0; i < 5; i++) {
    EXPECT_STREQ(getSortString(i), sorts[i]);
    EXPECT_STREQ(getFormatString(i), formats[i]);
  }
}

// Each code just outside a table exits with status 110 and names the code. For operators these are
// 'y' and 'K'. For sorts they are 5 and -1, and for formats 5.
TEST(KeywordTablesDeathTest, UnknownCodesAreProfileErrors) {
  EXPECT_EXIT(getOperatorString('y'), ::testing::ExitedWithCode(110),
              "Unknown match operator char 'y'");
  EXPECT_EXIT(getOperatorString('K'), ::testing::ExitedWithCode(110),
              "Unknown match operator char 'K'");
  EXPECT_EXIT(getSortString(5), ::testing::ExitedWithCode(110), "Unknown sort type 5");
  EXPECT_EXIT(getSortString(-1), ::testing::ExitedWithCode(110), "Unknown sort type -1");
  EXPECT_EXIT(getFormatString(5), ::testing::ExitedWithCode(110), "Unknown extract format 5");
}
