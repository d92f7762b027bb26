// The cube: the classification of a record into the cells it falls into, whose store is
// datanodes.h.
#ifndef VARKEL_CUBE_H
#define VARKEL_CUBE_H

#include <cassert>
#include <cstddef>
#include <map>
#include <vector>

#include "varkel/source/input.h"
#include "varkel/cube/mbitset.h"
#include "varkel/cube/axislabel.h"
#include "varkel/cube/datanodes.h"
#include "varkel/cube/matchedleaves.h"

// Per-record matching state besides the matched leaves (matchedleaves.h): the axis being
// matched; the leaf chosen per axis for one combination; the parsed measures of the record.
extern int globalAxisNum;
extern int leafIndex[maxAxes];
extern std::vector<double> theRecord;

// Counters of the cube pass: records stored, cell updates (the measures' own counters are
// numberparse.h's). Only this module counts them; the calls below start them again.
extern int matchedRecords;
extern int elementsStored;
// A pass reads its records anew: none matched yet.
void startMatchCount();
// A build starts: no record matched, no cell stored.
void startBuildCounts();
// Per axis: a multiple match has been reported.
extern std::map<int, bool> warningDups;

// Classifies the current record on every axis and adds its measures into every cell of
// the combinations of matched leaves.
void matchRecord();
// One step of the depth-first matching walk of matchRecord.
void doAxisMatches(int label);
// The matching step at a grown level: one lookup of the record's value.
void hashMatch(int label);
// Enumerates the combinations of matched leaves from axis on.
void storeScan(int axis);
// Adds the current record into the cell of the current combination.
void storeElement();

// Coordinate layout: leaves of each axis, coordinate bits of each axis, and their sum
// (at most maxCoordinateBits; the first axis lies in the highest bits). The pipeline, or
// the re-reader for the previous cube, lays it out.
const int maxCoordinateBits = 128;
extern int axisRange[maxAxes];
extern int axisBits[maxAxes];
extern int numberOfBits;

#endif
