#pragma once
// Finding one text in another as the comparison "=" matches text: letter
// case ignored unless either text is binary. LOCATE(sub, s [, pos]),
// POSITION(sub IN s) and INSTR(s, sub) give the 1-based character position of
// the first match at or after pos, 0 when there is none; STRCMP gives -1, 0
// or 1 (trailing spaces do not count). NULL gives NULL.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

[[nodiscard]] int32_t LocateBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t PositionBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t InstrBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t StrcmpBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
