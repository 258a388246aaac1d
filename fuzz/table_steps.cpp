// Applies and reverts the steps of a write statement whose buffer came from
// the redo log or a peer: every table node of the statement and of the
// statements chained behind it, each step's record head and index. The
// walks must end and never read or write outside the buffer.
// Input: the statement's serialised buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/common/result_codes.h"
#include "support/fuzz_check.h"
#include "support/received_statement.h"
#include "core/session/service_bson.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/statement_row_lists.h"
#include "server/storage/tablekinds/common_mem_object.h"
#include "server/storage/tablekinds/statement_access.h"
#include "server/storage/tablekinds/table_kind_services.h"
#include "server/system/execute_context.h"

namespace {

using namespace trelun;

// Answers every operation, failing some by row.
class CountingTable final : public ITableDataFile, public ITableBinder, public IIndexKeyWriter,
                            public IStepRecordSource, public IStatementRelease {
 public:
  // Not owned: the entry function creates and frees it, and must set it before the handler runs,
  // because BindTableRef passes it on.
  ObjectInfo* table = nullptr;

  int32_t PlaceNewRows(CExecuteContext&, uint8_t*, uint32_t) override { return kOk; }
  int32_t RewriteRow(CExecuteContext&, RecordHeadRecord&) override { return kOk; }
  // This and the five row changes below answer through Change, which looks at the row's id alone,
  // so a row refused while applying is refused again while reverting.
  int32_t InsertData(CExecuteContext&, RecordHeadRecord& head, RecordView) override { return Change(head); }
  int32_t DeleteRow(CExecuteContext&, RecordHeadRecord& head) override { return Change(head); }
  int32_t UpdateData(CExecuteContext&, RecordHeadRecord& head, RecordView) override { return Change(head); }
  int32_t MoveRow(CExecuteContext&, RecordHeadRecord& head, uint64_t, RecordView) override { return Change(head); }
  int32_t RemoveInsertedRow(CExecuteContext&, RecordHeadRecord& head) override { return Change(head); }
  int32_t RestoreDeletedRow(CExecuteContext&, RecordHeadRecord& head) override { return Change(head); }
  void SetFileModified(CExecuteContext&) override {}
  int32_t CountVisibleRows(CExecuteContext&, int64_t, int64_t, uint64_t*) override { return kOk; }

  // Binds each node to the same table whatever the buffer names, so made-up table references still
  // lead to a table with an index.
  int32_t BindTableRef(CExecuteContext& context, uint8_t* node) override {
    context.current_object = table;
    context.table_node = node;
    return kOk;
  }
  // File operations come back to this object, so the row changes above are what the handler
  // reaches through it.
  ITableDataFile* DataFile(CExecuteContext&) override { return this; }
  void SetIndexModified(CExecuteContext&, const IndexInfo&) override {}
  int32_t ClearIndex(CExecuteContext&, const IndexInfo&) override { return kOk; }
  int32_t BuildIndex(CExecuteContext&, const IndexInfo&, bool) override { return kOk; }
  int32_t ChangedColumns(CExecuteContext&, uint8_t*, bool (&)[256]) override { return kOk; }

  int32_t ApplyKey(CExecuteContext&, uint8_t*, const IndexKeyRequest& request) override {
    FUZZ_CHECK(request.head != nullptr && request.index != nullptr);
    // Ids 5, 18 and 31 report a duplicate key. Id 5 passes Change (5 % 7 is 5), so its row can be
    // changed and then fail at the index, which leaves a half-done step to revert.
    return request.data_id % 13 == 5 ? kDuplicateEntry : kOk;
  }

  int32_t BuildInsertedRecord(CExecuteContext&, uint8_t*, RecordHeadRecord&, RecordView* record) override {
    *record = {};
    // Success with an empty record: the row changes here ignore the record they are given, so none
    // has to be built.
    return kOk;
  }
  int32_t BuildUpdatedRecord(CExecuteContext&, uint8_t*, RecordHeadRecord&, RecordView* record) override {
    *record = {};
    return kOk;
  }

  int32_t UnlockTable(CExecuteContext&, uint8_t*) override { return kOk; }
  bool InTransaction(CExecuteContext&) override { return false; }
  void ReleaseModifiedFiles(CExecuteContext&) override {}

 private:
  static int32_t Change(const RecordHeadRecord& head) {
    const uint64_t id = head.data_id;
    // Ids 3, 10 and 17 fail while 0, 1 and 2 succeed, so a statement with several rows can stop
    // partway.
    return id % 7 == 3 ? kFailed : kOk;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Declared before the received statement, whose context keeps a pointer to it. The members
  // filled in after Attach are therefore seen through the context.
  TableKindServices services;
  fuzz::ReceivedStatement received(data, size);
  // Refused input leaves before the table is allocated, so there is nothing to free on this path.
  if (!received.Attach(&services)) return 0;
  ObjectInfo* table = NewObjectInfo();
  table->m_nObjectID = 120;
  IndexInfo* index = NewIndexInfo();
  index->m_nIndexID = 11;
  index->m_nIndexKind = 1;
  // The list needs at least this one index, or there would be no index to pass to ApplyKey.
  table->m_pIndexList = index;
  CountingTable counting;
  counting.table = table;
  services.tables = &counting;
  services.index_keys = &counting;
  services.step_records = &counting;
  services.release = &counting;
  StatementRowLists rows;  // the node row lists the server walks
  services.record_heads = &rows;
  CExecuteContext& context = received.context;
  CCommonMemObject handler;
  const int32_t applied = handler.ExecuteTable(context, 0, 0);
  (void)handler.RollbackStep(context, applied == kOk ? kFailed : applied);
  // Freed only after the revert, since current_object in the context may still point at the table
  // until then.
  FreeObjectInfo(table);
  return 0;
}
