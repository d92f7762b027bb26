// The tree restore of incremental builds: the previous cube's axis settings rebuilt inside
// the current profile's trees, category indexes and date tables.
#ifndef VARKEL_TREERESTORE_H
#define VARKEL_TREERESTORE_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "varkel/increment/cubefile.h"

// The tree restore of one re-read of a previous cube: the axis settings of cube are read
// one after the other, each into the next profile axis that can have leaves. Keeps what it
// learns across the settings; owned by the re-read.
class TreeRestore {
 public:
  explicit TreeRestore(const CubeReading& cube);
  ~TreeRestore();
  TreeRestore(const TreeRestore&) = delete;
  TreeRestore& operator=(const TreeRestore&) = delete;

  // Handler of an axis setting: rebuilds the axis's tree. Returns the profile axis it
  // rebuilt.
  int restoreAxis(ParamLine& line);

  // Handler of the measures setting, read after the axes: a fixed item's condition must not
  // test, under another field, the column a measure of the same label read.
  void checkMeasureColumns(const std::string& value);

  // Profile axes accounted for by the axis settings so far.
  int restoredAxes() const;
  // Per profile field slot, the column its written conditions tested in the data the cube
  // was built from.
  const std::map<int, int>& oldColumnOfSlot() const;

 private:
  struct State;
  std::unique_ptr<State> state;
};

#endif
