#pragma once
// A materialised side of a join: each stored row is a copy of the row
// slots of all tables of the block, with their data ids, so that the join
// can read the side again after its drivers have moved on. Record images
// and cell texts are copied; entity rows are kept by reference.
#include <cstdint>

#include "server/sql/exec/data_id_container.h"

namespace trelun {

class CMiddleRecordContainer final : public CDataIDContainer {
 public:
  explicit CMiddleRecordContainer(uint32_t tables_per_row, CBlockSource* budget = nullptr)
      : CDataIDContainer(kKindBase, budget), tables_(tables_per_row) {}
  ~CMiddleRecordContainer() override;

  uint32_t GetTableCount() const override { return tables_; }
  void Reset() override;
  uint32_t GetRecordCount() const override { return row_count_; }
  uint32_t GetResultCount() const override { return row_count_; }
  // Copies one slot per table; slot i keeps data id i.
  [[nodiscard]] int32_t AddRow(const RowSlot* slots, const uint64_t* data_ids) override;
  // The data ids are the slots' own.
  [[nodiscard]] int32_t AddRowFromSlots(const RowSlot* slots);
  [[nodiscard]] int32_t AddDataID(uint64_t /*data_id*/) override { return kFailed; }

  // Stored row `number`: tables-per-row slots, or null past the end.
  const RowSlot* StoredRow(uint32_t number) const;

 private:
  uint32_t tables_;
  CRowBuffer store_;
  bool store_ready_ = false;
};

}  // namespace trelun
