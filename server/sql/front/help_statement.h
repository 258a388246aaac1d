#pragma once
// HELP 'topic' (what the stock client sends for "help contents" and
// "help <topic>"). This server keeps no help tables: it answers every
// topic with one row in the columns of a help topic (name, description,
// example), whose description says that help is not available here. The
// stock client prints such a row as the topic's help.
#include <cstdint>

#include "core/parse/keyword_table.h"

namespace trelun {

class ServerSqlParser;
struct TokenList;

// `rest`: the words after HELP, which must be one word or one text. 0, the
// SELECT syntax error for another form, or the SELECT parser's code.
[[nodiscard]] int32_t ParseHelpStatement(ServerSqlParser& parser, const TokenList& rest, KeywordID* firstWord);

}  // namespace trelun
