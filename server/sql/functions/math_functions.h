#pragma once
// Trigonometry, bits and checksums: SIN, ASIN, COS, ACOS, TAN, COT, RADIANS
// and DEGREES (one code, told apart by the sub-code), ATAN and ATAN2,
// BIT_COUNT and CRC32. NULL arguments give NULL.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

// DOUBLE results; ASIN and ACOS beyond 1 give NULL (as does any result that
// is no number); COT(0) fails with kDoubleOutOfRange.
[[nodiscard]] int32_t TrigBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// ATAN(x), or ATAN(y, x) and ATAN2(y, x).
[[nodiscard]] int32_t AtanBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// The one bits of the value as a 64-bit integer (BIT_COUNT(-1) is 64).
[[nodiscard]] int32_t BitCountBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// The CRC-32 (zlib's) of the value's text or bytes, as a BIGINT.
[[nodiscard]] int32_t Crc32Body(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
