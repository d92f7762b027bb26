// The -dumpodbc listing of an ODBC result for the command line. Present only in builds with
// HAVE_ODBC.
#ifndef VARKEL_ODBCDUMP_H
#define VARKEL_ODBCDUMP_H

#ifdef HAVE_ODBC

#include <cstdio>
#include <functional>

// The rows -dumpodbc lists; -dumpodbcall lists every row.
const int dumpOdbcFirstRows = 15;

// How the listing takes the page's place: calls write with the stream it goes to, and puts
// what was written where the page would go (write/outfiles' writeInPlaceOfPage).
using InPlaceOfPage = void (*)(const std::function<void(FILE* out)>& write);

// Runs the ODBC source's statement and lists its result, a TAB between fields (the column
// names first; dumpOdbcFirstRows rows unless all), through inPlaceOfPage: to the page name
// (through a temporary file) or to standard output; then ends the process with status 0.
// A source that names no DSN or statement ends the run before inPlaceOfPage is called.
[[noreturn]] void dumpODBC(bool all, InPlaceOfPage inPlaceOfPage);

#endif

#endif
