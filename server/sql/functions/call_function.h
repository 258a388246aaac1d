#pragma once
// The executor's function call: the arguments are evaluated already; the
// call goes to the body of its code for its argument count by table lookup.
//
//   - a sequence marker (type 51) among the arguments of a non-aggregate:
//     0, the result unchanged (the call yields no value on this pass);
//   - else the first row marker (type 49 or 50) becomes the result: 0;
//   - a code without a body for the argument count: 1502;
//   - a body not built yet: 99;
//   - GET_LOCK without a text name and a time-out, and IS_FREE_LOCK,
//     RELEASE_LOCK and IS_USED_LOCK without a text name: 25;
//   - else the body's own code.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/session/statement_records.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

class SessionView;
struct RandomState;

// The calls whose argument's column the binder names by its character set
// (LENGTH, BIT_LENGTH and HEX count and show its bytes; CHARSET, COLLATION
// and COERCIBILITY name it), or by its collation for COLLATION.
bool MeasuresColumnBytes(uint8_t code);

// `args` holds call.count cells; they are not written. `session` may be
// null for functions that read no session (the others answer kNullArgument). `random`
// is RAND's sequence at this call site, kept by the caller over the rows of
// a statement (null: each call starts from its seed).
[[nodiscard]] int32_t CallFunction(CTrelunBufferPool& pool, SessionView* session, uint8_t code,
                                   const FunctionArgList& call, const ValueCell* args, ValueCell& result,
                                   RandomState* random = nullptr);

}  // namespace trelun
