// One consistent set of records for the two build passes (see sourcekeep.h).
#include "varkel/source/sourcekeep.h"

#include <assert.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/util.h"
#include "varkel/source/datasource.h"
#include "varkel/source/input.h"

namespace {

// How the first reading is kept or watched.
enum Watch { notWatched, bytesCompared, linesSpooled, rowsSpooled, documentKept };

bool twice = false;         // the run reads its source twice
Watch watch = notWatched;   // set when the first pass opens its source
bool inFirstPass = false;   // the reading under way is the first of two

// What a pass read of a line source: its bytes counted and mixed into a checksum that
// does not depend on how the reads cut them.
struct ByteSum {
  uint64_t hash = 0x243F6A8885A308D3ULL;
  uint64_t carry = 0;  // the bytes of a word not yet whole, lowest first
  int carried = 0;
  uint64_t count = 0;
};
ByteSum firstSum, secondSum;
ByteSum* sum = nullptr;  // the sum of the reading under way; null when none is watched

inline uint64_t mixWord(uint64_t h, uint64_t w) {
  h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
  return h ^ (h >> 29);
}

void addBytes(ByteSum& s, const unsigned char* p, size_t n) {
  s.count += n;
  while (s.carried && n) {
    s.carry |= uint64_t(*p++) << (8 * s.carried);
    n--;
    if (++s.carried == 8) {
      s.hash = mixWord(s.hash, s.carry);
      s.carry = 0;
      s.carried = 0;
    }
  }
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    s.hash = mixWord(s.hash, w);
  }
  for (; n; n--) s.carry |= uint64_t(*p++) << (8 * s.carried++);
}

uint64_t finalSum(const ByteSum& s) { return mixWord(mixWord(s.hash, s.carry), s.count); }

// The spool: an unnamed file in the temporary directory, so that whatever ends the
// process (SIGKILL too) it leaves nothing behind; -1 when none is open.
int spoolFd = -1;
std::string spoolDir;

// Kept rows pass through a buffer of their own, a system call per buffer: through stdio
// every value and its length were a call of their own, which cost a build from a database
// more than its cube pass. The buffer holds the longest row many times over.
const size_t rowBufferBytes = size_t(1) << 20;
const size_t longestRow = 2 + size_t(maxInputFields) * 256;
static_assert(rowBufferBytes >= 2 * longestRow, "a kept row must fit the buffer");
std::string rowBuffer;
// Writing: the bytes not yet written are [0, rowEnd). Reading: the bytes not yet taken are
// [rowStart, rowEnd), and rowsAtEnd says the spool holds no more.
size_t rowStart = 0, rowEnd = 0;
bool rowsAtEnd = false;

[[noreturn]] void spoolFailed(int error) {
  fatal(2, "Couldn't keep the data for the cube pass in %s: %s\n", spoolDir.c_str(),
        strerror(error));
}

void openSpool() {
  spoolFd = unnamedTemporaryFile(&spoolDir);
  if (spoolFd < 0) spoolFailed(errno);
}

void writeSpool(const char* p, size_t n) {
  while (n) {
    ssize_t w = write(spoolFd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) spoolFailed(w < 0 ? errno : ENOSPC);
    p += w;
    n -= size_t(w);
  }
}

void flushRows() {
  writeSpool(rowBuffer.data(), rowEnd);
  rowEnd = 0;
}

// Moves the bytes not yet taken to the buffer's start and fills the rest from the spool.
void refillRows() {
  rowBuffer.erase(0, rowStart);
  rowEnd -= rowStart;
  rowStart = 0;
  rowBuffer.resize(rowBufferBytes);
  while (rowEnd < rowBuffer.size()) {
    ssize_t r = read(spoolFd, &rowBuffer[rowEnd], rowBuffer.size() - rowEnd);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) spoolFailed(errno);
    if (r == 0) {
      rowsAtEnd = true;
      break;
    }
    rowEnd += size_t(r);
  }
}

void releaseRows() {
  std::string().swap(rowBuffer);
  rowStart = rowEnd = 0;
  rowsAtEnd = false;
}

// A second stream on the spool from its start.
FILE* rewoundSpool(const char* mode) {
  int fd = dup(spoolFd);
  if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) spoolFailed(errno);
  FILE* f = fdopen(fd, mode);
  if (!f) spoolFailed(errno);
  return f;
}

[[noreturn]] void sourceChanged(const char* shown, const char* how) {
  fatal(2, "The data source '%s' %s between the two passes; no cube was written. Build from "
        "data that stays as it is while the run reads it.\n", shown, how);
}

}  // namespace

void readSourceTwice(bool both) { twice = both; }

void watchFirstReading(FILE* stream, int kind) {
  inFirstPass = twice;
  watch = notWatched;
  sum = nullptr;
  if (!twice) return;
  switch (kind) {
    case textData: {
      struct stat st;
      if (stream && stream != stdin && fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode)) {
        watch = bytesCompared;
        firstSum = ByteSum();
        sum = &firstSum;
        return;
      }
      break;  // standard input, a pipe, a FIFO, a device: read once
    }
    case execData:
      break;
    case urlData:
      watch = documentKept;
      return;
    case odbcData:
      watch = rowsSpooled;
      openSpool();
      releaseRows();
      rowBuffer.resize(rowBufferBytes);
      return;
  }
  watch = linesSpooled;
  openSpool();
}

SecondReading secondReading() {
  switch (watch) {
    case linesSpooled: return spooledLines;
    case rowsSpooled: return spooledRows;
    case documentKept: return keptDocument;
    default: return reread;
  }
}

void sourceBytesRead(const char* bytes, size_t count) {
  if (sum) addBytes(*sum, reinterpret_cast<const unsigned char*>(bytes), count);
  if (inFirstPass && watch == linesSpooled) writeSpool(bytes, count);
}

void keepRow(char rows[][256], int columns) {
  if (!inFirstPass || watch != rowsSpooled) return;
  assert(columns >= 0 && columns <= maxInputFields);
  if (rowBuffer.size() - rowEnd < 2 + size_t(columns) * 256) flushRows();
  char* out = &rowBuffer[rowEnd];
  *out++ = char(columns & 0xFF);
  *out++ = char(columns >> 8);
  for (int c = 0; c < columns; c++) {
    size_t n = strnlen(rows[c], 255);
    *out++ = char(n);
    memcpy(out, rows[c], n);
    out += n;
  }
  rowEnd = size_t(out - rowBuffer.data());
}

int nextKeptRow(char rows[][256], const unsigned char* need) {
  if (rowEnd - rowStart < longestRow && !rowsAtEnd) refillRows();
  if (rowStart == rowEnd) return -1;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(rowBuffer.data()) + rowStart;
  const unsigned char* end = p + (rowEnd - rowStart);
  // The spool is ours alone, so a row cut short or out of range means it was damaged.
  if (end - p < 2) spoolFailed(EIO);
  int columns = p[0] | p[1] << 8;
  p += 2;
  if (columns > maxInputFields) spoolFailed(EIO);
  for (int c = 0; c < columns; c++) {
    if (p == end) spoolFailed(EIO);
    size_t n = *p++;
    if (size_t(end - p) < n) spoolFailed(EIO);
    if (!need || need[c]) {
      memcpy(rows[c], p, n);
      rows[c][n] = '\0';
    }
    p += n;
  }
  rowStart = size_t(p - reinterpret_cast<const unsigned char*>(rowBuffer.data()));
  return columns;
}

FILE* openKeptLines() { return rewoundSpool("r"); }

void endReading(bool firstPass, const char* shown) {
  if (firstPass) {
    inFirstPass = false;
    if (watch == rowsSpooled) {
      flushRows();
      if (lseek(spoolFd, 0, SEEK_SET) != 0) spoolFailed(errno);
      rowStart = rowEnd = 0;
      rowsAtEnd = false;
    }
    if (watch == bytesCompared) {
      sum = &secondSum;
      secondSum = ByteSum();
    }
    return;
  }
  releaseRows();
  if (spoolFd >= 0) close(spoolFd);
  spoolFd = -1;
  if (watch == bytesCompared) {
    sum = nullptr;
    if (secondSum.count != firstSum.count)
      sourceChanged(shown, secondSum.count > firstSum.count ? "grew" : "shrank");
    if (finalSum(secondSum) != finalSum(firstSum)) sourceChanged(shown, "changed");
  }
  watch = notWatched;
}

void checkSecondOpen(FILE* stream, const char* shown) {
  if (watch != bytesCompared) return;
  struct stat st;
  if (fstat(fileno(stream), &st) != 0) return;
  // A file of another size cannot give the same bytes: say so before reading it all.
  if (uint64_t(st.st_size) != firstSum.count)
    sourceChanged(shown, uint64_t(st.st_size) > firstSum.count ? "grew" : "shrank");
}
