// The builder's outputs: the page, the cube file, the class file and the server page pair
// are each made as a new file beside its final name (common/outputfile) and all of them
// replace the final names together, only when the run has succeeded, so an interrupted or
// failed run leaves the previous files as they were.
#include "varkel/write/outfiles.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/outputfile.h"
#include "common/util.h"
#include "varkel/source/datasource.h"
#include "varkel/base/options.h"
#include "varkel/base/report.h"
#include "varkel/base/workbuffers.h"

FILE* cb4 = nullptr;
FILE* oclassfp = nullptr;

// The new files of the page, the cube file and the class file while they are made; null
// when the run writes none (or it went to standard output, or was dropped).
static OutputFile* pageOut = nullptr;
static OutputFile* cubeOut = nullptr;
static OutputFile* classOut = nullptr;
// Outputs derived from the finished page (the server page pair), moved with the others.
static std::vector<OutputFile*> addedOuts;

static void forgetOutputFiles();

void abandonOutputFiles() {
  for (OutputFile* out : {pageOut, cubeOut, classOut}) {
    if (!out) continue;
    FILE* f = outputStream(out);
    if (f == ofp) ofp = nullptr;
    if (f == cb4) cb4 = nullptr;
    if (f == oclassfp) oclassfp = nullptr;
    discardOutputFile(out);
  }
  for (OutputFile* out : addedOuts) discardOutputFile(out);
  forgetOutputFiles();
}

// Forgets the outputs without touching them: moved into place, or discarded.
static void forgetOutputFiles() {
  pageOut = cubeOut = classOut = nullptr;
  addedOuts.clear();
}

void cleanupTempFiles() {
  discardOutputFiles();
}

static void cleanupOnSignal(int sig) {
  cleanupTempFiles();  // unlink and plain stores only: safe inside a signal handler
  signal(sig, SIG_DFL);
  raise(sig);
}

void registerTempCleanup() {
  static bool registered = false;
  if (!registered) atexit(cleanupTempFiles);
  registered = true;
  fatalCleanupHook = cleanupTempFiles;
  static const int signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};
  catchCleanupSignals(signals, int(sizeof signals / sizeof *signals), cleanupOnSignal);
}

// A file the run writes or reads, by its role ("page", "profile") and its name.
struct RunFile {
  const char* role;
  std::string name;   // the name it is opened by
  std::string shown;  // the name as the user gave it
};

// Size of the buffers the server pages' names were made in; their texts must stay below it.
static const size_t pageNameBufferSize = 1024;

std::string serverPageName(const char* name, const char* kind) {
  std::string base = name;
  // Only a '.' of the file's own name starts its extension: one in a directory name
  // would put the pair in another directory.
  std::string::size_type slash = base.rfind('/');
  std::string::size_type dot = base.rfind('.');
  if (dot != std::string::npos && slash != std::string::npos && dot < slash)
    dot = std::string::npos;
  std::string result = dot == std::string::npos ? base + "-" + kind
                                                : base.substr(0, dot) + "-" + kind + ".html";
  if (result.size() >= pageNameBufferSize)
    fatal(1, "Output filename '%s' is too long to make the server pages.\n", name);
  return result;
}

// The page's name as the front end gave it.
static const char* pageName() { return settings().pageName.c_str(); }

static bool pageFileWritten() { return ofp && ofp != stdout; }

// The files the finish writes, replaces or removes.
static std::vector<RunFile> outputFiles() {
  std::vector<RunFile> files;
  if (pageFileWritten()) files.push_back({"page", pageName(), pageName()});
  // The cube file is written, or removed when the page carries the cube.
  if (cb4FileName[0] && (settings().emitCB4 || pageFileWritten()))
    files.push_back({"cube file", cb4FileName, cb4FileName});
  if (settings().emitClassData == 1 || settings().emitClassHierarchy == 1)
    files.push_back({"class file", classFileName, classFileName});
  if (settings().server && pageFileWritten()) {
    std::string serverPage = serverPageName(pageName(), "server");
    std::string localPage = serverPageName(pageName(), "local");
    files.push_back({"server page", serverPage, serverPage});
    files.push_back({"local page", localPage, localPage});
  }
  return files;
}

// The file a "file://" URL names: the path after the host part ("" or "localhost").
static std::string fileUrlPath(const char* url) {
  const char* rest = url + strlen("file://");
  const char* slash = strchr(rest, '/');
  return slash ? std::string(slash) : std::string();
}

// The words of a command that name an existing file: the files it most likely reads.
static void commandFiles(const char* command, std::vector<RunFile>* files) {
  std::string word;
  for (const char* p = command;; p++) {
    if (*p && !strchr(" \t\n<>|;&()'\"", *p)) {
      word += *p;
      continue;
    }
    struct stat st;
    if (!word.empty() && stat(word.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      files->push_back({"command's file", word, word});
    word.clear();
    if (!*p) break;
  }
}

static std::vector<RunFile> inputFiles() {
  std::vector<RunFile> files;
  const char* profileName = settings().profileName.c_str();
  if (profileName[0]) files.push_back({"profile", profileName, profileName});
  if (!dataFileName) return files;
  const char* resolved = resolvedDataFileName();
  if (dataType == textData && resolved[0] && strcmp(resolved, "stdin") != 0)
    files.push_back({"data file", resolved, dataFileName});
  if (dataType == urlData && strncmp(dataFileName, "file://", 7) == 0) {
    std::string path = fileUrlPath(dataFileName);
    if (!path.empty()) files.push_back({"data file", path, path});
  }
  if (dataType == execData) commandFiles(dataFileName, &files);
  return files;
}

void refuseOutputsOverInputs() {
  std::vector<RunFile> inputs = inputFiles();
  for (const RunFile& out : outputFiles()) {
    struct stat outStat;
    if (stat(out.name.c_str(), &outStat) != 0) continue;  // nothing there to lose
    for (const RunFile& in : inputs) {
      struct stat inStat;
      if (stat(in.name.c_str(), &inStat) != 0) continue;
      if (inStat.st_dev != outStat.st_dev || inStat.st_ino != outStat.st_ino) continue;
      if (out.shown == in.shown)
        fatal(1, "The %s and the %s cannot both be named %s.\n", out.role, in.role,
              out.shown.c_str());
      fatal(1, "The %s %s and the %s %s cannot be the same file.\n", out.role,
            out.shown.c_str(), in.role, in.shown.c_str());
    }
  }
}

// Gives stream a buffer of size bytes for the rest of the run. The builder writes from one
// thread, so the stream takes no lock for each of the millions of writes of a large cube.
static void giveBuffer(FILE* stream, size_t size) {
  char* buffer = static_cast<char*>(calloc(size, 1));
  if (!buffer) fatal(100, "%s", "Failed outputBuffer malloc.\n");
  setvbuf(stream, buffer, _IOFBF, size);
  __fsetlocking(stream, FSETLOCKING_BYCALLER);
}

void openOutputStreams() {
  if (pageName()[0] == '\0' || strcmp(pageName(), "stdout") == 0 ||
      strcmp(pageName(), "-") == 0) {
    ofp = stdout;
  } else if (settings().cubeOnly && settings().emitCB4) {
    ofp = nullptr;  // the page file is left as it is
  } else {
    pageOut = openOutputFile(pageName(), "vrk");
    if (!pageOut)
      fatal(2, "Couldn't open %s as output file: %s\n", pageName(), strerror(errno));
    ofp = outputStream(pageOut);
  }

  if (ofp) giveBuffer(ofp, 65536);

  if (settings().emitClassData == 1 || settings().emitClassHierarchy == 1) {
    classOut = openOutputFile(classFileName, "lumetradata");
    if (!classOut)
      fatal(2, "Couldn't open %s as output file: %s\n", classFileName, strerror(errno));
    oclassfp = outputStream(classOut);
  }
}

void pageToStandardOutput() { ofp = stdout; }

void pageToStream(FILE* stream) { ofp = stream; }

void dropCubeFile() {
  if (cubeOut) discardOutputFile(cubeOut);
  cubeOut = nullptr;
  cb4 = ofp;
}

void openCubeStream() {
  if (settings().emitCB4 && cb4FileName[0] != '\0') {
    // The cube file would take the page's name at the finish and the page would be lost.
    if (ofp && ofp != stdout && strcmp(cb4FileName, pageName()) == 0)
      fatal(1, "The page and the cube file cannot both be named %s.\n", pageName());
    cubeOut = openOutputFile(cb4FileName, "cb4");
    if (!cubeOut)
      fatal(2, "Couldn't open %s as CB4 output file: %s\n", cb4FileName, strerror(errno));
    cb4 = outputStream(cubeOut);
    // A cube of a million cells is tens of megabytes: written in large pieces, it costs
    // few system calls.
    giveBuffer(cb4, 1 << 20);
  } else {
    cb4 = ofp;
  }
}

// Closes a finished output and puts it on disk; a write that failed on the way is fatal 2.
static void closeOutput(OutputFile*& out, const char* shownName) {
  if (!out) return;
  bool ok = closeOutputFile(out);
  if (!ok) {
    int saved = errno;
    out = nullptr;
    fatal(2, "Couldn't write %s: %s\n", shownName, strerror(saved));
  }
}

// Removes the cube file an earlier run left under the name of this run's page: the page
// now carries the newer cube. A cube file that cannot be removed would be read in its
// place by the next -incremental run, so that is an error.
static void removeShadowingCubeFile() {
  if (cb4FileName[0] == '\0' || strcmp(cb4FileName, pageName()) == 0) return;
  if (unlink(cb4FileName) == 0) {
    msg("Removed the cube file '%s': the page '%s' now carries the cube.\n", cb4FileName,
        pageName());
  } else if (errno != ENOENT) {
    fatal(2, "Couldn't remove the cube file '%s', which the page '%s' replaces: %s\n",
          cb4FileName, pageName(), strerror(errno));
  }
}

void closeOutputFiles() {
  if (ofp == stdout) {
    if (fflush(stdout) != 0 || ferror(stdout))
      fatal(2, "Couldn't write the page to standard output: %s\n", strerror(errno));
  } else if (ofp && !pageOut) {
    fclose(ofp);  // a stream a caller set up in memory
  }
  if (cb4 && cb4 != ofp && !cubeOut) fclose(cb4);
  ofp = cb4 = oclassfp = nullptr;
  closeOutput(pageOut, pageName());
  closeOutput(cubeOut, cb4FileName);
  closeOutput(classOut, classFileName);
}

const char* finishedPageName() { return pageOut ? outputAsideName(pageOut) : nullptr; }

FILE* openAddedOutput(const std::string& finalName) {
  OutputFile* out = openOutputFile(finalName.c_str(), "vrk");
  if (!out) return nullptr;
  addedOuts.push_back(out);
  return outputStream(out);
}

bool closeAddedOutputs(std::string* failedName) {
  bool ok = true;
  for (OutputFile* out : addedOuts) {
    if (!ok) {
      discardOutputFile(out);
    } else if (!closeOutputFile(out)) {
      ok = false;
      *failedName = outputFinalName(out);
    }
  }
  if (!ok) addedOuts.clear();
  return ok;
}

void dropFinishedPage() {
  if (pageOut) discardOutputFile(pageOut);
  pageOut = nullptr;
}

void moveOutputsIntoPlace(bool pageCarriesCube) {
  bool pageFile = pageOut != nullptr;
  bool cubeFile = cubeOut != nullptr;
  std::string failed;
  bool ok = moveOutputFilesIntoPlace(&failed);
  int saved = errno;
  forgetOutputFiles();
  if (!ok) fatal(2, "Couldn't move the new %s into place: %s\n", failed.c_str(), strerror(saved));
  if (pageFile && pageCarriesCube && !cubeFile) removeShadowingCubeFile();
}

void finishOutputFiles(bool pageCarriesCube) {
  closeOutputFiles();
  moveOutputsIntoPlace(pageCarriesCube);
}

void writeInPlaceOfPage(const std::function<void(FILE* out)>& write) {
  if (!(settings().pageName[0] && ofp != stdout)) {
    write(stdout);
    fflush(stdout);
    return;
  }
  // What the run opened for the page and the cube stays unwritten.
  dropFinishedPage();
  dropCubeFile();
  pageOut = openOutputFile(pageName(), "o");
  if (!pageOut)
    fatal(2, "Unable to open temporary output file '%s'\n", pageName());
  ofp = cb4 = outputStream(pageOut);
  write(ofp);
  finishOutputFiles();
}
