// What a write statement leaves in its session: the generated
// LAST_INSERT_ID, and UPDATE's counts as the OK packet's information text.
#include "server/host/host_write_inputs.h"

#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

TEST(HostWriteInputs, LeavesWhatTheStatementGeneratedInTheSession) {
  SessionInfo session;
  session.variables.last_insert_id = 5;
  HostWriteInputsParts parts;
  parts.session = &session;
  HostWriteInputs inputs(parts);
  CExecuteContext context;
  // The 5 in the session stands for an earlier statement's id: it is not reported as generated by
  // this one, whose own value stays 0 until SetLastInsertId is called.
  EXPECT_EQ(inputs.generated_id(), 0u);
  EXPECT_FALSE(inputs.has_update_counts());

  inputs.SetLastInsertId(context, 42);
  EXPECT_EQ(session.variables.last_insert_id, 42);
  EXPECT_EQ(inputs.generated_id(), 42u);
  // A value past the signed range keeps its bits.
  inputs.SetLastInsertId(context, UINT64_MAX);
  // The session's field is signed, so UINT64_MAX is held there as -1, and the cast back gives the
  // same 64 bits.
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
  // A default TableKindServices is present but empty, so the second call shows that a services
  // pointer alone is not enough to lock tables.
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
  // The largest 32-bit count must print unsigned, not as -1. A buffer of 13 holds the 12
  // characters of "Rows matched" and the terminator; a buffer of 1 has room for the terminator
  // alone, so the text is empty.
  const Case cases[] = {
      {{0, 0}, 0, 64, "Rows matched: 0  Changed: 0  Warnings: 0"},
      {{4294967295u, 7}, 2, 64, "Rows matched: 4294967295  Changed: 7  Warnings: 2"},
      {{1, 1}, 0, 13, "Rows matched"},  // cut to the buffer, terminated
      {{1, 1}, 0, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // Filled with 'x' so that the zero looked for after the text can only have been written by
    // UpdateInfoText itself.
    std::string buffer(c.size, 'x');
    const std::string_view text = UpdateInfoText(c.counts, c.warnings, buffer.data(), c.size);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(buffer[text.size()], '\0');
  }
  // With size 0 there is no room even for the terminator: the null buffer must not be written to,
  // and the text comes back empty.
  EXPECT_TRUE(UpdateInfoText({1, 1}, 0, nullptr, 0).empty());
}

}  // namespace
}  // namespace trelun
