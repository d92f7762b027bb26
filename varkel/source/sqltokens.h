// A statement of a web request cut into tokens the way one database engine's own lexer cuts
// it: numbers with their fractions and exponents, strings with their escapes, quoted names,
// dollar quoting, comments. The word check of requestpolicy reads words only as tokens, so
// that "1.0lock" is the number 1.0 and the word lock, as the engines read it, and a word
// inside a string of one engine is not taken for a word of the statement by another.
#ifndef VARKEL_SQLTOKENS_H
#define VARKEL_SQLTOKENS_H

#include <string>
#include <vector>

// The engines whose lexers are followed.
enum class SqlDialect { postgres, mariadb, sqlite };

enum class SqlTokenKind {
  word,           // a keyword or an unquoted name, lower-cased
  quotedName,     // "name", `name`, [name]: the name's text
  string,         // '...', E'...', $tag$...$tag$, MariaDB's "...": the text between the quotes
  number,         // 12, 1.5, .5, 1e-3, 0x1F
  semicolon,      // ;
  symbol,         // any other single character: operators, parentheses, commas, $, @, ?
  comment,        // the start of a comment: the rest is not cut
  unicodeEscape,  // PostgreSQL's U&'...' or U&"...": the rest is not cut
  unterminated,   // a string or quoted name without its end
};

struct SqlToken {
  SqlTokenKind kind;
  std::string text;
};

// The tokens of statement as dialect's engine reads it; a comment, a Unicode escape or an
// unterminated quote ends the list (as its last token).
std::vector<SqlToken> sqlTokens(const std::string& statement, SqlDialect dialect);

#endif
