#pragma once
// The result container of a query: SELECT, sub-queries and derived tables
// run into one. It routes each row combination to grouping, DISTINCT, the
// single aggregate row, the ORDER BY sort or the plain rows, and streams
// plain rows to an attached writer in batches, so that a large result
// never sits in memory whole.
#include <cstdint>
#include <vector>

#include "core/values/cell/value_cell_ops.h"
#include "server/sql/exec/data_id_container.h"
#include "server/sql/exec/result_rows_writer.h"

namespace trelun {

class CQueryDataID final : public CDataIDContainer {
 public:
  // Plain rows kept before they are handed to the writer.
  static constexpr uint32_t kBatchRows = 4096;
  // The first data id of the drivers' single all-NULL combination.
  static constexpr uint64_t kAllNullCombination = ~uint64_t{0};

  explicit CQueryDataID(CBlockSource* budget = nullptr) : CDataIDContainer(kKindQuery, budget) {}
  ~CQueryDataID() override;

  uint32_t GetTableCount() const override { return from_count_; }
  // As the base's; an attached writer stays attached.
  void Reset() override;
  // kOk; kResultLimitReached from the writer (the run stops, the result is
  // complete); failure codes. A failed hand-over keeps its code.
  [[nodiscard]] int32_t AddRow(const RowSlot* slots, const uint64_t* data_ids) override;
  // The drivers' record of row slots: the first 8 bytes of each FROM
  // table's slot are its data id.
  [[nodiscard]] int32_t AddRowFromSlots(const RowSlot* slots);
  // A query result set keeps rows, not bare data ids: 1.
  [[nodiscard]] int32_t AddDataID(uint64_t /*data_id*/) override { return kFailed; }
  uint32_t GetResultCount() const override { return plain_total_ != 0 ? plain_total_ : row_count_; }

  // The value of a kAnswered item (PrepareIndexAggregate) that the driver
  // read from the index: the block's single row holds a copy, made when no
  // row has reached it yet. kBadArgument for another item.
  [[nodiscard]] int32_t SetIndexAnswer(uint32_t item, const ValueCell& value);

  // Whether a row combination has reached the single row of an aggregate
  // block without GROUP BY (an index's answer alone does not count).
  bool AggregateRowsArrived() const { return aggregate_rows_arrived_; }

  // Appends a row of given values (the list's count must be the select
  // item count) to the plain rows, which are then read from the row
  // buffer without data ids; texts are copied, the list stays the
  // caller's. kBadArgument for another count; nothing is stored on failure.
  [[nodiscard]] int32_t AddValueList(const ValueArray& values);
  // The data id of every stored row, in read order, in a heap array the
  // caller frees with std::free (null for none). Only a block of one FROM
  // table: kFailed otherwise; kNullArgument when a row keeps no data id.
  [[nodiscard]] int32_t ExportDataIDs(uint64_t*& ids, uint32_t& count);

  // Rows arrive in the order of the block's ORDER BY but for NULLs among
  // the smallest integer values, which keys keep alike: once a sort kept
  // to a LIMIT's rows (KeepFirstSorted) is full, the first row whose sort
  // keys hold neither ends the run (kResultLimitReached), as every row
  // still to come sorts after it. After SetQuery; Reset clears it.
  void StopPastSmallestKeys() { stop_past_smallest_ = true; }

  // Plain rows go to `writer` in batches from now on (null: none).
  void AttachWriter(IResultRowsWriter* writer) { writer_ = writer; }
  // The rows of the last batch: the writer's final call.
  [[nodiscard]] int32_t FinishStream();

 private:
  [[nodiscard]] int32_t AddGroupedRow(const RowSlot* slots, const uint64_t* data_ids);
  // WITH ROLLUP: the row steps the super-aggregate row of every level;
  // `key` is the row's group key, which this overwrites (rollup_groups.cpp).
  [[nodiscard]] int32_t AddRollupRows(const RowSlot* slots, const uint64_t* data_ids, ValueCell* key);
  [[nodiscard]] int32_t AddAggregateRow(const RowSlot* slots, const uint64_t* data_ids);
  // Whether the row just bound holds a value in StopAtFirstValue's column.
  [[nodiscard]] int32_t RowHasStopValue(bool& value);
  // The single row of an aggregate block without GROUP BY, its plain items
  // evaluated for the row at `slots` (none: they stay NULL).
  [[nodiscard]] int32_t EnsureSingleRow(const RowSlot* slots, const uint64_t* data_ids);
  [[nodiscard]] int32_t AddDistinctRow(const RowSlot* slots, const uint64_t* data_ids);
  [[nodiscard]] int32_t AddPlainRow(const RowSlot* slots, const uint64_t* data_ids);
  [[nodiscard]] int32_t StoreMarkerRow(const uint64_t* data_ids);
  // An output row into the sort set, the general set or the row buffer.
  [[nodiscard]] int32_t StoreOutput(ValueCell* row, const uint64_t* data_ids);
  // The sets of a new group entry, owned by the entry from here on.
  [[nodiscard]] int32_t InsertNewGroup(CSortRowSet& set, ValueCell* row, SortEntry** entry, CRowObject*** sets);

  // Streamed rows start in memory of the statement arena's work area: a
  // batch handed over leaves it to the next batch.
  uint8_t* FirstRowBlock() override;

  // ORDER BY with a small LIMIT (KeepFirstSorted): the rows that may still
  // be read wait in a heap whose top is the last of them, so each further
  // row costs one comparison against it instead of a place in the sort
  // (top_rows.cpp).
  struct HeldRow {
    ValueCell* row;
    uint64_t* data_ids;  // null when the rows keep none
    uint32_t arrival;    // equal rows keep the order they came in
  };
  bool HoldsTopRows() const {
    return keep_first_sorted_ != 0 && (mode_ == StorageMode::kSorted || mode_ == StorageMode::kSortedWithIds);
  }
  [[nodiscard]] int32_t OfferTopRow(ValueCell* row, const uint64_t* data_ids);
  [[nodiscard]] int32_t StoreHeldRows() override;
  // With the heap full, the sort keys of a row decide first: a row that
  // sorts after the heap's top is refused before its other items are read.
  // Only where those are plain columns and no HAVING reads the row, so that
  // leaving them unread changes nothing but the work (top_rows.cpp).
  bool KeysDecideFirst() const;
  [[nodiscard]] int32_t OfferTopRowKeysFirst(const RowSlot* slots, const uint64_t* data_ids, ValueCell* row);
  // A row memory a refused or pushed-out row left, for the next row.
  ValueCell* TakeSpareRow();
  bool HeldBefore(const HeldRow& a, const HeldRow& b) const;
  // StopPastSmallestKeys: whether the full heap lets the run end at this
  // row (its sort keys evaluated into `row`).
  [[nodiscard]] int32_t PastSmallestKeys(const RowSlot* slots, const uint64_t* data_ids, ValueCell* row, bool& past);
  bool stop_past_smallest_ = false;
  std::vector<HeldRow> top_rows_;
  ValueCell* spare_row_ = nullptr;
  uint64_t* spare_ids_ = nullptr;
  uint32_t arrivals_ = 0;

  IResultRowsWriter* writer_ = nullptr;
  uint8_t* stream_block_ = nullptr;
  uint32_t plain_total_ = 0;
  ValueCell* single_row_ = nullptr;  // the row of an aggregate block without GROUP BY
  bool aggregate_rows_arrived_ = false;
  CRowObject** single_sets_ = nullptr;
};

}  // namespace trelun
