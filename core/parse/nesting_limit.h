#pragma once
// How deep conditions and expressions may nest, one bound for the server's
// parser and the client's. Every level a statement opens counts against
// it: a condition or an expression being parsed (the whole one, each call
// argument and each IN list element), and each parenthesis, including
// those stripped around a whole condition.
//
// A session thread has the default thread stack, as large as the stack
// limit (8 MiB as usual) or 2 MiB when that is unlimited. A level of call
// or IN-list nesting takes up to 3 KiB of it (3.7 KiB under the address
// sanitizer); a parenthesis takes none. So parsing the deepest expression
// accepted takes about 1 MiB of it. Deeper nesting is refused with kExpectedExpression
// where the level past the limit opens.
#include <cstdint>

namespace trelun {

inline constexpr int32_t kMaxNestingDepth = 256;

}  // namespace trelun
