#pragma once
// The FROM list parser of the server: the shared reader
// (core/session/from_list_reader.h) over the server's records, with the
// names resolved against the dictionary (views in place, WITH queries,
// NATURAL joins' columns).
#include <cstdint>

#include "core/session/from_list_reader.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

class ServerSqlParser;
struct TokenList;

// Parses tokens range.first to range.end - 1. `forcedKind` (not 0) is the
// kind of every table-name reference. On failure parser.errorWord names
// the token where the parse stopped, where one does.
[[nodiscard]] int32_t ParseFromList(ServerSqlParser& parser, TokenList& tokens, const TokenRange& range,
                                    uint8_t forcedKind, FromListResult& result);

}  // namespace trelun
