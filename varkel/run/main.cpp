// Entry point of the cube builder: the process locale, then the driver inside catch-alls for
// what the standard library throws.
#include <clocale>

#include "common/standardfds.h"
#include "varkel/base/hugeheap.h"
#include "varkel/base/options.h"
#include "varkel/base/report.h"
#include "varkel/run/varkel.h"

int main(int argc, char** argv) {
  openStandardDescriptors();
  startHugeHeap();
  // A locale the system cannot name leaves the process in "C".
  const char* name = setlocale(LC_ALL, "");
  frontEndSettings().locale = name ? name : "C";
  return runCaught(Main, argc, argv);
}
