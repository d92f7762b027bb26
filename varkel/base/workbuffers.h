// The name and work buffers of the builder: fixed-size texts made once at start-up by
// makeWorkBuffers, each holding a NUL-terminated text within its size (in brackets). Longer
// names are refused where they are taken; work texts are cut to fit.
#ifndef VARKEL_WORKBUFFERS_H
#define VARKEL_WORKBUFFERS_H

#include <cstddef>

#include "common/util.h"

// Bytes of a name or settings-text buffer, and the longest text one holds.
const size_t nameBufferSize = 256;
const size_t maxNameLength = nameBufferSize - 1;

// Bytes of the record line buffer; a line with its line feed holds at most 64998 characters.
const int inputBufferSize = 65000;

// Bytes of the field-part cutters' column and whole-field buffer (build/fieldparts),
// terminator included; the unread pattern buffers are made this size too.
const int partPatternSize = 512;

// Names. The profile's, the page's and the profile directory are the run's settings
// (base/options.h).
extern char cb4FileName[tempNameSize];  // cube file name, "" when the page carries the cube

// Settings texts the profile and the front end fill, the page writer reads [256 each].
extern char* lumetraWidth;
extern char* lumetraHeight;
extern char* codebase;

// The record line buffer [inputBufferSize], which the line reader (source/linereader)
// fills with one record line at a time.
extern char* inputBuffer;

// Makes every buffer above, zero-filled, in the start-up order; lack of memory is fatal 100 with the buffer's own "Failed ... malloc.".
void makeWorkBuffers();

#endif
