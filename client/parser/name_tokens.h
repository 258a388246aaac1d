#pragma once
// Names and literals copied out of one word with the client's naming rules.
// Each reads exactly `n` bytes of the word and writes only within the
// room named; none keeps state. A refused word may leave `out` partly
// written; the callers turn the refusal into their statement's code.
#include <cstddef>
#include <cstdint>

namespace trelun::client {

inline constexpr size_t kNameRoom = 65;       // a name of at most 64 characters and its NUL
inline constexpr size_t kShortNameRoom = 32;  // at most 31 characters and a NUL

// 2 and the name: a word in ", ` or ' quotes gives its inner text as it
// stands; a bare one begins with a letter, '_' or '#' and goes on with
// letters, digits, '_', '$' or '#'. 0 for any other word, an empty name or
// one of more than 64 characters. `out`: kNameRoom bytes.
int GetDatabaseName(const char* t, size_t n, char* out);

// 1 and the inner text of a word of 3 to 65 bytes in ", ` or ' quotes; 2
// and a bare name (a letter, then letters, digits, '_', '$' or '#'; at
// most 63); 0 otherwise. `out`: kNameRoom bytes.
int GetAccountName(const char* t, size_t n, char* out);

// The name of a table, view, index or other object as the statement
// document keeps it: 1 and the inner text of a word of 3 to 65 bytes in
// " or ` quotes (at most 64 inside), case kept; 2 and a bare name as
// written (a letter, '_' or '#', then letters, digits, '_', '$' or '#'; at
// most 64); 0 otherwise. `out`: kNameRoom bytes.
int ReadObjectName(const char* t, size_t n, char* out);

// A single-quoted literal's inner text (doubled quotes as they stand): 1
// copied, 2 when it needs more than `room` bytes with its NUL, 0 not a
// closed single-quoted literal.
int CopyStringLiteral(const char* t, size_t n, char* out, size_t room);

// A short name (aliases, character sets, collations) into kShortNameRoom
// bytes: 1 for a quoted word (its first 31 inner bytes; back-quoted ones
// upper-cased), 2 for any other word (its first 31 bytes), 0 for
// punctuation, an operator, a bad quote or the empty word.
int CopyShortName(const char* t, size_t n, char* out);

}  // namespace trelun::client
