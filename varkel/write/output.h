// The output phases of the builder: the cube page, the expanded and unexpanded profile
// pages, the finish of the output files and the client/server page pair.
#ifndef VARKEL_OUTPUT_H
#define VARKEL_OUTPUT_H

#include <string>

// Writes the one output the run asked for: the cube page when the cube pass ran (cubeBuilt),
// else a profile page when -eprofile was given, and returns true; else writes nothing here
// and returns false (the record extract road, which follows in Main, runs only then).
bool outputPhases(bool cubeBuilt);

// Writes the cube page and the cube file, then finishes them.
void outputCubePage();

// Writes the profile viewer page of the grown trees (expanded) or of the profile's own
// descriptions (unexpanded), then finishes it.
void outputExpandedProfilePage();
void outputUnexpandedProfilePage();

// Makes the client/server pair from the closed page (closeOutputFiles) as two further
// outputs that take its place at the move: under the page's name a copy that names the
// cube server and the cube file's path, under its "-local" name the page as built (with
// threshold 0 or less; otherwise the page stays alone). Failures are fatal 2, with every
// old file in place.
void outputServerApplet();

#endif
