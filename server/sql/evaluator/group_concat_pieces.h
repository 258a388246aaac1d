#pragma once
// GROUP_CONCAT's accumulator: the pieces of a group's rows, kept until the
// group is complete and then joined once. The accumulator is a BLOB cell
// that owns a heap buffer and carries kConcatPiecesMark in byte 2. The
// buffer holds the call's clauses and one entry per row (the ORDER BY key
// and each expression's text); entries refer to their text by offsets, so
// a copy of the bytes is a whole accumulator.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// Byte 2 of a GROUP_CONCAT accumulator (AVG's mark is kAverageMark).
inline constexpr uint8_t kConcatPiecesMark = 0xFE;
// The session's group_concat_max_len when nothing sets it.
inline constexpr uint64_t kDefaultGroupConcatLength = 1024;

inline bool HoldsConcatPieces(const ValueCell& cell) {
  return cell.type == ValueType::Blob && cell.average_mark == kConcatPiecesMark && cell.Text() != nullptr;
}

// Steps the accumulator by one row. `values` are the call's `count`
// arguments as the parser lays them out: DISTINCT (INT 0 or 1), the
// direction (0 none, 1 ASC, 2 DESC), the ORDER BY key, the separator, then
// the expressions. A row where an expression is NULL adds nothing. Without
// ORDER BY and DISTINCT the pieces keep their arrival order, so rows past
// `max_length` bytes of text are only noted as cut, not kept. kOk;
// kOutOfMemory; kInvalidExpression for fewer than five arguments.
[[nodiscard]] int32_t StepGroupConcat(ValueCell& accumulator, CTrelunBufferPool& pool, const ValueCell* values,
                                      uint8_t count, uint64_t max_length);

// The group's text, written into `pool`: with DISTINCT a row whose
// expressions equal an earlier row's is dropped, with ORDER BY the rows are
// sorted by key (stable, NULL first ascending), then the pieces are joined
// by the separator and cut at `max_length` bytes on a character boundary
// (`cut_row` the 1-based place of the first row left out or cut short, 0
// when the whole text fits). A group without pieces stays
// empty (the caller's NULL). The buffer the cell owns is freed; a cell
// without the mark is left alone. kOk or kOutOfMemory.
[[nodiscard]] int32_t FinishGroupConcat(ValueCell& cell, CTrelunBufferPool& pool, uint64_t max_length,
                                      uint64_t& cut_row);

}  // namespace trelun
