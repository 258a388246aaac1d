#pragma once
// The uniqueness check's row test over a memory table's data file: the row
// an equal key names is asked through the data file's CheckUnique. A live
// key's row stands in the way unless it is gone for the checking reader; a
// deleted key's row only makes the check wait while its deleter runs (the
// deletion may still be taken back).
#include <cstdint>

#include "server/storage/btree/table_btree.h"
#include "server/storage/memfile/base_data_file.h"
#include "server/storage/records/stored_record_key.h"

namespace trelun {

struct BlockContext;

class DataFileUniqueRows final : public IUniqueRowTest {
 public:
  // `key`: the inserting key's columns and values, compared with the row.
  DataFileUniqueRows(CBaseDataFile& file, BlockContext& context, const RowKey& key)
      : file_(file), context_(context), key_(key) {}

  // 0, or the data file's failure (1016 for a row outside the file).
  int32_t CheckUnique(int64_t data_id, uint8_t area, bool* duplicate, int64_t* wait_stamp) override;
  // A row whose block the file no longer has needs no key.
  int32_t KeyRemovalSettled(int64_t data_id, int64_t horizon, bool* settled) override;

 private:
  CBaseDataFile& file_;
  BlockContext& context_;
  RowKey key_;
};

}  // namespace trelun
