// The record extract road's pieces: the output kinds, the texts by language, table heads
// and rows in every kind, the hidden inputs and the next-records form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "varkel/web/cgifront.h"
#include "varkel/web/extract.h"
#include "varkel/source/input.h"
#include "varkel/base/options.h"
#include "tests/unit/settingsscope.h"

namespace {

// What write put on a stream.
template <typename F>
std::string written(F write) {
  FILE* f = tmpfile();
  write(f);
  // Flushing before the rewind puts everything write buffered into the file, so the read loop
  // below sees all of it. Rewinding also clears the stream's end and error flags.
  fflush(f);
  rewind(f);
  std::string out;
  // Reads back in 4096-byte chunks until fread returns 0, so output of any length is collected.
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

// Empties the first byte of every row up to maxInputFields, so rows past the given fields read as
// empty text. It then copies each field with snprintf, which cuts it to fieldSize - 1 bytes and
// always terminates it. The fields must number no more than the rows.
void setFields(char rows[][fieldSize], const std::vector<const char*>& fields) {
  for (int i = 0; i < maxInputFields; i++) rows[i][0] = '\0';
  for (size_t i = 0; i < fields.size(); i++) snprintf(rows[i], fieldSize, "%s", fields[i]);
}

// Case is ignored when a word is recognised. Any other word falls to htmlTable, including the
// empty word, "tsvx" and " csv" with its leading blank.
TEST(SetTableType, WordsInAnyCase) {
  struct Case {
    const char* word;
    TableType type;
  };
  const Case cases[] = {{"tsv", tsvTable},     {"TSV", tsvTable},     {"csv", csvTable},
                        {"Csv", csvTable},     {"excel", excelTable}, {"EXCEL", excelTable},
                        {"html", htmlTable},   {"", htmlTable},       {"tsvx", htmlTable},
                        {" csv", htmlTable}};
  for (const Case& c : cases) {
    // TableType(7) matches none of the listed kinds, so each case shows that setTableType wrote
    // the type itself rather than leaving the previous case's value.
    tableType = TableType(7);
    setTableType(c.word);
    EXPECT_EQ(tableType, c.type) << c.word;
  }
}

// Only names beginning exactly with "French" or "German" pick those texts. A lowercase
// "french_France", a short "Frenc", "fr_FR.UTF-8" and the empty name all get the English text, so
// the match is case-sensitive and needs the whole word.
TEST(RecordTableTexts, ChosenByTheLocaleNamesBeginning) {
  struct Case {
    const char* locale;
    const char* caption;
  };
  const Case cases[] = {
      {"French_France.1252", "Liste d'enregistrements correspondants aux crit\xe8res de s\xe9lection"},
      {"French", "Liste d'enregistrements correspondants aux crit\xe8res de s\xe9lection"},
      {"German_Germany", "Liste der Datens\xe4tze die Auswahlkriterien erf\xfcllen"},
      {"C", "List of Records that Match the Selection Criteria"},
      {"fr_FR.UTF-8", "List of Records that Match the Selection Criteria"},
      {"french_France", "List of Records that Match the Selection Criteria"},
      {"Frenc", "List of Records that Match the Selection Criteria"},
      {"", "List of Records that Match the Selection Criteria"},
  };
  for (const Case& c : cases) EXPECT_STREQ(recordTableTexts(c.locale).caption, c.caption) << c.locale;

  char notice[128];
  // The notice is a printf format that takes the match count, here 101.
  snprintf(notice, sizeof notice, recordTableTexts("French").notice, 101);
  // The literal is split after \xe9 because a hex escape would otherwise also swallow the
  // following 'e', which is a hex digit.
  EXPECT_STREQ(notice, "<p>Extraction d'enregistrements tronqu\xe9" "e \xe0 101 \xe9galit\xe9s</p>\n");
  snprintf(notice, sizeof notice, recordTableTexts("German").notice, 101);
  EXPECT_STREQ(notice, "<p>Datensuche bei 101 Entsprechungen abgebrochen.</p>\n");
  EXPECT_STREQ(recordTableTexts("German").button, "F\xfcr weitere Datens\xe4tze hier klicken");
  EXPECT_STREQ(recordTableTexts("French").button, "Cliquez ici pour les enregistrements suivants");
  EXPECT_STREQ(recordTableTexts("C").button, "Click here for next set of records.");
}

// tableType is a global outside SettingsScope, so TearDown puts it back to htmlTable after each
// test. Inside SetUp each test starts from the C texts, with no debug output and no highlighted
// field.
class Tables : public ::testing::Test {
 protected:
  SettingsScope settingsScope;  // first made, last undone
  void SetUp() override {
    settingsScope->locale = "C";
    settingsScope->doDebug = 0;
    settingsScope->highlightField = -1;
    tableType = htmlTable;
  }
  void TearDown() override { tableType = htmlTable; }
};

TEST_F(Tables, RowsInEveryKind) {
  struct Case {
    int type;
    int highlight;
    std::vector<const char*> fields;
    const char* row;
  };
  // In comma rows a field holding the separator is wrapped in double quotes and its own double
  // quotes become single quotes. Every field, the last included, is followed by the separator.
  // HTML cells escape "<" and "&" even inside an existing entity, write an empty cell as &nbsp;,
  // turn blanks and tabs into &nbsp;, and bold the highlighted field.
  const Case cases[] = {
      {1, -1, {"a", "b"}, "a\tb\t\n"},
      {3, -1, {"a", "b"}, "a\tb\t\n"},
      {2, -1, {"x,\"y\"", "z"}, "\"x,'y'\",z,\n"},
      {2, -1, {"say \"hi\""}, "say \"hi\",\n"},  // no separator: unchanged
      {1, -1, {"a\"b", ""}, "a\"b\t\t\n"},
      {1, -1, {}, "\n"},
      {0, -1, {"a<b", "", "x y\tz"},
       "<tr>\n<td>a&lt;b</td>\n<td>&nbsp;</td>\n<td>x&nbsp;y&nbsp;z</td>\n</tr>\n"},
      {0, 1, {"a", "b", "c"}, "<tr>\n<td>a</td>\n<td><b>b</b></td>\n<td>c</td>\n</tr>\n"},
      {0, 1, {"a", ""}, "<tr>\n<td>a</td>\n<td><b>&nbsp;</b></td>\n</tr>\n"},
      // A cell shows the data's own text: "R&amp;D", not "R&D".
      {0, -1, {"R&amp;D"}, "<tr>\n<td>R&amp;amp;D</td>\n</tr>\n"},
      {1, -1, {"R&amp;D"}, "R&amp;D\t\n"},
  };
  for (const Case& c : cases) {
    // Kinds are given as raw numbers: 0 writes HTML rows, 1 and 3 tab-separated rows, 2
    // comma-separated rows.
    tableType = TableType(c.type);
    settingsScope->highlightField = c.highlight;
    setFields(inputFields, c.fields);
    // The count passed is the number of fields written. A count of 0 yields just the newline.
    std::string out = written([&](FILE* f) { outputDataRow(f, (int)c.fields.size()); });
    EXPECT_EQ(out, c.row) << "type " << c.type;
  }
}

TEST_F(Tables, HeadsInEveryKind) {
  setFields(inputFields, {"Region", "Units, sold", "<x>"});
  // The head takes its names from the record now in inputFields.
  nameFieldsFromRecord();
  settingsScope->highlightField = 0;  // the head is never bold
  tableType = htmlTable;
  // The HTML head opens the table, writes the caption from the C texts, and writes one th per
  // name, escaped as cells are.
  EXPECT_EQ(written([](FILE* f) { outputDataHeader(f, 3); }),
            "<table border=1 cellpadding=1 width=\"100%\" align=center>\n"
            "<caption align=center><b>List of Records that Match the Selection Criteria"
            "</b></caption>\n<tr>\n"
            "<th colspan=1 align=center><p><b>Region</b></th>\n"
            "<th colspan=1 align=center><p><b>Units,&nbsp;sold</b></th>\n"
            "<th colspan=1 align=center><p><b>&lt;x&gt;</b></th>\n"
            "</tr>\n");
  tableType = csvTable;
  // "Units, sold" is quoted because it holds the separator. "<x>" stays raw, since only HTML
  // escapes.
  EXPECT_EQ(written([](FILE* f) { outputDataHeader(f, 3); }), "Region,\"Units, sold\",<x>,\n");
  tableType = tsvTable;
  // The count limits the names written: 2 writes the first two, and 0 writes only the newline.
  EXPECT_EQ(written([](FILE* f) { outputDataHeader(f, 2); }), "Region\tUnits, sold\t\n");
  EXPECT_EQ(written([](FILE* f) { outputDataHeader(f, 0); }), "\n");

  // With doDebug set, two debug lines giving the table type's number (tsvTable prints as 1) and
  // the field count come before the head.
  settingsScope->doDebug = 1;
  EXPECT_EQ(written([](FILE* f) { outputDataHeader(f, 1); }),
            "<p>\nTable type is 1\n<p>Number of fields is 1\nRegion\t\n");
}

TEST_F(Tables, Trailers) {
  tableType = htmlTable;
  // Only HTML needs closing tags; the other kinds end with a newline.
  EXPECT_EQ(written([](FILE* f) { outputDataTrailer(f); }), "</table></center>");
  for (int type : {1, 2, 3}) {
    tableType = TableType(type);
    EXPECT_EQ(written([](FILE* f) { outputDataTrailer(f); }), "\n");
  }
}

TEST(HiddenInput, EscapedValuesAndLeftOutNulls) {
  // Quote, "<", ">" and "&" in a value are escaped. An empty value still gives an input, while a
  // null value gives an empty string, so that input is left out.
  EXPECT_EQ(hiddenInput("range", "101-201"), "<input type=hidden name=\"range\" value=\"101-201\">\n");
  EXPECT_EQ(hiddenInput("query", "a=\"<x>\"&b"),
            "<input type=hidden name=\"query\" value=\"a=&quot;&lt;x&gt;&quot;&amp;b\">\n");
  EXPECT_EQ(hiddenInput("separator", ""), "<input type=hidden name=\"separator\" value=\"\">\n");
  EXPECT_EQ(hiddenInput("optimizeQuery", nullptr), "");
}

TEST(NewRangeURL, NoticeFormAndTheRequestCarriedOn) {
  SettingsScope settingsScope;
  settingsScope->locale = "C";
  setenv("SERVER_NAME", "shop.example", 1);
  setenv("SCRIPT_NAME", "/cgi-bin/varkel", 1);
  setenv("W3_dataSource", "text:d.txt", 1);
  setenv("W3_optimizeQuery", "1", 1);
  setenv("W3_separator", ",", 1);
  setenv("W3_query", "a=02f0=L01x", 1);
  setenv("W3_datasourceformat", "tsv", 1);  // not carried
  setenv("W3_highlightField", "2", 1);      // not carried
  settingsScope.facts().skipFirstLine = 1;
  // The first argument fills the notice, and the second and third form the range "101-201". The
  // action comes from SCRIPT_NAME alone. dataSource, optimizeQuery, separator and query come from
  // their W3_ variables, emitAcceptedData is always 1, and firstfieldnames follows skipFirstLine.
  EXPECT_EQ(newRangeURL(101, 101, 201),
            "<p>Record retrieval truncated at 101 matches.</p>\n"
            "<form method=post action=\"/cgi-bin/varkel\">\n"
            "<input type=submit name=\"dummy\" value=\"Click here for next set of records.\">\n"
            "<input type=hidden name=\"dataSource\" value=\"text:d.txt\">\n"
            "<input type=hidden name=\"optimizeQuery\" value=\"1\">\n"
            "<input type=hidden name=\"emitAcceptedData\" value=\"1\">\n"
            "<input type=hidden name=\"separator\" value=\",\">\n"
            "<input type=hidden name=\"firstfieldnames\" value=\"1\">\n"
            "<input type=hidden name=\"query\" value=\"a=02f0=L01x\">\n"
            "<input type=hidden name=\"range\" value=\"101-201\">\n"
            "</form>\n");

  // Unset variables: an empty action part and no inputs for them.
  for (const char* v : {"SERVER_NAME", "SCRIPT_NAME", "W3_dataSource", "W3_optimizeQuery",
                        "W3_separator", "W3_query", "W3_datasourceformat", "W3_highlightField"})
    unsetenv(v);
  // With skipFirstLine at 0 the firstfieldnames input is dropped. The German locale switches both
  // the notice and the button text.
  settingsScope.facts().skipFirstLine = 0;
  settingsScope->locale = "German_Germany";
  EXPECT_EQ(newRangeURL(5, 6, 10),
            "<p>Datensuche bei 5 Entsprechungen abgebrochen.</p>\n"
            "<form method=post action=\"\">\n"
            "<input type=submit name=\"dummy\" value=\"F\xfcr weitere Datens\xe4tze hier klicken\">\n"
            "<input type=hidden name=\"emitAcceptedData\" value=\"1\">\n"
            "<input type=hidden name=\"range\" value=\"6-10\">\n"
            "</form>\n");
  settingsScope->locale = "C";
}

}  // namespace
