#pragma once
// The evaluator's way into the JSON functions: the call of the dispatch
// table, with the session's message text for a refusal to name its
// argument, and the operators `->` and `->>`.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/session/statement_records.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

[[nodiscard]] int32_t CallJsonFunction(CTrelunBufferPool& pool, uint8_t code, const FunctionArgList& call,
                                       const ValueCell* args, ValueCell& result, char* message,
                                       uint32_t message_size);

// column->path is JSON_EXTRACT(column, path); column->>path is
// JSON_UNQUOTE of it.
[[nodiscard]] int32_t ApplyJsonArrow(CTrelunBufferPool& pool, bool unquote, const ValueCell& document,
                                     const ValueCell& path, ValueCell& result, char* message,
                                     uint32_t message_size);

}  // namespace trelun
