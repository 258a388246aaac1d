#pragma once
// The first word of a statement in the client's dialect: '--' always opens
// a line comment, '#' opens none, a lone '-' or '/' inside the first word is
// skipped, and a '*' that ends the word stays with the rest of the
// statement. The text is trimmed as the server trims it first.
#include <cstddef>
#include <cstdint>

#include "core/parse/statement_head.h"

namespace trelun::client {

// Trims `text` in place (NULs over a trailing ';' and enclosing
// parentheses; `text` and `length` move), then reads the first word:
// letters only, at most 12. `head.after_word` is where the statement's
// words begin; an executable comment's bounds are kept. 0, or 500 (a
// character before the word that cannot begin one), 501 (a character
// that cannot follow it), 502 (a 13th letter).
[[nodiscard]] int32_t ReadStatementHead(char*& text, size_t& length, StatementHead& head);

}  // namespace trelun::client
