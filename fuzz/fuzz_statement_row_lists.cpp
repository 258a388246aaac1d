// Walks the row list of every table node of a write statement whose buffer
// came from the redo log or a peer, in it and in the statements chained
// behind it. The walks must end and never read outside the buffer.
// Input: the statement's serialised buffer.
#include <cstddef>
#include <cstdint>

#include "core/common/result_codes.h"
#include "server/sql/exec/engine/statement_row_lists.h"
#include "server/sql/statement_rows/record_head_walk.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/system/execute_context.h"
#include "support/fuzz_check.h"
#include "support/received_statement.h"

namespace {

using namespace trelun;

void WalkNodes(CExecuteContext& context) {
  int nodes = 0;
  for (uint8_t* node = FirstTableNode(context); node != nullptr && nodes < 64; node = NextTableNode(context, node)) {
    ++nodes;
    uint64_t sum = 0;
    (void)ForEachRecordHead(context, node, [&](RecordHeadRecord& head, uint32_t handle) {
      FUZZ_CHECK(RecordHeadAt(context, handle) == &head);
      sum += head.data_id + head.new_length;
      return kOk;
    });
    (void)sum;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StatementRowLists rows;
  TableKindServices services;
  services.record_heads = &rows;
  fuzz::ReceivedStatement received(data, size);
  if (!received.Attach(&services)) return 0;
  CExecuteContext& context = received.context;
  for (int chained = 0; chained < 8; ++chained) {
    WalkNodes(context);
    bool done = false;
    if (MoveToChainedStatement(context, &done) != kOk || done) break;
  }
  return 0;
}
