#pragma once
// Removing the parentheses that enclose a whole token range, so that
// "((a = 1))" parses as "a = 1" and "(a) + (b)" stays as written.
#include <cstdint>

namespace trelun {

class ServerSqlParser;
struct TokenList;

// Narrows [first, end) while its first token opens a parenthesis that the
// range's trailing ")" tokens close; trailing extra ")" go with it. 0, or 1
// when a "(" at the start is never closed inside the range. One pass over
// the range, however deep the parentheses; it sets no depth limit (the
// caller counts what it strips).
[[nodiscard]] int32_t StripParentheses(ServerSqlParser& parser, TokenList& tokens, int32_t& first, int32_t& end);

}  // namespace trelun
