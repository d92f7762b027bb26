// The cell restore of incremental builds: the previous cube's cells, their coordinates cut
// into old leaves and their values kept until the new layout places them.
#ifndef VARKEL_CELLRESTORE_H
#define VARKEL_CELLRESTORE_H

#include <string>
#include <vector>

#include "varkel/increment/cubefile.h"
#include "varkel/cube/mbitset.h"

// One cell of the previous cube.
struct OldCoord {
  // Per profile axis: the label of the cell's leaf in the rebuilt trees; -1 when the cube
  // has no such axis or no such leaf.
  std::vector<int> leafLabels;
  mbitset<128> coordinate;  // in the previous cube's layout
};

// The previous cube's cells as the cell restore reads them, kept until the new layout
// places them.
struct OldCells {
  int count = 0;                 // cells announced by the coordinate setting
  std::vector<OldCoord> coords;  // the old cells, in list order
  int measures = 1;              // values of each cell, as the profile counts its measures
  std::vector<double> values;    // value m of old cell c at c * measures + m
};

// Handler of the coordinate setting: reads the cells into cells. axesRead holds, per
// profile axis, nonzero for an axis whose tree the cube holds; returns per profile axis the
// coordinate bits it had in the previous cube (0 for an axis the cube has no tree for).
std::vector<int> restoreCoords(const CubeReading& cube, ParamLine& line,
                               const std::vector<int>& axesRead, OldCells& cells);
// Handler of the value setting: reads the values of cells, cells.measures to a cell.
void restoreCodedData(const CubeReading& cube, ParamLine& line, OldCells& cells);

// Handler of the codingchars setting: its 64 characters become the value digits of cube;
// another length, or a sign among them, is fatal 110.
void restoreCodingChars(CubeReading& cube, ParamLine& line);

// One coded coordinate of text at position; position ends on the '+' or the end after it.
mbitset<128> readCodedCoord(const std::string& text, unsigned& position);

// One coded value of text at position, in the value digits digits; position ends on the
// next value.
double readCodedValue(const std::string& text, unsigned& position, const std::string& digits);

// Cuts coordinate into one leaf number per profile axis of the previous cube's layout, whose
// axes have the coordinate bits oldBits (-1 for an axis the cube does not have).
void splitCoords(const std::vector<int>& oldBits, mbitset<128>& coordinate,
                 std::vector<int>& leaves);

// Reports that old cell of the cube cubeName is dropped: why, on which axis. A missing old
// leaf is reported, never merged into another cell.
void reportLostCell(const std::string& cubeName, int cell, const char* why, int axis);

#endif
