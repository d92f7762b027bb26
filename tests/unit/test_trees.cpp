// Tree writers: the compact trees of the cube page, the expanded and unexpanded profile
// trees, their node names and items, the spliced numbering of date placeholders, and the
// count of compact entries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "varkel/cube/axislabel.h"
#include "varkel/cube/date.h"
#include "varkel/cube/grow.h"
#include "varkel/cube/match.h"
#include "varkel/run/newProfile.h"
#include "varkel/base/options.h"
#include "varkel/write/outfiles.h"
#include "varkel/write/trees.h"
#include "tests/unit/settingsscope.h"

namespace {

// Fixture that sends both writer streams, ofp and cb4, to one temporary file, so every writer's
// output lands there in call order and written() can read it back. The shared globals the writers
// keep are reset before each test.
class TreeWriters : public ::testing::Test {
 protected:
  SettingsScope settingsScope;  // first made, last undone
  FILE* out = nullptr;

  void SetUp() override {
    out = tmpfile();
    ASSERT_NE(out, nullptr);
    // Both carriers point at the same file, so a test can compare one string that holds compact
    // and expanded output in the order they were written.
    ofp = cb4 = out;
    // With emitCB4 set, entries come out as plain name=value lines. Tests that clear it get the
    // <param> tags of the page instead.
    settingsScope->emitCB4 = 1;
    settingsScope.facts().noQuery = 0;
    dateLastCategory = 0;
    // Node counting accumulates across writer calls, as the 3 then 6 of the first test shows, so
    // each test starts it from zero. The three stacks run in parallel: pushTreeNode fills them and
    // walk drains them.
    startNodeCount();
    treeNodeStack.clear();
    nodeNameStack.clear();
    nodeNumberStack.clear();
  }
  void TearDown() override {
    fclose(out);
    // Nulled so that no writer keeps a pointer to the closed file.
    ofp = cb4 = nullptr;
  }

  // A new label under parent (after its last child), or a root for -1.
  int add(int parent, const char* text, int field = -1) {
    // The slot is reset to a default label so fields from an earlier test do not carry over. The
    // sibling walk below relies on a fresh label's child and sibling being negative.
    int n = getNextFree();
    axisLabels[n] = AxisLabel();
    axisLabels[n].label = text;
    axisLabels[n].field = field;
    // Appending at the end of the parent's sibling chain keeps children in insertion order, which
    // is the order they are numbered .0, .1 and so on.
    if (parent >= 0) {
      int* link = &axisLabels[parent].child;
      while (*link >= 0) link = &axisLabels[*link].sibling;
      *link = n;
    }
    return n;
  }
  int placeholder(int parent, int dateIndex) {
    // This label text is what the expanded form prints for the node, since that form does not
    // splice placeholders away.
    int n = add(parent, "Date placeholder");
    axisLabels[n].dateIndex = dateIndex;
    return n;
  }

  // Everything written so far.
  std::string written() {
    // Flushing first makes ftell count everything buffered. The size is the current write
    // position, not the file's end, so after a rewind only what was written since then is
    // returned, even when older, longer text lies beyond it.
    fflush(out);
    long size = ftell(out);
    std::string text(size, '\0');
    rewind(out);
    // Reading leaves the position at the end of what was read, so later writes go on from there.
    // The resize covers a short read.
    size_t got = fread(&text[0], 1, size, out);
    text.resize(got);
    return text;
  }

  // Runs a one-setting-per-node writer over the tree at root as the output phases do.
  void walk(void (*writer)(int, const char*, int), int root, const char* top) {
    // The writer pushes each node's children onto the stacks, so this loop runs until the whole
    // subtree is written. Popping from the back gives pre-order, as ExpandedPageTagsAndPreOrder
    // checks.
    pushTreeNode(root, top, 0);
    while (!treeNodeStack.empty()) {
      int n = treeNodeStack.back();
      // The name is copied before the pop, because c_str() of the popped string would dangle.
      std::string name = nodeNameStack.back();
      int number = nodeNumberStack.back();
      treeNodeStack.pop_back();
      nodeNameStack.pop_back();
      nodeNumberStack.pop_back();
      writer(n, name.c_str(), number);
    }
  }
};

// The first entry repeats the name and number, x0, and children follow as x0.0 and x0.1.
// totalNodeCount is not reset between the calls, so the second call takes it from 3 to 6.
TEST_F(TreeWriters, CompactAxisInBothCarriers) {
  int root = add(-1, "All");
  add(root, "A");
  add(root, "B");
  outputCompactTree(root, "x", 0);
  EXPECT_EQ(written(), "lumetraaxis0=x0=All;x0.0=A;x0.1=B;\n");
  EXPECT_EQ(totalNodeCount, 3);

  rewind(out);
  // Clearing emitCB4 switches to the page tag. The number 2 appears both in the param name and in
  // every entry name.
  settingsScope->emitCB4 = 0;
  outputCompactTree(root, "x", 2);
  std::string page = written();
  EXPECT_EQ(page.substr(0, page.find('\n') + 1),
            "<param name=\"lumetraaxis2\" value=\"x2=All;x2.0=A;x2.1=B;\">\n");
  EXPECT_EQ(totalNodeCount, 6);
}

TEST_F(TreeWriters, CompactTreeWithoutRootOrNameHasEmptyValue) {
  // A missing root gives the key with an empty value and counts nothing. The name y selects the
  // record key rather than the axis key.
  outputCompactTree(-1, "x", 4);
  outputCompactTree(-1, "y", 0);
  int root = add(-1, "Alone");
  // A name other than x or y gets no lumetra key, and its entries use name.number, z.0, as the
  // unexpanded top names do.
  outputCompactTree(root, "z", 0);
  EXPECT_EQ(written(), "lumetraaxis4=\nlumetrarecord0=\nz.0=Alone;\n");
  // Only Alone was counted.
  EXPECT_EQ(totalNodeCount, 1);
}

TEST_F(TreeWriters, LabelsBesideARootAreNotWritten) {
  // A hand-written profile can hang labels beside a root; the axis is the root's subtree,
  // as its leaves are numbered, in every form.
  int saved = numberOfAxes, savedRecord = recordAxisRoot;
  // The axis globals are changed below and restored by hand at the end of the test.
  int savedRoots[2] = {axisRootIndex[0], axisRootIndex[1]};
  int root = add(-1, "All");
  add(root, "A");
  // add links only children, so siblings of roots are set directly.
  axisLabels[root].sibling = add(-1, "Z");
  add(axisLabels[root].sibling, "Z1");
  int measures = add(-1, "Measures");
  add(measures, "Sales", 3);
  axisLabels[measures].sibling = add(-1, "Other");
  int dates = placeholder(-1, 1);
  add(dates, "1999");
  axisLabels[dates].sibling = add(-1, "After");
  numberOfAxes = 2;
  axisRootIndex[0] = root;
  axisRootIndex[1] = dates;
  recordAxisRoot = measures;
  outputCompactTree(root, "x", 0);
  outputCompactTree(dates, "x", 1);
  outputCompactTree(measures, "y", 0);
  walk(outputTree, root, "dx");
  walk(outputUnexpandedTree, root, "dx");
  EXPECT_EQ(written(),
            "lumetraaxis0=x0=All;x0.0=A;\n"
            "lumetraaxis1=x1=1999;\n"
            "lumetrarecord0=y0=Measures;y0.0=Sales;field=3;\n"
            "dx0=All\ndx0.0=A\n"
            "dx0=All\ndx0.0=A\n");
  // All, A, 1999, Measures and Sales make 5. Z, Z1, Other, After and the placeholder itself are
  // not counted.
  EXPECT_EQ(totalNodeCount, 5);
  numberOfAxes = saved;
  axisRootIndex[0] = savedRoots[0];
  axisRootIndex[1] = savedRoots[1];
  recordAxisRoot = savedRecord;
}

TEST_F(TreeWriters, MeasuresInCompactAndExpandedForms) {
  int root = add(-1, "Measures");
  add(root, "Sales", 3);
  // A field of -2 gives no field item in the compact form, while the expanded form writes field=-1
  // for it.
  add(root, "Count", -2);
  outputCompactTree(root, "y", 0);
  EXPECT_EQ(written(), "lumetrarecord0=y0=Measures;y0.0=Sales;field=3;y0.1=Count;\n");

  // After the rewind, written() returns only the expanded lines that follow.
  rewind(out);
  walk(outputTree, root, "dr");
  EXPECT_EQ(written(), "dr0=Measures\ndr0.0=Sales;field=3\ndr0.1=Count;field=-1\n");
}

// Unlike a measures tree, a dimension node keeps its field out of both forms. The expanded lines
// come first because walk ran first on the shared stream.
TEST_F(TreeWriters, DimensionNodesCarryNoFieldItem) {
  int root = add(-1, "All");
  add(root, "A", 3);
  walk(outputTree, root, "dx");
  outputCompactTree(root, "x", 0);
  EXPECT_EQ(written(), "dx0=All\ndx0.0=A\nlumetraaxis0=x0=All;x0.0=A;\n");
}

// The expanded writer builds each name from the top name, with one dotted number per depth, and
// adds nothing to totalNodeCount.
TEST_F(TreeWriters, ExpandedPageTagsAndPreOrder) {
  settingsScope->emitCB4 = 0;
  int root = add(-1, "All");
  int a = add(root, "A");
  add(a, "A1");
  add(a, "A2");
  add(root, "B");
  walk(outputTree, root, "dx");
  EXPECT_EQ(written(),
            "<param name=\"dx0\" value=\"All\">\n"
            "<param name=\"dx0.0\" value=\"A\">\n"
            "<param name=\"dx0.0.0\" value=\"A1\">\n"
            "<param name=\"dx0.0.1\" value=\"A2\">\n"
            "<param name=\"dx0.1\" value=\"B\">\n");
  EXPECT_EQ(totalNodeCount, 0);
}

// Placeholder layouts: where the years must land among the level's other nodes.
TEST_F(TreeWriters, DatePlaceholdersAreSplicedIntoTheirLevel) {
  // count is the expected totalNodeCount, and the placeholder is never counted. For last child
  // that gives All, A, 1999, Q1, 2000 and Q1, which is 6.
  struct Case {
    const char* what;
    const char* before;  // nodes of x0's level before the placeholder ("" none)
    const char* after;   // and after it
    int years;           // children of the placeholder
    const char* expected;
    int count;
  };
  const Case cases[] = {
      {"last child", "A", "", 2, "x0=All;x0.0=A;x0.1=1999;x0.1.0=Q1;x0.2=2000;x0.2.0=Q1;", 6},
      {"first child", "", "B", 2, "x0=All;x0.0=1999;x0.0.0=Q1;x0.1=2000;x0.1.0=Q1;x0.2=B;", 6},
      {"middle", "A", "B", 2,
       "x0=All;x0.0=A;x0.1=1999;x0.1.0=Q1;x0.2=2000;x0.2.0=Q1;x0.3=B;", 7},
      {"empty", "A", "B", 0, "x0=All;x0.0=A;x0.1=B;", 3},
      {"only child", "", "", 1, "x0=All;x0.0=1999;x0.0.0=Q1;", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rewind(out);
    // Count and position are reset for each case. Labels of earlier cases stay in axisLabels but
    // are not linked to this root.
    startNodeCount();
    int root = add(-1, "All");
    if (*c.before) add(root, c.before);
    int p = placeholder(root, 1);
    for (int y = 0; y < c.years; y++) {
      // Each year gets one Q1, so the test shows that a spliced year's own children take its new
      // number, as in x0.1.0.
      int year = add(p, y == 0 ? "1999" : "2000");
      add(year, "Q1");
    }
    // In the empty case the placeholder leaves no gap, and B takes x0.1.
    if (*c.after) add(root, c.after);
    outputCompactTree(root, "x", 0);
    std::string text = written();
    EXPECT_EQ(text.substr(0, text.find('\n')), std::string("lumetraaxis0=") + c.expected);
    EXPECT_EQ(totalNodeCount, c.count);
  }
}

TEST_F(TreeWriters, NestedAndRootPlaceholdersSpliceThrough) {
  // A placeholder whose first child is a placeholder, between two ordinary nodes.
  int root = add(-1, "All");
  add(root, "A");
  int outer = placeholder(root, 1);
  int inner = placeholder(outer, 2);
  // The inner placeholder's years come first, then the outer one's (blank), all numbered at the
  // root's level. A is x0.0, the three spliced nodes are x0.1 to x0.3, and B is x0.4.
  add(inner, "1999");
  add(inner, "2000");
  add(outer, "(blank)");
  add(root, "B");
  outputCompactTree(root, "x", 0);
  EXPECT_EQ(written(), "lumetraaxis0=x0=All;x0.0=A;x0.1=1999;x0.2=2000;x0.3=(blank);x0.4=B;\n");

  // An axis whose root is a placeholder: its children become the top entries.
  rewind(out);
  int top = placeholder(-1, 1);
  int y = add(top, "1999");
  add(y, "Q1");
  add(top, "2000");
  // With the placeholder as root, its children become top entries numbered on from the given
  // number: 1999 is x1 and 2000 is x2.
  outputCompactTree(top, "x", 1);
  std::string text = written();
  EXPECT_EQ(text.substr(0, text.find('\n')), "lumetraaxis1=x1=1999;x1.0=Q1;x2=2000;");
}

TEST_F(TreeWriters, ExpandedFormWritesPlaceholdersAsNodes) {
  int root = add(-1, "All");
  int p = placeholder(root, 1);
  add(p, "1999");
  // Unlike the compact form, the expanded form writes the placeholder as a node of its own, with
  // its years below it.
  walk(outputTree, root, "dx");
  EXPECT_EQ(written(), "dx0=All\ndx0.0=Date placeholder\ndx0.0.0=1999\n");
}

TEST_F(TreeWriters, MatchItemsFollowNoQueryOnlyInCompactForm) {
  int root = add(-1, "All");
  int a = add(root, "A");
  axisLabels[a].match = matchParseExpression("02f0=L01A", 0);
  ASSERT_NE(axisLabels[a].match, nullptr);
  // While noQuery is 0 the match text is written back as item f0 after the label. Setting noQuery
  // drops it from the compact form only, since the expanded walk done afterwards still writes it.
  outputCompactTree(root, "x", 0);
  settingsScope.facts().noQuery = 1;
  outputCompactTree(root, "x", 0);
  walk(outputTree, root, "dx");
  EXPECT_EQ(written(),
            "lumetraaxis0=x0=All;x0.0=A;f0=02f0=L01A;\n"
            "lumetraaxis0=x0=All;x0.0=A;\n"
            "dx0=All\ndx0.0=A;f0=02f0=L01A\n");
}

TEST_F(TreeWriters, KeyFormatFunctionAndLastCategoryItems) {
  int root = add(-1, "All");
  int year = add(root, "1999");
  // A key is written as key=. A generated date that has children also gets the last-category
  // compute item while dateLastCategory is set.
  axisLabels[year].setKey(strdup("1999"));
  axisLabels[year].generatedDate = 1;
  add(year, "Q1");
  int total = add(root, "Total");
  // Items come out with format before function, though they are set the other way round here.
  axisLabels[total].setFunction(strdup("sum."));
  axisLabels[total].setFormat(new std::string("D2"));
  int leaf = add(root, "2000");
  axisLabels[leaf].generatedDate = 1;  // no child: never a last category

  dateLastCategory = 1;
  outputCompactTree(root, "x", 0);
  walk(outputTree, root, "dx");
  dateLastCategory = 0;
  // With dateLastCategory cleared, the compute item disappears but the key stays.
  outputCompactTree(root, "x", 0);
  EXPECT_EQ(written(),
            "lumetraaxis0=x0=All;x0.0=1999;key=1999;compute=('_last_category_');x0.0.0=Q1;"
            "x0.1=Total;format=D2;function=sum.;x0.2=2000;\n"
            "dx0=All\ndx0.0=1999;key=1999;compute=('_last_category_')\ndx0.0.0=Q1\n"
            "dx0.1=Total;format=D2;function=sum.\ndx0.2=2000\n"
            "lumetraaxis0=x0=All;x0.0=1999;key=1999;x0.0.0=Q1;"
            "x0.1=Total;format=D2;function=sum.;x0.2=2000;\n");
}

TEST_F(TreeWriters, LabelsAreEscapedInsideEntries) {
  int root = add(-1, "a;b");
  add(root, "A+B \"q\"");
  // A semicolon becomes %5c%3b, the percent forms of a backslash and the semicolon. Plus and
  // double quote take single percent forms, and the space is kept.
  outputCompactTree(root, "x", 0);
  EXPECT_EQ(written(), "lumetraaxis0=x0=a%5c%3bb;x0.0=A%2bB %22q%22;\n");
}

TEST_F(TreeWriters, UnexpandedAutoBuildDescriptions) {
  // Each case gives the auto-build fields of one node and the line expected for it. The sort codes
  // traced here are 1 a-z, 2 z-a, 3 numeric and 4 reverse numeric.
  struct Case {
    const char* what;
    const char* top;
    int field, part, backPart, lastPart, endField, sort, multi;
    const char* separator;
    const char* expected;
  };
  const Case cases[] = {
      {"parts with numeric order", "dx", 2, 1, -1, -1, -1, 3, 0, "-",
       "dx0.0=Region;field2;fseparator='-';fpart=1;fnumericorder"},
      {"multi-level a-z", "dx", 4, 1, -1, 3, -1, 1, 1, nullptr,
       "dx0.0=Region;field4;fpart=1;flastpart=3;fa-zalphabeticorder;fmultilevelexpand"},
      {"back part, end field, z-a", "dx", 0, -1, 2, -1, 5, 2, 0, nullptr,
       "dx0.0=Region;field0;fbpart=2;fendfield=5;fz-aalphabeticorder"},
      {"reverse numeric", "dx", 1, -1, -1, -1, -1, 4, 0, nullptr,
       "dx0.0=Region;field1;freversenumericorder"},
      {"fixed node", "dx", -1, 1, -1, 3, -1, 3, 1, "-", "dx0.0=Region"},
      {"measure", "dr", 2, 1, -1, -1, -1, 3, 0, "-", "dr0.0=Region;field=2"},
      {"counting measure", "dr", -2, -1, -1, -1, -1, 0, 0, nullptr, "dr0.0=Region"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rewind(out);
    int root = add(-1, "All");
    // A field of -1 writes only the label, whatever parts are set. In the dr tree, field 2 writes
    // only field=2 and field -2 writes nothing.
    int n = add(root, "Region", c.field);
    AxisLabel& l = axisLabels[n];
    l.part = c.part;
    l.backPart = c.backPart;
    l.lastPart = c.lastPart;
    l.endField = c.endField;
    l.sort = c.sort;
    l.multiLevelExpand = c.multi;
    if (c.separator) l.setSeparator(new std::string(c.separator));
    // A match and a key are set on every node but appear in no expected line, so the unexpanded
    // writer leaves them out.
    l.match = matchParseExpression("02f0=L01A", 0);
    l.setKey(strdup("K"));
    walk(outputUnexpandedTree, root, c.top);
    std::string text = written();
    // The first line is the root All, so only the Region line is compared.
    size_t second = text.find('\n') + 1;
    EXPECT_EQ(text.substr(second, text.find('\n', second) - second), c.expected);
  }
}

TEST_F(TreeWriters, UnexpandedTopNamesAreOnlyProfileNames) {
  int root = add(-1, "All");
  add(root, "A");
  // Top names are written as name.number, x.0, not as x0.
  walk(outputUnexpandedTree, root, "x");
  EXPECT_EQ(written(), "x.0=All\nx.0.0=A\n");
}

TEST_F(TreeWriters, DeepAndWideTreesGetWholeNames) {
  int root = add(-1, "All");
  int parent = root;
  // Each level gets its first child n plus two w siblings (i is 0 and 600), so 3 nodes per level
  // over 16 levels.
  for (int depth = 0; depth < 16; depth++) {
    int first = add(parent, "n");
    for (int i = 0; i < 1200; i += 600) add(parent, "w");
    parent = first;
  }
  // 12345 leaves hang under the deepest n, numbered 0 to 12344.
  for (int i = 0; i < 12345; i++) add(parent, "leaf");
  outputCompactTree(root, "x", 31);
  std::string text = written();
  std::string deepest = "x31";
  for (int depth = 0; depth < 16; depth++) deepest += ".0";
  // The last leaf must carry its full path of 17 numbers under x31, which shows that names are not
  // cut at this depth or width.
  EXPECT_NE(text.find(";" + deepest + ".12344=leaf;"), std::string::npos);
  // 1 root plus 48 level nodes plus 12345 leaves makes 12394.
  EXPECT_EQ(totalNodeCount, 1 + 16 * 3 + 12345);
}

}  // namespace
