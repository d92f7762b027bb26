// Numbers from text, by one rule per source: a profile's constants as the compiler wrote
// them, in every locale; a field's number by the locale's decimal and group characters, the
// same for a condition and a measure.
#ifndef VARKEL_NUMBERTEXT_H
#define VARKEL_NUMBERTEXT_H

#include <cstddef>

// A profile's constant: the text as strtod reads it in the C locale (atof's prefix rule),
// whatever the process locale.
double profileNumber(const char* text);

// Reads the decimal number at s in the C locale's form with point in place of '.': an
// optional sign, digits with perhaps a point and more digits (at least one digit in all),
// then perhaps 'e' or 'E', an optional sign and digits. Where group is not 0, it may stand
// between digits of the whole part, each time followed by exactly three digits, and after
// one to three leading digits. Sets *value to exactly what strtod in the C locale gives for
// the same text without its group characters (HUGE_VAL with its sign on overflow, *tooLarge
// true) and returns the number of characters read; 0 when s holds no number (*value 0).
size_t parseDecimal(const char* s, char point, char group, double* value, bool* tooLarge);

// What a field's text holds as a number.
enum FieldNumberKind { fieldNumber, fieldEmpty, fieldNonNumeric, fieldTooLarge };

// A field's text read by the run's rule (decimalChar and commaChar from the locale): one
// leading '$' and any text before the first digit, sign or decimal character are passed
// over, a '(' among them makes the value negative; then the number, which must be read
// whole: a number that the rule reads only in part (a group character out of place, a '.'
// or ',' or other character followed by more digits, digits left over) is non-numeric.
// Sets *value for fieldNumber and fieldTooLarge (HUGE_VAL with its sign).
FieldNumberKind readFieldNumber(const char* text, double* value);

// A field's number as a condition compares it: the number the rule reads; an empty or
// non-numeric text compares as 0.
double conditionNumber(const char* text);

#endif
