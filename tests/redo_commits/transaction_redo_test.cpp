// The control records of the server's transactions as the persistence
// service keeps them: commits, rollbacks to a savepoint and of a whole
// transaction, a failed statement's rollback, read back from the redo group
// files; an acknowledged commit that survives a SIGKILL of TrelunStorage;
// and a commit that cannot be made durable, with the redo drain stopped,
// failing within its bound and leaving nothing of its transaction.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/redo_record.h"
#include "platform/service/service_control.h"
#include "platform/service/service_status.h"
#include "platform/tests/support/wait_until.h"
#include "server/host/tests/transactions/transaction_fakes.h"
#include "server/host/transactions/transaction_control.h"
#include "server/storage/transaction/undo_chain.h"
#include "server/system/sessions/session_info.h"
#include "server/system/system_manage.h"
#include "server/system/tests/support/fake_seams.h"
#include "server/system/timestamps/timestamp_manager.h"
#include "tests/redo_commits/redo_instance.h"

namespace trelun::e2e {
namespace {

using platform::ServiceResult;
using storage_service::testing::kTimeoutMs;

// The bound of a commit's durable wait here: long enough for a sync on a
// loaded machine, short enough that the stopped-drain case ends soon.
constexpr uint32_t kDurableBoundMs = 3000;

// True once the process is stopped by a signal (state T in /proc).
bool ProcessStopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t name_end = text.rfind(')');
  return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'T';
}

struct Record {
  uint8_t kind;
  uint8_t sub_kind;
  uint16_t value12;
  uint16_t value14;
  int64_t stamp;
  bool operator==(const Record&) const = default;
};

class TransactionRedo : public storage_service::testing::RedoInstance {
 protected:
  void SetUp() override {
    RedoInstance::SetUp();
    ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
    ASSERT_EQ(platform::QueryService("TrelunStorage", &storage_), ServiceResult::kOk);
    SystemManageSettings settings;
    settings.open_tries = 100;
    settings.retry_interval_ms = 100;
    manage_ = std::make_unique<CSystemManage>(settings, fakes_.seams());
    ASSERT_EQ(manage_->InitData(), kOk);
    session_.undo_chain = &chain_;
  }
  void TearDown() override {
    manage_.reset();
    (void)platform::StopService("TrelunStorage", kTimeoutMs);
    RedoInstance::TearDown();
  }

  // Detaches, stops TrelunStorage in order and reads the control records.
  std::vector<Record> ControlRecordsOnDisk() {
    manage_.reset();
    EXPECT_EQ(platform::StopService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
    std::vector<Record> records;
    for (const formats::RedoRecordHead& head : RecordsOnDisk()) {
      if (head.kind == 11 || head.kind == 12 || head.kind == 14) {
        records.push_back({head.kind, head.sub_kind, head.value12, head.value14, head.stamp});
      }
    }
    return records;
  }
  void RecordChange(uint16_t number) {
    ASSERT_EQ(chain_.BeginGroup(100, 0, number), kOk);
    ASSERT_EQ(chain_.AddItem(1, 1, 0, 0), kOk);
  }
  // One statement with a recorded change, ending with `result`.
  StatementBracket RunStatement(int32_t result) {
    StatementBracket bracket;
    EXPECT_EQ(control_.StartStatement(session_, &bracket), kOk);
    RecordChange(bracket.number);
    control_.FinishStatement(session_, bracket, control_.SettleStatement(session_, bracket, result));
    return bracket;
  }

  platform::ServiceStatus storage_;
  ::trelun::testing::FakeSeams fakes_;
  std::unique_ptr<CSystemManage> manage_;
  CTimestampManage stamps_;
  SystemTransactionLog log_{[this] { return manage_.get(); }, kDurableBoundMs};
  ::trelun::testing::RecordingResources resources_;
  TransactionControl control_{TransactionParts{&stamps_, &log_, &resources_}};
  CUndoChain chain_;
  SessionInfo session_;
};

TEST_F(TransactionRedo, EveryControlRecordIsReadBackAsItWasWritten) {
  ASSERT_EQ(control_.Begin(session_), kOk);
  // The first change takes the stamp the transaction's records carry.
  const int64_t t = RunStatement(kOk).stamp;
  ASSERT_EQ(control_.Savepoint(session_, "S"), kOk);
  const StatementBracket failed = RunStatement(kDuplicateEntry);
  ASSERT_EQ(control_.RollbackToSavepoint(session_, "S"), kOk);
  const uint16_t savepoint = resources_.undone.back();
  ASSERT_EQ(control_.Commit(session_), kOk);

  const StatementBracket autocommit_failed = RunStatement(kDuplicateEntry);
  ASSERT_EQ(control_.Begin(session_), kOk);
  const int64_t t2 = RunStatement(kOk).stamp;
  ASSERT_EQ(control_.Rollback(session_, 0), kOk);
  // A transaction that recorded nothing writes nothing.
  ASSERT_EQ(control_.Begin(session_), kOk);
  ASSERT_EQ(control_.Commit(session_), kOk);

  const uint16_t duplicate = static_cast<uint16_t>(kDuplicateEntry);
  EXPECT_EQ(ControlRecordsOnDisk(), (std::vector<Record>{
                                        {14, 0, failed.number, duplicate, t},
                                        {12, 2, savepoint, 0, t},
                                        {11, 0, 0, 0, t},
                                        {12, 1, 0, duplicate, autocommit_failed.stamp},
                                        {12, 2, 0, 0, t2},
                                    }));
}

TEST_F(TransactionRedo, AnAcknowledgedCommitSurvivesAKillOfThePersistenceService) {
  ASSERT_EQ(control_.Begin(session_), kOk);
  // The first change takes the stamp the transaction's records carry.
  const int64_t t = RunStatement(kOk).stamp;
  ASSERT_EQ(control_.Commit(session_), kOk);
  ASSERT_EQ(kill(storage_.process.pid, SIGKILL), 0);
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return !platform::IsProcessAlive(storage_.process); }));
  manage_.reset();
  // The next start repairs the group the kill left open.
  ASSERT_EQ(platform::StartService("TrelunStorage", kTimeoutMs), ServiceResult::kOk);
  EXPECT_EQ(ControlRecordsOnDisk(), (std::vector<Record>{{11, 0, 0, 0, t}}));
}

TEST_F(TransactionRedo, ACommitWithTheDrainStoppedFailsWithinItsBoundAndLeavesNothing) {
  ASSERT_EQ(control_.Begin(session_), kOk);
  // The first change takes the stamp the transaction's records carry.
  const int64_t t = RunStatement(kOk).stamp;
  ASSERT_EQ(kill(storage_.process.pid, SIGSTOP), 0);
  // The signal takes effect a moment later: the commit starts once the
  // drain is stopped for certain.
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return ProcessStopped(storage_.process.pid); }));
  const int32_t committed = control_.Commit(session_);
  ASSERT_EQ(kill(storage_.process.pid, SIGCONT), 0);
  EXPECT_NE(committed, kOk);
  EXPECT_FALSE(TransactionControl::InTransaction(session_));
  EXPECT_EQ(resources_.undone, (std::vector<uint16_t>{0}));  // every change of the transaction taken back
  EXPECT_EQ(stamps_.GetOldestOpenTimestamp(), 0);
  EXPECT_EQ(resources_.woken[t], 1);
  // On disk the commit is followed by its rollback: a replay keeps nothing.
  const std::vector<Record> records = ControlRecordsOnDisk();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back(), (Record{12, 2, 0, 0, t}));
}

}  // namespace
}  // namespace trelun::e2e
