// The page stream, which write/outfiles opens and closes.
#include "varkel/base/pagestream.h"

FILE* ofp = nullptr;
