// Letting go of the system file while the persistence service replaces the
// data, and attaching again, with the system thread running throughout.
#include <gtest/gtest.h>

#include "core/common/result_codes.h"
#include "formats/flashback_exchange.h"
#include "formats/layout_field.h"
#include "formats/system_file.h"
#include "platform/clock.h"
#include "server/system/system_manage.h"
#include "server/system/system_thread.h"
#include "server/system/tests/support/fake_seams.h"
#include "server/system/tests/support/storage_objects.h"

namespace trelun::testing {
namespace {

TEST(SuspendRecover, ReattachesAndReloadsWhileTheThreadRunsOn) {
  formats::testing::TestInstance instance;
  LogCapture log;
  StorageObjects objects;
  ASSERT_NO_FATAL_FAILURE(objects.Create({}));
  FakeSeams fakes;
  SystemThread thread;
  SystemSeams seams = fakes.seams();
  seams.system_thread = &thread;
  SystemManageSettings settings;
  settings.open_tries = 3;
  settings.retry_interval_ms = 1;
  settings.load_poll_ms = 1;
  settings.install_trace_ring = false;
  CSystemManage manage(settings, seams);
  ASSERT_EQ(manage.InitData(), kOk);
  ASSERT_TRUE(thread.running());
  const formats::FlashbackEvents events{&objects.events[4], &objects.events[5]};
  for (int i = 0; i < 2000 && objects.status.Presence() != formats::ServerPresence::kAttached; ++i) {
    platform::SleepMs(1);
  }
  ASSERT_EQ(formats::RequestHeadCopy(objects.status, events, 1, 1).result, kOk);

  ASSERT_EQ(manage.SuspendSystemFile(), kOk);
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
  int loads = 0;
  for (const std::string& call : fakes.journal.calls) loads += call == "data.load";
  EXPECT_EQ(loads, 2);
  formats::MarkServerAttached(objects.status);
  EXPECT_EQ(formats::RequestHeadCopy(objects.status, events, 1, 1).result, kOk);
  (void)manage.ReleaseData();
  EXPECT_FALSE(thread.running());
}

}  // namespace
}  // namespace trelun::testing
