// A CHECK constraint's stored text, prepared as a write statement prepares
// it: parsed, refused or bound to a table's columns (a, b, `odd name`), and
// written again as SHOW CREATE TABLE shows it. Input: the text.
//
// Invariants:
//  - preparing returns a code for every text (no crash, no read outside
//    the text or the arena under the sanitizers);
//  - the text a prepared condition shows is read again, without either
//    reading going outside its text or arena.
#include <cstdint>
#include <string>
#include <string_view>

#include "server/sql/evaluator/check_condition.h"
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
  // The shown text is prepared too, for what its reading reaches; that it
  // always makes the same constraint again is not asked yet: texts with
  // comments, runs of quotes or bytes outside ASCII are shown in forms that
  // do not all prepare.
  (void)again.Prepare("c", shown, testing::CheckTableColumn, &argument);
  return 0;
}
