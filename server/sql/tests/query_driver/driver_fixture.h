#pragma once
// Query blocks run by the driver over tables of cell rows made by hand:
// table 1 (a, b, c), table 2 (x, y), table 3 (p, q), each kept as the
// intermediate rows of a materialised side, with steps and conditions as
// the planner would hand them over.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/values/cell/fresh_cells.h"
#include "server/sql/exec/intermediate_rows_source.h"
#include "server/sql/exec/query_driver.h"
#include "server/sql/tests/exec/result_set_fixture.h"

namespace trelun::testing {

// A row source that counts its opens and the rows it hands out.
class CountingSource final : public RowIterator {
 public:
  explicit CountingSource(RowIterator& inner) : inner_(inner) {}
  int32_t Open() override {
    ++opens;
    const int32_t code = inner_.Open();
    end_ = inner_.IsEnd();
    return code;
  }
  int32_t Next(SourceRow& row) override {
    const int32_t code = inner_.Next(row);
    end_ = inner_.IsEnd();
    if (row.id != 0) ++rows;
    return code;
  }
  uint32_t opens = 0;
  uint32_t rows = 0;

 private:
  RowIterator& inner_;
};

class DriverFixture : public ResultSetFixture {
 protected:
  void SetUp() override {
    ResultSetFixture::SetUp();
    columns_ = {{"a", {1, 1}}, {"b", {1, 2}}, {"c", {1, 3}}, {"x", {2, 1}},
                {"y", {2, 2}}, {"p", {3, 1}}, {"q", {3, 2}}};
    checker_.Init(&services_, nullptr, &arena_, nullptr, nullptr);
  }

  // A table of cell rows, data ids 1..n, read through a counting source.
  struct Table {
    std::unique_ptr<CMiddleRecordContainer> rows = std::make_unique<CMiddleRecordContainer>(1);
    std::unique_ptr<IntermediateRowsSource> source;
    std::unique_ptr<CountingSource> counted;
  };
  Table& MakeTable(const std::vector<std::vector<ValueCell>>& rows) {
    Table& table = tables_.emplace_back();
    uint64_t id = 0;
    for (const auto& cells : rows) {
      RowSlot slot = CellRow(cells);
      slot.data_id = ++id;
      EXPECT_EQ(table.rows->AddRow(&slot, &id), 0);
    }
    table.source = std::make_unique<IntermediateRowsSource>(*table.rows, 0);
    table.counted = std::make_unique<CountingSource>(*table.source);
    return table;
  }
  // A record of the statement's arena: its handle.
  template <typename Record>
  uint32_t Store(const Record& record) {
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    EXPECT_EQ(AllocRecord(arena_, sizeof(Record), place, handle), 0);
    StoreRecord(place, record);
    return handle;
  }

  // A VARCHAR cell as stored rows hold text: its terminating NUL counted.
  static ValueCell Varchar(const char* s) {
    return BytesCell(ValueType::Varchar, s, static_cast<uint32_t>(std::strlen(s)) + 1);
  }
  // Rows of one INT column each.
  Table& IntTable(const std::vector<int32_t>& values) {
    std::vector<std::vector<ValueCell>> rows;
    for (int32_t v : values) rows.push_back({IntCell(v), IntCell(v * 10)});
    return MakeTable(rows);
  }

  DriverStep Step(uint8_t table_number, Table& table, JoinType join = JoinType::kFirst, const char* on = nullptr) {
    DriverStep step;
    step.table_number = table_number;
    step.source = table.counted.get();
    step.join = join;
    step.on_condition = on != nullptr ? ParseCondition(on) : 0;
    return step;
  }
  DriverStep HashStep(uint8_t table_number, Table& table, const char* build_key, const char* probe_key,
                      JoinType join = JoinType::kInner, const char* on = nullptr) {
    DriverStep step = Step(table_number, table, join, on);
    step.method = StepMethod::kHashJoin;
    step.build_key = ParseBound(build_key);
    step.probe_key = ParseBound(probe_key);
    return step;
  }

  // Runs the steps into a fresh result of `items`: its rows as the result
  // set fixture reads them, or "code N".
  std::string Run(std::vector<DriverStep> steps, const std::vector<std::string>& items, const char* where = nullptr,
                  DriverLimit limit = {}, CBlockSource* budget = nullptr) {
    DriverBlock block;
    block.steps = steps.data();
    block.step_count = static_cast<uint8_t>(steps.size());
    block.where = where != nullptr ? ParseCondition(where) : 0;
    block.limit = limit;
    return RunBlock(block, items, budget);
  }
  std::string RunBlock(const DriverBlock& block, const std::vector<std::string>& items,
                       CBlockSource* budget = nullptr) {
    BlockSpec spec;
    spec.items = items;
    QueryBlock query = Block(spec);
    query.from_count = block.step_count;
    CQueryDataID rows;
    Bind(rows);
    if (const int32_t code = rows.SetQuery(query); code != 0) return "code " + std::to_string(code);
    // The driver's build sides go back to `budget` before it ends.
    QueryDriver driver(checker_, rows, budget);
    const int32_t run = driver.Run(block);
    combinations_ = driver.Combinations();
    if (run != 0) return "code " + std::to_string(run);
    if (const int32_t code = rows.FinishQueryBlock(); code != 0) return "code " + std::to_string(code);
    return Read(rows);
  }
  // The combinations the last RunBlock's driver passed.
  uint64_t combinations_ = 0;

  ConditionChecker checker_;
  std::deque<Table> tables_;  // a deque: tables stay where they are
};

}  // namespace trelun::testing
