// Fuzzes the data-source strings and the ODBC statement files: the first line of the input
// is a data-source string, the rest the file "q" that a "+q" statement names.
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "varkel/source/datasource.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzWorkDir();
  fuzzStartBuilder();
  return 0;
}

// The empty text the ODBC parameters start from, as a fresh process has them.
static char* const emptyUser = odbcUser;
static char* const emptyPassword = odbcPassword;
static char* const emptySelect = odbcSelect;

// Frees what setupDataSource set and puts the source back to none.
static void forgetSource() {
  free(dataFileName);
  dataFileName = nullptr;
  if (odbcUser != emptyUser) free(odbcUser);
  if (odbcPassword != emptyPassword) free(odbcPassword);
  if (odbcSelect != emptySelect) free(odbcSelect);
  odbcUser = emptyUser;
  odbcPassword = emptyPassword;
  odbcSelect = emptySelect;
  dataType = textData;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string source, statement;
  fuzzSplit(data, size, source, statement);
  fuzzWriteFile("q", reinterpret_cast<const uint8_t*>(statement.data()), statement.size());
  auto prepare = [] { forgetSource(); };
  auto run = [&] {
    setupDataSource(source.c_str());
    forgetSource();
  };
  fuzzLeakChecked(prepare, run);
  return 0;
}
