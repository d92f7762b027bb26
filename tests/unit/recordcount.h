// Puts the pass's record count at a given record, through the count's own calls, for tests
// whose messages name the record.
#ifndef TESTS_UNIT_RECORDCOUNT_H
#define TESTS_UNIT_RECORDCOUNT_H

#include "varkel/source/input.h"

inline void countRecordsTo(int n) {
  startRecordCount();
  while (numRecords < n) countRecord();
}

#endif
