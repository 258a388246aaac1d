#pragma once
// A table for the fuzz targets that run a statement's steps: it answers
// every operation of the data file, the binder, the index keys, the record
// source, the statement release and the replay, failing some by row, and
// checks what the steps hand it.
#include <cstdint>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/exec/engine/bound_set_list.h"
#include "server/sql/tablekinds/recorded_block_cells.h"
#include "server/sql/statement_rows/replay_data_file.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/system/execute_context.h"
#include "support/fuzz_check.h"

namespace trelun::fuzz {

// Answers every operation, failing some by row.
class CountingTable final : public ITableDataFile, public ITableBinder, public IIndexKeyWriter,
                            public IStepRecordSource, public IStatementRelease, public IReplayDataFile {
 public:
  ObjectInfo* table = nullptr;

  int32_t PlaceNewRows(CExecuteContext&, uint8_t*, uint32_t) override { return kOk; }
  int32_t RewriteRow(CExecuteContext&, RecordHeadRecord&) override { return kOk; }
  int32_t InsertData(CExecuteContext&, RecordHeadRecord& head, RecordView) override { return Change(head); }
  int32_t DeleteRow(CExecuteContext&, RecordHeadRecord& head) override { return Change(head); }
  int32_t UpdateData(CExecuteContext&, RecordHeadRecord& head, RecordView) override { return Change(head); }
  int32_t MoveRow(CExecuteContext&, RecordHeadRecord& head, uint64_t, RecordView) override { return Change(head); }
  int32_t MoveRowBack(CExecuteContext&, RecordHeadRecord& head, uint64_t, RecordView) override { return Change(head); }
  int32_t RemoveInsertedRow(CExecuteContext&, RecordHeadRecord& head) override { return Change(head); }
  int32_t RestoreDeletedRow(CExecuteContext&, RecordHeadRecord& head) override { return Change(head); }
  void SetFileModified(CExecuteContext&) override {}
  int32_t CountVisibleRows(CExecuteContext&, int64_t, int64_t, uint64_t*) override { return kOk; }

  int32_t BindTableRef(CExecuteContext& context, uint8_t* node) override {
    context.current_object = table;
    context.table_node = node;
    return kOk;
  }
  ITableDataFile* DataFile(CExecuteContext&) override { return this; }
  void SetIndexModified(CExecuteContext&, const IndexInfo&) override {}
  int32_t ClearIndex(CExecuteContext&, const IndexInfo&) override { return kOk; }
  int32_t BuildIndex(CExecuteContext&, const IndexInfo&, bool) override { return kOk; }
  // The logged SET list, read as the server's binder reads it.
  int32_t ChangedColumns(CExecuteContext& context, uint8_t* node, bool (&changed)[256]) override {
    return StatementChangedColumns(context, node, changed);
  }

  int32_t ApplyKey(CExecuteContext&, uint8_t*, const IndexKeyRequest& request) override {
    FUZZ_CHECK(request.head != nullptr && request.index != nullptr);
    return request.data_id % 13 == 5 ? kDuplicateEntry : kOk;
  }

  int32_t BuildInsertedRecord(CExecuteContext&, uint8_t*, RecordHeadRecord&, RecordView* record) override {
    *record = {};
    return kOk;
  }
  int32_t BuildUpdatedRecord(CExecuteContext&, uint8_t*, RecordHeadRecord&, RecordView* record) override {
    *record = {};
    return kOk;
  }

  int32_t RaiseAutoIncrement(CExecuteContext&, uint64_t) override { return kOk; }
  // The logged cells are walked as the cached table file's replay walks
  // them; some are refused as a file refuses a block.
  int32_t TakeRecordedBlocks(CExecuteContext& context, uint8_t* node) override {
    return ForEachRecordedBlockCell(context, node, [](const BlockLockCell& cell) {
      const uint32_t number = cell.block_number;
      return number % 9 == 2 ? kRecycledBlockSizeIncorrect : kOk;
    });
  }
  int32_t ReserveRow(CExecuteContext&, const RecordHeadRecord& head) override { return Change(head); }
  int32_t BackupRow(CExecuteContext&, const RecordHeadRecord& head, bool) override {
    const uint64_t id = head.data_id;
    return id % 11 == 4 ? kReadDataIdInvalid : kOk;
  }

  int32_t UnlockTable(CExecuteContext&, uint8_t*) override { return kOk; }
  bool InTransaction(CExecuteContext&) override { return false; }
  void ReleaseModifiedFiles(CExecuteContext&) override {}

 private:
  static int32_t Change(const RecordHeadRecord& head) {
    const uint64_t id = head.data_id;
    return id % 7 == 3 ? kFailed : kOk;
  }
};


// A table with one index, a primary key (id 11); FreeObjectInfo frees it.
inline ObjectInfo* NewKeyedTable() {
  ObjectInfo* table = NewObjectInfo();
  table->m_nObjectID = 120;
  IndexInfo* index = NewIndexInfo();
  index->m_nIndexID = 11;
  index->m_nIndexKind = 1;
  table->m_pIndexList = index;
  return table;
}

}  // namespace trelun::fuzz
