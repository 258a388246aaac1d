/*
 * Collects the conditions of a statement in an area that code on the same thread reaches through a
 * thread-local pointer. DiagnosticsScope sets the pointer and later puts the former one back, so
 * nested scopes must end in reverse order. RaiseCondition formats a message and hands it to Add,
 * which counts it before looking for room. TruncationFailsScope works on the area that was current
 * when it began, even if another becomes current meanwhile.
 */
#include "core/common/diagnostics_area.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace trelun {
namespace {

thread_local DiagnosticsArea* current_area = nullptr;

}  // namespace

std::string_view ConditionLevelName(ConditionLevel level) {
  switch (level) {
    case ConditionLevel::kNote: return "Note";
    case ConditionLevel::kWarning: return "Warning";
    case ConditionLevel::kError: return "Error";
  }
  return "Warning";
}

void DiagnosticsArea::BeginStatement(bool clears, uint32_t limit, bool keep_notes) {
  // The figures are saved before the clearing below, which would otherwise leave zeros as the
  // previous ones.
  previous_raised_ = raised_;
  previous_errors_ = errors_;
  limit_ = limit < kLargestMaxErrorCount ? limit : kLargestMaxErrorCount;
  keep_notes_ = keep_notes;
  // This count restarts even when the conditions stay, so a statement that only reads them reports
  // 0 of its own.
  statement_raised_ = 0;
  if (!clears) return;
  kept_.clear();
  raised_ = 0;
  errors_ = 0;
}

void DiagnosticsArea::Add(ConditionLevel level, uint16_t code, std::string_view message) {
  if (level == ConditionLevel::kNote && !keep_notes_) return;
  ++raised_;
  ++statement_raised_;
  if (level == ConditionLevel::kError) ++errors_;
  // With a limit of 2, three warnings leave raised_ at 3 and two conditions kept; a limit of 0
  // counts without keeping.
  if (kept_.size() >= limit_) return;
  Condition& condition = kept_.emplace_back();
  condition.level = level;
  condition.code = code;
  // A message of 512 bytes or more is cut to 511, so the zeroed last byte still ends it.
  const size_t length = message.size() < kConditionMessageBytes ? message.size() : kConditionMessageBytes - 1;
  std::memcpy(condition.message, message.data(), length);
  condition.length = static_cast<uint16_t>(length);
}

void DiagnosticsArea::Append(const DiagnosticsArea& later) {
  for (const Condition& condition : later.kept_) {
    if (kept_.size() >= limit_) break;
    kept_.push_back(condition);
  }
  raised_ += later.raised_;
  statement_raised_ += later.raised_;
  errors_ += later.errors_;
}

void DiagnosticsArea::Reset() {
  kept_.clear();
  kept_.shrink_to_fit();
  raised_ = errors_ = statement_raised_ = previous_raised_ = previous_errors_ = 0;
}

void DiagnosticsArea::KeepTruncation(std::string_view message) {
  // Length 0 stands for nothing kept yet, so an empty message does not block a later one.
  if (truncation_length_ != 0) return;
  truncation_length_ = static_cast<uint16_t>(std::min(message.size(), sizeof truncation_ - 1));
  std::memcpy(truncation_, message.data(), truncation_length_);
}

DiagnosticsArea* CurrentDiagnostics() { return current_area; }

TruncationFailsScope::TruncationFailsScope(bool on, bool division) : area_(on ? current_area : nullptr) {
  if (area_ == nullptr) return;
  area_->SetTruncationFails(true);
  area_->SetDivisionFails(division);
}

TruncationFailsScope::~TruncationFailsScope() {
  // Switching off also erases the kept message and the division flag, so Message and DividedByZero
  // must be read while the scope lives.
  if (area_ != nullptr) area_->SetTruncationFails(false);
}

bool TruncationFailsScope::DividedByZero() const { return area_ != nullptr && area_->division_seen(); }

std::string_view TruncationFailsScope::Message() const {
  return area_ != nullptr ? area_->truncation() : std::string_view();
}

DiagnosticsScope::DiagnosticsScope(DiagnosticsArea* area) : previous_(current_area) { current_area = area; }

DiagnosticsScope::~DiagnosticsScope() { current_area = previous_; }

void RaiseCondition(ConditionLevel level, uint16_t code, const char* format, ...) {
  DiagnosticsArea* area = current_area;
  if (area == nullptr) return;
  char message[kConditionMessageBytes];
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  if (written < 0) return;
  // vsnprintf returns the uncut length: for 600, the buffer holds 511 bytes and a NUL.
  const size_t length = static_cast<size_t>(written) < sizeof message ? static_cast<size_t>(written) : sizeof message - 1;
  area->Add(level, code, std::string_view(message, length));
}

std::string_view QuotedValueText(const char* text, size_t length, size_t limit) {
  if (text == nullptr) return {};
  const void* nul = std::memchr(text, '\0', length);
  // The result is a view into text, valid only as long as those bytes are.
  if (nul != nullptr) length = static_cast<size_t>(static_cast<const char*>(nul) - text);
  return std::string_view(text, length < limit ? length : limit);
}

}  // namespace trelun
