// The builder's reader of the compiled profile: the header check, the parameter record
// (viewer settings, decimal places, page size, code base, data source, separator and
// header flag) and the node records and tree operators that become the label trees of the
// axes and of the measures, whose roots it sets in the label store's axes.
#ifndef VARKEL_NEWPROFILE_H
#define VARKEL_NEWPROFILE_H

#include <string>

#include "varkel/cube/axislabel.h"  // the axes the reader fills
#include "varkel/base/options.h"      // the facts it returns

// Decodes the whole compiled profile text into the parameter tables and the label trees,
// and returns what it says of the run: whether trees grow, whether record viewing is off,
// the decimal places, and the header flag (skipFirstLine, the front end's, unless the
// profile's data source carries one). A text that does not begin with four digits, '|' and
// '8' is fatal 1 naming the profile file. numberOfAxes starts again from 0; the other roots
// are set as read.
ProfileFacts readNewProfile(const char* text, int skipFirstLine);

// True when text begins with four digits, '|' and '8'. Changes nothing.
bool isValidProfile(const char* text);

// Decodes records from the start of text until 'X'; a text that ends first, or ends inside
// a record, was cut short and is fatal 110. mode is the
// attach mode (2: the next node record becomes the first child of current; 1: its next
// sibling) and current the label to attach to (-1 none). An unknown record type is
// reported on standard error and ends the run with status 1; bad contents are fatal 110.
void processString(const char* text, int mode, int current);

// Sets the number format of label n from the format codes of its record: code1 is 'D' + 5
// (or an older code 0-4), code2 the number after 'N' or -1 when the record has none. A
// code1 of 5 or more without code2 is fatal 110 naming labelText.
void setNodeFormat(int n, int code1, int code2, std::string& labelText);

#endif
