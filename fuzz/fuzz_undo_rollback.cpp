// Rolls back a session's undo chain loaded from a dump that came from
// another node, to a savepoint the input names, with row reads that fail as
// the input says. The walk must end (a damaged chain stops it), never read
// outside the chain, and leave it where a second rollback finds nothing
// newer than the target.
// Input: two bytes of target statement number, then the dump bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/common/result_codes.h"
#include "support/fuzz_check.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/sql/statement_rows/undo_rows.h"
#include "server/storage/transaction/undo_chain.h"
#include "server/system/execute_context.h"

namespace {

using namespace trelun;

class PermissiveUndo final : public IUndoRows {
 public:
  CUndoChain chain;
  ObjectInfo* table = nullptr;
  uint64_t calls = 0;

  CUndoChain* Chain(CExecuteContext&) override { return &chain; }
  int32_t BindObject(CExecuteContext& context, int32_t object_id, bool) override {
    if (object_id % 7 == 3) return kNullArgument;
    context.current_object = table;
    return kOk;
  }
  int32_t ReadVersion(CExecuteContext&, uint64_t id, RowVersionKind, uint16_t, RecordView* image,
                      uint64_t* read_at) override {
    *read_at = id % 7 == 3 ? id + 1 : id;
    if (id % 5 == 1) return kRollbackTimestampFailed;
    if (id % 11 == 2) return kFailed;
    *image = {reinterpret_cast<const uint8_t*>("row"), 3};
    return kOk;
  }
  int32_t UndoRow(CExecuteContext&, uint64_t id, UndoChange, uint16_t) override {
    ++calls;
    return id % 3 == 0 ? kFailed : kOk;
  }
  int32_t UndoMove(CExecuteContext&, uint64_t id, uint64_t moved_to) override {
    ++calls;
    FUZZ_CHECK(moved_to != id);
    return id % 3 == 0 ? kFailed : kOk;
  }
  int32_t UndoIndexChange(CExecuteContext&, uint64_t, StepKind, const IndexInfo&, RecordView saved,
                          RecordView current) override {
    ++calls;
    // Both images are either absent or whole.
    FUZZ_CHECK((saved.bytes == nullptr) == (saved.length == 0) && (current.bytes == nullptr) == (current.length == 0));
    return kOk;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint16_t target = 0;
  std::memcpy(&target, data, sizeof target);
  ObjectInfo* table = NewObjectInfo();
  IndexInfo* index = NewIndexInfo();
  index->m_nIndexID = 12;
  table->m_pIndexList = index;
  PermissiveUndo undo;
  undo.table = table;
  undo.chain.LoadFromMemory(data + 2, size - 2);
  TableKindServices services;
  services.undo_rows = &undo;
  CExecuteContext context;
  context.services = &services;
  CCommonMemObject handler;
  const int32_t first = handler.ExecuteUndoByUndoManager(context, target);
  if (first == kOk || first == kStatementRevertIncomplete) {
    // Everything from the target on is undone: a second rollback to it
    // undoes nothing.
    const uint64_t before = undo.calls;
    FUZZ_CHECK(handler.ExecuteUndoByUndoManager(context, target) == kOk && undo.calls == before);
  }
  FreeObjectInfo(table);
  return 0;
}
