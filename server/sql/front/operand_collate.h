#pragma once
// "COLLATE name" after an operand of an expression or a condition. The
// collation must belong to the operand's character set, as MySQL refuses
// `_latin1'a' COLLATE utf8mb4_bin` (1253): a quoted string's set is known
// here (its introducer's, else the connection's), a column's only to the
// binder, to which the column's record hands the collation.
#include <cstdint>

#include "core/parse/expr_parse_state.h"

namespace trelun {

// Reads the collation name at token `at` for the operand record at
// `offset` (1273 for an unknown name) and marks the operand with it:
// a column keeps the collation's number in its introducer byte, a quoted
// string compares byte for byte under a byte-wise collation. `collation`
// receives the number.
[[nodiscard]] int32_t ReadOperandCollate(ExprParseState& state, uint32_t offset, int32_t at, uint8_t& collation);

}  // namespace trelun
