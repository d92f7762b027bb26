// One consistent set of records for the two build passes. The expansion pass and the cube
// pass must see the same records, or the trees and the cube disagree and a wrong cube ends
// 0. A source that can be read again as it was (a regular file) is read twice and its
// bytes compared: a pass that read other bytes than the first ends the run. A source that
// cannot (a command, standard input, a pipe or FIFO, a database result) is read once and
// its bytes or rows kept in an unnamed file in the temporary directory ($TMPDIR, else
// /tmp) for the cube pass; a URL's document is kept in memory as fetched.
#ifndef VARKEL_SOURCEKEEP_H
#define VARKEL_SOURCEKEEP_H

#include <cstdio>

// Whether the run reads its source twice; set by the pipeline before the expansion pass.
// Without it nothing is kept or compared.
void readSourceTwice(bool twice);

// How the first pass's source is watched, decided when it is opened (stream: the line
// source's stream, null for a URL or ODBC source; kind: dataType).
void watchFirstReading(FILE* stream, int kind);

// Whether the cube pass reads the first pass's kept bytes (spooledLines) or rows
// (spooledRows) instead of the source, or the source again (reread).
enum SecondReading { reread, spooledLines, spooledRows, keptDocument };
SecondReading secondReading();

// The bytes of a line source as they are read, in order: counted and checksummed, and in
// the first pass of a kept source written to the spool (a full disk is fatal 2, nothing
// replaced).
void sourceBytesRead(const char* bytes, size_t count);

// A database row of the first pass (columns rows of inputFields) for the spool.
void keepRow(char rows[][256], int columns);

// The next kept row into rows; its column count, or -1 after the last. With need (a mask of
// maxInputFields entries) only the marked columns are written, the others keep what they held.
int nextKeptRow(char rows[][256], const unsigned char* need = nullptr);

// The kept lines as a stream from their start, for the line reader.
FILE* openKeptLines();

// Ends a pass over the source. After the first: the spool is complete. After the second: a
// source read again must have given the same bytes, or the run ends with error 2 before
// anything is written, naming the source (shown).
void endReading(bool firstPass, const char* shown);

// A regular file opened for the second pass: one whose size is no longer the count of bytes
// the first pass read ends the run with error 2 at once.
void checkSecondOpen(FILE* stream, const char* shown);

#endif
