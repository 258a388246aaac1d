// The texts the diagnostics area reads from outside: a statement asked
// whether it reads the area (SHOW WARNINGS, SHOW ERRORS, SHOW COUNT(*) ...)
// and a value's text asked whether it is wholly a number before it becomes
// one. Input: a limit byte, then the text.
//
// Invariants: the number forms nest (an integer text is a decimal text is a
// double text, and each begins with a number); blanks and a comment before
// a statement do not change whether it reads the area; an area fed the
// text's conditions keeps at most its limit, counts every one and keeps
// each message whole up to its room.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/common/diagnostics_area.h"
#include "core/values/cell/whole_number_text.h"
#include "server/protocol/mysql/diagnostic_statement.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

void CheckNumberForms(std::string_view text) {
  const bool integer = IsWholeNumberText(text, NumberTextKind::kInteger);
  const bool decimal = IsWholeNumberText(text, NumberTextKind::kDecimal);
  const bool real = IsWholeNumberText(text, NumberTextKind::kDouble);
  FUZZ_CHECK(!integer || decimal, fuzz::PrintHex("text", text));
  FUZZ_CHECK(!decimal || real, fuzz::PrintHex("text", text));
  FUZZ_CHECK(!real || StartsWithNumber(text), fuzz::PrintHex("text", text));
}

void CheckStatement(std::string_view text) {
  const bool reads = mysql::ReadsDiagnostics(text);
  FUZZ_CHECK(mysql::ReadsDiagnostics(" \n\t" + std::string(text)) == reads, fuzz::PrintHex("text", text));
  FUZZ_CHECK(mysql::ReadsDiagnostics("/* note */" + std::string(text)) == reads, fuzz::PrintHex("text", text));
}

void CheckArea(std::string_view text, uint32_t limit) {
  DiagnosticsArea area;
  area.BeginStatement(true, limit, true);
  const DiagnosticsScope scope(&area);
  uint32_t raised = 0;
  for (size_t at = 0; at < text.size(); at += 7) {
    const std::string_view slice = text.substr(at, 600);
    NoteTruncatedNumberText(slice, NumberTextKind::kInteger);
    raised += IsWholeNumberText(slice, NumberTextKind::kInteger) ? 0 : 1;
  }
  FUZZ_CHECK(area.condition_count() == raised, fuzz::PrintHex("text", text));
  FUZZ_CHECK(area.kept() <= limit && area.kept() == (raised < limit ? raised : limit), fuzz::PrintHex("text", text));
  for (size_t i = 0; i < area.kept(); ++i) {
    FUZZ_CHECK(area.condition(i).length < kConditionMessageBytes, fuzz::PrintHex("text", text));
  }
  area.BeginStatement(false, limit, true);
  FUZZ_CHECK(area.previous_condition_count() == raised && area.statement_count() == 0, fuzz::PrintHex("text", text));
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::fuzz::FuzzInput input(data, size);
  const uint32_t limit = input.Byte() % 80;
  const std::string_view text = input.Rest();
  trelun::CheckNumberForms(text);
  trelun::CheckStatement(text);
  trelun::CheckArea(text, limit);
  return 0;
}
