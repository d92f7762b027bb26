// The build pipeline: from the compiled profile and the data source, through the
// expansion pass, tree shaping and the bit allocation, to the cube pass.
#ifndef VARKEL_PIPELINE_H
#define VARKEL_PIPELINE_H

#include <cstdio>

#include "varkel/cube/cube.h"      // the coordinate layout the pipeline lays out
#include "varkel/base/options.h"     // the profile the front end hands over
#include "varkel/source/input.h"    // numRecords, which each pass counts

struct RestoredCube;
// Cube rebuilds of the run, shown by -stats; nothing in this build changes it.
extern int rebuildCount;

// Applies the -param texts in order: each is split at its first '=' (none is fatal 1) and
// handed to setStringParameter.
void applyParameters();

// The build: reads the profile the front end handed over, grows the trees from the records
// and runs the cube pass (each phase below, in order), as the run asked for.
void buildPipeline(const ProfileSource& profile);

// The phases of buildPipeline, in the order it runs them; separate so each can be
// exercised on its own.

// Reads the profile's text from its stream (on the command line; a web request hands the
// text itself), decodes it, applies the -param texts, adds the default measures, closes the
// stream and resolves the data file name. No axis is fatal 3.
void readProfilePhase(const ProfileSource& profile);

// Gives the measures tree a root with at least one measure below it: a "Count" measure
// when the profile has none, and a "Measures" root above a root without children.
void ensureMeasuresAxis();

// True when the expansion pass / the cube pass will run.
bool expansionPassRuns();
bool cubePassRuns();

// The expansion pass: grows the trees from every record, then prunes, sorts and trims.
void expansionPass();

// Drops the axes whose root has no children (with a message each) and closes up the rest;
// none kept is fatal 3.
void pruneAxes();

// Gives every axis its range and coordinate bits and numbers the leaves. Wider than 128
// bits is fatal 110 after the explanation. With previous (an incremental build), then puts
// the previous cube's cells into the cube under the new layout and empties previous.
void layOutCoordinates(RestoredCube* previous = nullptr);

// The cube pass: classifies every record into the cube.
void cubePass();

#endif
