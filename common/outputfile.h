// The one way every program replaces an output file: the new file is written beside the
// file it replaces (beside a symbolic link's target, which is what gets replaced), takes that
// file's owner and permissions, is put on disk, and only then takes the name by a rename, so
// that a failed, interrupted or killed run leaves the old file whole and no part of a new one
// behind. A device or FIFO cannot be replaced and is written in place. A run with several
// outputs makes and closes all of them first and then moves them into place together.
#ifndef COMMON_OUTPUTFILE_H
#define COMMON_OUTPUTFILE_H

#include <cstdio>
#include <string>

// An output being made: its stream while open, its name and what it replaces.
struct OutputFile;

// Opens a new file for writing that is to take finalName's place (the name prefix starts
// its own name while it has one); finalName stays untouched until moveOutputFilesIntoPlace.
// Returns null with errno set: a directory (EISDIR), a file that may not be written
// (EACCES), a directory where no file can be made, too many outputs at once. Whatever ends
// the process before the move (exit, fatal, a signal; even SIGKILL where the file system can
// hold a file without a name), the new file goes with it.
OutputFile* openOutputFile(const char* finalName, const char* prefix);

// The stream to write the output to.
FILE* outputStream(OutputFile* out);

// Flushes and closes the output's stream and puts its bytes on disk. The file then waits
// aside for the move (without a name where the file system allows it, named only right
// before its rename). Returns false with errno set when a
// write failed; the new file is then removed and the final name keeps what it held.
bool closeOutputFile(OutputFile* out);

// A name to read a closed output back by while it waits; for a device or FIFO the final
// name itself.
const char* outputAsideName(const OutputFile* out);

// The name the output will take: finalName with its symbolic links followed.
const std::string& outputFinalName(const OutputFile* out);

// Closes the output if it is open and removes its new file: the final name keeps what it held.
void discardOutputFile(OutputFile* out);

// Moves every closed output over its final name, in the order they were opened, then puts
// the directories' new entries on disk. The usual signals wait until all are moved. Returns
// false with errno set and *failedName naming the output when a move failed (those before it
// are in place; that one and those after keep their old files).
bool moveOutputFilesIntoPlace(std::string* failedName);

// Removes the new files of every output not yet moved. Safe inside a signal handler; runs by
// itself at exit and on the usual signals once an output is open.
void discardOutputFiles();

// closeOutputFile then moveOutputFilesIntoPlace, for a program with one output. Returns false
// with errno set when a write or the move failed; the final name then keeps what it held.
bool finishOutputFile(OutputFile* out);

#endif
