#pragma once
// The functions that report on the session and the server or make
// identifiers and digests: USER, CURRENT_USER, CONNECTION_ID, VERSION,
// DATABASE, FOUND_ROWS, ROW_COUNT, LAST_INSERT_ID, CHARSET, DBTIMEZONE,
// UUID, MD5, COLLATION and BENCHMARK. Bodies of the dispatch tables (function_call.h); those that
// read the session answer kNullArgument without one.
#include <cstdint>
#include <string_view>

#include "server/sql/functions/function_call.h"
#include "server/system/version_text.h"

namespace trelun {

[[nodiscard]] int32_t UserBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t CurrentUserBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t ConnectionIdBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t VersionBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t DatabaseBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t FoundRowsBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t RowCountBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// Without an argument the session's last insert id; with one, the argument
// as a BIGINT, which becomes the session's last insert id (NULL gives NULL
// and stores 0).
[[nodiscard]] int32_t LastInsertIdBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// 'utf8' for text, 'binary' for binary text, BLOBs and every other type.
[[nodiscard]] int32_t CharsetBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// 'utf8_general_ci' for text, 'binary' where CHARSET says 'binary'.
[[nodiscard]] int32_t CollationBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// COERCIBILITY: MySQL's derivation of the argument (2 a text column, 4 a
// text value, 5 a number or date, 6 NULL).
[[nodiscard]] int32_t CoercibilityBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// BENCHMARK(count, expression): 0, as MySQL answers; NULL for a NULL or
// negative count. The expression is computed once, as an argument.
[[nodiscard]] int32_t BenchmarkBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// The standard-time offset in whole hours: "+8", "0", "-5".
[[nodiscard]] int32_t DbTimezoneBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// 36 lower-case hexadecimal digits and dashes; 1 when the random source
// fails.
[[nodiscard]] int32_t UuidBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// The 32 hexadecimal digits of the MD5 of the argument's text form; a
// bit-string value (a width 1-64 in its scale byte) is hashed as its bytes,
// most significant first. NULL and types without a text give NULL.
[[nodiscard]] int32_t Md5Body(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
