// The compiled profile's codec: the length-prefixed strings, hex runs, flags and spibble
// digits its records are written in, and the keyword tables of its codes. The compiler
// writes with it, and the builder, the cube re-reader and the unparser read with it; a
// change to the format starts here.
#ifndef COMMON_PROFILECODEC_H
#define COMMON_PROFILECODEC_H

#include <cstddef>
#include <string>

using std::string;

// The 64 spibble digits, value = position.
extern const char spibbleAlphabet[65];

// Reads one length-prefixed string of n hex length digits at *pos and advances *pos past it.
// A '|' at *pos reads as the empty string and leaves *pos on it. A text that ends before its
// length or its bytes is fatal 110.
string getString(int n, const char* text, int* pos);

// The longest text of a long string, whose length is four hex digits.
const size_t longStringMax = 0xFFFF;

// The length of text as n lower-case hex digits, then text. A text longer than n digits can
// count is fatal 110.
string makeString(int n, const char* text);

// n hex digits at *pos, most significant first; *pos advances by n. n <= 0 gives 0.
// A text that ends inside the run is fatal 110.
int getNibbles(int n, const char* text, int* pos);

// The character at *pos minus '0'; *pos advances by one. The end of the text is fatal 110.
int getBoolean(const char* text, int* pos);

// The spibble digit of v (0-63); above 63 is fatal 110.
char makeSpibble(int v);

// The value 0-63 of the spibble at pos, or -1; pos advances by one in every case.
// Reading at or past the end of the text is fatal 110.
int getSpibble(const char* text, int* pos);
int getSpibble(const string& text, unsigned& pos);

// The low byte of v as two upper-case hex digits (unused by the programs).
string makeDoubleSpibble(int v);

// Two spibbles at *pos as first * 64 + second; *pos advances by two (unused by the programs).
int getDoubleSpibble(char* text, int* pos);

// Keywords of match operator letters, sort codes and extract formats; unknown ones are
// fatal 110.
const char* getOperatorString(char op);
const char* getSortString(int code);
const char* getFormatString(int code);

#endif
