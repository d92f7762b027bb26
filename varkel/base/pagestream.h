// The page stream: where the page, or a web request's answer, is written. Every layer may
// write onto it (a CGI run's messages and notices go there); only the output files'
// module (write/outfiles) opens, swaps and closes it.
#ifndef VARKEL_PAGESTREAM_H
#define VARKEL_PAGESTREAM_H

#include <cstdio>

// The page (or record table): standard output, a temporary file that replaces
// the page name at the finish, or null when no page is written.
extern FILE* ofp;

#endif
