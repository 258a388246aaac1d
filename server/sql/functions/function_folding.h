#pragma once
// The server's function table as constant folding reaches it: the parsers
// and the binder fold constant calls through ServerCallFolder().
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/session/constant_folding.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// Folds one call of `code` on evaluated arguments (count cells, not
// written): 1502 unless folding evaluates the code with that count.
[[nodiscard]] int32_t FoldFunctionCall(CTrelunBufferPool& pool, uint8_t code, uint8_t sub_code,
                                       const ValueCell* args, uint8_t count, ValueCell& result);

// The function table's folder; it lives as long as the program.
const CallFolder& ServerCallFolder();

}  // namespace trelun
