// The cube re-reader. An incremental build does not read the old records again: it reads
// the cube it wrote last time. The compact axis trees are rebuilt inside the current
// profile's trees and registered in the category indexes and date tables, so that the
// expansion pass finds the old categories instead of making them again; the coordinates
// and values of the old cells are kept until the new layout is fixed, then stored in the
// cube under their new coordinates.
#include "varkel/increment/reparse.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "common/util.h"
#include "varkel/cube/axislabel.h"
#include "varkel/cube/cube.h"
#include "varkel/source/datasource.h"
#include "varkel/base/options.h"
#include "varkel/base/report.h"
#include "varkel/cube/shape.h"

namespace {

// The cube holds every part the writer always writes: a tree for each axis that can have
// leaves, the measures tree, the coordinates and the values, which come last. A cube cut
// short, or missing a part, would otherwise extend into a cube without its old cells.
void requireWholeCube(const RestoredCube& cube) {
  if (cube.settings == 0)
    fatal(110, "Cube '%s' is damaged or cut short: it holds no cube data%s; it cannot be "
          "extended.\n", cube.cubeName.c_str(), cube.cubeFile ? "" : " and names no cube file");
  const char* missing = nullptr;
  std::string axisName;
  for (int a = cube.restoredAxes; a < numberOfAxes && !missing; a++) {
    int root = axisRootIndex[a];
    if (root == -1) continue;
    const AxisLabel& r = axisLabels[root];
    if (r.child != -1 || r.dateIndex != 0 || r.field != -1) {
      axisName = r.label;
      missing = "tree";
    }
  }
  if (!missing && !cube.measuresRead) missing = "lumetrarecord0";
  if (!missing && !cube.coordsRead) missing = "codedcoords";
  if (!missing && !cube.valuesRead && !cube.cellMajorRead) missing = "codeddata";
  if (!missing) return;
  if (!axisName.empty())
    fatal(110, "Cube '%s' is damaged or cut short: it has no tree for axis \"%s\"; it cannot "
          "be extended.\n", cube.cubeName.c_str(), axisName.c_str());
  fatal(110, "Cube '%s' is damaged or cut short: it has no %s setting; it cannot be "
        "extended.\n", cube.cubeName.c_str(), missing);
}

}  // namespace

RestoredCube readPreviousCube(const char* cubeFile, const char* pageName) {
  RestoredCube restored;
  OldCells& cells = restored.cells;
  // Measures are counted as the cube pass counts them: a profile with only computed
  // measures, or none, still stores one value per cell.
  cells.measures = getRecordRange(recordAxisRoot);
  if (cells.measures == 0) cells.measures = 1;
  restored.profileRoots.assign(axisRootIndex, axisRootIndex + numberOfAxes);
  // Per profile axis: 0 while the cube has shown no tree for it, -1 once it has and its
  // width is not yet fixed by the coordinates.
  std::vector<int>& oldBits = restored.oldBits;
  oldBits.assign(numberOfAxes, 0);
  CubeReading cube;
  openCube(cube, cubeFile, pageName);
  TreeRestore trees(cube);
  ParamLine line;
  for (;;) {
    if (!readParamLine(cube, line)) {
      if (cube.ended()) break;
      continue;
    }
    if (startsWith(line.name, "lumetraaxis")) {
      // The coordinates were cut by the axes read before them; a later axis has no part in
      // them.
      if (restored.coordsRead)
        fatal(110, "Cube '%s' holds an axis setting after its codedcoords.\n", cube.name.c_str());
      int axis = trees.restoreAxis(line);
      assert(axis >= 0 && axis < (int)oldBits.size());
      oldBits[axis] = -1;  // present; its width is fixed by restoreCoords
      restored.settings++;
    } else if (startsWith(line.name, "codedcoords")) {
      if (restored.coordsRead)
        fatal(110, "Cube '%s' holds two codedcoords settings.\n", cube.name.c_str());
      restored.coordsRead = true;
      oldBits = restoreCoords(cube, line, oldBits, cells);
      restored.settings++;
    } else if (startsWith(line.name, "codeddata")) {
      if (restored.valuesRead)
        fatal(110, "Cube '%s' holds two codeddata settings.\n", cube.name.c_str());
      restored.valuesRead = true;
      restoreCodedData(cube, line, cells);
      restored.settings++;
    } else if (startsWith(line.name, "lumetrarecord")) {
      trees.checkMeasureColumns(line.value);
      restored.measuresRead = true;
      restored.settings++;
    } else if (startsWith(line.name, "ncodeddata")) {
      restored.cellMajorRead = true;
      restored.settings++;
    } else if (line.name == "codingchars") {
      restoreCodingChars(cube, line);
    } else if (line.name == "cb4file") {
      restored.namedCubeFile = line.value;
    }
  }
  // Values read before the coordinates announced their cells fill none of them; a cube with
  // no value setting at all is one cut short (reparse).
  if (restored.coordsRead && cells.count > 0 && (restored.valuesRead || restored.cellMajorRead) &&
      (!restored.valuesRead || cells.values.size() != size_t(cells.count) * size_t(cells.measures)))
    fatal(110, "Cube '%s' has coordinates but no codeddata values.\n", cube.name.c_str());
  restored.cubeName = cube.name;
  restored.cubeFile = cube.cubeFile;
  restored.restoredAxes = trees.restoredAxes();
  restored.oldColumnOfSlot = trees.oldColumnOfSlot();
  return restored;
}

RestoredCube reparse(const char* cubeFile, const char* pageName) {
  RestoredCube restored = readPreviousCube(cubeFile, pageName);
  // A page that points to a cube file that is gone holds none of the cube's history: an
  // increment on it would keep only the new records.
  if (!restored.cubeFile && restored.settings == 0 && !restored.namedCubeFile.empty())
    fatal(110, "Cube '%s' holds no cube data and its cube file '%s' is missing; it cannot be "
          "extended.\n", restored.cubeName.c_str(), restored.namedCubeFile.c_str());
  requireWholeCube(restored);
  return restored;
}

void restoreData(const RestoredCube& previous) {
  const std::string& cubeName = previous.cubeName;
  const std::vector<int>& profileRoots = previous.profileRoots;
  const std::vector<int>& oldBits = previous.oldBits;
  const OldCells& cells = previous.cells;
  const int measures = cells.measures;
  // The re-read labels test their fields where the new data's header puts them. A field
  // the header does not name is a column number, which must be the column the cube tested:
  // else the cube was built from data with that name, or in another layout.
  for (const auto& known : previous.oldColumnOfSlot) {
    if (!fieldsMapped) break;
    int column = mapField(known.first);
    if (column == known.second) continue;
    const char* name = dataFieldNames[known.first];
    bool named = false;
    for (int c = 0; c < maxInputFields && profileFacts().skipFirstLine == 1 && !named; c++)
      named = strcmp(newDataFieldNames[c], name) == 0;
    if (!named)
      fatal(110, "Field '%s' is column %d of the new data but was column %d of the data cube "
            "'%s' was built from, and the new data names no column '%s'; the cube cannot be "
            "extended.\n", name, column, known.second, cubeName.c_str(), name);
  }
  // Each axis of the new layout, as a profile axis of the cells' leaf tables.
  std::vector<int> profileAxis(numberOfAxes, -1);
  for (int a = 0; a < numberOfAxes; a++)
    for (size_t k = 0; k < profileRoots.size(); k++)
      if (profileRoots[k] == axisRootIndex[a]) profileAxis[a] = (int)k;
  for (int a = 0; a < numberOfAxes && cells.count > 0; a++) {
    int k = profileAxis[a];
    if (k >= 0 && oldBits[k] != 0) continue;
    msg("Cube '%s' has no axis \"%s\"; its %d cells are dropped.\n", cubeName.c_str(),
        axisLabels[axisRootIndex[a]].label.c_str(), cells.count);
    return;
  }
  // Cells in the new layout may come in another order: placed first, sorted once, and the
  // last of those that meet in one coordinate holds it.
  std::vector<std::pair<mbitset<128>, size_t>> placedCells;
  for (int i = 0; i < cells.count && i < (int)cells.coords.size(); i++) {
    const OldCoord& cell = cells.coords[i];
    mbitset<128> key;
    bool placed = true;
    for (int a = 0; a < numberOfAxes && placed; a++) {
      int k = profileAxis[a];
      int label = k < 0 || k >= (int)cell.leafLabels.size() ? -1 : cell.leafLabels[k];
      auto leaf = label < 0 ? nodeToLeaf.end() : nodeToLeaf.find(label);
      if (leaf == nodeToLeaf.end()) {
        // A leaf lost while the coordinates were read has been reported then.
        if (label >= 0) reportLostCell(cubeName, i, "its leaf is no leaf of the new tree", a);
        placed = false;
        break;
      }
      // The new leaf numbers of an axis fit the bits the new layout gives it.
      assert(axisBits[a] >= 31 || (leaf->second >= 0 && leaf->second < (1 << axisBits[a])));
      key = (key << axisBits[a]) | mbitset<128>(uint32_t(leaf->second));
    }
    if (!placed) continue;
    assert(cell.leafLabels.size() <= profileRoots.size());
    size_t from = size_t(i) * size_t(measures);
    if (from + measures > cells.values.size()) break;
    placedCells.emplace_back(key, from);
  }
  std::stable_sort(placedCells.begin(), placedCells.end(),
                   [](const std::pair<mbitset<128>, size_t>& a,
                      const std::pair<mbitset<128>, size_t>& b) { return a.first < b.first; });
  DataNodes restored;
  restored.widen(measures);
  restored.reserve(placedCells.size());
  for (size_t i = 0; i < placedCells.size(); i++) {
    if (i + 1 < placedCells.size() && placedCells[i + 1].first == placedCells[i].first) continue;
    restored.append(placedCells[i].first, &cells.values[placedCells[i].second]);
  }
  if (dataNodes.empty()) {
    std::swap(dataNodes, restored);
    return;
  }
  dataNodes.widen(measures);
  for (size_t i = 0; i < restored.size(); i++)
    std::copy_n(restored.values(i), measures, dataNodes.insert(restored.key(i)));
}
