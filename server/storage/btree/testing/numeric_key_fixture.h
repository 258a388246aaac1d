#pragma once
// Numeric key columns and the rows behind their keys, for the numeric key
// class's tests, property test and benchmark.
#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/storage/btree/key_row_reader.h"
#include "server/storage/btree/numeric_key_columns.h"

namespace trelun::testing {

// Columns given by type (DECIMAL with its precision), the DataID appended;
// row column i is key column i.
inline NumericKeyColumns NumericColumns(std::initializer_list<NumericKeyColumn> columns) {
  std::vector<NumericKeyColumn> all(columns);
  all.push_back({ValueType::Bigint, 0, static_cast<int32_t>(all.size())});
  for (size_t i = 0; i < all.size(); ++i) all[i].row_column = static_cast<int32_t>(i);
  NumericKeyColumns out;
  (void)out.Init(all.data(), static_cast<int32_t>(all.size()));  // the tests check width()
  return out;
}

// Rows by DataID; counts the reads.
class FakeRowReader : public KeyRowReader {
 public:
  void Put(int64_t data_id, std::vector<ValueCell> values) { rows_[data_id] = std::move(values); }
  int32_t ReadRowColumn(int64_t data_id, int32_t row_column, ValueCell& cell) const override {
    ++reads;
    auto row = rows_.find(data_id);
    if (row == rows_.end() || row_column >= static_cast<int32_t>(row->second.size())) return kNoRowFound;
    cell = row->second[static_cast<size_t>(row_column)];
    return kOk;
  }
  mutable int32_t reads = 0;

 private:
  std::map<int64_t, std::vector<ValueCell>> rows_;
};

// The insert key of a row: its values, then the DataID.
inline KeyConditionList RowKey(std::initializer_list<ValueCell> values, int64_t data_id) {
  KeyConditionList list;
  for (const ValueCell& value : values) {
    KeyCondition& item = list.items[list.count++];
    item.kind = kKindEqual;
    item.low = value;
    item.high = value;
  }
  KeyCondition& id = list.items[list.count++];
  id.kind = kKindEqual;
  id.low = BigintCell(data_id);
  id.high = id.low;
  return list;
}

}  // namespace trelun::testing
