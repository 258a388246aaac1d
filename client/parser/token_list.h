#pragma once
// The words of one statement as the client's splitter cuts them. The arrays
// and the word copies live in the request document's scratch area, which is
// never sent; they stay valid until the document is rebuilt.
#include <cstddef>
#include <cstdint>

#include "core/parse/keyword_table.h"

namespace trelun::client {

struct TokenList {
  char** words = nullptr;        // each word as its own NUL-terminated copy
  int32_t* offsets = nullptr;    // offset of each word in the split text (0 for an inserted word)
  uint32_t* lengths = nullptr;   // bytes of each word
  KeywordID* ids = nullptr;      // the word's id once classified, 0 before
  int32_t count = 0;
  int32_t capacity = 0;          // entries of each array; one zero entry more follows them
  size_t end = 0;                // where the split stopped: the text's NUL or length

  bool Has(int32_t i) const { return i >= 0 && i < count; }
};

}  // namespace trelun::client
