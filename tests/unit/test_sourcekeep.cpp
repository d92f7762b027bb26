// The kept rows of a database source: what the first pass keeps, the cube pass reads back
// byte for byte, in order, whatever the rows' widths and however many there are.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "varkel/source/datasource.h"
#include "varkel/source/input.h"
#include "varkel/source/sourcekeep.h"

namespace {

using Row = std::vector<std::string>;

// Rows of the given column counts, their values of 0 to 255 bytes drawn from every byte but
// NUL, from seed.
std::vector<Row> randomRows(const std::vector<int>& widths, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Row> rows;
  for (int columns : widths) {
    Row row;
    for (int c = 0; c < columns; c++) {
      // Mostly short values, as a table's are, and now and then the longest a field holds.
      size_t length = random() % 8 == 0 ? random() % 256 : random() % 12;
      std::string value;
      for (size_t i = 0; i < length; i++) value += char(1 + random() % 255);
      row.push_back(value);
    }
    rows.push_back(row);
  }
  return rows;
}

// Keeps rows in a first pass and gives back what the cube pass reads, need applying to every
// read; the rows a read does not write start as "stale".
std::vector<Row> keepAndReadBack(const std::vector<Row>& rows, const unsigned char* need) {
  static char buffer[maxInputFields][256];
  readSourceTwice(true);
  watchFirstReading(nullptr, odbcData);
  EXPECT_EQ(secondReading(), spooledRows);
  for (const Row& row : rows) {
    memset(buffer, 0, sizeof buffer);
    for (size_t c = 0; c < row.size(); c++) memcpy(buffer[c], row[c].data(), row[c].size());
    keepRow(buffer, int(row.size()));
  }
  endReading(true, "shop");
  std::vector<Row> read;
  for (;;) {
    for (auto& field : buffer) strcpy(field, "stale");
    int columns = nextKeptRow(buffer, need);
    if (columns < 0) break;
    Row row;
    for (int c = 0; c < columns; c++) row.push_back(buffer[c]);
    read.push_back(row);
  }
  endReading(false, "shop");
  readSourceTwice(false);
  return read;
}

TEST(SourceKeep, RowsComeBackAsKept) {
  struct Case {
    const char* what;
    std::vector<int> widths;
  };
  std::vector<int> many(40000, 12), widest(30, 512), mixed;
  for (int i = 0; i < 5000; i++) mixed.push_back(i % 7 == 0 ? 512 : i % 13);
  const Case cases[] = {
      {"no rows", {}},
      {"one row of no columns", {0}},
      {"one column", {1}},
      {"many rows over several buffers", many},
      {"rows of the most columns", widest},
      {"widths that change from row to row", mixed},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    std::vector<Row> rows = randomRows(c.widths, seed++);
    EXPECT_TRUE(keepAndReadBack(rows, nullptr) == rows) << c.what;
  }
}

TEST(SourceKeep, LongestValuesFillEveryColumn) {
  // Each row as long as a row can be, so that no buffer ends on a row's boundary by luck.
  std::vector<Row> rows(20, Row(512, std::string(255, 'x')));
  for (size_t r = 0; r < rows.size(); r++) rows[r][r] = std::string(255, char('a' + r));
  EXPECT_TRUE(keepAndReadBack(rows, nullptr) == rows);
}

TEST(SourceKeep, ReadWritesOnlyTheColumnsAsked) {
  std::vector<Row> rows = randomRows(std::vector<int>(3000, 6), 99);
  unsigned char need[maxInputFields] = {};
  need[1] = need[4] = 1;
  std::vector<Row> read = keepAndReadBack(rows, need);
  ASSERT_EQ(read.size(), rows.size());
  for (size_t r = 0; r < rows.size(); r++)
    for (size_t c = 0; c < 6; c++)
      EXPECT_EQ(read[r][c], need[c] ? rows[r][c] : "stale") << "row " << r << " column " << c;
}

TEST(SourceKeep, NothingIsKeptWhenTheSourceIsReadOnce) {
  readSourceTwice(false);
  watchFirstReading(nullptr, odbcData);
  EXPECT_EQ(secondReading(), reread);
  endReading(true, "shop");
}

}  // namespace
