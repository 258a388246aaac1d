#pragma once
// Character-wise operations on UTF-8 text cells (VARCHAR). Characters are
// counted by their lead bytes without validation: a byte below 0x80 or from
// 0xC0 up starts a character, 0x80-0xBF continue one. Every walk is bounded
// by the cell's length and stops at the first NUL, so malformed or cut-off
// sequences never make it read past the text.
//
// New text is taken from the pool and referred to by the cell (never owned);
// on a pool failure the cell or result is left as it was.

#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// Keeps the first n characters (nothing for n <= 0 or a text of at most n
// characters). A cell that owns its buffer is cut in place.
void TruncateUtf8Value(ValueCell& cell, CTrelunBufferPool& pool, int32_t n);

// The characters from `start` (0-based); `count` of them, or up to the end
// when count is 0. A start outside the text gives the empty VARCHAR, and so
// does a negative count; a source that is not VARCHAR gives NULL. The result
// may be the source cell itself.
void Utf8Substring(const ValueCell& source, CTrelunBufferPool& pool, int32_t start, int32_t count,
                   ValueCell& result);

// The last n characters (the last one for n < 1); NULL for a source that is
// not VARCHAR. The result may be the source cell itself.
void Utf8RightPart(const ValueCell& source, CTrelunBufferPool& pool, int32_t n, ValueCell& result);

// Reverses the characters in place, keeping each multi-byte sequence in order.
// Returns kOk, or kOutOfMemory when the pool has no memory (the cell
// unchanged). A cell that is not VARCHAR is left alone.
[[nodiscard]] int32_t Utf8ReverseValue(ValueCell& cell, CTrelunBufferPool& pool);

// Number of characters of a VARCHAR cell; 0 for any other cell.
int32_t GetUtf8CharCount(const ValueCell& cell);

}  // namespace trelun
