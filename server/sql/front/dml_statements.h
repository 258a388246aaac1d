#pragma once
// The statement parsers of the statements that change rows.
#include <cstdint>

namespace trelun {

class ServerSqlParser;
struct StatementCall;

// INSERT and REPLACE in their VALUES, query and SET forms.
[[nodiscard]] int32_t ParseInsertStatement(ServerSqlParser& parser, const StatementCall& call);
[[nodiscard]] int32_t ParseReplaceStatement(ServerSqlParser& parser, const StatementCall& call);
// UPDATE and DELETE over one table or a join.
[[nodiscard]] int32_t ParseUpdateStatement(ServerSqlParser& parser, const StatementCall& call);
[[nodiscard]] int32_t ParseDeleteStatement(ServerSqlParser& parser, const StatementCall& call);

}  // namespace trelun
