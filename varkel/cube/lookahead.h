// Looking ahead: while a pass works on a record, the slots where the next record's values
// will be looked up in the large category indexes of the axes' top grown levels are fetched
// into the cache. In an index of millions of categories the look goes two records ahead:
// the slots of the record after the next, and for the next record, whose slot came in
// meanwhile, the label and the leaf number of its category. A large level would otherwise
// wait on memory once or more per record and pass.
#ifndef VARKEL_LOOKAHEAD_H
#define VARKEL_LOOKAHEAD_H

// A pass begins: the indexes are found again at the next look ahead.
void startLookahead();

// Fetches the next record's slots, or in the largest indexes the slots of the record after
// it and what the next record's categories lead to, their values read from the raw bytes
// after the current line. Only a guess: a value the splitter would read otherwise (quotes,
// blanks, a quoted separator) fetches memory that is not used, and nothing else changes.
void lookAhead();

#endif
