#pragma once
// The one conversion matrix of values: every change of a value from one type
// to another goes through it. Five operations differ in where the result
// goes, which pairs they accept and how strictly they treat a value that does
// not fit:
//  - ChangeValueType: in place, the general conversion (round and force);
//  - ConvertValueForColumn: in place for storing into a column; truncates,
//    never checks a range, takes a few more sources for BLOB columns and
//    alone resolves ENUM and SET texts;
//  - CoerceValueTo / ConvertValueTo: into a second cell for the built-in
//    functions; ConvertValueTo also knows binary strings and the no-row
//    marker;
//  - ConvertOperand: into a second cell for comparisons and bit operators; no
//    text results.
//
// Results: kOk (also for a NULL result and an unchanged cell), kOutOfMemory
// when the pool cannot give the bytes of a text result (nothing changed),
// kNullArgument for ENUM/SET without a column definition,
// kTypeConversionRefused for a pair the operation refuses (the cell or
// destination unchanged), kDataTruncated for an ENUM/SET text that is not a
// member (the cell becomes NULL). Text that is not a number reads as the number
// it begins with; text that is not a date or time gives NULL.
//
// Texts made by a conversion come from the pool and are never owned by the
// cell. A destination made from a VARCHAR or BLOB of the same kind refers to
// the source's bytes, so the source must outlive it. Target codes 1, 80 and 81
// give INT; 5, 6 and 7 give VARCHAR; ENUM gives INT and SET BIGINT.

#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

class CTrelunBufferPool;
struct TableFieldInfo;

[[nodiscard]] int32_t ChangeValueType(ValueCell& cell, CTrelunBufferPool* pool, ValueType target, bool round,
                                      bool force);
[[nodiscard]] int32_t ConvertValueForColumn(ValueCell& cell, CTrelunBufferPool* pool, ValueType target,
                                            const TableFieldInfo* column);
// Makes the value fit a column of the target type before it is stored: returns
// kOk without change where the cell's type already serves the column (same
// type, JSON target, none or NULL, INT for TINYINT/SMALLINT, VARCHAR for
// CHAR/CLOB); every other pair is converted in place by ConvertValueForColumn
// and its code returned.
[[nodiscard]] int32_t EnsureType(ValueCell& cell, CTrelunBufferPool* pool, ValueType target,
                                 const TableFieldInfo* column);
[[nodiscard]] int32_t CoerceValueTo(const ValueCell& source, CTrelunBufferPool* pool, ValueType target,
                                    ValueCell& destination, bool round);
[[nodiscard]] int32_t ConvertValueTo(const ValueCell& source, CTrelunBufferPool* pool, ValueType target,
                                     ValueCell& destination, bool round);
[[nodiscard]] int32_t ConvertOperand(const ValueCell& source, ValueType target, ValueCell& destination, bool round);

}  // namespace trelun
