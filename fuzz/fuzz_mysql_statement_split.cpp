// Cutting a command text into statements. Input: the first byte chooses
// multi-statements (bit 0) and a custom delimiter (bit 1); the rest is the
// text.
//
// Invariants:
//  - the statements lie inside the text, in order, and never overlap: each
//    starts at or after the previous one's next start, and ends at or after
//    it starts;
//  - a next start is behind the statement's end, so the walk always ends;
//  - a cleaned copy keeps its length and only turns bytes into blanks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/protocol/mysql/statement_parse.h"
#include "server/protocol/mysql/statement_splitter.h"
#include "support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun::mysql;
  if (size == 0) return 0;
  const uint8_t options = data[0];
  // An exact-size copy, so that a read past the text is seen.
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  SplitterState state;
  if ((options & 2) != 0) {
    state.delimiter[0] = state.delimiter[1] = '/';
    state.delimiter_length = 2;
  }
  ParseRequest request;
  request.text = text;
  request.multi_statements = (options & 1) != 0;
  request.splitter = &state;
  std::string copy;
  size_t previous_end = 0;
  for (size_t count = 0;; ++count) {
    FUZZ_CHECK(count <= text.size() + 1);
    ParsedStatement statement;
    SplitRequest(request, copy, &statement);
    FUZZ_CHECK(statement.start >= request.offset);
    FUZZ_CHECK(statement.start >= previous_end);
    FUZZ_CHECK(statement.start <= statement.end);
    FUZZ_CHECK(statement.end <= text.size());
    FUZZ_CHECK(statement.text.size() == statement.end - statement.start);
    if (statement.text.data() == copy.data()) {
      const std::string_view original(text.data() + statement.start, statement.text.size());
      for (size_t i = 0; i < original.size(); ++i) {
        FUZZ_CHECK(copy[i] == original[i] || copy[i] == ' ');
      }
    }
    if (statement.next == 0) break;
    FUZZ_CHECK(statement.next > statement.end);
    FUZZ_CHECK(statement.next <= text.size());
    FUZZ_CHECK(request.multi_statements);
    previous_end = statement.end;
    request.offset = statement.next;
  }
  return 0;
}
