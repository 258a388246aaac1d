// An INSERT's bound rows collected through the session's write inputs into
// record heads, and each head's record built at its step from the values
// it saved: the path from the statement document to the records a data
// file receives, with the collection's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/text/sql_mode.h"
#include "server/sql/exec/engine/host_step_records.h"
#include "server/sql/exec/engine/host_write_inputs.h"
#include "server/sql/statement_rows/saved_value_loader.h"
#include "server/sql/tests/insert_rows/insert_document.h"
#include "server/sql/statement_rows/insert_rows.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

using testing::CellSpec;
using testing::InsertDocument;
using testing::Value;

class HeadList final : public IRecordHeadSink {
 public:
  int32_t Append(CExecuteContext&, uint8_t*, uint32_t handle) override {
    handles.push_back(handle);
    return kOk;
  }
  std::vector<uint32_t> handles;
};

// t(a INT NOT NULL, b VARCHAR(5) NULL).
class InsertCollectionTest : public ::testing::Test {
 protected:
  InsertCollectionTest() : tables_(ObjectKind::Table, 2) {
    ObjectInfo& t = tables_.object();
    const char* names[] = {"a", "b"};
    for (int c = 0; c < 2; ++c) std::memcpy(t.m_pFieldInfo[c].m_sFieldName, names[c], 1);
    t.m_pFieldInfo[0].m_nValueType = static_cast<uint8_t>(ValueType::Int);
    t.m_pFieldInfo[1].m_nValueType = static_cast<uint8_t>(ValueType::Varchar);
    t.m_pFieldInfo[1].m_nLength = 5;
    t.m_pFieldInfo[1].m_bNullable = 1;
    session_.settings.sql_mode = sql_mode::kStrictAllTables;
  }

  // Collects the document's rows into `heads_`; the collection's code.
  int32_t Collect(InsertDocument& document, InsertResult* result) {
    context_ = document.Context();
    // The first row record is the statement's table node.
    node_ = FirstTableNode(context_);
    if (node_ == nullptr) return kNullArgument;
    context_.current_object = &tables_.object();
    context_.message_text = message_;
    context_.message_size = sizeof message_;
    HostWriteInputsParts parts;
    parts.session = &session_;
    parts.sink = &heads_;
    inputs_.emplace(parts);
    InsertCollection collection;
    if (const int32_t code = inputs_->InsertInputs(context_, node_, &collection); code != kOk) return code;
    return CollectInsertRows(context_, node_, tables_.object(), collection, result);
  }

  testing::FakeTables tables_;
  SessionInfo session_;
  HeadList heads_;
  std::optional<HostWriteInputs> inputs_;
  uint8_t* node_ = nullptr;
  CExecuteContext context_;
  char message_[256] = {};
};

TEST_F(InsertCollectionTest, RowsReachTheirRecordsWithTheValuesGiven) {
  InsertDocument document;
  document.Rows({{{1, Value::kFoldedNumber, "", 7}, {2, Value::kFoldedText, "abc"}},
                 {{2, Value::kNullLiteral}, {1, Value::kFoldedNumber, "", -2}}});
  InsertResult result;
  ASSERT_EQ(Collect(document, &result), kOk) << message_;
  EXPECT_EQ(result.rows, 2u);
  ASSERT_EQ(heads_.handles.size(), 2u);

  struct Expected {
    int32_t a;
    const char* b;  // null: NULL
  };
  const Expected expected[] = {{7, "abc"}, {-2, nullptr}};
  HostStepRecords records;
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    RecordHeadRecord* head = RecordHeadAt(context_, heads_.handles[i]);
    ASSERT_NE(head, nullptr);
    ValueCell cells[2];
    ASSERT_EQ(LoadRowValues(context_, head->saved_values, cells, 2, false), kOk);
    ASSERT_EQ(cells[0].type, ValueType::Int);
    EXPECT_EQ(cells[0].Int(), expected[i].a);
    if (expected[i].b == nullptr) {
      EXPECT_EQ(cells[1].type, ValueType::Null);
    } else {
      ASSERT_EQ(cells[1].type, ValueType::Varchar);
      EXPECT_EQ(std::string(cells[1].Text(), cells[1].length), expected[i].b);
    }
    RecordView record;
    ASSERT_EQ(records.BuildInsertedRecord(context_, node_, *head, &record), kOk);
    EXPECT_EQ(record.length, head->new_length);
  }
}

TEST_F(InsertCollectionTest, RefusesRowsTheTableDoesNotTake) {
  struct Case {
    const char* name;
    std::vector<CellSpec> cells;
    int32_t expected;
  };
  const Case cases[] = {
      {"NULL into a NOT NULL column", {{1, Value::kNullLiteral}, {2, Value::kFoldedText, "x"}},
       kInsertNotNullFieldIsNull},
      {"a NOT NULL column left out", {{2, Value::kFoldedText, "x"}}, kFieldHasNoDefault},
      {"a text past its column's length", {{1, Value::kFoldedNumber, "", 1}, {2, Value::kFoldedText, "abcdefg"}},
       kDataTooLongForColumn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InsertDocument document;
    document.Rows({c.cells});
    heads_.handles.clear();
    InsertResult result;
    EXPECT_EQ(Collect(document, &result), c.expected);
    EXPECT_TRUE(heads_.handles.empty());
  }
}

TEST_F(InsertCollectionTest, NeedsTheStatementsTable) {
  InsertDocument document;
  document.Rows({{{1, Value::kFoldedNumber}}});
  HostWriteInputsParts parts;
  parts.session = &session_;
  parts.sink = &heads_;
  HostWriteInputs inputs(parts);
  CExecuteContext context = document.Context();  // no current table
  InsertCollection collection;
  EXPECT_EQ(inputs.InsertInputs(context, nullptr, &collection), kNullArgument);
}

// The OK packet's insert id: the first value generated, else the last
// one given (as mysql_insert_id() reports them).
TEST_F(InsertCollectionTest, TheInsertIdIsTheFirstGeneratedElseTheLastGiven) {
  uint64_t counter = 0;
  tables_.object().m_nAutoIncrementField = 1;
  tables_.object().m_pAutoIncrement = &counter;
  struct Case {
    const char* name;
    std::vector<std::vector<CellSpec>> rows;
    uint64_t insert_id;
  };
  const Case cases[] = {
      {"given values", {{{1, Value::kFoldedNumber, "", 7}}, {{1, Value::kFoldedNumber, "", 9}}}, 9},
      {"generated values", {{{1, Value::kAutoIncrement}}, {{1, Value::kAutoIncrement}}}, 10},
      {"given, then generated", {{{1, Value::kFoldedNumber, "", 20}}, {{1, Value::kAutoIncrement}}}, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InsertDocument document;
    document.Rows(c.rows);
    InsertResult result;
    ASSERT_EQ(Collect(document, &result), kOk) << message_;
    if (result.last_insert_id != 0) inputs_->SetLastInsertId(context_, result.last_insert_id);
    inputs_->SetLastAssigned(context_, result.last_assigned);
    mysql::StatementOutcome outcome;
    DescribeWriteOutcome(*inputs_, StatementClass::kInsert, 0, false, result.rows, &outcome);
    EXPECT_EQ(outcome.last_insert_id, c.insert_id);
    EXPECT_EQ(outcome.Info(), "Records: 2  Duplicates: 0  Warnings: 0");
  }
}

}  // namespace
}  // namespace trelun
