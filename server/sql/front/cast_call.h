#pragma once
// CAST(e AS type), CONVERT(e, type) and CONVERT(e USING set) as calls of two
// arguments: e, and the target as an INT constant whose bytes are a
// CastTarget (core/session/cast_target.h).
//
// Types: CHAR [(n)] [CHARACTER SET set | CHARSET set], VARCHAR alike, BINARY
// [(n)], DATE, TIME, DATETIME, JSON, DECIMAL [(p [, s])], SIGNED [INT |
// INTEGER], UNSIGNED [INT | INTEGER]; after USING a character-set name.
#include <cstdint>
#include <string_view>

#include "core/parse/expr_parse_state.h"
#include "server/sql/records/expression_records.h"

namespace trelun {

// Parses the call at range.first (code 173 CONVERT or 174 CAST); range.end
// receives its ")". 517 for a malformed call or an unknown type word; 85 for
// an unknown character set; 515 for DECIMAL with more than two figures;
// 1811, 1813 and 1812 for a scale above 30, a precision above 36 or a
// scale above the precision, checked in that order.
[[nodiscard]] int32_t ParseCastCall(ExprParseState& state, TokenRange& range, uint8_t code, uint8_t& resultKind);

// The character-set byte of a CastTarget for a set's name (`alone`: after
// USING, where GB2312 and GB18030 keep their own bytes); false for a name no
// converter knows.
bool CastCharsetByte(std::string_view name, bool alone, uint8_t& byte);

}  // namespace trelun
