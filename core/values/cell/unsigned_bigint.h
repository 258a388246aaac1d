#pragma once
// A BIGINT cell marked unsigned (its sign byte not 0) holds a number of
// 0..2^64-1 in its 64 bits: BIGINT UNSIGNED columns above 2^63-1 and the
// unsigned results of the bit operators. Every comparison of integer cells
// orders them by this one rule.
#include <cstdint>

#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

inline bool IsUnsignedBigint(const ValueCell& cell) { return cell.type == ValueType::Bigint && cell.sign != 0; }

// An unsigned BIGINT whose number lies above 2^63-1.
inline bool IsAboveSignedBigint(const ValueCell& cell) { return IsUnsignedBigint(cell) && cell.Bigint() < 0; }

// The cell of an UNSIGNED integer column's number: an INT while it fits one
// (a BIGINT column's always a BIGINT), else a BIGINT; marked unsigned
// either way, so that arithmetic on it is unsigned as in MySQL (a column
// holding 0, minus 1, is out of range, never -1).
inline ValueCell UnsignedNumberCell(uint64_t number, bool bigint_column) {
  ValueCell cell = !bigint_column && number <= static_cast<uint64_t>(INT32_MAX)
                       ? IntCell(static_cast<int32_t>(number))
                       : BigintCell(static_cast<int64_t>(number));
  cell.sign = 255;
  return cell;
}

// -1, 0 or 1 as the number of integer cell a (INT or BIGINT) lies below,
// at or above that of b.
inline int32_t OrderIntegerCells(const ValueCell& a, const ValueCell& b) {
  const bool a_high = IsAboveSignedBigint(a);
  const bool b_high = IsAboveSignedBigint(b);
  if (a_high != b_high) return a_high ? 1 : -1;
  const int64_t x = a.type == ValueType::Int ? a.Int() : a.Bigint();
  const int64_t y = b.type == ValueType::Int ? b.Int() : b.Bigint();
  if (a_high) {
    const uint64_t ux = static_cast<uint64_t>(x);
    const uint64_t uy = static_cast<uint64_t>(y);
    return ux < uy ? -1 : (ux > uy ? 1 : 0);
  }
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace trelun
