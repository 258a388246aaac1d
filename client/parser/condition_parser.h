#pragma once
// The client's condition parser: a range of the statement's words becomes a
// tree of CondNodeRecords over ConditionPredicates in the parser's
// document, as the server's condition parser writes them. A condition of
// literals only is decided here: always true leaves no condition (root 0),
// false or unknown the always-false predicate. '?' and NEW/OLD are never
// constants: nothing is decided before its values exist.
#include <cstdint>

#include "client/parser/token_list.h"

namespace trelun::client {

class ClientSqlParser;

struct ConditionRange {
  int32_t first = 0;
  int32_t end = 0;
  bool aggregatesAllowed = false;  // HAVING
};

// 0 with `root` (0: always true), or the code with the parser's error word.
[[nodiscard]] int32_t ParseClientCondition(ClientSqlParser& parser, TokenList& tokens, ConditionRange range,
                                           uint32_t& root);

}  // namespace trelun::client
