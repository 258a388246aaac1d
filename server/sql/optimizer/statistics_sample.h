#pragma once
// The sample a table's column statistics are built from, read row by row
// through the table's record source: at most kStatisticsSampleRows rows,
// spread evenly over the rows the caller lists.
#include <cstdint>
#include <vector>

#include "core/memory/arena_pool.h"
#include "server/sql/evaluator/record_source.h"
#include "server/sql/optimizer/build_statistics.h"

namespace trelun {

class CDictionaryManage;
struct ObjectInfo;

// Owns the sampled cells and their texts (cut to kStatisticsTextBytes).
struct SampledRows {
  std::vector<ValueCell> cells;
  CTrelunBufferPool texts{0x10000};
  StatisticsSample sample;  // over `cells`, valid while this lives
};

// Reads the rows `ids` names (the table's rows as its caller walks them;
// `count` of them) through `source`: when there are more than
// kStatisticsSampleRows, every n-th so that the sample spreads over them.
// A row no version of which is visible is passed over. kOk; kOutOfMemory;
// the source's and the row decoder's codes.
[[nodiscard]] int32_t SampleTableRows(const ObjectInfo& table, IRecordSource& source, const DataID* ids, int32_t count,
                                      SampledRows& out);

// Samples and builds fresh statistics for `table`, not yet installed: *out
// is null (kOk) for a table without rows or without a column that gets
// statistics; the caller owns it.
[[nodiscard]] int32_t BuildStatisticsFromRows(const ObjectInfo& table, IRecordSource& source, const DataID* ids,
                                              int32_t count, TableStatistics** out);

// Samples and installs fresh statistics for `table`; a table without rows
// keeps its old statistics.
[[nodiscard]] int32_t AnalyzeTableRows(ObjectInfo& table, IRecordSource& source, const DataID* ids, int32_t count,
                                       CDictionaryManage& dictionary);

}  // namespace trelun
