// The lexers of the engines a web request's statement may reach, as far as the word check
// needs them: where a token begins and ends, and what kind it is.
#include "varkel/source/sqltokens.h"

#include <cctype>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isxdigit((unsigned char)c) != 0; }
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (unsigned char)c >= 0x80;
}
// Bytes that go on a name; every engine here takes '$' after the first byte.
bool isNameByte(char c) { return isLetter(c) || isDigit(c) || c == '$'; }
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string lower(std::string text) {
  for (char& c : text) c = (char)tolower((unsigned char)c);
  return text;
}

struct Lexer {
  Lexer(const std::string& text, SqlDialect d) : s(text), dialect(d) {}
  const std::string& s;
  SqlDialect dialect;
  size_t i = 0;
  std::vector<SqlToken> tokens;

  char at(size_t k) const { return k < s.size() ? s[k] : '\0'; }
  void push(SqlTokenKind kind, std::string text) { tokens.push_back({kind, std::move(text)}); }

  // A quoted run from the opening quote at i: the quote doubled stands for itself, and with
  // backslashes a backslash takes the byte after it. False when the end never comes.
  bool quoted(char close, bool backslashes, SqlTokenKind kind) {
    std::string text;
    size_t k = i + 1;
    while (k < s.size()) {
      char c = s[k];
      if (backslashes && c == '\\' && k + 1 < s.size()) {
        text += s[k + 1];
        k += 2;
      } else if (c == close && at(k + 1) == close && close != ']') {
        text += c;
        k += 2;
      } else if (c == close) {
        i = k + 1;
        push(kind, text);
        return true;
      } else {
        text += c;
        k++;
      }
    }
    push(SqlTokenKind::unterminated, s.substr(i));
    return false;
  }

  // PostgreSQL's dollar quoting at i: "$tag$" (the tag a name without '$', or nothing) up to
  // the same "$tag$". Nothing is taken when i does not start such a quote.
  bool dollarQuote(bool* ended) {
    size_t k = i + 1;
    if (k < s.size() && isLetter(s[k])) {
      k++;
      while (k < s.size() && (isLetter(s[k]) || isDigit(s[k]))) k++;
    }
    if (at(k) != '$') return false;
    std::string tag = s.substr(i, k + 1 - i);
    size_t close = s.find(tag, k + 1);
    if (close == std::string::npos) {
      push(SqlTokenKind::unterminated, s.substr(i));
      *ended = true;
      return true;
    }
    push(SqlTokenKind::string, s.substr(k + 1, close - k - 1));
    i = close + tag.size();
    return true;
  }

  // A number at i: digits, a fraction, an exponent only where digits follow its 'e' (and
  // sign); a hexadecimal 0x... where the engine has it. What follows, letters too, starts
  // the next token, as it does in the engines ("1.0lock" is 1.0 and lock).
  void number() {
    size_t k = i;
    if (s[k] == '0' && (at(k + 1) == 'x' || at(k + 1) == 'X') && isHexDigit(at(k + 2)) &&
        dialect != SqlDialect::postgres) {
      k += 2;
      while (k < s.size() && isHexDigit(s[k])) k++;
    } else {
      while (k < s.size() && isDigit(s[k])) k++;
      if (at(k) == '.') {
        k++;
        while (k < s.size() && isDigit(s[k])) k++;
      }
      size_t e = k;
      if (at(e) == 'e' || at(e) == 'E') {
        e++;
        if (at(e) == '+' || at(e) == '-') e++;
        if (isDigit(at(e))) {
          while (e < s.size() && isDigit(s[e])) e++;
          k = e;
        }
      }
    }
    push(SqlTokenKind::number, s.substr(i, k - i));
    i = k;
  }

  void name() {
    size_t k = i;
    while (k < s.size() && isNameByte(s[k])) k++;
    push(SqlTokenKind::word, lower(s.substr(i, k - i)));
    i = k;
  }

  // One token from i; false once the list has ended.
  bool next() {
    char c = s[i], d = at(i + 1);
    bool pg = dialect == SqlDialect::postgres, maria = dialect == SqlDialect::mariadb;
    if ((c == '-' && d == '-') || (c == '/' && d == '*') || (c == '#' && maria)) {
      push(SqlTokenKind::comment, s.substr(i));
      return false;
    }
    if (pg && (c == 'u' || c == 'U') && d == '&' && (at(i + 2) == '\'' || at(i + 2) == '"')) {
      push(SqlTokenKind::unicodeEscape, s.substr(i));
      return false;
    }
    if (pg && (c == 'e' || c == 'E') && d == '\'') {
      i++;
      return quoted('\'', true, SqlTokenKind::string);
    }
    if (c == '\'') return quoted('\'', maria, SqlTokenKind::string);
    if (c == '"')
      return maria ? quoted('"', true, SqlTokenKind::string)
                   : quoted('"', false, SqlTokenKind::quotedName);
    if (c == '`' && !pg) return quoted('`', false, SqlTokenKind::quotedName);
    if (c == '[' && dialect == SqlDialect::sqlite)
      return quoted(']', false, SqlTokenKind::quotedName);
    if (c == '$' && pg && !isDigit(d)) {
      bool ended = false;
      if (dollarQuote(&ended)) return !ended;
    }
    if (c == ';') {
      push(SqlTokenKind::semicolon, ";");
      i++;
    } else if (isDigit(c) || (c == '.' && isDigit(d))) {
      number();
    } else if (isLetter(c) || (c == '$' && maria)) {
      name();
    } else {
      push(SqlTokenKind::symbol, std::string(1, c));
      i++;
    }
    return true;
  }
};

}  // namespace

std::vector<SqlToken> sqlTokens(const std::string& statement, SqlDialect dialect) {
  Lexer lexer(statement, dialect);
  while (lexer.i < statement.size()) {
    if (isBlank(statement[lexer.i])) {
      lexer.i++;
      continue;
    }
    if (!lexer.next()) break;
  }
  return lexer.tokens;
}
