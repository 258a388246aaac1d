/*
 * Sends plan rows through the ordinary result set writer. SendExplainRows declares the columns
 * from a fixed shape table, then hands the writer a row source that turns one ExplainRow at a time
 * into cells. The order of the shapes and the cell numbers in Fill must agree.
 */
#include "server/sql/exec/engine/explain_result.h"

#include <array>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

constexpr size_t kColumns = 12;

struct ColumnShape {
  const char* name;
  ValueType type;
};
// The position here is the cell index in Fill: key_len is entry 7, so Fill puts a bigint or NULL
// into cells_[7].
constexpr ColumnShape kShapes[kColumns] = {
    {"id", ValueType::Bigint},          {"select_type", ValueType::Varchar}, {"table", ValueType::Varchar},
    {"partitions", ValueType::Varchar}, {"type", ValueType::Varchar},        {"possible_keys", ValueType::Varchar},
    {"key", ValueType::Varchar},        {"key_len", ValueType::Bigint},      {"ref", ValueType::Varchar},
    {"rows", ValueType::Bigint},        {"filtered", ValueType::Varchar},     {"Extra", ValueType::Varchar},
};

// MySQL shows the share of rows the condition keeps with two decimals; the
// plan keeps no such estimate, so every row counts.
constexpr std::string_view kAllRowsKept = "100.00";

// A text cell over `text` (followed by its zero, outliving the row), NULL
// when empty.
void SetText(ValueCell& cell, std::string_view text) {
  if (text.empty()) return SetValueNull(cell);
  // The length counts the closing zero: "SIMPLE" is passed as 7 bytes.
  cell.SetStringRef(text.data(), static_cast<uint32_t>(text.size() + 1), 0);
}

class ExplainRowSource final : public mysql::ResultRowSource {
 public:
  explicit ExplainRowSource(const std::vector<ExplainRow>& rows) : rows_(rows) {}
  int32_t MoveFirst() override {
    next_ = 0;
    return kOk;
  }
  int32_t NextRow(const ValueCell** row) override {
    if (next_ >= rows_.size()) {
      *row = nullptr;
      return kOk;
    }
    // Each call refills the same cell array, so a row's cells hold only until the next NextRow.
    Fill(rows_[next_++]);
    *row = cells_.data();
    return kOk;
  }
  uint32_t CellCount() const override { return kColumns; }
  bool Hidden(uint32_t) const override { return false; }

 private:
  void Fill(const ExplainRow& row) {
    if (row.id == kNoExplainId) {
      SetValueNull(cells_[0]);
    } else {
      SetValueBigint(cells_[0], row.id);
    }
    SetText(cells_[1], row.select_type);
    SetText(cells_[2], row.table);
    SetValueNull(cells_[3]);  // no table is partitioned
    SetText(cells_[4], row.type);
    SetText(cells_[5], row.possible_keys);
    SetText(cells_[6], row.key);
    // Only a negative length becomes NULL; a length of 0 is shown as 0.
    if (row.key_length < 0) {
      SetValueNull(cells_[7]);
    } else {
      SetValueBigint(cells_[7], row.key_length);
    }
    SetText(cells_[8], row.ref);
    // The row count and the filtered share go together: a row without a table shows NULL in both,
    // even if its rows field holds 0.
    if (row.table.empty() || row.rows == kNoExplainRows) {
      SetValueNull(cells_[9]);
      SetValueNull(cells_[10]);
    } else {
      SetValueBigint(cells_[9], row.rows);
      SetText(cells_[10], kAllRowsKept);
    }
    SetText(cells_[11], row.extra);
  }

  const std::vector<ExplainRow>& rows_;
  size_t next_ = 0;
  std::array<ValueCell, kColumns> cells_{};
};

}  // namespace

int32_t SendExplainRows(const std::vector<ExplainRow>& rows, mysql::ResultSetStarter& results) {
  std::array<mysql::ResultColumn, kColumns> columns;
  for (size_t i = 0; i < kColumns; ++i) {
    columns[i].definition.name = columns[i].definition.org_name = kShapes[i].name;
    columns[i].static_type = kShapes[i].type;
  }
  mysql::ResultSetWriter* writer = results.StartResult(columns);
  if (writer == nullptr) return kOutOfMemory;
  // The source refers to the caller's vector and lives on this stack frame, so the rows are
  // written before the function returns.
  ExplainRowSource source(rows);
  return writer->Write(source, true);
}

}  // namespace trelun
