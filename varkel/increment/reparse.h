// The cube re-reader of incremental builds: reads the previous cube (its cube file, else its
// viewer page) back into the current profile's trees, category indexes and date tables,
// keeps its cells, and later puts their values into the cube under the new layout.
#ifndef VARKEL_REPARSE_H
#define VARKEL_REPARSE_H

#include "varkel/increment/cellrestore.h"
#include "varkel/increment/cubefile.h"
#include "varkel/increment/treerestore.h"

// Reads the whole previous cube (the cube file cubeFile, with ".cb4" for its extension,
// else the page pageName; null: cubeFile with ".html") into the trees and the old-cell
// tables. Returns 0. Malformed cubes, cubes without every part the writer always writes
// (cut short), and a page without a cube whose cube file is missing, are fatal 110.
int reparse(const char* cubeFile, const char* pageName = nullptr);

// reparse without the check that every part is there: reads what the cube holds and
// returns the number of cube settings (trees, coordinates, values) read.
int readPreviousCube(const char* cubeFile, const char* pageName = nullptr);

// Stores the values of every old cell in dataNodes under its coordinate in the current
// layout (axisBits, numberOfAxes, the leaf numbering), replacing what is stored there.
void restoreData();

// Empties the module state, as at process start.
void resetReparse();

#endif

