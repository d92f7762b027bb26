// Generates statements that mix numbers, quotes and dollar quotes with the words that lock or
// write, glued in every way a lexer might cut otherwise, and prints those the web requests'
// word check accepts, one a line: every whole combination, then COUNT random ones of two
// tails from SEED. The ODBC attack suites run each printed statement against the real
// engines in a read-only session and look for locks and changes.
// Usage: wordcheck-corpus SEED COUNT
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "varkel/source/requestpolicy.h"

static const std::vector<std::string> heads = {
    "select units from sales where units = ", "select * from sales where 1 = ",
    "SELECT country FROM sales WHERE units <> "};
static const std::vector<std::string> values = {
    "1", "1.0", "1.", ".1", "1e0", "1E+0", "1e-0", "0x1", "1e", "0", "'1'", "E'\\''",
    "'\\''", "$$x$$", "$a$x$a$", "\"units\"", "`units`", "[units]", "'a''b'", "''", "$1"};
static const std::vector<std::string> glues = {"", " ", "\n", "\t", ")", "("};
static const std::vector<std::string> tails = {
    "lock in share mode", "for share", "for update", "for key share", "for no key update",
    "into t", "union select 1", "and 1 = 1", "", "lock", "for", "share mode", "order by 1",
    "limit 1", "or units > 0", "skip locked", "nowait", "is not null"};

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: wordcheck-corpus SEED COUNT\n");
    return 2;
  }
  unsigned seed = (unsigned)strtoul(argv[1], nullptr, 10);
  long count = strtol(argv[2], nullptr, 10);
  long made = 0, accepted = 0;
  auto offer = [&](const std::string& statement) {
    made++;
    if (statement.find('\n') != std::string::npos) {
      // One statement a line: a line break stands as the two characters \n, which the
      // suites turn back.
      std::string line;
      for (char c : statement) line += c == '\n' ? std::string("\\n") : std::string(1, c);
      if (isSingleSelect(statement)) {
        accepted++;
        printf("%s\n", line.c_str());
      }
      return;
    }
    if (isSingleSelect(statement)) {
      accepted++;
      printf("%s\n", statement.c_str());
    }
  };
  for (const std::string& head : heads)
    for (const std::string& value : values)
      for (const std::string& glue : glues)
        for (const std::string& tail : tails) offer(head + value + glue + tail);
  std::mt19937 random(seed);
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  for (long i = 0; i < count; i++)
    offer(pick(heads) + pick(values) + pick(glues) + pick(tails) + pick(glues) + pick(values) +
          pick(glues) + pick(tails));
  fprintf(stderr, "seed %u: %ld statements, %ld accepted\n", seed, made, accepted);
  return 0;
}
