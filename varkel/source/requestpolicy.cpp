// What a web request may reach: the server's policy for the data sources of requests.
#include "varkel/source/requestpolicy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <set>
#include <vector>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "common/inputfile.h"
#include "common/requestpaths.h"
#include "common/textutil.h"
#include "varkel/base/options.h"
#include "varkel/base/report.h"
#include "varkel/base/webrequest.h"
#include "varkel/source/sqltokens.h"

// True when the server's environment sets name to exactly "1".
static bool serverAllows(const char* name) {
  const char* value = getenv(name);
  return value && strcmp(value, "1") == 0;
}

bool cgiExecAllowed() { return serverAllows("VARKEL_CGI_ALLOW_EXEC"); }

void refuseCgiExec() {
  // The command would be chosen by whoever sends the request.
  refuseRequest("<p><b>Command data sources are not allowed in web requests.</b></p>\n");
}

static std::string lowerCase(std::string text) {
  for (char& c : text) c = (char)tolower((unsigned char)c);
  return text;
}

static std::string trimmed(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = text.find_last_not_of(" \t");
  return text.substr(b, e - b + 1);
}

// The entry of VARKEL_CGI_DSNS that lists dsn: true with *user set to the database user the
// entry pins ("" for none) when one does.
static bool listedDsn(const char* dsn, std::string* user) {
  const char* list = getenv("VARKEL_CGI_DSNS");
  if (!list || !dsn) return false;
  std::string wanted = lowerCase(trimmed(dsn));
  for (const std::string& entry : splitString(list, ',')) {
    size_t colon = entry.find(':');
    std::string name = lowerCase(trimmed(entry.substr(0, colon)));
    if (name.empty() || name != wanted) continue;
    if (user) *user = colon == std::string::npos ? std::string() : trimmed(entry.substr(colon + 1));
    return true;
  }
  return false;
}

bool requestDsnListed(const char* dsn) { return listedDsn(dsn, nullptr); }

bool requestDsnUser(const char* dsn, std::string* user) { return listedDsn(dsn, user); }

// Words that have no place in a query that only reads: statements that change data,
// schema, files or the session, and functions that write or read the server's files, move
// sequences, take locks, wait, signal or watch other sessions, open other connections or
// run a text as a query.
static const char* const changingWords[] = {
    // statements and clauses
    "insert", "update", "delete", "merge", "upsert", "into", "drop", "create",
    "alter", "truncate", "vacuum", "attach", "detach", "pragma", "reindex", "grant", "revoke",
    "copy", "call", "exec", "execute", "lock", "unlock", "handler", "load", "outfile",
    "dumpfile", "procedure", "kill", "shutdown", "notify", "listen",
    // SQLite
    "load_extension", "writefile", "readfile", "fts3_tokenizer",
    // PostgreSQL
    "set_config", "setval", "nextval", "pg_terminate_backend", "pg_cancel_backend",
    "pg_signal_backend", "pg_reload_conf", "pg_rotate_logfile", "pg_promote", "pg_locks",
    "pg_blocking_pids", "pg_safe_snapshot_blocking_pids", "pg_export_snapshot",
    "pg_current_logfile", "pg_log_backend_memory_contexts", "pg_import_system_collations",
    "ts_stat", "ts_rewrite", "connectby", "pg_stat_file", "pg_notify",
    // the functions behind views refused to a reader, which the functions would show anyway
    "pg_lock_status", "pg_show_all_file_settings", "pg_hba_file_rules",
    "pg_ident_file_mappings", "pg_get_backend_memory_contexts", "pg_get_shmem_allocations",
    "pg_get_replication_slots", "pg_config", "pg_show_replication_origin_status",
    // MariaDB and MySQL
    "load_file", "sleep", "benchmark", "get_lock", "release_lock", "release_all_locks",
    "is_free_lock", "is_used_lock", "master_pos_wait", "master_gtid_wait", "source_pos_wait",
    "wait_for_executed_gtid_set", "wait_until_sql_thread_after_gtids", "processlist",
    "performance_schema", "sys_exec", "sys_eval",
};

// Beginnings of the names of whole families of such functions.
static const char* const changingPrefixes[] = {
    "pg_read_", "pg_ls_", "pg_file_", "pg_logdir_", "lo_", "dblink", "pg_sleep",
    "pg_advisory_", "pg_try_advisory_", "pg_create_", "pg_drop_", "pg_replication_",
    "pg_logical_", "pg_copy_", "pg_stat_activity", "pg_stat_get_", "pg_backup_",
    "pg_start_backup", "pg_stop_backup", "pg_switch_", "pg_wal_", "pg_terminate_",
    "pg_cancel_", "crosstab", "pg_stat_reset", "pg_control_", "pg_stat_statements",
};

// Two words in a row that move a sequence or lock rows (the second word as written).
static const char* const changingPairs[][2] = {
    {"next", "value"}, {"for", "share"}, {"for", "update"}, {"for", "key"}, {"for", "no"},
};

// True when word, lower-cased, names a statement or function of the lists above, or of the
// family that runs a query's text and gives its result as XML (query_to_xml, ...).
static bool changingWord(const std::string& word) {
  for (const char* banned : changingWords)
    if (word == banned) return true;
  for (const char* prefix : changingPrefixes)
    if (word.compare(0, strlen(prefix), prefix) == 0) return true;
  return word.find("_to_xml") != std::string::npos;
}

// True when a text inside quotes holds a changing word: quoted, a name still calls its
// function ("pg_read_file"(...)), and a string may be run as a query by a function.
static bool holdsChangingWord(const std::string& text) {
  std::string lower = lowerCase(text);
  size_t i = 0;
  while (i < lower.size()) {
    if (!isalnum((unsigned char)lower[i]) && lower[i] != '_') {
      i++;
      continue;
    }
    size_t end = i;
    while (end < lower.size() && (isalnum((unsigned char)lower[end]) || lower[end] == '_')) end++;
    if (changingWord(lower.substr(i, end - i))) return true;
    i = end;
  }
  return changingWord(lower);
}

// True when the engine of dialect, reading statement with its own lexer, finds one SELECT
// (or WITH) and none of the words or pairs above.
static bool readsAsSingleSelect(const std::string& statement, SqlDialect dialect) {
  std::vector<SqlToken> tokens = sqlTokens(statement, dialect);
  bool first = true, ended = false;
  const std::string* previous = nullptr;
  for (const SqlToken& token : tokens) {
    if (ended && token.kind != SqlTokenKind::semicolon) return false;
    switch (token.kind) {
      case SqlTokenKind::comment:
      case SqlTokenKind::unicodeEscape:
      case SqlTokenKind::unterminated:
        return false;
      case SqlTokenKind::semicolon:
        ended = true;
        break;
      case SqlTokenKind::word:
        if (first && token.text != "select" && token.text != "with") return false;
        first = false;
        if (changingWord(token.text)) return false;
        for (const auto& pair : changingPairs)
          if (previous && *previous == pair[0] && token.text == pair[1]) return false;
        break;
      case SqlTokenKind::quotedName:
      case SqlTokenKind::string:
        if (first || holdsChangingWord(token.text)) return false;
        break;
      case SqlTokenKind::symbol:
        if (first && token.text != "(") return false;
        break;
      case SqlTokenKind::number:
        if (first) return false;
        break;
    }
    previous = token.kind == SqlTokenKind::word ? &token.text : nullptr;
  }
  return !first;
}

bool isSingleSelect(const std::string& statement) {
  // Before any lexer: a ';' but at the end, a comment's marks or a Unicode escape anywhere,
  // inside quotes too. Refusing those is the safe side whatever an engine makes of them.
  size_t semi = statement.find(';');
  if (semi != std::string::npos &&
      statement.find_first_not_of(" \t\r\n;", semi) != std::string::npos)
    return false;
  if (statement.find("--") != std::string::npos || statement.find('#') != std::string::npos ||
      statement.find("/*") != std::string::npos || statement.find("*/") != std::string::npos)
    return false;
  std::string lower = lowerCase(statement);
  if (lower.find("u&'") != std::string::npos || lower.find("u&\"") != std::string::npos)
    return false;
  // The DSN's engine is not known before the connection: the statement must read as a single
  // SELECT to each of them.
  for (SqlDialect dialect : {SqlDialect::postgres, SqlDialect::mariadb, SqlDialect::sqlite})
    if (!readsAsSingleSelect(statement, dialect)) return false;
  return true;
}

// True when the IPv4 address (network order bytes) is inside a host's own networks:
// "this host", private, shared (carrier NAT), loopback, link-local, and the multicast and
// reserved blocks above 224.
static bool innerIPv4(const unsigned char* a) {
  return a[0] == 0 || a[0] == 10 || a[0] == 127 || (a[0] == 100 && (a[1] & 0xc0) == 64) ||
         (a[0] == 169 && a[1] == 254) || (a[0] == 172 && (a[1] & 0xf0) == 16) ||
         (a[0] == 192 && a[1] == 168) || a[0] >= 224;
}

static bool innerAddress(const struct sockaddr* address) {
  if (address->sa_family == AF_INET)
    return innerIPv4(
        reinterpret_cast<const unsigned char*>(&((const sockaddr_in*)address)->sin_addr));
  if (address->sa_family != AF_INET6) return true;
  const unsigned char* a = ((const sockaddr_in6*)address)->sin6_addr.s6_addr;
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  static const unsigned char nat64[12] = {0, 0x64, 0xff, 0x9b};
  if (memcmp(a, mapped, 12) == 0 || memcmp(a, nat64, 12) == 0) return innerIPv4(a + 12);
  bool low = true;  // :: and ::1, and the old IPv4-compatible forms
  for (int i = 0; i < 12; i++) low = low && a[i] == 0;
  return low || (a[0] & 0xfe) == 0xfc || (a[0] == 0xfe && (a[1] & 0x80) == 0x80) || a[0] == 0xff;
}

// The address as text, the port left out.
static std::string addressText(const struct sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address->sa_family == AF_INET)
    inet_ntop(AF_INET, &((const sockaddr_in*)address)->sin_addr, text, sizeof text);
  else if (address->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &((const sockaddr_in6*)address)->sin6_addr, text, sizeof text);
  return text;
}

// The addresses of host, as the resolver gives them now; empty when it gives none.
static std::vector<std::string> resolved(const std::string& host, bool* inner) {
  std::vector<std::string> out;
  struct addrinfo hints, *list = nullptr;
  memset(&hints, 0, sizeof hints);
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return out;
  for (struct addrinfo* a = list; a; a = a->ai_next) {
    out.push_back(addressText(a->ai_addr));
    if (inner && innerAddress(a->ai_addr)) *inner = true;
  }
  freeaddrinfo(list);
  return out;
}

// The addresses the hosts of VARKEL_CGI_URL_HOSTS resolved to when the request was checked.
static std::set<std::string> listedAddresses;
// Set once a request's URL has been judged: from then on each connection is.
static bool urlJudged = false;

bool urlAddressesJudged() { return urlJudged; }

// A web request's URL source may connect to an address that is not inside the server's own
// networks, or to one a host listed in VARKEL_CGI_URL_HOSTS resolved to when the request
// was checked: a name that resolves again to another address reaches nothing inside.
bool urlAddressAllowed(const struct sockaddr* address) {
  return !urlJudged || !innerAddress(address) ||
         listedAddresses.count(addressText(address)) > 0;
}

static const char* const innerUrlRefused =
    "<p><b>This URL leads inside the server's own networks, which web requests may not "
    "reach.</b></p>\n";

void refuseInnerUrl() { refuseRequest(innerUrlRefused); }

// The host of an http or https URL (without user, port and brackets); empty when none.
static std::string urlHost(const std::string& url) {
  size_t start = url.find("://");
  if (start == std::string::npos) return "";
  start += 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    return close == std::string::npos ? "" : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

// A URL whose host resolves inside the server's networks is refused, unless the server
// lists the host; the listed hosts' addresses are kept for the fetch's own check.
static void checkUrlHost(const std::string& url) {
  const char* list = getenv("VARKEL_CGI_URL_HOSTS");
  std::string host = lowerCase(urlHost(url));
  bool hostListed = false;
  std::string all = list ? list : "";
  size_t start = 0;
  while (start < all.size()) {
    size_t comma = all.find(',', start);
    if (comma == std::string::npos) comma = all.size();
    std::string entry = lowerCase(trimmed(all.substr(start, comma - start)));
    start = comma + 1;
    if (entry.empty()) continue;
    if (entry == host) hostListed = true;
    for (const std::string& address : resolved(entry, nullptr)) listedAddresses.insert(address);
  }
  bool inner = false;
  resolved(host, &inner);
  if (inner && !hostListed) refuseInnerUrl();
  urlJudged = true;
}

// Refusals of the request's sources.
static const char* const urlRefused =
    "<p><b>URL data sources are not allowed in web requests.</b></p>\n";
static const char* const urlSchemeRefused =
    "<p><b>Only http and https URLs are allowed in web requests.</b></p>\n";
static const char* const dsnRefused =
    "<p><b>This ODBC data source is not open to web requests.</b></p>\n";
static const char* const statementRefused =
    "<p><b>Only a single SELECT statement is allowed in web requests.</b></p>\n";
static const char* const userRefused =
    "<p><b>This ODBC data source connects web requests only as its own database user.</b></p>\n";
static const char* const credentialsRefused =
    "<p><b>This ODBC data source takes no user name or password from web requests.</b></p>\n";

// The database user of a request's ODBC source is the server's choice: the user its
// VARKEL_CGI_DSNS entry pins (the request may give that user's password, or the user and
// password a built page carries), or, for an entry without one, the DSN's own.
static void checkRequestUser(const char* dsn, char** user, const char* password) {
  std::string pinned;
  requestDsnUser(dsn, &pinned);
  bool userGiven = *user && (*user)[0], passwordGiven = password && password[0];
  if (pinned.empty()) {
    if (userGiven || passwordGiven) refuseRequest(credentialsRefused);
    return;
  }
  if (userGiven && pinned != *user) refuseRequest(userRefused);
  if (!userGiven) *user = _newStr(pinned.c_str(), __FILE__, __LINE__);
}

void checkRequestDsn(const char* dsn) {
  if (settings().isCGI && !requestDsnListed(dsn)) refuseRequest(dsnRefused);
}

void checkRequestUrl(const char* name) {
  if (!serverAllows("VARKEL_CGI_ALLOW_URL")) refuseRequest(urlRefused);
  std::string url = lowerCase(trimmed(name));
  if (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0)
    refuseRequest(urlSchemeRefused);
  checkUrlHost(url);
}

void checkRequestOdbc(const char* dsn, char** user, const char* password,
                      const char* statement) {
  checkRequestDsn(dsn);
  checkRequestUser(dsn, user, password);
  if (!isSingleSelect(statement ? statement : "")) refuseRequest(statementRefused);
}

// Opens name; in CGI mode only inside the allowed directories, else refused with message.
static FILE* openRequestNamed(const char* name, const char* message) {
  if (!settings().isCGI) return openInputFile(name, "r");
  bool refused = false;
  FILE* f = openRequestFile(name, &refused);
  if (refused) refuseRequest(message);
  return f;
}

FILE* openDataFile(const char* name) {
  return openRequestNamed(
      name, "<p><b>This data file is not in a directory open to web requests.</b></p>\n");
}

FILE* openStatementFile(const char* name) {
  return openRequestNamed(
      name, "<p><b>This statement file is not in a directory open to web requests.</b></p>\n");
}
