#pragma once
// Cuts statement text into words: names, quoted words, numbers, operators
// and punctuation; comments are skipped, the content of an executable
// comment /*! ... */ is read as text. Works on bytes and reads only the
// given range.
#include <cstddef>
#include <cstdint>

#include "core/parse/quoted_text.h"
#include "server/sql/front/token_list.h"

namespace trelun {

class WordSink {
 public:
  virtual ~WordSink() = default;
  // One word at text[offset, offset + length); `escaped` when it holds
  // escapes or doubled quotes to resolve. kOk, or a code that stops the scan.
  [[nodiscard]] virtual int32_t AddWord(const char* text, size_t offset, size_t length, TokenKind kind,
                                        bool escaped) = 0;
  // Makes `text` (its first `end` bytes) writable: replaces it by a private
  // copy with at least 8 zero bytes behind, unless it is private already.
  // The splitter then blanks out the markers of executable comments in it.
  [[nodiscard]] virtual int32_t MakePrivate(char*& text, size_t end) = 0;
};

// Scans text[start, end) and hands every word to `sink`; `stop` receives the
// index where the scan stopped. kOk, or the first code the sink returned.
[[nodiscard]] int32_t SplitText(char*& text, size_t end, size_t start, QuoteRules rules, WordSink& sink,
                                size_t& stop);

}  // namespace trelun
