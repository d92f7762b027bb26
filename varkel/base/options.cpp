// The run-wide settings (meanings and defaults in options.h).
#include "varkel/base/options.h"

RunSettings theRunSettings;  // at its defaults until start-up and a front end fill it

ProfileFacts theProfileFacts;  // the defaults until the pipeline keeps the reader's
