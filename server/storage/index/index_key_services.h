#pragma once
// What the key operations of an index file ask of the rest of the server:
// the index lock, the wait for another transaction's end, the stamps of the
// caller's statement and the row test of the index's table. Tests hand in
// fakes.
#include <cstdint>

#include "server/storage/btree/key_row_reader.h"
#include "server/storage/btree/table_btree.h"

namespace trelun {

struct IndexFileContext;
struct IndexInfo;

class IIndexKeyServices {
 public:
  virtual ~IIndexKeyServices() = default;
  // The index lock in `mode` (1 shared, 2 exclusive), waited for at most
  // timeout_ms: 0, or the lock's failure (its time-out, the stop).
  [[nodiscard]] virtual int32_t LockIndex(const IndexFileContext& context, IndexInfo* index, uint8_t mode,
                                          uint32_t timeout_ms) = 0;
  virtual void UnlockIndex(const IndexFileContext& context, IndexInfo* index, uint8_t mode) = 0;
  // Whether a writer waits for the index lock exclusively now: a read
  // without a lock, asked by long scans between leaves.
  virtual bool ExclusiveWaiting(const IndexFileContext& /*context*/, IndexInfo* /*index*/) { return false; }
  // Waits, holding nothing of the index, until the transaction of `stamp`
  // has ended: 0, or the wait's failure (bounded; the session's kill and
  // the server's stop end it).
  [[nodiscard]] virtual int32_t WaitTransactionEnd(const IndexFileContext& context, int64_t stamp) = 0;
  // The stamps the tree works with for the caller's statement.
  virtual TreeContext TreeStamps(const IndexFileContext& context) = 0;
  // The uniqueness check's view of the caller: its row test over the
  // index's table (null: no row decides, nothing is checked), the
  // snapshot's low bound and the session's switches.
  virtual KeyUniqueCheck UniqueCheck(const IndexFileContext& context, IndexInfo* index) = 0;
  // The reader of the index's rows that tells a numeric key's NULL from
  // its column's smallest value (null: such keys cannot be read, 4).
  virtual const KeyRowReader* RowReader(const IndexFileContext& /*context*/, IndexInfo* /*index*/) { return nullptr; }
};

}  // namespace trelun
