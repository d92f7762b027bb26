// The leaves the current record matched.
#include "varkel/cube/matchedleaves.h"

int firstLeaf[maxAxes];
int numLeaves[maxAxes];
std::vector<int> leafNums;
