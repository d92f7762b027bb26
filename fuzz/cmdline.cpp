// Fuzzes varkel's command line: the input's lines are the arguments after the program
// name. -dumpurl is left out (it fetches and ends the run), and -dir's change of the working
// directory is undone after each input.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "varkel/base/options.h"
#include "varkel/run/varkel.h"
#include "varkel/base/workbuffers.h"
#include "varkel/source/datasource.h"

static std::string workDir;  // the directory every input starts in

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzWorkDir();
  fuzzStartBuilder();
  char* cwd = getcwd(nullptr, 0);
  workDir = cwd;
  free(cwd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args{"varkel"};
  std::string rest(reinterpret_cast<const char*>(data), size), line;
  while (!rest.empty()) {
    fuzzSplit(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), line, rest);
    if (line == "-dumpurl") return 0;
    args.push_back(line.c_str());  // an argument ends at a NUL, as the kernel passes it
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  // What the options set stays until the process ends, as in a run; only complete
  // runs of the other targets are searched for leaks.
  fuzzResetModel();
  dataFileName = nullptr;
  frontEndSettings().parameters.clear();
  frontEndSettings().profileName.clear();
  frontEndSettings().pageName.clear();
  fuzzLeaksOff();
  auto run = [&] { parseOptions((int)args.size(), argv.data()); };
  fuzzRun(run);
  fuzzLeaksOn();
  if (chdir(workDir.c_str()) != 0) abort();
  return 0;
}
