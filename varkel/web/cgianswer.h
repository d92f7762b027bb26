// The answer of a web request as the client gets it: its header goes out before its first
// byte, so that a request that fails before then is answered with a Status line that says
// so and its message in the answer's own format; a text answer (tsv, csv, excel) is held
// whole until the request ends, so that it is sent whole or not at all (a failed one is
// answered with its status and one line of text, never with HTML or records cut short).
#ifndef VARKEL_CGIANSWER_H
#define VARKEL_CGIANSWER_H

#include <string>

#include "varkel/base/webrequest.h"  // the HTTP statuses of failed requests

// Makes ofp the answer stream of a web request whose table type is tableType (0 HTML, 1
// and 2 text, 3 spreadsheet text). Called once, in CGI mode only.
void startAnswer(int tableType);

// Notes why the request fails: the HTTP status and the message (markup of an HTML message is
// taken off for a text answer); onPage: the HTML page carries the message itself, else it
// is added to it (as it is when html says it is HTML, else escaped). The first note counts.
void answerFails(int status, const std::string& message, bool onPage, bool html = false);

// Sends the answer as the request ended with exit status status (0: whole): what the
// program does at exit; once per request.
void endAnswer(int status);

// The HTTP status for an error number of fatal.
int statusOfError(int code);

// Ends the answer from a thread that cannot wait or allocate (the watchdog, the memory
// bound): when nothing has gone out yet, the failure header and message; when an HTML
// page has begun, the message after it; never blocks. html is the message as HTML.
void answerFailsNow(int status, const char* html, const char* text);

#endif
