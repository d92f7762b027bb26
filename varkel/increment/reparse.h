// The cube re-reader of incremental builds: reads the previous cube (its cube file, else its
// viewer page) back into the current profile's trees, category indexes and date tables,
// keeps its cells, and later puts their values into the cube under the new layout.
#ifndef VARKEL_REPARSE_H
#define VARKEL_REPARSE_H

#include <map>
#include <string>
#include <vector>

#include "varkel/increment/cellrestore.h"
#include "varkel/increment/cubefile.h"
#include "varkel/increment/treerestore.h"

// What reading the previous cube gives back: which parts it held, its cells and values,
// and what placing them in the new layout needs.
struct RestoredCube {
  std::string cubeName;      // the file read, for messages
  bool cubeFile = false;     // it was the cube file; else the page
  int settings = 0;          // cube settings read (trees, coordinates, values)
  int restoredAxes = 0;      // profile axes accounted for by its axis settings
  bool measuresRead = false; // the measures tree was read
  bool coordsRead = false;   // a coordinate setting was read
  bool valuesRead = false;   // a value setting was read
  bool cellMajorRead = false; // a cell-major value setting (ncodeddata) was read
  std::string namedCubeFile; // the cube file a page names (its cb4file setting)
  // Per profile axis (in profile order): the root the axis had when the cube was read.
  std::vector<int> profileRoots;
  // Per profile axis: the coordinate bits the axis had in the previous cube; 0 when the
  // cube has no tree for it, -1 when it has one but no coordinate setting fixed its width.
  std::vector<int> oldBits;
  OldCells cells;
  // Per profile field slot, the column its written conditions tested in the data the cube
  // was built from.
  std::map<int, int> oldColumnOfSlot;
};

// Reads the whole previous cube (the cube file cubeFile, with ".cb4" for its extension,
// else the page pageName; null: cubeFile with ".html") into the trees and returns its
// cells. Malformed cubes, cubes without every part the writer always writes (cut short),
// and a page without a cube whose cube file is missing, are fatal 110.
RestoredCube reparse(const char* cubeFile, const char* pageName = nullptr);

// reparse without the check that every part is there: reads what the cube holds.
RestoredCube readPreviousCube(const char* cubeFile, const char* pageName = nullptr);

// Stores the values of every old cell of previous in dataNodes under its coordinate in the
// current layout (axisBits, numberOfAxes, the leaf numbering), replacing what is stored
// there.
void restoreData(const RestoredCube& previous);

#endif

