#pragma once
// The rules a row must meet before a write statement keeps it: NOT NULL
// columns, CHECK constraints and the auto-increment column's value. The
// collecting drivers call them row by row; none writes to a data file.
#include <cstdint>

#include "server/catalog/dictionary/auto_increment.h"
#include "server/sql/statement_rows/row_source.h"

namespace trelun {

struct CExecuteContext;
struct CheckConstraintInfo;
struct ObjectInfo;

// What an INSERT row gives a column slot.
enum class SlotValue : uint8_t {
  kMissing = 0,  // the row names no value for the column
  kNull = 1,     // the NULL constant
  kValue = 2,    // anything else (its NULL-ness is the record builder's)
};

// The session's part in the rules. A row forwarded by an authenticated
// cluster peer was checked where it was first written: the rules let it
// pass, and the peer's auto-increment value is taken.
struct RowRuleSettings {
  uint32_t sql_mode = 0;
  bool trusted_forward = false;
  // INSERT IGNORE: an explicit NULL in a NOT NULL column takes the
  // column's implicit default instead of refusing the row.
  bool ignore_errors = false;
  // A multi-row INSERT or INSERT … SELECT outside strict mode: an explicit
  // NULL in a NOT NULL column takes the column's implicit default with a
  // warning instead of refusing the row, as MySQL does for such statements.
  bool nulls_take_default = false;
};

// NOT NULL for one row; `slots[c - 1]` for column c. An explicit NULL in a
// NOT NULL column is refused (kInsertNotNullFieldIsNull) except in the
// auto-increment column of an INSERT, where it asks for a value, and in an
// INSERT whose settings let NULLs take the implicit default (a warning). On INSERT
// a missing column without a default is refused in strict mode
// (kFieldHasNoDefault); otherwise it takes its type's implicit default and
// the statement notes kFieldHasNoDefault as a warning. Generated columns
// are never assigned. A refusal names the column in the context's message.
[[nodiscard]] int32_t CheckNotNullColumns(CExecuteContext& context, const ObjectInfo& table, const SlotValue* slots,
                                          uint32_t slot_count, bool insert, const RowRuleSettings& settings);

// Whether an INSERT row's slot takes its column's implicit default: a NOT
// NULL column without a default that the row leaves out, when the mode is
// not strict (strict mode refuses the row, above), or that INSERT IGNORE
// gives NULL or whose settings let NULLs take the default (the
// auto-increment column excepted: NULL asks it for a value).
bool TakesImplicitDefault(const ObjectInfo& table, uint32_t slot, SlotValue given, const RowRuleSettings& settings);

// A CHECK constraint's condition over one row: true, false or unknown.
enum class CheckVerdict : uint8_t { kTrue, kFalse, kUnknown };

// Evaluates stored CHECK conditions; the query layer supplies it.
class ICheckEvaluator {
 public:
  virtual ~ICheckEvaluator() = default;
  [[nodiscard]] virtual int32_t Evaluate(CExecuteContext& context, const CheckConstraintInfo& check,
                                         const RowSource& row, CheckVerdict* verdict) = 0;
};

// Every CHECK constraint of the table over the row, in list order: a false
// one refuses the row (kCheckConstraintViolated, its name in the context's
// message); an unknown one passes, as SQL wants. Evaluated whatever
// FOREIGN_KEY_CHECKS says. A table with checks and no evaluator is refused
// (kNullArgument): an unchecked row would be taken for a checked one.
[[nodiscard]] int32_t CheckTableConstraints(CExecuteContext& context, const ObjectInfo& table, const RowSource& row,
                                            ICheckEvaluator* evaluator, const RowRuleSettings& settings);

// The auto-increment values of one statement's rows. Holds the table's
// counter lock for its lifetime, so a statement's generated values are
// consecutive on the grid and never shared with another session.
class AutoIncrementRun {
 public:
  // `supplied_next`: the value a trusted forwarded row brings for its
  // first generated value (0 none).
  AutoIncrementRun(ObjectInfo& table, const AutoIncrementSettings& settings, const RowRuleSettings& rules,
                   uint64_t supplied_next);
  ~AutoIncrementRun();
  AutoIncrementRun(const AutoIncrementRun&) = delete;
  AutoIncrementRun& operator=(const AutoIncrementRun&) = delete;

  // Fixes one row's value. A missing value, NULL and 0 (unless
  // NO_AUTO_VALUE_ON_ZERO) take the counter's next value; any other value
  // is kept and moves the counter past it (a negative value of a signed
  // column, in two's complement, leaves it). kAutoIncrementInvalid once the
  // counter is exhausted.
  [[nodiscard]] int32_t Assign(SlotValue given, uint64_t value, uint64_t* stored);

  // LAST_INSERT_ID's value: the first value generated (0 none).
  uint64_t first_generated() const { return m_firstGenerated; }
  bool generated() const { return m_generated; }
  // The value of the last row assigned, generated or not (0 none).
  uint64_t last_assigned() const { return m_lastAssigned; }
  // The highest value assigned, generated or not (0 none): the counter
  // stays past it, whatever order the rows came in.
  uint64_t highest_assigned() const { return m_highestAssigned; }

 private:
  void NoteAssigned(uint64_t value);

  ObjectInfo& m_table;
  AutoIncrementSettings m_settings;
  bool m_keepZero;
  uint64_t m_supplied;
  bool m_generated = false;
  uint64_t m_firstGenerated = 0;
  uint64_t m_lastAssigned = 0;
  uint64_t m_highestAssigned = 0;
  bool m_assigned = false;
};

}  // namespace trelun
