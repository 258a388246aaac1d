#pragma once
// An UPDATE's SET list as its binder left it, mapped onto the column slots
// of one target table: each slot's bound item (null: the table keeps the
// column) and what it gives. Items of the statement's other tables are
// passed over. The document may be damaged: every record is read inside
// its bounds and a chain runs at most the binder's longest. A slot named
// twice keeps each of its items in the list's order: the values are
// evaluated left to right, each reading what the items before it assigned,
// and the last one stands.
#include <cstdint>
#include "core/encoding/log_field_value.h"
#include "core/lists/inline_array.h"
#include "server/sql/binder/document_view.h"
#include "server/sql/statement_rows/row_rules.h"

namespace trelun {

struct CExecuteContext;
struct ColumnAssignment;
struct ObjectInfo;

class BoundSetList {
 public:
  // Maps the items of the list from `first_item` that assign `table`
  // (`columns` its slots) as the statement's table numbered `table_number`
  // (an item without a number is any alias's; 0: every alias). kOk;
  // kInvalidFieldNumber for an item whose column the table has no slot
  // for; kBadArgument for a record that resolves to nothing; kOutOfMemory.
  [[nodiscard]] int32_t Map(const DocumentView& view, uint32_t first_item, const ObjectInfo& table,
                            uint8_t table_number, const ObjectColumns& columns);

  const ColumnAssignment* const* assignments() const { return assignments_.data(); }
  const SlotValue* given() const { return given_.data(); }
  // Whether an item of the table reads columns (of the row, or of the
  // row query's select list when several tables are joined).
  bool reads_columns() const { return reads_columns_; }
  // Per slot, the items the binder added for ON UPDATE: they take effect
  // only when another column changes. Null when there are none.
  const bool* follows() const { return has_follows_ ? follows_ : nullptr; }
  // The list's items on the table in its order: each one's slot (a slot
  // named twice is there twice) and item.
  const uint8_t* order() const { return order_.data(); }
  const ColumnAssignment* const* order_items() const { return order_items_.data(); }
  uint32_t order_count() const { return static_cast<uint32_t>(order_.size()); }

 private:
  // A list is mapped once a statement, on a new list: tables of up to
  // kInlineSlots columns and lists of as many items take no heap room.
  static constexpr size_t kInlineSlots = 32;
  InlineArray<const ColumnAssignment*, kInlineSlots> assignments_;
  InlineArray<SlotValue, kInlineSlots> given_;
  bool follows_[256] = {};  // at most 255 slots
  bool has_follows_ = false;
  bool reads_columns_ = false;
  InlineArray<uint8_t, kInlineSlots> order_;
  InlineArray<const ColumnAssignment*, kInlineSlots> order_items_;
};

// The columns the list from `first_item` assigns on `table` as the
// statement's table numbered `table_number` (as Map takes it), by column
// number (254 the JSON document column), into `changed` (cleared first).
// kBadArgument for a record that resolves to nothing.
[[nodiscard]] int32_t ChangedColumnsOf(const DocumentView& view, uint32_t first_item, const ObjectInfo& table,
                                       uint8_t table_number, bool (&changed)[256]);

// ChangedColumnsOf for the UPDATE statement of `context` (its first record,
// whose SET list it reads) on the current table, as `table_node` names it:
// kNullArgument without an arena or a current table; kBadArgument for a
// statement record or an item that resolves to nothing.
[[nodiscard]] int32_t StatementChangedColumns(const CExecuteContext& context, const uint8_t* table_node,
                                              bool (&changed)[256]);

// The statement's number of the table a table node reads (its entry's
// table number); 0 for no node or an entry that resolves to nothing.
uint8_t TableNumberOfNode(const DocumentView& view, const uint8_t* table_node);

}  // namespace trelun
