// The builder's start-up, command line, streams and output files: what each option leaves
// in the run-wide settings, the names of the page and cube file, the temporary files and
// how the finished files replace the old ones.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/changeExtension.h"
#include "common/preferences.h"
#include "common/util.h"
#include "varkel/web/cgifront.h"
#include "varkel/write/coded.h"
#include "varkel/cube/cube.h"
#include "varkel/source/input.h"
#include "varkel/run/newProfile.h"
#include "varkel/base/options.h"
#include "varkel/run/pipeline.h"
#include "varkel/write/outfiles.h"
#include "varkel/base/report.h"
#include "varkel/run/varkel.h"
#include "varkel/base/workbuffers.h"
#include "tests/unit/settingsscope.h"

namespace fs = std::filesystem;

namespace {

// Resets what start-up leaves alone (it is set once per process), then starts a run and
// examines args as the arguments after the program name.
void startRun(const std::vector<const char*>& args) {
  // nOrder and the three stream pointers are cleared by hand; nulling the streams lets a test tell
  // whether this run opened ofp, cb4 or oclassfp.
  nOrder = 0;
  ofp = cb4 = oclassfp = nullptr;
  startUp();
  // parseOptions takes a mutable argv with the program name first, so "varkel" is put before the
  // arguments and const is cast away.
  std::vector<char*> argv{const_cast<char*>("varkel")};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  parseOptions(int(argv.size()), argv.data());
}

std::string readFile(const fs::path& p) {
  // Binary mode keeps the bytes as written, so contents compare exactly.
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Names in the working directory that look like the builder's temporary files.
std::vector<std::string> tempFilesIn(const fs::path& dir) {
  std::vector<std::string> found;
  for (auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    // The builder's temporary names have nine characters and begin with vrk or cb4; any other file
    // is ignored.
    if (n.size() == 9 && (n.compare(0, 3, "vrk") == 0 || n.compare(0, 3, "cb4") == 0))
      found.push_back(n);
  }
  return found;
}

// Runs each test in a fresh working directory holding an empty profile p.qv4.
class InTempDir : public testing::Test {
 protected:
  void SetUp() override {
    // The old working directory is kept so TearDown can go back to it before removing the
    // temporary one.
    old = fs::current_path();
    char templ[] = "/tmp/varkel-test.XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir = templ;
    fs::current_path(dir);
    // An empty p.qv4 gives the profile named in the runs below a file to open.
    writeFile("p.qv4", "");
  }
  void TearDown() override {
    // Returning first leaves later tests in the original directory, not in one about to be
    // removed.
    fs::current_path(old);
    fs::remove_all(dir);
  }
  fs::path old, dir;
};

}  // namespace

TEST(ChangeExtension, CutsAtTheLastDotOfTheWholeText) {
  struct Case {
    const char* name;
    const char* ext;
    const char* want;
  };
  // The last dot of the whole text is cut even inside a directory part, so "dir.old/cube" becomes
  // "dir.cb4"; an empty name yields just the extension and a trailing dot is replaced.
  const Case cases[] = {
      {"report", ".html", "report.html"},
      {"a.b.c", ".html", "a.b.html"},
      {"sales.qv4", ".cb4", "sales.cb4"},
      {"dir.old/cube", ".cb4", "dir.cb4"},
      {"", ".cb4", ".cb4"},
      {"trailing.", ".html", "trailing.html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(changeExtension(std::string(c.name), c.ext), c.want) << c.name;
    char buf[64];
    // The char* form works in a writable 64-byte buffer, large enough for every result here.
    strcpy(buf, c.name);
    EXPECT_STREQ(changeExtension(buf, c.ext), c.want) << c.name;
  }
}

TEST(LocaleSeparators, FollowTheNumericConventions) {
  SettingsScope settingsScope;
  struct Case {
    const char* thousands;
    const char* point;
    char comma, decimal;
  };
  const Case cases[] = {
      {"", ".", ',', '.'},        // no grouping: a comma
      {",", ".", ',', '.'},
      {".", ",", '.', ','},
      {"\xA0", ",", ' ', ','},    // no-break space groups like a blank
      {"\x01", ".", 0, '.'},      // unprintable: none
      {"\xE2\x80\xAF", ",", 0, ','},
      {".", ".", 0, '.'},         // equal to the decimal point: none
      {",", "", ',', '.'},
      {",", "\xC3\xA9", ',', '.'},  // beyond 7 bits: '.'
      {" ", " ", 0, ' '},
  };
  // The last case shows the equality rule for a blank: the comma becomes 0 while the decimal
  // character is ' '; an empty decimal point falls back to '.'.
  for (const Case& c : cases) {
    struct lconv conv = {};
    conv.thousands_sep = const_cast<char*>(c.thousands);
    conv.decimal_point = const_cast<char*>(c.point);
    // Both characters are set to 'x' and 'y' before each call, so every case proves
    // setLocaleSeparators wrote them.
    settingsScope->commaChar = 'x';
    settingsScope->decimalChar = 'y';
    setLocaleSeparators(&conv);
    EXPECT_EQ(settings().commaChar, c.comma) << "thousands '" << c.thousands << "'";
    EXPECT_EQ(settings().decimalChar, c.decimal) << "point '" << c.point << "'";
  }
  settingsScope->commaChar = ',';
  settingsScope->decimalChar = '.';
  // A null lconv leaves both characters as they were.
  setLocaleSeparators(nullptr);
  EXPECT_EQ(settings().commaChar, ',');
  EXPECT_EQ(settings().decimalChar, '.');
}

TEST(StartUp, SetsFieldNamesAlphabetAndDefaults) {
  SettingsScope settingsScope;
  // Each of these is set to a non-default value first so the checks below prove start-up resets
  // it; field 512 is renamed "header" and must come back as "f512".
  numberOfAxes = 5;
  recordAxisRoot = 9;
  axisRootIndex[maxAxes - 1] = 7;
  nameField(512, "header");
  matchedRecords = elementsStored = 3;
  settingsScope->highlightField = 4;
  startRun({});
  EXPECT_EQ(settings().highlightField, -1);
  EXPECT_EQ(matchedRecords, 0);
  EXPECT_EQ(elementsStored, 0);
  EXPECT_STREQ(newDataFieldNames[0], "f0");
  EXPECT_STREQ(newDataFieldNames[512], "f512");
  // The output alphabet has 64 characters, and numberOfOutputChars holds that count.
  EXPECT_STREQ(outputChars, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz,.");
  EXPECT_EQ(numberOfOutputChars, 64);
  EXPECT_EQ(reasonableSplit, 16777216);
  EXPECT_EQ(minWidth, 4);
  EXPECT_EQ(std::string(binaryNumChars),
            std::string(32, '0') + "00000000000000000000000001000000");
  EXPECT_EQ(settings().emitCB4, 1);
  EXPECT_EQ(settings().emitFormattedData, 1);
  EXPECT_EQ(settings().depthLimit, 16);
  EXPECT_EQ(settings().extractField, -1);
  EXPECT_EQ(profileFacts().decimalPoints, 0);
  EXPECT_EQ(profileFacts().decimalMultiplier, 1);
  EXPECT_EQ(separator, '\t');
  EXPECT_EQ(numberOfAxes, 0);
  EXPECT_EQ(recordAxisRoot, -1);
  EXPECT_EQ(axisRootIndex[0], -1);
  EXPECT_EQ(axisRootIndex[maxAxes - 1], -1);
  EXPECT_EQ(settings().profileName, "");
  EXPECT_EQ(settings().pageName, "");
  EXPECT_STREQ(cb4FileName, "");
}

TEST(StartUp, FrenchLocaleNamesTheEmptyAndNoneLabels) {
  SettingsScope settingsScope;
  // The labels are chosen from the locale held in the settings when start-up runs: the German one
  // gives the English labels, the French one the French labels.
  settingsScope->locale = "German_Germany.1252";
  startRun({});
  EXPECT_STREQ(settings().blankLabel, "(blank)");
  EXPECT_STREQ(settings().noneLabel, "(none)");
  settingsScope->locale = "French_France.1252";
  startRun({});
  EXPECT_EQ(settings().locale, "French_France.1252");  // the process's, kept
  EXPECT_STREQ(settings().blankLabel, "(vide)");
  EXPECT_STREQ(settings().noneLabel, "(aucun)");
}

// One process may run several builds (tests, the fuzzing harness): each start-up begins
// from the defaults, whatever the run before asked for.
TEST(StartUp, ResetsEverySettingTheRunBeforeChanged) {
  SettingsScope settingsScope;
  // Nearly every option is turned on, and the fields with no option are set directly below, so the
  // next start-up has something to undo in each field checked.
  startRun({"-v", "-stats", "-showdups", "-showfailed", "-skip", "-vzero", "-vmult",
            "-eprofile", "-ecastanet", "-eclassdata", "-eclasshierarchy", "-eaccepted",
            "-ecubeonly", "-ecube", "-inhibitexpand", "-incremental", "-o", "x.html",
            "-labels", "7", "-threshold", "1", "-server", "h:1", "-dataname", "d", "-param",
            "a=b"});
  settingsScope->isCGI = 1;
  settingsScope->doDebug = 1;
  settingsScope->highlightField = 3;
  settingsScope->depthLimit = 2;
  // The locale is saved because start-up keeps it, unlike the other fields.
  std::string locale = settings().locale;
  startRun({});
  // A default-constructed RunSettings gives the expected value of each field.
  const RunSettings fresh;
  const RunSettings& s = settings();
  struct Case {
    const char* name;
    int got, want;
  };
  const Case cases[] = {
      {"verbose", s.verbose, fresh.verbose},
      {"emitCB4", s.emitCB4, fresh.emitCB4},
      {"emitFormattedData", s.emitFormattedData, fresh.emitFormattedData},
      {"emitProfile", s.emitProfile, fresh.emitProfile},
      {"inhibitProfileExpansion", s.inhibitProfileExpansion, fresh.inhibitProfileExpansion},
      {"emitCastanet", s.emitCastanet, fresh.emitCastanet},
      {"emitClassData", s.emitClassData, fresh.emitClassData},
      {"emitClassHierarchy", s.emitClassHierarchy, fresh.emitClassHierarchy},
      {"emitAcceptedData", s.emitAcceptedData, fresh.emitAcceptedData},
      {"cubeOnly", s.cubeOnly, fresh.cubeOnly},
      {"showStats", s.showStats, fresh.showStats},
      {"showDups", s.showDups, fresh.showDups},
      {"showFailed", s.showFailed, fresh.showFailed},
      {"incrementalBuild", s.incrementalBuild, fresh.incrementalBuild},
      {"serverMode", s.serverMode, fresh.serverMode},
      {"readProfile", s.readProfile, fresh.readProfile},
      {"isCGI", s.isCGI, fresh.isCGI},
      {"doDebug", s.doDebug, fresh.doDebug},
      {"depthLimit", s.depthLimit, fresh.depthLimit},
      {"highlightField", s.highlightField, fresh.highlightField},
      {"maxLabels", s.maxLabels, fresh.maxLabels},
      {"verboseZero", s.verboseZero, fresh.verboseZero},
      {"verboseMult", s.verboseMult, fresh.verboseMult},
      {"skipErrors", s.skipErrors, fresh.skipErrors},
      {"threshold", s.threshold, fresh.threshold},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  EXPECT_EQ(s.server, nullptr);
  EXPECT_EQ(s.port, nullptr);
  EXPECT_EQ(s.dataName, nullptr);
  EXPECT_TRUE(s.parameters.empty());
  EXPECT_EQ(s.locale, locale);
}

TEST(Options, NameTheProfilePageAndCubeFile) {
  struct Case {
    std::vector<const char*> args;
    const char *profile, *page, *cube;
  };
  // A page named with -o before the profile takes .html, while one named after it keeps its own
  // extension ("out.txt"); the cube always takes the page name with .cb4. A bare -o sets nothing,
  // surrounding quotes are dropped, only the first profile counts, an unknown option is taken as
  // the profile, and "-output.html" reads as -o followed by "utput.html".
  const Case cases[] = {
      {{"sales.qv4"}, "sales.qv4", "sales.html", "sales.cb4"},
      {{"-o", "out.txt", "sales.qv4"}, "sales.qv4", "out.html", "out.cb4"},
      {{"sales.qv4", "-o", "out.txt"}, "sales.qv4", "out.txt", "out.cb4"},
      {{"-oout.html"}, "", "out.html", "out.cb4"},
      {{"-o", "out.html"}, "", "out.html", "out.cb4"},
      {{"-o"}, "", "", ""},
      {{"\"q r.qv4\""}, "q r.qv4", "q r.html", "q r.cb4"},
      {{"-o", "\"x.htm\"", "p"}, "p", "x.html", "x.cb4"},
      {{"a.qv4", "b.qv4"}, "a.qv4", "a.html", "a.cb4"},
      {{"-o", "out.txt", "a.qv4", "b.qv4"}, "a.qv4", "out.html", "out.cb4"},
      {{"-o", "stdout"}, "", "stdout", "stdout.cb4"},
      {{"dir.old/cube"}, "dir.old/cube", "dir.html", "dir.cb4"},
      {{"-nosuch"}, "-nosuch", "-nosuch.html", "-nosuch.cb4"},
      {{"-output.html"}, "", "utput.html", "utput.cb4"},
  };
  for (const Case& c : cases) {
    startRun(c.args);
    std::string what = c.args.empty() ? "" : c.args[0];
    EXPECT_EQ(settings().profileName, c.profile) << what;
    EXPECT_EQ(settings().pageName, c.page) << what;
    EXPECT_STREQ(cb4FileName, c.cube) << what;
  }
}

TEST(Options, SetTheirFlags) {
  struct Case {
    std::vector<const char*> args;
    // The flag is addressed before any run, so reading through it after startRun relies on
    // settings() returning the same object every time.
    const int* flag;
    int want;
  };
  // -ecube clears emitCB4 and a later -ecb4 sets it again; "-e" consumes the next argument as the
  // kind; only the first -labels counts and a negative count becomes 0; -threshold is scaled by
  // 2^20, so 0.5 gives 524288 and 2047.5 gives 2146959360.
  const Case cases[] = {
      {{"-ecube"}, &settings().emitCB4, 0},
      {{"-elumetra"}, &settings().emitFormattedData, 1},
      {{"-ecube", "-ecb4"}, &settings().emitCB4, 1},
      {{"-e", "cube"}, &settings().emitCB4, 0},
      {{"-e", "lumetra"}, &settings().emitCB4, 0},
      {{"-e", "-ecube"}, &settings().emitCB4, 1},  // the kind is consumed, never an option
      {{"-e", "profile"}, &settings().emitProfile, 1},
      {{"-e", "castanet"}, &settings().emitCastanet, 1},
      {{"-e", "classdata"}, &settings().emitClassData, 1},
      {{"-e", "classhierarchy"}, &settings().emitClassHierarchy, 1},
      {{"-eprofile"}, &settings().emitProfile, 1},
      {{"-ecastanet"}, &settings().emitCastanet, 1},
      {{"-eclassdata"}, &settings().emitClassData, 1},
      {{"-eclasshierarchy"}, &settings().emitClassHierarchy, 1},
      {{"-eaccepted"}, &settings().emitAcceptedData, 1},
      {{"-ecubeonly"}, &settings().cubeOnly, 1},
      {{"-inhibitexpand"}, &settings().inhibitProfileExpansion, 1},
      {{"-skipfirstline"}, &settings().skipFirstLine, 1},
      {{"-norder"}, &nOrder, 1},
      {{"-stats"}, &settings().showStats, 1},
      {{"-v"}, &settings().verbose, 1},
      {{"-verbose"}, &settings().verbose, 1},
      {{"-showfailed"}, &settings().showFailed, 1},
      {{"-showdups"}, &settings().showDups, 1},
      {{"-skip"}, &settings().skipErrors, 1},
      {{"-vzero"}, &settings().verboseZero, 1},
      {{"-vmult"}, &settings().verboseMult, 1},
      {{"-incremental"}, &settings().incrementalBuild, 1},
      {{"-dumpodbc"}, &settings().dumpOdbcRows, 1},
      {{"-dumpodbcall"}, &settings().dumpOdbcRows, 2},
      {{"-labels", "5"}, &settings().maxLabels, 5},
      {{"-labels", "5", "-labels", "3"}, &settings().maxLabels, 5},
      {{"-labels", "-2"}, &settings().maxLabels, 0},
      {{"-threshold", "0.5"}, &settings().threshold, 524288},
      {{"-threshold", "2047.5"}, &settings().threshold, 2146959360},
      {{"-server", "h:80"}, &settings().serverMode, 1},
  };
  // startRun begins each case from the defaults, so each flag shows only what its own arguments
  // did.
  for (const Case& c : cases) {
    startRun(c.args);
    std::string what;
    for (const char* a : c.args) what += std::string(a) + " ";
    EXPECT_EQ(*c.flag, c.want) << what;
  }
}

TEST(Options, KeepTheirValues) {
  // The server text splits at its first colon, so the port keeps "80:90"; the quotes around the
  // data source are dropped; each -param is kept whole, with a later '=' or with none at all.
  startRun({"-server", "h:80:90", "-datasource", "\"text:x y.txt\"", "-dataname", "sales",
            "-param", "helpurl=a=b", "-param", "noequals"});
  EXPECT_STREQ(settings().server, "h");
  EXPECT_STREQ(settings().port, "80:90");
  EXPECT_STREQ(settings().newDataSource, "text:x y.txt");
  EXPECT_STREQ(settings().dataName, "sales");
  EXPECT_EQ(settings().parameters, (std::vector<std::string>{"helpurl=a=b", "noequals"}));

  // A different 64-character alphabet replaces the default one.
  const std::string alphabet(
      "zyxwvutsrqponmlkjihgfedcbaZYXWVUTSRQPONMLKJIHGFEDCBA9876543210.,");
  startRun({"-chars", alphabet.c_str()});
  EXPECT_EQ(std::string(outputChars), alphabet);
  EXPECT_EQ(numberOfOutputChars, 64);  // the base never follows the replacement
  std::string prefixed = "-chars" + alphabet + "!";
  // The value may follow -chars in the same argument, and the 65th character '!' is kept in the
  // alphabet.
  startRun({prefixed.c_str()});
  EXPECT_EQ(std::string(outputChars), alphabet + "!");
}

TEST(Options, ParametersSplitAtTheFirstEquals) {
  startRun({"-param", "helpurl=a=b"});
  // applyParameters splits each parameter at its first '=' only, so np_helpurl receives "a=b".
  applyParameters();
  EXPECT_EQ(np_helpurl, "a=b");
  startRun({"-param", "nosuch"});
  // A parameter without '=' passes the parsing above but is error 1 here, with the argument quoted
  // in the message.
  EXPECT_EXIT(applyParameters(), testing::ExitedWithCode(1),
              "Error 001: Use name=value for -param argument. \\(Got 'nosuch'\\)");
}

TEST(Msg, GoesToThePageInCgiModeAndToStandardErrorOtherwise) {
  SettingsScope settingsScope;
  startRun({});
  // Outside CGI mode msg writes to standard error.
  testing::internal::CaptureStderr();
  msg("plain %d\n", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "plain 1\n");

  // In CGI mode the same call writes to ofp, here a temporary file that is read back after rewind;
  // ofp and isCGI are restored at the end so later runs see neither.
  settingsScope->isCGI = 1;
  ofp = tmpfile();
  ASSERT_NE(ofp, nullptr);
  msg("page %s", "text");
  rewind(ofp);
  char buf[32] = {};
  ASSERT_NE(fgets(buf, sizeof buf, ofp), nullptr);
  EXPECT_STREQ(buf, "page text");
  fclose(ofp);
  ofp = nullptr;
  settingsScope->isCGI = 0;
}

TEST_F(InTempDir, PageStreamFollowsTheOutputName) {
  struct Case {
    std::vector<const char*> args;
    bool toStdout, none, temp;
  };
  // "-" and "stdout" send the page to standard output without making a file of that name;
  // -ecubeonly opens no page stream unless -ecube also puts the cube in the page; otherwise the
  // page goes to a temporary file.
  const Case cases[] = {
      {{"p.qv4", "-o", "-"}, true, false, false},
      {{"p.qv4", "-o", "stdout"}, true, false, false},
      {{"p.qv4", "-ecubeonly"}, false, true, false},
      {{"p.qv4", "-ecubeonly", "-ecube"}, false, false, true},
      {{"p.qv4"}, false, false, true},
  };
  for (const Case& c : cases) {
    startRun(c.args);
    ProfileSource profile = setUpStreams();
    std::string what = c.args.back();
    EXPECT_EQ(ofp == stdout, c.toStdout) << what;
    EXPECT_EQ(ofp == nullptr, c.none) << what;
    EXPECT_EQ(ofp && ofp != stdout, c.temp) << what;
    EXPECT_FALSE(fs::exists("-") || fs::exists("stdout")) << what;
    // Each run reads the profile and records its directory with a trailing slash.
    EXPECT_EQ(settings().readProfile, 1);
    EXPECT_EQ(settings().profileDirectory, fs::current_path().string() + "/");
    ASSERT_NE(profile.stream, nullptr);
    EXPECT_EQ(profile.text, nullptr);  // read by the build, not here
    fclose(profile.stream);
    // abandonOutputFiles ends this case's output files before the next one, and ofp is then
    // cleared by hand.
    abandonOutputFiles();
    ofp = nullptr;
    EXPECT_TRUE(fs::is_empty(".") || !fs::exists("out.html")) << what;
  }
}

// New outputs get ordinary permissions; outputs that replace a file keep its permissions.
TEST_F(InTempDir, OutputsGetOrdinaryOrTheOldPermissions) {
  // For each umask a new file gets 0666 without the masked bits, e.g. 027 gives 0640; the files
  // are then set to 0640 and 0600, replaced by a second run under the restored umask, and must
  // keep those modes.
  for (mode_t mask : {022, 027, 0}) {
    mode_t old = umask(mask);
    startRun({"p.qv4", "-o", "out.html"});
    // setUpStreams runs before openCubeStream in every test here; the profile stream it returns is
    // closed unread.
    fclose(setUpStreams().stream);
    openCubeStream();
    finishOutputFiles();
    umask(old);
    for (const char* name : {"out.html", "out.cb4"}) {
      struct stat st;
      ASSERT_EQ(stat(name, &st), 0) << name;
      EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << name;
    }
    ASSERT_EQ(chmod("out.html", 0640), 0);
    ASSERT_EQ(chmod("out.cb4", 0600), 0);
    startRun({"p.qv4", "-o", "out.html"});
    fclose(setUpStreams().stream);
    openCubeStream();
    finishOutputFiles();
    struct stat page, cube;
    ASSERT_EQ(stat("out.html", &page), 0);
    ASSERT_EQ(stat("out.cb4", &cube), 0);
    EXPECT_EQ(page.st_mode & 0777, 0640u);
    EXPECT_EQ(cube.st_mode & 0777, 0600u);
    fs::remove("out.html");
    fs::remove("out.cb4");
  }
  // No temporary file remains after the three rounds.
  EXPECT_TRUE(tempFilesIn(".").empty());
}

// Sets up a run writing out.html and out.cb4 (or what args name) with new contents.
static void writeNewOutputs(const std::vector<const char*>& args) {
  // With -ecube the cube goes into the page, cb4 equals ofp, and only the page text is written.
  startRun(args);
  fclose(setUpStreams().stream);
  openCubeStream();
  fputs("new page\n", ofp);
  if (cb4 != ofp) fputs("new cube\n", cb4);
}

TEST_F(InTempDir, FinishReplacesTheOldFiles) {
  writeFile("out.html", "old page\n");
  writeFile("out.cb4", "old cube\n");
  writeNewOutputs({"p.qv4", "-o", "out.html"});
  finishOutputFiles();
  EXPECT_EQ(readFile("out.html"), "new page\n");
  EXPECT_EQ(readFile("out.cb4"), "new cube\n");
  EXPECT_TRUE(tempFilesIn(".").empty());
  // Finishing also closes both streams and clears their pointers.
  EXPECT_EQ(ofp, nullptr);
  EXPECT_EQ(cb4, nullptr);
}

TEST_F(InTempDir, FinishWithTheCubeInThePageLeavesTheCubeFile) {
  writeFile("out.cb4", "old cube\n");
  writeNewOutputs({"p.qv4", "-o", "out.html", "-ecube"});
  finishOutputFiles();
  EXPECT_EQ(readFile("out.html"), "new page\n");
  // Since cb4 shares the page stream, no cube file is made and the old one stays.
  EXPECT_EQ(readFile("out.cb4"), "old cube\n");
  EXPECT_TRUE(tempFilesIn(".").empty());
}

// The record extract road drops the cube it had opened: the page still replaces the old
// one, the old cube file stays, and no temporary file is left.
TEST_F(InTempDir, DroppedCubeFileLeavesTheOldOne) {
  writeFile("out.html", "old page\n");
  writeFile("out.cb4", "old cube\n");
  writeNewOutputs({"p.qv4", "-o", "out.html"});
  ASSERT_NE(cb4, ofp);
  // dropCubeFile points cb4 back at the page stream, and its temporary file is gone, as the later
  // check of temporaries confirms.
  dropCubeFile();
  EXPECT_EQ(cb4, ofp);
  finishOutputFiles();
  EXPECT_EQ(readFile("out.html"), "new page\n");
  EXPECT_EQ(readFile("out.cb4"), "old cube\n");
  EXPECT_TRUE(tempFilesIn(".").empty());
}

TEST_F(InTempDir, FinishWithCubeOnlyLeavesThePage) {
  writeFile("out.html", "old page\n");
  startRun({"p.qv4", "-o", "out.html", "-ecubeonly"});
  setUpStreams();
  openCubeStream();
  // -ecubeonly opens no page stream, so the old page is left as it was.
  ASSERT_EQ(ofp, nullptr);
  fputs("new cube\n", cb4);
  finishOutputFiles();
  EXPECT_EQ(readFile("out.html"), "old page\n");
  EXPECT_EQ(readFile("out.cb4"), "new cube\n");
  EXPECT_TRUE(tempFilesIn(".").empty());
}

TEST_F(InTempDir, FailedFinishLeavesTheOldFilesAndNoTemporaries) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* page;
    const char* cube;
    const char* error;
  };
  // A failure on either file ends the run with status 2 and the system's error text after the file
  // name, while the old page stays and no temporary file is left.
  const Case cases[] = {
      {"cube name is a directory", [] { fs::create_directory("out.cb4"); }, "out.html", "out.cb4",
       "Error 002: Couldn't open out.cb4 as CB4 output file: Is a directory"},
      {"page name is a directory", [] { fs::create_directory("dir.html"); }, "dir.html", "dir.cb4",
       "Error 002: Couldn't open dir.html as output file: Is a directory"},
      {"no such directory", [] {}, "nodir/out.html", "nodir/out.cb4",
       "Error 002: Couldn't open nodir/out.html as output file: No such file or directory"},
  };
  for (const Case& c : cases) {
    writeFile("out.html", "old page\n");
    c.prepare();
    EXPECT_EXIT(
        {
          writeNewOutputs({"p.qv4", "-o", c.page});
          finishOutputFiles();
        },
        testing::ExitedWithCode(2), c.error)
        << c.what;
    EXPECT_EQ(readFile("out.html"), "old page\n") << c.what;
    EXPECT_TRUE(tempFilesIn(".").empty()) << c.what;
  }
}

TEST_F(InTempDir, FinishCopiesAcrossFileSystems) {
  struct stat here, shm;
  // Runs only where /dev/shm is on another device than the working directory; rename cannot move a
  // file between devices, yet the new page and cube must arrive and no temporary may remain on
  // either side.
  if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  char templ[] = "/dev/shm/varkel-test.XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  fs::path other = templ;
  writeFile(other / "out.html", "old page\n");
  std::string page = (other / "out.html").string();
  writeNewOutputs({"p.qv4", "-o", page.c_str()});
  finishOutputFiles();
  EXPECT_EQ(readFile(other / "out.html"), "new page\n");
  EXPECT_EQ(readFile(other / "out.cb4"), "new cube\n");
  EXPECT_TRUE(tempFilesIn(".").empty());
  EXPECT_TRUE(tempFilesIn(other).empty());
  fs::remove_all(other);
}

TEST_F(InTempDir, EveryWayOutRemovesTheTemporaryFiles) {
  struct Case {
    const char* what;
    std::function<void()> leave;
    int status;  // exit status, or minus the signal
  };
  const Case cases[] = {
      {"jump_exit", [] { jump_exit(3); }, 3},
      {"fatal", [] { fatal(5, "stop\n"); }, 5},
      {"exit", [] { exit(0); }, 0},
      {"SIGTERM", [] { raise(SIGTERM); }, -SIGTERM},
      {"SIGINT", [] { raise(SIGINT); }, -SIGINT},
  };
  for (const Case& c : cases) {
    auto run = [&] {
      writeNewOutputs({"p.qv4", "-o", "out.html"});
      // Flushing puts the new contents in the temporary files before the process leaves.
      fflush(ofp);
      fflush(cb4);
      c.leave();
    };
    // For the signals the process must still die by the signal itself, so the cleanup may not turn
    // it into an ordinary exit.
    if (c.status >= 0)
      EXPECT_EXIT(run(), testing::ExitedWithCode(c.status), "") << c.what;
    else
      EXPECT_EXIT(run(), testing::KilledBySignal(-c.status), "") << c.what;
    EXPECT_TRUE(tempFilesIn(".").empty()) << c.what;
    // The page was never finished, so out.html must not appear.
    EXPECT_FALSE(fs::exists("out.html")) << c.what;
  }
}

// fatal, from any module, removes the new files of outputs in other directories too.
TEST_F(InTempDir, FatalRemovesNewFilesElsewhere) {
  fs::create_directory("elsewhere");
  EXPECT_EXIT(
      {
        writeNewOutputs({"p.qv4", "-o", "elsewhere/out.html"});
        fflush(ofp);
        fflush(cb4);
        fatal(110, "gone\n");
      },
      testing::ExitedWithCode(110), "");
  // An empty directory shows that nothing of the unfinished page or cube is left there.
  EXPECT_TRUE(fs::is_empty("elsewhere"));
}

TEST_F(InTempDir, CubeFileThatCannotBeMadeIsError2) {
  // -ecubeonly keeps the page from being opened, so the error comes from openCubeStream.
  EXPECT_EXIT(
      {
        startRun({"p.qv4", "-o", "out.html", "-ecubeonly"});
        setUpStreams();
        // A working directory that is gone takes no new file, even for root.
        fs::create_directory("gone");
        fs::current_path("gone");
        fs::remove(dir / "gone");
        openCubeStream();
      },
      testing::ExitedWithCode(2), "Error 002: Couldn't open out.cb4 as CB4 output file: ");
  // The child's change of directory does not reach this process, so "." is still the test
  // directory.
  EXPECT_TRUE(tempFilesIn(".").empty());
}

TEST_F(InTempDir, PageThatCouldNotBeWrittenDoesNotReplaceTheOldOne) {
  writeFile("out.html", "old page\n");
  // The page's new file is limited to 4096 bytes and 8192 are written, so the write fails;
  // finishOutputFiles must report it as error 2 with "File too large" and leave the old page in
  // place.
  EXPECT_EXIT(
      {
        writeNewOutputs({"p.qv4", "-o", "out.html"});
        // Stand in for a full disk under the page's new file.
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = 4096;
        setrlimit(RLIMIT_FSIZE, &limit);
        fputs(std::string(8192, 'x').c_str(), ofp);
        finishOutputFiles();
      },
      testing::ExitedWithCode(2), "Error 002: Couldn't write out.html: File too large");
  EXPECT_EQ(readFile("out.html"), "old page\n");
  EXPECT_TRUE(tempFilesIn(".").empty());
}

TEST_F(InTempDir, PageAndCubeFileMayNotShareAName) {
  writeFile("out.cb4", "old cube\n");
  // -o out.cb4 gives the page and the derived cube file the same name, which is error 1 before the
  // old file is touched.
  EXPECT_EXIT(writeNewOutputs({"p.qv4", "-o", "out.cb4"}), testing::ExitedWithCode(1),
              "Error 001: The page and the cube file cannot both be named out.cb4.");
  EXPECT_EQ(readFile("out.cb4"), "old cube\n");
  EXPECT_TRUE(tempFilesIn(".").empty());
  // Without a page file the cube alone takes the name.
  startRun({"p.qv4", "-o", "out.cb4", "-ecubeonly"});
  setUpStreams();
  openCubeStream();
  fputs("new cube\n", cb4);
  finishOutputFiles();
  EXPECT_EQ(readFile("out.cb4"), "new cube\n");
}

TEST(RunCaught, EndsWhatTheDriverThrowsWithItsError) {
  struct Case {
    const char* what;
    int (*driver)(int, char**);
    int status;
    const char* error;
  };
  // runCaught returns the driver's result, here argc 1 plus 6; bad_alloc becomes error 100, a
  // standard exception error 1 with its text, and anything else error 1.
  const Case cases[] = {
      {"result", [](int argc, char**) { return argc + 6; }, 7, ""},
      {"bad_alloc", [](int, char**) -> int { throw std::bad_alloc(); }, 100,
       "^Error 100: Out of memory.\n$"},
      {"standard", [](int, char**) -> int { throw std::runtime_error("boom"); }, 1,
       "^Error 001: Caught standard exception: boom\n$"},
      {"other", [](int, char**) -> int { throw 42; }, 1, "^Error 001: Caught unknown exception.\n$"},
  };
  // exit turns the returned status into the child's exit status for EXPECT_EXIT.
  for (const Case& c : cases)
    EXPECT_EXIT(exit(runCaught(c.driver, 1, nullptr)), testing::ExitedWithCode(c.status), c.error)
        << c.what;
}
