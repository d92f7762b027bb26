// Fuzzes the measure-number parser: the first byte picks the decimal character, the second
// the thousands separator (each a byte the locale could give, or the byte itself), the rest
// is a measure field's text.
#include <cstring>
#include <string>

#include "fuzz/harness.h"
#include "varkel/cube/cube.h"
#include "varkel/cube/numberparse.h"
#include "varkel/cube/shape.h"
#include "varkel/base/options.h"
#include "varkel/source/input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzWorkDir();
  fuzzStartBuilder();
  return 0;
}

// The separator a selector byte stands for: the usual ones first, else the byte itself.
static char separatorOf(uint8_t b) {
  static const char usual[] = {'.', ',', ' ', '\'', 0};
  return b < sizeof usual ? usual[b] : (char)b;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  text = text.substr(0, strnlen(text.c_str(), fieldSize - 1));
  char point = separatorOf(data[0]);
  char group = separatorOf(data[1]);
  if (point == 0 || point == group) return 0;  // the locale never gives these
  auto prepare = [&] {
    frontEndSettings().decimalChar = point;
    frontEndSettings().commaChar = group;
    recordFieldNums.assign(1, 0);
    warning[0] = 0;
    snprintf(inputFields[0], fieldSize, "%s", text.c_str());
  };
  auto run = [] { extractAField(0); };
  fuzzLeakChecked(prepare, run);
  return 0;
}
