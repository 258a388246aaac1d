#pragma once
// The FROM list parser: table references separated by commas and join
// words, with aliases, index hints, derived tables, ON, USING and NATURAL.
// Every reference gets a TableRef, a table slot and a JoinNode leaf; a list
// with an outer join or STRAIGHT_JOIN also gets an explicit join tree.
// Commas bind looser than the join words, and join words bind to the left.
#include <cstdint>

#include "server/sql/front/expression_records.h"

namespace trelun {

class CParseSql;
struct TokenList;

struct FromListResult {
  uint16_t count = 0;        // TableRefs made
  uint32_t first_ref = 0;    // the first TableRef
  uint32_t inner_conds = 0;  // inner, STRAIGHT and NATURAL join conditions: an AND chain of CondNodes
  uint32_t outer_conds = 0;  // outer join conditions: one condition, or an AND chain of several
  uint32_t join_root = 0;    // explicit join tree, 0 for none
  uint32_t merged_columns = 0;  // MergedColumn chain of USING and NATURAL joins
};

// Parses tokens range.first to range.end - 1. `forcedKind` (not 0) is the
// kind of every table-name reference. On failure parser.errorWord names
// the token where the parse stopped, where one does.
[[nodiscard]] int32_t ParseFromList(CParseSql& parser, TokenList& tokens, const TokenRange& range,
                                    uint8_t forcedKind, FromListResult& result);

// The condition `left.column = right.column` (a CondNode over one
// predicate); `condition` receives its offset.
[[nodiscard]] int32_t MakeColumnEquality(CParseSql& parser, uint8_t left, uint8_t right, const char* column,
                                         uint32_t& condition);

}  // namespace trelun
