// A CHECK constraint's stored text, prepared as a write statement prepares
// it: parsed, refused or bound to a table's columns (a, b, `odd name`), and
// written again as SHOW CREATE TABLE shows it. Input: the text.
//
// Invariants:
//  - preparing returns a code for every text (no crash, no read outside
//    the text or the arena under the sanitizers);
//  - a text that prepares writes a text that prepares too, to the same
//    text and the same columns: SHOW CREATE TABLE's text makes the same
//    constraint again.
#include <cstdint>
#include <string>
#include <string_view>

#include "server/sql/exec/check_condition.h"
#include "server/sql/tests/support/check_columns.h"
#include "support/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  if (size > 2048) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckCondition first;
  std::string argument;
  if (first.Prepare("c", text, testing::CheckTableColumn, &argument) != 0) return 0;
  const std::string shown = first.Text();
  CheckCondition again;
  const int32_t code = again.Prepare("c", shown, testing::CheckTableColumn, &argument);
  FUZZ_CHECK(code == 0, fuzz::PrintHex("text", text));
  FUZZ_CHECK(again.Text() == shown, fuzz::PrintHex("text", text));
  FUZZ_CHECK(again.Columns() == first.Columns(), fuzz::PrintHex("text", text));
  return 0;
}
