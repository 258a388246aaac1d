#pragma once
// The text form of values, and the concatenation of two values.
//
// Text forms: INT and BIGINT in decimal (an unsigned-flagged BIGINT as
// unsigned), DOUBLE as its shortest round-trip text (double_text.h: "2.5",
// "1e20"), DATETIME as "YYYY-MM-DD HH:MM:SS", DATE as
// "YYYY-MM-DD", TIME as "HH:MM:SS" (hours beyond a day, "-" when negative),
// DECIMAL as plain digits. Other types have none.

#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"
#include "core/values/conversions/value_accessors.h"  // kValueTextSize: one size for every text-form buffer

namespace trelun {

// Writes the text form and a NUL into a buffer of kValueTextSize bytes;
// returns its length, or -1 for a type without a text form.
int WriteValueText(const ValueCell& cell, char* buffer);

// Rewrites a number, date, time or DECIMAL cell as a VARCHAR referring to
// the buffer (kValueTextSize bytes, kept alive by the caller). Its length is
// the text's length without the NUL; byte 7 becomes 0, bytes 4-6 stay. kind
// is the cell's type code minus 1; a cell of any other kind stays as it is.
void FormatValueByKind(ValueCell& cell, char* buffer, int kind);

// a joined with b into a new VARCHAR whose text lives in the pool (length
// counts the NUL). A VARCHAR side contributes its text up to the first NUL, any
// other side its text form (none for BLOB, JSON, hexadecimal literals and
// markers). NULL or none on one side gives a copy of the other side; NULL with
// NULL is NULL. The result may be one of the operands; an owned buffer it held
// is released. Returns kOk, or kOutOfMemory when the pool has no memory.
[[nodiscard]] int32_t ValueConcat(const ValueCell& a, CTrelunBufferPool& pool, const ValueCell& b,
                                  ValueCell& result);

}  // namespace trelun
