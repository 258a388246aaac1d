// The long-name reading of a syntax error's place on any text. Input: the
// text from the place on.
//
// Invariants:
//  - the read stays inside the text and ends whatever it holds;
//  - a name given is longer than 64 bytes and no longer than the text;
//  - a bare name given is where the text begins; a back-quoted one, with
//    its doubled quotes written again, is in the text after the quote.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/protocol/mysql/long_identifier.h"
#include "support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  const std::string held(reinterpret_cast<const char*>(data), size);
  const std::string_view text(held);
  const std::optional<std::string> name = mysql::LongIdentifierAt(text);
  if (!name.has_value()) return 0;
  FUZZ_CHECK(name->size() > mysql::kLongestIdentifier && name->size() <= text.size(), fuzz::PrintHex("text", text));
  if (text[0] != '`') {
    FUZZ_CHECK(text.substr(0, name->size()) == *name, fuzz::PrintHex("text", text));
    return 0;
  }
  std::string quoted;
  for (const char c : *name) quoted += c == '`' ? std::string("``") : std::string(1, c);
  FUZZ_CHECK(text.substr(1, quoted.size()) == quoted && text.size() > quoted.size() + 1 &&
                 text[quoted.size() + 1] == '`',
             fuzz::PrintHex("text", text));
  return 0;
}
