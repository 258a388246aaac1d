/*
 * Hands the queries of a write statement to one HostQuery built at the first call and shared by
 * the later ones; Release drops it, and a call after that builds it anew from the kept parts.
 */
#include "server/sql/exec/engine/lazy_row_queries.h"

#include "core/common/result_codes.h"

namespace trelun {

HostQuery& LazyRowQueries::Query() {
  if (!query_) {
    storage_.emplace(storage_parts_);
    // The runner is given the storage's address, so the storage has to be built first.
    query_parts_.storage = &*storage_;
    query_.emplace(query_parts_);
  }
  return *query_;
}

void LazyRowQueries::Release() {
  query_.reset();
  storage_.reset();
}

int32_t LazyRowQueries::RunTargetQuery(CExecuteContext& context, uint32_t query_block, IRowIds** rows,
                                       DriverLimit* pending) {
  return Query().RunTargetQuery(context, query_block, rows, pending);
}

int32_t LazyRowQueries::RunSourceQuery(CExecuteContext& context, uint32_t query_block,
                                       mysql::ResultRowSource** rows) {
  return Query().RunSourceQuery(context, query_block, rows);
}

int32_t LazyRowQueries::RunSubquery(ExprEvaluator& outer, uint32_t block, SubqueryRows*& rows) {
  if (outer.context == nullptr) return kNullArgument;
  return Query().RunSubquery(*outer.context, outer, block, rows);
}

}  // namespace trelun
