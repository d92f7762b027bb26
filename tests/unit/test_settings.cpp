// Page and cube-file settings: the carrier rule, the escaping writers, function items and
// the configuration block written before the trees.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/preferences.h"
#include "varkel/cube/escapes.h"
#include "varkel/source/datasource.h"
#include "varkel/source/input.h"
#include "varkel/source/odbc.h"
#include "varkel/base/options.h"
#include "varkel/write/outfiles.h"
#include "varkel/write/settings.h"
#include "varkel/base/report.h"
#include "varkel/run/varkel.h"
#include "varkel/base/workbuffers.h"
#include "tests/unit/settingsscope.h"

using std::string;

namespace {

// Everything written to a temporary stream so far.
string contents(FILE* f) {
  // Flushes so buffered writes are counted, takes the end offset as the size, then reads from the
  // start. got trims the string if fewer bytes came back.
  fflush(f);
  long end = ftell(f);
  string s(end, '\0');
  rewind(f);
  size_t got = fread(&s[0], 1, end, f);
  s.resize(got);
  // Seeks back to the end so later writes keep appending instead of overwriting what was read.
  fseek(f, 0, SEEK_END);
  return s;
}

// What a writer puts on one stream.
template <class Write>
string written(Write write) {
  // tmpfile's stream is deleted when it is closed, so each call leaves nothing behind.
  FILE* f = tmpfile();
  write(f);
  string s = contents(f);
  fclose(f);
  return s;
}

// A page and a cube file backed by temporary files, with the run flags put back afterwards.
class Carriers : public ::testing::Test {
 protected:
  SettingsScope settingsScope;  // first made, last undone
  void SetUp() override {
    page = tmpfile();
    cube = tmpfile();
    // Points the writers' page and cube-file streams, ofp and cb4, at the temporary files so every
    // line they write can be read back.
    ofp = page;
    cb4 = cube;
    // Each test starts from a cube file being written and no server mode. Cases change these flags
    // only after SetUp.
    settingsScope->emitCB4 = 1;
    settingsScope->serverMode = 0;
  }
  void TearDown() override {
    fclose(page);
    fclose(cube);
    // Cleared so neither global keeps a closed stream for the next test.
    ofp = nullptr;
    cb4 = nullptr;
  }
  string pageText() { return contents(page); }
  string cubeText() { return contents(cube); }

  FILE* page = nullptr;
  FILE* cube = nullptr;
};

}  // namespace

TEST(OutputCarefully, LabelsAreCutValuesAreWhole) {
  // 85 pluses: outputCarefully writes only the first 84 as "%2b" each, while outputEscaped writes
  // all 85.
  string pluses(85, '+');
  string cut;
  for (int i = 0; i < 84; i++) cut += "%2b";
  EXPECT_EQ(written([&](FILE* f) { outputCarefully(pluses.c_str(), f); }), cut);
  EXPECT_EQ(written([&](FILE* f) { outputEscaped(pluses.c_str(), f); }), cut + "%2b");
  // A backslash is doubled before escaping, so "a\;b" becomes a, %5c%5c, %3b, b.
  EXPECT_EQ(written([](FILE* f) { outputCarefully("a\\;b", f); }), "a%5c%5c%3bb");
  // A captureless lambda converts to a plain function pointer, so both writers run through the
  // same null and empty checks.
  void (*writers[])(const char*, FILE*) = {outputCarefully,
                                            [](const char* t, FILE* f) { outputEscaped(t, f); }};
  for (auto write : writers) {
    // A null or empty text writes nothing at all, not even an empty escape.
    EXPECT_EQ(written([&](FILE* f) { write(nullptr, f); }), "");
    EXPECT_EQ(written([&](FILE* f) { write("", f); }), "");
  }
}

TEST(UrlEscapes, EveryByteAsTwoLowerCaseHexDigits) {
  // Every byte is escaped, letters and blanks included, as two lower-case hex digits, and 0xff
  // stays one byte.
  EXPECT_EQ(written([](FILE* f) { url_char('\xff', f); }), "%ff");
  EXPECT_EQ(written([](FILE* f) { url_char('\n', f); }), "%0a");
  EXPECT_EQ(written([](FILE* f) { url_string("A z", f); }), "%41%20%7a");
  EXPECT_EQ(url_encode("A;\x80"), "%41%3b%80");
  EXPECT_EQ(url_encode(""), "");
}

TEST(HtmlCell, EntitiesForAngleBracketsAndBlanks) {
  struct Case {
    const char* text;
    const char* want;
  };
  // Angle brackets become entities, blanks and tabs each become &nbsp;, an ampersand becomes
  // &amp;, and quotes are left alone.
  const Case cases[] = {
      {"<b>", "&lt;b&gt;"},
      {"a b\tc", "a&nbsp;b&nbsp;c"},
      {"&\"'", "&amp;\"'"},
      {"R&amp;D", "R&amp;amp;D"},  // the data's own text, not the entity it spells
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(written([&](FILE* f) { outputHTMLString(c.text, f); }), c.want) << c.text;
  EXPECT_EQ(written([](FILE* f) { outputHTMLString(nullptr, f); }), "");
}

TEST(FunctionItem, AggregatorsFieldNamesAndExpressions) {
  // Names two fields so texts equal to a field name are quoted in the compute form, while "f33",
  // which names no field, stays bare.
  nameField(3, "f3");
  nameField(512, "Sales Amount");
  struct Case {
    const char* text;
    const char* want;
  };
  // A known aggregator followed by a dot is written as function=. Any other text is written as
  // compute=(...), except "Old style sum", which writes nothing.
  const Case cases[] = {
      {"sum.x", ";function=sum.x"},
      {"oneof.a.b", ";function=oneof.a.b"},
      {"constant.5", ";function=constant.5"},
      {"divconst.2", ";function=divconst.2"},
      {"f3", ";compute=('f3')"},
      {"Sales Amount", ";compute=('Sales Amount')"},
      {"f33", ";compute=(f33)"},
      {"a+b", ";compute=(a+b)"},
      {"'x'", ";compute=('x')"},  // already quoted: kept as it stands
      {"summary", ";compute=(summary)"},  // "sum" without its dot is no aggregator
      {"Old style sum", ""},
      {"", ";compute=('')"},  // an empty text equals the unnamed columns' empty names
  };
  for (const Case& c : cases)
    EXPECT_EQ(written([&](FILE* f) { outputFunction(f, c.text); }), c.want) << c.text;
  EXPECT_EQ(written([](FILE* f) { outputFunction(f, nullptr); }), "");
  // Names are cleared again so later tests see these fields unnamed.
  nameField(3, "");
  nameField(512, "");
}

TEST_F(Carriers, RulePicksCubeFilePageOrBoth) {
  struct Case {
    int emit;
    bool both;
    bool pageOpen, cubeOpen;
    bool toCube, toPage;
  };
  // Columns are emit, both, page open, cube open, then whether the cube file and the page get the
  // line. For example, {1, true, false, true} has no page stream, so only the cube file gets
  // "grid=true". With emit 0 the page gets the tag whether or not both is set.
  const Case cases[] = {
      {1, false, true, true, true, false},  {1, true, true, true, true, true},
      {0, false, true, true, false, true},  {0, true, true, true, false, true},
      {1, true, false, true, true, false},  {1, true, true, false, false, true},
      {0, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    // A fresh pair of empty files and default flags for each case, so one case's output never
    // shows in the next.
    TearDown();
    SetUp();
    settingsScope->emitCB4 = c.emit;
    ofp = c.pageOpen ? page : nullptr;
    cb4 = c.cubeOpen ? cube : nullptr;
    outputParam("grid", "true", c.both);
    EXPECT_EQ(cubeText(), c.toCube ? "grid=true\n" : "")
        << c.emit << c.both << c.pageOpen << c.cubeOpen;
    EXPECT_EQ(pageText(), c.toPage ? "<param name=\"grid\" value=\"true\">\n" : "")
        << c.emit << c.both << c.pageOpen << c.cubeOpen;
  }
}

TEST_F(Carriers, WithoutCubeFileTheSharedStreamGetsOnlyParamTags) {
  settingsScope->emitCB4 = 0;
  cb4 = ofp;  // no cube file: cb4 is the page stream
  // A false both still reaches the page here, as a tag, because the shared stream is the page.
  outputParam("grid", "true", false);
  EXPECT_EQ(pageText(), "<param name=\"grid\" value=\"true\">\n");
}

TEST_F(Carriers, EmptyValuesOnlyInTheTextForm) {
  // The C-string form writes the empty value to both carriers. The std::string form with an empty
  // value writes nothing to either, so no runcode line appears.
  outputParam("helpurl", "", true);
  outputParam(string("runcode"), string(), true);
  EXPECT_EQ(cubeText(), "helpurl=\n");
  EXPECT_EQ(pageText(), "<param name=\"helpurl\" value=\"\">\n");
}

TEST_F(Carriers, PageValuesCarryMarkupAsEntitiesTheCubeFileAsBytes) {
  const char* hostile = "\"><script>a&b</script>";
  // On the page the quote, angle brackets and ampersand become entities so the value cannot close
  // the tag. The cube file gets the same bytes unchanged.
  outputParam("description", hostile, true);
  EXPECT_EQ(cubeText(), string("description=") + hostile + "\n");
  EXPECT_EQ(pageText(),
            "<param name=\"description\" value=\"&quot;&gt;&lt;script&gt;a&amp;b&lt;/script&gt;"
            "\">\n");
}

TEST_F(Carriers, ValuesWrittenPieceByPieceAreEscapedOnlyOnThePage) {
  for (FILE* stream : {page, cube}) {
    // PageValue's out() stream escapes what is written to it only when it wraps the page, as the
    // two results below show for fputs and fprintf alike.
    PageValue value(stream);
    fputs("<a", value.out());
    fprintf(value.out(), "&%d\"", 5);
  }
  EXPECT_EQ(pageText(), "&lt;a&amp;5&quot;");
  EXPECT_EQ(cubeText(), "<a&5\"");
  // A cube request answers with one stream for both: it is the page.
  cb4 = ofp;
  // With cb4 and ofp the same stream, the name=value line goes to the page and its value is
  // escaped.
  outputParam("x", "<", false);
  EXPECT_EQ(pageText(), "&lt;a&amp;5&quot;x=&lt;\n");
}

namespace {

// Carriers plus a profile's settings: tables and np_ strings put back afterwards.
class ProfileSettings : public Carriers {
 protected:
  void SetUp() override {
    Carriers::SetUp();
    // Each table is copied with one entry more than its count, and TearDown copies the same spans
    // back, so a test may change any row.
    std::copy(bParams, bParams + numBParams + 1, b);
    std::copy(nbParams, nbParams + numNbParams + 1, nb);
    std::copy(byteParams, byteParams + numByteParams + 1, by);
    std::copy(sParams, sParams + numSParams + 1, sp);
    std::copy(lsParams, lsParams + numLsParams + 1, lsp);
    // The eleven np_ strings and nine colour values are saved by pointer. The colours are then set
    // to 1 to 9, which the tests expect as "(1,2,3)", "(4,5,6)" and "(7,8,9)".
    for (int i = 0; i < 11; i++) savedStrings[i] = *strings()[i];
    for (int i = 0; i < 9; i++) savedColours[i] = *colours()[i];
    for (int i = 0; i < 9; i++) *colours()[i] = i + 1;
  }
  void TearDown() override {
    std::copy(b, b + numBParams + 1, bParams);
    std::copy(nb, nb + numNbParams + 1, nbParams);
    std::copy(by, by + numByteParams + 1, byteParams);
    std::copy(sp, sp + numSParams + 1, sParams);
    std::copy(lsp, lsp + numLsParams + 1, lsParams);
    for (int i = 0; i < 11; i++) *strings()[i] = savedStrings[i];
    for (int i = 0; i < 9; i++) *colours()[i] = savedColours[i];
    Carriers::TearDown();
  }
  static string* const* strings() {
    // The order is fixed. Applet::SetUp clears all eleven strings through this table.
    static string* const s[11] = {&np_helpurl,  &np_runcode,     &np_windowname, &np_initialview,
                                  &np_whatif,   &np_cginame,     &np_cgiroot,    &np_capturename,
                                  &np_reports,  &np_description, &np_cubeexpiry};
    return s;
  }
  static int* const* colours() {
    static int* const c[9] = {&np_vertRed, &np_vertGreen, &np_vertBlue, &np_horRed, &np_horGreen,
                              &np_horBlue, &np_dataRed,   &np_dataGreen, &np_dataBlue};
    return c;
  }

 private:
  // Arrays sized like the global tables they back up.
  BooleanParam b[numBParams + 1], nb[numNbParams + 1];
  ByteParam by[numByteParams + 1];
  StringParam sp[numSParams + 1], lsp[numLsParams + 1];
  string savedStrings[11];
  int savedColours[9];
};

// The param tag form of a cube-file text of name=value lines.
string asParamTags(const string& lines) {
  // Expects every line to hold an '=' and end in '\n'. Each line becomes one tag, so "a=b\n" gives
  // <param name="a" value="b">.
  string out;
  size_t pos = 0;
  while (pos < lines.size()) {
    size_t eq = lines.find('=', pos), nl = lines.find('\n', pos);
    out += "<param name=\"" + lines.substr(pos, eq - pos) + "\" value=\"" +
           lines.substr(eq + 1, nl - eq - 1) + "\">\n";
    pos = nl + 1;
  }
  return out;
}

}  // namespace

TEST_F(ProfileSettings, PassthroughWritesSetRowsStringsAndColoursInOrder) {
  bParams[22].value = 0;  // grid
  bParams[22].set = 1;
  bParams[8].set = 1;     // allownavigation: never written
  nbParams[2].value = 0;  // exporttosylk
  nbParams[2].set = 1;
  nbParams[5].set = 1;    // a reserved row: never written
  byteParams[3].set = 1;  // reserved too
  np_helpurl = "help.htm";
  np_windowname = "w";
  np_cginame = "c.exe";
  np_reports = "0001r";
  np_description = "";
  np_cubeexpiry = "123000";
  // Empty strings, description included, produce no line, so none appears among the expected
  // lines.
  np_runcode = np_initialview = np_whatif = np_cgiroot = np_capturename = "";

  // grid and exporttosylk come out false from the rows set above. allowviewsourcerecords and
  // pieminimum come from the tables' existing values, since this test does not set them.
  const string cubeLines =
      "grid=false\n"
      "allowviewsourcerecords=true\n"
      "exporttosylk=false\n"
      "pieminimum=3\n"
      "helpurl=help.htm\n"
      "windowname=w\n"
      "cginame=c.exe\n"
      "reports=0001r\n"
      "cubeexpiry=123000\n"
      "verticalcolor=(1,2,3)\n"
      "horizontalcolor=(4,5,6)\n"
      "datacolor=(7,8,9)\n";
  outputPassthroughParameters(false);
  EXPECT_EQ(cubeText(), cubeLines);
  // Outside server mode the page gets tags only for cginame and reports. Every other setting goes
  // to the cube file alone.
  EXPECT_EQ(pageText(), asParamTags("cginame=c.exe\nreports=0001r\n"));

  // Resetting restores the tables and strings, so the second run has to set the same rows again.
  TearDown();
  SetUp();
  bParams[22].value = 0;
  bParams[22].set = 1;
  nbParams[2].value = 0;
  nbParams[2].set = 1;
  np_helpurl = "help.htm";
  np_windowname = "w";
  np_cginame = "c.exe";
  np_reports = "0001r";
  np_cubeexpiry = "123000";
  np_runcode = np_initialview = np_whatif = np_cgiroot = np_capturename = np_description = "";
  outputPassthroughParameters(true);  // server mode: both carriers, same values
  EXPECT_EQ(cubeText(), cubeLines);
  EXPECT_EQ(pageText(), asParamTags(cubeLines));
}

namespace {

// outputApplet's inputs from the driver, set for one page and put back afterwards.
class Applet : public ProfileSettings {
 protected:
  void SetUp() override {
    ProfileSettings::SetUp();
    // Saves the pointers and the separator by value and cb4FileName as a copy, since SetUp
    // overwrites all of them.
    saved = {lumetraWidth, lumetraHeight, separator, string(cb4FileName)};
    // The width and height globals now point at the fixture's buffers. "100%%" in snprintf writes
    // "100%", which the applet tag shows as width=100% height=480.
    lumetraWidth = widthText;
    lumetraHeight = heightText;
    snprintf(widthText, sizeof widthText, "100%%");
    snprintf(heightText, sizeof heightText, "480");
    settingsScope.facts().codeBase.clear();
    settingsScope->emitProfile = 0;
    setSeparator('\t');
    settingsScope.facts().decimalPoints = 2;
    settingsScope.facts().skipFirstLine = 0;
    snprintf(cb4FileName, sizeof cb4FileName, "out/cube.cb4");
    // All profile strings start empty, so only the ones a test sets produce lines.
    for (int i = 0; i < 11; i++) strings()[i]->clear();
  }
  void TearDown() override {
    lumetraWidth = saved.width;
    lumetraHeight = saved.height;
    setSeparator(saved.separator);
    snprintf(cb4FileName, sizeof cb4FileName, "%s", saved.cb4.c_str());
    ProfileSettings::TearDown();
  }
  // Text with the builddate setting's value (the time of the run) replaced by "T".
  static string withoutTime(string text) {
    // Each form's value runs up to the next newline or quote. Requiring more than ten characters
    // catches an empty or truncated time before it is replaced.
    for (const char* head : {"builddate=", "<param name=\"builddate\" value=\""}) {
      size_t p = text.find(head);
      if (p == string::npos) continue;
      p += strlen(head);
      size_t end = text.find_first_of("\n\"", p);
      EXPECT_GT(end, p + 10) << "builddate value too short";
      text.replace(p, end - p, "T");
    }
    return text;
  }

  char widthText[256], heightText[256];
  struct {
    char* width;
    char* height;
    char separator;
    string cb4;
  } saved;
};

// The createversion line that both carriers start with, built from the program's version, build
// number and build date.
const string versionLine =
    string("createversion=") + programVersion + " (" + buildNumber + " " + buildDate + ")\n";

// The default applet tag head, used when no profile and no code base are set.
const char* const viewerHead =
    "\n<!-- lmt applet tag -->\n"
    "\n<applet code=\"com.zv.lmt.root.class\" archive=\"lmt.jar\" width=100% height=480>\n"
    "<!-- IE 4.0 -->\n"
    "<param name=\"cabinets\" value=\"lmt.cab\">\n"
    "<!-- IE 3.0 -->\n"
    "<param name=\"cabbase\" value=\"lmt.cab\">\n"
    "\n<!-- Configuration parameters -->\n";

}  // namespace

TEST_F(Applet, DefaultCarriersPutOnlyThePageSettingsOnThePage) {
  np_cginame = "varkel4.exe";
  np_helpurl = "h.htm";
  outputApplet(ofp);
  EXPECT_EQ(pageText(), viewerHead + asParamTags(versionLine) +
                            "<param name=\"cb4file\" value=\"cube.cb4\">\n" +
                            asParamTags("cginame=varkel4.exe\n"));
  // The cube file gets builddate, decimalpoints and firstfieldnames as well; skipFirstLine 0 gives
  // false. The page gets only the version, the base name of "out/cube.cb4" and cginame, not
  // helpurl.
  EXPECT_EQ(withoutTime(cubeText()),
            versionLine +
                "builddate=T\n"
                "allowviewsourcerecords=true\n"
                "pieminimum=3\n"
                "helpurl=h.htm\n"
                "cginame=varkel4.exe\n"
                "verticalcolor=(1,2,3)\n"
                "horizontalcolor=(4,5,6)\n"
                "datacolor=(7,8,9)\n"
                "decimalpoints=2\n"
                "firstfieldnames=false\n");
}

TEST_F(Applet, ServerModeWritesEveryRuleSettingToBothCarriers) {
  // In server mode the ',' separator and firstfieldnames=true appear on both carriers, and the
  // page also gets builddate.
  settingsScope->serverMode = 1;
  setSeparator(',');
  settingsScope.facts().skipFirstLine = 1;
  outputApplet(ofp);
  const string rule =
      "separator=,\n"
      "allowviewsourcerecords=true\n"
      "pieminimum=3\n"
      "verticalcolor=(1,2,3)\n"
      "horizontalcolor=(4,5,6)\n"
      "datacolor=(7,8,9)\n"
      "decimalpoints=2\n"
      "firstfieldnames=true\n";
  EXPECT_EQ(withoutTime(cubeText()), versionLine + "builddate=T\n" + rule);
  EXPECT_EQ(withoutTime(pageText()), viewerHead + asParamTags(versionLine + "builddate=T\n") +
                                         "<param name=\"cb4file\" value=\"cube.cb4\">\n" +
                                         asParamTags(rule));
}

TEST_F(Applet, WithoutCubeFileThePageCarriesEverything) {
  settingsScope->emitCB4 = 0;
  cb4 = ofp;
  outputApplet(ofp);
  string page = withoutTime(pageText());
  // With no cube file no cb4file tag is written, and the settings appear only as tags, never as
  // bare name=value lines.
  EXPECT_EQ(page.find("cb4file"), string::npos);
  EXPECT_NE(page.find(asParamTags("decimalpoints=2\nfirstfieldnames=false\n")), string::npos);
  EXPECT_EQ(page.find("decimalpoints=2\n"), string::npos);  // no cube-file lines at all
}

TEST_F(Applet, CubeOnlyRunsWriteNoTagLines) {
  // A null page stream writes no tags, yet the cube file still starts with the version line.
  ofp = nullptr;
  outputApplet(nullptr);
  EXPECT_EQ(pageText(), "");
  EXPECT_EQ(cubeText().rfind(versionLine, 0), 0u);
}

TEST_F(Applet, AppletTagFormsAndCubeFileBaseName) {
  struct Case {
    int profile;
    const char* codeBase;
    const char* cube;
    const char* tag;
    const char* cb4file;
  };
  // The profile picks the applet code and archive, and a non-empty code base adds a codebase
  // attribute. The expected cb4file values show the cut: "dir/x.cb4" loses its directory, while
  // "out\cubes/x.cb4" keeps "cubes/x.cb4".
  const Case cases[] = {
      {0, "..", "dir/x.cb4",
       "\n<!-- lmt applet tag -->\n\n<applet codebase=\"..\" code=\"com.zv.lmt.root.class\" "
       "archive=\"lmt.jar\" width=100% height=480>\n",
       "x.cb4"},
      {1, "", "out\\cubes/x.cb4",
       "\n<!-- Ostravin applet tag -->\n\n<applet code=\"Ostravin.class\" "
       "archive=\"ostravin.jar\" width=100% height=480>\n",
       "cubes/x.cb4"},
      {1, "/jc", "x.cb4",
       "\n<!-- Ostravin applet tag -->\n\n<applet codebase=\"/jc\" code=\"Ostravin.class\" "
       "archive=\"ostravin.jar\" width=100% height=480>\n",
       "x.cb4"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    settingsScope->emitProfile = c.profile;
    settingsScope.facts().codeBase = c.codeBase;
    snprintf(cb4FileName, sizeof cb4FileName, "%s", c.cube);
    outputApplet(ofp);
    string page = pageText();
    EXPECT_EQ(page.rfind(c.tag, 0), 0u) << page;
    EXPECT_NE(page.find(string("<param name=\"cb4file\" value=\"") + c.cb4file + "\">\n"),
              string::npos)
        << c.cube;
  }
}

TEST_F(Applet, ParamOverridesOfStringSettingsReachBothCarriers) {
  settingsScope.facts().codeBase = "..";  // the profile's code base
  np_helpurl = "profile.htm";
  np_cginame = "varkel4.exe";
  // setStringParameter's codebase wins over the profile's "..", and its helpurl replaces
  // "profile.htm", which must appear nowhere in the cube file.
  setStringParameter("codebase", "/java");
  setStringParameter("helpurl", "override.htm");
  setStringParameter("cginame", "varkel.cgi");
  setStringParameter("whatif", "w2");
  outputApplet(ofp);
  string page = pageText(), cube = cubeText();
  EXPECT_NE(page.find("<applet codebase=\"/java\" code=\"com.zv.lmt.root.class\""), string::npos);
  EXPECT_NE(cube.find("helpurl=override.htm\n"), string::npos);
  EXPECT_NE(cube.find("whatif=w2\n"), string::npos);
  EXPECT_NE(cube.find("cginame=varkel4.cgi\n"), string::npos);
  EXPECT_NE(page.find(asParamTags("cginame=varkel4.cgi\n")), string::npos);
  EXPECT_EQ(cube.find("profile.htm"), string::npos);
}

namespace {

// The data-source globals of one run, put back afterwards.
class DataSourceSettings : public Applet {
 protected:
  void SetUp() override {
    Applet::SetUp();
    // Keeps the source globals and points the three ODBC strings at a writable empty buffer, so
    // each case starts with no credentials and no select.
    kept = {dataType, dataFileName, odbcUser, odbcPassword, odbcSelect};
    settingsScope->dataName = nullptr;
    dataFileName = nullptr;
    odbcUser = odbcPassword = odbcSelect = empty;
  }
  void TearDown() override {
    dataType = kept.type;
    dataFileName = kept.file;
    odbcUser = kept.user;
    odbcPassword = kept.password;
    odbcSelect = kept.select;
    Applet::TearDown();
  }
  // The value of the first cube-file line of name, or "(none)".
  string cubeSetting(const char* name) {
    // A newline is put before the text and the name so only a whole line's name matches, the first
    // line included.
    string cube = "\n" + cubeText(), head = "\n" + string(name) + "=";
    size_t p = cube.find(head);
    if (p == string::npos) return "(none)";
    p += head.size();
    return cube.substr(p, cube.find('\n', p) - p);
  }

  char empty[1] = "";
  struct {
    DataType type;
    char *file, *user, *password, *select;
  } kept;
};

// Bytes of a text of %XX escapes.
string urlBytes(const string& encoded) {
  string out;
  // Reads each three-character "%XX" group as one byte in base 16. Anything after the last whole
  // group is ignored.
  for (size_t i = 0; i + 3 <= encoded.size(); i += 3)
    out += char(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
  return out;
}

// A credential from the rawdata value, as its reader gets it back.
string unscramble(const string& encoded) {
  string bytes = urlBytes(encoded);
  // Applies XOR with credentialKey, cycling every 50 bytes, to each byte in turn.
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] ^= credentialKey[i % 50];
  return bytes;
}

}  // namespace

TEST_F(DataSourceSettings, RawDataByKindOfSource) {
  char file[] = "sales.txt", command[] = "cat x",
       url[] = "http://h/x", name[] = "text:given";
  struct Case {
    const char* what;
    char* dataName;
    DataType type;
    char* file;
    const char* want;
  };
  // A given data name is written as it stands, whatever the type. A text file gets "text:" and the
  // profile directory before it, a command gets "exec:", a URL is written as is, and no file
  // writes no rawdata line.
  const Case cases[] = {
      {"data name wins", name, urlData, url, "text:given"},
      {"text file", nullptr, textData, file, "text:/data/sales.txt"},
      {"command", nullptr, execData, command, "exec:cat x"},
      {"url", nullptr, urlData, url, "http://h/x"},
      {"no source", nullptr, textData, nullptr, "(none)"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    settingsScope->dataName = c.dataName;
    settingsScope->profileDirectory = "/data/";
    dataType = c.type;
    dataFileName = c.file;
    resolveDataFileName();
    outputApplet(ofp);
    EXPECT_EQ(cubeSetting("rawdata"), c.want) << c.what;
    EXPECT_EQ(cubeSetting("odbccolumns"), "(none)") << c.what;
    EXPECT_EQ(pageText().find("rawdata"), string::npos) << c.what;  // rule, no server mode
  }
}

TEST_F(DataSourceSettings, OdbcSourceCarriesScrambledCredentialsAndOneLineSelect) {
  char dsn[] = "sales", user[] = "scott", password[] = "ti\"ger",
       select[] = "select \"a\"\nfrom t\nwhere x=1";
  // Without credentials rawdata is just "odbc:" and the DSN, the ',' separator is not written, and
  // the page gets an empty odbccolumns tag.
  dataType = odbcData;
  dataFileName = dsn;
  setSeparator(',');
  outputApplet(ofp);
  EXPECT_EQ(cubeSetting("rawdata"), "odbc:sales");
  EXPECT_EQ(cubeSetting("separator"), "(none)");
  EXPECT_NE(pageText().find("<param name=\"odbccolumns\" value=\"\">\n"), string::npos);

  TearDown();
  SetUp();
  dataType = odbcData;
  dataFileName = dsn;
  odbcUser = user;
  odbcPassword = password;
  odbcSelect = select;
  outputApplet(ofp);
  string raw = cubeSetting("rawdata");
  const string head = "odbc:sales;eusername=";
  // ASSERT stops the test here, so the substr offsets below never run on a missing marker.
  ASSERT_EQ(raw.compare(0, head.size(), head), 0) << raw;
  size_t userEnd = raw.find(";epassword=");
  ASSERT_NE(userEnd, string::npos) << raw;
  size_t passEnd = raw.find(';', userEnd + 1);
  EXPECT_EQ(unscramble(raw.substr(head.size(), userEnd - head.size())), "scott");
  // The value's own double quote is scrambled, so it survives the quote replacement.
  EXPECT_EQ(unscramble(raw.substr(userEnd + 11, passEnd - userEnd - 11)), "ti\"ger");
  // The select is put on one line, with newlines becoming blanks and double quotes becoming single
  // quotes.
  EXPECT_EQ(raw.substr(passEnd), ";select 'a' from t where x=1");
}

TEST_F(DataSourceSettings, CredentialThatScramblesToNulIsCarriedWhole) {
  char dsn[] = "d", select[] = "s";
  char user[4] = {'a', credentialKey[1], 'b', '\0'};  // its second byte scrambles to NUL
  dataType = odbcData;
  dataFileName = dsn;
  odbcUser = user;
  odbcSelect = select;
  outputApplet(ofp);
  string raw = cubeSetting("rawdata");
  // 10 is the length of "eusername=".
  size_t start = raw.find("eusername=") + 10, end = raw.find(';', start);
  string encoded = raw.substr(start, end - start);
  // Three bytes give nine characters of "%XX", so a NUL in the scrambled bytes does not cut the
  // value short.
  EXPECT_EQ(encoded.size(), 9u) << raw;
  // The second byte is the one equal to credentialKey[1], so XOR turns it into the zero byte
  // written as "%00".
  EXPECT_EQ(encoded.substr(3, 3), "%00");
  EXPECT_EQ(unscramble(encoded), string(user));
}
