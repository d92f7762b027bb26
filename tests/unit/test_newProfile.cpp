// The compiled-profile reader: the header, the parameter record in each of its lengths and
// the settings derived from it, the data-source suffix, every node record and tree
// operator, the number formats, and every error exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/preferences.h"
#include "common/profilecodec.h"
#include "common/util.h"
#include "varkel/cube/axislabel.h"
#include "varkel/write/coded.h"
#include "varkel/source/datasource.h"
#include "varkel/cube/date.h"
#include "varkel/source/input.h"
#include "varkel/cube/match.h"
#include "varkel/run/newProfile.h"
#include "varkel/base/options.h"
#include "varkel/run/varkel.h"
#include "varkel/base/workbuffers.h"
#include "tests/unit/settingsscope.h"

using std::string;
using ::testing::ExitedWithCode;

namespace {

::testing::Matcher<const string&> fatalText(int code, const string& message) {
  // Builds the exact text a fatal exit prints: a zero-padded three-digit code, then the message.
  // Code 1 gives "Error 001: " and 110 gives "Error 110: ". Eq makes the whole captured stderr
  // match, not just part of it.
  char prefix[16];
  snprintf(prefix, sizeof prefix, "Error %03d: ", code);
  return ::testing::Eq(string(prefix) + message);
}

// S and L write a short and a long string field through makeString with widths 2 and 4. The byte
// offsets in the error test count on S("A") taking three bytes and S("") two, and the passed-over
// record "902a1xyz|" relies on S("a1") being "02a1".
string S(const string& s) { return makeString(2, s.c_str()); }
string L(const string& s) { return makeString(4, s.c_str()); }

// Zero-padded lowercase hex of a fixed width, as the record writes its numbers. hex(20100, 4) is
// "4e84" and hex(3, 2) is "03". A value wider than the digits is not cut, so hex(300, 2) would
// give three characters and shift every later field.
string hex(int v, int digits) {
  char b[16];
  snprintf(b, sizeof b, "%0*x", digits, v);
  return b;
}

// The forty booleans of a setup block that sets nothing, in table order.
const char* const defaultBooleans = "0000000010000000000010101100001111101001";

// A parameter record as the compiler writes it, with fields to change and a way to end it
// where older compilers did.
struct Params {
  // Forty '0'/'1' characters, one per boolean table row. Tests change single positions by index,
  // such as 13 for hidepiechart.
  string booleans = defaultBooleans;
  // Written as two hex digits. The reader caps it at 10 places, as PageSizeAndDecimalPlaces shows.
  int decimals = 2;
  // Eighteen hex characters, read back two at a time as the nine colour settings in the order the
  // full-record test lists them.
  string colours = "9ecfb29e9ecf5a96ff";
  // Page sizes as four hex digits. 20100 is the default, and the reader shows it as "100%".
  int height = 20100;
  int width = 20100;
  // The eight short strings. Index 0 is the codebase, index 1 the data source read when only four
  // long strings follow, and index 5 the cgi name.
  string shorts[8] = {"..", ";0;\t", "../help/hh_start.htm", "", "", "varkel4.exe",
                      "/cgi-bin/", "pellack4.exe"};
  // Long strings. Index 3 is the description, index 4 the cube expiry and index 5 the data source
  // of records with fourteen of them.
  string longs[14] = {"", "", "", "", "", ";0;\t", "", "", "", "", "", "", "", ""};
  // Only the first longCount entries are written, so a count of 4 leaves out both the expiry and
  // the long copy of the source.
  int longCount = 14;          // long strings written: 4 and 14 are older records
  bool tail = true;            // the booleans and small numbers after the long strings
  // Flags of the second boolean table, written as many as this string holds. The reader takes
  // fewer when the record ends early.
  string newBooleans = "1110000000000";
  // Byte parameters as hex pairs. The first pair sets byteParams[0], so "05" gives 5 and "03"
  // leaves the start-up value 3.
  string bytes = "03000000000000000000";

  // One data source in both places, as the compiler writes it.
  Params& data(const string& d) {
    // Both copies are set, so a test does not depend on which one the reader takes for its record
    // length.
    shorts[1] = d;
    longs[5] = d;
    return *this;
  }
  string text() const {
    // The reader goes by position, so the order here must match it exactly: the '8' tag, booleans,
    // decimals, colours, height, width, then the strings.
    string t = "8" + booleans + hex(decimals, 2) + colours + hex(height, 4) + hex(width, 4);
    for (const string& s : shorts) t += S(s);
    for (int i = 0; i < longCount; i++) t += L(longs[i]);
    // Without the tail the record ends right after the long strings, as older compilers wrote it.
    if (tail) t += newBooleans + bytes;
    // The bar closes the record. The error test's offsets count on the tail and the bar being the
    // last 34 characters: 13 flags, 20 byte digits and the bar.
    return t + "|";
  }
};

// Node records, as the compiler writes them.
string axis(const string& label, const string& code = "01", const string& fn = "") {
  // Axis record: tag "31", then the label, a two-character function code and the function text.
  // Code "01" means no function, and "02" with text attaches it.
  return "31" + S(label) + code + S(fn) + "|";
}
string measures(const string& label, const string& fn = "") {
  // Measures record: the root of the measures tree, with an optional function kept unquoted.
  return "7" + S(label) + S(fn) + "|";
}
// Plain label record. Under the measures root it becomes a counting measure with field -2 and
// format D0N0.
string item(const string& label) { return "9" + S(label) + "|"; }
string matchItem(const string& label, const string& expr, const string& code = "01",
                 const string& fn = "") {
  // Match record: rollup code and function come before the label, then the match expression. An
  // empty expression leaves the label without a match.
  return "61" + code + S(fn) + S(label) + S(expr) + "|";
}
string autobuild(char flag, char type, int first, int last, char sort, const string& field,
                 const string& sep) {
  // Autobuild record: flag, type, first and last as two hex digits each, sort code, field name,
  // separator. Counted from the tag, the first number starts at byte 3, the last at byte 5 and the
  // sort code sits at byte 7, which the error test's offsets use.
  return string("1") + flag + type + hex(first, 2) + hex(last, 2) + sort + S(field) + S(sep) +
         "|";
}
string extract(char flag, char code1, const string& field, const string& label,
               const string& code2) {
  // Extract record: flag, first format code, field, label, second format code. An empty second
  // code is read as -1, which only some first codes accept.
  return string("4") + flag + code1 + S(field) + S(label) + code2 + "|";
}
string computed(const string& label, char code1, const string& fn, const string& code2) {
  // Computed record: label, first format code, formula, second format code. The formula becomes
  // the label's function.
  return "5" + S(label) + code1 + S(fn) + code2 + "|";
}
string dateRecord(const string& field, const string& in, const string& out) {
  // Date record "21C" with field, input pattern, output pattern and two empty strings. The reader
  // turns it into a placeholder label plus a date table entry.
  return "21C" + S(field) + S(in) + S(out) + S("") + S("") + "|";
}

// A whole profile: header, parameter record, the 'C' the compiler writes after it, the
// node records, 'X'.
string profile(const string& nodes, const Params& p = Params()) {
  // Error offsets are counted from just after "0411|", so the 'C' here sits at P and the first
  // node record at P + 1.
  return "0411|" + p.text() + "C" + nodes + "X";
}

// The tree below n: its label, then its children in parentheses.
string render(int n) {
  // -1 ends a link. An empty tree shows as "-", so a profile with no measures renders as "| -".
  if (n == -1) return "-";
  string s = axisLabels[n].label;
  int c = axisLabels[n].child;
  if (c == -1) return s;
  s += "(";
  // Follows the sibling chain from the first child and recurses into each one, giving the tree in
  // pre-order, for example A(a1(a2,a3),a4).
  for (bool first = true; c != -1; c = axisLabels[c].sibling, first = false)
    s += (first ? "" : ",") + render(c);
  return s + ")";
}

// Every axis, then the measures tree.
string model() {
  string s;
  // Axes in axisRootIndex order, each followed by a space, then the measures tree, as in
  // "A(a1(a2,a3),a4) B(b1) | -".
  for (int i = 0; i < numberOfAxes; i++) s += render(axisRootIndex[i]) + " ";
  return s + "| " + render(recordAxisRoot);
}

// The first child of axis a.
AxisLabel& firstItem(int a = 0) { return axisLabels[axisLabels[axisRootIndex[a]].child]; }

// Runs the builder's start-up once and puts back every setting the reader changes.
class ProfileReader : public ::testing::Test {
 protected:
  SettingsScope settingsScope;  // first made, last undone
  ProfileFacts facts;           // what the last profile read says
  // The statics make startUp run only the first time, and copy the tables once before any test has
  // changed them, so the saved copies hold start-up values.
  static void SetUpTestSuite() {
    static bool started = false;
    if (!started) {
      startUp();
      started = true;
    }
    static bool saved = false;
    if (!saved) {
      // The arrays are one longer than their counts, so the row past the last parameter is copied
      // as well. row() stops at a row without a name.
      memcpy(savedB, bParams, sizeof savedB);
      memcpy(savedNb, nbParams, sizeof savedNb);
      memcpy(savedBytes, byteParams, sizeof savedBytes);
      saved = true;
    }
  }
  // Puts back everything a profile read can change. Tests that loop over cases call SetUp again
  // themselves, because gtest runs it only once per TEST_F.
  void SetUp() override {
    memcpy(bParams, savedB, sizeof savedB);
    memcpy(nbParams, savedNb, sizeof savedNb);
    memcpy(byteParams, savedBytes, sizeof savedBytes);
    // With no roots left, render shows "-", and numberOfAxes 0 lets the next read start again at
    // axis 0.
    numberOfAxes = 0;
    for (int& r : axisRootIndex) r = -1;
    recordAxisRoot = -1;
    facts = ProfileFacts();
    // TAB and no CGI are the run's defaults, which the data-source tests expect to survive a
    // profile without a suffix.
    setSeparator('\t');
    settingsScope->isCGI = 0;
    // A source given on the command line, so that profiles need not name a real one.
    dataFileName = const_cast<char*>("command-line");
    // Field names are collected as the reader meets them. Clearing them makes slot numbering start
    // again at 0.
    memset(dataFieldNames, 0, sizeof dataFieldNames);
    // Dates are freed here and in TearDown, and the table, count and last category are reset, so
    // dateIndex numbering starts again at 1.
    freeDate();
    for (Date& d : dateTable) d = Date();
    dateCount = 0;
    dateLastCategory = 0;
    // The name that the header error message quotes.
    settingsScope->profileName = "prof.qv4";
  }
  void TearDown() override { freeDate(); }

  // Start-up copies of the three parameter tables, filled once in SetUpTestSuite and restored
  // before each test.
  static BooleanParam savedB[numBParams + 1];
  static BooleanParam savedNb[numNbParams + 1];
  static ByteParam savedBytes[numByteParams + 1];
};
BooleanParam ProfileReader::savedB[numBParams + 1];
BooleanParam ProfileReader::savedNb[numNbParams + 1];
ByteParam ProfileReader::savedBytes[numByteParams + 1];

// Finds a parameter row by name. An unknown name records a failure and returns the first row, so
// the test goes on without crashing.
BooleanParam& row(BooleanParam* table, const char* name) {
  for (int i = 0; table[i].name; i++)
    if (strcmp(table[i].name, name) == 0) return table[i];
  ADD_FAILURE() << "no row " << name;
  return table[0];
}

}  // namespace

// isValidProfile checks only the prefix: four digits, a bar and the '8' tag of the parameter
// record. Whatever follows, as in "9999|8rest", is not looked at.
TEST(ProfileHeader, FourDigitsBarAndParameterRecord) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"0411|8", true}, {"9999|8rest", true}, {"04a1|8", false}, {"0411|1", false},
      {"041|8", false}, {"0411 8", false},    {"0411|", false},  {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidProfile(c.text), c.valid) << c.text;
}

// Each bad header ends the process with status 1 and exactly this message, quoting the profileName
// set in SetUp.
TEST_F(ProfileReader, BadHeaderIsErrorOneNamingTheProfile) {
  for (const char* text : {"04a1|8", "0411|1", "041", ""})
    EXPECT_EXIT(readNewProfile(text, 0), ExitedWithCode(1),
                fatalText(1, "'prof.qv4' is not a valid qv4 file.\n"))
        << text;
}

// C attaches the next record as a child, N as a sibling, and P climbs one step back. A record that
// follows another with no operator goes below it. Axis records start a new root, and a later
// measures record replaces the measures root.
TEST_F(ProfileReader, TreesFollowTheTreeOperators) {
  struct Case {
    const char* name;
    string nodes;
    const char* want;
  };
  // In "N walks to an existing sibling", P from a2 climbs only to a1, which a2 was attached from,
  // so N finds a2 and a3 follows it. In the newer-compiler case the second record is an axis, so
  // it becomes axis 'a' rather than a sibling of a1.
  const Case cases[] = {
      {"parameters only", "", "| -"},
      {"two axes with nested items",
       axis("A") + "C" + item("a1") + "C" + item("a2") + "N" + item("a3") + "PPN" +
           item("a4") + "PPN" + axis("B") + "C" + item("b1"),
       "A(a1(a2,a3),a4) B(b1) | -"},
      {"empty axis before another", axis("A") + "C" + axis("B") + "C" + item("b1"),
       "A B(b1) | -"},
      {"measures after an axis",
       axis("A") + "C" + item("a1") + "PN" + measures("M") + "C" + item("m1") + "N" +
           item("m2"),
       "A(a1) | M(m1,m2)"},
      {"C enters an existing child", axis("A") + "C" + item("a1") + "PC" + item("a2"),
       "A(a1(a2)) | -"},
      {"N walks to an existing sibling",
       axis("A") + "C" + item("a1") + "N" + item("a2") + "PN" + item("a3"),
       "A(a1,a2,a3) | -"},
      {"a record without operator hangs below the last one",
       axis("A") + "C" + item("a1") + item("a2"), "A(a1(a2)) | -"},
      {"fields of a newer compiler are passed over",
       axis("A") + "C" + "902a1xyz|" + "N" + "31" + S("a") + "0100more|", "A(a1) a | -"},
      {"nothing after X is read", axis("A") + "C" + item("a1") + "X" + "N" + item("zz"),
       "A(a1) | -"},
      {"a later measures record replaces the first",
       axis("A") + "C" + measures("M") + "C" + item("m1") + "PPN" + measures("K") + "C" +
           item("k1"),
       "A | K(k1)"},
      {"nested measures before any axis",
       measures("M") + "C" + item("m1") + "N" + item("m2") + "C" + item("m3"),
       "| M(m1,m2(m3))"},
  };
  // All cases share one fixture, so each one resets the tables and trees first.
  for (const Case& c : cases) {
    SetUp();
    facts = readNewProfile(profile(c.nodes).c_str(), 0);
    EXPECT_EQ(model(), c.want) << c.name;
  }
}

// A text cut short would build a cube without its last axes or with a default measure.
TEST_F(ProfileReader, ATextWithoutXOrItsLastBarIsCutShort) {
  struct Case {
    string end;
    const char* error;
  };
  // The first case stops at a bar with no 'X'. The other two stop inside a record, the last with
  // all of a date record's strings present but no closing bar.
  const Case cases[] = {
      {"902a1|", "without its end mark 'X': it was cut short"},
      {"902a1", "inside a record: it was cut short"},
      {"21C" + S("d") + S("YYYY") + S("Y") + S("") + S(""), "inside a record: it was cut short"},
  };
  for (const Case& c : cases) {
    // Built by hand rather than with profile(), which would add the 'X'.
    string text = "0411|" + Params().text() + "C" + axis("A") + "C" + c.end;
    EXPECT_EXIT(readNewProfile(text.c_str(), 0), ExitedWithCode(110), c.error) << c.end;
  }
}

// backLink holds the label that was current when a record was attached. For a2 that is its earlier
// sibling a1, not the root, which is why one P from a2 lands on a1.
TEST_F(ProfileReader, BackLinksClimbOneAttachStep) {
  readNewProfile(profile(axis("A") + "C" + item("a1") + "N" + item("a2") + "PPN" + axis("B") +
                         "C" + item("b1"))
                     .c_str(),
                 0);
  int a = axisRootIndex[0], b = axisRootIndex[1];
  int a1 = axisLabels[a].child, a2 = axisLabels[a1].sibling;
  EXPECT_EQ(axisLabels[a].backLink, -1);
  EXPECT_EQ(axisLabels[a1].backLink, a);
  EXPECT_EQ(axisLabels[a2].backLink, a1);
  // A root links back to the label current when it was read, but nothing points to it.
  EXPECT_EQ(axisLabels[b].backLink, a);
  EXPECT_EQ(axisLabels[a].sibling, -1);
  EXPECT_EQ(axisLabels[axisLabels[b].child].backLink, b);
}

// Sets every setting away from its default, so each one can be checked in its own place.
TEST_F(ProfileReader, FullRecordSettings) {
  Params p;
  p.booleans[13] = '1';  // hidepiechart
  p.booleans[30] = '0';  // allowviewsourcerecords
  p.booleans[19] = '1';  // deselectonclick
  p.booleans[39] = '0';  // showrowtotals
  p.decimals = 3;
  p.colours = "010203040506070809";
  p.height = 300;
  p.width = 20050;
  p.shorts[0] = "http://x/";
  p.shorts[5] = "cgi.exe";
  p.longs[3] = "Sales by region";
  p.longs[4] = "1234";
  p.newBooleans = "1100000000000";  // exporttosylk false
  p.bytes = "05000000000000000000";
  p.data("text:sales.txt;1;,");
  facts = readNewProfile(profile("", p).c_str(), 0);

  // set is 1 where the read value differs from start-up. grid below is read unchanged and stays 0.
  EXPECT_EQ(row(bParams, "hidepiechart").value, 1);
  EXPECT_EQ(row(bParams, "hidepiechart").set, 1);
  EXPECT_EQ(row(bParams, "allowviewsourcerecords").value, 0);
  // noQuery is expected set when allowviewsourcerecords is read as 0.
  EXPECT_EQ(facts.noQuery, 1);
  EXPECT_EQ(row(bParams, "grid").set, 0);  // read as its default: not set
  EXPECT_EQ(np_decimalpoints, 3);
  EXPECT_EQ(facts.decimalPoints, 3);
  // The multiplier is ten to the power of the places, so 3 gives 1000.
  EXPECT_EQ(facts.decimalMultiplier, 1000);
  const int colours[] = {np_vertRed, np_vertGreen, np_vertBlue, np_horRed, np_horGreen,
                         np_horBlue, np_dataRed,   np_dataGreen, np_dataBlue};
  // The colours "010203040506070809" come back as 1 to 9 in this order.
  for (int i = 0; i < 9; i++) EXPECT_EQ(colours[i], i + 1);
  EXPECT_EQ(np_height, 300);
  EXPECT_EQ(np_width, 20050);
  // Height 300 is at most 19999, so it is shown as the plain number. Width 20050 is above 20000,
  // so it is shown as 50 percent.
  EXPECT_STREQ(lumetraHeight, "300");
  EXPECT_STREQ(lumetraWidth, "50%");
  EXPECT_EQ(np_codebase, "http://x/");
  EXPECT_EQ(facts.codeBase, "http://x/");
  EXPECT_EQ(np_cginame, "cgi.exe");
  EXPECT_EQ(np_helpurl, "../help/hh_start.htm");
  EXPECT_EQ(np_capturename, "pellack4.exe");
  EXPECT_EQ(np_description, "Sales by region");
  EXPECT_EQ(np_cubeexpiry, "1234");
  // The suffix ";1;," is cut from the source and split into the header flag 1 and the separator
  // ','.
  EXPECT_EQ(np_data, "text:sales.txt");
  EXPECT_EQ(separator, ',');
  EXPECT_EQ(facts.skipFirstLine, 1);
  EXPECT_EQ(row(nbParams, "exporttosylk").value, 0);
  EXPECT_EQ(row(nbParams, "exporttosylk").set, 1);
  EXPECT_EQ(row(nbParams, "hformatpriority").set, 0);
  EXPECT_EQ(byteParams[0].value, 5);
  // A full record leaves what older compilers never wrote as it read them.
  EXPECT_EQ(row(bParams, "showrowtotals").value, 0);
  EXPECT_EQ(row(bParams, "showrowtotals").set, 1);
  EXPECT_EQ(row(bParams, "deselectonclick").value, 1);
  EXPECT_EQ(row(bParams, "deselectonclick").set, 1);
  // An empty node list leaves no axes, no measures root and no expansion.
  EXPECT_EQ(numberOfAxes, 0);
  EXPECT_EQ(recordAxisRoot, -1);
  EXPECT_EQ(facts.expandProfile, 0);
}

TEST_F(ProfileReader, ShortRecordsOfOlderCompilers) {
  // Records that end after the 4th or the 14th long string.
  struct Case {
    int longCount;
  };
  const Case cases[] = {{4}, {14}};
  for (const Case& c : cases) {
    SetUp();
    Params p;
    p.longCount = c.longCount;
    // No tail, so the record ends right after the long strings.
    p.tail = false;
    p.booleans[19] = '1';  // deselectonclick, which the short record cannot keep
    p.booleans[39] = '0';  // showrowtotals
    p.longs[4] = "99";
    // Different sources in the two places show which one each record length uses.
    p.shorts[1] = "text:short.txt;0;|";
    p.longs[5] = "text:long.txt;0;|";
    facts = readNewProfile(profile("", p).c_str(), 0);
    // Four long strings end before index 4, so the expiry stays empty and the source comes from
    // the short strings. Fourteen reach both.
    EXPECT_EQ(np_cubeexpiry, c.longCount == 4 ? "" : "99") << c.longCount;
    EXPECT_EQ(np_data, c.longCount == 4 ? "text:short.txt" : "text:long.txt") << c.longCount;
    // These rows end as value 0 and not set, even where the booleans say '1', as for
    // deselectonclick here.
    for (const char* name : {"deselectonclick", "rowsum", "rowaverage", "columnsum",
                             "columnaverage", "drillcontrolnotvisible", "flattendrilling"}) {
      EXPECT_EQ(row(bParams, name).value, 0) << name;
      EXPECT_EQ(row(bParams, name).set, 0) << name;
    }
    // showrowtotals goes back to 1 and unset, although the record wrote '0'.
    EXPECT_EQ(row(bParams, "showrowtotals").value, 1);
    EXPECT_EQ(row(bParams, "showrowtotals").set, 0);
    // The second boolean table stays exactly as start-up left it, since these records have no
    // tail.
    for (int i = 0; i < numNbParams; i++) {
      EXPECT_EQ(nbParams[i].value, ProfileReader::savedNb[i].value) << i;
      EXPECT_EQ(nbParams[i].set, ProfileReader::savedNb[i].set) << i;
    }
    EXPECT_EQ(byteParams[0].value, 3);
  }
}

// A tail with two flags and no bytes: only the flags present are read, and the rest keep their
// start-up values.
TEST_F(ProfileReader, TablesAfterTheLongStringsMayEndEarly) {
  Params p;
  p.newBooleans = "00";
  p.bytes = "";
  facts = readNewProfile(profile("", p).c_str(), 0);
  EXPECT_EQ(nbParams[0].value, 0);
  EXPECT_EQ(nbParams[1].set, 1);
  EXPECT_EQ(nbParams[2].value, 1);  // not in the record: unchanged
  EXPECT_EQ(nbParams[2].set, 0);
  EXPECT_EQ(byteParams[0].value, 3);
  EXPECT_EQ(row(bParams, "deselectonclick").set, 0);
}

TEST_F(ProfileReader, PageSizeAndDecimalPlaces) {
  struct Case {
    int size;
    const char* text;
  };
  // Sizes up to 19999 are kept as plain numbers. From 20000 up, the size minus 20000 is a
  // percentage: 20100 gives "100%", 20000 gives "0%" and 65535 gives "45535%".
  const Case sizes[] = {
      {20100, "100%"}, {19999, "19999"}, {20000, "0%"}, {640, "640"}, {0, "0"}, {65535, "45535%"},
  };
  for (const Case& c : sizes) {
    SetUp();
    Params p;
    p.width = c.size;
    p.height = c.size;
    facts = readNewProfile(profile("", p).c_str(), 0);
    EXPECT_STREQ(lumetraWidth, c.text) << c.size;
    EXPECT_STREQ(lumetraHeight, c.text) << c.size;
  }
  struct Places {
    int read;
    int points;
    long long multiplier;
  };
  // Places above 10 are cut to 10, and the multiplier follows the capped value, so 12 and 255 both
  // give 10 places and ten to the tenth.
  const Places places[] = {
      {0, 0, 1}, {2, 2, 100}, {10, 10, 10000000000LL}, {12, 10, 10000000000LL}, {255, 10, 10000000000LL},
  };
  for (const Places& c : places) {
    SetUp();
    Params p;
    p.decimals = c.read;
    facts = readNewProfile(profile("", p).c_str(), 0);
    EXPECT_EQ(facts.decimalPoints, c.points) << c.read;
    EXPECT_EQ(facts.decimalMultiplier, c.multiplier) << c.read;
  }
}

TEST_F(ProfileReader, DataSourceSuffixIsTakenFromTheEnd) {
  struct Case {
    const char* data;
    const char* source;
    int header;
    char separator;
  };
  // The run starts with -skipfirstline and a TAB: a text without its suffix keeps them.
  const Case cases[] = {
      {"text:d.txt;1;,", "text:d.txt", 1, ','},
      {"exec:sort a;b.txt;0;|", "exec:sort a;b.txt", 0, '|'},
      {"odbc:DSN;select x", "odbc:DSN;select x", 1, '\t'},
      {"none:x;0;,", "none:x;0;,", 1, '\t'},
      {";0;\t", "", 0, '\t'},
      {";1;;", "", 1, ';'},
      {"", "", 1, '\t'},
      {"ab", "ab", 1, '\t'},
      {"text:d.txt", "text:d.txt", 1, '\t'},
      {"text:a;b;c", "text:a;b;c", 1, '\t'},
  };
  // A trailing ";digit;char" is cut from text, exec and typeless sources, so "exec:sort
  // a;b.txt;0;|" keeps its inner ';' and gives header 0 and '|'. A last part of another shape, as
  // in "text:a;b;c", leaves the text whole and the run's defaults. A none: source keeps even a
  // valid suffix.
  for (const Case& c : cases) {
    SetUp();
    facts = readNewProfile(profile("", Params().data(c.data)).c_str(), 1);
    EXPECT_EQ(np_data, c.source) << c.data;
    EXPECT_EQ(facts.skipFirstLine, c.header) << c.data;
    EXPECT_EQ(separator, c.separator) << c.data;
    EXPECT_STREQ(dataFileName, "command-line") << c.data;  // an earlier source wins
  }
}

// With dataFileName cleared, the profile's source is set up by its type. The name is the file for
// text, the command for exec, and the part before ';' for odbc.
TEST_F(ProfileReader, DataSourceOfTheProfileIsSetUp) {
  struct Case {
    const char* data;
    DataType type;
    const char* name;
  };
  const Case cases[] = {
      {"text:d.txt;1;,", textData, "d.txt"},
      {"exec:sort a;b.txt;0;|", execData, "sort a;b.txt"},
      {"odbc:DSN;select x", odbcData, "DSN"},
  };
  for (const Case& c : cases) {
    SetUp();
    dataFileName = nullptr;
    facts = readNewProfile(profile("", Params().data(c.data)).c_str(), 0);
    EXPECT_EQ(dataType, c.type) << c.data;
    ASSERT_NE(dataFileName, nullptr) << c.data;
    EXPECT_STREQ(dataFileName, c.name) << c.data;
  }
}

// The default short string ";0;\t" leaves an empty source, so the data-source module exits with
// 106 naming ''.
TEST_F(ProfileReader, ProfileWithoutSourceLeavesItToTheDataSourceModule) {
  dataFileName = nullptr;
  EXPECT_EXIT(readNewProfile(profile("").c_str(), 0), ExitedWithCode(106),
              fatalText(106, "Could not understand data source ''.\n"));
}

TEST_F(ProfileReader, AutobuildRecords) {
  struct Case {
    const char* name;
    string record;
    int field;
    const char* sep;  // null: none
    int firstColumn, lastColumn, part, backPart, lastPart, multi, sort;
  };
  const Case cases[] = {
      {"whole field", autobuild('1', '0', 0, 0, '0', "f3", ""), 3, nullptr, -1, -1, -1, -1, -1, 0, 0},
      {"whole field ignores a separator", autobuild('1', '0', 0, 0, '2', "f3", "/"), 3, nullptr,
       -1, -1, -1, -1, -1, 0, 2},
      {"columns", autobuild('1', '1', 2, 5, '1', "f4", ""), 4, nullptr, 2, 5, -1, -1, -1, 0, 1},
      {"part", autobuild('1', '1', 1, 0, '0', "f0", "/"), 0, "/", -1, -1, 1, -1, -1, 0, 0},
      {"part from the end", autobuild('5', '1', 2, 0, '4', "f0", "/"), 0, "/", -1, -1, -1, 2, -1,
       0, 4},
      {"fixed part", autobuild('3', '1', 4, 0, '0', "f0", ";"), 0, ";", -1, -1, 4, -1, -1, 0, 0},
      {"multi-level", autobuild('1', '2', 0, 2, '0', "f1", "/"), 1, "/", -1, -1, 0, -1, 2, 1, 0},
      {"multi-level from the end", autobuild('5', '2', 1, 3, '0', "f1", "#"), 1, "#", -1, -1, -1,
       1, 3, 1, 0},
      {"largest part", autobuild('1', '2', 127, 127, '0', "f1", "/"), 1, "/", -1, -1, 127, -1,
       127, 1, 0},
      {"unknown type", autobuild('1', '7', 9, 9, '3', "f2", "/"), 2, "/", -1, -1, -1, -1, -1, 0, 3},
      {"no field name", autobuild('1', '0', 0, 0, '0', "", ""), -1, nullptr, -1, -1, -1, -1, -1,
       0, 0},
  };
  // Type '0' takes the whole field and drops any separator. Type '1' gives columns without a
  // separator and a part with one, and type '2' a multi-level range from part to lastPart. Flag
  // '5' counts from the end into backPart. An unknown type keeps field, separator and sort but
  // sets no range.
  for (const Case& c : cases) {
    SetUp();
    facts = readNewProfile(profile(axis("A") + "C" + c.record).c_str(), 0);
    AxisLabel& l = firstItem();
    // Every autobuild record starts as the none label with no hash.
    EXPECT_EQ(l.label, settings().noneLabel) << c.name;
    EXPECT_EQ(l.field, c.field) << c.name;
    if (c.sep) {
      ASSERT_NE(l.separator(), nullptr) << c.name;
      EXPECT_EQ(*l.separator(), c.sep) << c.name;
    } else {
      EXPECT_EQ(l.separator(), nullptr) << c.name;
    }
    EXPECT_EQ(l.firstColumn, c.firstColumn) << c.name;
    EXPECT_EQ(l.lastColumn, c.lastColumn) << c.name;
    EXPECT_EQ(l.part, c.part) << c.name;
    EXPECT_EQ(l.backPart, c.backPart) << c.name;
    EXPECT_EQ(l.lastPart, c.lastPart) << c.name;
    EXPECT_EQ(int(l.multiLevelExpand), c.multi) << c.name;
    EXPECT_EQ(int(l.sort), c.sort) << c.name;
    EXPECT_EQ(l.hash, nullptr) << c.name;
    // Any autobuild record marks the profile for expansion.
    EXPECT_EQ(facts.expandProfile, 1) << c.name;
  }
}

TEST_F(ProfileReader, DateRecordsBecomePlaceholders) {
  facts = readNewProfile(profile(axis("When") + "C" + dateRecord("f2", "YYYY-MM-DD", "YQM") + "N" +
                         dateRecord("f5", "DD/MM/YYYY", "Y") + "N" + item("after"))
                     .c_str(), 0);
  // Each date record becomes a label named "Date placeholder" in the tree.
  EXPECT_EQ(render(axisRootIndex[0]), "When(Date placeholder,Date placeholder,after)");
  AxisLabel& first = firstItem();
  AxisLabel& second = axisLabels[first.sibling];
  // dateIndex counts from 1 while dateTable counts from 0, so the second record, on f5, is
  // dateIndex 2 and dateTable[1].
  EXPECT_EQ(int(first.dateIndex), 1);
  EXPECT_EQ(int(second.dateIndex), 2);
  EXPECT_EQ(dateTable[1].field, 5);
  EXPECT_EQ(dateLastCategory, 0);
  EXPECT_EQ(facts.expandProfile, 1);
}

// An extract takes its field from "fN". Flag '3', or a field of "f-1", "-1" or none, makes a
// counting measure with field -2, as a plain label does. A computed record has field -1 and its
// formula as function, even when the formula is empty.
TEST_F(ProfileReader, MeasureRecords) {
  struct Case {
    const char* name;
    string record;
    const char* label;
    int field;
    const char* function;  // null: none
    const char* format;    // null: none
  };
  const Case cases[] = {
      {"extract", extract('1', '7', "f7", "Sales", "2"), "Sales", 7, nullptr, "D2N2"},
      {"extract of an older file", extract('1', '1', "f7", "Sales", ""), "Sales", 7, nullptr,
       "D1N3"},
      {"counting flag", extract('3', '8', "f7", "Count", "0"), "Count", -2, nullptr, "D3N0"},
      {"counting f-1", extract('1', '5', "f-1", "Count", "9"), "Count", -2, nullptr, "D0N9"},
      {"counting -1", extract('1', '5', "-1", "Count", "9"), "Count", -2, nullptr, "D0N9"},
      {"counting without field", extract('1', '4', "", "Count", ""), "Count", -2, nullptr,
       "D11N9"},
      {"label record", item("Count"), "Count", -2, nullptr, "D0N0"},
      {"computed", computed("Margin", '5', "Sales*2", "0"), "Margin", -1, "Sales*2", "D0N0"},
      {"computed with an empty function", computed("Plain", '1', "", ""), "Plain", -1, "",
       "D1N3"},
  };
  // Each record sits under a measures root with function "m1", as the first child of
  // recordAxisRoot.
  for (const Case& c : cases) {
    SetUp();
    std::string text = profile(axis("A") + "C" + measures("M", "m1") + "C" + c.record);
    facts = readNewProfile(text.c_str(), 0);
    AxisLabel& l = axisLabels[axisLabels[recordAxisRoot].child];
    EXPECT_EQ(l.label, c.label) << c.name;
    EXPECT_EQ(l.field, c.field) << c.name;
    if (c.function) {
      ASSERT_NE(l.function(), nullptr) << c.name;
      EXPECT_STREQ(l.function(), c.function) << c.name;
    } else {
      EXPECT_EQ(l.function(), nullptr) << c.name;
    }
    ASSERT_NE(l.format(), nullptr) << c.name;
    EXPECT_EQ(*l.format(), c.format) << c.name;
    // Measure records do not mark the profile for expansion.
    EXPECT_EQ(facts.expandProfile, 0) << c.name;
  }
}

// Function code "01" means none. "02" with text keeps the text in single quotes, and "02" with
// empty text gives no function.
TEST_F(ProfileReader, RootAndMatchFunctions) {
  struct Case {
    const char* name;
    string nodes;
    bool root;             // the label looked at is axis 0's root, else its first item
    const char* function;  // null: none
  };
  const Case cases[] = {
      {"axis without function", axis("A"), true, nullptr},
      {"axis with a function", axis("A", "02", "sum.own(all)"), true, "'sum.own(all)'"},
      {"axis function code 2 without text", axis("A", "02", ""), true, nullptr},
      {"match without function", axis("A") + "C" + matchItem("a", "02f1=L01x"), false, nullptr},
      {"match with a function", axis("A") + "C" + matchItem("a", "02f1=L01x", "02", "avg"),
       false, "'avg'"},
  };
  for (const Case& c : cases) {
    SetUp();
    facts = readNewProfile(profile(c.nodes).c_str(), 0);
    AxisLabel& l = c.root ? axisLabels[axisRootIndex[0]] : firstItem();
    if (c.function) {
      ASSERT_NE(l.function(), nullptr) << c.name;
      EXPECT_STREQ(l.function(), c.function) << c.name;
    } else {
      EXPECT_EQ(l.function(), nullptr) << c.name;
    }
  }
}

TEST_F(ProfileReader, MatchRecordsCarryTheirParsedExpression) {
  readNewProfile(
      profile(axis("A") + "C" + matchItem("a", "02f1=L01x") + "N" + matchItem("all", "")).c_str(),
      0);
  AxisLabel& a = firstItem();
  EXPECT_EQ(a.label, "a");
  ASSERT_NE(a.match, nullptr);
  ASSERT_EQ(a.match->type, MATCH_LEAF);
  // The expression "02f1=L01x" parses to a single leaf on field 1 with value "x".
  EXPECT_EQ(a.match->leaf->field, 1);
  EXPECT_STREQ(a.match->leaf->value, "x");
  EXPECT_EQ(axisLabels[a.sibling].match, nullptr);  // an empty expression matches all
}

// The measures root keeps its function unquoted, unlike axis roots. The axis after the measures
// tree still counts, so there are two.
TEST_F(ProfileReader, MeasuresRootKeepsItsFunction) {
  readNewProfile(profile(axis("A") + "C" + measures("Money", "m1") + "C" + axis("B")).c_str(), 0);
  EXPECT_EQ(axisLabels[recordAxisRoot].label, "Money");
  EXPECT_STREQ(axisLabels[recordAxisRoot].function(), "m1");
  EXPECT_EQ(numberOfAxes, 2);
  // A second read in the same test needs the reset first.
  SetUp();
  facts = readNewProfile(profile(axis("A") + "C" + measures("Money")).c_str(), 0);
  EXPECT_EQ(axisLabels[recordAxisRoot].function(), nullptr);
}

// With header flag 0, "fN" names slot N. With flag 1, names are numbered in the order first met,
// so "b", "a", "b" give 0, 1, 0.
TEST_F(ProfileReader, FieldNamesBecomeSlotsUnderTheProfilesHeaderFlag) {
  struct Case {
    const char* data;
    const char* names[3];
    int slots[3];
  };
  const Case cases[] = {
      {"text:d.txt;0;,", {"f7", "f0", "f7"}, {7, 0, 7}},
      {"text:d.txt;1;,", {"b", "a", "b"}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SetUp();
    string nodes = axis("A") + "C";
    for (int i = 0; i < 3; i++)
      nodes += (i ? "N" : "") + autobuild('1', '0', 0, 0, '0', c.names[i], "");
    facts = readNewProfile(profile(nodes, Params().data(c.data)).c_str(), 0);
    int n = axisLabels[axisRootIndex[0]].child;
    for (int i = 0; i < 3; i++, n = axisLabels[n].sibling)
      EXPECT_EQ(axisLabels[n].field, c.slots[i]) << c.data << " " << c.names[i];
  }
}

// A first code of 5 or more gives D equal to that code minus 5, so 7 gives D2 and 63 gives D58.
// Lower codes have fixed forms. A second code of -1 takes the N part from the first code, and any
// other value is the N part itself.
TEST_F(ProfileReader, NumberFormats) {
  struct Case {
    int code1, code2;
    const char* format;
  };
  const Case cases[] = {
      {7, 2, "D2N2"}, {1, -1, "D1N3"}, {3, -1, "D12N9"}, {4, -1, "D11N9"}, {0, -1, "D0N0"},
      {2, -1, "D0N0"}, {8, 0, "D3N0"}, {5, 9, "D0N9"},  {2, 5, "D0N5"},   {63, 63, "D58N63"},
  };
  // One free node, overwritten by each case.
  int n = getNextFree();
  for (const Case& c : cases) {
    string label = "x";
    setNodeFormat(n, c.code1, c.code2, label);
    ASSERT_NE(axisLabels[n].format(), nullptr);
    EXPECT_EQ(*axisLabels[n].format(), c.format) << c.code1 << "," << c.code2;
  }
}

TEST_F(ProfileReader, Errors) {
  struct Case {
    const char* name;
    string text;
    int code;
    string message;
  };
  // Thirty-three axis records joined by 'C'. Each one starts a new root, so the last one passes
  // the 32-axis limit.
  string axes33;
  for (int i = 0; i < 33; i++) axes33 += (i ? "C" : "") + axis("A");
  // A '2' at booleans[5], which is byte 6 after the header, since the '8' tag is byte 0.
  Params badFlag;
  badFlag.booleans[5] = '2';
  Params badNewFlag;
  badNewFlag.newBooleans[0] = 'x';
  // Byte offsets after the header: P is the 'C' after the parameter record; a first item
  // after axis("A") and 'C' starts at P + 12.
  const int P = int(Params().text().size());
  // An autobuild item at P + 12 has its first number at P + 15, its last at P + 17 and its sort
  // code at P + 19. An extract's first format code is at P + 14.
  auto at = [](int byte) { return " at byte " + std::to_string(byte); };
  // axis("A") fills P + 1 to P + 10, so a following 'P' sits at P + 11 and the next operator or
  // record at P + 12.
  const Case cases[] = {
      {"sort code", profile(axis("A") + "C" + autobuild('1', '0', 0, 0, '5', "f1", "")), 110,
       "Unknown sort method 5.\n"},
      {"format without second code", profile(axis("A") + "C" + extract('1', '7', "f1", "x", "")),
       110, "Bad format for node 'x'\n"},
      {"computed format without second code",
       profile(axis("A") + "C" + computed("c", '9', "a", "")), 110, "Bad format for node 'c'\n"},
      {"dimension function", profile(axis("A", "03", "f")), 110,
       "Unknown dimension function 3(f)\n"},
      {"match function", profile(axis("A") + "C" + matchItem("a", "", "00", "")), 110,
       "Unknown match rollup function 0()\n"},
      {"33rd axis", profile(axes33), 110, "More than 32 axes defined.\n"},
      {"item before any root", profile(item("a")), 110,
       "Node record '9'" + at(P + 1) + " has no label to hang from.\n"},
      {"N before any root", profile("N" + axis("A")), 110,
       "Tree operator 'N'" + at(P + 1) + " has no current label.\n"},
      {"P before any root", profile("P"), 110,
       "Tree operator 'P'" + at(P + 1) + " has no current label.\n"},
      {"C after climbing out of the first root", profile(axis("A") + "PC" + item("a")), 110,
       "Tree operator 'C'" + at(P + 12) + " has no current label.\n"},
      {"item after climbing out of the first root", profile(axis("A") + "P" + item("a")), 110,
       "Node record '9'" + at(P + 12) + " has no label to hang from.\n"},
      {"part above 127", profile(axis("A") + "C" + autobuild('1', '1', 128, 0, '0', "f1", "/")),
       110, "Part or column 128" + at(P + 15) + " is too large: at most 127.\n"},
      {"last column above 127",
       profile(axis("A") + "C" + autobuild('1', '1', 1, 255, '0', "f1", "")), 110,
       "Part or column 255" + at(P + 17) + " is too large: at most 127.\n"},
      {"last part above 127",
       profile(axis("A") + "C" + autobuild('1', '2', 1, 200, '0', "f1", "/")), 110,
       "Part or column 200" + at(P + 17) + " is too large: at most 127.\n"},
      {"flag that is no digit", "0411|" + badFlag.text() + "X", 110,
       "Bad flag '2'" + at(6) + ".\n"},
      {"flag after the long strings", "0411|" + badNewFlag.text() + "X", 110,
       "Bad flag 'x'" + at(P - 34) + ".\n"},
      {"format code that is no spibble",
       profile(axis("A") + "C" + extract('1', '#', "f1", "x", "0")), 110,
       "Bad spibble '#'" + at(P + 14) + ".\n"},
      {"sort code that is no spibble",
       profile(axis("A") + "C" + autobuild('1', '0', 0, 0, '#', "f1", "")), 110,
       "Bad spibble '#'" + at(P + 19) + ".\n"},
  };
  // Every case must exit with its code and exactly the prefixed message.
  for (const Case& c : cases)
    EXPECT_EXIT(readNewProfile(c.text.c_str(), 0), ExitedWithCode(c.code),
                fatalText(c.code, c.message))
        << c.name;
}

// An unknown tag exits with status 1 and a bare message, without the "Error" prefix.
TEST_F(ProfileReader, UnknownRecordTypeEndsWithStatusOne) {
  EXPECT_EXIT(readNewProfile(profile(axis("A") + "Q").c_str(), 0), ExitedWithCode(1),
              ::testing::Eq("Unknown node type: Q\n"));
}

TEST_F(ProfileReader, TruncatedTextsEndInsideTheText) {
  // The texts stop inside the booleans, inside the parameter record, inside a label record whose
  // length promises more bytes than follow, and inside an autobuild record after its flag and
  // type.
  const string cut[] = {
      "0411|8" + string(defaultBooleans).substr(0, 20),
      "0411|" + Params().text().substr(0, 60),
      profile(axis("A") + "C" + "9" + "05ab"),
      profile(axis("A") + "C" + "1" + "10"),
  };
  for (const string& text : cut) {
    // Ends exactly where the text ends: no byte past it is looked at.
    string t = text;
    // profile() ends in 'X'. Dropping it leaves the text ending inside the last record.
    if (t.back() == 'X') t.pop_back();
    EXPECT_EXIT(readNewProfile(t.c_str(), 0), ExitedWithCode(110), "^Error 110: ") << t;
  }
}

// With header flag 1, each of 514 distinct names takes a new slot, which is more than the reader
// accepts.
TEST_F(ProfileReader, TooManyFieldNamesAreRefused) {
  string nodes = axis("A") + "C";
  for (int i = 0; i < 514; i++)
    nodes += (i ? "N" : "") + autobuild('1', '0', 0, 0, '0', "n" + std::to_string(i), "");
  EXPECT_EXIT(readNewProfile(profile(nodes, Params().data("text:d.txt;1;,")).c_str(), 0),
              ExitedWithCode(110), "^Error 110: Too many field names");
}

// A profile compiled by tarnwick from the text beside it reads back as that text says.
TEST_F(ProfileReader, CompiledSampleReadsBack) {
  // FIXTURES_DIR comes from the build, and the file is read whole into memory.
  std::ifstream in(FIXTURES_DIR "/newProfile/sample.qv4");
  ASSERT_TRUE(in.good());
  std::stringstream all;
  all << in.rdbuf();
  // Cleared so that the profile's own source, sales.txt, is used.
  dataFileName = nullptr;
  facts = readNewProfile(all.str().c_str(), 0);

  // The second axis holds an autobuild item with an autobuild child, both shown as the none label.
  EXPECT_EQ(model(),
            "Region(North(Oslo,Bergen),South) Product((none)((none))) When(Date placeholder) "
            "| Money(Sales,Count,Margin)");
  EXPECT_EQ(dataType, textData);
  EXPECT_STREQ(dataFileName, "sales.txt");
  EXPECT_EQ(separator, ',');
  EXPECT_EQ(facts.skipFirstLine, 1);
  EXPECT_EQ(facts.decimalPoints, 3);
  EXPECT_STREQ(lumetraWidth, "640");
  EXPECT_STREQ(lumetraHeight, "100%");
  EXPECT_EQ(facts.noQuery, 1);
  EXPECT_EQ(row(bParams, "hidepiechart").set, 1);
  EXPECT_EQ(np_description, "Sales by region");
  EXPECT_EQ(facts.expandProfile, 1);

  // Field slots in the order the profile names them.
  const char* const names[] = {"region", "city", "product", "code", "sold", "amount"};
  // Six names, numbered in first-use order because the source's header flag is 1.
  for (int i = 0; i < 6; i++) EXPECT_STREQ(dataFieldNames[i], names[i]) << i;
  AxisLabel& product = firstItem(1);
  EXPECT_EQ(product.field, 2);
  EXPECT_EQ(int(product.sort), 1);
  AxisLabel& code = axisLabels[product.child];
  EXPECT_EQ(code.field, 3);
  EXPECT_EQ(code.firstColumn, 2);
  EXPECT_EQ(code.lastColumn, 5);
  EXPECT_EQ(int(firstItem(2).dateIndex), 1);
  EXPECT_EQ(dateTable[0].field, 4);

  // Measures in tree order: Sales, then Count, then Margin.
  int sales = axisLabels[recordAxisRoot].child;
  int count = axisLabels[sales].sibling;
  int margin = axisLabels[count].sibling;
  EXPECT_EQ(axisLabels[sales].field, 5);
  EXPECT_EQ(*axisLabels[sales].format(), "D1N3");
  EXPECT_EQ(axisLabels[count].field, -2);
  EXPECT_STREQ(axisLabels[margin].function(), "Sales*2");
  EXPECT_EQ(*axisLabels[margin].format(), "D0N0");
}
