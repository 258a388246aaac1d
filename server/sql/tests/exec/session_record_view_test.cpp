// The session functions over a real session record: what they read of it,
// and a KILL QUERY from another session ending SLEEP, decided by the kill
// mark the session table raises (never by how long the wait took).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "core/common/result_codes.h"
#include "core/text/text_field.h"
#include "core/values/cell/fresh_cells.h"
#include "platform/tests/support/wait_until.h"
#include "server/sql/exec/session_record_view.h"
#include "server/sql/functions/call_function.h"
#include "core/parse/function_codes.h"
#include "server/sql/functions/function_results.h"
#include "server/system/tests/support/session_fixtures.h"

namespace trelun {
namespace {

class SessionRecordViewTest : public ::testing::Test, public testing::SessionTableFixture {
 protected:
  void SetUp() override {
    session_ = Add();
    ASSERT_NE(session_, nullptr);
  }

  // A function of no arguments as text, or "code N".
  std::string Text(SessionView& view, uint8_t code) {
    ValueCell out{};
    if (const int32_t rc = CallFunction(pool_, &view, code, FunctionArgList{}, nullptr, out); rc != kOk) {
      return "code " + std::to_string(rc);
    }
    if (out.type == ValueType::Null) return "NULL";
    if (out.type == ValueType::Bigint) return std::to_string(out.Bigint());
    if (out.type == ValueType::Int) return std::to_string(out.Int());
    return std::string(ReadTextField(out.Text(), out.length));
  }

  int64_t Sleep(SessionView& view, double seconds) {
    ValueCell argument = DoubleCell(seconds, ValueType::Double);
    ValueCell out{};
    if (CallFunction(pool_, &view, function_code::kSleep, FunctionArgList{1, 0, 0, 0}, &argument, out) != kOk) {
      return -1;
    }
    return out.Int();
  }

  SessionInfo* session_ = nullptr;
  CTrelunBufferPool pool_;
};

TEST_F(SessionRecordViewTest, TheFunctionsReadTheRecord) {
  std::strcpy(session_->login.user_name, "ann");
  std::strcpy(session_->login.account_host, "10.0.%");
  std::strcpy(session_->login.client.text, "10.0.0.5");
  SessionRecordView view(*session_, &stop);
  EXPECT_EQ(Text(view, function_code::kConnectionId), std::to_string(session_->id()));
  EXPECT_EQ(Text(view, function_code::kUser), "ann@10.0.0.5");
  EXPECT_EQ(Text(view, function_code::kCurrentUser), "ann@10.0.%");
  EXPECT_EQ(Text(view, function_code::kDatabase), "NULL");
  // A host name, when the login has one, stands before the address.
  std::strcpy(session_->login.host_name, "localhost");
  std::strcpy(session_->database_name, "Shop");
  EXPECT_EQ(Text(view, function_code::kUser), "ann@localhost");
  EXPECT_EQ(Text(view, function_code::kDatabase), "Shop");
  // A new session has sent no rows and changed none; later the counts are
  // what the record holds.
  EXPECT_EQ(Text(view, function_code::kFoundRows), "0");
  EXPECT_EQ(Text(view, function_code::kRowCount), "-1");
  session_->variables.found_rows = 42;
  session_->variables.row_count = 3;
  EXPECT_EQ(Text(view, function_code::kFoundRows), "42");
  EXPECT_EQ(Text(view, function_code::kRowCount), "3");
  view.SetLastInsertId(77);
  EXPECT_EQ(session_->variables.last_insert_id, 77);
  EXPECT_EQ(Text(view, function_code::kLastInsertId), "77");
  session_->command_started_at = testing::kTestNow;
  EXPECT_EQ(view.StatementInstant(), static_cast<int64_t>(testing::kTestNow));
}

// Which marks end a wait: KILL and KILL QUERY, a deadlock victim's, and the
// service going down; nothing else.
TEST_F(SessionRecordViewTest, KillRequestedFollowsTheMarksAndTheService) {
  SessionRecordView view(*session_, &stop);
  SessionRecordView without_service(*session_, nullptr);
  EXPECT_FALSE(view.KillRequested());
  stop.stopping = 1;
  EXPECT_TRUE(view.KillRequested());
  EXPECT_FALSE(without_service.KillRequested());
  stop.stopping = 0;
  for (const int32_t mode : {-3, 2, 1}) {
    SessionInfo* other = Add();
    SessionRecordView other_view(*other, &stop);
    table->KillSession(other->id(), mode);
    EXPECT_TRUE(other_view.KillRequested()) << mode;
  }
  EXPECT_FALSE(view.KillRequested());
}

TEST_F(SessionRecordViewTest, KillQueryFromAnotherSessionEndsSleepWithOne) {
  SessionRecordView view(*session_, &stop);
  const uint32_t id = session_->id();
  std::thread other([&] {
    // The sleeping session's statement is under way once its command is
    // marked; the kill arrives whenever it arrives.
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return session_->activity.load() == 1; }));
    table->KillSession(id, 2);
  });
  session_->activity = 1;
  EXPECT_EQ(Sleep(view, 60), 1);
  other.join();
  // A killed session's next wait ends at once too.
  EXPECT_EQ(Sleep(view, 60), 1);
}

}  // namespace
}  // namespace trelun
