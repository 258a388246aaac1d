#pragma once
// Data ids of rows to visit again by data id alone: the rows a locking
// scan accepted, the rows a single-table modifying statement will change.
// In list mode the ids come back in the order they came; in sorted mode
// each id once, in ascending order (as unsigned numbers: the block number
// is the high half); with ORDER BY, BuildSortList gives them in the
// block's order.
#include <cstdint>

#include "server/sql/exec/block_prefetcher.h"
#include "server/sql/exec/data_id_container.h"

namespace trelun {

class CSimpleDataID final : public CDataIDContainer {
 public:
  explicit CSimpleDataID(CBlockSource* budget = nullptr) : CDataIDContainer(kKindSimple, budget) {}
  ~CSimpleDataID() override;

  void SetSortedMode(bool sorted) { sorted_ = sorted; }
  // Each data id added from now on has its block loaded ahead by `table`
  // (null: none); the recent blocks are forgotten.
  void SetCacheTable(IBlockPrefetcher* table);
  // Asks for the block of `data_id` (its high half) unless it is one of
  // the recent blocks; the prefetcher's answer.
  [[nodiscard]] int32_t PrefetchCacheBlock(uint64_t data_id);
  // Back to list mode, empty and unconfigured.
  void Reset() override;
  uint32_t GetRecordCount() const override {
    return sorted_ ? static_cast<uint32_t>(id_set_.Count()) : id_list_.RowCount();
  }
  uint32_t GetResultCount() const override { return GetRecordCount(); }

  // Without ORDER BY the first data id is kept; with it the row is kept in
  // the block's order (sorted mode ends for good).
  [[nodiscard]] int32_t AddRow(const RowSlot* slots, const uint64_t* data_ids) override;
  // The set keeps data ids, not row combinations: 1.
  [[nodiscard]] int32_t AddRowFromSlots(const RowSlot* /*slots*/) { return kFailed; }
  [[nodiscard]] int32_t AddDataID(uint64_t data_id) override;
  // The ORDER BY rows become the list of their data ids, in that order.
  [[nodiscard]] int32_t BuildSortList();

  [[nodiscard]] int32_t MoveFirstId();
  // The next data id; `*more` false at the end.
  [[nodiscard]] int32_t NextDataID(uint64_t* data_id, bool* more);

 private:
  [[nodiscard]] int32_t AppendToList(uint64_t data_id);
  [[nodiscard]] int32_t StoreDataID(uint64_t data_id);

  // The first distinct blocks asked for, so that a scan does not ask for
  // them again.
  static constexpr uint32_t kRecentBlocks = 8;

  bool sorted_ = false;
  IBlockPrefetcher* prefetcher_ = nullptr;
  uint32_t recent_[kRecentBlocks] = {};
  uint32_t recent_count_ = 0;
  bool list_ready_ = false;
  bool set_ready_ = false;
  CRowBuffer id_list_;
  CSortRowSet id_set_;
};

}  // namespace trelun
