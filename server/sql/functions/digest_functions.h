#pragma once
// SHA1 (SHA) and SHA2: the lower-case hexadecimal digest of the argument's
// text form, as MySQL 5.7 gives it. Bodies of the dispatch tables
// (function_call.h).
#include <cstdint>

#include "server/sql/functions/function_call.h"

namespace trelun {

// 40 hexadecimal digits; NULL for NULL.
[[nodiscard]] int32_t Sha1Body(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// SHA2(text, bits): bits 224, 256 (also 0), 384 or 512; any other width,
// and a NULL argument, give NULL.
[[nodiscard]] int32_t Sha2Body(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
