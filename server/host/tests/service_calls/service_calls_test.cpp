// The service manager's plan-information answer and the bracket of the
// table-lock statement: what each answers before the service runs, and the
// transaction's running mark around the lock step.
#include <gtest/gtest.h>

#include <cstring>

#include "core/common/result_codes.h"
#include "server/host/entry/plan_info_call.h"
#include "server/host/entry/table_lock_call.h"
#include "server/system/timestamps/transaction_record.h"

namespace trelun {
namespace {

TEST(PlanInformation, IsZeroedRefusedBeforeTheServiceRunsAndNotMadeUpAfter) {
  ServiceStateByte state;
  PlanInfoReply reply;
  // Filling the reply with 0xAB first gives the comparison below its force: a reply the call never
  // touched would still hold the pattern and differ from zero.
  std::memset(&reply, 0xAB, sizeof reply);
  EXPECT_EQ(GetExecutePlanInfo(state, &reply), kInstanceNotInitialized);
  const PlanInfoReply zero{};
  EXPECT_EQ(std::memcmp(&reply, &zero, sizeof reply), 0);

  state.Set(ServiceState::kRunning);
  // The first call left the reply all zero, so the pattern goes in again; otherwise the next
  // comparison would pass whatever this call did.
  std::memset(&reply, 0xAB, sizeof reply);
  // Binding the statement needs the binder: an honest refusal, nothing filled.
  EXPECT_EQ(GetExecutePlanInfo(state, &reply), kUnderDevelopment);
  EXPECT_EQ(std::memcmp(&reply, &zero, sizeof reply), 0);
  EXPECT_EQ(GetExecutePlanInfo(state, nullptr), kNullArgument);
}

// The lock step as the tests see it: what it was called with and whether
// the transaction was marked running meanwhile.
struct LockStep {
  // The members are static because the step is handed over as a plain function pointer, which
  // carries no object. They outlive a test, so SetUp has to reset them.
  static int calls;
  static int answer;
  static TransactionRecord* watched;
  static bool running_seen;
  static int32_t Run(CExecuteContext&, const RequestRoute& route) {
    ++calls;
    EXPECT_EQ(route.database_id, 7);
    // The mark is read from inside the step, the one moment it must be set. Without a watched
    // transaction, running_seen keeps the false that SetUp gave it.
    if (watched != nullptr) running_seen = watched->running.load() != 0;
    return answer;
  }
};
int LockStep::calls = 0;
int LockStep::answer = kOk;
TransactionRecord* LockStep::watched = nullptr;
bool LockStep::running_seen = false;

class TableLockStatement : public ::testing::Test {
 protected:
  void SetUp() override {
    LockStep::calls = 0;
    LockStep::answer = kOk;
    LockStep::watched = nullptr;
    LockStep::running_seen = false;
    route_.database_id = 7;
    state_.Set(ServiceState::kRunning);
  }
  // Opens a transaction the context runs in.
  TransactionRecord* OpenTransaction() {
    TransactionRecord* record = nullptr;
    // The new stamp lands in context_.stamp, which StopTimestampTransaction is later given. EXPECT
    // is used because ASSERT needs a function that returns void.
    EXPECT_EQ(stamps_.StartTimestampTransaction(false, 1, &context_.stamp, &record, nullptr, false), kOk);
    return record;
  }

  ServiceStateByte state_;
  CTimestampManage stamps_;
  CExecuteContext context_;
  RequestRoute route_;
};

TEST_F(TableLockStatement, AnswersByTheServiceStateAndTheTransactionsMark) {
  struct Case {
    const char* name;
    ServiceState state;
    bool transaction;
    bool close_asked;
    int core_answer;
    int32_t expected;
    int expected_calls;
  } cases[] = {
      {"not started", ServiceState::kNotStarted, false, false, kOk, kInstanceNotInitialized, 0},
      {"synchronising", ServiceState::kSynchronising, true, false, kOk, kInstanceNotInitialized, 0},
      {"no transaction", ServiceState::kRunning, false, false, kOk, kOk, 1},
      {"in a transaction", ServiceState::kRunning, true, false, kOk, kOk, 1},
      {"the core's failure", ServiceState::kRunning, true, false, kTableNotFound, kTableNotFound, 1},
      {"the watchdog asked the transaction to close", ServiceState::kRunning, true, true, kOk, kTransactionLost, 0},
  };
  for (const Case& c : cases) {
    // The framework calls SetUp once per test, not per case, so each turn calls it by hand. It
    // leaves context_ alone, hence the fresh context that drops the last case's stamp; state and
    // answer are set afterwards because SetUp overwrites both.
    SetUp();
    context_ = CExecuteContext{};
    state_.Set(c.state);
    LockStep::answer = c.core_answer;
    TransactionRecord* record = c.transaction ? OpenTransaction() : nullptr;
    if (record != nullptr && c.close_asked) record->close_flag.store(kCloseAsked);
    LockStep::watched = record;
    EXPECT_EQ(RunTableLockStatement(state_, stamps_, context_, route_, &LockStep::Run), c.expected) << c.name;
    EXPECT_EQ(LockStep::calls, c.expected_calls) << c.name;
    if (record != nullptr) {
      // A refused case never enters the step, so running_seen must still be false: the close
      // request expects 0 calls, and false is compared with false.
      EXPECT_EQ(LockStep::running_seen, c.expected_calls > 0) << c.name << ": marked running around the step";
      EXPECT_EQ(record->running.load(), 0) << c.name << ": the mark is cleared afterwards";
      // The transaction is stopped only after the last look through record, and before the next
      // turn replaces the stamp.
      stamps_.StopTimestampTransaction(context_.stamp, nullptr, false);
    }
  }
}

TEST_F(TableLockStatement, TheServersLockStepIsNotBuiltYet) {
  EXPECT_EQ(RunTableLockStatement(state_, stamps_, context_, route_, &UnbuiltTableLockCore), kUnderDevelopment);
}

}  // namespace
}  // namespace trelun
