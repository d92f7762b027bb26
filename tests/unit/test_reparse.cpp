// Cube re-reader: the two line forms, quoted values, splitting, the coded coordinates and
// values, trees rebuilt through the category indexes and date tables, the re-keying of old
// cells, and every refusal of a malformed cube.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/profilecodec.h"
#include "common/util.h"
#include "tests/unit/matchtext.h"
#include "varkel/cube/axislabel.h"
#include "varkel/write/coded.h"
#include "varkel/cube/cube.h"
#include "varkel/cube/date.h"
#include "varkel/cube/dategen.h"
#include "varkel/cube/escapes.h"
#include "varkel/cube/grow.h"
#include "varkel/cube/hashtab.h"
#include "varkel/cube/match.h"
#include "varkel/run/newProfile.h"
#include "varkel/base/options.h"
#include "varkel/write/outfiles.h"
#include "varkel/run/pipeline.h"
#include "varkel/increment/reparse.h"
#include "varkel/write/trees.h"

#include "tests/unit/cubecells.h"
#include "tests/unit/matchtext.h"
#include "tests/unit/settingsscope.h"

namespace {

typedef std::vector<std::string> Texts;

// Each test gets a fresh temporary directory and starts with no axes and no record axis. It also
// starts with zero decimal points (multiplier 1), no cells, cube-file output on and noQuery off.
// SettingsScope undoes the settings changes afterwards.
class Reparse : public ::testing::Test {
 protected:
  SettingsScope settingsScope;  // first made, last undone
  // mkdtemp replaces the XXXXXX in place, so the buffer must hold the template and its terminator.
  char dir[64];

  void SetUp() override {
    strcpy(dir, "/tmp/reparseXXXXXX");
    ASSERT_NE(mkdtemp(dir), nullptr);
    initCodedNumbers();
    numberOfAxes = 0;
    recordAxisRoot = -1;
    settingsScope.facts().decimalPoints = 0;
    settingsScope.facts().decimalMultiplier = 1;
    dataNodes.clear();
    settingsScope->emitCB4 = 1;
    settingsScope.facts().noQuery = 0;
  }
  void TearDown() override {
    std::string cmd = std::string("rm -rf ") + dir;
    if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
  }

  std::string path(const char* name) { return std::string(dir) + "/" + name; }
  void writeFile(const char* name, const std::string& text) {
    FILE* f = fopen(path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }

  // add takes the next free label slot and resets it to a fresh AxisLabel. It sets the label and
  // field, then appends the label as the last child of parent. A negative parent leaves the label
  // unlinked, either for a root or for linking by hand.
  int add(int parent, const char* text, int field = -1) {
    int n = getNextFree();
    axisLabels[n] = AxisLabel();
    axisLabels[n].label = text;
    axisLabels[n].field = field;
    if (parent >= 0) {
      // link starts at the parent's child slot and follows sibling slots until it reaches a
      // negative one. An empty child list and a long one therefore take the same path.
      int* link = &axisLabels[parent].child;
      while (*link >= 0) link = &axisLabels[*link].sibling;
      *link = n;
    }
    return n;
  }
  // Measures root with n counting measures.
  void measures(int n) {
    // The Measures root becomes the record axis, and its i-th measure gets field i.
    recordAxisRoot = add(-1, "Measures");
    for (int i = 0; i < n; i++) add(recordAxisRoot, "m", i);
  }
  // axis registers a new root as the next profile axis.
  int axis(const char* rootText) {
    int r = add(-1, rootText);
    axisRootIndex[numberOfAxes++] = r;
    return r;
  }

  // chain collects the labels along sibling links until a negative link; children starts it at the
  // parent's first child.
  Texts chain(int first) {
    Texts texts;
    for (int c = first; c >= 0; c = axisLabels[c].sibling) texts.push_back(axisLabels[c].label);
    return texts;
  }
  Texts children(int parent) { return chain(axisLabels[parent].child); }

  // What the last reparseCube read.
  RestoredCube restored;

  // Reads a cube file of the given lines for the profile "prof": a fragment, not checked
  // for the parts a whole cube has.
  void reparseCube(const std::string& lines) {
    writeFile("prof.cb4", lines);
    // Only the profile path is given: the reader finds prof.cb4, or prof.html, beside it under the
    // same base name, as CubeFileIsPreferredToThePage shows.
    restored = readPreviousCube(path("prof.qv4").c_str());
  }

  // The compact tree of an axis as the writer gives it.
  std::string compact(int root) {
    // The tree is written through both cb4 and ofp into a temporary file. The whole text is read
    // back by its ftell size, and then both are cleared so no later output goes to the closed
    // file.
    FILE* f = tmpfile();
    cb4 = ofp = f;
    outputCompactTree(root, "x", 0);
    fflush(f);
    std::string text(ftell(f), '\0');
    rewind(f);
    size_t got = fread(&text[0], 1, text.size(), f);
    text.resize(got);
    fclose(f);
    cb4 = ofp = nullptr;
    return text;
  }
};

// In a cube file the name ends at the first '=', and a line without '=' is both name and value. An
// empty name or an empty line yields nothing, and a trailing '\r' stays in the value. Page lines
// count only when they start with <param, and a nameless param yields nothing. The line counter
// counts the line whether or not it yields.
TEST_F(Reparse, LinesOfBothForms) {
  struct Case {
    int cubeFile;
    const char* line;
    bool yields;
    const char* name;
    const char* value;
  };
  const Case cases[] = {
      {1, "codeddata=0+5+7\n", true, "codeddata", "0+5+7"},
      {1, "a=b=c\n", true, "a", "b=c"},
      {1, "lonely\n", true, "lonely", "lonely"},
      {1, "=value\n", false, "", ""},
      {1, "\n", false, "", ""},
      {1, "cr=x\r\n", true, "cr", "x\r"},
      {0, "<param name=\"codeddata\" value=\"0+5+7\">\n", true, "codeddata", "0+5+7"},
      {0, "<param name=\"empty\" value=\"\">\n", true, "empty", ""},
      {0, " <param name=\"indented\" value=\"1\">\n", false, "", ""},
      {0, "<applet code=\"x\">\n", false, "", ""},
      {0, "<param name=\"\" value=\"1\">\n", false, "", ""},
      // Page values come back as the browser hands them to the applet.
      {0, "<param name=\"d\" value=\"&quot;&lt;b&gt;&amp;amp;&nbsp;&\">\n", true, "d",
       "\"<b>&amp;&nbsp;&"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FILE* f = tmpfile();
    fputs(c.line, f);
    rewind(f);
    CubeReading cube;  // closes f
    cube.file = f;
    cube.cubeFile = c.cubeFile;
    ParamLine p;
    bool yields = readParamLine(cube, p);
    EXPECT_EQ(yields, c.yields);
    if (yields) {
      EXPECT_EQ(p.name, c.name);
      EXPECT_EQ(p.value, c.value);
    }
    EXPECT_EQ(cube.lineNumber, 1);
  }
}

// The value keeps the embedded NUL, so its length is 3. "b=2" has no line end, so it is not
// returned: the reader reports ended() and the count stays at one finished line.
TEST_F(Reparse, LinesHoldEveryByteAndTheUnfinishedLastLineIsDropped) {
  FILE* f = tmpfile();
  fwrite("a=x\0y\nb=2", 1, 9, f);
  rewind(f);
  CubeReading cube;  // closes f
  cube.file = f;
  cube.cubeFile = true;
  ParamLine p;
  ASSERT_TRUE(readParamLine(cube, p));
  EXPECT_EQ(p.value, std::string("x\0y", 3));
  EXPECT_FALSE(cube.ended());
  EXPECT_FALSE(readParamLine(cube, p));
  EXPECT_TRUE(cube.ended());
  EXPECT_EQ(cube.lineNumber, 1);
}

// getQuotedValue takes the text after the key's opening quote, up to the closing quote or the end
// of the line. A key followed by nothing gives an empty value.
TEST_F(Reparse, QuotedValues) {
  struct Case {
    const char* line;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"<param name=\"n\" value=\"v\">", "value=", "v"},
      {"<param name=\"n\" value=\"v\">", "name=", "n"},
      {"<param name=\"n\" value=\"open", "value=", "open"},
      {"<param name=\"n\" value=", "value=", ""},
  };
  CubeReading cube;
  for (const Case& c : cases)
    EXPECT_EQ(getQuotedValue(c.line, c.key, cube), c.expected) << c.line;
}

TEST_F(Reparse, ParamTagWithoutValueIsRefused) {
  writeFile("prof.html", "<html>\n<param name=\"codeddata\">\n");
  EXPECT_EXIT(reparse(path("prof.qv4").c_str()), ::testing::ExitedWithCode(110),
              "Error 110: Unable to find 'value=' on line 2 of cube '.*/prof.html'\n");
}

TEST_F(Reparse, CubeFileIsPreferredToThePage) {
  // With both files present the cube file wins, and its "codedcoords=0" gives no cells. Once it is
  // removed, the page is read and gives one cell valued 5.
  measures(1);
  writeFile("prof.html", "<param name=\"codedcoords\" value=\"1+1\">\n");
  writeFile("prof.cb4", "codedcoords=0\n");
  RestoredCube fromFile = readPreviousCube(path("prof.qv4").c_str());
  EXPECT_TRUE(fromFile.cubeFile);
  EXPECT_EQ(fromFile.cubeName, path("prof.cb4"));
  EXPECT_EQ(fromFile.cells.count, 0);

  unlink(path("prof.cb4").c_str());
  axis("All");
  axisLabels[add(axisRootIndex[0], "(none)", 0)].field = 0;
  writeFile("prof.html",
            "<param name=\"lumetraaxis0\" value=\"x0=All;x0.0=A;x0.1=B;\">\n"
            "<param name=\"codedcoords\" value=\"1+1\">\n"
            "<param name=\"codeddata\" value=\"0+5\">\n");
  RestoredCube fromPage = readPreviousCube(path("prof.qv4").c_str());
  EXPECT_FALSE(fromPage.cubeFile);
  EXPECT_EQ(fromPage.cubeName, path("prof.html"));
  EXPECT_EQ(fromPage.cells.count, 1);
  EXPECT_EQ(fromPage.cells.values, std::vector<double>{5});
}

// With neither the cube file nor the page readable, the exit status is 2 and both names are given.
TEST_F(Reparse, NoCubeAtAllIsError2) {
  EXPECT_EXIT(reparse(path("prof.qv4").c_str()), ::testing::ExitedWithCode(2),
              "Error 002: Unable to open the cube to extend: neither the cube file '.*/prof.cb4' "
              "nor the page '.*/prof.html' can be read.\n");
}

// A page whose cube file is gone holds none of the cube's history: extending it would keep
// only the new records.
TEST_F(Reparse, PageWithoutItsCubeFileIsError110) {
  // The page names a cube file that is absent and holds no coded data itself, so it is refused
  // with status 110.
  measures(1);
  writeFile("prof.html", "<param name=\"cb4file\" value=\"prof.cb4\">\n");
  EXPECT_EXIT(reparse(path("prof.qv4").c_str()), ::testing::ExitedWithCode(110),
              "Re-reading cube '.*prof.html'\nError 110: Cube '.*prof.html' holds no cube data "
              "and its cube file 'prof.cb4' is missing; it cannot be extended.\n");
}

// Unlike readPreviousCube, reparse checks that the cube has every part: a tree for each profile
// axis, lumetrarecord0, codedcoords and codeddata.
TEST_F(Reparse, CubeWithoutAPartTheWriterAlwaysWritesIsRefused) {
  const std::string axis0 = "lumetraaxis0=x0=All;x0.0=B;\n", axis1 = "lumetraaxis1=x1=Two;x1.0=C;\n",
                    record = "lumetrarecord0=y0=Measures;y0.0=m;field=1;\n",
                    coords = "codedcoords=1+0\n", values = "codeddata=0+5\n";
  struct Case {
    const char* file;
    std::string text;
    const char* error;  // null: read whole
  };
  const Case cases[] = {
      {"prof.cb4", axis0 + axis1 + record + coords + values, nullptr},
      {"prof.cb4", axis0 + axis1 + record + "codedcoords=0\nncodeddata=0\n", nullptr},
      {"prof.cb4", "", "it holds no cube data; "},
      {"prof.cb4", "createversion=x\ndecimalpoints=0\n", "it holds no cube data; "},
      {"prof.cb4", axis0 + record + coords + values, "it has no tree for axis \"Two\"; "},
      {"prof.cb4", axis0 + axis1 + coords + values, "it has no lumetrarecord0 setting; "},
      {"prof.cb4", axis0 + axis1 + record + "codeddata=0\n", "it has no codedcoords setting; "},
      {"prof.cb4", axis0 + axis1 + record + "codedcoords=0\n", "it has no codeddata setting; "},
      // The last line without its line end is not read.
      {"prof.cb4", axis0 + axis1 + record + "codedcoords=0\ncodeddata=0",
       "it has no codeddata setting; "},
      {"prof.html", "<param name=\"createversion\" value=\"x\">\n",
       "it holds no cube data and names no cube file; "},
      {"prof.html", "<param name=\"lumetraaxis0\" value=\"x0=All;x0.0=B;\">\n",
       "it has no tree for axis \"Two\"; "},
  };
  // Each case starts with no files and rebuilds a profile of two axes, each with one auto-build
  // label on its own field.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    unlink(path("prof.cb4").c_str());
    unlink(path("prof.html").c_str());
    numberOfAxes = 0;
    measures(1);
    add(axis("All"), settings().noneLabel, 0);
    add(axis("Two"), settings().noneLabel, 1);
    writeFile(c.file, c.text);
    if (!c.error) {
      // A whole cube restores both profile axes.
      EXPECT_EQ(reparse(path("prof.qv4").c_str()).restoredAxes, 2);
      continue;
    }
    EXPECT_EXIT(reparse(path("prof.qv4").c_str()), ::testing::ExitedWithCode(110),
                std::string("Error 110: Cube '.*") + c.file +
                    "' is damaged or cut short: " + c.error + "it cannot be extended.\n");
  }
}

// The count comes first, then '+'-separated coordinates in spibble digits. An empty coordinate is
// 0, so "3+1++A" gives 1, 0 and 10, and a trailing '\r' is ignored. The codeddata line gives one
// '#' per cell so that the value count matches.
TEST_F(Reparse, CoordinateLists) {
  struct Case {
    const char* value;
    std::vector<uint32_t> low;
  };
  const Case cases[] = {
      {"0", {}},
      {"3+1++A", {1, 0, 10}},
      {"1+", {0}},  // one cell, at coordinate 0
      {"2++1", {0, 1}},
      {"2+2+3\r", {2, 3}},  // a line end written on another system
  };
  measures(1);
  int root = axis("All");
  std::string leaves;  // the cube holds every item of the profile
  // Eleven leaves make 'A', which is 10, a real leaf; each coordinate is checked against
  // leafToNode on axis 0.
  for (int i = 0; i < 11; i++) {
    add(root, "leaf");  // leaf numbers 0-10
    leaves += "x0." + std::to_string(i) + "=leaf;";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    reparseCube("lumetraaxis0=x0=All;" + leaves + "\ncodedcoords=" + c.value +
                "\ncodeddata=0" + std::string(c.low.size(), '#') + "\n");
    const std::vector<OldCoord>& coords = restored.cells.coords;
    ASSERT_EQ(coords.size(), c.low.size());
    for (size_t i = 0; i < c.low.size(); i++) {
      EXPECT_EQ(coords[i].coordinate.low(), c.low[i]);
      EXPECT_EQ(coords[i].leafLabels[0], leafToNode[0].at(c.low[i]));
    }
  }
}

// Digits are read most significant first and stop at '+' without consuming it: "zz" is 61*64+61 =
// 3965. At a '+' nothing is read, so the result is 0 and pos stays.
TEST_F(Reparse, CodedCoordinateDigits) {
  std::string text = "zz+.";
  unsigned pos = 0;
  EXPECT_EQ(readCodedCoord(text, pos).low(), 61u * 64 + 61);
  EXPECT_EQ(pos, 2u);
  pos = 2;
  EXPECT_EQ(readCodedCoord(text, pos).low(), 0u);
  EXPECT_EQ(pos, 2u);
  // 22 digits fill all 128 bits; the top digit may only carry 2 of its 6.
  std::string full = "3" + std::string(21, '.');
  pos = 0;
  mbitset<128> top = readCodedCoord(full, pos);
  for (int w = 0; w < 4; w++) EXPECT_EQ(top.w[w], 0xffffffffu);
}

// Errors give the position: '%' sits at index 3 of "1+1%". A leading '4' needs a third bit in the
// top digit, so 22 digits overflow. The announced count is checked against the list in both
// directions.
TEST_F(Reparse, MalformedCoordinatesAreRefused) {
  struct Case {
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"1+1%", "Unexpected character '%' in codedcoords at position 3"},
      {"1+4" "000000000000000000000", "Coordinate too large in codedcoords at position 23"},
      {"2+1", "codedcoords in cube '.*' announces 2 cells but holds 1"},
      {"1+1+2", "codedcoords in cube '.*' holds more than the 1 cells it announces"},
      // A count no list could hold is refused for the list, not taken on trust for memory.
      {"2147483647+1", "codedcoords in cube '.*' announces 2147483647 cells but holds 1"},
  };
  measures(1);
  int root = axis("All");
  add(root, "A");
  add(root, "B");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EXIT(reparseCube(std::string("lumetraaxis0=x0=All;x0.0=A;x0.1=B;\ncodedcoords=") +
                            c.value + "\n"),
                ::testing::ExitedWithCode(110), std::string("Error 110: ") + c.message);
  }
}

TEST_F(Reparse, CodedValuesMeasureMajor) {
  // Two cells of two measures, with decimal points 2 matching the profile. The read order is 5,
  // 0.13 ('*D' is 13/100), -1 and '#'. That is all of measure 0 and then all of measure 1, and it
  // is stored cell by cell as [5, -1, 0.13, HUGE_VAL].
  measures(2);
  int root = axis("All");
  add(root, "A");
  add(root, "B");
  settingsScope.facts().decimalPoints = 2;
  settingsScope.facts().decimalMultiplier = 100;
  reparseCube("lumetraaxis0=x0=All;x0.0=A;x0.1=B;\ncodedcoords=2+0+1\ncodeddata=2+5*D-1#\r\n");
  const std::vector<double>& values = restored.cells.values;
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0], 5);
  EXPECT_EQ(values[1], -1);
  EXPECT_DOUBLE_EQ(values[2], 0.13);
  EXPECT_EQ(values[3], HUGE_VAL);
}

TEST_F(Reparse, CodedValueForms) {
  struct Case {
    const char* text;
    double value;
    unsigned end;
  };
  // '+' is a plain positive value and '-' a negative one. '*' divides by the multiplier, so "*1"
  // is 0.01, and '=' does the same with a minus sign: "10" is 64, giving -0.64. '#' is HUGE_VAL
  // and takes one character. A lone '+' is 0.
  const Case cases[] = {
      {"+0", 0, 2},           {"-A+", -10, 2},          {"*1=", 0.01, 2},
      {"=10", -0.64, 3},      {"#+", HUGE_VAL, 1},       {"+", 0, 1},
      // 2^64 and more, as the writer puts large sums.
      {"+G0000000000", 18446744073709551616.0, 12},
  };
  settingsScope.facts().decimalMultiplier = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned pos = 0;
    EXPECT_DOUBLE_EQ(readCodedValue(c.text, pos, spibbleAlphabet), c.value);
    EXPECT_EQ(pos, c.end);
  }
}

// The part of codeddata before the first '+' is the cube's decimal points and must equal the
// profile's; an empty part is refused as well. Two cells of one measure need exactly two values,
// so "0+5" ends too soon and "0+5+6+7" holds too many.
TEST_F(Reparse, MalformedValuesAreRefused) {
  struct Case {
    int points;
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {2, "1+5", "decimal points in cube \\(1\\) does not match value in profile \\(2\\)"},
      {2, "+5+5", "decimal points in cube \\(\\) does not match value in profile \\(2\\)"},
      {0, "0+5!", "Unexpected character '!' in codeddata at position 3"},
      {0, "0+5", "Unexpected end of codeddata at position 3"},
      {0, "0+5+6+7", "codeddata in cube '.*' holds more values than its 2 cells of 1 measures"},
  };
  measures(1);
  int root = axis("All");
  add(root, "A");
  add(root, "B");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    settingsScope.facts().decimalPoints = c.points;
    EXPECT_EXIT(reparseCube(std::string("lumetraaxis0=x0=All;x0.0=A;x0.1=B;\ncodedcoords=2+0+1\n"
                                        "codeddata=") +
                            c.value + "\n"),
                ::testing::ExitedWithCode(110), std::string("Error 110: ") + c.message);
  }
}

// 2e9 cells of 1000 measures each make 2e12 values. The test expects the end-of-text error at
// position 5, not a failure to make room for that count.
TEST_F(Reparse, ValueListShorterThanItsCountIsRefusedBeforeRoomIsMade) {
  // 2e12 values: more than memory holds and than an int index reaches.
  settingsScope.facts().decimalPoints = 0;
  CubeReading cube;
  OldCells cells;
  cells.count = 2000000000;
  cells.measures = 1000;
  ParamLine line{"codeddata", "0+1+2"};
  EXPECT_EXIT(restoreCodedData(cube, line, cells), ::testing::ExitedWithCode(110),
              "Error 110: Unexpected end of codeddata at position 5\n");
}

TEST_F(Reparse, StructuralRefusals) {
  struct Case {
    const char* cube;
    const char* message;
  };
  const Case cases[] = {
      {"lumetraaxis0=x0=All;\ncodedcoords=1+0\nncodeddata=0+5\n",
       "Cube '.*' has coordinates but no codeddata values"},
      {"lumetraaxis0=x0=All;\ncodeddata=0\ncodedcoords=1+0\n",
       "Cube '.*' has coordinates but no codeddata values"},
      {"codedcoords=1+\ncodeddata=0+5\nlumetraaxis0=x0=All;\n",
       "Cube '.*' holds an axis setting after its codedcoords"},
      {"lumetraaxis0=x0=All;\nlumetraaxis1=x1=All;\n", "Cube '.*' holds more axes than the "
                                                       "profile's 1"},
      {"lumetraaxis0=x0=All;x0.3.1=Deep;\n", "Entry 'x0.3.1' of axis 0 in cube '.*' names a node "
                                            "whose parent is not there"},
      {"lumetraaxis0=x0=All;x0.0=A;x0.2=Gap;\n", "Entry 'x0.2' of axis 0"},
  };
  measures(1);
  int root = axis("All");
  add(root, "(none)", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cube);
    EXPECT_EXIT(reparseCube(c.cube), ::testing::ExitedWithCode(110),
                std::string("Error 110: ") + c.message);
  }
}

TEST_F(Reparse, GrownLevelIsRebuiltInItsCategoryIndex) {
  // The first category reuses the auto-build label's slot and holds the level's index. Its
  // siblings share that index and link back to it, and the index tail is the last category.
  // "A%2bB" is indexed as "A+B", and the function item on Total is accepted.
  measures(1);
  int root = axis("All");
  int level = add(root, settings().noneLabel, 0);
  axisLabels[level].multiLevelExpand = 1;  // a category may have the next level below it
  reparseCube("lumetraaxis5=x0=All;x0.0=East;x0.1=West;x0.1.0=North;x0.2=Total;function=sum.;"
              "x0.3=A%2bB;\nncodeddata=0\n");
  EXPECT_EQ(children(root), (Texts{"East", "West", "Total", "A+B"}));
  EXPECT_EQ(axisLabels[root].child, level);
  Hashtab* index = axisLabels[level].hash;
  ASSERT_NE(index, nullptr);
  int west = axisLabels[level].sibling;
  int aplusb = axisLabels[axisLabels[west].sibling].sibling;
  EXPECT_EQ(hashtabGet(index, "East"), level);
  EXPECT_EQ(hashtabGet(index, "West"), west);
  EXPECT_EQ(hashtabGet(index, "A+B"), aplusb);
  EXPECT_EQ(index->tail, aplusb);
  EXPECT_EQ(axisLabels[west].hash, index);
  EXPECT_EQ(axisLabels[west].backLink, level);
  // A first child below a category is a copy of it, one part deeper, with its own index.
  int north = axisLabels[west].child;
  EXPECT_EQ(children(west), (Texts{"North"}));
  EXPECT_NE(axisLabels[north].hash, index);
  EXPECT_EQ(hashtabGet(axisLabels[north].hash, "North"), north);
  EXPECT_EQ(restored.restoredAxes, 1);
}

// Each copied level is one part deeper: North gets part 1 and Oslo gets part 2, which is the
// level's lastPart.
TEST_F(Reparse, MultiLevelCopiesMoveToTheNextPart) {
  measures(1);
  int root = axis("All");
  int level = add(root, settings().noneLabel, 0);
  axisLabels[level].part = 0;
  axisLabels[level].lastPart = 2;
  axisLabels[level].multiLevelExpand = 1;
  reparseCube("lumetraaxis0=x0=All;x0.0=East;x0.0.0=North;x0.0.0.0=Oslo;\n");
  int north = axisLabels[level].child;
  int oslo = axisLabels[north].child;
  EXPECT_EQ(axisLabels[north].part, 1);
  EXPECT_EQ(axisLabels[oslo].part, 2);
  EXPECT_EQ(axisLabels[oslo].label, "Oslo");
}

// The numbers in the setting names (7 and 3) play no part. Cube trees go to the profile axes in
// order, passing over the childless axis, which still counts among the three restored.
TEST_F(Reparse, EntriesGoToTheProfileAxesInOrder) {
  measures(1);
  int empty = axis("Nothing");  // dropped from every cube for having no children
  int first = axis("First");
  add(first, "(none)", 0);
  int second = axis("Second");
  add(second, "(none)", 0);
  reparseCube("lumetraaxis7=x0=First;x0.0=F;\nlumetraaxis3=x1=Second;x1.0=S;\n");
  EXPECT_EQ(children(first), (Texts{"F"}));
  EXPECT_EQ(children(second), (Texts{"S"}));
  EXPECT_EQ(children(empty), (Texts{}));
  EXPECT_EQ(restored.restoredAxes, 3);
}

// The f0 item gives the category a condition whose value is "A+B" with length 3, and key=k%3b1
// becomes the key "k;1". The root keeps no key although one follows it. The format item leaves
// format() null here.
TEST_F(Reparse, ItemsOfEntries) {
  measures(1);
  int root = axis("All");
  add(root, "(none)", 0);
  reparseCube("lumetraaxis0=x0=All;key=R;x0.0=A;f0=02f0=L03A%2bB;key=k%3b1;format=D2;"
              "compute=(x);field=3;x0.1=B;\n");
  int a = axisLabels[root].child;
  ASSERT_NE(axisLabels[a].match, nullptr);
  EXPECT_EQ(axisLabels[a].match->leaf->valueLength, 3);
  EXPECT_STREQ(axisLabels[a].match->leaf->value, "A+B");
  EXPECT_STREQ(axisLabels[a].key(), "k;1");
  EXPECT_EQ(axisLabels[a].format(), nullptr);
  EXPECT_EQ(axisLabels[root].key(), nullptr);
  EXPECT_EQ(children(root), (Texts{"A", "B"}));
}

// Writes the cube of the current trees and cells into prof.cb4 as the output phases do.
void writeCube(const char* file, int axes) {
  // Writes the cube in the output phases' order: each profile axis under "x" and its index, then
  // the record axis under "y". Then the cell count and coordinates, then the decimal points and
  // values, and finally a line end.
  FILE* f = fopen(file, "wb");
  cb4 = ofp = f;
  startNodeCount();
  for (int a = 0; a < axes; a++) outputCompactTree(axisRootIndex[a], "x", a);
  outputCompactTree(recordAxisRoot, "y", 0);
  fprintf(f, "codedcoords=%d", (int)dataNodes.size());
  printCodedCoords(f, 0);
  fprintf(f, "\ncodeddata=%d", profileFacts().decimalPoints);
  printCodedData(f);
  fputc('\n', f);
  fclose(f);
  cb4 = ofp = nullptr;
}

// The layout of the pipeline: bits per axis from the leaf counts.
void layOut() {
  // Leaf numbers come first; each axis then gets nextPowerOfTwo of its leaf count as a bit width.
  // For example, 5 leaves give 3 bits, as OldCellsFollowTheirLeavesIntoTheNewLayout checks.
  setLeafNumbers();
  for (int a = 0; a < numberOfAxes; a++) {
    int leaves = (int)leafToNode[a].size();
    axisBits[a] = nextPowerOfTwo(leaves);
  }
}

// Axes are packed in order, with each earlier key shifted left by the next axis's width, so the
// first axis is the most significant. For example, with 2 and 2 bits, leaves 1 and 2 give (1<<2)|2
// = 6.
mbitset<128> cell(std::vector<int> labels) {
  mbitset<128> key;
  for (int a = 0; a < numberOfAxes; a++)
    key = (key << axisBits[a]) | mbitset<128>(uint32_t(nodeToLeaf.at(labels[a])));
  return key;
}

TEST_F(Reparse, WrittenCubeReadsBackToTheSameTreesAndCells) {
  // The cube as a build left it: a grown level of escaped categories and fixed measures.
  measures(2);
  int all = axis("All");
  int c1 = add(all, "A+B");
  int c2 = add(all, "a;b");
  int c3 = add(all, "q\"<$*>\\");
  axisLabels[c1].field = axisLabels[c2].field = axisLabels[c3].field = 0;
  int region = axis("Region");
  int east = add(region, "East");
  int west = add(region, "West");
  int oslo = add(west, "Oslo");
  axisLabels[east].field = axisLabels[west].field = axisLabels[oslo].field = 1;
  // Each category with its own condition, as growth gives it.
  for (int c : {c1, c2, c3, east, west, oslo})
    axisLabels[c].match = categoryMatch(c, axisLabels[c].label.c_str());
  settingsScope.facts().decimalPoints = 2;
  settingsScope.facts().decimalMultiplier = 100;
  recordSize = 2;
  layOut();
  putCell(cell({c1, east}), {1.25, HUGE_VAL});
  putCell(cell({c3, oslo}), {-7, 1e20});
  putCell(cell({c2, east}), {0, 3});
  std::string before0 = compact(all), before1 = compact(region);
  writeCube(path("prof.cb4").c_str(), 2);
  CellMap oldCells = cellMap();

  // The same profile afresh: one auto-build label per axis.
  dataNodes.clear();
  numberOfAxes = 0;
  measures(2);
  int all2 = axis("All");
  add(all2, settings().noneLabel, 0);
  int region2 = axis("Region");
  // Oslo is West's next level.
  axisLabels[add(region2, settings().noneLabel, 1)].multiLevelExpand = 1;
  // The rebuilt trees must write the same compact text as before. The odd label must be found in
  // the new shared index as the third category, and after re-keying every old cell must be back
  // under the same key with both measures.
  RestoredCube previous = reparse(path("prof.qv4").c_str());
  EXPECT_EQ(compact(all2), before0);
  EXPECT_EQ(compact(region2), before1);
  int newC1 = axisLabels[all2].child;
  EXPECT_EQ(hashtabGet(axisLabels[newC1].hash, "q\"<$*>\\"),
            axisLabels[axisLabels[newC1].sibling].sibling);

  layOut();
  restoreData(previous);
  ASSERT_EQ(dataNodes.size(), oldCells.size());
  CellMap newCells = cellMap();
  for (auto& c : oldCells) {
    ASSERT_EQ(newCells.count(c.first), 1u);
    for (size_t m = 0; m < 2; m++) EXPECT_DOUBLE_EQ(newCells[c.first][m], c.second[m]);
  }
}

TEST_F(Reparse, OldCellsFollowTheirLeavesIntoTheNewLayout) {
  measures(1);
  int all = axis("All");
  int level = add(all, settings().noneLabel, 0);
  // In the old layout B is leaf 0 and C is leaf 1. After A is put before them and D and E after,
  // there are 5 leaves and 3 bits, so B becomes leaf 1 and C leaf 2. The cells valued 2 and 3 move
  // to those keys.
  reparseCube("lumetraaxis0=x0=All;x0.0=B;x0.1=C;\ncodedcoords=2+0+1\ncodeddata=0+2+3\n");
  int b = level, c = axisLabels[b].sibling;
  // A new category sorted in before the old ones, and more of them than the bits held.
  int a = add(-1, "A");
  axisLabels[a].sibling = b;
  axisLabels[all].child = a;
  int d = add(-1, "D");
  axisLabels[c].sibling = d;
  int e = add(-1, "E");
  axisLabels[d].sibling = e;
  layOut();
  ASSERT_EQ(axisBits[0], 3);
  restoreData(restored);
  CellMap want = {{mbitset<128>(1), {2}}, {mbitset<128>(2), {3}}};
  EXPECT_EQ(cellMap(), want);
}

TEST_F(Reparse, CellsOfLostLeavesAreReportedNotMerged) {
  measures(1);
  int all = axis("All");
  add(all, settings().noneLabel, 0);
  // Three leaves give 2 bits, which cover coordinates 0 to 3. Coordinate 3 fits the layout but
  // names no leaf, while 4 needs a third bit. Both are reported while the cube is read, and
  // exit(0) ends the child so that the messages can be matched.
  EXPECT_EXIT(
      {
        reparseCube("lumetraaxis0=x0=All;x0.0=B;x0.1=C;x0.2=D;\ncodedcoords=3+0+3+4\n"
                    "codeddata=0+2+3+4\n");
        exit(0);
      },
      ::testing::ExitedWithCode(0),
      "Cell 1 of cube '.*' is dropped: its leaf is not in the profile's tree on axis 0.\n"
      "Cell 2 of cube '.*' is dropped: its coordinate lies outside the cube's layout on axis "
      "0.\n");

  reparseCube("lumetraaxis0=x0=All;x0.0=B;x0.1=C;\ncodedcoords=2+0+1\ncodeddata=0+2+3\n");
  int b = axisLabels[all].child;
  // Once B has a child it is no longer a leaf, so restoreData drops its cell. The exit status of 1
  // is the one cell left, which is C.
  add(b, "under B");  // B is no leaf any more
  layOut();
  EXPECT_EXIT(
      {
        restoreData(restored);
        exit((int)dataNodes.size());
      },
      ::testing::ExitedWithCode(1),
      "Cell 0 of cube '.*' is dropped: its leaf is no leaf of the new tree on axis 0.\n");
}

}  // namespace

namespace {

// Date hierarchies: the placeholder's children stand in its level in its place.
class ReparseDates : public Reparse {
 protected:
  // One date generator on field 2, with four empty key tables and no blank label. Its input and
  // output formats are parsed before any label uses them.
  void SetUp() override {
    Reparse::SetUp();
    dateCount = 1;
    Date& d = dateTable[0];
    d.years = hashtabNew(11, 4, 0.7);
    d.quarters = hashtabNew(11, 4, 0.7);
    d.months = hashtabNew(11, 4, 0.7);
    d.days = hashtabNew(11, 4, 0.7);
    d.blankDateLabel = 0;
    d.fieldName = "f2";
    d.field = 2;
    d.inputFormat = "YYYY-MM-DD";
    d.outputFormat = "Y+Q+M+D";
    parseDateInputFormat(&d);
    parseDateOutputFormat(&d);
  }

  // Day keys have 8 characters, other than "99999999", and get generatedDate 0; every other key
  // gets 1. Quarter keys sort as 1 and the rest as 3. Each label gets the condition of its key.
  int dated(int parent, const char* text, const char* key) {
    int n = add(parent, text);
    axisLabels[n].setKey(strdup(key));
    axisLabels[n].generatedDate = strlen(key) == 8 && strcmp(key, "99999999") ? 0 : 1;
    axisLabels[n].sort = strchr(key, 'Q') ? 1 : 3;
    axisLabels[n].match = dateLabelCondition(1, key);
    return n;
  }
  int placeholder(int parent) {
    int n = add(parent, "Date placeholder");
    axisLabels[n].dateIndex = 1;
    return n;
  }
  // The old hierarchy below placeholder p.
  void grownDates(int p) {
    int y1999 = dated(p, "1999", "1999");
    dated(y1999, "Q1", "1999Q1");
    int y2000 = dated(p, "2000", "2000");
    int q = dated(y2000, "Q3", "2000Q3");
    int m = dated(q, "08", "200008");
    dated(m, "14", "20000814");
    dated(p, settings().blankLabel, "99999999");
  }
};

// For each position of the placeholder among its siblings, the tree is written and then read into
// a fresh profile whose placeholder is empty. The dates come back below the placeholder, which
// keeps its own place. The year, quarter, month and day tables, the blank label, the sorts and the
// generated flags are rebuilt, and years get no category index.
TEST_F(ReparseDates, HierarchyReadsBackWhereverThePlaceholderStands) {
  struct Case {
    const char* what;
    bool before, after;
  };
  const Case cases[] = {
      {"only child", false, false},
      {"first child", false, true},
      {"last child", true, false},
      {"between two nodes", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (Hashtab* t : {dateTable[0].years, dateTable[0].quarters, dateTable[0].months,
                       dateTable[0].days})
      hashtabFree(t);
    dateTable[0].blankDateLabel = 0;
    numberOfAxes = 0;
    measures(1);
    int root = axis("All");
    if (c.before) add(root, "A");
    grownDates(placeholder(root));
    if (c.after) add(root, "B");
    std::string written = compact(root);
    writeFile("prof.cb4", written);

    numberOfAxes = 0;
    measures(1);
    int root2 = axis("All");
    if (c.before) add(root2, "A");
    int p = placeholder(root2);
    if (c.after) add(root2, "B");
    readPreviousCube(path("prof.qv4").c_str());
    EXPECT_EQ(compact(root2), written);
    EXPECT_EQ(children(root2).size(), size_t(1 + c.before + c.after));
    ASSERT_EQ(children(p), (Texts{"1999", "2000", settings().blankLabel}));
    int y1999 = axisLabels[p].child, y2000 = axisLabels[y1999].sibling;
    int blank = axisLabels[y2000].sibling;
    int q3 = axisLabels[y2000].child, aug = axisLabels[q3].child;
    int day = axisLabels[aug].child;
    EXPECT_EQ(hashtabGet(dateTable[0].years, "1999"), y1999);
    EXPECT_EQ(hashtabGet(dateTable[0].years, "2000"), y2000);
    EXPECT_EQ(hashtabGet(dateTable[0].quarters, "2000Q3"), q3);
    EXPECT_EQ(hashtabGet(dateTable[0].months, "200008"), aug);
    EXPECT_EQ(hashtabGet(dateTable[0].days, "20000814"), day);
    EXPECT_EQ(dateTable[0].blankDateLabel, blank);
    EXPECT_EQ(axisLabels[q3].sort, 1u);
    EXPECT_EQ(axisLabels[aug].sort, 3u);
    EXPECT_EQ(axisLabels[y1999].generatedDate, 1u);
    EXPECT_EQ(axisLabels[day].generatedDate, 0u);
    EXPECT_EQ(axisLabels[y1999].hash, nullptr);
  }
}

// A childless placeholder writes nothing, so A and B are x0.0 and x0.1, and reading them leaves
// the placeholder empty in its place.
TEST_F(ReparseDates, EmptyPlaceholderTakesNoPosition) {
  measures(1);
  int root = axis("All");
  add(root, "A");
  int p = placeholder(root);
  add(root, "B");
  reparseCube("lumetraaxis0=x0=All;x0.0=A;x0.1=B;\n");
  EXPECT_EQ(children(root), (Texts{"A", "Date placeholder", "B"}));
  EXPECT_EQ(children(p), (Texts{}));
}

// Under a placeholder root the dates are the top entries themselves: x0=1999 as axis 0, or x1=1999
// when written as axis 1.
TEST_F(ReparseDates, RootPlaceholderGivesTheTopEntries) {
  // As the second axis, so that its top entries are named from x1 on.
  measures(1);
  int other = axis("Other");
  add(other, "A");
  int p = placeholder(-1);
  axisRootIndex[numberOfAxes++] = p;
  grownDates(p);
  std::string written = compact(other);
  std::string dates = compact(p);
  ASSERT_EQ(dates.substr(0, 20), "lumetraaxis0=x0=1999");
  FILE* f = tmpfile();
  cb4 = ofp = f;
  outputCompactTree(p, "x", 1);
  fflush(f);
  std::string second(ftell(f), '\0');
  rewind(f);
  second.resize(fread(&second[0], 1, second.size(), f));
  fclose(f);
  cb4 = ofp = nullptr;
  ASSERT_EQ(second.substr(0, 20), "lumetraaxis1=x1=1999");
  writeFile("prof.cb4", written + second);
  numberOfAxes = 0;
  int other2 = axis("Other");
  add(other2, "A");
  int p2 = placeholder(-1);
  axisRootIndex[numberOfAxes++] = p2;
  readPreviousCube(path("prof.qv4").c_str());
  EXPECT_EQ(compact(p2), dates);
  EXPECT_EQ(hashtabGet(dateTable[0].years, "2000"), axisLabels[axisLabels[p2].child].sibling);
}

TEST_F(ReparseDates, EntryWithoutPathIsRefused) {
  // Below a placeholder root every piece is an entry; one without a path names no position
  // and must not replace the labels read before it.
  measures(1);
  int p = placeholder(-1);
  axisRootIndex[numberOfAxes++] = p;
  EXPECT_EXIT(reparseCube("lumetraaxis0=x0=1999;f0=02f2=L041999;key=1999;;x0=2000;\n"),
              ::testing::ExitedWithCode(110),
              "Error 110: Entry '' of axis 0 in cube '.*' names a node whose parent is not "
              "there");
}

// With a fiscal year end of 11 and output of Y+M, year and month labels that carry only keys are
// given the conditions the generator would make for those keys.
TEST_F(ReparseDates, DateLabelsWithoutConditionsGetTheGeneratorsConditions) {
  // Written with record viewing off, date labels carry only their keys.
  Date& d = dateTable[0];
  d.fieldName = "f2";
  d.field = 2;
  d.inputFormat = "YYYY-MM-DD";
  d.outputFormat = "Y+M";
  d.fiscalYearEnd = 11;
  parseDateInputFormat(&d);
  parseDateOutputFormat(&d);
  measures(1);
  int root = axis("All");
  int p = placeholder(root);
  reparseCube("lumetraaxis0=x0=All;x0.0=1999;key=1999;x0.0.0=05;key=199905;\n");
  int year = axisLabels[p].child;
  ASSERT_GE(year, 0);
  int month = axisLabels[year].child;
  ASSERT_GE(month, 0);
  auto printed = printedMatch;
  EXPECT_EQ(printed(axisLabels[year].match), ";f0=02f2H2- 0=L041999");
  EXPECT_EQ(printed(axisLabels[month].match), ";f0=02f2H2- 1=y0205");
}

}  // namespace

namespace {

// West is new, so it gets a fresh copy of the product level on field 1, with an index of its own
// that is separate from the one under East.
TEST_F(Reparse, NewCategoriesGetTheProfileLevelBelowThem) {
  // Regions, and below each region a grown level of products on another field.
  measures(1);
  int root = axis("All");
  int regions = add(root, settings().noneLabel, 0);
  axisLabels[regions].backLink = root;
  int products = add(regions, settings().noneLabel, 1);
  axisLabels[products].backLink = regions;
  reparseCube("lumetraaxis0=x0=All;x0.0=East;x0.0.0=Bikes;x0.1=West;x0.1.0=Helmets;"
              "x0.1.1=Bikes;\n");
  int west = axisLabels[regions].sibling;
  int helmets = axisLabels[west].child;
  EXPECT_EQ(children(west), (Texts{"Helmets", "Bikes"}));
  EXPECT_EQ(axisLabels[helmets].field, 1);
  EXPECT_EQ(axisLabels[axisLabels[helmets].sibling].field, 1);
  ASSERT_NE(axisLabels[helmets].hash, nullptr);
  EXPECT_NE(axisLabels[helmets].hash, axisLabels[products].hash);
  EXPECT_EQ(hashtabGet(axisLabels[helmets].hash, "Bikes"), axisLabels[helmets].sibling);
}

}  // namespace

namespace {

TEST_F(Reparse, CategoriesAreIndexedUnderTheValueTheirRecordsHold) {
  // The first category shows a quote as a blank; its condition keeps the value.
  measures(1);
  int root = axis("All");
  int level = add(root, settings().noneLabel, 0);
  // The label shows "City 5 ", but the condition's value is "City 5\"", and that value is the
  // index key. The empty condition value is indexed under the blank label.
  reparseCube("lumetraaxis0=x0=All;x0.0=City 5 ;f0=02f0=L07City 5%22;x0.1=(blank);"
              "f0=02f0=L00;x0.2=Plain;\n");
  int blank = axisLabels[level].sibling, plain = axisLabels[blank].sibling;
  EXPECT_EQ(axisLabels[level].label, "City 5 ");
  EXPECT_EQ(hashtabGet(axisLabels[level].hash, "City 5\""), level);
  EXPECT_EQ(hashtabGet(axisLabels[level].hash, settings().blankLabel), blank);
  EXPECT_EQ(hashtabGet(axisLabels[level].hash, "Plain"), plain);
}

}  // namespace

namespace {

TEST_F(Reparse, WithoutConditionsCategoriesComeBackByLabelOrKey) {
  // Record viewing off: no conditions are written, so a category whose label does not
  // read back as its value (a quote shown as a blank, a label cut to fit) carries the value
  // as its key; the others are found by their labels.
  measures(1);
  // The 85-character value stands as its own label, but the written text shows it cut. Like the
  // quote shown as a blank, it therefore needs a key.
  const std::string values[] = {"q\"uote", "plain", std::string(85, '+'), ""};
  const char* labels[] = {"q uote", "plain", nullptr, settings().blankLabel};
  int root = axis("All");
  for (int i = 0; i < 4; i++) {
    int c = add(root, labels[i] ? labels[i] : values[i].c_str(), 0);
    axisLabels[c].match = categoryMatch(c, values[i].c_str());
    // All four categories share one index, which the first category makes.
    axisLabels[c].hash = axisLabels[axisLabels[root].child].hash;
    if (!axisLabels[c].hash) makeHashtab(c, values[i].c_str());
  }
  settingsScope.facts().noQuery = 1;
  std::string written = compact(root);
  EXPECT_NE(written.find("x0.0=q uote;key=q%22uote;x0.1=plain;x0.2=%2b"), std::string::npos)
      << written;
  EXPECT_NE(written.find(";key=" + escapeCarefully(values[2].c_str()) + ";x0.3=(blank);\n"),
            std::string::npos)
      << written;

  numberOfAxes = 0;
  measures(1);
  int root2 = axis("All");
  int level = add(root2, settings().noneLabel, 0);
  reparseCube(written);
  EXPECT_EQ(compact(root2), written);
  int c = level;
  for (int i = 0; i < 4; i++, c = axisLabels[c].sibling) {
    ASSERT_GE(c, 0);
    EXPECT_EQ(hashtabGet(axisLabels[level].hash, values[i].empty() ? settings().blankLabel
                                                                   : values[i].c_str()),
              c) << values[i];
    // Once read, a key has served only to find the value: the category is indexed under it and
    // keeps no key.
    EXPECT_EQ(axisLabels[c].key(), nullptr) << values[i];
    // The condition growth would give it: its label stands for it where it is the value.
    const AxisLabel& l = axisLabels[c];
    std::string condition = l.labelCondition
                                ? std::string(labelConditionLeaf(l).value,
                                              size_t(labelConditionLeaf(l).valueLength))
                                : std::string(l.match->leaf->value);
    EXPECT_EQ(condition, values[i]);
  }
}

// codingchars gives the digits for the cube's values, while coordinates keep the usual spibble
// digits. In the reversed alphabet '.' is 0 and 'z' is 63-61 = 2, so "-z" is -2. A set of 63
// characters and a set that holds '+' are refused.
TEST_F(Reparse, ValuesAreReadInTheCubesOwnDigits) {
  measures(1);
  int root = axis("All");
  add(root, "A");
  add(root, "B");
  std::string reversed(spibbleAlphabet);
  std::reverse(reversed.begin(), reversed.end());
  // Coordinates keep the spibble digits; "+." is 0 and "-z" is -2 in the reversed digits.
  reparseCube("lumetraaxis0=x0=All;x0.0=A;x0.1=B;\ncodingchars=" + reversed +
              "\ncodedcoords=2+0+1\ncodeddata=0+.-z\n");
  EXPECT_EQ(restored.cells.values, (std::vector<double>{0, -2}));
  EXPECT_EQ(restored.cells.coords[1].coordinate.low(), 1u);

  struct Case {
    std::string digits;
    const char* message;
  };
  const Case cases[] = {
      {reversed.substr(1), "codingchars in cube '.*' must have 64 characters; it has 63"},
      {"+" + reversed.substr(1), "codingchars in cube '.*' holds a sign character"},
  };
  for (const Case& c : cases)
    EXPECT_EXIT(reparseCube("codingchars=" + c.digits + "\n"), ::testing::ExitedWithCode(110),
                std::string("Error 110: ") + c.message);
}

// In reversed digits '2' is 63-2 = 61. oldColumnOfSlot maps slot 0 to the column that the
// category's condition tests.
TEST_F(Reparse, NothingOfOneReReadReachesTheNext) {
  // A cube in digits of its own whose category tests column 0, then another profile's cube
  // in the usual digits testing column 3: each read sees only its own cube.
  std::string reversed(spibbleAlphabet);
  std::reverse(reversed.begin(), reversed.end());
  const struct {
    std::string digits;  // the codingchars line, if any
    int column;
    double value;        // "+2" in the cube's digits
  } reads[] = {{"codingchars=" + reversed + "\n", 0, 61}, {"", 3, 2}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.column);
    numberOfAxes = 0;
    measures(1);
    add(axis("All"), settings().noneLabel, 0);
    std::string column = std::to_string(r.column);
    reparseCube(r.digits + "lumetraaxis0=x0=All;x0.0=East;f0=02f" + column +
                "=L04East;\nlumetrarecord0=y0=Measures;y0.0=m;field=1;\ncodedcoords=1+0\n"
                "codeddata=0+2\n");
    EXPECT_EQ(restored.restoredAxes, 1);
    EXPECT_EQ(restored.oldColumnOfSlot, (std::map<int, int>{{0, r.column}}));
    EXPECT_EQ(restored.cells.values, std::vector<double>{r.value});
    EXPECT_EQ(restored.cubeName, path("prof.cb4"));
  }
}

}  // namespace

namespace {

// The profile gains an axis after the cube is read. restoreData drops all the cells with one
// message naming the axis, and the exit status of 0 is the count left.
TEST_F(Reparse, AxisMissingFromTheCubeIsReportedOnce) {
  measures(1);
  int all = axis("All");
  add(all, settings().noneLabel, 0);
  reparseCube("lumetraaxis0=x0=All;x0.0=B;x0.1=C;\ncodedcoords=2+0+1\ncodeddata=0+2+3\n");
  int added = axis("Added");  // a second axis the profile gained since
  add(added, "Only");
  layOut();
  EXPECT_EXIT(
      {
        restoreData(restored);
        exit((int)dataNodes.size());
      },
      ::testing::ExitedWithCode(0),
      "^Cube '.*' has no axis \"Added\"; its 2 cells are dropped.\n$");
}

}  // namespace
