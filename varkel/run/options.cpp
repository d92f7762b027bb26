// The run-wide settings (meanings and defaults in options.h).
#include "varkel/run/options.h"

RunSettings theRunSettings;  // at its defaults until start-up and a front end fill it

ProfileFacts theProfileFacts;  // the defaults until the pipeline keeps the reader's

// The profile stream and text; null until a front end sets them up.
FILE* pifp = nullptr;
char* profileBuffer = nullptr;
int profileBufferSize = 0;
