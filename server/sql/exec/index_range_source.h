#pragma once
// The rows of a table found through one of its indexes: the key ranges of
// the access plan's records, read one after the other with the tree's
// range scan, leaf by leaf. Each key that passes its range (and the row
// check the index gives for the statement's snapshot) hands out the data
// id it names; the driver reads, checks and locks the row. When the
// ranges may meet a row twice (ORed records), the rows already given are
// remembered and passed over.
//
// Between two leaves the scan asks whether a writer waits for the index;
// if one does, it lets go of its leaf and its locks and goes on after the
// last key it read once they are taken again, so a long scan never holds
// a splitting insert back.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/maps/map_data_id.h"
#include "server/sql/evaluator/record_source.h"
#include "server/sql/exec/key_range_builder.h"
#include "server/sql/exec/row_iterator.h"
#include "server/storage/btree/key_lock_set.h"
#include "server/storage/btree/table_btree.h"

namespace trelun {

// One index as a scan reads it; the index's file gives it.
class IIndexTree {
 public:
  virtual ~IIndexTree() = default;
  // The tree as it stands now (its root may have moved since).
  virtual CMemoryTableBTree Tree() = 0;
  virtual IIndexBlockLocks* BlockLocks() = 0;
  virtual uint32_t IndexId() const = 0;
  virtual const TreeContext& Context() const = 0;
  // The visibility check of the row a key names, and the session check
  // between leaves (null: none).
  virtual IScanRowCheck* RowCheck() = 0;
  virtual IScanSession* Session() = 0;
  // Whether a writer waits for the index's leaves.
  virtual bool WriterWaiting() { return false; }
  // The index held for reading while a range is read (the index lock
  // shared), and let go at the range's end and while the scan gives way
  // to a writer: kOk, or the lock's code.
  [[nodiscard]] virtual int32_t Hold() { return 0; }
  virtual void LetGo() {}
};

class IndexRangeSource final : public RowIterator {
 public:
  // The ranges come from the chain at `first_record`, their bounds
  // computed by `evaluator` (bounds over outer tables: at every Open).
  IndexRangeSource(IIndexTree& index, ExprEvaluator& evaluator, uint32_t first_record,
                   const uint16_t* prefix_chars = nullptr)
      : index_(index), builder_(evaluator, prefix_chars), first_record_(first_record) {}
  // A scan left in a range lets go of its leaf and of the index.
  ~IndexRangeSource() override { EndRange(); }
  IndexRangeSource(const IndexRangeSource&) = delete;
  IndexRangeSource& operator=(const IndexRangeSource&) = delete;

  // Builds the ranges anew and starts at the first: kOk, or the builder's
  // codes.
  [[nodiscard]] int32_t Open() override;
  // The next row's data id; the tree's codes (39 when the session was
  // killed).
  [[nodiscard]] int32_t Next(SourceRow& row) override;
  void Close() override {
    EndRange();
    end_ = true;
  }
  // After the row of a range that names one key of a unique index, the
  // range ends without a look at the next key.
  void RowSeen() override { range_seen_ = single_row_; }
  // Ranges built as exact integer comparisons, and a row whose key the
  // scan's row check knew to be the one its snapshot reads.
  bool RowInKeyRange() override {
    IScanRowCheck* check = index_.RowCheck();
    return builder_.ExactIntegerRanges() && check != nullptr && check->KnewKeyOf(static_cast<int64_t>(given_id_));
  }

  size_t RangeCount() const { return ranges_.size(); }

  // COUNT(*) of every row of the table whose snapshot low stamp is
  // `snapshot_low`, through all of the index (index_range_count.cpp): a
  // leaf only transactions ended before that stamp have changed is
  // counted whole from its live keys, any other key by key with each row
  // read through `records` as the snapshot sees it. Not with Open/Next:
  // the source is ended after the count. The tree's codes.
  [[nodiscard]] int32_t CountRows(IRecordSource& records, int64_t snapshot_low, uint64_t& count);

 private:
  [[nodiscard]] int32_t BeginRange();
  void EndRange();
  // The index held and its tree as it stands now, with fresh leaf locks.
  [[nodiscard]] int32_t TakeTree();
  // The next leaf of the range, pausing first when a writer waits; false
  // in `more` at the range's end.
  [[nodiscard]] int32_t NextLeaf(bool& more);

  IIndexTree& index_;
  KeyRangeBuilder builder_;
  uint32_t first_record_;
  std::vector<KeyScanRange> ranges_;
  size_t next_range_ = 0;
  bool in_range_ = false;
  bool single_row_ = false;  // the current range's
  bool range_seen_ = false;  // its one row is found
  DataID given_id_ = 0;      // the row Next gave last
  bool held_ = false;
  std::optional<CMemoryTableBTree> tree_;
  std::optional<KeyLockSet> locks_;
  std::optional<RangeScan> scan_;  // made anew for each range
  bool remember_ = false;
  // The rows given since Open, when ranges may repeat them: a short list,
  // then a hash set whose nodes come from its own pool.
  std::optional<CMapDataID> given_;
};

}  // namespace trelun
