// The cube's store: its cells in coordinate order with the measure sums of each, in flat
// sorted arrays. The cube pass (cube, cellstage) fills it, the re-reader refills it from
// the previous cube, the writers read it.
#ifndef VARKEL_DATANODES_H
#define VARKEL_DATANODES_H

#include <cassert>
#include <cstddef>
#include <vector>

#include "varkel/cube/mbitset.h"

// The cells of a cube in ascending coordinate order, flat: the coordinates in one array and
// the values in another, width() values per cell, cell i's at values(i). Every cell has the
// same width; a cell made or widened gets HUGE_VAL, the missing value, in its new places.
class DataNodes {
 public:
  size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }
  int width() const { return width_; }
  const mbitset<128>& key(size_t i) const {
    assert(i < keys_.size());
    return keys_[i];
  }
  const double* values(size_t i) const {
    assert(i < keys_.size());
    return values_.data() + i * size_t(width_);
  }
  double* values(size_t i) {
    assert(i < keys_.size());
    return values_.data() + i * size_t(width_);
  }
  // Removes every cell and gives back their memory; the width becomes 0.
  void clear();
  // Makes room for n cells without moving them again.
  void reserve(size_t n);
  // Gives every cell at least n values, the new ones missing.
  void widen(int n);
  // The values of key's cell, or null when the cube has no such cell.
  double* find(const mbitset<128>& key);
  // The values of key's cell, made with every value missing when new. A new cell below
  // others moves them up: fill a large cube through append instead.
  double* insert(const mbitset<128>& key);
  // Adds a cell with width() values copied from values; key must lie above every cell's.
  void append(const mbitset<128>& key, const double* values);
  // Takes keys (ascending, distinct) and their values, width per cell, as the cells of an
  // empty store.
  void adopt(std::vector<mbitset<128>>&& keys, std::vector<double>&& values, int width);

 private:
  std::vector<mbitset<128>> keys_;  // ascending, distinct
  std::vector<double> values_;      // width_ per cell, in the order of keys_
  int width_ = 0;
};

// The cube; HUGE_VAL marks a missing value. Lives until the process exits.
extern DataNodes& dataNodes;
// Measures per record (at least 1 once the pipeline has counted them).
extern int recordSize;

#endif
