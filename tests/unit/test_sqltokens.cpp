// The statement lexers of the engines a web request reaches.
#include "varkel/source/sqltokens.h"

#include <gtest/gtest.h>

#include <string>

// The tokens as one line: kind letter and text, separated by blanks.
static std::string shown(const std::string& statement, SqlDialect dialect) {
  std::string out;
  for (const SqlToken& t : sqlTokens(statement, dialect)) {
    // The kind letters are indexed by the token kind's value, so their order must follow the order
    // of the kinds.
    static const char kinds[] = "wqsn;.cuU";
    if (!out.empty()) out += ' ';
    out += kinds[(int)t.kind];
    out += ':' + t.text;
  }
  return out;
}

TEST(SqlTokens, EachEngineAsItsLexerReads) {
  const SqlDialect pg = SqlDialect::postgres, my = SqlDialect::mariadb, lite = SqlDialect::sqlite;
  struct Case {
    SqlDialect dialect;
    const char* statement;
    const char* tokens;
  };
  // Cases worth noting: on postgres, 1e reads as the number 1 then the word e, because an exponent
  // needs digits. 0x1F reads as 0 then the word x1f, with unquoted words shown lowercased. The
  // dollar-quoted body runs to the matching $a$ tag, so $b$ stays inside it. On mariadb, the
  // backslash escapes the closing quote, which leaves the string unterminated (U).
  const Case cases[] = {
      {my, "1=1.0lock", "n:1 .:= n:1.0 w:lock"},
      {pg, "1e0for .5e-3x 1e", "n:1e0 w:for n:.5e-3 w:x n:1 w:e"},
      {my, "0x1F+1", "n:0x1F .:+ n:1"},
      {pg, "0x1F", "n:0 w:x1f"},
      {pg, "$$x$$for $a$ y $b$ $a$into $1", "s:x w:for s: y $b$  w:into .:$ n:1"},
      {my, "$$x$$for", "w:$$x$$for"},
      {lite, "$a", ".:$ w:a"},
      {pg, "'a\\' x", "s:a\\ w:x"},
      {my, "'a\\' x", "U:'a\\' x"},
      {pg, "E'a\\'b' c", "s:a'b w:c"},
      {pg, "\"A\"\"b\" `c`", "q:A\"b .:` w:c .:`"},
      {my, "\"a\\\"b\" `c``d`", "s:a\"b q:c`d"},
      {lite, "[for update] 'it''s'", "q:for update s:it's"},
      {my, "a # b", "w:a c:# b"},
      {pg, "a -- b", "w:a c:-- b"},
      {pg, "u&'x' y", "u:u&'x' y"},
      {pg, "a; b", "w:a ;:; w:b"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.statement, c.dialect), c.tokens) << c.statement;
}
