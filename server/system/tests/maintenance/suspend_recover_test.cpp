// Letting go of the system file while the persistence service replaces the
// data, and attaching again, with the system thread running throughout; the
// sessions' current databases and the open transactions around it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "core/common/result_codes.h"
#include "formats/flashback_exchange.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "platform/clock.h"
#include "formats/system_file_flags.h"
#include "server/system/sessions/session_info.h"
#include "server/system/system_manage.h"
#include "server/system/system_thread.h"
#include "server/system/tests/support/fake_seams.h"
#include "server/system/tests/support/session_fixtures.h"
#include "server/system/tests/support/storage_objects.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun::testing {
namespace {

// Short waits; the log stays with the test's capture.
SystemManageSettings QuickSettings() {
  SystemManageSettings settings;
  settings.open_tries = 3;
  settings.retry_interval_ms = 1;
  settings.load_poll_ms = 1;
  settings.install_trace_ring = false;
  return settings;
}

TEST(SuspendRecover, ReattachesAndReloadsWhileTheThreadRunsOn) {
  formats::testing::TestInstance instance;
  LogCapture log;
  StorageObjects objects;
  ASSERT_NO_FATAL_FAILURE(objects.Create({}));
  FakeSeams fakes;
  SystemThread thread;
  SystemSeams seams = fakes.seams();
  seams.system_thread = &thread;
  CSystemManage manage(QuickSettings(), seams);
  ASSERT_EQ(manage.InitData(), kOk);
  ASSERT_TRUE(thread.running());
  const formats::FlashbackEvents events{&objects.events[4], &objects.events[5]};
  for (int i = 0; i < 2000 && objects.status.Presence() != formats::ServerPresence::kAttached; ++i) {
    platform::SleepMs(1);
  }
  ASSERT_EQ(formats::RequestHeadCopy(objects.status, events, 1, 1).result, kOk);

  // A null session is accepted here because nothing in this test has set kForbidSave. With that
  // flag up and a transaction open, the same call returns kNullArgument, as
  // AFailedStopKeepsTheSystemFileAndTheRunningFlag shows.
  ASSERT_EQ(manage.SuspendSystemFile(nullptr), kOk);
  EXPECT_EQ(manage.system_file(), nullptr);
  EXPECT_EQ(manage.GetStorageManager(1), nullptr);
  EXPECT_TRUE(thread.running());
  // What the persistence service puts in place meanwhile is what the
  // recovery attaches to.
  LAYOUT_STORE(objects.Header(), SystemFileHeader, database_id, uint16_t{9});

  ASSERT_EQ(manage.RecoverResource(), kOk);
  ASSERT_NE(manage.system_file(), nullptr);
  EXPECT_EQ(manage.database_id(), 9);
  EXPECT_TRUE(thread.running());
  // One load comes from InitData and the second from RecoverResource. A total of 1 would mean the
  // recovery kept the dictionary of the replaced data.
  int loads = 0;
  for (const std::string& call : fakes.journal.calls) loads += call == "data.load";
  EXPECT_EQ(loads, 2);
  // Marks the presence by hand, so the request below does not depend on how soon after the
  // recovery the running thread would do it.
  formats::MarkServerAttached(objects.status);
  EXPECT_EQ(formats::RequestHeadCopy(objects.status, events, 1, 1).result, kOk);
  (void)manage.ReleaseData();
  // Only the release ends the thread; the suspend and the recovery above both left it running.
  EXPECT_FALSE(thread.running());
}

// An attached manager with the session table, the timestamp manager and
// the lock queues registered.
class SuspendWithSessions : public ::testing::Test {
 protected:
  // The seams are filled before the manager is built, since it receives them in its constructor.
  // The running flag is raised last, so that a test can tell a suspend that cleared it from one
  // that left it alone.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(objects_.Create({}));
    SystemSeams seams = fakes_.seams();
    seams.sessions = sessions_.table.get();
    seams.timestamps = &stamps_;
    seams.lock_queues = &sessions_.queues;
    seams.system_thread = &thread_;
    manage_ = std::make_unique<CSystemManage>(QuickSettings(), seams);
    ASSERT_EQ(manage_->InitData(), kOk);
    manage_->SetRunning(true);
  }
  // The manager was given plain pointers to the thread, the session table and the timestamp
  // manager, so it goes while they still exist. Being declared last, manage_ would also be
  // destroyed first without this line; keep it last if members are added.
  void TearDown() override { manage_.reset(); }

  // Puts a session in the state of one that has chosen a database: name, dictionary entry and
  // number. The name must be shorter than the field, because strncpy writes no terminator when the
  // field is full.
  static void UseDatabase(SessionInfo* session, const char* name, DatabaseInfo* database, uint8_t number) {
    std::strncpy(session->database_name, name, sizeof session->database_name);
    session->database.store(database);
    session->database_number.store(number);
  }
  // Opens a transaction and returns its stamp, which StopTimestampTransaction needs to close it. A
  // failed start is recorded but does not end the calling test.
  int64_t Begin(SessionInfo* session) {
    int64_t stamp = 0;
    TransactionRecord* record = nullptr;
    EXPECT_EQ(stamps_.StartTimestampTransaction(false, 0, &stamp, &record, &session->transaction, false), kOk);
    return stamp;
  }
  // What FlushAllToDisk leaves: the saves held back.
  void HoldSaves() { PublishHeaderFlag(objects_.Header(), HeaderFlag::kForbidSave, 1); }

  formats::testing::TestInstance instance_;
  LogCapture log_;
  StorageObjects objects_;
  FakeSeams fakes_;
  SystemThread thread_;
  SessionTableFixture sessions_;
  // Holds pointers into sessions_, so it has to stay declared after it.
  CTimestampManage stamps_{&sessions_.clock, &sessions_.hooks};
  std::unique_ptr<CSystemManage> manage_;
};

TEST_F(SuspendWithSessions, SessionsForgetTheirDatabaseAndFindItAgainInTheNewDictionary) {
  // The two integers only lend distinct addresses to compare. This test never reads through the
  // DatabaseInfo pointers, and no other code may do so either.
  int before = 0, after = 0;
  auto* old_shop = reinterpret_cast<DatabaseInfo*>(&before);
  auto* new_shop = reinterpret_cast<DatabaseInfo*>(&after);
  SessionInfo* shop = sessions_.Add();
  SessionInfo* gone = sessions_.Add();
  SessionInfo* none = sessions_.Add();
  UseDatabase(shop, "Shop", old_shop, 3);
  UseDatabase(gone, "Gone", old_shop, 4);
  // Only "Shop" is in the dictionary that the recovery will search. "Gone" has a name that no
  // longer resolves, and the third session has no name at all.
  fakes_.data.databases["Shop"] = {new_shop, 3};

  ASSERT_EQ(manage_->SuspendSystemFile(nullptr), kOk);
  for (SessionInfo* session : {shop, gone, none}) {
    EXPECT_EQ(session->database.load(), nullptr);
    EXPECT_EQ(session->database_number.load(), 0);
  }
  ASSERT_EQ(manage_->RecoverResource(), kOk);
  // The entry is found again by name: old_shop was attached before, new_shop after. The number
  // goes from 3 to 0 during the suspend and back to 3.
  EXPECT_EQ(shop->database.load(), new_shop);
  EXPECT_EQ(shop->database_number.load(), 3);
  EXPECT_EQ(gone->database.load(), nullptr);
  EXPECT_EQ(gone->database_number.load(), 0);
  EXPECT_EQ(none->database.load(), nullptr);
  // A failed lookup clears the entry and the number but leaves the name standing.
  EXPECT_STREQ(gone->database_name, "Gone");
}

// The suspend blocks until the client's transaction ends, so it runs on a thread of its own while
// the test looks at the state in between.
TEST_F(SuspendWithSessions, AfterAFlushTheSuspendWaitsForTheOpenTransactions) {
  SessionInfo* client = sessions_.Add();
  SessionInfo* stopper = sessions_.Add(kSessionSystem);
  const int64_t open = Begin(client);
  HoldSaves();
  // -1 stands for a call that has not returned, which lets the check further down prove that the
  // suspend is still waiting.
  std::atomic<int32_t> suspended{-1};
  std::thread suspend([&] { suspended = manage_->SuspendSystemFile(stopper); });
  // The stop is announced under the stopper's transaction. Checking any earlier could find the
  // suspend thread not yet at its wait, and the start below might then succeed.
  for (int i = 0; i < 5000 && stamps_.StoppingSession() != &stopper->transaction; ++i) platform::SleepMs(1);
  ASSERT_EQ(stamps_.StoppingSession(), &stopper->transaction);
  // While it waits no transaction starts, and the system file stays.
  int64_t stamp = 0;
  TransactionRecord* record = nullptr;
  EXPECT_EQ(stamps_.StartTimestampTransaction(false, 0, &stamp, &record, &client->transaction, false), kFailed);
  // The order matters: the running flag falls before the wait, while the system file is let go
  // only after it.
  EXPECT_FALSE(manage_->running());
  EXPECT_NE(manage_->system_file(), nullptr);
  EXPECT_EQ(suspended.load(), -1);

  // Ends the one open transaction, which is what the suspend was waiting for.
  stamps_.StopTimestampTransaction(open, &client->transaction, true);
  suspend.join();
  EXPECT_EQ(suspended.load(), kOk);
  EXPECT_EQ(manage_->system_file(), nullptr);
  // Read through the test's own view of the header, which stays usable after the manager has let
  // go of the file.
  EXPECT_EQ(LoadHeaderFlag(objects_.Header(), HeaderFlag::kChanged), 1);
  // The stop is over: transactions start again.
  EXPECT_EQ(stamps_.StoppingSession(), nullptr);
  Begin(client);
  ASSERT_EQ(manage_->RecoverResource(), kOk);
}

TEST_F(SuspendWithSessions, AFailedStopKeepsTheSystemFileAndTheRunningFlag) {
  SessionInfo* client = sessions_.Add();
  SessionInfo* killed = sessions_.Add(kSessionSystem);
  // Set before the suspend, so its wait for the open transaction ends with kSocketInterrupt
  // instead of going on.
  killed->kill_state.store(kKillConnection);
  const int64_t open = Begin(client);
  HoldSaves();
  struct Case {
    const char* what;
    SessionInfo* session;
    int32_t expected;
  } cases[] = {
      {"no session to hold the starts back", nullptr, kNullArgument},
      {"the stopping session is killed", killed, kSocketInterrupt},
  };
  // Both cases use the same manager and the same open transaction, so a failed stop has to leave
  // everything as it was for the next attempt to mean anything.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(manage_->SuspendSystemFile(c.session), c.expected);
    EXPECT_TRUE(manage_->running());
    EXPECT_NE(manage_->system_file(), nullptr);
    EXPECT_EQ(stamps_.StoppingSession(), nullptr);
  }
  // Without a flush before it nothing is waited for.
  PublishHeaderFlag(objects_.Header(), HeaderFlag::kForbidSave, 0);
  // The client's transaction is still open, yet the suspend succeeds, and with a null session: the
  // held saves call for the wait, not the transaction alone.
  EXPECT_EQ(manage_->SuspendSystemFile(nullptr), kOk);
  stamps_.StopTimestampTransaction(open, &client->transaction, true);
}

TEST_F(SuspendWithSessions, TheSystemThreadFreesSessionsClosedLongAgo) {
  ASSERT_TRUE(thread_.running());
  SessionInfo* session = sessions_.Add();
  ASSERT_EQ(sessions_.table->ReleaseSession(session), kOk);
  ASSERT_EQ(sessions_.table->ClosedCount(), 1u);
  // Moves the fake clock half an hour and one second past kTestNow in one step. The loop below
  // then sleeps in real time, only to give the running thread its turn.
  sessions_.clock.file_time = kTestNow + 1801 * kTicksPerSecond;
  for (int i = 0; i < 5000 && sessions_.table->ClosedCount() != 0; ++i) platform::SleepMs(1);
  EXPECT_EQ(sessions_.table->ClosedCount(), 0u);
}

}  // namespace
}  // namespace trelun::testing
