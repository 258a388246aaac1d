/*
 * Turns a row's cells into a stored record in two passes: the first fits the values and computes
 * the length, the second writes into a buffer requested for that length. Fresh rows go through
 * EvaluateRowValues, RecordSizeOf and BuildFromValues; updates go through PrepareUpdateValues and
 * then RebuildWithValues, directly or by way of BuildUpdatedRecord. RecordFrame writes for both
 * paths, so sizing and writing have to agree on head size, entry sizes and offset width. The
 * builders share the statement's RecordBuildContext by reference, and fitting a value leaves its
 * warning and message text there. A build reads out.head_kind to size the head, so the caller sets
 * it beforehand.
 */
#include "server/storage/records/record_builder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/encoding/column_type_fit.h"
#include "core/memory/unaligned.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/member_column_fit.h"
#include "core/values/conversions/temporal_number.h"
#include "core/values/conversions/value_conversions.h"
#include "server/storage/records/column_text_refusal.h"
#include "server/storage/records/column_text_fit.h"
#include "server/storage/records/integer_column_rounding.h"
#include "server/storage/records/json_column_value.h"
#include "server/storage/records/record_columns.h"
#include "server/storage/records/stored_record_entries.h"
#include "server/storage/records/stored_record_reader.h"
#include "server/storage/records/zero_date_fit.h"

namespace trelun {

namespace {

constexpr uint16_t kDataTruncatedNumber = 1265;
constexpr uint16_t kCannotBeNullNumber = 1048;

// The frame of a record being written: prefix, directory and head first,
// then each slot's entry, the group offsets filled in as groups begin.
class RecordFrame {
 public:
  [[nodiscard]] int32_t Begin(RecordBuildContext& context, uint32_t expected, RecordDescriptor& out) {
    m_groups = GroupCountOfSlots(context.columns.columnCount);
    uint32_t size = expected;
    uint8_t* buffer = nullptr;
    // The size is tested again after the call, and that size rather than `expected` is handed to
    // the output as its room.
    if (context.buffers == nullptr || context.buffers->GetRecordBuffer(size, buffer) != kOk || buffer == nullptr ||
        size < expected) {
      return kOutOfMemory;
    }
    m_out = RecordOutput{buffer, size, 0};
    out.record = buffer;
    out.length = 0;
    // The offset width follows from the expected length, because the directory is claimed before
    // any entry is written and the final length is still unknown. A record that ends up shorter
    // keeps this width, and the prefix stores the same code, so directory and prefix agree.
    m_code = WidthCodeForLength(expected);
    m_width = OffsetBytesOfCode(m_code);
    const StoredRecordPrefix prefix{static_cast<uint8_t>(m_groups), m_code};
    if (!m_out.AppendBytes(&prefix, sizeof prefix) || m_out.Claim(m_groups * m_width) == nullptr) {
      return kOutOfMemory;
    }
    return kOk;
  }

  // A head of `size` bytes: the first bytes of `from` (zeros where it has
  // none).
  [[nodiscard]] int32_t WriteHead(uint32_t size, RecordView from) {
    // The old head may be shorter or longer than the new one, as a rebuild can change the head
    // kind; the copy stops at the smaller of the two sizes.
    uint8_t* head = m_out.Claim(size);
    if (head == nullptr) return kOutOfMemory;
    if (from.bytes != nullptr) std::memcpy(head, from.bytes, from.length < size ? from.length : size);
    return kOk;
  }

  // Must run before the slot's entry is appended, because it stores the current output length as
  // the start of the group. Slots inside a group write nothing. With two-byte offsets, slot 2 *
  // kColumnsPerGroup begins group 2, whose offset goes to kRecordPrefixSize + 4.
  void StartSlot(uint32_t slot) {
    if (slot % kColumnsPerGroup != 0) return;
    const size_t at = kRecordPrefixSize + static_cast<size_t>(slot / kColumnsPerGroup) * m_width;
    if (m_width == 1) {
      m_out.buffer[at] = static_cast<uint8_t>(m_out.length);
    } else if (m_width == 2) {
      StoreUnaligned(m_out.buffer, at, static_cast<uint16_t>(m_out.length));
    } else {
      StoreUnaligned(m_out.buffer, at, static_cast<int32_t>(m_out.length));
    }
  }

  RecordOutput& output() { return m_out; }

 private:
  RecordOutput m_out;
  uint32_t m_groups = 0;
  uint32_t m_width = 0;
  uint8_t m_code = 0;
};

ColumnTextTarget ColumnTextTargetOf(const RecordBuildContext& context, const EntryColumn& column) {
  ColumnTextTarget target;
  target.column_type = column.type;
  target.bit_column = column.definition != nullptr && column.definition->m_nMySQLType == kMySqlTypeBit;
  target.year_column = column.definition != nullptr && column.definition->m_nMySQLType == kMySqlTypeYear;
  // The name points into the column's field, so the target must not outlive the table's column
  // slots.
  target.column_name = column.field != nullptr ? column.field->m_sFieldName : nullptr;
  target.name_size = column.field != nullptr ? sizeof column.field->m_sFieldName : 0;
  target.row_number = context.row_number;
  target.strict = context.strict;
  target.no_zero_date = context.no_zero_date;
  target.no_zero_in_date = context.no_zero_in_date;
  target.client_charset = context.client_charset;
  return target;
}

// A refusal's message names the column; a value that does not fit it
// (too long, no member of an ENUM or SET) names the row too, as MySQL does.
void NameColumnInMessage(RecordBuildContext& context, const EntryColumn& column, int32_t code) {
  if (context.message_text == nullptr || context.message_size == 0) return;
  const char* name = column.field != nullptr ? column.field->m_sFieldName : "";
  if (code == kDataTooLongForColumn || code == kDataTruncated) {
    NameColumnAndRow(ColumnTextTargetOf(context, column), context.message_text, context.message_size);
    return;
  }
  std::snprintf(context.message_text, context.message_size, "%.*s", kFieldNameSize, name);
}

// The conversion to the column's type; a text a date column reads as no
// date (NULL) is refused, or warned about and stored as the zero date, as
// MySQL does; the zero date and zero months and days then meet the SQL
// mode (zero_date_fit.h).
[[nodiscard]] int32_t ConvertDateTextChecked(RecordBuildContext& context, const EntryColumn& column,
                                             ValueCell& value) {
  // Taken before the conversion, which may change the cell's type. Text that cannot be read as a
  // date comes back as a NULL cell with kOk, and this flag is what tells that case from other
  // values.
  const bool date_text = value.type == ValueType::Varchar && IsDateColumn(column.type);
  // The text as it was: the conversion replaces the cell.
  char text[kConditionMessageBytes / 2];
  size_t length = 0;
  if (date_text) {
    const std::string_view before = TextBeforeNul(value);
    // The cut affects the copy kept for messages; the conversion below still works on the whole
    // cell.
    length = before.size() < sizeof text ? before.size() : sizeof text;
    if (length > 0) std::memcpy(text, before.data(), length);
  }
  const int32_t code = ConvertValueToFieldType(context.pool, column.type, false, column.definition, value);
  if (code != kOk) return code;
  const ColumnTextTarget target = ColumnTextTargetOf(context, column);
  if (date_text && value.type == ValueType::Null) {
    const int32_t refused =
        RefuseDateText(target, std::string_view(text, length), context.message_text, context.message_size);
    // kOk from the refusal means the text was let through, so the NULL left by the conversion
    // gives way to the zero date instead of being stored.
    if (refused == kOk) (void)SetZeroDate(column.type, value);
    return refused;
  }
  // This runs for other column types and values too; their text is then empty, because the copy is
  // made for date texts alone.
  return FitZeroDate(target, std::string_view(text, length), value, context.message_text, context.message_size);
}

// A number stored into a date or time column is read as MySQL reads it,
// by its digits: YYYYMMDD[hhmmss] for a date, [D]hhmmss for a time
// (20200101 is 2020-01-01, 123456 is 12:34:56), never as a count of days.
// Its text then takes the date text's way, refusals and warnings too.
[[nodiscard]] int32_t TakeNumberAsDateDigits(RecordBuildContext& context, const EntryColumn& column,
                                             ValueCell& value) {
  if (!IsDateColumn(column.type)) return kOk;
  if (value.type != ValueType::Int && value.type != ValueType::Bigint && value.type != ValueType::Decimal &&
      value.type != ValueType::Double) {
    return kOk;
  }
  if (context.pool == nullptr) return kNullArgument;
  if (value.type == ValueType::Decimal) {
    // A decimal becomes a double first so that the whole-number test below covers it as well:
    // decimal 20200102.0 becomes the double 20200102, then a bigint, then the text 20200102.
    if (int32_t code = ChangeValueType(value, context.pool, ValueType::Double, false, false); code != kOk) return code;
  }
  if (value.type == ValueType::Double) {
    // A whole number keeps its digits (20200102.0 is 20200102); any other
    // reads as its text.
    const double number = value.Double();
    // The range is tested before the cast because casting a double outside the range of int64_t is
    // undefined; 9.2e18 lies just under the largest int64_t, about 9.22e18. NaN fails the
    // comparisons, and 20200102.5 fails the equality since the cast drops its fraction, so both
    // stay doubles.
    if (number >= -9.2e18 && number <= 9.2e18 && number == static_cast<double>(static_cast<int64_t>(number))) {
      ReplaceValue(value, BigintCell(static_cast<int64_t>(number)));
    }
  }
  return ChangeValueType(value, context.pool, ValueType::Varchar, false, false);
}

// A text cut to its column's length outside strict mode warns as MySQL
// does.
void NoteTextCut(const RecordBuildContext& context, const EntryColumn& column) {
  const char* name = column.field != nullptr ? column.field->m_sFieldName : "";
  RaiseCondition(ConditionLevel::kWarning, kDataTruncatedNumber, "Data truncated for column '%.*s' at row %u",
                 kFieldNameSize, name, static_cast<unsigned>(context.row_number));
}

}  // namespace

// `slot` must be below columnCount, as it indexes the fields directly. The slot is a position in
// that array, while the type and definition are looked up by column number, and the two need not
// be equal. The result points into `columns` and must not outlive it.
EntryColumn EntryColumnOfSlot(const ObjectColumns& columns, uint32_t slot) {
  EntryColumn column;
  column.number = ColumnNumberOfSlot(columns, slot);
  column.type = ColumnTypeOf(columns, column.number);
  column.field = &columns.fields[slot];
  column.definition = ColumnDefinitionOf(columns, column.number);
  return column;
}

int32_t FitValueToSlot(RecordBuildContext& context, uint32_t slot, ValueCell& value) {
  // NULL passes even for a NOT NULL column; that check belongs to RefuseNullForNotNull, which the
  // update path calls right after this function.
  if (IsAbsentValue(value)) return kOk;
  const EntryColumn column = EntryColumnOfSlot(context.columns, slot);
  int32_t code = kOk;
  // JSON values skip the number, date and range steps of the other branch. A failure other than
  // kInvalidJsonColumnValue falls through to the end of the function, where the column is named.
  if (column.type == ValueType::Json) {
    if (context.pool == nullptr) return kNullArgument;
    const char* name = column.field != nullptr ? column.field->m_sFieldName : "";
    code = FitJsonColumnValue(*context.pool, name, column.field != nullptr ? sizeof column.field->m_sFieldName : 0,
                              value, context.message_text, context.message_size);
    // The refusal's message already names the column.
    if (code == kInvalidJsonColumnValue) return code;
  } else {
    // A refusal's message names the value, the column and the row itself.
    const ColumnTextTarget target = ColumnTextTargetOf(context, column);
    code = CheckNumberTextForColumn(target, value, context.message_text, context.message_size);
    if (code != kOk) return code;
    if (column.definition != nullptr) {
      switch (FitValueToMemberColumn(*column.definition, column.type, context.strict, value)) {
        case MemberFit::kFits:
          break;
        case MemberFit::kReplaced:
          context.warning = kDataTruncated;
          NoteTextCut(context, column);
          break;
        case MemberFit::kRefused:
          NameColumnInMessage(context, column, kDataTruncated);
          return kDataTruncated;
      }
    }
    // From here on the order matters, since each step may change the cell that the next one tests.
    // A temporal value is offered for conversion to a number first, so that the year, rounding and
    // range steps can work on that number.
    TakeTemporalAsNumber(column.type, value);
    code = FitYearValue(target, value, context.message_text, context.message_size);
    if (code != kOk) return code;
    // Rounding comes before the range test so that the test sees the number that will be stored. A
    // fraction just inside the limit could otherwise pass and then round to a value outside it.
    RoundForIntegerColumn(column.type, target.bit_column, value);
    const bool is_unsigned = column.definition != nullptr && column.definition->m_bUnsigned != 0;
    code = FitIntegerRange(target, is_unsigned, value, context.message_text, context.message_size);
    if (code != kOk) return code;
    // Has to precede the date conversion, which recognises date input by its Varchar type; a
    // number left as it is would miss the checks made there for date texts.
    code = TakeNumberAsDateDigits(context, column, value);
    if (code != kOk) return code;
    code = ConvertDateTextChecked(context, column, value);
    // This refusal has already written its full message. Any other conversion failure skips the
    // steps below through their kOk tests and gets the column's name at the end.
    if (code == kIncorrectColumnDateValue) return code;
    if (code == kOk && column.definition != nullptr) {
      code = FitDecimalRange(target, column.definition->m_nLength, column.definition->m_nScale, value,
                             context.message_text, context.message_size);
      if (code != kOk) return code;
    }
  }
  const uint32_t characters = DeclaredCharacters(column.type, *column.field, column.definition);
  // Binary columns, and columns without a definition, skip the character set step, but their
  // values still meet the length step that follows.
  if (code == kOk && column.definition != nullptr && column.definition->m_bBinary == 0) {
    // A refusal's message names the value, the column and the row itself.
    code = FitTextToCharset(ColumnTextTargetOf(context, column), column.definition->m_nCharset, characters, value,
                            context.pool, context.message_text, context.message_size);
    if (code == kIncorrectColumnValue) return code;
  }
  if (code == kOk) {
    int32_t cut = 0;
    code = FitTextToColumn(value, characters, context.strict, &cut, context.pool);
    // A cut is reported apart from the code, so a shortened value can be accepted with kOk and
    // leave a warning behind. context.warning keeps just the latest one, while the raised
    // condition also carries the column and row.
    if (cut != 0) {
      context.warning = cut;
      NoteTextCut(context, column);
    }
  }
  // The steps that write their own detailed refusal have returned by now, because this call would
  // overwrite their text.
  if (code != kOk) NameColumnInMessage(context, column, code);
  return code;
}

bool SetImplicitDefault(ValueType column_type, ValueCell& cell) {
  switch (column_type) {
    case ValueType::Int:
    case ValueType::Bigint:
    case ValueType::TinyInt:
    case ValueType::SmallInt:
    case ValueType::Double:
    case ValueType::Decimal:
      // One integer zero serves all numeric types, so the cell does not yet have the type of a
      // DOUBLE or DECIMAL column. The caller has to fit it afterwards, as RefuseNullForNotNull
      // does.
      ReplaceValue(cell, IntCell(0));
      return true;
    case ValueType::Char:
    case ValueType::Varchar:
    case ValueType::Clob:
      ReplaceValue(cell, BytesCell(ValueType::Varchar, "", 1));
      return true;
    case ValueType::Enum:  // its first member
      ReplaceValue(cell, IntCell(1));
      return true;
    case ValueType::Set:  // no member
      ReplaceValue(cell, BigintCell(0));
      return true;
    case ValueType::Time:
      ReplaceValue(cell, TimeCell(TimeParts{0, 0, 0, 0}));
      return true;
    default:
      // The result of SetZeroDate decides for the remaining types: false tells the caller that
      // there is no default, and RefuseNullForNotNull then refuses the NULL even outside strict
      // mode.
      return SetZeroDate(column_type, cell);
  }
}

int32_t RefuseNullForNotNull(RecordBuildContext& context, uint32_t slot, ValueCell& value) {
  if (!IsAbsentValue(value)) return kOk;
  const EntryColumn column = EntryColumnOfSlot(context.columns, slot);
  // NULL is kept for a nullable column and also for one whose expression flag is set, whatever its
  // nullability.
  if (column.field == nullptr || column.field->m_bNullable != 0 || column.field->m_bExpression != 0) return kOk;
  // Outside strict mode (and under IGNORE) the column takes its type's
  // implicit default with a warning, as MySQL stores it.
  if (!context.strict && SetImplicitDefault(column.type, value)) {
    RaiseCondition(ConditionLevel::kWarning, kCannotBeNullNumber, "Column '%.*s' cannot be null",
                   static_cast<int>(strnlen(column.field->m_sFieldName, sizeof column.field->m_sFieldName)),
                   column.field->m_sFieldName);
    // The default takes the same way as an assigned value, so a zero date still meets the
    // session's zero-date modes and may be refused here. FitValueToSlot does not call back into
    // this function, so there is no recursion.
    return FitValueToSlot(context, slot, value);
  }
  NameColumnInMessage(context, column, kInsertNotNullFieldIsNull);
  return kInsertNotNullFieldIsNull;
}

// ---- Fresh rows ----

int32_t CInsertRecordBuilder::EvaluateRowValues(const ColumnAssignment* const* assignments, ValueCell* cells) {
  for (uint32_t slot = 0; slot < m_context.columns.columnCount; ++slot) {
    // Resetting a cell releases what it may own, so `cells` must hold valid cells on entry and can
    // be reused from one row to the next.
    SetValueNull(cells[slot]);
    if (assignments[slot] == nullptr) continue;
    if (m_context.evaluator == nullptr) return kNullArgument;
    // A fresh row has no previous version, hence the empty record view.
    int32_t code = m_context.evaluator->EvaluateAssignment(*assignments[slot], RecordView{}, cells[slot]);
    if (code == kOk) code = FitValueToSlot(m_context, slot, cells[slot]);
    // The cells filled so far are kept on failure and the later ones are left untouched; nothing
    // is released here.
    if (code != kOk) return code;
  }
  return kOk;
}

int32_t CInsertRecordBuilder::RecordSizeOf(const ValueCell* cells, uint8_t head_kind, uint32_t* length) const {
  // The sum is kept in 64 bits so that large entries cannot wrap it before the INT32_MAX test.
  uint64_t total = kRecordPrefixSize + FreshRecordHeadSize(head_kind);
  for (uint32_t slot = 0; slot < m_context.columns.columnCount; ++slot) {
    uint32_t entry = 0;
    if (const int32_t code = EntrySizeOf(EntryColumnOfSlot(m_context.columns, slot), cells[slot], &entry);
        code != kOk) {
      return code;
    }
    total += entry;
  }
  // Offsets come last because their width depends on the record's length. Begin derives the width
  // again from this total, and both must arrive at the same one: three groups take 6 bytes at
  // width two but 12 at width four.
  total = AddGroupOffsets(total, GroupCountOfSlots(m_context.columns.columnCount));
  if (total > INT32_MAX) return kInvalidData;
  *length = static_cast<uint32_t>(total);
  return kOk;
}

int64_t CInsertRecordBuilder::GetRecordSize(const ValueCell* cells, uint8_t head_kind) const {
  uint32_t length = 0;
  return RecordSizeOf(cells, head_kind, &length) == kOk ? length : -1;
}

// `cells` and out.head_kind must be the ones the size was computed from. A difference in either
// shows up as a length other than `expected`.
int32_t CInsertRecordBuilder::BuildFromValues(const ValueCell* cells, uint32_t expected, RecordDescriptor& out) {
  RecordFrame frame;
  if (const int32_t code = frame.Begin(m_context, expected, out); code != kOk) return code;
  if (const int32_t code = frame.WriteHead(FreshRecordHeadSize(out.head_kind), RecordView{}); code != kOk) {
    return code;
  }
  for (uint32_t slot = 0; slot < m_context.columns.columnCount; ++slot) {
    frame.StartSlot(slot);
    const int32_t code = AppendFieldEntry(frame.output(), EntryColumnOfSlot(m_context.columns, slot), cells[slot]);
    if (code != kOk) return code;
  }
  // Begin set the length to 0, so a build that fails after that point leaves a descriptor of
  // length 0 even though its record pointer is set.
  out.length = frame.output().length;
  return out.length == expected ? kOk : kInvalidData;
}

// ---- Rebuilt rows ----

int32_t RebuiltRecordLength(const ObjectColumns& columns, RecordView previous, uint8_t head_kind,
                            const uint32_t* new_entry_sizes, const bool* changed, uint32_t* length) {
  RecordDirectory directory;
  if (!directory.Read(previous)) return kRecordSectionsInvalid;
  const RecordView old_head = RecordHeadOf(previous);
  // A record without a head is accepted only if it has no groups either; groups without a head
  // mean a damaged record.
  if (old_head.bytes == nullptr && directory.group_count() != 0) return kRecordSectionsInvalid;
  // What remains is the size of the entries alone, since the directory and head are sized anew
  // below. A previous record of 200 bytes with a directory ending at 10 and a 20-byte head leaves
  // 170; an entry growing from 8 to 12 bytes makes that 174.
  int64_t body = static_cast<int64_t>(previous.length) - directory.directory_end() - old_head.length;
  for (uint32_t slot = 0; slot < columns.columnCount; ++slot) {
    if (!changed[slot]) continue;
    const uint8_t* entry = nullptr;
    uint32_t old_size = 0;
    if (const int32_t code = GetFieldEntry(columns, previous, ColumnNumberOfSlot(columns, slot), &entry, &old_size);
        code != kOk) {
      return code;
    }
    // The difference is signed, so an entry that shrinks or disappears lowers the sum.
    body += static_cast<int64_t>(new_entry_sizes[slot]) - old_size;
  }
  const uint64_t total = AddGroupOffsets(static_cast<uint64_t>(body) + kRecordPrefixSize + RebuiltRecordHeadSize(head_kind),
                                         GroupCountOfSlots(columns.columnCount));
  // A negative body wraps when cast to unsigned above, so the body itself is tested here and the
  // wrapped total is not used.
  if (body < 0 || total > INT32_MAX) return kInvalidData;
  *length = static_cast<uint32_t>(total);
  return kOk;
}

namespace {

// The evaluator reads the row's new values while they are in `by_column`.
class AssignedValuesInUse {
 public:
  AssignedValuesInUse(IAssignmentEvaluator* evaluator, const ValueCell* const* by_column) : evaluator_(evaluator) {
    if (evaluator_ != nullptr) evaluator_->UseAssignedValues(by_column);
  }
  // The values array is local to PrepareUpdateValues, so the evaluator has to let go of it on each
  // way out, early error returns included.
  ~AssignedValuesInUse() {
    if (evaluator_ != nullptr) evaluator_->UseAssignedValues(nullptr);
  }
  // A copy would clear the evaluator's pointer when destroyed, while the first object is still in
  // use.
  AssignedValuesInUse(const AssignedValuesInUse&) = delete;
  AssignedValuesInUse& operator=(const AssignedValuesInUse&) = delete;

 private:
  IAssignmentEvaluator* evaluator_;
};

// A later SET item's value `next` for a column an earlier item set in
// `cell`: `next` may lend the earlier value's text, which it replaces, so
// it takes a copy of its own first. kOutOfMemory when the copy fails.
[[nodiscard]] int32_t TakeLaterValue(ValueCell& cell, ValueCell& next) {
  // In SET a = 'x', a = a the second value may point at the text held by the first, which
  // ReplaceValue is about to discard. A value that owns its buffer, or has no text, needs no copy.
  if (ValueCell::HoldsBuffer(next.type) && !next.OwnsBuffer() && next.Text() != nullptr) {
    auto* copy = static_cast<char*>(std::malloc(next.length + 1));
    if (copy == nullptr) return kOutOfMemory;
    std::memcpy(copy, next.Text(), next.length);
    copy[next.length] = '\0';
    next.StoreText(copy);
    next.owner = kOwnsBuffer;
  }
  ReplaceValue(cell, next);
  return kOk;
}

}  // namespace

int32_t CRecordBuilder::PrepareUpdateValues(const ColumnAssignment* const* assignments, RecordView previous,
                                            uint8_t head_kind, ValueCell* cells, bool* changed,
                                            uint32_t* new_length, const uint8_t* order, uint32_t order_count,
                                            const ColumnAssignment* const* order_items) {
  uint32_t sizes[256] = {};  // at most 255 slots
  const uint32_t slots = m_context.columns.columnCount;
  // Changed means assigned here, not different: a slot set to the value it already holds is marked
  // too. ChangesBesides is what compares the outcome with the previous version.
  for (uint32_t slot = 0; slot < slots; ++slot) changed[slot] = assignments[slot] != nullptr;
  // Without an evaluator, only a row with no assignments goes on, so the calls in the loop below
  // cannot reach a null evaluator.
  if (m_context.evaluator == nullptr) {
    for (uint32_t slot = 0; slot < slots; ++slot) {
      if (changed[slot]) return kNullArgument;
    }
  }
  const ValueCell* assigned[256] = {};  // by column number
  // Declared after `assigned` so that it is destroyed first, while the array the evaluator points
  // to still exists.
  const AssignedValuesInUse in_use(m_context.evaluator, assigned);
  const uint32_t count = order != nullptr ? order_count : slots;
  bool evaluated[256] = {};  // by slot
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t slot = order != nullptr ? order[k] : k;
    // An entry of `order` that names a slot outside the table or one without an assignment is
    // passed over, not refused.
    if (slot >= slots || !changed[slot]) continue;
    // A slot can occur twice in `order` with a different item each time. For SET a = 1, a = a + 1
    // the first pass stores 1 and publishes it in `assigned`; the second reads that 1 and leaves 2
    // in the cell.
    const ColumnAssignment* item =
        order != nullptr && order_items != nullptr && order_items[k] != nullptr ? order_items[k] : assignments[slot];
    int32_t code = kOk;
    if (!evaluated[slot]) {
      code = m_context.evaluator->EvaluateAssignment(*item, previous, cells[slot]);
    } else {
      // The slot's earlier value is what this item may read.
      ValueCell next = NullCell();
      code = m_context.evaluator->EvaluateAssignment(*item, previous, next);
      if (code == kOk) code = TakeLaterValue(cells[slot], next);
      if (code != kOk) SetValueNull(next);  // releases what it may own
    }
    evaluated[slot] = true;
    if (code == kOk) code = FitValueToSlot(m_context, slot, cells[slot]);
    if (code == kOk) code = RefuseNullForNotNull(m_context, slot, cells[slot]);
    // Measured after fitting and after a default may have replaced NULL, so the size is that of
    // the entry to be written. When a slot is named again, the later item's size overwrites the
    // earlier one.
    if (code == kOk) code = EntrySizeOf(EntryColumnOfSlot(m_context.columns, slot), cells[slot], &sizes[slot]);
    if (code != kOk) return code;
    // Published once the value has passed its checks, so later assignments read the fitted value,
    // already rounded or cut, and not the raw result.
    assigned[ColumnNumberOfSlot(m_context.columns, slot)] = &cells[slot];
  }
  return RebuiltRecordLength(m_context.columns, previous, head_kind, sizes, changed, new_length);
}

int32_t CRecordBuilder::ChangesBesides(const ValueCell* cells, const bool* changed, const bool* follows,
                                       RecordView previous, uint8_t head_kind, bool* changes) {
  *changes = false;
  bool others[256] = {};  // at most 255 slots
  uint32_t sizes[256] = {};
  bool any = false;
  for (uint32_t slot = 0; slot < m_context.columns.columnCount; ++slot) {
    // With a null `follows`, all assigned slots count as changes of their own.
    others[slot] = changed[slot] && (follows == nullptr || !follows[slot]);
    if (!others[slot]) continue;
    any = true;
    if (const int32_t code = EntrySizeOf(EntryColumnOfSlot(m_context.columns, slot), cells[slot], &sizes[slot]);
        code != kOk) {
      return code;
    }
  }
  // If nothing but following columns was assigned, the answer is already false and no trial record
  // is built.
  if (!any) return kOk;
  uint32_t length = 0;
  if (const int32_t code = RebuiltRecordLength(m_context.columns, previous, head_kind, sizes, others, &length);
      code != kOk) {
    return code;
  }
  RecordDescriptor built;
  if (const int32_t code = RebuildWithValues(cells, others, previous, length, built); code != kOk) return code;
  *changes = built.length != previous.length || std::memcmp(built.record, previous.bytes, previous.length) != 0;
  return kOk;
}

int32_t CRecordBuilder::RebuildWithValues(const ValueCell* cells, const bool* changed, RecordView previous,
                                          uint32_t expected, RecordDescriptor& out) {
  RecordDirectory directory;
  // The previous version is checked before a buffer is requested, so a damaged one leaves `out`
  // untouched.
  if (!directory.Read(previous)) return kRecordSectionsInvalid;
  RecordFrame frame;
  if (const int32_t code = frame.Begin(m_context, expected, out); code != kOk) return code;
  if (const int32_t code = frame.WriteHead(RebuiltRecordHeadSize(out.head_kind), RecordHeadOf(previous));
      code != kOk) {
    return code;
  }
  const ObjectColumns& columns = m_context.columns;
  const uint32_t groups = GroupCountOfSlots(columns.columnCount);
  // Groups are copied whole when none of their columns changes, as long as
  // the previous version has the same groups (the extra JSON column stays
  // in the last one).
  const bool same_groups = directory.group_count() == groups;
  for (uint32_t group = 0; group < groups; ++group) {
    const uint32_t first = group * kColumnsPerGroup;
    // The last group may be partly filled: with kColumnsPerGroup + 2 columns, group 1 ends after
    // two slots.
    const uint32_t end = first + kColumnsPerGroup < columns.columnCount ? first + kColumnsPerGroup
                                                                       : columns.columnCount;
    bool group_changed = false;
    for (uint32_t slot = first; slot < end; ++slot) group_changed = group_changed || changed[slot];
    if (same_groups && !group_changed) {
      GroupSpan span;
      if (!directory.Span(group, &span)) return kRecordSectionsInvalid;
      // The copied bytes stay the same but their position may not, because earlier groups can have
      // grown or shrunk. The group's offset is therefore written anew.
      frame.StartSlot(first);
      if (!frame.output().AppendBytes(previous.bytes + span.begin, span.end - span.begin)) return kOutOfMemory;
      continue;
    }
    for (uint32_t slot = first; slot < end; ++slot) {
      frame.StartSlot(slot);
      if (const int32_t code = AppendSlot(frame.output(), slot, cells, changed, previous); code != kOk) return code;
    }
  }
  out.length = frame.output().length;
  // Unlike a fresh build, a shorter record is accepted here, and its directory keeps the offset
  // width chosen for `expected`.
  return out.length <= expected ? kOk : kInvalidData;
}

int32_t CRecordBuilder::AppendSlot(RecordOutput& output, uint32_t slot, const ValueCell* cells, const bool* changed,
                                   RecordView previous) const {
  const ObjectColumns& columns = m_context.columns;
  if (changed[slot]) return AppendFieldEntry(output, EntryColumnOfSlot(columns, slot), cells[slot]);
  const uint8_t* entry = nullptr;
  uint32_t size = 0;
  // The old entry is found by column number through the previous record's own layout, so this also
  // works when the two versions have different numbers of groups and no group can be copied whole.
  if (const int32_t code = GetFieldEntry(columns, previous, ColumnNumberOfSlot(columns, slot), &entry, &size);
      code != kOk) {
    return code;
  }
  return output.AppendBytes(entry, size) ? kOk : kOutOfMemory;
}

// head.new_length must come from preparing the same cells, and out.head_kind must match the kind
// used there. The length is lowered on success alone; a failed build leaves the head as it was.
int32_t CRecordBuilder::BuildUpdatedRecord(RecordHeadRecord& head, const ValueCell* cells, const bool* changed,
                                           RecordView previous, RecordDescriptor& out) {
  const int32_t code = RebuildWithValues(cells, changed, previous, head.new_length, out);
  if (code == kOk) head.new_length = out.length;
  return code;
}

}  // namespace trelun
