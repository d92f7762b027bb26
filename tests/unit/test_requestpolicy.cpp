// The server's policy for the sources of web requests: listed DSNs, statements that can
// only read, and the addresses a URL's fetch may connect to.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>

#include <string>

#include "varkel/source/requestpolicy.h"

namespace {

TEST(RequestPolicy, OnlyASingleSelect) {
  struct Case {
    const char* statement;
    bool allowed;
  };
  // One select may stand alone, in a with, or in a parenthesised union, and may end in semicolons
  // and blanks. Anything else is refused: a second statement, an into, a lock, a sleep, file or
  // session access, sequences, text run as a query, or any comment.
  const Case cases[] = {
      {"select region, amount from sales", true},
      {"SELECT * FROM t WHERE a = 'x'", true},
      {"  (select 1) union (select 2)", true},
      {"with s as (select * from t) select * from s", true},
      {"select * from t;", true},
      {"select * from t ; \n", true},
      {"select replace(a, 'x', 'y'), updated_at, deleted from t", true},
      {"select * from 'My Table'", true},
      {"delete from t", false},
      {"update t set a = 1", false},
      {"drop table t", false},
      {"VACUUM INTO '/tmp/copy.db'", false},
      {"insert into t values(1)", false},
      {"select 1; delete from t", false},
      {"select 1;;", true},
      {"select * into newtable from t", false},
      {"select * from t into outfile '/tmp/x'", false},
      {"with d as (delete from t returning *) select * from d", false},
      {"with s as (select 1) update t set a = 0", false},
      {"select load_extension('x')", false},
      {"select lo_export(1, '/tmp/x')", false},
      {"select set_config('default_transaction_read_only', 'off', false)", false},
      {"attach database '/tmp/x' as y", false},
      {"pragma writable_schema = 1", false},
      {"/* comment */ select 1", false},
      {"select 1 -- update", false},
      {"explain select 1", false},
      {"selectx from t", false},
      {"", false},
      {"   ", false},
      {"(", false},
      // Comments in every form, which hide words from the check or (MariaDB's "/*!") run.
      {"select 'x' /*!00000INTO*/ /*!00000OUTFILE*/ '/tmp/w'", false},
      {"select a from t /*!00000FOR*/ /*!00000UPDATE*/", false},
      {"select a from t where b = 1 # x", false},
      {"select a from t -- x", false},
      {"select a */ from t", false},
      {"select 1--1", false},
      // Names spelt with escapes the check cannot read.
      {"select U&\"pg\\005fread_file\"('/etc/passwd')", false},
      {"select u&'x'", false},
      // Sequences, locks and rows locked for others.
      {"select next value for sq", false},
      {"select NEXT  VALUE FOR sq", false},
      {"select nextval('s'), setval('s', 1)", false},
      {"select a from t for update", false},
      {"select a from t for share", false},
      {"select a from t for no key update", false},
      {"select a from t for key share", false},
      {"select a from t lock in share mode", false},
      {"select get_lock('x', 10), release_lock('x'), is_free_lock('x')", false},
      {"select pg_advisory_lock(1)", false},
      {"select pg_try_advisory_xact_lock_shared(1)", false},
      // Texts run as queries.
      {"select query_to_xml('select nex'||'tval(''s'')', true, false, '')", false},
      {"select table_to_xmlschema('t', true, false, '')", false},
      {"select cursor_to_xml('c', 1, true, false, '')", false},
      {"select database_to_xml(true, false, '')", false},
      {"select * from dblink('dbname=x', 'delete from t') as d(a int)", false},
      {"select dblink_exec('delete from t')", false},
      {"select ts_stat('select v from t')", false},
      {"select * from crosstab('select 1')", false},
      // The server's files.
      {"select pg_read_file('/etc/passwd')", false},
      {"select pg_read_binary_file('/etc/passwd')", false},
      {"select pg_ls_dir('/')", false},
      {"select pg_stat_file('/etc/passwd')", false},
      {"select lo_import('/etc/passwd')", false},
      {"select load_file('/etc/passwd')", false},
      {"select readfile('/etc/passwd')", false},
      // Other sessions, waits and the server itself.
      {"select pg_terminate_backend(pid) from pg_stat_activity", false},
      {"select pg_cancel_backend(1)", false},
      {"select * from pg_catalog.pg_stat_activity", false},
      {"select pg_stat_get_activity(null)", false},
      {"select * from pg_locks", false},
      {"select pg_sleep(60)", false},
      {"select pg_sleep_for('1 minute')", false},
      {"select sleep(60)", false},
      {"select benchmark(100000000, md5('x'))", false},
      {"select * from information_schema.processlist", false},
      {"select pg_create_physical_replication_slot('s', true)", false},
      {"select pg_create_logical_replication_slot('s', 'test_decoding')", false},
      {"select pg_notify('c', 'x')", false},
      // Read as the engines read them: a number ends where its digits, fraction and exponent
      // do, so a word glued to it is a word; dollar quotes, E'' strings and backslashes in
      // MariaDB's strings end where the engine ends them.
      {"select * from sales where 1=1.0lock in share mode", false},
      {"select * from sales where 1=1e0lock in share mode", false},
      {"select * from sales where 1=.1for update", false},
      {"select * from sales where 1=1.for update", false},
      {"select * from sales where 1=1e+5for share", false},
      {"select * from sales where 1=0x1for update", false},
      {"select $$x$$for share", false},
      {"select $a$x$a$into t", false},
      {"select $a$x$b$ from t where a=$a$ for update", false},
      {"select E'\\'' for update -- '", false},
      {"select 'a\\' for update, 'b'", false},
      {"select \"a\\\" for update, \"b\"", false},
      {"select `a` for update", false},
      {"select [for] from t for update", false},
      {"select 'unterminated", false},
      {"select \"pg_read_file\"('/etc/passwd')", false},
      {"select `sleep`(5)", false},
      {"select pg_lock_status()", false},
      {"select * from pg_show_all_file_settings()", false},
      {"select * from pg_hba_file_rules", false},
      {"select pg_stat_reset()", false},
      {"select pg_stat_reset_shared('bgwriter')", false},
      {"(select 1) union (select 2)", true},
      {"select 1.0, 1e0, .5, 1e, 'it''s', $1 from t;", true},
      {"select a as \"for\", b as `share` from t", true},
      // Words that only resemble them stay allowed.
      {"select nextvalue, sleeper, lock_count, forum, next_value from t", true},
      {"select a from t where b in (select c from u) order by 1 for_update", true},
      {"select a - 1, a / 2, a * 3 from t", true},
  };
  // Streaming the statement into the failure message names the case that failed.
  for (const Case& c : cases) EXPECT_EQ(isSingleSelect(c.statement), c.allowed) << c.statement;
}

TEST(RequestPolicy, DsnListedByTheServer) {
  // With the variable unset no DSN is listed, so every lookup fails.
  unsetenv("VARKEL_CGI_DSNS");
  EXPECT_FALSE(requestDsnListed("shop"));  // unset: none
  // The list is split on commas. Blanks around names are dropped, empty items are skipped and case
  // is ignored, so "Sales " lists "sales". A prefix ("sho") or a longer name ("shop2") does not
  // match.
  setenv("VARKEL_CGI_DSNS", "shop, Sales ,,x", 1);
  EXPECT_TRUE(requestDsnListed("shop"));
  EXPECT_TRUE(requestDsnListed("sales"));
  EXPECT_TRUE(requestDsnListed("x"));
  EXPECT_FALSE(requestDsnListed("sho"));
  EXPECT_FALSE(requestDsnListed("shop2"));
  // An empty or null name never matches, even though the list held an empty item between its
  // commas.
  EXPECT_FALSE(requestDsnListed(""));
  EXPECT_FALSE(requestDsnListed(nullptr));
  // Set but empty lists nothing, the same as unset.
  setenv("VARKEL_CGI_DSNS", "", 1);
  EXPECT_FALSE(requestDsnListed("shop"));
  // An item may add ":user" after its name. Blanks around both parts are trimmed but inner blanks
  // are kept, so "Audit : Auditor Two" gives user "Auditor Two", and "stock" with no user gives
  // "".
  setenv("VARKEL_CGI_DSNS", "sales:reader, stock ,Audit : Auditor Two", 1);
  struct Case {
    const char* dsn;
    bool listed;
    const char* user;
  };
  // Neither the user part alone ("reader") nor the whole "name:user" text counts as a listed name.
  const Case cases[] = {
      {"sales", true, "reader"},     {"SALES", true, "reader"}, {"stock", true, ""},
      {"audit", true, "Auditor Two"}, {"reader", false, ""},     {"sales:reader", false, ""},
  };
  for (const Case& c : cases) {
    // Prefilled with "unset" so the check shows the value requestDsnUser wrote. The user is only
    // compared for listed names.
    std::string user = "unset";
    EXPECT_EQ(requestDsnUser(c.dsn, &user), c.listed) << c.dsn;
    // requestDsnListed must agree with requestDsnUser on every name, user part or not.
    EXPECT_EQ(requestDsnListed(c.dsn), c.listed) << c.dsn;
    if (c.listed) {
      EXPECT_EQ(user, c.user) << c.dsn;
    }
  }
  // The environment is process-wide, so the list is removed before other tests run.
  unsetenv("VARKEL_CGI_DSNS");
}

// A fetch connects anywhere until a request's URL was judged; then nowhere inside the
// server's own networks but where a listed host resolved.
TEST(RequestPolicy, FetchAddressesJudgedOnceARequestUrlWas) {
  struct sockaddr_in inner = {}, outer = {};
  inner.sin_family = outer.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &inner.sin_addr);
  inet_pton(AF_INET, "192.0.2.7", &outer.sin_addr);
  // Before any request URL was checked, nothing is judged and even loopback may be reached.
  EXPECT_FALSE(urlAddressesJudged());
  EXPECT_TRUE(urlAddressAllowed((const struct sockaddr*)&inner));

  // Fetches are allowed and no hosts are listed. The URL is surrounded by blanks and has an
  // upper-case scheme and a port, and after it is checked the addresses count as judged.
  setenv("VARKEL_CGI_ALLOW_URL", "1", 1);
  unsetenv("VARKEL_CGI_URL_HOSTS");
  checkRequestUrl(" HTTP://192.0.2.7:8080/data.txt ");
  EXPECT_TRUE(urlAddressesJudged());
  // Once judged, loopback is refused, while the URL's own outside address stays allowed.
  EXPECT_FALSE(urlAddressAllowed((const struct sockaddr*)&inner));
  EXPECT_TRUE(urlAddressAllowed((const struct sockaddr*)&outer));
  unsetenv("VARKEL_CGI_ALLOW_URL");
}

}  // namespace
