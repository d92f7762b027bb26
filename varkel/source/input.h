// Record input of the builder: the fixed record buffers every pass shares and the field
// slots of the profile's field names. The line reader (linereader.h), the field splitter
// (fieldsplit.h) and the URL fetch (urlfetch.h) fill the buffers.
#ifndef VARKEL_INPUT_H
#define VARKEL_INPUT_H

#include <stdio.h>

#include <string>

#include "common/textutil.h"
#include "varkel/base/workbuffers.h"  // the line buffer inputBuffer, made with the work buffers

// Rows of a record buffer and the bytes of one row (255 characters and a NUL).
const int maxInputFields = 513;
const int fieldSize = 256;

// The fields of the record being processed; rows past the last field are empty.
extern char inputFields[maxInputFields][fieldSize];
// The data's column names: "f0".."f512" from start-up, then a header line or the ODBC
// result's column names. Changed only through the three calls below.
extern char newDataFieldNames[maxInputFields][fieldSize];
// Every column named by its number: "f0".."f512".
void defaultFieldNames();
// The fields of the record in inputFields (a header line just split) become the names.
void nameFieldsFromRecord();
// Column (0-512) named name, cut to 255 characters.
void nameField(int column, const char* name);
// The profile's field names, one per field slot, filled by getFieldIndex.
extern char dataFieldNames[maxInputFields][fieldSize];
// The field separator of record lines; TAB unless the profile or the request sets another.
// Changed only through setSeparator, before the first record is read.
extern char separator;
void setSeparator(char c);

// The field slot (0-512) of a profile field name: without a header line (skipFirstLine not
// 1) the number after its first character; with one, the slot that already holds the
// trimmed name or the first free slot. A slot outside 0-512, or a 514th distinct name, is
// error 110.
int getFieldIndex(const char* name, int skipFirstLine);

// True when text equals one of the rows of newDataFieldNames.
bool isFieldName(const char* text);

// A line that did not fit a buffer of size bytes: error 6 ("Input line too long! ..."), or
// in CGI mode a silent exit with status 1.
[[noreturn]] void lineTooLong(int size);

// Records read in the current pass, changed only through the two calls below: a pass
// starts the count, the module that takes a record counts it.
extern int numRecords;
void startRecordCount();
void countRecord();

#endif
