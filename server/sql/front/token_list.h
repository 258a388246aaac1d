#pragma once
// The words of a stretch of statement text, as the splitter cut them. The
// arrays and the word copies live in the statement buffer's temporary area
// and stay valid until that area is reset.
#include <cstdint>

#include "core/parse/keyword_table.h"

namespace trelun {

enum class TokenKind : uint8_t {
  kNone = 0,
  kOperator = 1,     // operator or punctuation
  kNumberEnded = 3,  // a number that another character ended
  kWord = 4,         // plain word; also an unterminated quote, or a number at the end of the text
  kQuoted = 5,       // between quotes, with them; also X'..' and B'..'
};

struct TokenList {
  char** words = nullptr;      // each word's copy, NUL-terminated
  int32_t* offsets = nullptr;  // index of each word's first character in `text`
  int32_t* lengths = nullptr;  // stored length (after escapes are resolved)
  KeywordID* ids = nullptr;    // 0 until classified
  TokenKind* kinds = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  int32_t growth_base = 0;     // 64 after the first allocation, times 4 at every growth
  const char* text = nullptr;  // the text the list was cut from
  int32_t end = 0;             // index where scanning stopped
};

}  // namespace trelun
