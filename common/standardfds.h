// The three standard descriptors of every program.
#ifndef COMMON_STANDARDFDS_H
#define COMMON_STANDARDFDS_H

// Opens /dev/null on each of descriptors 0, 1 and 2 that the process was started without,
// before anything else is opened: otherwise the first file the program opens would take a
// closed descriptor's number, and its messages or page would be written into that file.
// A /dev/null that cannot be opened ends the process with status 127 and nothing written.
void openStandardDescriptors();

#endif
