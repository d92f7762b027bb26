// The one HTML escaper.
#include <gtest/gtest.h>

#include <string>

#include "common/htmlescape.h"

// Request text echoed into a page or an attribute reads back as the same text.
TEST(HtmlEscape, EntitiesForMarkupCharacters) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"a&b", "a&amp;b"},
      {"\"><script>", "&quot;&gt;&lt;script&gt;"},
      {"it's", "it's"},
      {"&amp;", "&amp;amp;"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(htmlEscape(c.text), c.escaped) << c.text;
  EXPECT_EQ(htmlEscape(nullptr), "");
}

// Every byte but the four stands for itself.
TEST(HtmlEscape, EntityOfEachByte) {
  for (int c = 1; c < 256; c++) {
    const char* entity = htmlEntity((char)c);
    bool markup = c == '&' || c == '<' || c == '>' || c == '"';
    EXPECT_EQ(entity != nullptr, markup) << c;
  }
}
