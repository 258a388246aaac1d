#pragma once
// Collecting the rows an UPDATE or DELETE changes: the query's rows taken
// in order through LIMIT's offset and count, each row once per table, read
// for change under its row lock. A row deleted since the query read it is
// passed over; a row changed and committed since then is read at its latest
// committed version and kept only while it still meets the statement's
// condition.
#include <cstdint>

#include "server/storage/records/record_head.h"
#include "server/sql/statement_rows/row_rules.h"
#include "server/sql/statement_rows/row_source.h"

namespace trelun {

struct CExecuteContext;
struct ColumnAssignment;
struct RecordBuildContext;

// LIMIT of the statement's query block: a negative offset is none, a count
// of 0 or less no limit.
struct TargetLimit {
  int64_t offset = -1;
  int64_t count = 0;
};

// The query's result rows, in order.
class ITargetRowSet {
 public:
  virtual ~ITargetRowSet() = default;
  // The next row's DataID for the table being collected (0: the row has
  // none for it). *more is false at the end.
  [[nodiscard]] virtual int32_t Next(uint64_t* data_id, bool* more) = 0;
  // Runs the query again over the rows committed by now (the rows already
  // locked stay so) and points the reading at its first row; the reads for
  // change that follow judge rows against that newer view. kUnderDevelopment
  // when the set cannot.
  [[nodiscard]] virtual int32_t RunAgain(CExecuteContext&);
  // The collection has ended: the view of the statement's first query holds
  // again.
  virtual void EndRounds(CExecuteContext&) {}
};

enum class TargetRead : uint8_t {
  kAsRead,            // the row is as the query saw it
  kGone,              // deleted and committed since the query read it
  kChangedSinceRead,  // changed and committed since: the image is the latest
};

// Reads a row for change: takes its row lock (waiting as the session
// allows) and fills the head's old image and length.
class ITargetRowReader {
 public:
  virtual ~ITargetRowReader() = default;
  [[nodiscard]] virtual int32_t ReadForChange(CExecuteContext& context, RecordHeadRecord& head,
                                              TargetRead* read) = 0;
};

// The statement's condition, evaluated again over a row's latest image.
class IRowRecheck {
 public:
  virtual ~IRowRecheck() = default;
  [[nodiscard]] virtual int32_t Matches(CExecuteContext& context, const RowSource& row, bool* matches) = 0;
};

// Where collected heads go: the node's row list.
class IRecordHeadSink {
 public:
  virtual ~IRecordHeadSink() = default;
  [[nodiscard]] virtual int32_t Append(CExecuteContext& context, uint8_t* table_node, uint32_t handle) = 0;
};

struct TargetCollection {
  ITargetRowSet* rows = nullptr;
  ITargetRowReader* reader = nullptr;
  // Null when the statement has no condition: every row still matches.
  IRowRecheck* recheck = nullptr;
  IRecordHeadSink* sink = nullptr;
  RecordHeadKind kind = RecordHeadKind::kDelete;
  TargetLimit limit;
  // Several tables joined: a row met again is passed over.
  bool joined = false;
};

// When a row was gone or changed since the query read it (another
// transaction committed under it), the query runs again over the rows
// committed by now and the rows it finds that were not collected yet are
// collected too, each once, in a bounded number of rounds (then
// kRowsKeptChanging). Not with a LIMIT, nor over joined tables: there the
// first query's rows stand.
// Makes one record head per row taken and reads it. *matched: the rows
// that are still there and still match (the others keep a head with
// DataID 0 or the skip flag, and give no step).
[[nodiscard]] int32_t CollectTargetRows(CExecuteContext& context, uint8_t* table_node,
                                        const TargetCollection& collection, uint32_t* matched);

// UPDATE's counts: matched rows, and the changed ones among them (a row
// whose new image equals its old one is matched only).
struct UpdateCounts {
  uint32_t matched = 0;
  uint32_t changed = 0;
};

// Marks a matched row whose new image equals its old one: it keeps its
// lock, counts as matched and gives no step.
inline void MarkUnchangedRow(RecordHeadRecord& head) {
  head.flags = static_cast<uint8_t>(head.flags | kRecordHeadSkipped | kRecordHeadUnchanged);
}

// An UPDATE's SET list on one table: one assignment per column slot (null
// none), what each gives, and the builder context that fits the values.
struct UpdateAssignments {
  const ColumnAssignment* const* assignments = nullptr;
  const SlotValue* given = nullptr;
  // Per slot: an assignment that only follows a change of another column
  // (ON UPDATE CURRENT_TIMESTAMP); null when the list has none.
  const bool* follows = nullptr;
  // The SET list's items in its order (null: one per assigned slot, in
  // slot order), the order their values are evaluated in: each item's
  // slot (a slot named twice is there twice) and, when `order_items` is
  // given, the item itself (else the slot's one).
  const uint8_t* order = nullptr;
  const ColumnAssignment* const* order_items = nullptr;
  uint32_t order_count = 0;
  RecordBuildContext* build = nullptr;
  ICheckEvaluator* checks = nullptr;  // the table's CHECKs over each new image
  RowRuleSettings rules;
};

// Counts the heads of a node's row list.
[[nodiscard]] int32_t CountUpdateRows(CExecuteContext& context, uint8_t* table_node, UpdateCounts* counts);

}  // namespace trelun
