#pragma once
// Hashes of values for hash joins, grouping, DISTINCT and hash indexes.
// Equal SQL values hash equally whatever type they arrive in: the INT 2, the
// BIGINT 2, the DOUBLE 2.0 and the DECIMALs 2, 2.0 and 2.000 give one hash,
// and texts that the collation calls equal (letter case, trailing NULs,
// trailing spaces) give one contribution; texts of binary collations and
// BLOBs are equal only when their bytes are, so they keep that too.
// Arithmetic wraps modulo 2^64; the results may be compared
// across processes, so the rules below are part of the stored format of hash
// indexes and must not change.
//
// Numeric hash: the magnitude written in base-10^9 words, integer words from
// the least significant (i0, i1, ...) and fraction words from the point
// (r1, r2, ...); each run of four words gives ((w0*131 + w1)*131 + w2)*131 + w3
// over the words it has, and the hash is the sum over the runs. Zero and the
// sign do not count.

#include <cstdint>

#include "core/values/cell/value_cell.h"

namespace trelun {

// The numeric hash of an INT, BIGINT (an unsigned-flagged BIGINT as
// unsigned), DOUBLE (hashed as the DECIMAL it converts to) or DECIMAL;
// 0 for every other type.
uint64_t HashValue(const ValueCell& value);

// Folds the hash of one key column into the accumulator; type_index is the
// cell's type code minus 1. Numbers add HashValue; DATETIME its whole
// seconds; DATE and TIME their fields; texts and JSON fold every character
// up to the NUL (digits in base 10, letters in base 37 case-insensitively,
// other bytes in base 131 as signed bytes), texts without their trailing
// spaces; BLOBs every byte; hexadecimal literals the hash of their number.
// Other types add nothing.
void AddValueHash(const ValueCell& value, uint64_t& accumulator, int type_index);

// The variant of disk index keys: texts and BLOBs contribute only their
// first 16 bytes, in bases 11 and 83 (a text without the spaces that end
// those bytes).
void AddValueHashPrefix(const ValueCell& value, uint64_t& accumulator);

}  // namespace trelun
