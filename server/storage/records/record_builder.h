#pragma once
// The record builders: they turn the values of one row into a stored record
// and say, before writing, how long it will be. The size is computed while
// rows are collected and kept with the row; the build later takes one
// buffer of exactly that size and writes the record once. Entries of
// columns a rebuild does not change are copied whole, without decoding.
//
// CInsertRecordBuilder builds fresh rows (INSERT, REPLACE, the insert rows
// of a load batch); CRecordBuilder rebuilds a row from its previous version
// (UPDATE and the column rewrites). Both live on the statement's stack for
// one statement and take no lock.
#include <cstdint>

#include "core/encoding/log_field_value.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"
#include "server/storage/records/record_builder_seams.h"
#include "server/storage/records/record_entry_writer.h"
#include "server/storage/records/record_head.h"
#include "server/storage/records/stored_record_layout.h"

namespace trelun {

// Receives a built record: the head kind it is built for, then the record.
struct RecordDescriptor {
  uint8_t head_kind = kHeadKindNone;
  uint8_t* record = nullptr;
  uint32_t length = 0;
};

// What both builders take from their statement.
struct RecordBuildContext {
  ObjectColumns columns;                   // the table's column slots
  IRecordBufferSource* buffers = nullptr;  // where records are written
  IAssignmentEvaluator* evaluator = nullptr;
  CTrelunBufferPool* pool = nullptr;       // converted values
  bool strict = true;                      // the session's sql_mode refuses values that do not fit
  bool no_zero_date = false;               // the session's NO_ZERO_DATE: '0000-00-00' refused or warned
  bool no_zero_in_date = false;            // the session's NO_ZERO_IN_DATE: '2020-00-10' likewise
  uint32_t row_number = 1;                 // the row a refusal names (1-based)
  uint8_t client_charset = 0;              // the session's connection set (0 UTF-8), as a refusal shows text
  char* message_text = nullptr;            // receives the column a refusal names
  uint32_t message_size = 0;
  int32_t warning = 0;                     // the last warning of a value that was cut
};

// The column slot's entry description.
EntryColumn EntryColumnOfSlot(const ObjectColumns& columns, uint32_t slot);

// Brings a value to the type of the column in `slot`: the conversion, then
// the declared length of CHAR and VARCHAR columns (refused when strict,
// with the column's name in the message text; cut with a warning
// otherwise). NULL stays NULL. A JSON column takes the stored form of a
// JSON text, or a stored document (json_column_value.h).
[[nodiscard]] int32_t FitValueToSlot(RecordBuildContext& context, uint32_t slot, ValueCell& value);

// An assigned value that came out NULL (an expression such as n + NULL, a
// bound NULL) for a NOT NULL column: kInsertNotNullFieldIsNull with the
// column's name in the message text, as a NULL literal is refused before
// the row is read; kOk otherwise.
[[nodiscard]] int32_t RefuseNullForNotNull(RecordBuildContext& context, uint32_t slot, ValueCell& value);
// The implicit default of a NOT NULL column's type into `cell`: 0 for a
// number, '' for text, an ENUM's first member, a SET without members, the
// zero date for DATE and DATETIME, midnight for TIME; false for a type
// without one.
bool SetImplicitDefault(ValueType column_type, ValueCell& cell);

class CInsertRecordBuilder {
 public:
  explicit CInsertRecordBuilder(RecordBuildContext& context) : m_context(context) {}

  // Evaluates the row's assignments (one per slot, null for none) into
  // `cells` and fits each to its column; slots without one are NULL.
  [[nodiscard]] int32_t EvaluateRowValues(const ColumnAssignment* const* assignments, ValueCell* cells);

  // The length of the record of `cells` (one per slot, already fitted):
  // kOk with *length, or the code that refuses a value.
  [[nodiscard]] int32_t RecordSizeOf(const ValueCell* cells, uint8_t head_kind, uint32_t* length) const;
  // The same as a length, -1 for any refusal.
  int64_t GetRecordSize(const ValueCell* cells, uint8_t head_kind) const;

  // Writes the record of `cells`; its length must be `expected` (the size
  // computed before), else kInvalidData.
  [[nodiscard]] int32_t BuildFromValues(const ValueCell* cells, uint32_t expected, RecordDescriptor& out);

 private:
  RecordBuildContext& m_context;
};

class CRecordBuilder {
 public:
  explicit CRecordBuilder(RecordBuildContext& context) : m_context(context) {}

  // One UPDATE row: evaluates the assignments (one per slot, null for none)
  // against the previous version into `cells`, fits each to its column,
  // sets `changed[slot]`, and computes the new record's length.
  // The values are evaluated in `order` (`order_count` items: each one's
  // slot, and in `order_items` the item, else the slot's one; null: slot
  // order), and each reads the values assigned before it; a slot named
  // again takes the later item's value.
  [[nodiscard]] int32_t PrepareUpdateValues(const ColumnAssignment* const* assignments, RecordView previous,
                                            uint8_t head_kind, ValueCell* cells, bool* changed,
                                            uint32_t* new_length, const uint8_t* order = nullptr,
                                            uint32_t order_count = 0,
                                            const ColumnAssignment* const* order_items = nullptr);

  // The new record: changed slots from `cells` (NULL writes no entry), the
  // others copied from the previous version. A record shorter than
  // `expected` (a value became NULL) is kept with its own length; a longer
  // one is kInvalidData.
  [[nodiscard]] int32_t RebuildWithValues(const ValueCell* cells, const bool* changed, RecordView previous,
                                          uint32_t expected, RecordDescriptor& out);

  // Whether the prepared values change the row once the slots marked in
  // `follows` are left out: the columns that take a new value only when
  // another one changes (ON UPDATE CURRENT_TIMESTAMP).
  [[nodiscard]] int32_t ChangesBesides(const ValueCell* cells, const bool* changed, const bool* follows,
                                       RecordView previous, uint8_t head_kind, bool* changes);

  // RebuildWithValues for the row of `head`, whose new length it expects;
  // a shorter record lowers the head's length to its own.
  [[nodiscard]] int32_t BuildUpdatedRecord(RecordHeadRecord& head, const ValueCell* cells, const bool* changed,
                                           RecordView previous, RecordDescriptor& out);

 private:
  // One slot of a rebuilt record: its new entry, or its previous one.
  [[nodiscard]] int32_t AppendSlot(RecordOutput& output, uint32_t slot, const ValueCell* cells, const bool* changed,
                                   RecordView previous) const;

  RecordBuildContext& m_context;
};

// The length of a record rebuilt from `previous` when each changed slot's
// entry takes the given new size: the entries' differences, the head the
// rebuild keeps, and the group offsets chosen anew. kOk, or
// kRecordSectionsInvalid for a damaged previous version.
[[nodiscard]] int32_t RebuiltRecordLength(const ObjectColumns& columns, RecordView previous, uint8_t head_kind,
                                          const uint32_t* new_entry_sizes, const bool* changed,
                                          uint32_t* length);

}  // namespace trelun
