// The output phases: what the run writes once the cube is built. Each page is written in a
// fixed order that the viewer applets and the cube re-reader rely on, then the page and
// cube file replace their previous versions in one step, and with -server the page is
// split into the client/server pair.
#include "varkel/write/output.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/htmlescape.h"
#include "common/inputfile.h"
#include "common/textutil.h"
#include "common/util.h"
#include "varkel/write/coded.h"
#include "varkel/cube/cube.h"
#include "varkel/cube/grow.h"
#include "varkel/cube/axislabel.h"
#include "varkel/cube/numberparse.h"
#include "varkel/base/options.h"
#include "varkel/write/outfiles.h"
#include "varkel/base/report.h"
#include "varkel/write/settings.h"
#include "varkel/write/trees.h"
#include "varkel/base/workbuffers.h"

static void toPage(const char* text) {
  if (ofp) fputs(text, ofp);
}

// The value alphabet as the viewer decodes it: its first numberOfOutputChars characters.
static void writeCodingChars(FILE* f) {
  outputValue(f, std::string(outputChars, strnlen(outputChars, numberOfOutputChars)));
}

static void writeClassHead() {
  if (!oclassfp) return;
  fputs("import java.applet.Applet;\n", oclassfp);
  fputs("public class lumetradata extends Applet {\n", oclassfp);
}

static void writeCompactTrees() {
  if (!settings().emitCB4) toPage("\n<!-- Description of data hierarchy -->\n");
  startNodeCount();
  for (int i = 0; i < numberOfAxes; i++) outputCompactTree(axisRootIndex[i], "x", i);
  outputCompactTree(recordAxisRoot, "y", 0);
}

static void writeCodedData(int cells) {
  if (settings().emitCB4) {
    if (!cb4) return;
    fprintf(cb4, "codedcoords=%d", cells);
    printCodedCoords(cb4, 0);
    fputc('\n', cb4);
    fprintf(cb4, nOrder ? "ncodeddata=%d" : "codeddata=%d", profileFacts().decimalPoints);
    printCodedData(cb4);
    fputc('\n', cb4);
  } else if (ofp) {
    fprintf(ofp, "<param name=\"codedcoords\" value=\"%d", cells);
    printCodedCoords(ofp, 0);
    fputs("\">\n", ofp);
    fprintf(ofp, nOrder ? "<param name=\"ncodeddata\" value=\"%d" : "<param name=\"codeddata\" value=\"%d",
            profileFacts().decimalPoints);
    // The digits are those of -chars, which may be page markup.
    PageValue values(ofp);
    printCodedData(values.out());
    values.finish();
    fputs("\">\n", ofp);
  }
}

// The data of the class file; the page and cube file get none.
static void writeClassData(int cells) {
  if (!oclassfp) return;
  fprintf(oclassfp, "public static long lumetracoords[] = {%d\n", cells);
  printCoordClass(oclassfp, cells);
  fputs("};\n", oclassfp);
  fprintf(oclassfp, "public static double lumetradata[] = {%d\n", profileFacts().decimalPoints);
  printDataClass(oclassfp, cells, profileFacts().decimalPoints);
  fputs("};\n", oclassfp);
}

void outputCubePage() {
  const bool classOutput = settings().emitClassData || settings().emitClassHierarchy;
  const int cells = (int)dataNodes.size();

  outputApplet(ofp);
  if (classOutput) writeClassHead();
  if (settings().emitClassHierarchy)
    startNodeCount();
  else
    writeCompactTrees();
  outputParam("totalnodecount", std::to_string(totalNodeCount).c_str(), false);

  if (settings().emitCB4) {
    if (cb4) {
      fputs("codingchars=", cb4);
      writeCodingChars(cb4);
      fputc('\n', cb4);
    }
  } else if (ofp) {
    fputs("<param name=\"codingchars\" value=\"", ofp);
    writeCodingChars(ofp);
    fputs("\">\n", ofp);
    fputs("\n<!-- Lumetra data compression parameters -->\n", ofp);
  }
  outputParam("compression", std::to_string(cells).c_str(), false);

  if (settings().emitClassData)
    writeClassData(cells);
  else if (settings().emitCastanet)
    msg("Castanet output format not yet supported.");
  else
    writeCodedData(cells);

  toPage("</applet>\n");
  if (classOutput) {
    toPage("<p>\n<applet codebase=\".\" code=\"lumetradata.class\" archive=\"lumetradata.jar\" "
           "width=2 height=2>\n");
    toPage("</applet>\n");
    if (oclassfp) fputs("}\n", oclassfp);
  }

  msg("Input %d records, matched %d, stored %d.\n", numRecords, matchedRecords, elementsStored);
  if (nonNumeric != 0) msg("Warning: found %d non-numeric fields.\n", nonNumeric);
  if (emptyFields > 0) msg("Warning: found %d empty fields.\n", emptyFields);
  closeOutputFiles();
}

void outputExpandedProfilePage() {
  if (settings().verbose) msg("Emitting expanded profile.\n");
  outputApplet(ofp);
  toPage("\n<!-- Description of axis hierarchies -->\n");
  for (int i = 0; i < numberOfAxes; i++) walkTree(axisRootIndex[i], "dx", i, outputTree);
  walkTree(recordAxisRoot, "dr", 0, outputTree);
  toPage("</applet>\n");
  closeOutputFiles();
}

void outputUnexpandedProfilePage() {
  if (settings().verbose) msg("Emitting unexpanded profile.\n");
  outputApplet(ofp);
  if (ofp) {
    fprintf(ofp, "<param name=\"decimalpoints\" value=\"%d\">\n", profileFacts().decimalPoints);
    fputs("<param name=\"codingchars\" value=\"", ofp);
    writeCodingChars(ofp);
    fputs("\">\n", ofp);
    fprintf(ofp, "<param name=\"firstfieldnames\" value=\"%s\">\n",
            profileFacts().skipFirstLine ? "true" : "false");
  }
  toPage("\n<!-- Description of axis hierarchies -->\n");
  for (int i = 0; i < numberOfAxes; i++)
    walkTree(axisRootIndex[i], "dx", i, outputUnexpandedTree);
  walkTree(recordAxisRoot, "dr", 0, outputTree);
  toPage("</applet>\n");
  closeOutputFiles();
}

void outputServerApplet() {
  const char* pageName = settings().pageName.c_str();
  std::string serverName = serverPageName(pageName, "server");
  std::string localName = serverPageName(pageName, "local");
  // With a threshold the page stays as written (and no local page is left: outputPhases).
  if (settings().threshold > 0) return;

  const char* page = finishedPageName();
  FILE* in = page ? openInputFile(page, "r") : nullptr;
  if (!in) fatal(2, "Couldn't open '%s' for input while making server html.\n", pageName);
  // The page as written goes under the local name, the server page under the page's own.
  FILE* local = openAddedOutput(localName);
  if (!local) {
    fclose(in);
    fatal(2, "Couldn't open '%s' for output while making html.\n", localName.c_str());
  }
  FILE* out = openAddedOutput(pageName);
  if (!out) {
    fclose(in);
    fatal(2, "Couldn't open '%s' for output while making html.\n", serverName.c_str());
  }

  // Whole lines, however long: a compact tree on the page can exceed any line buffer.
  char* line = nullptr;
  size_t capacity = 0;
  while (getline(&line, &capacity, in) != -1) {
    fputs(line, local);
    if (strncmp(line, "</applet>", 9) == 0) {
      if (settings().server)
        fprintf(out, "<param name=\"lumetraservername\" value=\"%s\">\n",
                htmlEscape(settings().server).c_str());
      if (settings().port)
        fprintf(out, "<param name=\"lumetraserverport\" value=\"%s\">\n",
                htmlEscape(settings().port).c_str());
      fputs(line, out);
    } else if (strncmp(line, "<param name=\"cb4file\"", 21) == 0) {
      std::string path = cb4FileName;
      if (!strchr(cb4FileName, '/') && !strchr(cb4FileName, '\\'))
        path = settings().profileDirectory + cb4FileName;
      fprintf(out, "<param name=\"cb4file\" value=\"%s\">\n", htmlEscape(path.c_str()).c_str());
    } else {
      fputs(line, out);
    }
  }
  free(line);
  bool readFailed = ferror(in);
  fclose(in);
  if (readFailed) fatal(2, "Couldn't open '%s' for input while making server html.\n", pageName);
  // A server page cut short by a full disk must not take the page's place.
  std::string failed;
  if (!closeAddedOutputs(&failed))
    fatal(2, "Couldn't write '%s' while making html.\n", failed.c_str());
  dropFinishedPage();
}

// Where the page of the run goes, for the server page step.
enum PageKind { noPage, pageOnStdout, pageFile };

// The pair is made from a page this run wrote to a file; a page on standard output, or
// none at all, leaves nothing to derive it from, and the user is told so.
static void serverPageStep(PageKind page) {
  if (!settings().server) return;
  if (page == pageFile)
    outputServerApplet();
  else if (page == pageOnStdout)
    msg("No server page pair is made: the page goes to standard output.\n");
  else
    msg("No server page pair is made: this run writes no page file.\n");
}

bool outputPhases(bool cubeBuilt) {
  PageKind page = !ofp ? noPage : ofp == stdout ? pageOnStdout : pageFile;
  bool pageCarriesCube = false;
  if (cubeBuilt) {
    outputCubePage();
    if (settings().cubeOnly && settings().emitCB4) page = noPage;
    pageCarriesCube = !settings().emitCB4;
  } else if (settings().emitProfile && !settings().inhibitProfileExpansion) {
    outputExpandedProfilePage();
  } else if (settings().emitProfile && settings().inhibitProfileExpansion) {
    outputUnexpandedProfilePage();
  } else {
    return false;  // the record extract road, or nothing
  }
  // Every output is made and on disk before the first one replaces anything.
  serverPageStep(page);
  moveOutputsIntoPlace(pageCarriesCube);
  if (settings().server && page == pageFile && settings().threshold > 0) {
    std::string localName = serverPageName(settings().pageName.c_str(), "local");
    if (unlink(localName.c_str()) != 0 && errno != ENOENT)
      fatal(2, "Couldn't remove '%s': %s\n", localName.c_str(), strerror(errno));
  }
  // Exactly one output per run: the record extract road that follows does not run.
  return true;
}
