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
#include "support/counting_table.h"
#include "support/fuzz_check.h"
#include "support/received_statement.h"
#include "core/session/service_bson.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/exec/engine/statement_row_lists.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/system/execute_context.h"

using namespace trelun;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TableKindServices services;
  fuzz::ReceivedStatement received(data, size);
  if (!received.Attach(&services)) return 0;
  ObjectInfo* table = fuzz::NewKeyedTable();
  fuzz::CountingTable counting;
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
  FreeObjectInfo(table);
  return 0;
}
