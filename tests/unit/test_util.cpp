// The string helpers and the fatal exit of the shared module.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "common/util.h"

using std::string;

TEST(Decimal, AppendsWhatPrintfWrites) {
  // The list reaches LONG_MIN and LONG_MAX, where negating the lower end would overflow, and each
  // value's digits must still match what snprintf gives for %ld.
  const long values[] = {0, 7, -1, 10, 99, 100, -4096, 123456789, 2147483647, -2147483648L,
                         LONG_MAX, LONG_MIN};
  for (long v : values) {
    // Starting from "f" checks that appendDecimal appends to the string rather than replacing it.
    string out = "f";
    appendDecimal(out, v);
    char want[32];
    snprintf(want, sizeof want, "f%ld", v);
    EXPECT_EQ(out, want);
  }
}

TEST(Trimming, BlanksOnlyNotOtherWhiteSpace) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Only blanks are cut: a tab stays at either end, and a text of blanks only becomes empty.
  const Case cases[] = {
      {"  a b  ", "a b"}, {"\ta ", "\ta"}, {"", ""}, {"   ", ""}, {"x", "x"}, {"a\t", "a\t"},
  };
  for (const Case& c : cases) {
    char buf[32];
    // The literal is copied into a writable buffer before trimSpaces works on it.
    snprintf(buf, sizeof buf, "%s", c.in);
    EXPECT_STREQ(trimSpaces(buf), c.want) << '"' << c.in << '"';
    string s = c.in;
    string copy = trimSpaces(s);
    EXPECT_EQ(copy, c.want);
    EXPECT_EQ(s, c.want);  // the argument itself is trimmed
  }
}

TEST(Trimming, QuotesOnlyWhenBothEndsMatch) {
  struct Case {
    const char* in;
    char q;
    const char* want;
  };
  // A quote is removed only when the first and last characters are both the given one; a single
  // quote counts as both ends and leaves an empty text, and a different quote character leaves the
  // text alone.
  const Case cases[] = {
      {"\"inside\"", '"', "inside"},
      {"\"leading", '"', "\"leading"},
      {"trailing\"", '"', "trailing\""},
      {"\"", '"', ""},
      {"\"\"", '"', ""},
      {"", '"', ""},
      {"'x'", '\'', "x"},
      {"'x'", '"', "'x'"},
  };
  for (const Case& c : cases) {
    char buf[32];
    snprintf(buf, sizeof buf, "%s", c.in);
    EXPECT_STREQ(trimQuotes(buf, c.q), c.want) << c.in;
  }
}

TEST(Comparison, CaseInsensitiveEqualityAndSuffixes) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
    int exact;  // the returned value where it is fixed, else 99
  };
  // A prefix gives -1 whichever side it is on ("abc" against "abcd" and the reverse), so the
  // result is no ordering; for "abc" against "abd" only the inequality is checked.
  const Case cases[] = {
      {"Height", "height", true, 0}, {"abc", "abcd", false, -1}, {"abcd", "abc", false, -1},
      {"", "", true, 0},             {"", "a", false, -1},       {"abc", "abd", false, 99},
  };
  for (const Case& c : cases) {
    int r = strCompare(c.a, c.b);
    EXPECT_EQ(r == 0, c.equal) << c.a << " vs " << c.b;
    if (c.exact != 99) {
      EXPECT_EQ(r, c.exact) << c.a << " vs " << c.b;
    }
  }
  struct Suffix {
    const char* s;
    const char* suffix;
    int want;
  };
  // endsWith matches case-sensitively, counts the empty suffix as a match for any text, and
  // returns 0 for "qv" against "x.qv4".
  const Suffix suffixes[] = {
      {"cube.html", ".html", 1}, {"cube.html", ".HTML", 0}, {"a", "ab", 0},
      {"abc", "", 1},            {"", "", 1},               {"x.qv4", "qv", 0},
  };
  for (const Suffix& c : suffixes) EXPECT_EQ(endsWith(c.s, c.suffix), c.want) << c.s;
}

TEST(Extension, ReplacesAfterTheLastDotAnywhere) {
  struct Case {
    const char* name;
    const char* ext;
    const char* want;
  };
  // The dot searched for is the last in the whole name, even one inside a directory part, so
  // "old.dir/cube" becomes "old.cb4"; a name without a dot gets the extension appended.
  const Case cases[] = {
      {"cube.html", ".cb4", "cube.cb4"},
      {"cube", ".cb4", "cube.cb4"},
      {"old.dir/cube", ".cb4", "old.cb4"},
      {"a.b.qv", ".qv4", "a.b.qv4"},
  };
  for (const Case& c : cases) {
    string name = c.name;
    EXPECT_EQ(changeExt(name, c.ext), c.want);
    EXPECT_EQ(name, c.name);  // argument untouched
  }
}

TEST(FatalDeathTest, WritesTheCodedMessageAndExitsWithTheCode) {
  // The code is printed as three digits after "Error "; the exit status keeps only the low 8 bits,
  // so -1 exits with 255 and 999 with 231 (999 = 3 × 256 + 231).
  EXPECT_EXIT(fatal(2, "Couldn't open %s as input file.\n", "x"), ::testing::ExitedWithCode(2),
              "^Error 002: Couldn't open x as input file.\n$");
  EXPECT_EXIT(fatal(-1, "odbc\n"), ::testing::ExitedWithCode(255), "^Error -01: odbc\n$");
  EXPECT_EXIT(fatal(999, "date\n"), ::testing::ExitedWithCode(231), "^Error 999: date\n$");
}

// tarnwick and qv4toqs4 make no temporary file: their errors must not remove a file of the
// user's that carries a template's name.
TEST(FatalDeathTest, RemovesNoFileBeforeOneIsMade) {
  // The process has no cleanup hook installed, so the fatal call below runs with none.
  EXPECT_EQ(fatalCleanupHook, nullptr);
  char dir[] = "/tmp/utiltestXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // Both files carry names of the builder's temporary-file shape: a three-letter prefix and six
  // more characters.
  string page = string(dir) + "/vrkXXXXXX", cube = string(dir) + "/cb4XXXXXX";
  for (const string& f : {page, cube}) {
    FILE* fp = fopen(f.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    fclose(fp);
  }
  // The child moves into the directory so the files sit in fatal's working directory; a failed
  // chdir exits 1, which cannot pass for 110.
  EXPECT_EXIT(
      {
        if (chdir(dir) != 0) exit(1);
        fatal(110, "kept\n");
      },
      ::testing::ExitedWithCode(110), "kept");
  // Both files must survive the exit.
  EXPECT_EQ(access(page.c_str(), F_OK), 0);
  EXPECT_EQ(access(cube.c_str(), F_OK), 0);
  unlink(page.c_str());
  unlink(cube.c_str());
  rmdir(dir);
}
