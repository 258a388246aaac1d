/*
 * Runs CSystemManage's InitData and ReleaseData against storage objects the test itself creates,
 * and checks result codes, log lines and the values left in those objects. StorageObjects plays
 * the storage side, FakeSeams records the calls an attach makes and can fail one of them, and
 * LogCapture counts messages by code. Tests that loop over cases build a new instance and new
 * objects for each case but mostly count in the fixture's log, so those counts are running totals.
 * The tests under TRELUN_STORAGE_STANDIN use a separate process as the storage side.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <future>
#include <string>

#include "core/common/internal_codes.h"
#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "platform/clock.h"
#include "server/system/system_manage.h"
#include "server/system/system_parameters.h"
#include "server/system/tests/support/fake_seams.h"
#include "server/system/tests/support/storage_objects.h"

namespace trelun {
namespace {

using testing::FakeSeams;
using testing::LogCapture;
using testing::ParameterValue;
using testing::StorageObjects;

StorageObjects::Options With(std::vector<ParameterValue> parameters) {
  StorageObjects::Options options;
  options.parameters = std::move(parameters);
  return options;
}
StorageObjects::Options Loading() {
  StorageObjects::Options options;
  options.loading = true;
  return options;
}
StorageObjects::Options Missing(const char* event) {
  StorageObjects::Options options;
  options.missing_event = event;
  return options;
}
// Damages one of the two magics. The trace ring is opened before the system file, so the choice
// also decides which step of the attach fails and with which code.
StorageObjects::Options BadMagic(bool trace) {
  StorageObjects::Options options;
  (trace ? options.bad_trace_magic : options.bad_system_magic) = true;
  return options;
}

// Three tries a millisecond apart let a failing attach end quickly. The wrong-magic test expects
// one log line a try, so its count of 3 depends on open_tries here.
SystemManageSettings FastSettings() {
  SystemManageSettings settings;
  settings.open_tries = 3;
  settings.retry_interval_ms = 1;
  settings.load_poll_ms = 1;
  settings.install_trace_ring = false;  // the capture keeps the log
  return settings;
}

// Members are destroyed in reverse order, so the storage objects go first and the instance goes
// last. No objects are created until a test calls Make, which leaves the looping tests free to set
// up their own.
class AttachTest : public ::testing::Test {
 protected:
  void Make(const StorageObjects::Options& options) { ASSERT_NO_FATAL_FAILURE(objects_.Create(options)); }

  formats::testing::TestInstance instance_;
  LogCapture log_;
  StorageObjects objects_;
};

TEST_F(AttachTest, AttachesToLiveObjectsAndReleasesAll) {
  Make({});
  FakeSeams fakes;
  {
    CSystemManage manage(FastSettings(), fakes.seams());
    ASSERT_EQ(manage.InitData(), kOk);
    EXPECT_EQ(objects_.status.StateByte(), static_cast<uint8_t>(formats::StorageState::kServerAttaching));
    EXPECT_EQ(objects_.Trace().ServerProcessId(), static_cast<uint32_t>(getpid()));
    ASSERT_NE(manage.system_file(), nullptr);
    EXPECT_EQ(manage.database_id(), 7);
    EXPECT_GT(manage.server_start_time(), 0u);
    EXPECT_EQ(LAYOUT_LOAD(objects_.Header(), SystemFileHeader, format_version), kSystemFileFormatVersion);
    EXPECT_EQ(GetSystemParameterValue(kParamTraceLevel), 3u);  // through the log's parameter seam
    EXPECT_EQ(log_.Count(100005000), 2);  // starting, started
    EXPECT_EQ(fakes.journal.calls, (std::vector<std::string>{"keywords.build", "data.load", "rollback.open",
                                                             "thread.start"}));
    // Emptied so that the next comparison sees the teardown alone. The thread stops first and the
    // keywords go last, the mirror of the start, but the data is released before the rollback is
    // closed.
    fakes.journal.calls.clear();
    EXPECT_EQ(manage.ReleaseData(), kOk);
    EXPECT_EQ(manage.system_file(), nullptr);
    EXPECT_FALSE(manage.trace_ring().valid());
    EXPECT_FALSE(manage.redo_ring().valid());
    EXPECT_EQ(manage.WriteRedoControl(11, 0, 0, 1, 0), kRedoRingNotAttached);
    EXPECT_EQ(fakes.journal.calls,
              (std::vector<std::string>{"thread.stop", "data.release", "rollback.close", "keywords.free"}));
  }
  EXPECT_EQ(fakes.journal.calls.size(), 4u);  // the destructor's release finds nothing more to stop
}

TEST_F(AttachTest, AStopRequestEndsEachWaitForTheStorageService) {
  // Nothing to attach to (the trace ring's wait), or a storage service that
  // is still loading (the load's wait): each ends at the pause where the
  // stop request arrives, however many tries are left.
  for (bool storage_loading : {false, true}) {
    SCOPED_TRACE(storage_loading ? "loading" : "absent");
    formats::testing::TestInstance instance;
    StorageObjects objects;
    if (storage_loading) {
      ASSERT_NO_FATAL_FAILURE(objects.Create(Loading()));
    }
    int pauses = 0;
    SystemManageSettings settings = FastSettings();
    // Both limits lie far beyond three pauses, so only the stop request can end the wait within
    // the test.
    settings.open_tries = 1'000'000;
    settings.load_stall_limit_s = 1'000'000;
    settings.wait_for_stop = [&pauses](uint32_t) { return ++pauses == 3; };
    CSystemManage manage(std::move(settings));
    EXPECT_EQ(manage.InitData(), kAttachStopped);
    EXPECT_EQ(pauses, 3);
    // The fixture's log spans both rounds: one stop line a round reads 1 after the absent case and
    // 2 after the loading case.
    EXPECT_EQ(log_.Count(100005023), storage_loading ? 2 : 1);
    EXPECT_EQ(manage.system_file(), nullptr);
  }
}

// Some stored values are replaced (temporary memory 3 becomes 24, a wait timeout of 0 becomes
// 28800), while a slot count outside 1 to 100000 fails the attach. The cases sit on both sides of
// these limits.
TEST_F(AttachTest, ParametersAreCheckedAndFixedAtAttach) {
  struct Case {
    ParameterValue stored;
    int32_t result;
    int32_t after;  // the parameter's value after a successful attach
  };
  const Case cases[] = {
      {{kParamTemporaryMemory, 3}, kOk, 24},
      {{kParamTemporaryMemory, 4}, kOk, 4},
      {{kParamTransactionLogicSlots, 0}, kMapMemoryFileAddressFailed, 0},
      {{kParamTransactionLogicSlots, 100001}, kMapMemoryFileAddressFailed, 0},
      {{kParamTransactionLogicSlots, 1}, kOk, 1},
      {{kParamTransactionLogicSlots, 100000}, kOk, 100000},
      {{kParamWaitTimeout, 0}, kOk, 28800},
      {{kParamWaitTimeout, 60}, kOk, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "parameter " << c.stored.n << " = " << c.stored.value);
    formats::testing::TestInstance instance;
    StorageObjects objects;
    ASSERT_NO_FATAL_FAILURE(objects.Create(With({c.stored})));
    CSystemManage manage(FastSettings());
    EXPECT_EQ(manage.InitData(), c.result);
    if (c.result != kOk) continue;
    EXPECT_EQ(manage.GetParameterValue(c.stored.n), c.after);
    if (c.stored.n == kParamTransactionLogicSlots) {
      EXPECT_EQ(manage.transaction_logic_slot_count(), c.after);
    }
  }
  EXPECT_EQ(log_.Count(100005035), 2);
}

TEST_F(AttachTest, BufferCacheOnlyWhenParameter44IsSet) {
  for (int32_t size : {0, 64}) {
    SCOPED_TRACE(size);
    formats::testing::TestInstance instance;
    StorageObjects objects;
    ASSERT_NO_FATAL_FAILURE(objects.Create(With({{kParamBufferCacheSize, size}})));
    FakeSeams fakes;
    CSystemManage manage(FastSettings(), fakes.seams());
    ASSERT_EQ(manage.InitData(), kOk);
    EXPECT_EQ(manage.cache_manager() != nullptr, size != 0);
    const bool created = std::count(fakes.journal.calls.begin(), fakes.journal.calls.end(), "cache.create 64") == 1;
    EXPECT_EQ(created, size != 0);
  }
}

TEST_F(AttachTest, FailingSeamEndsTheAttachWithItsCode) {
  for (const char* failing : {"keywords.build", "cache.init", "data.load", "cache.attach", "rollback.open",
                              "thread.start"}) {
    SCOPED_TRACE(failing);
    formats::testing::TestInstance instance;
    StorageObjects objects;
    // The cache size must be set: with 0 no cache is made, and a failure of the two cache seams
    // could not show.
    ASSERT_NO_FATAL_FAILURE(objects.Create(With({{kParamBufferCacheSize, 64}})));
    FakeSeams fakes;
    fakes.journal.fail = failing;
    CSystemManage manage(FastSettings(), fakes.seams());
    EXPECT_EQ(manage.InitData(), 77);
  }
  // Totals over all six attaches, so a message logged for more than one failing seam would read 2
  // or more.
  EXPECT_EQ(log_.Count(100005044), 1);
  EXPECT_EQ(log_.Count(100005043), 1);
}

// A missing trace event fails the opening of the log and has its own result code. The other five
// events share one code, and only the logged message tells which of them was missing.
TEST_F(AttachTest, MissingEventFailsTheAttach) {
  struct Case {
    const char* event;
    int32_t result;
    MessageCode logged;
  };
  const Case cases[] = {
      {formats::kTraceEventName, kLogInitializationFailed, 100005006},
      {kStorageEventName, kLogEventInitializationFailed, 100005029},
      {formats::kFlashbackRequestEventName, kLogEventInitializationFailed, 100005030},
      {formats::kFlashbackAnswerEventName, kLogEventInitializationFailed, 100005031},
      {formats::kRedoDataEventName, kLogEventInitializationFailed, 100005032},
      {formats::kRedoRoomEventName, kLogEventInitializationFailed, 100005037},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    formats::testing::TestInstance instance;
    StorageObjects objects;
    ASSERT_NO_FATAL_FAILURE(objects.Create(Missing(c.event)));
    CSystemManage manage(FastSettings());
    EXPECT_EQ(manage.InitData(), c.result);
    EXPECT_EQ(log_.Count(c.logged), 1);
  }
}

TEST_F(AttachTest, WrongMagicIsClosedAndRetriedWithOneLineATry) {
  struct Case {
    StorageObjects::Options options;
    int32_t result;
    MessageCode logged;
  };
  const Case cases[] = {
      {BadMagic(true), kLogInitializationFailed, 100005001},
      {BadMagic(false), kOpenMemoryFileFailed, 100005010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    formats::testing::TestInstance instance;
    StorageObjects objects;
    ASSERT_NO_FATAL_FAILURE(objects.Create(c.options));
    LogCapture log;
    CSystemManage manage(FastSettings());
    EXPECT_EQ(manage.InitData(), c.result);
    EXPECT_EQ(log.Count(c.logged), 3);  // one per try
  }
}

TEST_F(AttachTest, ObjectsOfADeadPersistenceServiceAreNeverAttached) {
  Make({});
  const pid_t dead = fork();
  // The child leaves through _exit, so it runs none of the test program's exit handlers and does
  // not flush the parent's buffered output a second time.
  if (dead == 0) _exit(0);
  // An ended child keeps its process id until it is waited for, and would still look alive to a
  // check by id.
  ASSERT_EQ(platform::testing::WaitChild(dead), 0);
  objects_.status.SetProcessId(dead);
  CSystemManage manage(FastSettings());
  EXPECT_EQ(manage.InitData(), kLogInitializationFailed);
  EXPECT_EQ(objects_.Trace().ServerProcessId(), 0u);  // nothing written into the leftovers
  EXPECT_EQ(objects_.status.StateByte(), static_cast<uint8_t>(formats::StorageState::kLoaded));
}

TEST_F(AttachTest, LoadWaitThatDoesNotMoveEndsAtItsBound) {
  Make(Loading());
  std::atomic<int64_t> now{1000};
  SystemManageSettings settings = FastSettings();
  // fetch_add gives the old value, so the readings run 1000, 1001, 1002 and a stall of minutes
  // passes in as many short polls as it has seconds.
  settings.clock_seconds = [&now] { return now.fetch_add(1); };  // one second a poll
  CSystemManage manage(settings);
  EXPECT_EQ(manage.InitData(), kOpenMemoryFileFailed);
  EXPECT_EQ(log_.Count(100005022), 1);
  EXPECT_EQ(log_.Count(100005020), 2);  // at 5 s and 305 s
}

TEST_F(AttachTest, LoadWaitEndsWhenTheLoadIsDone) {
  Make(Loading());
  SystemManageSettings settings = FastSettings();
  CSystemManage manage(settings);
  auto attach = std::async(std::launch::async, [&manage] { return manage.InitData(); });
  // The attach must still be waiting here; without this check an InitData that ignored the loading
  // flag would pass too.
  EXPECT_EQ(attach.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  LAYOUT_STORE(objects_.Header(), SystemFileHeader, loading, uint8_t{0});
  EXPECT_EQ(attach.get(), kOk);
}

#ifdef TRELUN_STORAGE_STANDIN

TEST_F(AttachTest, LateStorageServiceIsAttachedOnALaterTryWithoutLogLines) {
  testing::StandIn standin(instance_.home());
  standin.Start({"--delay-ms", "500"});
  SystemManageSettings settings = FastSettings();
  settings.open_tries = 300;
  // The first tries miss the stand-in; the first that logs (a wait line at
  // try 99) comes after 9.9 s, far behind it however loaded the machine.
  settings.retry_interval_ms = 100;
  CSystemManage manage(settings);
  ASSERT_EQ(manage.InitData(), kOk);
  // Codes 100005001 and 100005010 are logged once a try for a wrong magic; objects that are merely
  // not there yet must stay silent.
  for (MessageCode quiet : {100005001, 100005002, 100005003, 100005005, 100005010, 100005011, 100005012, 100005013}) {
    EXPECT_EQ(log_.Count(quiet), 0) << quiet;
  }
  EXPECT_EQ(manage.trace_ring().ServerProcessId(), static_cast<uint32_t>(getpid()));
  EXPECT_EQ(manage.status_block().StateByte(), static_cast<uint8_t>(formats::StorageState::kServerAttaching));
  EXPECT_EQ(manage.status_block().ProcessId(), standin.pid());
  EXPECT_EQ(manage.ReleaseData(), kOk);
  EXPECT_EQ(standin.Stop(), 0);
}

TEST_F(AttachTest, KilledStorageServiceEndsTheLoadWait) {
  testing::StandIn standin(instance_.home());
  standin.Start({"--loading"});
  ASSERT_TRUE(standin.WaitReady());
  std::atomic<int64_t> now{0};
  SystemManageSettings settings = FastSettings();
  settings.clock_seconds = [&now] { return now.load(); };
  CSystemManage manage(settings);
  auto attach = std::async(std::launch::async, [&manage] { return manage.InitData(); });
  // In the load wait once the start line is out and the system file open.
  for (int i = 0; i < 4000 && log_.Count(100005000) == 0; ++i) platform::SleepMs(1);
  // The wait counts from its own start, so it needs time to read the clock at 0 before the loop
  // below moves it on; otherwise the lines would come at other seconds.
  platform::SleepMs(50);
  // Polls for about 4 s at least before giving up, as the line comes from the attaching thread.
  // Returning the count lets a failed expectation show what was logged.
  auto wait_logged = [this](int count) {
    for (int i = 0; i < 4000 && log_.Count(100005020) < count; ++i) platform::SleepMs(1);
    return log_.Count(100005020);
  };
  // The steps stand before, on and after the two marks, 5 and 305. The other seconds must add no
  // line, which the total of 2 after the kill confirms.
  for (int64_t second : {1, 5, 6, 100, 304, 305, 306, 500}) {
    now.store(second);
    platform::SleepMs(10);
    if (second == 5) {
      EXPECT_EQ(wait_logged(1), 1);
    }
    if (second == 305) {
      EXPECT_EQ(wait_logged(2), 2);
    }
  }
  EXPECT_EQ(attach.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);  // no limit of its own
  // The clock stays at 500 from here, so the end of the process, not a time limit, ends the wait.
  // It is logged as 100005021, where a stalled load logs 100005022.
  standin.Kill();
  EXPECT_EQ(attach.get(), kOpenMemoryFileFailed);
  EXPECT_EQ(log_.Count(100005020), 2);
  EXPECT_EQ(log_.Count(100005021), 1);
  const auto texts = log_.TextsOf(100005020);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find('5'), std::string::npos);
  EXPECT_NE(texts[1].find("305"), std::string::npos);
}

#endif

}  // namespace
}  // namespace trelun
