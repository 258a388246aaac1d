#pragma once
// Index hints written after a table reference, read as MySQL 5.7 reads
// them, one after another without commas:
//   {USE | IGNORE | FORCE} {INDEX | KEY} [FOR {JOIN | ORDER BY | GROUP BY}] (name, ...)
// where USE alone may name no index at all: `USE INDEX ()` leaves its scope
// without any index.
#include <cstdint>

#include "server/sql/front/parse_sql.h"
#include "server/sql/front/token_list.h"

namespace trelun {

// Whether an index hint starts at token k (before `end`).
[[nodiscard]] bool IndexHintAt(const TokenList& tokens, int32_t k, int32_t end);

// The hints that start at token `first`, up to `end` at most, into a new
// IndexHintList (core/session/from_records.h) whose handle replaces
// `hints`; `next` receives the token after the last hint. 569 for a hint
// that is not well formed, 1892 for USE and FORCE on one table (MySQL's
// 1221); parser.errorWord names the token at fault.
[[nodiscard]] int32_t ParseIndexHints(CParseSql& parser, TokenList& tokens, int32_t first, int32_t end,
                                      uint32_t& hints, int32_t& next);

}  // namespace trelun
