// The cube's store of cells.
#include "varkel/cube/datanodes.h"

#include <algorithm>
#include <cmath>

// Made with new and never deleted, so the store's arrays are not released at exit and stay usable
// by code that runs while other statics are destroyed.
DataNodes& dataNodes = *new DataNodes;

void DataNodes::clear() {
  // Swapping with empty temporaries gives the arrays' memory back, which clear() on the vectors
  // would not; the store then needs a widen before insert or append.
  std::vector<mbitset<128>>().swap(keys_);
  std::vector<double>().swap(values_);
  width_ = 0;
}

void DataNodes::reserve(size_t n) {
  keys_.reserve(n);
  values_.reserve(n * size_t(width_));
}

void DataNodes::widen(int n) {
  if (n <= width_) return;
  // Rebuilds at the new stride. For example, two cells widened from 1 to 3 give six missing
  // values; cell 0's value goes to place 0 and cell 1's to place 3, so places 1, 2, 4 and 5 stay
  // HUGE_VAL.
  std::vector<double> wider(keys_.size() * size_t(n), HUGE_VAL);
  for (size_t i = 0; i < keys_.size(); i++)
    std::copy_n(values_.data() + i * size_t(width_), width_, wider.data() + i * size_t(n));
  values_.swap(wider);
  width_ = n;
}

double* DataNodes::find(const mbitset<128>& key) {
  // A binary search, which relies on keys_ staying ascending and distinct.
  auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
  if (it == keys_.end() || *it != key) return nullptr;
  return values(size_t(it - keys_.begin()));
}

double* DataNodes::insert(const mbitset<128>& key) {
  assert(width_ > 0);
  auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
  size_t i = size_t(it - keys_.begin());
  // For example, keys {2, 5} of width 2 and key 3: i is 1, keys become {2, 3, 5}, and two missing
  // values go in at offset 2, moving cell 5's values to 4-5. Any pointer returned earlier may no
  // longer be valid.
  if (it == keys_.end() || *it != key) {
    keys_.insert(it, key);
    values_.insert(values_.begin() + std::ptrdiff_t(i * size_t(width_)), size_t(width_),
                   HUGE_VAL);
  }
  return values(i);
}

void DataNodes::append(const mbitset<128>& key, const double* values) {
  assert(width_ > 0);
  assert(keys_.empty() || keys_.back() < key);
  keys_.push_back(key);
  values_.insert(values_.end(), values, values + width_);
}
void DataNodes::adopt(std::vector<mbitset<128>>&& keys, std::vector<double>&& values,
                      int width) {
  assert(keys_.empty() && width > 0 && values.size() == keys.size() * size_t(width));
  assert(std::is_sorted(keys.begin(), keys.end()) &&
         std::adjacent_find(keys.begin(), keys.end()) == keys.end());
  keys_ = std::move(keys);
  values_ = std::move(values);
  width_ = width;
}

int recordSize = 1;
