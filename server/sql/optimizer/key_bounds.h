#pragma once
// A bound value as a key of one index column: kept only when it converts
// exactly to the column's type, so that a key range never adds or drops a
// row that the predicate decides otherwise; and the literal prefix of a
// LIKE pattern.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// Past 2^53 a DOUBLE no longer names one integer: a bound beyond it
// reads as no key value.
inline constexpr int64_t kExactDoubleLimit = int64_t{1} << 53;

// Brings `cell` into the key type of a column of `column_type`: false when
// no exact key value exists (5.5 or '5abc' for an INT column, a DOUBLE for
// a DECIMAL column, a date text in another form than the column's). NULL
// stays NULL. Texts are kept
// by reference; `key_characters` > 0 marks a prefix key of that many
// characters: a longer text is cut there (copied into `pool`) and
// `*cut` set, so that the caller widens a strict bound.
bool FitKeyBound(ValueCell& cell, uint8_t column_type, uint32_t key_characters, CTrelunBufferPool& pool,
                 bool* cut);

// The literal prefix of the LIKE pattern `pattern` (its text, or the
// compiled form when `compiled` is set), escapes resolved and cut to its
// last whole UTF-8 character, into `prefix` (text copied into `pool`).
// False when the pattern starts with a wildcard or its prefix is empty.
// `*inner_wildcard`: a literal follows a wildcard ('a%b'), so the pattern
// is more than its prefix and trailing wildcards.
bool LikeKeyPrefix(const ValueCell& pattern, bool compiled, bool no_backslash_escapes, CTrelunBufferPool& pool,
                   ValueCell& prefix, bool* inner_wildcard);

// Bytes of `text` that hold whole UTF-8 characters: a character whose
// lead byte promises more bytes than follow is left out.
uint32_t CompleteCharactersLength(const char* text, uint32_t length);

}  // namespace trelun
