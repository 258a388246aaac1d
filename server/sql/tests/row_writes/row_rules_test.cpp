// The rules a row meets before a write statement keeps it: NOT NULL
// columns, CHECK constraints and auto-increment values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "server/catalog/dictionary/check_constraint_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/sql/statement_rows/row_rules.h"
#include "server/sql/tests/support/table_statement_fakes.h"

namespace trelun {
namespace {

using testing::FakeTables;

// Row rules are run here directly on one hand-built five-column table, with no server or storage
// behind them. A result shows in more than the returned code: the context collects the message
// text and a note code, and generated values advance a counter the table points to. Table-driven
// tests build a fresh RuleTable per case, so a message or note from one case can't pass for the
// next one's. The auto-increment tests hook a local counter into the table, assign rows through an
// AutoIncrementRun, and unhook it before the counter goes out of scope.
constexpr uint32_t kStrict = sql_mode::kStrictAllTables;

// Columns: 1 id (NOT NULL, auto-increment), 2 name (NOT NULL, no default),
// 3 note (NULL allowed), 4 state (NOT NULL with a default), 5 total
// (NOT NULL, generated).
class RuleTable {
 public:
  RuleTable() : tables_(ObjectKind::Table, 5) {
    ObjectInfo& t = tables_.object();
    const char* names[] = {"id", "name", "note", "state", "total"};
    for (int c = 0; c < 5; ++c) {
      // The terminator is not copied, so the name ends properly only because the bytes after it
      // are already zero.
      std::memcpy(t.m_pFieldInfo[c].m_sFieldName, names[c], std::strlen(names[c]));
      t.m_pFieldInfo[c].m_bNullable = c == 2 ? 1 : 0;
    }
    // A generated column is NOT NULL without a default, yet a row may leave it out: the cases
    // below pass kMissing in the fifth slot and expect kOk.
    t.m_pFieldInfo[4].m_bExpression = 1;
    // Columns count from 1 here, while m_pFieldInfo counts from 0: 1 means id, at index 0.
    t.m_nAutoIncrementField = 1;
    auto* schema = static_cast<TableSchema*>(std::calloc(1, sizeof(TableSchema)));
    InitTableSchema(schema);
    schema->m_pTableFieldInfo = static_cast<TableFieldInfo*>(std::calloc(5, sizeof(TableFieldInfo)));
    for (int c = 0; c < 5; ++c) InitFieldDefinition(&schema->m_pTableFieldInfo[c]);
    // With state given a default, name is the one NOT NULL column that has no default, no counter
    // and no generating expression. That is why the missing-column cases leave out name.
    schema->m_pTableFieldInfo[3].m_bHasDefault = 1;
    t.m_pTableSchema = schema;
    // The context writes into this object's own buffer, so a copied RuleTable would still report
    // into the buffer of the original.
    context_.message_text = message_;
    context_.message_size = sizeof message_;
  }
  ObjectInfo& object() { return tables_.object(); }
  CExecuteContext& context() { return context_; }
  std::string message() const { return message_; }

 private:
  FakeTables tables_;
  CExecuteContext context_;
  // Zeroed so that message() gives an empty string when no rule reported anything, which the
  // passing cases compare against.
  char message_[64] = {};
};

TEST(RowRules, NotNullColumns) {
  // kMissing is a column the statement gave nothing for, kNull one it set to NULL. The two differ
  // outside strict mode: a missing name passes with a note, an explicit NULL is still refused.
  constexpr SlotValue M = SlotValue::kMissing;
  constexpr SlotValue N = SlotValue::kNull;
  constexpr SlotValue V = SlotValue::kValue;
  struct Case {
    const char* what;
    std::vector<SlotValue> slots;
    bool insert;
    uint32_t mode;
    bool trusted;
    int32_t code;
    const char* named;
    // Set when the row passes with a warning: the call returns kOk and leaves the code in the
    // context. A refusal leaves it 0.
    int32_t note;
  } cases[] = {
      {"every value given", {V, V, N, V, M}, true, kStrict, false, kOk, "", 0},
      {"missing column without default, strict", {V, M, V, V, M}, true, kStrict, false, kFieldHasNoDefault, "name", 0},
      {"missing, strict for transactional tables", {V, M, V, V, M}, true, sql_mode::kStrictTransTables, false,
       kFieldHasNoDefault, "name", 0},
      {"missing, not strict: implicit default and a warning", {V, M, V, V, M}, true, 0, false, kOk, "",
       kFieldHasNoDefault},
      {"missing column with a default", {V, V, M, M, M}, true, kStrict, false, kOk, "", 0},
      {"explicit NULL, strict", {V, N, V, V, M}, true, kStrict, false, kInsertNotNullFieldIsNull, "name", 0},
      {"explicit NULL, not strict", {V, N, V, V, M}, true, 0, false, kInsertNotNullFieldIsNull, "name", 0},
      {"NULL or nothing for the auto-increment column asks for a value", {N, V, V, V, M}, true, kStrict, false, kOk,
       "", 0},
      {"missing auto-increment column", {M, V, V, V, M}, true, kStrict, false, kOk, "", 0},
      {"UPDATE setting the auto-increment column NULL", {N, M, M, M, M}, false, kStrict, false,
       kInsertNotNullFieldIsNull, "id", 0},
      {"UPDATE leaves unassigned columns alone", {M, M, M, M, M}, false, kStrict, false, kOk, "", 0},
      {"trusted forwarded row", {V, N, V, V, M}, true, kStrict, true, kOk, "", 0},
  };
  for (const Case& c : cases) {
    RuleTable table;
    // nulls_take_default keeps its initial value here, so an explicit NULL in name is refused with
    // sql_mode 0 too; the next test turns it on.
    RowRuleSettings settings;
    settings.sql_mode = c.mode;
    settings.trusted_forward = c.trusted;
    EXPECT_EQ(CheckNotNullColumns(table.context(), table.object(), c.slots.data(),
                                  static_cast<uint32_t>(c.slots.size()), c.insert, settings),
              c.code)
        << c.what;
    EXPECT_EQ(table.message(), c.named) << c.what;
    EXPECT_EQ(table.context().note_code, c.note) << c.what;
  }
}

// A multi-row INSERT or INSERT … SELECT outside strict mode lets a NULL in
// a NOT NULL column through with warning 1048, and the collector then gives
// the slot its implicit default; the counter column's NULL still asks for a
// value. An UPDATE's NULL is refused in strict mode; outside it the row's
// build gives the implicit default (with its warning).
TEST(RowRules, NullsThatTakeTheImplicitDefault) {
  constexpr SlotValue N = SlotValue::kNull;
  constexpr SlotValue V = SlotValue::kValue;
  struct Case {
    const char* what;
    std::vector<SlotValue> slots;
    bool insert;
    int32_t code;
    uint32_t warnings;
    // The answer does not depend on the mode: in the strict UPDATE case it is true for name
    // although the check refuses the row. It picks the slots to fill and does not say that the row
    // may be kept.
    std::vector<bool> defaulted;  // TakesImplicitDefault per slot
    bool strict = false;
  } const cases[] = {
      {"NULL in a NOT NULL column", {V, N, V, V, V}, true, kOk, 1, {false, true, false, false, false}},
      {"NULL in two of them", {V, N, N, N, V}, true, kOk, 2, {false, true, false, true, false}},
      {"NULL for the counter column", {N, V, V, V, V}, true, kOk, 0, {false, false, false, false, false}},
      {"an UPDATE's NULL is refused in strict mode", {V, N, V, V, V}, false, kInsertNotNullFieldIsNull, 0,
       {false, true, false, false, false}, true},
      {"an UPDATE's NULL outside strict mode is left to the build", {V, N, V, V, V}, false, kOk, 0,
       {false, true, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RuleTable table;
    RowRuleSettings settings;
    settings.nulls_take_default = true;
    settings.sql_mode = c.strict ? sql_mode::kStrictAllTables : 0;
    DiagnosticsArea area;
    // The area is not handed to the check, so the scope has to be open before the call for the
    // warnings to be counted in it.
    const DiagnosticsScope scope(&area);
    EXPECT_EQ(CheckNotNullColumns(table.context(), table.object(), c.slots.data(),
                                  static_cast<uint32_t>(c.slots.size()), c.insert, settings),
              c.code);
    // One warning per refused NULL: {V, N, N, N, V} gives 2, for name and state, as note allows
    // NULL. The default that state has does not spare it the warning.
    EXPECT_EQ(area.statement_count(), c.warnings);
    if (c.warnings > 0) {
      // Slots are walked from the left, so name comes first in both warning cases, also where
      // state adds a second condition.
      EXPECT_EQ(area.condition(0).code, 1048);
      EXPECT_EQ(area.condition(0).Message(), "Column 'name' cannot be null");
    }
    for (uint32_t slot = 0; slot < c.slots.size(); ++slot) {
      EXPECT_EQ(TakesImplicitDefault(table.object(), slot, c.slots[slot], settings), c.defaulted[slot]) << slot;
    }
  }
}

// Answers by position, not by name: the nth constraint asked about gets verdicts[n], counted from
// 0. A case therefore needs a verdict for each constraint the walk reaches.
class FixedChecks final : public ICheckEvaluator {
 public:
  std::vector<CheckVerdict> verdicts;
  std::vector<std::string> asked;
  int32_t Evaluate(CExecuteContext&, const CheckConstraintInfo& check, const RowSource&,
                   CheckVerdict* verdict) override {
    *verdict = verdicts[asked.size()];
    // Appended after the verdict is read, because the length of this list is the index of the next
    // verdict.
    asked.emplace_back(check.m_sCheckName);
    return kOk;
  }
};

// Appends at the end of the list, so constraints are asked in the order they were added and line
// up with the verdicts of a case.
void AddCheck(ObjectInfo& table, const char* name) {
  auto* check = static_cast<CheckConstraintInfo*>(std::calloc(1, sizeof(CheckConstraintInfo)));
  // Copies at most one byte less than the field holds; calloc zeroed the last byte, so a long name
  // is cut but still terminated.
  std::strncpy(check->m_sCheckName, name, sizeof check->m_sCheckName - 1);
  // Walking the address of the link rather than the node lets an empty list take its first
  // constraint without a special case.
  CheckConstraintInfo** tail = &table.m_pChecks;
  while (*tail != nullptr) tail = &(*tail)->m_pNext;
  *tail = check;
}

TEST(RowRules, CheckConstraints) {
  constexpr CheckVerdict T = CheckVerdict::kTrue;
  constexpr CheckVerdict F = CheckVerdict::kFalse;
  constexpr CheckVerdict U = CheckVerdict::kUnknown;
  struct Case {
    const char* what;
    std::vector<CheckVerdict> verdicts;
    int32_t code;
    const char* named;
    // Tells a stop from a full walk: {F, T} asks 1 and never reaches the second constraint, while
    // {U, F} asks 2 because unknown does not refuse.
    size_t asked;
  } cases[] = {
      {"all true", {T, T}, kOk, "", 2},
      {"unknown passes", {U, U}, kOk, "", 2},
      {"the first false one refuses, named", {U, F}, kCheckConstraintViolated, "positive_total", 2},
      {"the walk stops at the refusal", {F, T}, kCheckConstraintViolated, "t_chk_1", 1},
  };
  for (const Case& c : cases) {
    RuleTable table;
    AddCheck(table.object(), "t_chk_1");
    AddCheck(table.object(), "positive_total");
    FixedChecks checks;
    checks.verdicts = c.verdicts;
    // FOREIGN_KEY_CHECKS has no part in it: the settings do not carry it.
    EXPECT_EQ(CheckTableConstraints(table.context(), table.object(), RowSource{}, &checks, RowRuleSettings{}), c.code)
        << c.what;
    EXPECT_EQ(table.message(), c.named) << c.what;
    EXPECT_EQ(checks.asked.size(), c.asked) << c.what;
  }
}

TEST(RowRules, ChecksWithoutAnEvaluatorAreRefusedNotSkipped) {
  RuleTable table;
  // A null evaluator is accepted while the table has no constraint; the same call fails once one
  // is added.
  EXPECT_EQ(CheckTableConstraints(table.context(), table.object(), RowSource{}, nullptr, RowRuleSettings{}), kOk);
  AddCheck(table.object(), "c");
  EXPECT_EQ(CheckTableConstraints(table.context(), table.object(), RowSource{}, nullptr, RowRuleSettings{}),
            kNullArgument);
  RowRuleSettings trusted;
  // A forwarded row skips its constraints altogether, so the missing evaluator no longer matters.
  trusted.trusted_forward = true;
  EXPECT_EQ(CheckTableConstraints(table.context(), table.object(), RowSource{}, nullptr, trusted), kOk);
}

struct Given {
  SlotValue slot;
  uint64_t value;
};

// Assigns the rows in turn; the stored values.
std::vector<uint64_t> AssignRows(AutoIncrementRun& run, const std::vector<Given>& rows) {
  std::vector<uint64_t> stored;
  for (const Given& row : rows) {
    uint64_t value = 0;
    // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
    // value. A failed assignment still adds an entry, which keeps the results aligned with the
    // rows.
    EXPECT_EQ(run.Assign(row.slot, row.value, &value), kOk);
    stored.push_back(value);
  }
  return stored;
}

TEST(RowRules, AutoIncrementValues) {
  constexpr SlotValue M = SlotValue::kMissing;
  constexpr SlotValue N = SlotValue::kNull;
  constexpr SlotValue V = SlotValue::kValue;
  struct Case {
    const char* what;
    // Increment, then offset. {5, 3} allows 3, 8, 13: an explicit 7 is kept off the grid and moves
    // the counter to 8, the next row takes 8, and the counter ends at 13.
    AutoIncrementSettings grid;
    uint32_t mode;
    // The next value to hand out, not the last one used: starting at 1, an explicit 7 moves it to
    // 8 and the generated 8 leaves it at 9.
    uint64_t counter;
    std::vector<Given> rows;
    std::vector<uint64_t> stored;
    uint64_t counter_after;
    uint64_t last_insert_id;  // the first generated
    // Explicit values count here but not for last_insert_id: rows 4 and 9 give last 9 and
    // last_insert_id 0.
    uint64_t last;            // the table node's last value
  } cases[] = {
      {"explicit 7 kept, counter moves past it", {1, 0}, 0, 1, {{V, 7}, {M, 0}}, {7, 8}, 9, 8, 8},
      {"explicit below the counter leaves it", {1, 0}, 0, 20, {{V, 7}, {M, 0}}, {7, 20}, 21, 20, 20},
      {"increment 5 offset 3: past 7 on the grid", {5, 3}, 0, 1, {{V, 7}, {M, 0}}, {7, 8}, 13, 8, 8},
      {"0 and NULL generate", {1, 0}, 0, 1, {{V, 0}, {N, 0}, {M, 0}}, {1, 2, 3}, 4, 1, 3},
      {"NO_AUTO_VALUE_ON_ZERO stores 0", {1, 0}, sql_mode::kNoAutoValueOnZero, 1, {{V, 0}, {N, 0}}, {0, 1}, 2, 1, 1},
      {"three generated: first is LAST_INSERT_ID, third the last", {2, 1}, 0, 1, {{M, 0}, {M, 0}, {M, 0}},
       {1, 3, 5}, 7, 1, 5},
      {"explicit only: nothing generated", {1, 0}, 0, 1, {{V, 4}, {V, 9}}, {4, 9}, 10, 0, 9},
  };
  for (const Case& c : cases) {
    RuleTable table;
    uint64_t counter = c.counter;
    table.object().m_pAutoIncrement = &counter;
    RowRuleSettings rules;
    rules.sql_mode = c.mode;
    {
      AutoIncrementRun run(table.object(), c.grid, rules, 0);
      EXPECT_EQ(AssignRows(run, c.rows), c.stored) << c.what;
      EXPECT_EQ(run.first_generated(), c.last_insert_id) << c.what;
      EXPECT_EQ(run.generated(), c.last_insert_id != 0) << c.what;
      EXPECT_EQ(run.last_assigned(), c.last) << c.what;
    }
    EXPECT_EQ(counter, c.counter_after) << c.what;
    // The counter is declared after the table and so destroyed before it; without this the table
    // would briefly hold a dangling pointer.
    table.object().m_pAutoIncrement = nullptr;
  }
}

TEST(RowRules, AutoIncrementExhaustedAndForwarded) {
  RuleTable table;
  uint64_t counter = kAutoIncrementExhausted;
  table.object().m_pAutoIncrement = &counter;
  uint64_t value = 0;
  {
    AutoIncrementRun run(table.object(), {1, 0}, RowRuleSettings{}, 0);
    // The failure does not end the run: the same run takes the explicit 12 next.
    EXPECT_EQ(run.Assign(SlotValue::kMissing, 0, &value), kAutoIncrementInvalid);
    // An explicit value still goes in.
    EXPECT_EQ(run.Assign(SlotValue::kValue, 12, &value), kOk);
    EXPECT_EQ(value, 12u);
  }
  // A supplied next value counts only for a trusted forwarded row.
  counter = 5;
  RowRuleSettings untrusted;
  {
    // The last argument is the supplied next value. It is ignored here, so the row takes 5 from
    // the counter and not 40.
    AutoIncrementRun run(table.object(), {1, 0}, untrusted, 40);
    ASSERT_EQ(run.Assign(SlotValue::kMissing, 0, &value), kOk);
    EXPECT_EQ(value, 5u);
  }
  RowRuleSettings trusted;
  trusted.trusted_forward = true;
  {
    AutoIncrementRun run(table.object(), {1, 0}, trusted, 40);
    ASSERT_EQ(run.Assign(SlotValue::kMissing, 0, &value), kOk);
    EXPECT_EQ(value, 40u);
    // The supplied 40 serves the first row only; the run goes on from it to 41 instead of
    // returning to the counter's own sequence.
    ASSERT_EQ(run.Assign(SlotValue::kMissing, 0, &value), kOk);
    EXPECT_EQ(value, 41u);
  }
  table.object().m_pAutoIncrement = nullptr;
}

TEST(RowRules, AutoIncrementValuesStayUniqueAcrossSessions) {
  RuleTable table;
  uint64_t counter = 1;
  table.object().m_pAutoIncrement = &counter;
  constexpr int kSessions = 4;
  constexpr int kStatements = 200;
  // Sized before the threads start, and each thread appends only to its own entry, so the results
  // need no lock.
  std::vector<std::vector<uint64_t>> taken(kSessions);
  std::vector<std::thread> sessions;
  for (int s = 0; s < kSessions; ++s) {
    // The session number is captured by value because the loop changes it while earlier threads
    // run.
    sessions.emplace_back([&, s] {
      for (int i = 0; i < kStatements; ++i) {
        AutoIncrementRun run(table.object(), {1, 0}, RowRuleSettings{}, 0);
        // All three rows generate, the explicit 0 included, as the default mode does not store
        // zeros. Other sessions must not take a value between them, or the check for consecutive
        // values fails.
        const std::vector<uint64_t> rows =
            AssignRows(run, {{SlotValue::kMissing, 0}, {SlotValue::kNull, 0}, {SlotValue::kValue, 0}});
        // One statement's values follow each other.
        if (rows[1] != rows[0] + 1 || rows[2] != rows[1] + 1) ADD_FAILURE() << "not consecutive";
        taken[s].insert(taken[s].end(), rows.begin(), rows.end());
      }
    });
  }
  // Joined before the results are read and before the counter is unhooked, since the threads use
  // both.
  for (std::thread& session : sessions) session.join();
  std::set<uint64_t> all;
  for (const auto& values : taken) all.insert(values.begin(), values.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kSessions * kStatements * 3));
  // 4 sessions of 200 statements with 3 rows make 2400 values. Starting from 1, 2400 distinct
  // values with 2400 as the largest means none was repeated and none skipped.
  EXPECT_EQ(*all.rbegin(), static_cast<uint64_t>(kSessions * kStatements * 3));
  table.object().m_pAutoIncrement = nullptr;
}

}  // namespace
}  // namespace trelun
