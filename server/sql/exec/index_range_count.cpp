// COUNT(*) of a whole table from one of its indexes. Every row has one live
// key in each of the table's tree indexes, so a leaf that no transaction
// still open when the snapshot was taken (nor any later one) has changed
// holds exactly one key per row the snapshot sees: the tree counts it whole
// from its live keys. Any other leaf may hold keys of rows the snapshot
// does not see, or old keys of rows it still sees; it is read key by key
// as an index scan of the driver reads it, each row as the snapshot sees
// it, so the count is always the one reading the rows would give.
#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/exec/index_range_source.h"
#include "server/storage/btree/index_aggregate_call.h"

namespace trelun {

int32_t IndexRangeSource::CountRows(IRecordSource& records, int64_t snapshot_low, uint64_t& count) {
  count = 0;
  EndRange();
  given_.reset();
  remember_ = false;
  ranges_.assign(1, KeyScanRange{});  // no condition: every key
  next_range_ = 0;
  end_ = false;
  int32_t code = BeginRange();
  IndexAggregateCall call;
  call.function = kAggregateCount;
  call.snapshot_low_bound = snapshot_low;
  RecordFetch fetch;
  bool leaf_start = true;
  DataID last_counted = 0;
  while (code == kOk && in_range_) {
    const uint8_t* key = nullptr;
    code = tree_->NextScanKey(index_.Context(), *scan_, &key);
    if (code != kOk) break;
    if (key == nullptr) {
      bool more = false;
      code = NextLeaf(more);
      if (!more) EndRange();
      leaf_start = true;
      continue;
    }
    if (leaf_start) {
      // The first key of a leaf: the tree counts it and the rest of the
      // leaf when it trusts the leaf, and the scan goes on with the next.
      leaf_start = false;
      call.state = kAggregateFromIndex;
      ValueCell counted = BigintCell(0);
      code = tree_->AggregateFromIndex(index_.Context(), *locks_, *scan_, call, counted);
      if (code != kOk) break;
      if (call.answered) {
        count += static_cast<uint64_t>(counted.Bigint());
        last_counted = 0;
        continue;
      }
    }
    fetch.asked = static_cast<DataID>(tree_->keys()->GetKeyDataID(scan_->leaf.node(), key));
    code = records.ReadRecord(fetch);
    // A row that moved counts under one of its entries, as the driver
    // takes it; a row's old key beside its equal live key (on both sides
    // of a leaf edge) counts once, as the driver takes it.
    if (code == kOk && EntryFindsVersion(fetch) && fetch.found != last_counted) {
      ++count;
      last_counted = fetch.found;
    }
  }
  EndRange();
  end_ = true;
  return code;
}

}  // namespace trelun
