#pragma once
// JSON_ARRAYAGG(value) and JSON_OBJECTAGG(name, value): the accumulator is a
// BLOB cell that owns a heap buffer and carries kJsonPiecesMark in byte 2;
// the buffer holds the group's document so far, its closing bracket left
// off. Each row adds the JSON form of its value (a NULL value is null), an
// object's rows `"name": value`; finishing closes the document and, for an
// object, puts it in normal form (of two equal names the first stays).
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// Byte 2 of a JSON aggregate's accumulator (GROUP_CONCAT's is 0xFE, AVG's
// 0xFF).
inline constexpr uint8_t kJsonPiecesMark = 0xFD;

// kOk; kOutOfMemory.
[[nodiscard]] int32_t StepJsonArrayAggregate(ValueCell& accumulator, CTrelunBufferPool& pool, const ValueCell& value);
// kOk; kOutOfMemory; kJsonNullMemberName for a NULL name.
[[nodiscard]] int32_t StepJsonObjectAggregate(ValueCell& accumulator, CTrelunBufferPool& pool, const ValueCell& name,
                                              const ValueCell& value);

// The group's document, marked as JSON, with its text in `pool`; the buffer
// the cell owns is freed. A cell without the mark is left alone. kOk or
// kOutOfMemory.
[[nodiscard]] int32_t FinishJsonAggregate(ValueCell& cell, CTrelunBufferPool& pool);

}  // namespace trelun
