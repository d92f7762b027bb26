// The profile unparser: reads a compiled profile (".qv4") and prints it back as a profile
// script (".qs4") in the text profile language that tarnwick compiles. The reader builds a
// tree of script lines, one per node record; the printer writes the setup block while the
// parameter record is read and the axis blocks from the tree at the end.
#ifndef PROFILE_UNPARSE_H
#define PROFILE_UNPARSE_H

#include <cstdio>

#include "profile/unparseprint.h"

// Reads the compiled profile on in and prints the script body (the setup block and the axis
// blocks) on out. Returns 0; every error ends the process through fatal.
int parse(FILE* in, FILE* out);

// Record readers. Each starts just after the record's type letter at *pos, reads the
// record's fields through its closing '|' (checkEnd) and returns a new node whose text is
// the record's script line.
node* readAutobuildRecord(const char* text, int* pos);  // '1'
node* readDateRecord(const char* text, int* pos);       // '2'
node* readAxisRecord(const char* text, int* pos);       // '3'
node* readExtractRecord(const char* text, int* pos);    // '4'
node* parseFunction(const char* text, int* pos);        // '5'
node* readMatchRecord(const char* text, int* pos);      // '6'
node* readMeasureRecord(const char* text, int* pos);    // '7'
node* readLabelRecord(const char* text, int* pos);      // '9'

#endif
