#pragma once
// A SELECT text the server wrote itself in place of the statement the
// client sent (the rewrite of a SHOW, DESCRIBE or HELP), parsed as that
// statement: the records are the SELECT's, the head keeps the client's
// text.
#include <string_view>

#include "core/parse/keyword_table.h"

namespace trelun {

class ServerSqlParser;

// `text` starts with "SELECT ". 0 or the SELECT parser's code.
[[nodiscard]] int32_t ParseGeneratedSelect(ServerSqlParser& parser, std::string_view text, KeywordID* firstWord);

}  // namespace trelun
