// What a write statement leaves in its session: the generated
// LAST_INSERT_ID, and UPDATE's counts as the OK packet's information text.
#include "server/sql/exec/engine/host_write_inputs.h"

#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/tests/support/table_statement_fakes.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

class StatementRowListsStandIn final : public IRecordHeadSink {
 public:
  int32_t Append(CExecuteContext&, uint8_t*, uint32_t) override { return kOk; }
};

TEST(HostWriteInputs, LeavesWhatTheStatementGeneratedInTheSession) {
  SessionInfo session;
  session.variables.last_insert_id = 5;
  HostWriteInputsParts parts;
  parts.session = &session;
  HostWriteInputs inputs(parts);
  CExecuteContext context;
  EXPECT_EQ(inputs.generated_id(), 0u);
  EXPECT_FALSE(inputs.has_update_counts());

  inputs.SetLastInsertId(context, 42);
  EXPECT_EQ(session.variables.last_insert_id, 42);
  EXPECT_EQ(inputs.generated_id(), 42u);
  // A value past the signed range keeps its bits.
  inputs.SetLastInsertId(context, UINT64_MAX);
  EXPECT_EQ(static_cast<uint64_t>(session.variables.last_insert_id), UINT64_MAX);

  inputs.SetUpdateCounts(context, UpdateCounts{3, 1});
  ASSERT_TRUE(inputs.has_update_counts());
  EXPECT_EQ(inputs.update_counts().matched, 3u);
  EXPECT_EQ(inputs.update_counts().changed, 1u);
}

TEST(HostWriteInputs, LocksNothingWithoutTheTableServices) {
  SessionInfo session;
  HostWriteInputsParts parts;
  parts.session = &session;
  HostWriteInputs inputs(parts);
  CExecuteContext context;
  uint8_t node[64] = {};
  EXPECT_EQ(inputs.LockTables(context, node), kNullArgument);  // no services
  TableKindServices services;
  context.services = &services;
  EXPECT_EQ(inputs.LockTables(context, node), kNullArgument);  // no table binder, no stamps
}

TEST(HostWriteInputs, UpdateInfoText) {
  struct Case {
    UpdateCounts counts;
    uint32_t warnings;
    size_t size;
    const char* expected;
  };
  const Case cases[] = {
      {{0, 0}, 0, 64, "Rows matched: 0  Changed: 0  Warnings: 0"},
      {{4294967295u, 7}, 2, 64, "Rows matched: 4294967295  Changed: 7  Warnings: 2"},
      {{1, 1}, 0, 13, "Rows matched"},  // cut to the buffer, terminated
      {{1, 1}, 0, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string buffer(c.size, 'x');
    const std::string_view text = UpdateInfoText(c.counts, c.warnings, buffer.data(), c.size);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(buffer[text.size()], '\0');
  }
  EXPECT_TRUE(UpdateInfoText({1, 1}, 0, nullptr, 0).empty());
}

TEST(HostWriteInputs, InsertInfoText) {
  char buffer[64];
  EXPECT_EQ(InsertInfoText(3, 0, 0, buffer, sizeof buffer), "Records: 3  Duplicates: 0  Warnings: 0");
  EXPECT_EQ(InsertInfoText(3, 1, 2, buffer, 11), "Records: 3");
  EXPECT_TRUE(InsertInfoText(3, 0, 0, nullptr, 0).empty());
}

// What the OK packet says after each kind of write statement.
TEST(HostWriteInputs, DescribesTheOutcomeForTheOkPacket) {
  SessionInfo session;
  HostWriteInputsParts parts;
  parts.session = &session;
  CExecuteContext context;

  HostWriteInputs update(parts);
  update.SetUpdateCounts(context, UpdateCounts{3, 1});
  mysql::StatementOutcome outcome;
  DescribeWriteOutcome(update, StatementClass::kUpdate, 0, false, 1, &outcome);
  EXPECT_EQ(outcome.affected_rows, 1u);  // the changed rows
  EXPECT_EQ(outcome.Info(), "Rows matched: 3  Changed: 1  Warnings: 0");
  EXPECT_EQ(outcome.last_insert_id, 0u);
  DescribeWriteOutcome(update, StatementClass::kUpdate, 1, true, 1, &outcome);
  EXPECT_EQ(outcome.affected_rows, 3u);  // the client asked for found rows
  EXPECT_EQ(outcome.Info(), "Rows matched: 3  Changed: 1  Warnings: 1");

  HostWriteInputs unchanged(parts);
  unchanged.SetUpdateCounts(context, UpdateCounts{1, 0});
  DescribeWriteOutcome(unchanged, StatementClass::kUpdate, 0, false, 0, &outcome);
  EXPECT_EQ(outcome.affected_rows, 0u);
  EXPECT_EQ(outcome.Info(), "Rows matched: 1  Changed: 0  Warnings: 0");

  HostWriteInputs insert(parts);
  insert.SetLastInsertId(context, 41);
  DescribeWriteOutcome(insert, StatementClass::kInsert, 0, true, 1, &outcome);
  EXPECT_EQ(outcome.affected_rows, 1u);  // found rows count UPDATE's only
  EXPECT_EQ(outcome.last_insert_id, 41u);
  EXPECT_TRUE(outcome.Info().empty());  // one row: no text

  // Only given values: the last row's, not the highest (the recovery's).
  HostWriteInputs given(parts);
  given.SetLastAssigned(context, 5);
  DescribeWriteOutcome(given, StatementClass::kInsert, 0, false, 2, &outcome);
  EXPECT_EQ(outcome.last_insert_id, 5u);

  HostWriteInputs deleted(parts);
  DescribeWriteOutcome(deleted, StatementClass::kDelete, 0, false, 5, &outcome);
  EXPECT_EQ(outcome.affected_rows, 5u);
  EXPECT_TRUE(outcome.Info().empty());
  EXPECT_EQ(outcome.last_insert_id, 0u);
}

// UPDATE and DELETE read their rows through the row query and the row
// reader; without them the statement is refused as not built, never run
// over no rows.
TEST(HostWriteInputs, RefusesTargetRowsWithoutQueryOrReader) {
  SessionInfo session;
  testing::TestStatement statement(static_cast<uint8_t>(StatementClass::kDelete));
  uint8_t* node = statement.AddTableNode();
  ObjectInfo table;
  CExecuteContext context = statement.Context(nullptr);
  context.current_object = &table;
  HostWriteInputsParts parts;
  parts.session = &session;
  StatementRowListsStandIn sink;
  parts.sink = &sink;
  HostWriteInputs inputs(parts);
  TargetCollection collection;
  EXPECT_EQ(inputs.TargetInputs(context, node, &collection), kUnderDevelopment);
  EXPECT_EQ(collection.rows, nullptr);
}

}  // namespace
}  // namespace trelun
