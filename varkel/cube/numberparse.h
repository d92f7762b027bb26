// The number parser of the cube pass: the measures of the current record as numbers.
#ifndef VARKEL_NUMBERPARSE_H
#define VARKEL_NUMBERPARSE_H

#include "varkel/source/input.h"  // maxInputFields

// Counters of the cube pass's measures: fields found non-numeric or empty.
extern int nonNumeric;
extern int emptyFields;
// Per data column: its non-numeric value has been reported.
extern int warning[maxInputFields];
// A pass reports each column's non-numeric value again, once.
void forgetNumberWarnings();

// The value of measure m of the current record; HUGE_VAL when empty or non-numeric.
double extractAField(int measure);

#endif
