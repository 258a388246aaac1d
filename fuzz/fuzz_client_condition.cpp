// Any text through the client library's condition parser, with the table
// references t, u and orders as o. Input: the condition text.
//
// Invariants:
//  - the parse ends with a result code and never writes the caller's text;
//  - an accepted condition's root names a whole record inside the
//    document (or is 0: always true);
//  - when the server's splitter, in the client's dialect, cuts the text
//    into the same words and the server's condition parser accepts it too,
//    both documents hold the same bytes.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "core/session/statement_records.h"
#include "support/client_words.h"
#include "support/fuzz_check.h"
#include "tests/client_parser/condition_parses.h"

namespace trelun {
namespace {

constexpr uint8_t kDatabase = 3;

void CompareWithServer(std::span<const uint8_t> mine, uint32_t root, const std::string& text) {
  if (!fuzz::SameClientWords(text, kDatabase)) return;
  const testing::ServerConditionParse theirs(text);
  if (theirs.rc != 0) return;
  const std::span<const uint8_t> bytes = theirs.Document();
  FUZZ_CHECK(theirs.root == root && bytes.size() == mine.size(), fuzz::PrintHex("text", text));
  FUZZ_CHECK(std::memcmp(bytes.data(), mine.data(), mine.size()) == 0, fuzz::PrintHex("text", text));
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string original = text;
  testing::ClientConditionParse mine(text);
  FUZZ_CHECK(text == original, fuzz::PrintHex("text", text));
  if (mine.rc != 0) return 0;
  const std::span<const uint8_t> document = mine.Document();
  FUZZ_CHECK(mine.root == 0 || uint64_t{mine.root} + sizeof(CondNodeRecord) <= document.size(),
             fuzz::PrintHex("text", text));
  CompareWithServer(document, mine.root, text);
  return 0;
}
