// Fuzzes the word check of web requests' statements and the engines' lexers under it: no
// input may crash them or read outside the statement, every token is one the lexer can
// make, and a statement the check accepts holds no ';' but at its end.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/harness.h"
#include "varkel/source/requestpolicy.h"
#include "varkel/source/sqltokens.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzWorkDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string statement(reinterpret_cast<const char*>(data), size);
  for (SqlDialect dialect : {SqlDialect::postgres, SqlDialect::mariadb, SqlDialect::sqlite}) {
    std::vector<SqlToken> tokens = sqlTokens(statement, dialect);
    for (size_t i = 0; i < tokens.size(); i++) {
      const SqlToken& t = tokens[i];
      bool last = i + 1 == tokens.size();
      switch (t.kind) {
        case SqlTokenKind::word:
        case SqlTokenKind::number:
          if (t.text.empty()) abort();
          break;
        case SqlTokenKind::symbol:
        case SqlTokenKind::semicolon:
          if (t.text.size() != 1) abort();
          break;
        case SqlTokenKind::comment:
        case SqlTokenKind::unicodeEscape:
        case SqlTokenKind::unterminated:
          if (!last || t.text.empty()) abort();  // the list ends there
          break;
        case SqlTokenKind::quotedName:
        case SqlTokenKind::string:
          break;
      }
    }
  }
  if (isSingleSelect(statement)) {
    size_t semi = statement.find(';');
    if (semi != std::string::npos &&
        statement.find_first_not_of(" \t\r\n;", semi) != std::string::npos)
      abort();
  }
  return 0;
}
