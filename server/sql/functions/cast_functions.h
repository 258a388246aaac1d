#pragma once
// CAST and CONVERT: a value turned into the target its second argument
// carries (a CastTarget packed into an INT constant), as MySQL 5.7 turns it.
//
// - SIGNED: a BIGINT; DECIMAL rounds half away from zero, DOUBLE to the
//   nearest even (rint), text takes the integer it begins with ('2.5' is 2),
//   values beyond 64 bits the nearest end. UNSIGNED: the same 64-bit pattern
//   read unsigned (CAST(-1 AS UNSIGNED) is 18446744073709551615).
// - DECIMAL(p, s): rounded to s places; a value needing more than p figures
//   is the largest of p figures with its sign (DECIMAL(4,1) of 12345.67 is
//   999.9).
// - CHAR [(n)] [CHARACTER SET set]: the text, cut to n characters; through a
//   set other than UTF-8 the text passes into the set and back, characters
//   the set lacks becoming '?'; bytes (BLOB, hexadecimal literal) are read as
//   text of the set, bytes that are none becoming '?'.
// - BINARY [(n)]: the bytes, cut to n, with a binary collation.
// - DATE, TIME, DATETIME: the value read as one; NULL when it is none.
// NULL stays NULL.
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

// The type a CAST to `target` gives (its type depends on the target, which
// the argument types alone do not tell).
ValueType CastResultType(uint8_t target_type);

[[nodiscard]] int32_t CastBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
