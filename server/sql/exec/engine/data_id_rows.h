#pragma once
// The rows of a query block without select list (the row query of an
// UPDATE or DELETE that neither sorts nor groups): each combination the
// driver hands on is kept as the data ids of the block's tables, in join
// order, and read back in the order the driver found them.
#include <cstdint>

#include "core/lists/inline_array.h"
#include "server/sql/exec/data_id_container.h"

namespace trelun {

// A query's rows as their tables' data ids.
class IRowIds {
 public:
  virtual ~IRowIds() = default;
  // Positions the reading before the first row.
  [[nodiscard]] virtual int32_t MoveFirst() = 0;
  // The next row's data ids (one per table, join order), null at the end.
  [[nodiscard]] virtual int32_t NextIds(const uint64_t** ids) = 0;
  // The select cells of the row NextIds read last; null for rows without
  // a select list. They stay while the rows do.
  virtual const ValueCell* RowCells() const { return nullptr; }
};

class DataIdRows final : public CDataIDContainer, public IRowIds {
 public:
  DataIdRows() : CDataIDContainer(kKindSimple, nullptr) {}

  // Empties the rows for a block of `tables` tables.
  void Start(uint8_t tables);

  uint32_t GetTableCount() const override { return tables_; }
  [[nodiscard]] int32_t AddRow(const RowSlot* slots, const uint64_t* data_ids) override;
  // A row of a one-table block.
  [[nodiscard]] int32_t AddDataID(uint64_t data_id) override;
  uint32_t GetResultCount() const override { return rows_; }

  [[nodiscard]] int32_t MoveFirst() override;
  [[nodiscard]] int32_t NextIds(const uint64_t** ids) override;

 private:
  // rows_ rows of tables_ ids; the few rows of a statement that changes
  // rows by key take no heap room.
  InlineArray<uint64_t, 16> ids_;
  uint8_t tables_ = 1;
  uint32_t rows_ = 0;
  uint32_t next_ = 0;
};

// The data ids of a result container that keeps them (ForceDataIds).
class ContainerRowIds final : public IRowIds {
 public:
  explicit ContainerRowIds(CDataIDContainer& rows) : rows_(rows) {}
  [[nodiscard]] int32_t MoveFirst() override { return rows_.MoveFirst(); }
  // kBadArgument for a row that kept none.
  [[nodiscard]] int32_t NextIds(const uint64_t** ids) override;
  const ValueCell* RowCells() const override { return cells_; }

 private:
  CDataIDContainer& rows_;
  const ValueCell* cells_ = nullptr;
};

}  // namespace trelun
