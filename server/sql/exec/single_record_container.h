#pragma once
// The build side of a hash join: the rows of one table, kept so that the
// join can probe them after the side's driver has moved on. Prepared with
// the columns of the table that the query uses (select list and WHERE),
// each stored row keeps only those columns as value cells; the others stay
// null. Without preparation the row slot is copied whole.
#include <cstdint>

#include "core/session/from_records.h"
#include "server/sql/exec/data_id_container.h"

namespace trelun {

class CSingleRecordContainer final : public CDataIDContainer {
 public:
  explicit CSingleRecordContainer(CBlockSource* budget = nullptr) : CDataIDContainer(kKindSingle, budget) {}
  ~CSingleRecordContainer() override;

  uint32_t GetRecordCount() const override { return row_count_; }
  uint32_t GetResultCount() const override { return row_count_; }
  // Unprepared and empty.
  void Reset() override;

  // Marks the columns of table `table_number` (of query level `level`) that
  // the block's select items and WHERE condition use, out of
  // `column_count`. The evaluator's arena must be set. kOk, 3, or 1533 for
  // an argument of an unknown kind.
  [[nodiscard]] int32_t PrepareColumns(const QueryBlock& block, uint8_t table_number, uint8_t level,
                                       uint32_t column_count);
  // PrepareColumns for FROM table `table` of `block` (its entry of the
  // statement's table slots), its column count looked up: a derived table
  // has its query's select items as columns; a catalogue table (object id
  // above 99) the column count of its dictionary descriptor, which the
  // evaluator's services give (kNullArgument when they know no such object), and the
  // evaluator reads that object from then on; any other object (a system
  // object) has no columns to keep. 1545 for a table without catalogue
  // object that is no derived table of the block.
  [[nodiscard]] int32_t PrepareColumnsOf(const QueryBlock& block, const StatementTableSlot& table, uint8_t level);
  // One byte per column, 1 when used; null before PrepareColumns.
  const uint8_t* UsedColumns() const { return used_; }
  // The columns the map covers.
  uint32_t ColumnCount() const { return column_count_; }

  // Stores the row of the first slot with the first data id.
  [[nodiscard]] int32_t AddRow(const RowSlot* slots, const uint64_t* data_ids) override;
  [[nodiscard]] int32_t AddDataID(uint64_t /*data_id*/) override { return kFailed; }

  // Stored row `number` (one slot), or null past the end. A prepared
  // container's rows are of kind kCellPointers: column i's cell, or null.
  const RowSlot* StoredRow(uint32_t number) const;

 private:
  // The FROM entry of `table_number` in `block`'s list: kOk with `found`.
  [[nodiscard]] int32_t FindTableRef(const QueryBlock& block, uint8_t table_number, bool& found, TableRef& ref) const;
  [[nodiscard]] int32_t MarkExpression(uint32_t node, uint32_t depth);
  [[nodiscard]] int32_t MarkSide(uint8_t kind, uint32_t offset, bool in_list, uint32_t depth);
  [[nodiscard]] int32_t MarkCondition(uint8_t kind, uint32_t handle, uint32_t depth);
  [[nodiscard]] int32_t MarkArguments(uint32_t list, uint32_t depth);
  [[nodiscard]] int32_t MarkInList(uint32_t record, uint32_t depth);
  void MarkOperand(uint32_t offset);
  [[nodiscard]] int32_t KeepUsedColumns(const RowSlot& source, uint64_t data_id, RowSlot& copy);

  uint8_t table_number_ = 0;
  uint8_t level_ = 0;
  uint32_t column_count_ = 0;
  uint8_t* used_ = nullptr;
  CRowBuffer store_;
  bool store_ready_ = false;
};

}  // namespace trelun
