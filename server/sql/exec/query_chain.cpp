#include "server/sql/exec/query_chain.h"

#include "core/common/result_codes.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/exec/planned_block.h"

namespace trelun {

namespace {

// Blocks a statement may chain; a longer chain comes from a broken link.
constexpr uint32_t kMostChainedBlocks = 4096;

}  // namespace

int32_t ExecuteQueryChain(ExprEvaluator& evaluator, uint32_t first, IQueryBlockRun& run, CBlockSource* budget,
                          ResultSetChain& chain) {
  uint8_t op_before = 0;
  uint32_t block = first;
  for (uint32_t k = 0; block != 0; ++k) {
    const uint8_t* place = evaluator.At(block, sizeof(QueryBlock));
    if (place == nullptr || k >= kMostChainedBlocks) return kInvalidExpression;
    const auto query = LoadRecord<QueryBlock>(place);
    SetOperationLink link{};
    if (query.set_link != 0) {
      const uint8_t* link_place = evaluator.At(query.set_link, sizeof(SetOperationLink));
      if (link_place == nullptr) return kInvalidExpression;
      link = LoadRecord<SetOperationLink>(link_place);
      if (link.op == 0 || link.op > kSetOpExceptAll) return kInvalidExpression;
    }
    // The first block keeps the LIMIT of the whole chain, unless it is its
    // own: the block runs without it, the chain's rows are read with it.
    const bool is_first = k == 0;
    const bool orders_chain = is_first && query.own_order_limit == 0;
    QueryBlock own = query;
    if (orders_chain) {
      const DriverLimit limit = WrittenLimitOf(query);
      chain.Limit(limit.offset, limit.count);
      own.limit_form = kLimitFormNone;
      own.limit_count = own.limit_offset = 0;
    }
    CQueryDataID rows(budget);
    DriverLimit taken;
    if (int32_t code = run.RunBlock(block, own, rows, taken); code != kOk) return code;
    if (int32_t code = chain.Merge(rows, op_before, link.op, taken, orders_chain); code != kOk) return code;
    op_before = link.op;
    block = link.right;
  }
  return kOk;
}

}  // namespace trelun
