#pragma once
// The first word of a statement, identifiers and quoted literals, read
// before a statement is parsed. None allocates except ParseStringLiteral.

#include <cstddef>
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

inline constexpr int kStatementWordSize = 13;  // at most 12 letters and a NUL
inline constexpr int kNameBufferSize = 65;     // at most 64 characters and a NUL

struct StatementHead {
  char word[kStatementWordSize];   // first word, case kept, NUL-terminated
  int word_length;
  int parentheses;                 // "(" skipped before the first word
  const char* comment_start;       // executable comment /*! ... */, or null
  const char* comment_end;         // position after its "*/"
  const char* after_word;          // position after the character that ended the word
};

// Removes trailing ";" and enclosing parentheses (with the blanks inside
// them) until nothing changes, writing NULs over what it cuts off, moving
// `text` and shortening `length`. Every parser of statement text trims
// this way, so that the stored text of a statement is the same whoever
// parsed it.
void TrimStatementText(char*& text, size_t& length);

// Strips trailing ";" and enclosing parentheses from the statement (writing
// NULs, moving `text` and shortening `length`), then reads its first word
// behind comments. Returns kOk, kBadStatementStart, kBadStatementCharacter
// (a bad character in the word) or kBadStatementWord (a word longer than 12
// letters).
[[nodiscard]] int32_t ParseStatementHead(char*& text, size_t& length, StatementHead& head);

// The markers of a leading executable comment that `head` found in `text`
// (all before its content, and its "*/") become blanks, so that the
// statement in it is read as the statement.
void BlankExecutableComment(char* text, const StatementHead& head);

// 0 invalid, 1 quoted (copied as is; back quotes upper-case a-z), 2 plain
// (upper-cased, letters, digits, "_", "#", "$"). `out` holds
// kNameBufferSize bytes.
inline constexpr int kNameInvalid = 0;
inline constexpr int kNameQuoted = 1;
inline constexpr int kNamePlain = 2;
int NormalizeIdentifier(const char* name, size_t length, char* out);

// A name in double, single or back quotes (1: the inner text, at most 63
// characters or 31 in short mode, back-quoted names upper-cased in short
// mode), or an unquoted word (2: copied with the same limits; reserved
// words are accepted, operators, punctuation and the empty word are not: 0).
// `out` holds kNameBufferSize bytes.
int ParseQuotedName(const char* name, size_t length, char* out, bool short_mode);

// 'text' (quotes included) into an owned VARCHAR of the inner text plus a
// NUL (length counts the NUL). 1 done; 0 not a literal or out of memory,
// the cell unchanged.
[[nodiscard]] int ParseStringLiteral(const char* literal, size_t length, ValueCell& cell);

}  // namespace trelun
