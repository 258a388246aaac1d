#pragma once
// SHOW and DESCRIBE: each form becomes the text of a SELECT on a system
// view of SYS, with the user's LIKE, WHERE or LIMIT tail, and, where the
// view must know what the statement names, a ShowArgument whose handle the
// head keeps at kShowArgumentHeadOffset. The SELECT parser then writes the
// statement's records as for a typed SELECT.
//
// Every form MySQL clients send is served: the catalogue's (DATABASES,
// [FULL] TABLES, TABLE STATUS, [FULL] COLUMNS, INDEX, TRIGGERS, routine
// and event status, OPEN TABLES, CREATE ...), the server's (VARIABLES,
// STATUS, CHARSET, COLLATION, ERRORS, WARNINGS, ENGINE, ENGINES, GRANTS,
// PRIVILEGES, PROCESSLIST, PROFILE[S], BINARY LOGS, PLUGINS); replication
// forms parse into no statement. An unknown form answers 99 with the error
// word at its main keyword. The session's rights are checked here: an
// account must exist, PROCESSLIST needs Process, a table's columns and
// indexes need Select on it.
#include <cstdint>

namespace trelun {

class ServerSqlParser;
struct StatementCall;

// After SHOW. 0 or a result code: 828 a malformed form or tail, 98 SHOW
// TABLES without a database, 515 a database name too long for the
// Tables_in_ heading, 302 a table the catalogue does not know (its name in
// the parser's message argument), 520 or the table refusal for a missing
// right, 99 a form not served, or the SELECT parser's code.
[[nodiscard]] int32_t ParseShowStatement(ServerSqlParser& parser, const StatementCall& call);

// After DESCRIBE or DESC. 0 or a result code: 834 a malformed name, 302 a
// table the catalogue does not know, the table refusal without Select on
// it, or the SELECT parser's code.
[[nodiscard]] int32_t ParseDescribeStatement(ServerSqlParser& parser, const StatementCall& call);

}  // namespace trelun
