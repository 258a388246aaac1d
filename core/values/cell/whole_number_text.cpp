#include "core/values/cell/whole_number_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "core/common/diagnostics_area.h"

namespace trelun {
namespace {

inline constexpr uint16_t kTruncatedWrongValue = 1292;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits from `at` on; how many.
size_t SkipDigits(std::string_view text, size_t& at) {
  const size_t start = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at - start;
}

std::string_view BeforeNul(std::string_view text) {
  const size_t nul = text.find('\0');
  return nul == std::string_view::npos ? text : text.substr(0, nul);
}

}  // namespace

bool IsWholeNumberText(std::string_view text, NumberTextKind kind) {
  text = BeforeNul(text);
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  size_t digits = SkipDigits(text, at);
  if (kind != NumberTextKind::kInteger && at < text.size() && text[at] == '.') {
    ++at;
    digits += SkipDigits(text, at);
  }
  if (digits == 0) return false;
  if (kind == NumberTextKind::kDouble && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (SkipDigits(text, at) == 0) return false;
  }
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at == text.size();
}

bool StartsWithNumber(std::string_view text) {
  text = BeforeNul(text);
  size_t at = 0;
  while (at < text.size() && IsBlank(text[at])) ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  if (at < text.size() && text[at] == '.') ++at;
  return at < text.size() && IsDigit(text[at]);
}

const char* NumberTextKindName(NumberTextKind kind) {
  switch (kind) {
    case NumberTextKind::kInteger: return "INTEGER";
    case NumberTextKind::kDecimal: return "DECIMAL";
    case NumberTextKind::kDouble: return "DOUBLE";
  }
  return "DOUBLE";
}

void NoteTruncatedNumberText(std::string_view text, NumberTextKind kind) {
  DiagnosticsArea* area = CurrentDiagnostics();
  if (area == nullptr || IsWholeNumberText(text, kind)) return;
  const std::string_view shown = QuotedValueText(text.data(), text.size(), kConditionMessageBytes / 2);
  char argument[kConditionMessageBytes];
  const int length = std::snprintf(argument, sizeof argument, "%s value: '%.*s'", NumberTextKindName(kind),
                                   static_cast<int>(shown.size()), shown.data());
  const std::string_view message(argument, length > 0 ? std::min<size_t>(static_cast<size_t>(length), sizeof argument - 1) : 0);
  // A changing statement in strict mode fails on it, as MySQL's does.
  if (area->truncation_fails()) {
    area->KeepTruncation(message);
    return;
  }
  RaiseCondition(ConditionLevel::kWarning, kTruncatedWrongValue, "Truncated incorrect %.*s",
                 static_cast<int>(message.size()), message.data());
}

}  // namespace trelun
