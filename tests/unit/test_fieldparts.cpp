// Field parts: cutting parts from the left and from the right, column ranges, the more
// flag, the blank label, and the promise that the first-category cut equals the cut a
// category's match later makes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "varkel/cube/axislabel.h"
#include "varkel/cube/fieldparts.h"
#include "varkel/source/fieldsplit.h"
#include "varkel/source/input.h"
#include "varkel/cube/match.h"
#include "varkel/base/options.h"
#include "varkel/source/recordfield.h"
#include "varkel/base/workbuffers.h"
#include "tests/unit/settingsscope.h"

namespace {

// Cuts that come out empty read as blankLabel through getField. Zeroing inputFields makes every
// slot a test doesn't set read as empty.
class FieldParts : public ::testing::Test {
 protected:
  SettingsScope settingsScope;  // first made, last undone
  void SetUp() override {
    settingsScope->blankLabel = "(blank)";
    memset(inputFields, 0, sizeof inputFields);
  }
  // Copies at most 255 characters and terminates at index 255, so a row never holds more than the
  // splitter's 255-character cut.
  void setField(int slot, const char* text) {
    strncpy(inputFields[slot], text, 255);
    inputFields[slot][255] = 0;
  }
};

// more is 1 when another separator lies beyond the cut part in the direction of the count. From
// the left, "a;b;c" with n 0 gives "a" and more 1, and n 2 gives "c" and more 0.
struct PartCase {
  const char* text;
  const char* separators;
  int n;
  const char* value;
  int more;
};

// Parts count from 0. Asking past the last part, or a field with no separator, gives the whole
// field with more 0. A null or empty set makes the field one part. A negative n counts as 0.
const PartCase fromLeft[] = {
    {"a;b;c", ";", 0, "a", 1},
    {"a;b;c", ";", 1, "b", 1},
    {"a;b;c", ";", 2, "c", 0},
    {"a;b;c", ";", 3, "a;b;c", 0},
    {"a;;c", ";", 1, "", 1},
    {"a;", ";", 1, "", 0},
    {"a;", ";", 0, "a", 1},
    {";a", ";", 0, "", 1},
    {"abc", ";", 1, "abc", 0},
    {"abc", ";", 0, "abc", 0},
    {"", ";", 0, "", 0},
    {"", ";", 2, "", 0},
    {"2000;Q1;Jan", ";", 1, "Q1", 1},
    {"2000;Q1;Jan", ";", 2, "Jan", 0},
    {"a;b;c", ";#@", 1, "b", 1},          // a larger set that adds absent characters
    {"a;b,c", ";,", 2, "c", 0},           // any character of the set cuts
    {"a;b,c", ",", 0, "a;b", 1},
    {"a;b;c", ";", -1, "a", 1},           // a negative part counts as 0
    {"a;b;c", "", 1, "a;b;c", 0},         // an empty set: the field is one part
    {"a;b;c", nullptr, 0, "a;b;c", 0},
    {"\xe9t\xe9\xff\x32", "\xff", 1, "2", 0},  // bytes above 127
};

// Parts count from 0 at the right end. n 4 on three parts gives the whole field, while n 3 still
// gives "a", as its case notes. A negative n counts as 0.
const PartCase fromRight[] = {
    {"a;b;c", ";", 0, "c", 1},
    {"a;b;c", ";", 1, "b", 1},
    {"a;b;c", ";", 2, "a", 0},
    {"a;b;c", ";", 3, "a", 0},  // exactly n - 1 separators: the first part
    {"a;b;c", ";", 4, "a;b;c", 0},
    {"a;b;", ";", 0, "", 1},
    {";b", ";", 1, "", 0},
    {";b", ";", 0, "b", 1},
    {"abc", ";", 0, "abc", 0},
    {"abc", ";", 1, "abc", 0},
    {"abc", ";", 2, "abc", 0},
    {"", ";", 0, "", 0},
    {"2000;Q1;Jan", ";", 1, "Q1", 1},
    {"2000;Q1;Jan", ";#@", 1, "Q1", 1},
    {"a;b;c", ";", -3, "c", 1},
    {"a;b;c", "", 0, "a;b;c", 0},
    {"a;b;c", nullptr, 2, "a;b;c", 0},
};

}  // namespace

TEST_F(FieldParts, PartsFromTheLeft) {
  for (const PartCase& c : fromLeft) {
    setField(3, c.text);
    // more starts at -1, so each case proves the call wrote the flag.
    int more = -1;
    EXPECT_STREQ(extractPart(3, c.n, c.separators, &more), c.value) << c.text << " " << c.n;
    EXPECT_EQ(more, c.more) << c.text << " " << c.n;
  }
}

TEST_F(FieldParts, PartsFromTheRight) {
  for (const PartCase& c : fromRight) {
    setField(3, c.text);
    int more = -1;
    EXPECT_STREQ(reverseExtractPart(3, c.n, c.separators, &more), c.value)
        << c.text << " " << c.n;
    EXPECT_EQ(more, c.more) << c.text << " " << c.n;
  }
}

// When too few parts fall back to the whole field, the pointer returned is the row in inputFields
// itself, not a copy.
TEST_F(FieldParts, TooFewPartsGiveTheRecordsOwnField) {
  setField(5, "abc");
  int more;
  EXPECT_EQ(extractPart(5, 1, ";", &more), inputFields[5]);
  EXPECT_EQ(reverseExtractPart(5, 3, ";", &more), inputFields[5]);
}

TEST_F(FieldParts, FirstCategoryCutEqualsTheMatchCut) {
  const char* texts[] = {"a;b;c", "a;;c", "a;", ";", ";;", "", "abc", "x;y;",
                         ";b",    "2000;Q1;Jan", "a,b;c"};
  const char* sets[] = {";", ";,", nullptr, ""};
  for (const char* text : texts)
    for (const char* set : sets)
      for (int n = -1; n <= 4; n++) {
        setField(0, text);
        int more;
        // The text is copied at once, so the comparison doesn't depend on whether extractPart
        // returned the shared cut buffer that extractPartField rewrites next.
        std::string left = extractPart(0, n, set, &more);
        // Cutting the raw text must give the same more flag and leave in partPattern() the same
        // text as cutting the row. Every text is checked with each separator set and each n from
        // -1 to 4.
        EXPECT_EQ(extractPartField(n, set, text), more) << text << " " << n;
        EXPECT_EQ(std::string(partPattern()), left) << text << " " << n;
        std::string right = reverseExtractPart(0, n, set, &more);
        EXPECT_EQ(reverseExtractPartField(n, set, text), more) << text << " " << n;
        EXPECT_EQ(std::string(partPattern()), right) << text << " " << n;
      }
}

// Sets of up to four separators are tested by comparison, longer ones through the byte
// set: both roads must cut alike, so each short set is checked against itself grown past
// four characters with bytes no text holds.
TEST_F(FieldParts, ShortSeparatorSetsCutAsLongOnes) {
  struct Case {
    const char* separators;
    const char* grown;
  };
  const Case cases[] = {
      {"-", "-\x01\x02\x03\x04"},
      {"- ", "- \x01\x02\x03"},
      {"-;,", "-;,\x01\x02"},
      {"-;, ", "-;, \x01"},
  };
  const char* texts[] = {"a-b-c", "a--c", "a-", "-", "--", "", "abc", "2024-03-15",
                         "-b",    "1999 12 31", "x;y,z w-v", "\xe9-\xff"};
  for (const Case& c : cases)
    for (const char* text : texts)
      for (int n = -2; n <= 4; n++) {
        setField(2, text);
        int moreShort = -1, moreLong = -1;
        std::string shortCut = extractPart(2, n, c.separators, &moreShort);
        std::string longCut = extractPart(2, n, c.grown, &moreLong);
        EXPECT_EQ(shortCut, longCut) << c.separators << " " << text << " " << n;
        EXPECT_EQ(moreShort, moreLong) << c.separators << " " << text << " " << n;
        const char* startShort;
        const char* startLong;
        // extractPartSpan gives a start pointer and a length without copying. Equal start pointers
        // show that both set sizes point at the same place in the same row.
        int lengthShort = extractPartSpan(2, n, c.separators, &startShort);
        int lengthLong = extractPartSpan(2, n, c.grown, &startLong);
        EXPECT_EQ(startShort, startLong) << c.separators << " " << text << " " << n;
        EXPECT_EQ(lengthShort, lengthLong) << c.separators << " " << text << " " << n;
        EXPECT_EQ(extractPartField(n, c.separators, text), extractPartField(n, c.grown, text));
      }
}

// A field rewritten in place between cuts is cut afresh, whichever of its bytes changed.
TEST_F(FieldParts, RewrittenFieldIsCutAfresh) {
  struct Case {
    const char* before;
    const char* after;
    int n;
    const char* value;
    int more;
  };
  const Case cases[] = {
      {"2024-03-15", "2024-11-15", 1, "11", 1},
      {"2024-03-15", "2024 03-15", 0, "2024", 1},
      {"2024-03-15", "2024-03", 2, "2024-03", 0},  // too few parts now: the whole field
      {"2024-03", "2024-03-15", 2, "15", 0},
      {"a-b", "a-bc", 1, "bc", 0},
      {"a-b", "a-b-", 1, "b", 1},
      {"a-b", "", 0, "", 0},
  };
  for (const Case& c : cases) {
    setField(6, c.before);
    int more;
    // The first cut reads the old text; the cut after setField must reflect the new bytes, whether
    // the part's length, a separator or the part count changed.
    extractPart(6, c.n, "- ", &more);
    setField(6, c.after);
    EXPECT_STREQ(extractPart(6, c.n, "- ", &more), c.value) << c.before << " " << c.after;
    EXPECT_EQ(more, c.more) << c.before << " " << c.after;
    const char* start;
    int length = extractPartSpan(6, c.n, "- ", &start);
    // The span must spell the same text as the copying cut. In the third case "2024-03" has only
    // two parts, so n 2 gives the whole field with length 7.
    EXPECT_EQ(std::string(start, size_t(length)), c.value) << c.before << " " << c.after;
  }
}

TEST_F(FieldParts, PartFieldOfNothingIsEmpty) {
  // "stale" is loaded first so that any leftover text would show. A null or empty text must clear
  // the buffer and return 0.
  setPartPattern("stale", 5);
  EXPECT_EQ(extractPartField(0, ";", nullptr), 0);
  EXPECT_STREQ(partPattern(), "");
  setPartPattern("stale", 5);
  EXPECT_EQ(reverseExtractPartField(0, ";", ""), 0);
  EXPECT_STREQ(partPattern(), "");
}

TEST_F(FieldParts, PartFieldMayCutTheCutBufferItself) {
  setPartPattern("x;y;z", 5);
  // Source and destination are the same buffer here: part 1 of "x;y;z" leaves "y" and returns 1,
  // so the cut must allow overlapping text.
  EXPECT_EQ(extractPartField(1, ";", partPattern()), 1);
  EXPECT_STREQ(partPattern(), "y");
}

// setPartPattern copies n bytes but never more than partPatternSize - 1, terminates the copy and
// returns the buffer. For example, "north;east" with n 5 gives "north", and a text 40 bytes longer
// than the buffer gives partPatternSize - 1 'a's.
TEST_F(FieldParts, SetPartPatternCopiesAreCutToTheBuffer) {
  struct Case {
    std::string text;
    size_t n;
    std::string want;
  };
  const std::string longText(partPatternSize + 40, 'a');
  const Case cases[] = {
      {"north;east", 10, "north;east"},
      {"north;east", 5, "north"},
      {"north", 0, ""},
      {longText, longText.size(), std::string(partPatternSize - 1, 'a')},
      {longText, partPatternSize - 1, std::string(partPatternSize - 1, 'a')},
  };
  for (const Case& c : cases) {
    setPartPattern("stale", 5);
    const char* got = setPartPattern(c.text.c_str(), c.n);
    EXPECT_EQ(got, partPattern());
    EXPECT_EQ(std::string(got), c.want) << c.text.size() << " " << c.n;
  }
}

// Columns are zero-based and inclusive. A last column past the end is clipped (2..4 of "abc" gives
// "c"). A first column past the end, a first column after the last, any negative column or a null
// text gives an empty result.
TEST_F(FieldParts, ColumnRanges) {
  struct Case {
    int first, last;
    const char* text;
    const char* value;
  };
  const Case cases[] = {
      {2, 4, "abcdef", "cde"},
      {2, 4, "abc", "c"},
      {2, 4, "ab", ""},
      {4, 2, "abcdef", ""},
      {0, 0, "abcdef", "a"},
      {3, 3, "abcdef", "d"},
      {0, 127, "abc", "abc"},
      {5, 5, "abcdef", "f"},
      {6, 9, "abcdef", ""},
      {-56, 3, "abcdef", ""},   // a column beyond 127 stored in 8 bits
      {1, -56, "abcdef", ""},
      {0, 3, nullptr, ""},
  };
  for (const Case& c : cases) {
    setPartPattern("stale", 5);
    extractFieldColumns(c.first, c.last, c.text);
    EXPECT_STREQ(partPattern(), c.value) << c.first << ".." << c.last;
  }
}

TEST_F(FieldParts, LongFieldsStayInTheirBuffers) {
  std::string text(255, 'x');
  text[100] = ';';
  setField(1, text.c_str());
  int more;
  // The ';' sits at index 100 of 255 characters. Part 1 from the left is indices 101..254, which
  // is 154 characters, and part 1 from the right is indices 0..99, which is 100.
  EXPECT_EQ(strlen(extractPart(1, 1, ";", &more)), 154u);
  EXPECT_EQ(strlen(reverseExtractPart(1, 1, ";", &more)), 100u);
  std::string longer(600, 'y');
  // A 600-character text given directly is cut to 511 characters in the part buffer.
  EXPECT_EQ(extractPartField(0, ";", longer.c_str()), 0);
  EXPECT_EQ(strlen(partPattern()), 511u);
}

TEST_F(FieldParts, FieldSlotsOutsideTheRecordAreEmpty) {
  int more = -1;
  // Slots below 0 or at 513 read as empty text with more 0.
  EXPECT_STREQ(extractPart(-1, 0, ";", &more), "");
  EXPECT_EQ(more, 0);
  EXPECT_STREQ(reverseExtractPart(513, 0, ";", &more), "");
  EXPECT_EQ(more, 0);
}

TEST_F(FieldParts, GetFieldBySelector) {
  struct Case {
    int part, backPart, firstColumn, lastColumn;
    const char* separator;  // null: the label has none
    const char* field;
    const char* value;
    int more;
  };
  // getField prefers part, then backPart, then columns when firstColumn is set, else the whole
  // field. Without a separator the whole field is used even when part is set. Columns 5..6 of
  // "2000;Q1;Jan" are "Q1", with more 0. Any empty result reads as blankLabel.
  const Case cases[] = {
      {1, -1, -1, -1, ";", "2000;Q1;Jan", "Q1", 1},
      {2, -1, -1, -1, ";", "2000;Q1;Jan", "Jan", 0},
      {-1, 0, -1, -1, ";", "2000;Q1;Jan", "Jan", 1},
      {-1, 2, -1, -1, ";", "2000;Q1;Jan", "2000", 0},
      {1, 0, 0, 1, ";", "2000;Q1;Jan", "Q1", 1},  // part wins over the others
      {-1, 1, 0, 1, ";", "2000;Q1;Jan", "Q1", 1}, // then backPart
      {-1, -1, 5, 6, ";", "2000;Q1;Jan", "Q1", 0},
      {-1, -1, -1, -1, ";", "2000;Q1;Jan", "2000;Q1;Jan", 0},
      {1, -1, -1, -1, nullptr, "a;b", "a;b", 0},
      {-1, -1, -1, -1, nullptr, "", "(blank)", 0},
      {0, -1, -1, -1, ";", "", "(blank)", 0},
      {1, -1, -1, -1, ";", "a;;c", "(blank)", 1},
      {-1, 0, -1, -1, ";", "", "(blank)", 0},
      {-1, 0, -1, -1, ";", "a;", "(blank)", 1},
      {-1, -1, 3, 5, ";", "ab", "(blank)", 0},
  };
  for (const Case& c : cases) {
    // Each case takes a new label slot from getNextFree.
    int n = getNextFree();
    AxisLabel& l = axisLabels[n];
    l.field = 7;
    l.part = c.part;
    l.backPart = c.backPart;
    l.firstColumn = c.firstColumn;
    l.lastColumn = c.lastColumn;
    if (c.separator) l.setSeparator(new std::string(c.separator));
    setField(7, c.field);
    int more = -1;
    EXPECT_STREQ(getField(n, &more), c.value) << c.field;
    EXPECT_EQ(more, c.more) << c.field;
  }
}

TEST_F(FieldParts, GetFieldOfALabelWithoutFieldIsBlank) {
  int n = getNextFree();
  int more = -1;
  // A label whose field was never set gives the blank label with more 0.
  EXPECT_STREQ(getField(n, &more), "(blank)");
  EXPECT_EQ(more, 0);
}

// With the splitter told to fill only some rows, the others keep an earlier record's text;
// the category, match and measure readers must not read them. A Debug build asserts.
TEST(FieldPartsDeathTest, StaleFieldsOfAMaskedSplitAreRefused) {
  SettingsScope settingsScope;
#ifdef NDEBUG
  GTEST_SKIP() << "asserts are compiled out";
#else
  // With the threadsafe style, each death test runs the test again in a child process up to the
  // dying statement, so the setup above is redone there before the check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  settingsScope->blankLabel = "(blank)";
  // Being static, the mask starts zeroed. Only row 0 is marked as needed.
  static unsigned char mask[maxInputFields];
  memset(mask, 0, sizeof mask);
  mask[0] = 1;
  // The full split writes rows a, b and c. The masked split of "x\ty\tz" then refills only row 0,
  // so rows 1 and 2 still hold "b" and "c" and count as stale.
  extractInputFields(inputFields, "a\tb\tc", '\t');
  setNeededFields(mask);
  extractNextRecordFields("x\ty\tz", 5, '\t');
  int more = 0;
  // The filled row and the rows past the record read as they are.
  EXPECT_STREQ(currentField(0), "x");
  EXPECT_STREQ(extractPart(0, 0, ";", &more), "x");
  // Rows past the record and negative slots read as empty without asserting.
  EXPECT_STREQ(currentField(7), "");
  EXPECT_STREQ(currentField(-1), "");
  // The match looks for "b" in field 1, one of the stale rows.
  _MatchTree* stale = matchCreateString("b", 1, -1, -1, -1, -1, nullptr);
  Match columns;
  columns.kind = MATCH_COLUMNS;
  // This columns match reads column 0 of field 2, also stale.
  columns.field = 2;
  columns.firstColumn = 0;
  columns.lastColumn = 0;
  struct Case {
    const char* name;
    void (*read)(_MatchTree* tree, Match* m);
  };
  const Case cases[] = {
      {"field", [](_MatchTree*, Match*) { (void)currentField(1); }},
      {"part", [](_MatchTree*, Match*) {
         int m;
         (void)extractPart(2, 0, ";", &m);
       }},
      {"match", [](_MatchTree* t, Match*) { (void)evalMatch(t); }},
      {"target", [](_MatchTree*, Match* m) { (void)matchTarget(m); }},
  };
  for (const Case& c : cases)
    EXPECT_DEATH(c.read(stale, &columns), "inputFieldIsCurrent") << c.name;
  // Marking a row after the split does not make its text current.
  mask[1] = 1;
  EXPECT_DEATH((void)currentField(1), "inputFieldIsCurrent");
  // The next split fills the rows the mask marks now; a split without a mask fills all.
  extractNextRecordFields("p\tq\tr", 5, '\t');
  EXPECT_STREQ(currentField(1), "q");
  EXPECT_EQ(evalMatch(stale), 0);
  EXPECT_DEATH((void)currentField(2), "inputFieldIsCurrent");
  // A null mask makes the next split fill every row. "u\tb\tw" puts "b" in field 1, so the match
  // holds.
  setNeededFields(nullptr);
  extractNextRecordFields("u\tb\tw", 5, '\t');
  EXPECT_STREQ(currentField(2), "w");
  EXPECT_NE(evalMatch(stale), 0);
  matchFree(stale);
#endif
}
