// The CGI front end: the query split and parse, the escaping of echoed request text, and
// the run settings a request makes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/htmlescape.h"
#include "varkel/web/cgianswer.h"
#include "varkel/web/cgifront.h"
#include "varkel/write/coded.h"
#include "varkel/source/datasource.h"
#include "varkel/source/input.h"
#include "varkel/cube/match.h"
#include "varkel/base/options.h"
#include "varkel/run/pipeline.h"
#include "varkel/run/varkel.h"
#include "varkel/base/workbuffers.h"
#include "tests/unit/settingsscope.h"

// Declared for clearRequest, which walks the whole environment to find every W3_ variable.
extern char** environ;

namespace {

// One expected element of a split query: the name lands in cgi_query[0] and the expression in
// cgi_query[1].
struct Element {
  const char* name;
  const char* expression;
};

// The count is never zero and a trailing ';' adds an element: "" gives one empty element, "a=x;"
// gives two, and ";;" gives three. Only the first '=' splits, so "a=b=c" has the expression "b=c".
TEST(SplitQuery, ElementsNamesAndEscapes) {
  struct Case {
    const char* text;
    std::vector<Element> elements;
  };
  const Case cases[] = {
      {"a=x;b=y", {{"a", "x"}, {"b", "y"}}},
      {"a=x\\;y", {{"a", "x;y"}}},
      {"", {{"", ""}}},
      {"a=x;", {{"a", "x"}, {"", ""}}},
      {"x", {{"x", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      // A backslash before anything but ';' stays; a doubled one leaves the ';' free.
      {"a=x\\y", {{"a", "x\\y"}}},
      {"a=x\\\\;b=y", {{"a", "x\\\\"}, {"b", "y"}}},
      {"a\\;b=c", {{"a;b", "c"}}},
      // '=' ends the name and clears the escape: the ';' after it ends the element.
      {"a\\=;b=c", {{"a\\", ""}, {"b", "c"}}},
      {";;", {{"", ""}, {"", ""}, {"", ""}}},
  };
  for (const Case& c : cases) {
    bool complete = false;
    // splitQuery writes into the global cgi_query, so each call replaces what the one before it
    // left.
    int n = splitQuery(c.text, &complete);
    ASSERT_EQ(n, (int)c.elements.size()) << c.text;
    EXPECT_TRUE(complete) << c.text;
    for (int i = 0; i < n; i++) {
      EXPECT_STREQ(cgi_query[0][i], c.elements[i].name) << c.text << " element " << i;
      EXPECT_STREQ(cgi_query[1][i], c.elements[i].expression) << c.text << " element " << i;
    }
  }
}

// Each name or expression holds at most 1023 characters, and the element count stops at 513.
// Either limit clears complete, and the split stops there.
TEST(SplitQuery, StopsAtItsLimitsAndSaysSo) {
  bool complete = true;
  std::string part(1023, 'x');
  EXPECT_EQ(splitQuery(("a=" + part).c_str(), &complete), 1);
  EXPECT_TRUE(complete);  // a part of exactly 1023 characters fits
  EXPECT_EQ(strlen(cgi_query[1][0]), 1023u);

  // "x"*1023 followed by "y" is 1024 characters. The part is cut to 1023, complete is cleared, and
  // ";b=c" is never reached, so the count stays 1.
  EXPECT_EQ(splitQuery(("a=" + part + "y;b=c").c_str(), &complete), 1);
  EXPECT_FALSE(complete);
  EXPECT_EQ(strlen(cgi_query[1][0]), 1023u);

  // Full parts followed by the ';' or '=' that ends them, and more elements.
  EXPECT_EQ(splitQuery(("a=" + part + ";b=c").c_str(), &complete), 2);
  EXPECT_TRUE(complete);
  EXPECT_EQ(strlen(cgi_query[1][0]), 1023u);
  EXPECT_STREQ(cgi_query[1][1], "c");
  // The same 1023-character limit applies to a name ended by '='.
  EXPECT_EQ(splitQuery((part + "=d;b=c").c_str(), &complete), 2);
  EXPECT_TRUE(complete);
  EXPECT_EQ(strlen(cgi_query[0][0]), 1023u);
  EXPECT_STREQ(cgi_query[1][0], "d");
  // The part is 1022 characters, and the escaped ';' makes it exactly 1023. The ';' after that
  // ends the element.
  EXPECT_EQ(splitQuery(("a=" + part.substr(1) + "\\;;b=c").c_str(), &complete), 2);
  EXPECT_TRUE(complete);  // the escaped ';' takes its backslash's place
  EXPECT_EQ(std::string(cgi_query[1][0]), part.substr(1) + ";");

  std::string many;
  for (int i = 0; i < 600; i++) many += "a=b;";
  // There are 600 "a=b;" elements, but only 513 come back. Indices 0 to 511 are full, index 512
  // has an empty name, and complete is false.
  EXPECT_EQ(splitQuery(many.c_str(), &complete), 513);
  EXPECT_FALSE(complete);
  EXPECT_STREQ(cgi_query[0][511], "a");
  EXPECT_STREQ(cgi_query[0][512], "");
}

// An element named null gets flag -1 and no tree. An empty expression gets flag 1 but no tree. The
// first flag past the count stays 0.
TEST(ParseQuery, NullSwitchesOffAndEmptyAcceptsEverything) {
  SettingsScope settingsScope;
  startUp();  // the match buffers
  bool complete;
  int n = splitQuery("null=02f0=L01a;b=02f1=L01b;c=", &complete);
  ASSERT_EQ(n, 3);
  // Resets theQuery so that elements from an earlier test do not remain.
  theQuery = QueryElements();
  // With doDebug at 0, parseQuery prints nothing.
  settingsScope->doDebug = 0;
  parseQuery(n);
  EXPECT_EQ(theQuery.elementCount, 3);
  EXPECT_EQ(theQuery.flag[0], -1);
  EXPECT_EQ(theQuery.tree[0], nullptr);
  EXPECT_EQ(theQuery.flag[1], 1);
  ASSERT_NE(theQuery.tree[1], nullptr);
  EXPECT_EQ(theQuery.flag[2], 1);
  EXPECT_EQ(theQuery.tree[2], nullptr);  // no tree: every record passes
  EXPECT_EQ(theQuery.flag[3], 0);

  // Field 0 holds something unrelated. The tree of element 1 accepts the record when field 1 is
  // "b" and rejects it when field 1 is "c".
  strcpy(inputFields[0], "zz");
  strcpy(inputFields[1], "b");
  EXPECT_TRUE(evalMatch(theQuery.tree[1]));
  strcpy(inputFields[1], "c");
  EXPECT_FALSE(evalMatch(theQuery.tree[1]));
}

// htmlEscapeChar returns a string, and for NUL it gives one NUL character rather than an empty
// string.
TEST(HtmlEscape, OneCharacterAsPrintfWritesIt) {
  EXPECT_EQ(htmlEscapeChar('<'), "&lt;");
  EXPECT_EQ(htmlEscapeChar('a'), "a");
  EXPECT_EQ(htmlEscapeChar('\0'), std::string(1, '\0'));
}

// Leading spaces are skipped and trailing junk ends the number. Empty or non-numeric text gives 0.
// Out-of-range text is held to INT_MAX or INT_MIN rather than wrapping: "99999999999" gives
// 2147483647.
TEST(ClampedInt, ReadsLikeAtoiWithinTheIntRange) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {
      {"101", 101},       {"  7x", 7},          {"-3", -3},
      {"", 0},            {"abc", 0},           {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},      {"99999999999999999999999", 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(clampedInt(c.text), c.value) << c.text;
}

// Runs the front end on a GET request with the query string query, from a fresh start-up;
// returns what it wrote to standard output.
class FrontEnd : public ::testing::Test {
 protected:
  SettingsScope settingsScope;  // first made, last undone
  ProfileSource profile;        // what the last request handed to the build
  bool profileOpened = false;   // whether it was a stream, closed since
  // A test calls run several times, so every global the front end sets is put back to its default
  // first. Standard output is sent to a temporary file while cgiFrontEnd and endAnswer run.
  std::string run(const std::string& query) {
    clearRequest();
    startUp();
    dataType = textData;
    dataFileName = nullptr;
    unrecognisedDataSource = nullptr;
    raw_query = nullptr;
    theQuery = QueryElements();
    tableType = htmlTable;
    dataRangeStart = 0;
    dataRangeEnd = 100;
    settingsScope->highlightField = -1;
    odbcColumns = nullptr;
    settingsScope->skipFirstLine = 0;
    setSeparator('\t');
    setenv("REQUEST_METHOD", "GET", 1);
    setenv("QUERY_STRING", query.c_str(), 1);

    // Flushing before the dup keeps output already buffered from landing in the capture.
    fflush(stdout);
    int saved = dup(1);
    FILE* capture = tmpfile();
    dup2(fileno(capture), 1);
    // endAnswer runs while fd 1 still points at the capture, so whatever it writes is included.
    profile = cgiFrontEnd();
    endAnswer(0);
    // Flushes the stdio buffer into the temporary file before fd 1 is restored; without this the
    // buffered text would reach the real stdout.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    // Only whether a stream came back is kept, and the stream is closed here so no file stays open
    // between runs.
    profileOpened = profile.stream != nullptr;
    if (profile.stream) {
      fclose(profile.stream);
      profile.stream = nullptr;
    }
    rewind(capture);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, capture)) > 0) out.append(buf, n);
    fclose(capture);
    // The front end leaves isCGI set. Clearing it here is why FlagsByPresence sees 0 after a run.
    settingsScope->isCGI = 0;
    return out;
  }

  // Clears the request variables so they do not reach later tests.
  void TearDown() override { clearRequest(); }

  // Removes the request and every W3_ variable an earlier case left.
  static void clearRequest() {
    // Names are collected first and unset afterwards, because unsetenv changes environ while it is
    // being walked.
    std::vector<std::string> names;
    for (char** e = environ; *e; e++)
      if (strncmp(*e, "W3_", 3) == 0) names.push_back(std::string(*e, strcspn(*e, "=")));
    for (const std::string& n : names) unsetenv(n.c_str());
    unsetenv("REQUEST_METHOD");
    unsetenv("QUERY_STRING");
  }
};

// tsv maps to type 1, CSV to 2 and Excel to 3, and each sends a Content-Length of 0 in its header.
// An unknown format such as "word" falls back to HTML (type 0).
TEST_F(FrontEnd, OutputKindAndItsContentType) {
  struct Case {
    const char* format;
    int type;
    const char* contentType;
  };
  const Case cases[] = {
      {"", 0, "Content-type: text/html\n\n"},
      {"&datasourceformat=tsv", 1, "Content-type: text/plain\nContent-Length: 0\n\n"},
      {"&datasourceformat=CSV", 2, "Content-type: text/plain\nContent-Length: 0\n\n"},
      {"&datasourceformat=Excel", 3, "Content-type: application/vnd.ms-excel\nContent-Length: 0\n\n"},
      {"&datasourceformat=word", 0, "Content-type: text/html\n\n"},
  };
  for (const Case& c : cases) {
    std::string out = run(std::string("dataSource=text:d.txt") + c.format);
    EXPECT_EQ(tableType, c.type) << c.format;
    EXPECT_EQ(out, c.contentType) << c.format;
  }
}

// "101-201" sets both ends and "50" sets only the start. "-3-x" gives start 0 and end 3. An end
// past the int range is held to INT_MAX. The separator keeps only the first decoded character:
// ",;" gives ','. An empty separator gives '\0'.
TEST_F(FrontEnd, RangeHighlightAndSeparator) {
  struct Case {
    const char* request;
    int start, end, highlight;
    char sep;
  };
  const Case cases[] = {
      {"", 0, 100, -1, '\t'},
      {"&range=101-201", 101, 201, -1, '\t'},
      {"&range=50", 50, 100, -1, '\t'},
      {"&range=-3-x", 0, 3, -1, '\t'},
      {"&range=1-99999999999", 1, 2147483647, -1, '\t'},
      {"&highlightField=2", 0, 100, 2, '\t'},
      {"&separator=%2C%3B", 0, 100, -1, ','},
      {"&separator=", 0, 100, -1, '\0'},
  };
  for (const Case& c : cases) {
    run(std::string("dataSource=text:d.txt") + c.request);
    EXPECT_EQ(dataRangeStart, c.start) << c.request;
    EXPECT_EQ(dataRangeEnd, c.end) << c.request;
    EXPECT_EQ(settings().highlightField, c.highlight) << c.request;
    EXPECT_EQ(separator, c.sep) << c.request;
  }
}

// A flag is set whenever its name is present. The value is ignored, so "emitAcceptedData=0" still
// gives 1.
TEST_F(FrontEnd, FlagsByPresence) {
  run("dataSource=text:d.txt");
  EXPECT_EQ(settings().emitAcceptedData, 0);
  EXPECT_EQ(settings().emitFormattedData, 0);
  EXPECT_EQ(settings().skipFirstLine, 0);
  EXPECT_EQ(settings().doDebug, 0);
  EXPECT_EQ(settings().isCGI, 0);  // reset by the fixture after the run

  run("dataSource=text:d.txt&emitAcceptedData=0&emitFormattedData&firstfieldnames&"
      "showStats&inhibitProfileExpansion&emitCastanet&emitClassData&emitClassHierarchy");
  EXPECT_EQ(settings().emitAcceptedData, 1);  // the value does not matter
  EXPECT_EQ(settings().emitFormattedData, 1);
  EXPECT_EQ(settings().skipFirstLine, 1);
  EXPECT_EQ(settings().showStats, 1);
  EXPECT_EQ(settings().inhibitProfileExpansion, 1);
  EXPECT_EQ(settings().emitCastanet, 1);
  EXPECT_EQ(settings().emitClassData, 1);
  EXPECT_EQ(settings().emitClassHierarchy, 1);
}

TEST_F(FrontEnd, DataSourceForms) {
  // The '+' at each end is not part of the file name; "text:" selects textData.
  run("dataSource=+text:/data/d.txt+");
  EXPECT_EQ(dataType, textData);
  EXPECT_STREQ(dataFileName, "/data/d.txt");
  EXPECT_EQ(unrecognisedDataSource, nullptr);

  // Of no known form: nothing set, so that the profile's own source applies; the
  // request's text is kept only to name it.
  run("dataSource=+d.txt+");
  EXPECT_EQ(dataFileName, nullptr);
  ASSERT_NE(unrecognisedDataSource, nullptr);
  EXPECT_STREQ(unrecognisedDataSource, "d.txt");
}

// The request text is decoded and then HTML-escaped in the debug lines, so %3C prints as "&lt;",
// while raw_query keeps the plain '<'. Only expression 0 gets a "Parsing" line, and the element
// named null ends with flag -1.
TEST_F(FrontEnd, DebugLinesEscapeTheRequest) {
  std::string out = run("debug=1&dataSource=text:%3Cd%3E&query=a%3D02f0%3DL01%3C%3Bnull%3Dx");
  EXPECT_EQ(settings().doDebug, 1);
  EXPECT_STREQ(settings().debug, "1");
  EXPECT_EQ(out,
            "Content-type: text/html\n\n"
            "dataFile: '&lt;d&gt;'<br>\n"
            "source type is 0<br>\n"
            "raw_query: 'a=02f0=L01&lt;;null=x'<br>\n"
            "<p>Total of 2 query elements.\n"
            "<p>Parsing expression 0 = '02f0=L01&lt;'\n");
  EXPECT_STREQ(raw_query, "a=02f0=L01<;null=x");
  EXPECT_EQ(theQuery.elementCount, 2);
  EXPECT_EQ(theQuery.flag[0], 1);
  EXPECT_EQ(theQuery.flag[1], -1);
}

// With no query parameter, raw_query is null and there are no elements. An empty query gives one
// element with flag 1 and no tree, because splitQuery turns "" into one empty element.
TEST_F(FrontEnd, NoQueryNoElements) {
  run("dataSource=text:d.txt");
  EXPECT_EQ(raw_query, nullptr);
  EXPECT_EQ(theQuery.elementCount, 0);
  run("dataSource=text:d.txt&query=");
  EXPECT_EQ(theQuery.elementCount, 1);
  EXPECT_EQ(theQuery.flag[0], 1);
  EXPECT_EQ(theQuery.tree[0], nullptr);
}

// h0, h1 and so on are read in order until the first missing index, so h3 is never seen. Names are
// cut to 1023 characters: 1100 becomes 1023.
TEST_F(FrontEnd, FieldNamesUpToTheFirstMissing) {
  std::string longName(1100, 'n');
  run("dataSource=text:d.txt&h0=" + longName + "&h1=b&h3=d");
  EXPECT_EQ(std::string(fieldNames[0]), longName.substr(0, 1023));
  EXPECT_STREQ(fieldNames[1], "b");
  EXPECT_STREQ(fieldNames[2], "");
  EXPECT_STREQ(fieldNames[3], "");  // after the missing h2 nothing is read
}

// The list is split on ';' (%3B), empty pieces are dropped, and it ends with a null.
// "Region;;Sales;Units;" gives three columns.
TEST_F(FrontEnd, OdbcColumnsLoseEmptyPieces) {
  run("dataSource=text:d.txt&odbccolumns=Region%3B%3BSales%3BUnits%3B");
  ASSERT_NE(odbcColumns, nullptr);
  EXPECT_STREQ(odbcColumns[0], "Region");
  EXPECT_STREQ(odbcColumns[1], "Sales");
  EXPECT_STREQ(odbcColumns[2], "Units");
  EXPECT_EQ(odbcColumns[3], nullptr);
}

// The directory is the name up to and including its last '/' or '\', so "/tmp/b\c" gives
// "/tmp/b\". A name with neither gives "".
TEST_F(FrontEnd, ProfileNameAndItsDirectory) {
  struct Case {
    const char* profile;
    const char* directory;
  };
  const Case cases[] = {
      {"/tmp/no-such-profile.qv4", "/tmp/"},
      {"no-such-profile.qv4", ""},
      {"cubes\\sales.qv4", "cubes\\"},
      {"/tmp/b\\c", "/tmp/b\\"},
  };
  setenv("VARKEL_CGI_DATA_DIRS", "/", 1);  // every directory open: only the name matters here
  for (const Case& c : cases) {
    std::string out = run(std::string("dataSource=text:d.txt&emitAcceptedData&profile=") + c.profile);
    EXPECT_EQ(settings().profileName, c.profile);
    EXPECT_EQ(settings().wholeProfileName, c.profile);
    EXPECT_EQ(settings().profileDirectory, c.directory) << c.profile;
    // None of them exists: the page says so, and nothing is produced.
    EXPECT_EQ(out, std::string("Content-type: text/html\n\n<p>Couldn't open ") +
                       htmlEscape(c.profile) + " as input file.\n");
    // A profile that cannot be opened clears the emit flags, even though emitAcceptedData was
    // requested.
    EXPECT_EQ(settings().emitAcceptedData, 0);
    EXPECT_EQ(settings().emitFormattedData, 0);
  }
  unsetenv("VARKEL_CGI_DATA_DIRS");
}

TEST_F(FrontEnd, AnOpenableProfileIsOnlyTested) {
  // mkstemp makes a real, empty file under /tmp, which VARKEL_CGI_DATA_DIRS then allows.
  char path[] = "/tmp/cgifront-profile.XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("VARKEL_CGI_DATA_DIRS", "/tmp", 1);
  // The profile is unset right after the run, so it cannot affect the second request below.
  std::string out = run(std::string("dataSource=text:d.txt&profile=") + path);
  unsetenv("VARKEL_CGI_DATA_DIRS");
  EXPECT_EQ(out, "Content-type: text/html\n\n");
  EXPECT_TRUE(profileOpened);
  EXPECT_EQ(settings().emitFormattedData, 1);
  EXPECT_EQ(settings().readProfile, 1);
  unlink(path);

  // wholeprofile passes the profile as text in profile.text instead of opening a file, and it
  // still sets readProfile.
  run("dataSource=text:d.txt&wholeprofile=0411xyz");
  EXPECT_EQ(settings().readProfile, 1);
  ASSERT_NE(profile.text, nullptr);
  EXPECT_STREQ(profile.text, "0411xyz");
}

TEST_F(FrontEnd, ReplacementAlphabet) {
  // "._" plus 26 lowercase, 26 uppercase and 10 digits makes 2+26+26+10 = 64.
  std::string chars = "._";  // 64 characters that need no encoding in a query string
  for (char c = 'z'; c >= 'a'; c--) chars += c;
  for (char c = 'Z'; c >= 'A'; c--) chars += c;
  for (char c = '9'; c >= '0'; c--) chars += c;
  run("dataSource=text:d.txt&chars=" + chars);
  EXPECT_EQ(std::string(outputChars), chars);
}

// Each refusal exits the process: no data source exits with 106, a ten-character charset or one
// holding '-' exits with 1, and an exec: source exits with 1 while VARKEL_CGI_ALLOW_EXEC is unset.
TEST(FrontEndRefusals, EndTheProcess) {
  struct Case {
    const char* request;
    int status;
    const char* stderrPattern;
  };
  const Case cases[] = {
      {"emitAcceptedData", 106, "No data source specified"},
      {"dataSource=text:d.txt&chars=0123456789", 1, "Output charset must have 64 to 255"},
      {"dataSource=text:d.txt&chars=-_zyxwvutsrqponmlkjihgfedcbaZYXWVUTSRQPONMLKJIHGFEDCBA"
       "9876543210",
       1, "holds the sign character '-'"},
      {"dataSource=exec:true", 1, ""},
  };
  for (const Case& c : cases) {
    // EXPECT_EXIT runs the block in a child process with no fixture, so the start-up and request
    // are set inside it. Stdout goes to /dev/null, and only stderr is matched.
    EXPECT_EXIT(
        {
          startUp();
          dataFileName = nullptr;  // no source from an earlier test
          dataType = textData;
          setenv("REQUEST_METHOD", "GET", 1);
          setenv("QUERY_STRING", c.request, 1);
          unsetenv("VARKEL_CGI_ALLOW_EXEC");
          int devnull = open("/dev/null", O_WRONLY);
          dup2(devnull, 1);
          cgiFrontEnd();
          exit(0);
        },
        ::testing::ExitedWithCode(c.status), c.stderrPattern)
        << c.request;
  }
}

}  // namespace
