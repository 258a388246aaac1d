#pragma once
// How deep conditions and expressions may nest, one bound for the server's
// parser and the client's. Every level a statement opens counts against
// it: a condition or an expression being parsed (the whole one, each call
// argument and each IN list element), and each parenthesis, including
// those stripped around a whole condition.
//
// A server session thread has the stack threadstacksize gives it (1 MiB
// unless configured). A level of call, CASE or IN-list nesting takes some
// hundreds of bytes of it while it parses (a nested parse's state lives
// on the heap); a parenthesis takes none. The server's parser also
// refuses a level when the thread's stack has too little room left for
// it and for the passes after the parse, so a small configured stack
// refuses deep nesting instead of overrunning. Deeper nesting is refused
// with kExpectedExpression where the level past the limit opens.
#include <cstdint>

namespace trelun {

inline constexpr int32_t kMaxNestingDepth = 256;

}  // namespace trelun
