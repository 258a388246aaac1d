// Sampling a table's rows for its column statistics through the record
// source the row sources read by: the version each row has for the
// statement, decoded column by column as the evaluator reads it.
#include "server/sql/optimizer/statistics_sample.h"

#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/text/utf8_cut.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/evaluator/expr_evaluator.h"

namespace trelun {
namespace {

// The cell's text copied into `pool`, cut at a character boundary.
bool KeepText(ValueCell& cell, CTrelunBufferPool& pool) {
  if (!ValueCell::HoldsBuffer(cell.type) || cell.Text() == nullptr) return true;
  const size_t keep = WholeCharacterPrefix(std::string_view(cell.Text(), cell.length), kStatisticsTextBytes);
  auto* copy = static_cast<char*>(pool.Alloc(static_cast<uint32_t>(keep + 1)));
  if (copy == nullptr) return false;
  std::memcpy(copy, cell.Text(), keep);
  copy[keep] = '\0';
  cell.StoreText(copy);
  cell.length = static_cast<uint32_t>(keep);
  cell.owner = 0;
  cell.capacity = 0;
  return true;
}

}  // namespace

int32_t SampleTableRows(const ObjectInfo& table, IRecordSource& source, const DataID* ids, int32_t count,
                        SampledRows& out) {
  // The row decoder fills one cell per slot of the field array, which
  // can be wider than the live column count (dropped columns keep theirs).
  const uint8_t columns = table.m_nFieldArraySize > table.m_nFieldNum ? table.m_nFieldArraySize : table.m_nFieldNum;
  out.sample = StatisticsSample{};
  out.sample.column_count = columns;
  out.sample.table_rows = count > 0 ? static_cast<uint64_t>(count) : 0;
  if (count <= 0 || columns == 0 || ids == nullptr) return kOk;
  const int32_t wanted = count < kStatisticsSampleRows ? count : kStatisticsSampleRows;
  out.cells.assign(static_cast<size_t>(wanted) * columns, ValueCell{});
  ExprEvaluator decoder;
  decoder.table = &table;
  std::vector<ValueCell> row(columns);
  int32_t taken = 0;
  for (int32_t k = 0; k < wanted; ++k) {
    // Row k of the sample is row k * count / wanted of the table.
    RecordFetch fetch;
    fetch.asked = ids[static_cast<int64_t>(k) * count / wanted];
    if (int32_t code = source.ReadRecord(fetch); code != kOk) return code;
    if (fetch.image == nullptr) continue;
    for (ValueCell& cell : row) cell.Clear();
    if (int32_t code = decoder.ReadAllColumns(fetch.image, static_cast<uint32_t>(fetch.length), row.data());
        code != kOk) {
      return code;
    }
    ValueCell* target = &out.cells[static_cast<size_t>(taken) * columns];
    for (uint8_t c = 0; c < columns; ++c) {
      target[c] = row[c];
      if (!KeepText(target[c], out.texts)) return kOutOfMemory;
    }
    decoder.scratch.Reset();
    ++taken;
  }
  out.sample.cells = out.cells.data();
  out.sample.row_count = taken;
  return kOk;
}

int32_t BuildStatisticsFromRows(const ObjectInfo& table, IRecordSource& source, const DataID* ids, int32_t count,
                                TableStatistics** out) {
  *out = nullptr;
  SampledRows rows;
  if (int32_t code = SampleTableRows(table, source, ids, count, rows); code != kOk) return code;
  return BuildTableStatistics(table, rows.sample, out);
}

int32_t AnalyzeTableRows(ObjectInfo& table, IRecordSource& source, const DataID* ids, int32_t count,
                         CDictionaryManage& dictionary) {
  SampledRows rows;
  if (int32_t code = SampleTableRows(table, source, ids, count, rows); code != kOk) return code;
  return AnalyzeTableSample(table, rows.sample, dictionary);
}

}  // namespace trelun
