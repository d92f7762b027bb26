// The leaves the current record matched.
#include "varkel/build/matchedleaves.h"

int firstLeaf[maxAxes];
int numLeaves[maxAxes];
std::vector<int> leafNums;
