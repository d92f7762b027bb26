// The build pipeline: the middle of the builder's run. It reads the compiled profile, makes
// sure there is a measures axis, then reads the data source up to twice: the expansion pass
// grows the dimension trees, and after the trees are pruned, sorted, trimmed and given
// their share of the 128-bit coordinate, the cube pass classifies every record into the
// cube. Each pass opens the source anew.
#include "varkel/run/pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "common/preferences.h"
#include "common/util.h"
#include "varkel/cube/axislabel.h"
#include "varkel/cube/cellstage.h"
#include "varkel/web/cgifront.h"
#include "varkel/write/coded.h"
#include "varkel/cube/cube.h"
#include "varkel/increment/cubelock.h"
#include "varkel/source/datasource.h"
#include "varkel/cube/dategen.h"
#include "varkel/cube/grow.h"
#include "varkel/source/fieldsplit.h"
#include "varkel/source/input.h"
#include "varkel/source/linereader.h"
#include "varkel/cube/lookahead.h"
#include "varkel/cube/match.h"
#include "varkel/cube/numberparse.h"
#include "varkel/run/newProfile.h"
#include "varkel/source/odbc.h"
#include "varkel/source/odbcdump.h"
#include "varkel/base/options.h"
#include "varkel/write/outfiles.h"
#include "varkel/cube/recordkey.h"
#include "varkel/source/recordreader.h"
#include "varkel/source/sourcekeep.h"
#include "varkel/increment/reparse.h"
#include "varkel/base/report.h"
#include "varkel/cube/shape.h"
#include "varkel/source/urlfetch.h"
#include "varkel/base/workbuffers.h"


// Shown by -stats; always 0 here.
int rebuildCount = 0;

// Records counted in the current pass, for the progress marks.
static int progressCount = 0;

// Standard input has been read to its end (by the profile or a pass) and closed.
static bool stdinUsed = false;

// The two passes differ only in a few texts and in what they do with a record.
enum Pass { expansion, cube };


static bool isStdinSource() {
  return dataFileName && dataType == textData && strcmp(dataFileName, "stdin") == 0;
}

// The profile's text as read from its stream, kept for the run.
static std::string profileText;

// Appends each piece of the profile stream to profileText, piece by piece as the line
// buffer holds it, so that the whole text is kept however long its lines are.
static void readProfileText(FILE* stream) {
  profileText.clear();
  while (fgets(inputBuffer, inputBufferSize, stream))
    profileText.append(inputBuffer, strlen(inputBuffer));
}

void ensureMeasuresAxis() {
  // Label 0 is the first axis root, so only a positive index names a measures root.
  if (recordAxisRoot <= 0) {
    if (settings().verbose) msg("Creating single record node (none specified).\n");
    int n = getNextFree();
    AxisLabel& l = axisLabels[n];
    l.label = "Count";
    l.setFunction(nullptr);
    l.child = -1;
    l.field = -2;  // counts 1 per record
    l.setFormat(new std::string("D0N0"));
    l.sibling = -1;
    setMeasuresRoot(n);
  }
  if (axisLabels[recordAxisRoot].child == -1) {
    if (settings().verbose) msg("Expanding single record node to two levels.\n");
    int old = recordAxisRoot;
    int n = getNextFree();
    AxisLabel& l = axisLabels[n];
    l.label = "Measures";
    l.setFunction(nullptr);
    l.child = old;
    l.field = -1;
    l.sibling = axisLabels[old].sibling;
    setMeasuresRoot(n);
  }
}

bool expansionPassRuns() {
  return profileFacts().expandProfile == 1 && settings().inhibitProfileExpansion == 0;
}

bool cubePassRuns() {
  return settings().emitFormattedData == 1 &&
         !(profileFacts().expandProfile && settings().inhibitProfileExpansion);
}

// Standard input can be read once: refuse a run that would read the data from it after the
// profile, before anything of it is read, rather than build a cube from nothing. (The data
// of both passes it can be: the first pass keeps it for the second.)
static void checkStandardInput(bool profileFromStdin) {
  if (!isStdinSource()) return;
  if (profileFromStdin)
    fatal(1, "Standard input cannot hold both the profile and the data.\n");
}

void applyParameters() {
  for (const std::string& p : settings().parameters) {
    std::string::size_type eq = p.find('=');
    if (eq == std::string::npos) fatal(1, "Use name=value for -param argument. (Got '%s')\n", p.c_str());
    std::string name = p.substr(0, eq);
    setStringParameter(name.c_str(), p.c_str() + eq + 1);
  }
}

// An item whose function is of the old style holds no records: the run says once per item
// (not once per copy below a grown level) that it must be replaced.
static void warnOldStyleItems() {
  std::set<std::pair<std::string, std::string>> told;
  for (int n = 0; n < nextFree; n++) {
    const char* function = axisLabels[n].function();
    if (!isOldStyleFunction(function)) continue;
    if (!told.emplace(axisLabels[n].label, function).second) continue;
    msg("Warning: item \"%s\" holds no records. %s\n", axisLabels[n].label.c_str(), function);
  }
}

void readProfilePhase(const ProfileSource& profile) {
  if (settings().verbose) msg("Reading profile...\n");
  bool profileFromStdin = false;
  const char* text = profile.text;
  if (!settings().isCGI && profile.stream) {
    profileFromStdin = profile.stream == stdin;
    readProfileText(profile.stream);
    text = profileText.c_str();
  }
  if (text) keepProfileFacts(readNewProfile(text, settings().skipFirstLine));
  applyParameters();
  if (numberOfAxes < 1) fatal(3, "Fewer than one data dimension.\n");
  ensureMeasuresAxis();
  if (profile.stream) {
    fclose(profile.stream);
    if (profileFromStdin) stdinUsed = true;
  }
  resolveDataFileName();
  checkStandardInput(profileFromStdin);
  if (settings().verbose) msg("Profile read.\n");
}

// Opens the data source for pass.
static void openSource(Pass pass) {
  if (!dataFileName) fatal(106, "No data source specified.\n");
  // The cube pass reads what the expansion pass kept of a source that cannot be read again.
  if (pass == cube && secondReading() != reread) {
    openRecordSource(cubeReading, resolvedDataFileName(), resolvedDataFileName(), nullptr);
    return;
  }
  FILE* input = nullptr;
  if (dataType == textData) {
    if (pass == cube) resolveDataFileName();
    if (dataFileName[0] == '\0' || resolvedDataFileName()[0] == '\0')
      fatal(2, "No data file name given.\n");
    if (strcmp(resolvedDataFileName(), "stdin") == 0) {
      if (stdinUsed) fatal(1, "Standard input has already been read; give the data as a file.\n");
      input = stdin;
    }
  }
  openRecordSource(pass == cube ? cubeReading : expansionReading, resolvedDataFileName(),
                   resolvedDataFileName(), input);
}

// Closes the source after its pass; standard input, once closed, cannot serve again.
static void closeSource() {
  if (ifp == stdin) stdinUsed = true;
  closeRecordSource(true);
}

// Maps the profile's field slots to the data's columns, now that newDataFieldNames holds
// them.
static void mapAllFields() {
  std::for_each(axisLabels.begin(), axisLabels.end(), MapField());
  // Without an expansion pass the cube pass took the measures' fields before the header
  // named the columns: take them again, or every measure would read the wrong column.
  if (!recordFieldNums.empty()) {
    recordFieldCtr = 0;
    getFieldIndices(recordAxisRoot);
  }
}

// Takes the first line as the data's column names.
static void mapHeaderLine() {
  if (!readHeaderLine()) return;
  extractInputFields(inputFields, inputBuffer, separator);
  nameFieldsFromRecord();
  mapAllFields();
}

// One progress step for a counted record.
static void countProgress() {
  progressCount++;
  if (progressCount % 1000 != 0 || settings().isCGI) return;
  if (settings().verbose)
    progress("Processed %d lines.\r", progressCount);
  else
    progress(".");
}

static bool quietProgress() { return !settings().verbose && !settings().isCGI; }

// Grows every axis for the current record.
static void growRecord() {
  for (int a = 0; a < numberOfAxes; a++) {
    if (axisRootIndex[a] == -1) continue;
    if (keyedGrowthSettled(a)) continue;
    unsigned long stamp = growthStamp();
    growAxis(axisRootIndex[a]);
    keyedGrowthWalked(a, stamp);
  }
}

static void handleRecord(Pass pass) {
  countRecord();
  countProgress();
  if (pass == expansion)
    growRecord();
  else
    matchRecord();
}

// Reads every record of the open source, hands each to the pass and closes the source.
static void readRecords(Pass pass) {
  if (dataType == odbcData) {
    // The first fetch brought the column names: the fields can be mapped to them.
    while (nextRecord() >= 0) {
      if (numRecords == 0 && fieldsMapped == 0) mapAllFields();
      handleRecord(pass);
    }
  } else {
    // A header line never becomes a record; it names the columns when nothing has yet.
    if (profileFacts().skipFirstLine == 1) {
      if (fieldsMapped == 0)
        mapHeaderLine();
      else
        readHeaderLine();
    }
    startLookahead();
    while (nextRecord() >= 0) {
      lookAhead();
      handleRecord(pass);
    }
  }
  if (quietProgress()) endOpenLine();
  closeSource();
}

void pruneAxes() {
  keepAxes([](int root) {
    if (root == -1 || axisLabels[root].child != -1) return true;
    msg("Dimension \"%s\" ignored because it has no children.\n",
        axisLabels[root].label.c_str());
    return false;
  });
  if (numberOfAxes == 0) fatal(3, "No data dimensions.  Cannot build a cube.\n");
}

void expansionPass() {
  if (settings().verbose) msg("Expanding profile.\n");
  // Both passes must see one set of records: the source is kept or watched for the second.
  readSourceTwice(cubePassRuns());
  openSource(expansion);
  startRecordCount();
  startMatchCount();
  progressCount = 0;
  if (quietProgress()) progress("Expanding profile: ");
  beginKeyedPass(true);
  readRecords(expansion);
  endKeyedPass();
  reportDateFaults();

  pruneAxes();
  for (int a = 0; a < numberOfAxes; a++) doSorting(axisRootIndex[a], -1, -1);
  for (int a = 0; a < numberOfAxes; a++) {
    for (int n = axisRootIndex[a]; n != -1; n = axisLabels[n].sibling)
      trimDepth(axisLabels[n].child, settings().depthLimit - 1);
  }
}

void layOutCoordinates(RestoredCube* previous) {
  numberOfBits = 0;
  for (int a = 0; a < numberOfAxes; a++) {
    axisRange[a] = getRange(axisRootIndex[a]);
    axisBits[a] = nextPowerOfTwo(axisRange[a]);
    numberOfBits += axisBits[a];
  }
  bool tooWide = numberOfBits > maxCoordinateBits;
  if (tooWide) {
    msg("The dimension requirements of %d bits exceeds the number available in this version.\n",
        numberOfBits);
    msg("The current maximum is %d.\n", maxCoordinateBits);
    msg("Either reduce the number of dimensions or reduce the range of one dimension.\n");
  }
  if (tooWide || (settings().verbose && !settings().isCGI)) {
    for (int a = 0; a < numberOfAxes; a++)
      msg("Dimension %d range is: %d (%d bits)\n", a, axisRange[a], axisBits[a]);
  }
  if (tooWide)
    fatal(110, "Number of bits required (%d) exceed limit of %d.\n", numberOfBits,
          maxCoordinateBits);
  setLeafNumbers();
  if (!previous) return;
  // The cube holds the old cells from here on, as wide as the profile's measures.
  recordSize = previous->cells.measures;
  restoreData(*previous);
  *previous = RestoredCube();
}

void cubePass() {
  if (settings().verbose) msg("Producing cube.\n");
  openSource(cube);
  recordSize = getRecordRange(recordAxisRoot);
  if (recordSize == 0) recordSize = 1;
  if (settings().verbose) {
    msg("Record size: %d.\n", recordSize);
    msg("Labels used: %d.\n", nextFree - 1);
  }
  recordFieldNums.resize(recordSize, -1);
  theRecord.resize(recordSize, 0.0);
  recordFieldCtr = 0;
  getFieldIndices(recordAxisRoot);
  forgetNumberWarnings();
  startRecordCount();
  startMatchCount();
  progressCount = 0;
  warnOldStyleItems();
  if (quietProgress()) progress("Processing: ");
  beginCellStaging();
  beginKeyedPass(false);
  readRecords(cube);
  endKeyedPass();
  endCellStaging();
  if (settings().verbose) progress("\n");  // ends a "Processed" line, or leaves an empty one
  if (settings().showStats == 1) msg("Rebuild count is: %d\n", rebuildCount);
}

void buildPipeline(const ProfileSource& profile) {
  // Without a profile the front end's header flag holds; a profile's facts replace these.
  ProfileFacts facts;
  facts.skipFirstLine = settings().skipFirstLine;
  keepProfileFacts(facts);
#ifdef HAVE_ODBC
  if (settings().dumpOdbcRows) dumpODBC(settings().dumpOdbcRows == 2, writeInPlaceOfPage);
#endif
  if (settings().readProfile == 1) readProfilePhase(profile);
  refuseOutputsOverInputs();

  RestoredCube previous;
  if (settings().incrementalBuild) {
    if (!settings().newDataSource) fatal(1, "Cannot do -incremental without -datasource.\n");
    // Held until the run ends, so no other increment reads this cube before ours is in place.
    // The cube extended is the one this run replaces: its cube file, else its page (which
    // may carry the cube), whatever lies beside the profile.
    lockPreviousCube(cb4FileName, settings().pageName.c_str());
    previous = reparse(cb4FileName, settings().pageName.c_str());
    setupDataSource(settings().newDataSource);
    resolveDataFileName();
  }
  openCubeStream();

  if (expansionPassRuns()) expansionPass();
  layOutCoordinates(settings().incrementalBuild ? &previous : nullptr);
  if (cubePassRuns()) cubePass();
}
