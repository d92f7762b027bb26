// Record input: the field slots of profile field names.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/util.h"
#include "varkel/source/fieldsplit.h"
#include "varkel/source/input.h"
#include "varkel/source/linereader.h"
#include "varkel/base/options.h"
#include "varkel/write/outfiles.h"
#include "varkel/source/urlfetch.h"

namespace {

class FieldIndex : public ::testing::Test {
 protected:
  void SetUp() override { memset(dataFieldNames, 0, sizeof dataFieldNames); }
};

TEST_F(FieldIndex, NumberedWithoutHeader) {
  struct Case {
    const char* name;
    int want;
  };
  const Case cases[] = {{"f12", 12}, {"f0", 0}, {"f512", 512}, {"x", 0}, {"f", 0}, {"", 0},
                        {"f7abc", 7}};
  for (const auto& c : cases) EXPECT_EQ(getFieldIndex(c.name, 0), c.want) << c.name;
  for (const char* bad : {"f-1", "f513", "f600", "f99999999999999999999"})
    EXPECT_EXIT(getFieldIndex(bad, 0), ::testing::ExitedWithCode(110),
                "^Error 110: Field '.*' names a field number outside 0 to 512\\.\n$")
        << bad;
}

TEST_F(FieldIndex, NamedWithHeader) {
  EXPECT_EQ(getFieldIndex("b", 1), 0);
  EXPECT_EQ(getFieldIndex("a", 1), 1);
  EXPECT_EQ(getFieldIndex("b", 1), 0);
  EXPECT_EQ(getFieldIndex("  a ", 1), 1);
  EXPECT_STREQ(dataFieldNames[1], "a");
  EXPECT_EQ(getFieldIndex("f9", 1), 2);  // with a header line, f9 is just a name
}

TEST_F(FieldIndex, At513Names) {
  for (int i = 0; i < maxInputFields; i++)
    ASSERT_EQ(getFieldIndex(("n" + std::to_string(i)).c_str(), 1), i);
  EXPECT_EQ(getFieldIndex("n512", 1), 512);
  EXPECT_EXIT(getFieldIndex("one more", 1), ::testing::ExitedWithCode(110),
              "^Error 110: Too many field names");
}

// The column names go from the defaults to a header line's fields and back; a header line
// shorter than the last one leaves no name of the last one behind.
TEST(FieldNames, DefaultsHeaderLineAndOneColumn) {
  defaultFieldNames();
  EXPECT_STREQ(newDataFieldNames[0], "f0");
  EXPECT_STREQ(newDataFieldNames[512], "f512");

  extractInputFields(inputFields, "Region\tSales\tUnits", '\t');
  nameFieldsFromRecord();
  extractInputFields(inputFields, "Year\tAmount", '\t');
  nameFieldsFromRecord();
  EXPECT_STREQ(newDataFieldNames[0], "Year");
  EXPECT_STREQ(newDataFieldNames[1], "Amount");
  EXPECT_STREQ(newDataFieldNames[2], "");
  EXPECT_STREQ(newDataFieldNames[512], "");

  // A name longer than a row keeps its first 255 characters; the next row is untouched.
  nameField(511, std::string(300, 'n').c_str());
  EXPECT_EQ(std::string(newDataFieldNames[511]), std::string(255, 'n'));
  EXPECT_STREQ(newDataFieldNames[512], "");

  defaultFieldNames();
  EXPECT_STREQ(newDataFieldNames[1], "f1");
  EXPECT_STREQ(newDataFieldNames[511], "f511");
}

TEST(IsFieldName, MatchesColumnNames) {
  nameField(0, "Region");
  nameField(512, "Last");
  EXPECT_TRUE(isFieldName("Region"));
  EXPECT_TRUE(isFieldName("Last"));
  EXPECT_FALSE(isFieldName("region"));
}

}  // namespace
