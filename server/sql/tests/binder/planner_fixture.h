#pragma once
// Statements bound and planned on the fixture catalogue, with row counters
// and indexes on its tables and the key-search stand answering the
// planner's key questions: u has a unique index on x, t a plain index on
// a, k its primary key on id. Helpers read the plan back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/session/plan_records.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/column_statistics.h"
#include "server/sql/tests/binder/binder_fixture.h"
#include "server/sql/tests/support/key_search_stand.h"

namespace trelun::testing {

class PlannerFixture : public BinderFixture {
 protected:
  void SetUp() override {
    BinderFixture::SetUp();
    services_.plan_access = &stand_;
    Counter(kTableT, t_rows_);
    Counter(kTableU, u_rows_);
    Counter(kTableK, k_rows_);
    AddIndex(kTableU, 1001, 1, {1});
    AddIndex(kTableT, 1002, 0, {1});
    AddIndex(kTableK, 1003, 1, {1});
  }
  void TearDown() override {
    for (int32_t id : {kTableT, kTableU, kTableK, kTableW}) catalogue_.Find(id)->m_pStatistics = nullptr;
    BinderFixture::TearDown();
  }

  void Counter(int32_t id, uint64_t& rows) { catalogue_.Find(id)->m_pRowCount = &rows; }
  void AddIndex(int32_t table, int32_t id, uint8_t kind, std::initializer_list<uint8_t> columns) {
    IndexInfo* index = NewIndexInfo();
    ASSERT_NE(index, nullptr);
    index->m_nIndexID = id;
    index->m_nObjectID = table;
    index->m_nIndexKind = kind;
    index->m_nIndexType = 1;
    for (uint8_t column : columns) index->m_nKeyFields[index->m_nKeyPartNum++] = column;
    ObjectInfo* object = catalogue_.Find(table);
    index->m_pNext = object->m_pIndexList;
    object->m_pIndexList = index;
  }
  // Every table with statistics (of no column): statistics mode.
  void WithStatistics() {
    for (int32_t id : {kTableT, kTableU, kTableK, kTableW}) catalogue_.Find(id)->m_pStatistics = &no_columns_;
  }

  JoinPlanHead PlanHead(const QueryBlock& block) {
    EXPECT_TRUE(IsPlanned(block));
    return Read<JoinPlanHead>(PlanHeadOf(block));
  }
  // The table steps of a chain, in join order.
  std::vector<PlanTableRecord> Steps(const QueryBlock& block) {
    std::vector<PlanTableRecord> steps;
    for (uint32_t step = PlanHead(block).first_step; step != 0 && steps.size() <= 64;) {
      steps.push_back(Read<PlanTableRecord>(step));
      if (steps.back().form != kPlanStepTable) break;
      step = steps.back().next;
    }
    return steps;
  }
  std::vector<uint8_t> PositionMap(const QueryBlock& block) {
    const JoinPlanHead head = PlanHead(block);
    std::vector<uint8_t> map;
    for (uint32_t k = 0; k < head.map_length; ++k) map.push_back(Read<uint8_t>(head.position_map + k));
    return map;
  }
  // The table numbers of a chain in join order.
  std::vector<int> Order(const QueryBlock& block) {
    std::vector<int> order;
    for (const PlanTableRecord& step : Steps(block)) order.push_back(step.table_number);
    return order;
  }
  const PlanTableRecord StepOf(const QueryBlock& block, uint8_t table) {
    for (const PlanTableRecord& step : Steps(block)) {
      if (step.table_number == table) return step;
    }
    ADD_FAILURE() << "no step for table " << int{table};
    return PlanTableRecord{};
  }

  KeySearchStand stand_;
  uint64_t t_rows_ = 1000;
  uint64_t u_rows_ = 1000;
  uint64_t k_rows_ = 1000;
  TableStatistics no_columns_{};
};

}  // namespace trelun::testing
