// The build pipeline's own steps: the default measures, the data file name, the pruning of
// empty axes, the bit layout and the choice of passes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "varkel/cube/axislabel.h"
#include "varkel/write/coded.h"
#include "varkel/source/datasource.h"
#include "varkel/run/newProfile.h"
#include "varkel/base/options.h"
#include "varkel/run/pipeline.h"
#include "varkel/base/workbuffers.h"
#include "tests/unit/settingsscope.h"

namespace {

// A new label with text, appended to parent's children when parent is given.
int add(int parent, const char* text) {
  int n = getNextFree();
  AxisLabel& l = axisLabels[n];
  l.label = text;
  if (parent >= 0) {
    // Follows child then sibling links until a negative link ends the list, so the new label
    // becomes the last child and children keep the order in which they were added.
    int* link = &axisLabels[parent].child;
    while (*link >= 0) link = &axisLabels[*link].sibling;
    *link = n;
  }
  return n;
}

// An axis root with leaves children.
int axisWith(int leaves) {
  int root = add(-1, "axis");
  for (int i = 0; i < leaves; i++) add(root, "leaf");
  return root;
}

// Replaces the whole axis list: every slot of axisRootIndex is cleared to -1 first, then the given
// roots fill the first slots in order and numberOfAxes counts them.
void setAxes(std::initializer_list<int> roots) {
  numberOfAxes = 0;
  for (int i = 0; i < maxAxes; i++) axisRootIndex[i] = -1;
  for (int r : roots) axisRootIndex[numberOfAxes++] = r;
}

// Gives "(none)" when format() returns a null pointer, so a missing format shows up as a failed
// comparison instead of a null dereference.
std::string formatOf(int n) { return axisLabels[n].format() ? *axisLabels[n].format() : "(none)"; }

class Pipeline : public ::testing::Test {
 protected:
  SettingsScope settingsScope;  // first made, last undone
  void SetUp() override {
    settingsScope->profileDirectory = "/srv/cubes/";
    settingsScope->verbose = 0;
    settingsScope->isCGI = 0;
    settingsScope->incrementalBuild = 0;
    // Label 0 is an axis root in every real run; keep it out of the measures tests.
    if (nextFree == 0) add(-1, "first axis");
  }
};

// Both -1 and 0 count as having no measures root, because label 0 is already an axis; each time
// ensureMeasuresAxis must build a new Measures root whose only child is Count, field -2, with no
// function.
TEST_F(Pipeline, ProfileWithoutMeasuresCountsUnderMeasuresRoot) {
  // No measures root, or label 0 (which is always the first axis root).
  for (int given : {-1, 0}) {
    recordAxisRoot = given;
    ensureMeasuresAxis();
    const AxisLabel& root = axisLabels[recordAxisRoot];
    EXPECT_EQ(root.label, "Measures");
    EXPECT_EQ(root.field, -1);
    ASSERT_GE(root.child, 0);
    const AxisLabel& count = axisLabels[root.child];
    EXPECT_EQ(count.label, "Count");
    EXPECT_EQ(count.field, -2);
    EXPECT_EQ(formatOf(root.child), "D0N0");
    EXPECT_EQ(count.child, -1);
    EXPECT_EQ(count.sibling, -1);
    EXPECT_EQ(count.function(), nullptr);
  }
}

// A measures root without children is kept but moved one level down: a new Measures root takes its
// place, gets old as its child and takes over old's sibling link.
TEST_F(Pipeline, ChildlessMeasuresRootGetsRootAbove) {
  int old = add(-1, "Sales");
  int after = add(-1, "next");
  axisLabels[old].sibling = after;
  recordAxisRoot = old;
  ensureMeasuresAxis();
  ASSERT_NE(recordAxisRoot, old);
  EXPECT_EQ(axisLabels[recordAxisRoot].label, "Measures");
  EXPECT_EQ(axisLabels[recordAxisRoot].child, old);
  EXPECT_EQ(axisLabels[recordAxisRoot].sibling, after);
}

TEST_F(Pipeline, MeasuresRootWithMeasuresStays) {
  int root = add(-1, "Money");
  add(root, "Sales");
  recordAxisRoot = root;
  int before = nextFree;
  ensureMeasuresAxis();
  EXPECT_EQ(recordAxisRoot, root);
  EXPECT_EQ(nextFree, before);
}

// The survivors a and b move up in order and the freed tail slots become -1; each dropped axis
// prints one line, and both lines read "axis" because axisWith gives every root that text.
TEST_F(Pipeline, EmptyAxesAreDroppedAndTheRestCloseUp) {
  int a = axisWith(2), empty1 = axisWith(0), b = axisWith(1), empty2 = axisWith(0);
  setAxes({a, empty1, b, empty2});
  testing::internal::CaptureStderr();
  pruneAxes();
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(numberOfAxes, 2);
  EXPECT_EQ(axisRootIndex[0], a);
  EXPECT_EQ(axisRootIndex[1], b);
  EXPECT_EQ(axisRootIndex[2], -1);
  EXPECT_EQ(axisRootIndex[3], -1);
  EXPECT_EQ(said,
            "Dimension \"axis\" ignored because it has no children.\n"
            "Dimension \"axis\" ignored because it has no children.\n");
}

// With every axis empty, pruneAxes ends the process with code 3 instead of returning with zero
// axes.
TEST_F(Pipeline, NoAxisLeftIsFatal) {
  setAxes({axisWith(0), axisWith(0)});
  EXPECT_EXIT(pruneAxes(), ::testing::ExitedWithCode(3),
              "No data dimensions.  Cannot build a cube.");
}

// Each axis gets the fewest bits that number all its leaves, at least one: 3 leaves need 2 since 2
// < 3 ≤ 4, and 17 need 5 since 16 < 17 ≤ 32.
TEST_F(Pipeline, BitsPerAxisFollowTheRange) {
  struct Case {
    int leaves, bits;
  } cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {16, 4}, {17, 5}};
  setAxes({});
  int total = 0;
  for (const Case& c : cases) {
    axisRootIndex[numberOfAxes++] = axisWith(c.leaves);
    total += c.bits;
  }
  layOutCoordinates();
  for (int i = 0; i < numberOfAxes; i++) {
    EXPECT_EQ(axisRange[i], cases[i].leaves) << "axis " << i;
    EXPECT_EQ(axisBits[i], cases[i].bits) << "axis " << i;
  }
  EXPECT_EQ(numberOfBits, total);
  // The leaves are numbered for the cube pass.
  EXPECT_EQ(leafToNode[8].size(), 17u);
}

// 32 axes of 16 leaves take 4 bits each, 32 × 4 = 128, exactly the limit; one more leaf on the
// last axis gives range 17, 5 bits, 129 in all, and layOutCoordinates exits with code 110 after
// listing every axis.
TEST_F(Pipeline, WidestLayoutAcceptedOneBitMoreRefused) {
  setAxes({});
  for (int i = 0; i < 32; i++) axisRootIndex[numberOfAxes++] = axisWith(16);
  layOutCoordinates();
  EXPECT_EQ(numberOfBits, 128);

  add(axisRootIndex[31], "one more");
  EXPECT_EXIT(layOutCoordinates(), ::testing::ExitedWithCode(110),
              "The dimension requirements of 129 bits exceeds the number available in this "
              "version.\nThe current maximum is 128.\nEither reduce the number of dimensions "
              "or reduce the range of one dimension.\nDimension 0 range is: 16 \\(4 bits\\)\n"
              "(.|\n)*Dimension 31 range is: 17 \\(5 bits\\)\n"
              "Error 110: Number of bits required \\(129\\) exceed limit of 128.");
}

// From the cases, expansion runs only when expandProfile is set and inhibitProfileExpansion is
// not, and the cube pass needs emitFormattedData and is skipped when expansion is both asked for
// and inhibited.
TEST_F(Pipeline, PassesRunByTheOutputFlags) {
  struct Case {
    int expand, inhibit, formatted;
    bool expansion, cube;
  } cases[] = {
      {0, 0, 1, false, true}, {1, 0, 1, true, true},  {1, 1, 1, false, false},
      {0, 1, 1, false, true}, {1, 0, 0, true, false}, {0, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    settingsScope.facts().expandProfile = c.expand;
    settingsScope->inhibitProfileExpansion = c.inhibit;
    settingsScope->emitFormattedData = c.formatted;
    EXPECT_EQ(expansionPassRuns(), c.expansion) << c.expand << c.inhibit << c.formatted;
    EXPECT_EQ(cubePassRuns(), c.cube) << c.expand << c.inhibit << c.formatted;
  }
  // Leaves the flags as in the first case, expansion off and formatted output on, so later tests
  // do not inherit the last case's zeros.
  settingsScope.facts().expandProfile = settingsScope->inhibitProfileExpansion = 0;
  settingsScope->emitFormattedData = 1;
}

}  // namespace
