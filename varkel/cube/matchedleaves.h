// The leaves the current record matched, per axis: the matching walk (cube) finds them, or
// the key cache (recordkey) puts back what an earlier record of the same key found; the
// combination scan of the cube pass reads them.
#ifndef VARKEL_MATCHEDLEAVES_H
#define VARKEL_MATCHEDLEAVES_H

#include <vector>

#include "varkel/cube/axislabel.h"  // maxAxes

// Where each axis's matched leaves start in leafNums and how many there are.
extern int firstLeaf[maxAxes];
extern int numLeaves[maxAxes];
extern std::vector<int> leafNums;  // by position in the matched-leaf list

#endif
