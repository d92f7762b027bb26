// Fuzzes the record query's query field: the first line of the input is the W3_query text,
// split into elements and parsed as the CGI front end does; the rest is a TAB-separated
// record every element is evaluated against.
#include <string>

#include "fuzz/harness.h"
#include "varkel/cube/match.h"
#include "varkel/source/fieldsplit.h"
#include "varkel/source/input.h"
#include "varkel/web/cgifront.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzWorkDir();
  fuzzStartBuilder();
  return 0;
}

// Frees the parsed elements and empties the query.
static void forgetQuery() {
  for (int i = 0; i < maxQueryElements; i++) {
    if (theQuery.tree[i]) matchFree(theQuery.tree[i]);
    theQuery.tree[i] = nullptr;
    theQuery.flag[i] = 0;
  }
  theQuery.elementCount = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string query, record;
  fuzzSplit(data, size, query, record);
  auto prepare = [] {
    fuzzResetModel();
    forgetQuery();
  };
  auto run = [&] {
    bool complete = true;
    int count = splitQuery(query.c_str(), &complete);
    // The front end refuses a longer or cut query before it parses one.
    if (count > maxQueryElements || !complete) return;
    parseQuery(count);
    extractInputFields(inputFields, record.c_str(), '\t');
    for (int i = 0; i < theQuery.elementCount; i++)
      if (theQuery.flag[i] == 1) evalMatch(theQuery.tree[i]);
    forgetQuery();
  };
  fuzzLeakChecked(prepare, run);
  return 0;
}
