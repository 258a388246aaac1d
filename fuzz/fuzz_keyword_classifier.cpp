// Single words through the keyword classifier and the name reader that
// asks it. Input: a flag byte (bit 0 ANSI quotes), then the word.
//
// Invariants:
//  - the result is a token code 1-51 other than 9, or the id of the
//    keyword that the word spells in any letter case;
//  - the classifier reads only the word's bytes (an exact heap copy);
//  - GetKeywordID agrees with ClassifyWord in string-quote mode;
//  - ParseQuotedName never accepts an operator, punctuation or empty word.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/parse/keyword_table.h"
#include "core/parse/statement_head.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const bool ansi = input.Flag();
  const std::string_view word = input.Rest();
  if (word.empty()) return 0;
  const KeywordBlock* block = GetKeywordTable();
  FUZZ_CHECK(block != nullptr);
  auto copy = std::make_unique<char[]>(word.size());
  std::memcpy(copy.get(), word.data(), word.size());

  char scratch[kKeywordScratchSize];
  const KeywordID id = ClassifyWord(*block, copy.get(), word.size(), scratch, ansi);
  if (IsKeyword(id)) {
    const KeywordEntry* entry = KeywordEntries();
    while (entry->id != 0 && entry->id != id) ++entry;
    FUZZ_CHECK(entry->id == id && std::strlen(entry->name) == word.size(), fuzz::PrintHex("word", word));
    for (size_t i = 0; i < word.size(); ++i) {
      const char c = word[i];
      const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
      FUZZ_CHECK(upper == entry->name[i], fuzz::PrintHex("word", word));
    }
  } else {
    FUZZ_CHECK(id >= 1 && id <= 51 && id != 9, fuzz::PrintHex("word", word));
  }
  if (!ansi) FUZZ_CHECK(GetKeywordID(*block, copy.get(), word.size()) == id, fuzz::PrintHex("word", word));

  char name[kNameBufferSize];
  if (ParseQuotedName(copy.get(), word.size(), name, false) == kNamePlain) {
    FUZZ_CHECK(!token::IsOperatorOrPunctuation(GetKeywordID(*block, copy.get(), word.size())),
               fuzz::PrintHex("word", word));
  }
  return 0;
}
