// The name and work buffers, made at start-up.
#include "varkel/base/workbuffers.h"

#include <cstdlib>
#include <cstring>

char cb4FileName[tempNameSize];

char* lumetraWidth = nullptr;
char* lumetraHeight = nullptr;
char* codebase = nullptr;
char* inputBuffer = nullptr;

// patternBuffer, leadPattern, trailPattern, tempPattern and tempLeadPattern: made only
// because start-up names them, in its order of failures; nothing reads them.
static char* unreadBuffers[5];

// A zero-filled work buffer; lack of memory ends the run with the buffer's own message.
static char* workBuffer(size_t bytes, const char* failure) {
  char* p = static_cast<char*>(calloc(bytes, 1));
  if (!p) fatal(100, "%s", failure);
  return p;
}

void makeWorkBuffers() {
  inputBuffer = workBuffer(inputBufferSize, "Failed inputBuffer malloc.\n");
  lumetraWidth = workBuffer(nameBufferSize, "Failed lumetraWidth malloc.\n");
  lumetraHeight = workBuffer(nameBufferSize, "Failed lumetraHeight malloc.\n");
  unreadBuffers[0] = workBuffer(partPatternSize, "Failed patternBuffer malloc.\n");
  unreadBuffers[1] = workBuffer(partPatternSize, "Failed leadPattern malloc.\n");
  unreadBuffers[2] = workBuffer(partPatternSize, "Failed trailPattern malloc.\n");
  unreadBuffers[3] = workBuffer(nameBufferSize, "Failed tempPattern malloc.\n");
  unreadBuffers[4] = workBuffer(partPatternSize, "Failed tempLeadPattern malloc.\n");
  codebase = workBuffer(nameBufferSize, "Failed codebase malloc.\n");
}
