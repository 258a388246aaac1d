#pragma once
// The scan above a system-view producer as the tests drive it: a condition
// as a function of the row, the equalities and column names it offers for
// narrowing, and copies of the rows it keeps.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/catalog/views/system_view_frame.h"

namespace trelun::testing {

// A cell as the tests compare it: text without its zero, numbers in decimal,
// "NULL" for no value.
inline std::string Show(const ValueCell& cell) {
  switch (cell.type) {
    case ValueType::Varchar:
      return std::string(cell.Text(), cell.length - 1);
    case ValueType::Int:
      return std::to_string(cell.Int());
    case ValueType::Bigint:
      return std::to_string(cell.Bigint());
    default:
      return "NULL";
  }
}

class FakeScan : public SystemViewScan {
 public:
  std::function<RowOutcome(const SystemViewRow&)> condition;
  // Equalities through ANDs by 1-based column: a text or a number.
  std::map<int32_t, std::string> equal_texts;
  std::map<int32_t, int32_t> equal_numbers;
  // Columns the condition names elsewhere (under OR, XOR or NOT).
  std::set<int32_t> referenced;
  std::vector<std::vector<std::string>> rows;
  std::vector<uint32_t> text_lengths;  // of the first cell of each row
  int fail_append_at = -1;

  bool HasCondition() const override { return static_cast<bool>(condition); }
  int32_t CheckRow(const SystemViewRow& row, RowOutcome& outcome) override {
    outcome = condition(row);
    return kOk;
  }
  int32_t FindEqualValue(int32_t column, ValueCell& value, bool& found) override {
    found = true;
    if (auto text = equal_texts.find(column); text != equal_texts.end()) {
      value.SetStringRef(text->second.c_str(), static_cast<uint32_t>(text->second.size() + 1), 0);
    } else if (auto number = equal_numbers.find(column); number != equal_numbers.end()) {
      SetValueInt(value, number->second);
    } else {
      found = false;
    }
    return kOk;
  }
  bool ReferencesColumn(int32_t column) const override {
    return referenced.count(column) != 0 || equal_texts.count(column) != 0 || equal_numbers.count(column) != 0;
  }
  int32_t AppendRow(const SystemViewRow& row) override {
    if (static_cast<int>(rows.size()) == fail_append_at) return kOutOfMemory;
    std::vector<std::string> copy;
    for (uint32_t i = 0; i < row.cell_count; ++i) copy.push_back(Show(row.cells[i]));
    rows.push_back(copy);
    text_lengths.push_back(row.cells[0].length);
    return kOk;
  }
};

}  // namespace trelun::testing
