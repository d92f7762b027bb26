// The page stream, which write/outfiles opens and closes.
#include "varkel/run/pagestream.h"

FILE* ofp = nullptr;
