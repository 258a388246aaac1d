#pragma once
// SHOW and DESCRIBE: each form becomes the text of a SELECT on a system
// view of SYS, with the user's LIKE, WHERE or LIMIT tail, and, where the
// view must know what the statement names, a ShowArgument whose handle the
// head keeps at kShowArgumentHeadOffset. The SELECT parser then writes the
// statement's records as for a typed SELECT.
//
// Served here: DATABASES / SCHEMAS, [FULL] TABLES [FROM db],
// [FULL] COLUMNS / FIELDS FROM [NODE|RELATION] [db.]t [FROM db],
// [GLOBAL|SESSION] VARIABLES / STATUS; DESCRIBE and DESC. Every other
// form answers 99 with the error word at its main keyword.
#include <cstdint>

namespace trelun {

class CParseSql;
struct StatementCall;

// After SHOW. 0 or a result code: 828 a malformed form or tail, 98 SHOW
// TABLES without a database, 302 a table the catalogue does not know (its
// name in the parser's message argument), 99 a form not served, or the
// SELECT parser's code.
[[nodiscard]] int32_t ParseShowStatement(CParseSql& parser, const StatementCall& call);

// After DESCRIBE or DESC. 0 or a result code: 834 a malformed name, 302 a
// table the catalogue does not know, or the SELECT parser's code.
[[nodiscard]] int32_t ParseDescribeStatement(CParseSql& parser, const StatementCall& call);

}  // namespace trelun
