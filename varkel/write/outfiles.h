// The builder's output streams and their temporary files: the page, cube and class-file
// streams and the names of the temporary page and cube file are owned here. The files are
// made safely in the working directory, removed on every way out of the process, and moved
// over the final names only at a successful end. Other modules write to the streams; only
// this module opens, swaps or closes them.
#ifndef VARKEL_OUTFILES_H
#define VARKEL_OUTFILES_H

#include <cstdio>
#include <functional>
#include <string>

#include "common/util.h"
#include "varkel/base/pagestream.h"

// The page stream ofp (pagestream.h) is opened, swapped and closed here.
// The cube file: a temporary file that replaces cb4FileName at the finish, or the same
// stream as ofp when the page carries the cube.
extern FILE* cb4;
// The class file "lumetradata.java" when class output was asked for, else null; closed with
// the other outputs.
extern FILE* oclassfp;

// The class file's name, in the working directory.
const char* const classFileName = "lumetradata.java";

// Drops the outputs this run has not moved into place yet (their streams closed, their new
// files removed): a run starts with none.
void abandonOutputFiles();

// Opens the page stream by outputFileName: standard output for "", "stdout" and "-"; none
// when only the cube file is to be updated (-ecubeonly with a cube file); else a new file
// to replace outputFileName (fatal 2 when none can be made). A page stream gets a 64 KiB
// buffer. Then opens the class file when class output was asked for (fatal 2 when it
// cannot be made).
void openOutputStreams();

// Makes standard output the page stream: a CGI answer is written there.
void pageToStandardOutput();

// Makes stream the page stream: a CGI answer that goes out through its own writer.
void pageToStream(FILE* stream);

// Drops the cube file unwritten: a separate cube stream is closed and its temporary file
// removed, so the previous cube file stays. The cube stream is the page stream afterwards.
void dropCubeFile();

// Makes cleanupTempFiles run at exit, from fatal, and on SIGHUP, SIGINT, SIGPIPE and
// SIGTERM (which then end the process as they would have). A file-size limit (SIGXFSZ)
// makes writes fail instead, so that the finish reports it.
void registerTempCleanup();

// Calls write with the stream a listing that takes the page's place goes to. With an output
// file name (and the page not on standard output) that is a new file in place of the page's
// (which is dropped), moved over the output name afterwards like a page, the cube file left
// unwritten; otherwise standard output, flushed afterwards. A new file that cannot be made
// is error 2, before write is called.
void writeInPlaceOfPage(const std::function<void(FILE* out)>& write);

// Removes the new files of this run's outputs that are not yet in place.
void cleanupTempFiles();

// Refuses a run that would write a page, cube file, class file or server page over its
// profile or over a file its data comes from: the text data file (resolvedDataFileName(), once
// resolved), the file a "file://" URL names, and each word of a command that names an
// existing file. Outputs and inputs are compared as files, so links and other spellings of
// one name count. Fatal 1 before any
// output is touched. The previous cube an increment re-reads is no input here: replacing
// it is the increment's purpose.
void refuseOutputsOverInputs();

// Opens the cube stream once the profile is read: a new file to replace cb4FileName when a
// cube file is written, else the page stream.
void openCubeStream();

// Closes the page, cube and class streams and puts their new files on disk; nothing is
// replaced yet. A write that failed is fatal 2, with every old file in place. The stream
// globals are null afterwards.
void closeOutputFiles();

// The name the closed page waits under, for a page derived from it; null without a page file.
const char* finishedPageName();

// A further output of the run (a server page), made beside finalName and moved with the
// others; null with errno set when it cannot be made.
FILE* openAddedOutput(const std::string& finalName);

// Closes the further outputs and puts them on disk; false with *failedName set when one
// could not be written (all of them are then dropped).
bool closeAddedOutputs(std::string* failedName);

// Drops the closed page unmoved: outputs derived from it take its place.
void dropFinishedPage();

// Moves every closed output over its final name (a failure is fatal 2). When
// pageCarriesCube (a cube page written with the cube on it), a cube file named like
// the page (cb4FileName), left by an earlier run, is removed once the page is in place:
// the re-reader prefers a cube file, and that one would shadow the newer cube on the page.
void moveOutputsIntoPlace(bool pageCarriesCube);

// closeOutputFiles, then moveOutputsIntoPlace.
void finishOutputFiles(bool pageCarriesCube = false);

// The names of the client/server page pair: name cut at the last '.' of its file name
// followed by "-<kind>.html", or name followed by "-<kind>" when its file name has no '.'.
// Longer than 1023 characters is fatal 1.
std::string serverPageName(const char* name, const char* kind);

#endif
