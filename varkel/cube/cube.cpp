// The classification of records into the cube's cells.
#include "varkel/cube/cube.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <clocale>
#include <cstring>
#include <string>

#include "common/util.h"
#include "varkel/cube/axislabel.h"
#include "varkel/cube/cellstage.h"
#include "varkel/cube/fieldparts.h"
#include "varkel/cube/grow.h"
#include "varkel/cube/hashtab.h"
#include "varkel/source/input.h"
#include "varkel/source/recordfield.h"
#include "varkel/cube/match.h"
#include "varkel/cube/numberparse.h"
#include "varkel/base/options.h"
#include "varkel/cube/recordkey.h"
#include "varkel/base/report.h"
#include "varkel/cube/shape.h"


int globalAxisNum = 0;
int leafIndex[maxAxes];
std::vector<double> theRecord;

int matchedRecords = 0;
int elementsStored = 0;
std::map<int, bool> warningDups;

void startMatchCount() { matchedRecords = 0; }

void startBuildCounts() {
  matchedRecords = 0;
  elementsStored = 0;
}

// The leaf number of label x, or -1 when it has none (a childless label with a function):
// the flat copy while it agrees with nodeToLeaf in size, else the map itself.
static int leafNumberOf(int x) {
  if (x >= 0 && x < (int)leafByLabel.size() && leafByLabel[x] >= 0 &&
      nodeToLeaf.size() == leafByLabelCount)
    return leafByLabel[x];
  auto it = nodeToLeaf.find(x);
  return it == nodeToLeaf.end() ? -1 : it->second;
}

// Adds leaf x to the matched leaves of the axis being matched. Only a label with a leaf
// number takes data: a computed label whose match holds would otherwise fill leaf 0.
// The pending labels of the matching walk of one axis, its own so that no other walk can
// take or leave entries in it.
static std::vector<int> matchStack;

static void recordLeaf(int x) {
  int leaf = leafNumberOf(x);
  if (leaf < 0) return;
  int a = globalAxisNum;
  size_t position = size_t(firstLeaf[a] + numLeaves[a]);
  if (position >= leafNums.size()) leafNums.resize(position + 1);
  leafNums[position] = leaf;
  numLeaves[a]++;
}

void hashMatch(int n) {
  int more = 0;
  const char* v = getField(n, &more);
  int k = hashtabGet(axisLabels[n].hash, v);
  if (k < 0) return;
  // A category with a leaf number is written without children: its number alone is read,
  // so that a level of a million categories costs no look at the category itself.
  if (k < (int)leafByLabel.size() && leafByLabel[k] >= 0 &&
      nodeToLeaf.size() == leafByLabelCount) {
    assert(!hasWrittenChild(k));
    recordLeaf(k);
    return;
  }
  if (!hasWrittenChild(k))
    recordLeaf(k);
  else
    matchStack.push_back(axisLabels[k].child);
}

void doAxisMatches(int n) {
  if (n < 0) return;
  AxisLabel& l = axisLabels[n];
  if (l.hash) {
    hashMatch(n);
    return;
  }
  // The leaves are those the writers write without children (setLeafNumbers): a
  // placeholder is none, so a record whose date made no label below it stays out of
  // it; a label whose placeholders all stayed empty holds its records itself. A label
  // with a function is computed and holds none, also one with an old-style function,
  // which is written as a plain category that stays empty.
  bool leaf = l.dateIndex == 0 && !hasWrittenChild(n);
  // An axis root is no category: one whose children are date placeholders that no date
  // filled has no place for a record.
  if (leaf && (l.function() || n == axisRootIndex[globalAxisNum])) {
    if (l.sibling >= 0) matchStack.push_back(l.sibling);
    return;
  }
  bool ok = !l.match || evalMatch(l.match);
  if (l.sibling >= 0) matchStack.push_back(l.sibling);
  if (!ok) return;
  if (leaf)
    recordLeaf(n);
  else if (l.child >= 0)
    matchStack.push_back(l.child);
}

void matchRecord() {
  assert(numberOfAxes >= 0 && numberOfAxes <= maxAxes);
  for (int a = 0; a < numberOfAxes; a++) {
    globalAxisNum = a;
    numLeaves[a] = 0;
    firstLeaf[a] = a == 0 ? 0 : firstLeaf[a - 1] + numLeaves[a - 1];
    if (!keyedLeavesKnown(a)) {
      matchStack.clear();
      if (axisRootIndex[a] != -1) matchStack.push_back(axisRootIndex[a]);
      while (!matchStack.empty()) {
        int n = matchStack.back();
        matchStack.pop_back();
        doAxisMatches(n);
      }
      keyedLeavesWalked(a);
    }
    if (numLeaves[a] > 1 && settings().showDups && !warningDups[a]) {
      msg("Record %d matched dimension '%s' %d times.\n", numRecords,
          axisLabels[axisRootIndex[a]].label.c_str(), numLeaves[a]);
      warningDups[a] = true;
    }
    if (numLeaves[a] == 0) {
      if (settings().showFailed)
        msg("record #%d failed to match dimension %d \"%s\"\n", numRecords, a + 1,
            axisRootIndex[a] >= 0 ? axisLabels[axisRootIndex[a]].label.c_str() : "");
      return;
    }
  }
  storeScan(0);
  matchedRecords++;
}

void storeScan(int a) {
  for (int i = 0; i < numLeaves[a]; i++) {
    leafIndex[a] = leafNums[firstLeaf[a] + i];
    if (a == numberOfAxes - 1)
      storeElement();
    else
      storeScan(a + 1);
  }
}

void storeElement() {
  // As (coord << axisBits[a]) | leaf on mbitset, which empties for shifts below 0 or past
  // its width.
  assert(recordSize >= 1 && numberOfAxes <= maxAxes);
  mbitsetValue v = 0;
  for (int a = 0; a < numberOfAxes; a++) {
    int bits = axisBits[a];
    if (bits != 0) v = bits > 0 && bits < 128 ? v << bits : 0;
    v |= uint32_t(leafIndex[a]);
  }
  mbitset<128> coord = mbitset<128>::fromValue(v);
  if (int(theRecord.size()) < recordSize) theRecord.resize(recordSize);
  if (cellStaging()) {
    prefetchStagedCell(coord);
    for (int m = 0; m < recordSize; m++) theRecord[m] = extractAField(m);
    stageRecord(coord, theRecord.data());
  } else {
    for (int m = 0; m < recordSize; m++) theRecord[m] = extractAField(m);
    // Cells carried over from an older cube may hold fewer measures than this profile.
    dataNodes.widen(recordSize);
    addRecordValues(dataNodes.insert(coord), theRecord.data());
  }
  elementsStored++;
}

// The coordinate layout.
int axisRange[maxAxes];
int axisBits[maxAxes];
int numberOfBits = 0;
