#pragma once
// The conditions a session's last statement raised (notes, warnings and its
// error), as a MySQL client reads them: their count in the OK and EOF
// packets, the rows of SHOW WARNINGS and SHOW ERRORS, @@warning_count and
// @@error_count.
//
// Each statement begins by clearing the area, except the statements that
// read it (SHOW WARNINGS, SHOW ERRORS); the counts of the statement before
// stay readable through the previous-statement figures, which is what
// @@warning_count answers. The area keeps at most its limit of conditions
// (max_error_count) but counts every one raised.
//
// Code deep in the evaluator and the value conversions reaches the area of
// the statement its thread runs through CurrentDiagnostics(), which a
// DiagnosticsScope sets for the statement's life; outside one, conditions
// are dropped. The area belongs to its session's thread.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace trelun {

enum class ConditionLevel : uint8_t { kNote = 1, kWarning = 2, kError = 3 };

inline constexpr size_t kConditionMessageBytes = 512;
inline constexpr uint32_t kDefaultMaxErrorCount = 64;
inline constexpr uint32_t kLargestMaxErrorCount = 65535;

struct Condition {
  ConditionLevel level = ConditionLevel::kWarning;
  // The MySQL error number the client sees.
  uint16_t code = 0;
  uint16_t length = 0;
  char message[kConditionMessageBytes] = {};

  std::string_view Message() const { return std::string_view(message, length); }
};

// "Note", "Warning" or "Error".
std::string_view ConditionLevelName(ConditionLevel level);

class DiagnosticsArea {
 public:
  // A statement begins: the present figures become the previous ones; the
  // conditions go when `clears`. `limit` conditions are kept from now on;
  // notes are dropped unless `keep_notes` (sql_notes).
  void BeginStatement(bool clears, uint32_t limit, bool keep_notes);
  // A condition raised; the message is cut to its room.
  void Add(ConditionLevel level, uint16_t code, std::string_view message);
  // Every condition and every error raised since the last clearing, also
  // those past the limit.
  uint32_t condition_count() const { return raised_; }
  uint32_t error_count() const { return errors_; }
  // Those the running (or last) statement raised: what its OK or EOF
  // packet counts. A statement that reads the area raises none itself.
  uint32_t statement_count() const { return statement_raised_; }
  // The figures as the current statement began.
  uint32_t previous_condition_count() const { return previous_raised_; }
  uint32_t previous_error_count() const { return previous_errors_; }
  // The kept conditions, oldest first.
  size_t kept() const { return kept_.size(); }
  const Condition& condition(size_t index) const { return kept_[index]; }
  // Forgets everything (a reset of the session).
  void Reset();
  // Takes in what `later` raised since it was cleared, as if raised here:
  // its kept conditions while this area has room, its figures whole (one
  // statement answered as the sum of several run for it).
  void Append(const DiagnosticsArea& later);

  // While on, a text cut where a number was read fails the statement
  // instead of warning (a changing statement in strict mode): the area keeps
  // the first such message, what follows "Truncated incorrect ".
  bool truncation_fails() const { return truncation_fails_; }
  // Off also turns off the failure on a division by zero: IGNORE makes
  // every such failure a warning again.
  void SetTruncationFails(bool on) {
    truncation_fails_ = on;
    truncation_length_ = 0;
    if (!on) SetDivisionFails(false);
  }
  // While on, a division by zero fails the statement instead of warning (a
  // changing statement in strict mode with ERROR_FOR_DIVISION_BY_ZERO).
  bool division_fails() const { return division_fails_; }
  void SetDivisionFails(bool on) {
    division_fails_ = on;
    division_seen_ = false;
  }
  void KeepDivisionByZero() { division_seen_ = true; }
  bool division_seen() const { return division_seen_; }
  void KeepTruncation(std::string_view message);
  std::string_view truncation() const { return std::string_view(truncation_, truncation_length_); }

 private:
  std::vector<Condition> kept_;
  uint32_t raised_ = 0;
  uint32_t errors_ = 0;
  uint32_t statement_raised_ = 0;
  uint32_t previous_raised_ = 0;
  uint32_t previous_errors_ = 0;
  uint32_t limit_ = kDefaultMaxErrorCount;
  bool keep_notes_ = true;
  bool truncation_fails_ = false;
  bool division_fails_ = false;
  bool division_seen_ = false;
  uint16_t truncation_length_ = 0;
  char truncation_[kConditionMessageBytes] = {};
};

// Makes a text cut where a number was read an error of the statement for
// the scope's life, when `on` and the thread runs a statement; the message
// kept is the statement's error (empty: none was cut).
// With `division`, a division by zero fails it too.
class TruncationFailsScope {
 public:
  explicit TruncationFailsScope(bool on, bool division = false);
  ~TruncationFailsScope();
  TruncationFailsScope(const TruncationFailsScope&) = delete;
  TruncationFailsScope& operator=(const TruncationFailsScope&) = delete;
  std::string_view Message() const;
  // Whether a division by zero was met while it failed the statement.
  bool DividedByZero() const;

 private:
  DiagnosticsArea* area_;
};

// The area of the statement this thread runs; null outside one.
DiagnosticsArea* CurrentDiagnostics();

// Makes `area` the thread's current area for its life, then restores the
// one before (statements run inside statements: triggers, routines).
class DiagnosticsScope {
 public:
  explicit DiagnosticsScope(DiagnosticsArea* area);
  ~DiagnosticsScope();
  DiagnosticsScope(const DiagnosticsScope&) = delete;
  DiagnosticsScope& operator=(const DiagnosticsScope&) = delete;

 private:
  DiagnosticsArea* previous_;
};

// Formats and adds a condition to the current area; nothing outside one.
void RaiseCondition(ConditionLevel level, uint16_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The text of a value as a condition's message quotes it: at most `limit`
// bytes, cut before a NUL.
std::string_view QuotedValueText(const char* text, size_t length, size_t limit = 64);

}  // namespace trelun
