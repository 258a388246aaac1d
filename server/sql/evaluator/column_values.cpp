// Column values of the rows the evaluator holds: stored records, cell rows,
// pseudo-columns, generated columns and the values the condition checker
// preloaded.
#include <cstring>

#include "core/common/result_codes.h"
#include "core/dates/time_zone.h"
#include "core/session/service_bson.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/value_conversions.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/sql/evaluator/cell_row_column.h"
#include "server/sql/evaluator/evaluator_detail.h"
#include "server/sql/evaluator/execution_services.h"
#include "server/sql/evaluator/json_path_references.h"
#include "server/sql/functions/json_call.h"
#include "server/sql/records/column_reference.h"
#include "server/storage/tablekinds/record_columns.h"
#include "server/storage/tablekinds/stored_record_reader.h"
#include "server/system/execute_context.h"

namespace trelun {

using namespace evaluator_detail;

namespace {

// ROWTIMESTAMP: 100-ns ticks since 1601 (shifted left by 5) as a DATETIME
// of days since 1899-12-30, in the local time of that instant.
constexpr int64_t kTicksPerSecond = 10'000'000;
// 11,644,473,600 seconds are 134,774 days of 86,400 seconds, and 134,774 less the 109,205 days
// below leaves 25,569, the DATETIME day number of 1970-01-01.
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr double kMicrosecondsPerDay = 8.64e10;
constexpr double kDaysFrom1601To1899 = 109205.0;

// For the stamp of 1970-01-01 00:00 UTC, unix_seconds is 0 and the result is 25569.0 plus the
// local offset; an offset of 3600 seconds adds 1/24 of a day.
ValueCell RowTimestampCell(int64_t stamp) {
  const int64_t ticks = stamp >> 5;
  const int64_t unix_seconds = ticks / kTicksPerSecond - kSecondsFrom1601To1970;
  const double offset_days = LocalOffsetSecondsAt(unix_seconds) / 86400.0;
  // The integer division by 10 turns ticks into whole microseconds, so the last 100-ns digit is
  // dropped before the value becomes a double.
  const double days = static_cast<double>(ticks / 10) / kMicrosecondsPerDay - kDaysFrom1601To1899 + offset_days;
  return DoubleCell(days, ValueType::DateTime);
}

// A text column of a binary string type or a _bin collation keeps the mark
// on its value, which comparisons read (TextOrderOf).
void MarkCollation(const ColumnReference& c, ValueCell& out) {
  // Collation 0 means there is no mark to add. The type test leaves NULLs and marker cells as they
  // are, so callers can pass any result here.
  if (c.collation != 0 && out.type == ValueType::Varchar) out.collation = c.collation;
}

}  // namespace

// The sources are tried in a fixed order and the first that applies answers: columns forced to
// NULL, assigned values, table 0, preloaded cells, and last the current row through ReadColumn. A
// column that has no row to read is not an error: the call returns kOk and leaves a NoRow or
// ForeignRow marker in out, so callers must look at the cell's type as well as the code.
int32_t ExprEvaluator::GetRecordFieldValue(const uint8_t* reference, ValueCell& out) {
  const auto c = LoadRecord<ColumnReference>(reference);
  for (uint32_t i = 0; i < null_column_count; ++i) {
    const auto rolled = LoadRecord<ColumnReference>(null_columns[i]);
    // All three parts must match, since the same table and column numbers at another query level
    // name a different column.
    if (rolled.table_number == c.table_number && rolled.column == c.column && rolled.query_level == c.query_level) {
      ReplaceValue(out, NullCell());
      return kOk;
    }
  }
  // Only the statement's own columns are read here while they are set:
  // a sub-query's columns go through evaluators of its own.
  if (assigned_values != nullptr && c.table_number != 0 && assigned_values[c.column] != nullptr) {
    // assigned_values is indexed by the column number itself, without the minus one that table_map
    // and the cells of ReadAllColumns need.
    const ValueCell& assigned = *assigned_values[c.column];
    if (assigned.type == ValueType::Json) {
      // A JSON column's new value is in its stored form: read as the
      // column's text, as the row's previous value is.
      ValueCell text = NullCell();
      // The text is built in a local cell, so a failed conversion leaves out as it was.
      if (const int32_t code = StoredJsonValueText(assigned, text, *pool); code != kOk) return code;
      ReplaceValue(out, text);
      return kOk;
    }
    ValueCell value = assigned;
    value.owner = 0;  // lent: the new row's cell keeps its text
    ReplaceValue(out, value);
    MarkCollation(c, out);
    return kOk;
  }
  // Table number 0 belongs to no table, so only the row number and the whole-row marker can be
  // answered here; any other column is an invalid object.
  if (c.table_number == 0) {
    if (c.column == kRowNumberColumn) {
      ReplaceValue(out, BigintCell(static_cast<int64_t>(row_number)));
    } else if (c.column == kWholeRowColumn) {
      ReplaceValue(out, MarkerCell(ValueType::AbsentOperand));
    } else {
      return kInvalidObjectId;
    }
    return kOk;
  }
  if (c.preloaded != kNotPreloaded) {
    const uint8_t* cell = nullptr;
    // An evaluator at level 0, or at the reference's level or deeper, may use the preloaded cell.
    // For a reference of level 2, an evaluator at level 3 reads it, while one at level 1 gets
    // NoRow.
    if (c.preloaded != kPreloadWithdrawn && (query_level == 0 || query_level >= c.query_level) && arena != nullptr) {
      // The full size of a cell is asked for because the copy below reads that many bytes from the
      // address.
      cell = arena->CheckSpaceAddress(c.preloaded, sizeof(ValueCell));
    }
    // A preloaded reference does not fall back to the current row: a withdrawn or unreachable cell
    // gives NoRow.
    if (cell == nullptr) {
      ReplaceValue(out, MarkerCell(ValueType::NoRow));
      return kOk;
    }
    ValueCell value;
    std::memcpy(&value, cell, sizeof value);
    // The preloaded cell keeps its text, so the copy must not carry the owner flag, or replacing
    // out later would free a buffer it does not own. Types without a buffer keep the field
    // unchanged.
    value.owner = ValueCell::HoldsBuffer(value.type) ? 0 : value.owner;
    ReplaceValue(out, value);
    MarkCollation(c, out);
    return kOk;
  }
  // An evaluator that serves one join step holds only that table's row. Without this test, a
  // column of another table would be read from the wrong row under the same column number.
  if (plan_step != nullptr && c.table_number != plan_step->table_number) {
    ReplaceValue(out, MarkerCell(ValueType::NoRow));
    return kOk;
  }
  if (row_slots != nullptr) {
    // Slots count from 1 and 0 means the table has none. With table_map {2, 0} and two slots,
    // table 1 reads row_slots[1], while table 2 gets a null row and ends as a marker in
    // ReadColumn. Without a map, every table uses slot 1.
    const uint8_t slot = table_map != nullptr ? table_map[c.table_number - 1] : 1;
    // The chosen row stays set on the evaluator after the call, and a generated column evaluated
    // further down reads its inputs from it.
    current_row = slot == 0 || slot > slot_count ? nullptr : &row_slots[slot - 1];
    current_row_id = slot == 0 || slot > slot_count || row_ids == nullptr ? 0 : row_ids[slot - 1];
  }
  const int32_t code = ReadColumn(reference, out);
  if (code == kOk) MarkCollation(c, out);
  return code;
}

// Reads from current_row and current_row_id, which must be set beforehand. Pseudo-columns that
// need no row data come first, then the tests for a missing row, then the row kinds.
int32_t ExprEvaluator::ReadColumn(const uint8_t* reference, ValueCell& out) {
  const auto c = LoadRecord<ColumnReference>(reference);
  switch (c.column) {
    case kWholeRowColumn:
      ReplaceValue(out, MarkerCell(ValueType::AbsentOperand));
      return kOk;
    case kRowNumberColumn:
      // While folding there is no actual row, so the row number and the row id are NULL instead of
      // a value that would be taken for a constant.
      ReplaceValue(out, folding ? NullCell() : BigintCell(static_cast<int64_t>(row_number)));
      return kOk;
    case kRowIdColumn:
      if (folding) ReplaceValue(out, NullCell());
      else if (current_row_id == 0) ReplaceValue(out, MarkerCell(ValueType::NoRow));
      else ReplaceValue(out, BigintCell(static_cast<int64_t>(current_row_id)));
      return kOk;
    default:
      break;
  }
  if (current_row == nullptr || current_row->kind == RowKind::kNone) {
    // A missing row is foreign when the evaluator has a level and the reference belongs to
    // another: level 2 reading a level 1 column gives ForeignRow, while level 0 or an equal level
    // gives NoRow.
    const bool outer = query_level != 0 && query_level != c.query_level;
    ReplaceValue(out, MarkerCell(outer ? ValueType::ForeignRow : ValueType::NoRow));
    return kOk;
  }
  if (c.column == kRowTimestampColumn) {
    // Only stored records carry a stamp, and 0 means none. This runs before the test for null
    // data, so a stamped record without data still gives its timestamp.
    const bool stamped = current_row->kind == RowKind::kStoredRecord && current_row->timestamp != 0;
    ReplaceValue(out, stamped ? RowTimestampCell(current_row->timestamp) : NullCell());
    return kOk;
  }
  if (current_row->kind == RowKind::kEntity) return kUnderDevelopment;  // entity rows come with their iterators
  // Here the row exists but has no data, so its columns are NULL, unlike the markers given for a
  // missing row.
  if (current_row->data == nullptr) {
    ReplaceValue(out, NullCell());
    return kOk;
  }
  // The arrow forms first read the whole column and then apply the path to that value, for cell
  // rows and stored records alike.
  const bool arrow = c.path_form == kPathArrowForm || c.path_form == kPathUnquoteArrowForm;
  if (IsCellRow(current_row->kind)) {
    // A grouped row holds the column (for a HAVING sub-query) in an item.
    const bool grouped = current_row->kind == RowKind::kGroupedCells && c.grouped_cell != 0;
    ValueCell value{};
    const int32_t code = CellRowColumn(*current_row, grouped ? c.grouped_cell : c.column, value);
    if (code == kOk && arrow) return ReadArrowPath(reference, value, out);
    if (code == kOk) ReplaceValue(out, value);
    return code;
  }
  if (current_row->kind != RowKind::kStoredRecord) return kInvalidRecordType;
  // The table must be bound before anything below, since the column layout and the
  // generated-column test both dereference it.
  if (const int32_t code = BindReferenceTable(c); code != kOk) return code;
  const RecordView record{static_cast<const uint8_t*>(current_row->data), static_cast<uint32_t>(current_row->length)};
  if (!arrow && HasJsonPath(*this, reference)) return ReadStoredPath(reference, record, out);
  const ObjectColumns columns = ColumnsOfObject(*table);
  if (c.column != kExtraJsonColumn && IsExpressionField(*table, c.column)) {
    return EvaluateGeneratedColumn(c.column, out);
  }
  // A JSON column without a path reads as its document's text.
  ValueCell value{};
  const int32_t code = c.column == kExtraJsonColumn ? GetJsonFieldText(columns, record, c.column, value, *pool)
                                                     : GetFieldValue(columns, record, c.column, value, *pool);
  if (code == kOk && arrow) return ReadArrowPath(reference, value, out);
  if (code == kOk) ReplaceValue(out, value);
  return code;
}

// Keeps the bound table when it already fits and otherwise looks it up and leaves it on the
// evaluator for later reads. A reference without an object id takes whatever table is bound.
int32_t ExprEvaluator::BindReferenceTable(const ColumnReference& c) {
  // The id alone is not enough: a table also has to agree with the reference on being a companion
  // object or not.
  if (c.object_id > 0 && (table == nullptr || table->m_nObjectID != c.object_id ||
                          (c.object_kind == kCompanionObjectKind) != (table->m_nObjectType == kCompanionObjectKind))) {
    if (services == nullptr) return kInvalidObjectId;
    const int32_t code = services->GetTableObject(c.object_id, c.object_kind, table);
    if (code != kOk) return code;
  }
  return table == nullptr ? kInvalidObjectId : kOk;
}

// Finds the value inside the stored document without turning the whole document into text.
// ReadColumn must have bound the table first.
int32_t ExprEvaluator::ReadStoredPath(const uint8_t* reference, RecordView record, ValueCell& out) {
  const auto c = LoadRecord<ColumnReference>(reference);
  // Paths written in forms other than a parsed path record are read by
  // the JSON functions.
  if (c.path_form != kPathRecordFollows) return kUnderDevelopment;
  JsonKeyStep steps[kMaxReferencePathSteps];
  int32_t count = 0;
  if (const int32_t code = ReferencePathSteps(*this, reference, *pool, steps, &count); code != kOk) return code;
  // A wildcard step needs a chosen element, and a negative json_element means that none is set.
  if (JsonKeyWildcardStep(steps, count) >= 0 && json_element < 0) return kInvalidExpression;
  const ObjectColumns columns = ColumnsOfObject(*table);
  if (ColumnTypeOf(columns, c.column) != ValueType::Json) return kInvalidExpression;
  const uint8_t* entry = nullptr;
  uint32_t size = 0;
  if (const int32_t code = GetFieldEntry(columns, record, c.column, &entry, &size); code != kOk) return code;
  // From here on out is NULL, so a row without the document and a path that finds nothing both
  // return kOk with NULL.
  ReplaceValue(out, NullCell());
  // A row without the document has no value at any path.
  if (entry == nullptr || size < 2) return kOk;
  StoredJsonDocument document;
  StoredJsonValue value{};
  // The entry's first byte is not part of the document, hence the smallest readable entry is 2
  // bytes, of which Open gets 1.
  if (document.Open(entry + 1, size - 1) != JsonLookup::kFound) return kIncorrectDataFormat;
  const JsonLookup found = FindAtJsonKeyPath(document, steps, count, json_element, &value);
  if (found == JsonLookup::kDamaged) return kIncorrectDataFormat;
  if (found == JsonLookup::kMissing) return kOk;
  ValueCell cell{};
  if (const int32_t code = JsonLookupCell(value, *pool, cell); code != kOk) return code;
  ReplaceValue(out, cell);
  return kOk;
}

// The bytes behind the reference hold a name and a path, each ended by a NUL, within c.length. For
// doc and $.a the length is 8: name_length is 3, the path starts at byte 4, room is 4, path_length
// is 3 and the path cell's length is 4.
int32_t ExprEvaluator::ReadArrowPath(const uint8_t* reference, const ValueCell& document, ValueCell& out) {
  const auto c = LoadRecord<ColumnReference>(reference);
  if (c.length < 2) return kInvalidExpression;
  const auto* name = reinterpret_cast<const char*>(reference + sizeof(ColumnReference));
  const size_t name_length = strnlen(name, static_cast<size_t>(c.length));
  // Leaves space for the name's NUL and at least one byte of path, so room below cannot wrap
  // around or be 0.
  if (name_length + 2 > static_cast<size_t>(c.length)) return kInvalidExpression;
  const char* path = name + name_length + 1;
  const size_t room = static_cast<size_t>(c.length) - name_length - 1;
  const size_t path_length = strnlen(path, room);
  // strnlen returns room when it meets no NUL, which means the path is not ended within the
  // record.
  if (path_length == room) return kInvalidExpression;  // a text cell's length counts its NUL
  const ValueCell path_cell = BytesCell(ValueType::Varchar, path, static_cast<uint32_t>(path_length + 1));
  const bool message = context != nullptr && context->message_text != nullptr;
  return ApplyJsonArrow(*pool, c.path_form == kPathUnquoteArrowForm, document, path_cell, out,
                        message ? context->message_text : nullptr, message ? context->message_size : 0);
}

// Fills cells[0] to cells[count - 1], so the caller must provide that many. The table must already
// be bound. The first failure ends the loop, and the cells before it keep their values.
int32_t ExprEvaluator::ReadAllColumns(const uint8_t* record, uint32_t length, ValueCell* cells) {
  if (table == nullptr) return kInvalidObjectId;
  const ObjectColumns columns = ColumnsOfObject(*table);
  // The extra JSON slot is counted in columnCount but gets no cell: 5 columns with that slot fill
  // 4 cells.
  const uint32_t count = columns.columnCount - (HasExtraJsonSlot(columns) ? 1u : 0u);
  const RecordView view{record, length};
  // A generated column that is not stored is computed from the record's
  // other columns, as a single read of it is.
  RowSlot row;
  row.kind = RowKind::kStoredRecord;
  row.length = static_cast<int32_t>(length);
  row.data = record;
  const RowSlot* held = current_row;
  int32_t code = kOk;
  for (uint32_t column = 1; column <= count && code == kOk; ++column) {
    if (IsExpressionField(*table, column)) {
      // EvaluateGeneratedColumn takes its inputs from current_row. The held row is put back before
      // the code is tested, because row is local and must not stay referenced after a failure.
      current_row = &row;
      code = EvaluateGeneratedColumn(column, cells[column - 1]);
      current_row = held;
      continue;
    }
    ValueCell value{};
    code = GetFieldValue(columns, view, column, value, *pool);
    if (code == kOk) ReplaceValue(cells[column - 1], value);
  }
  return code;
}

// The column counts from 1 and must be a generated one of the bound table, as m_pGenerated is
// dereferenced at once; both callers ask IsExpressionField first.
int32_t ExprEvaluator::EvaluateGeneratedColumn(uint32_t column, ValueCell& out) {
  const TableFieldInfo& definition = table->m_pTableSchema->m_pTableFieldInfo[column - 1];
  const GeneratedColumnExpr& generated = *definition.m_pGenerated;
  if (generated.m_pExpr == nullptr || generated.m_nExprLen <= 0 || generated.m_nExprRoot <= 0) {
    return kInvalidExpression;
  }
  // A scratch evaluator over the stored expression that reads the same
  // row of the same table; its results go to this evaluator's pool.
  ExprEvaluator scratch_evaluator;
  scratch_evaluator.services = services;
  scratch_evaluator.context = context;
  scratch_evaluator.stored = ExprBytes{generated.m_pExpr, static_cast<uint32_t>(generated.m_nExprLen)};
  // The table, row and row id are handed over, but assigned_values, row_slots, plan_step and arena
  // are not.
  scratch_evaluator.table = table;
  scratch_evaluator.current_row = current_row;
  scratch_evaluator.current_row_id = current_row_id;
  scratch_evaluator.row_number = 1;
  scratch_evaluator.pool = pool;
  // Nesting continues from this evaluator's depth, so a generated column that reads another one
  // counts as deeper and does not start again.
  scratch_evaluator.depth = depth + 1;
  ValueCell value{};
  int32_t code = scratch_evaluator.EvaluateExpression(static_cast<uint32_t>(generated.m_nExprRoot), value);
  if (code != kOk) return code;
  const ObjectColumns columns = ColumnsOfObject(*table);
  // The expression may yield another type than the column declares, so the result is converted to
  // the column's type and definition before anyone sees it.
  code = EnsureType(value, pool, ColumnTypeOf(columns, column), ColumnDefinitionOf(columns, column));
  if (code != kOk) return code;
  ValueCell copy{};
  // The copy into the pool must come before the release, which may free the text being copied.
  CopyValue(copy, *pool, value);
  value.ReleaseBuffer();
  ReplaceValue(out, copy);
  return kOk;
}

}  // namespace trelun
