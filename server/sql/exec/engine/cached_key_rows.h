#pragma once
// The rows behind the keys of a table's index (cached or memory), for the
// numeric key class, whose stored bytes cannot tell an integer column's
// NULL from its smallest value: the row of a data id read in the table's data file as
// the caller's snapshot sees it, and one column decoded. It reads through
// a record source of its own, so the row the query driver read last stays
// as it was.
#include <cstdint>

#include "core/memory/arena_pool.h"
#include "server/sql/exec/cached_table_rows.h"
#include "server/sql/exec/memory_table_rows.h"
#include "server/sql/exec/stored_row_key_reader.h"
#include "server/storage/blocks/block_context.h"

namespace trelun {

struct ObjectInfo;

// `Records` reads rows of `File` by data id as the caller's snapshot sees
// them.
template <typename Records, typename File>
class TableKeyRows final : public KeyRowReader {
 public:
  // `context` is the caller's block context on the table's file.
  TableKeyRows(File& file, const BlockContext& context, const ObjectInfo& table)
      : records_(file, context), reader_(&records_, &table, &pool_) {}
  TableKeyRows(const TableKeyRows&) = delete;
  TableKeyRows& operator=(const TableKeyRows&) = delete;

  [[nodiscard]] int32_t ReadRowColumn(int64_t data_id, int32_t row_column, ValueCell& cell) const override {
    return reader_.ReadRowColumn(data_id, row_column, cell);
  }

 private:
  Records records_;
  CTrelunBufferPool pool_;
  StoredRowKeyReader reader_;
};

using CachedKeyRows = TableKeyRows<CachedTableRecords, CCacheTableFile>;
// A memory table's rows, read through its row file.
using MemoryKeyRows = TableKeyRows<TableRowRecords, ITableRowFile>;

}  // namespace trelun
