// Query blocks as the join planner leaves them: plan steps made by hand,
// read into the driver's steps and run, and the LIMIT the driver takes
// over from a block.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/common/result_codes.h"
#include "core/session/access_records.h"
#include "core/session/from_records.h"
#include "server/sql/exec/planned_block.h"
#include "server/sql/tests/query_driver/driver_fixture.h"

namespace trelun {
namespace {

// The fixture's tables by table number.
class TableStorage final : public IStepStorage {
 public:
  int32_t StepRows(const PlanTableRecord& step, ExprEvaluator&, RowIterator*& rows,
                   IRecordSource*& records) override {
    const auto it = tables.find(step.table_number);
    if (it == tables.end()) return kInvalidObjectId;
    rows = it->second;
    records = nullptr;
    asked.push_back(step.access_kind);
    return kOk;
  }
  std::map<uint8_t, RowIterator*> tables;
  std::vector<uint8_t> asked;
};

class PlannedBlocks : public testing::DriverFixture {
 protected:
  // Plan steps chained in the order given, under a plan head; the block
  // names the head.
  QueryBlock Planned(std::vector<PlanTableRecord> steps, const char* where = nullptr) {
    uint32_t next = 0;
    for (size_t i = steps.size(); i-- > 0;) {
      steps[i].form = kPlanStepTable;
      steps[i].position = static_cast<uint8_t>(i + 1);
      steps[i].next = next;
      next = Store(steps[i]);
    }
    JoinPlanHead head{};
    head.first_step = next;
    QueryBlock query{};
    MarkPlanned(query, Store(head));
    if (where != nullptr) {
      BlockClauses clauses{};
      clauses.where = ParseCondition(where);
      query.clauses = Store(clauses);
    }
    return query;
  }
  // A hash-join key group: this table's column `column` against `probe`.
  uint32_t KeyGroup(uint8_t column, const char* probe) {
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    EXPECT_EQ(AllocRecord(arena_, IndexAccessRecordSize(1), place, handle), 0);
    IndexAccessRecord group{};
    group.key_type = kKeyTypeNoIndex;
    group.part_count = 1;
    StoreRecord(place, group);
    KeyRange part{};
    part.column = column;
    part.code = 20;
    part.low_expression = ParseBound(probe);
    StoreRecord(At(handle) + KeyRangeOffset(0), part);
    return handle;
  }
  static PlanTableRecord Table(uint8_t number, uint8_t join_in = 0, uint32_t on = 0) {
    PlanTableRecord step{};
    step.table_number = number;
    step.access_kind = kAccessFullScan;
    step.join_type_in = join_in;
    step.join_condition = on;
    step.driver_kind = join_in == 0 ? kDriverFirst : kDriverNested;
    return step;
  }

  TableStorage storage_;
};

TEST_F(PlannedBlocks, StepsOfThePlanRunInJoinOrder) {
  auto& a = IntTable({1, 2, 3});
  auto& x = IntTable({3, 1, 1});
  auto& p = IntTable({1});
  storage_.tables = {{1, a.counted.get()}, {2, x.counted.get()}, {3, p.counted.get()}};
  PlanTableRecord hashed = Table(2, kJoinLeft, ParseCondition("a = x"));
  hashed.driver_kind = kDriverHash;
  hashed.join_method = kJoinMethodHash;
  hashed.join_key = KeyGroup(1, "a");
  const QueryBlock query =
      Planned({Table(1), hashed, Table(3, kJoinInner, ParseCondition("p = a"))}, "b < 30");
  PlannedBlock planned;
  ASSERT_EQ(ReadPlannedBlock(checker_.evaluator, query, storage_, planned), kOk);
  ASSERT_EQ(planned.block.step_count, 3);
  EXPECT_EQ(planned.steps[1].method, StepMethod::kHashJoin);
  EXPECT_EQ(planned.steps[1].join, JoinType::kLeftOuter);
  EXPECT_EQ(planned.steps[1].build_column, 1);
  // a LEFT JOIN x (by hash) JOIN p ON p = a WHERE b < 30
  EXPECT_EQ(RunBlock(planned.block, {"a", "x", "p"}), "1,1,1|1,1,1");
  EXPECT_EQ(x.counted->opens, 1u);  // the hashed table is read once
}

TEST_F(PlannedBlocks, PlansTheDriverDoesNotRun) {
  auto& a = IntTable({1});
  storage_.tables = {{1, a.counted.get()}};
  PlannedBlock planned;
  QueryBlock unplanned{};
  EXPECT_EQ(ReadPlannedBlock(checker_.evaluator, unplanned, storage_, planned), kExecutionPlanDoesNotExist);
  // A join step over two materialised inputs.
  PlanTableRecord join = Table(1);
  QueryBlock with_join = Planned({join});
  const JoinPlanHead head = LoadRecord<JoinPlanHead>(At(PlanHeadOf(with_join)));
  At(head.first_step)[offsetof(PlanTableRecord, form)] = kPlanStepJoin;
  EXPECT_EQ(ReadPlannedBlock(checker_.evaluator, with_join, storage_, planned), kUnderDevelopment);
  // A merge join is read, and the driver answers it as not built.
  PlanTableRecord merge = Table(2, kJoinInner);
  merge.driver_kind = 2;
  auto& x = IntTable({1});
  storage_.tables[2] = x.counted.get();
  ASSERT_EQ(ReadPlannedBlock(checker_.evaluator, Planned({Table(1), merge}), storage_, planned), kOk);
  EXPECT_EQ(RunBlock(planned.block, {"a"}), "code " + std::to_string(kUnderDevelopment));
  // A table the storage does not know.
  EXPECT_EQ(ReadPlannedBlock(checker_.evaluator, Planned({Table(9)}), storage_, planned), kInvalidObjectId);
}

TEST_F(PlannedBlocks, TheLimitTheDriverTakesOver) {
  struct Case {
    const char* name;
    uint8_t form;
    int32_t count;
    int32_t offset;
    bool ordered;
    bool order_served;
    uint64_t want_offset;
    uint64_t want_count;
  };
  constexpr uint64_t kNone = DriverLimit::kNone;
  const Case cases[] = {
      {"LIMIT 5,10", kLimitFormConstants, 10, 5, false, false, 5, 10},
      {"LIMIT 0", kLimitFormConstants, 0, 0, false, false, 0, 0},
      {"page 3 of 20", kLimitFormPaging, 20, 3, false, false, 40, 20},
      {"page 0 is page 1", kLimitFormPaging, 20, 0, false, false, 0, 20},
      {"page size 0", kLimitFormPaging, 0, 2, false, false, 0, 0},
      {"LIMIT with ORDER BY stays with the container", kLimitFormConstants, 10, 5, true, false, 0, kNone},
      {"LIMIT with ORDER BY the index serves", kLimitFormConstants, 10, 5, true, true, 5, 10},
      {"no LIMIT", kLimitFormNone, 0, 0, false, false, 0, kNone},
      {"expressions are evaluated elsewhere", kLimitFormExpressions, 10, 5, false, false, 0, kNone},
  };
  for (const Case& c : cases) {
    QueryBlock query{};
    query.limit_form = c.form;
    query.limit_count = c.count;
    query.limit_offset = c.offset;
    query.order_by = c.ordered ? 1 : 0;
    const DriverLimit limit = DriverLimitOf(query, c.order_served);
    EXPECT_EQ(limit.offset, c.want_offset) << c.name;
    EXPECT_EQ(limit.count, c.want_count) << c.name;
  }
}

}  // namespace
}  // namespace trelun
