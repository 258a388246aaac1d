// The manager's storage upkeep on an attached instance: bounded waits for
// the persistence service, workload records, handler lookup while loading,
// and the deletion of old backups and archive logs.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/common/result_codes.h"
#include "formats/layout_field.h"
#include "formats/log_ring.h"
#include "formats/storage_command.h"
#include "formats/system_file.h"
#include "formats/system_file_flags.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_records.h"
#include "formats/system_file_walk.h"
#include "platform/clock.h"
#include "server/system/system_manage.h"
#include "server/system/tests/support/fake_seams.h"
#include "server/system/tests/support/storage_objects.h"

namespace trelun::testing {
namespace {

namespace fs = std::filesystem;

class MaintenanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StorageObjects::Options options;
    options.record_blocks = 2;  // room for file records
    ASSERT_NO_FATAL_FAILURE(objects_.Create(options));
    SystemManageSettings settings;
    settings.open_tries = 3;
    settings.retry_interval_ms = 1;
    settings.load_poll_ms = 1;
    settings.install_trace_ring = false;
    // Each sleep of a wait moves the clock on by a second.
    settings.monotonic_ms = [this] { return real_clock_ ? platform::MonotonicMs() : now_ms_.load(); };
    settings.sleep_ms = [this](uint32_t ms) {
      if (fast_forward_) now_ms_ += 1000;
      platform::SleepMs(fast_forward_ ? 0 : ms);
    };
    settings.flush_bound_ms = 30000;
    settings.instance_folder = instance_.home();
    manage_ = std::make_unique<CSystemManage>(settings, fakes_.seams());
    ASSERT_EQ(manage_->InitData(), kOk);
  }
  void TearDown() override { manage_.reset(); }
  uint8_t* header() { return objects_.Header(); }

  formats::testing::TestInstance instance_;
  LogCapture log_;
  StorageObjects objects_;
  FakeSeams fakes_;
  std::atomic<uint64_t> now_ms_{1000};
  std::atomic<bool> fast_forward_{true};
  std::atomic<bool> real_clock_{false};
  std::unique_ptr<CSystemManage> manage_;
};

TEST_F(MaintenanceTest, FlushAllToDiskFailsAgainstASilentPeerAndSucceedsWithAnAnsweringOne) {
  EXPECT_EQ(manage_->FlushAllToDisk(), kStorageCommandTimedOut);
  EXPECT_EQ(LAYOUT_LOAD(header(), SystemFileHeader, forbid_save), 0);
  EXPECT_GE(now_ms_.load(), 30000u);

  PublishHeaderFlag(header(), HeaderFlag::kStorageCommand, storage_command::kNone);
  fast_forward_ = false;
  std::atomic<bool> done{false};
  std::vector<uint8_t> seen;
  std::thread peer([&] {
    while (!done) {
      const uint8_t command = LoadHeaderFlag(header(), HeaderFlag::kStorageCommand);
      if (command == storage_command::kSave || command == storage_command::kFlushBlockFiles) {
        seen.push_back(command);
        PublishHeaderFlag(header(), HeaderFlag::kStorageCommand, storage_command::kDone);
      }
      platform::SleepMs(1);
    }
  });
  EXPECT_EQ(manage_->FlushAllToDisk(), kOk);
  done = true;
  peer.join();
  EXPECT_EQ(seen, (std::vector<uint8_t>{storage_command::kSave, storage_command::kFlushBlockFiles}));
  EXPECT_EQ(LAYOUT_LOAD(header(), SystemFileHeader, forbid_save), 1);
}

// The full flush and the file commands drive the one storage-command byte;
// each holds the file-table lock for its whole exchange, so the persistence
// service never sees one command written over another, and the flush's
// save and block-file flush follow each other.
TEST_F(MaintenanceTest, AFlushAndFileCommandsTakeTurnsOnTheStorageCommand) {
  fast_forward_ = false;
  real_clock_ = true;  // a command written over would end in its bound, not hang
  const SystemFileImage image = objects_.SystemFile();
  std::atomic<bool> done{false};
  std::vector<uint8_t> served;
  int overwritten = 0;
  std::thread peer([&] {
    while (!done) {
      const uint8_t command = LoadHeaderFlag(header(), HeaderFlag::kStorageCommand);
      if (command >= storage_command::kRunFileCommands && command <= storage_command::kFlushBlockFiles) {
        served.push_back(command);
        platform::SleepMs(2);  // time for a second poster to show
        if (LoadHeaderFlag(header(), HeaderFlag::kStorageCommand) != command) ++overwritten;
        KindBlockWalk walk(image, system_kind::kFiles);
        SystemBlockRef block;
        while (walk.Next(&block) == kOk && block.data != nullptr) {
          BlockRecords records(block.data);
          for (int32_t i = 0; i < records.count(); ++i) PostFileCommand(records.At(i), 0);
        }
        PublishHeaderFlag(header(), HeaderFlag::kStorageCommand, storage_command::kDone);
      }
      std::this_thread::yield();
    }
  });
  constexpr int kRounds = 6;
  std::thread flusher([&] {
    for (int i = 0; i < kRounds; ++i) EXPECT_EQ(manage_->FlushAllToDisk(), kOk);
  });
  for (int i = 0; i < kRounds; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(manage_->file_commands().AddQuoltFile(1, instance_.home() + "/db/f" + n + ".dbf", "F" + n, 2, 4 << 20, 0),
              kOk);
  }
  flusher.join();
  done = true;
  peer.join();
  EXPECT_EQ(overwritten, 0);
  ASSERT_EQ(served.size(), size_t{3 * kRounds});
  for (size_t i = 0; i < served.size(); ++i) {
    if (served[i] == storage_command::kSave) {
      ASSERT_LT(i + 1, served.size());
      EXPECT_EQ(served[i + 1], storage_command::kFlushBlockFiles) << i;
    }
  }
  for (int n = 2; n < 2 + kRounds; ++n) EXPECT_NE(manage_->data_files().entry(static_cast<uint8_t>(n)), nullptr) << n;
}

TEST_F(MaintenanceTest, RedoWaitsEndWhenTheDurableCountCoversTheRecordAndNeverBefore) {
  // Nothing written: nothing to wait for.
  EXPECT_EQ(manage_->WaitRedoFlushed(), kOk);
  uint64_t end = 0;
  ASSERT_EQ(manage_->WriteRedoControl(11, 0, 0, 1, 0, &end), kOk);
  ASSERT_EQ(end, 24u);
  // No drain answers: the bound ends the wait; a stopped drain ends it at once.
  EXPECT_EQ(manage_->WaitRedoDurable(end, 30000), kServiceWaitTimedOut);
  EXPECT_EQ(manage_->WaitRedoFlushed(), kServiceWaitTimedOut);
  EXPECT_GE(now_ms_.load(), 60000u);
  objects_.status.SetRedoDrainRunning(false);
  EXPECT_EQ(manage_->WaitRedoDurable(end, 30000), kServiceNotRunning);
  objects_.status.SetRedoDrainRunning(true);
  // After a failed sync nothing more becomes durable in the service's run:
  // the wait fails at once with that error.
  const uint64_t before = now_ms_.load();
  objects_.status.SetRedoAlarm(formats::RedoAlarm::kSyncFailed);
  EXPECT_EQ(manage_->WaitRedoDurable(end, 30000), kRedoSyncFailed);
  EXPECT_EQ(now_ms_.load(), before);
  objects_.status.SetRedoAlarm(formats::RedoAlarm::kNone);

  // A drain that syncs all but the last byte, then the rest once asked
  // again: the wait ends only after the whole record is durable.
  std::atomic_ref<uint8_t> request(
      reinterpret_cast<uint8_t*>(objects_.redo_memory.data())[offsetof(formats::LogRingHeader, redoRequest)]);
  request.store(0);
  fast_forward_ = false;
  real_clock_ = true;
  std::atomic<bool> all_published{false};
  std::thread drain([&] {
    for (int i = 0; i < 20000 && request.load() != 1; ++i) platform::SleepMs(1);
    objects_.status.PublishRedoDurableBytes(end - 1);
    request.store(0);
    for (int i = 0; i < 20000 && request.load() != 1; ++i) platform::SleepMs(1);
    all_published = true;
    objects_.status.PublishRedoDurableBytes(end);
  });
  EXPECT_EQ(manage_->WaitRedoDurable(end, 60000), kOk);
  EXPECT_TRUE(all_published.load());
  drain.join();
  EXPECT_EQ(manage_->WaitRedoFlushed(), kOk);
}

// A persistence service started again while a commit waits may not hold
// what the old one took: the wait fails, even when the count then moves.
TEST_F(MaintenanceTest, ARedoWaitFailsWhenThePersistenceServiceIsStartedAgainDuringIt) {
  fast_forward_ = false;
  real_clock_ = true;
  uint64_t end = 0;
  ASSERT_EQ(manage_->WriteRedoControl(11, 0, 0, 1, 0, &end), kOk);
  std::atomic_ref<uint8_t> request(
      reinterpret_cast<uint8_t*>(objects_.redo_memory.data())[offsetof(formats::LogRingHeader, redoRequest)]);
  request.store(0);
  std::thread restart([&] {
    for (int i = 0; i < 20000 && request.load() != 1; ++i) platform::SleepMs(1);
    objects_.status.SetProcessId(objects_.status.ProcessId() + 1);
    objects_.status.PublishRedoDurableBytes(end);
  });
  EXPECT_EQ(manage_->WaitRedoDurable(end, 60000), kServiceNotRunning);
  restart.join();
}

TEST_F(MaintenanceTest, OneWorkloadRecordPerMinute) {
  const int64_t minute = kFileTimeMinute;
  const int64_t day_start = 132000000000000000 / (1440 * minute) * (1440 * minute);
  int32_t retrievals = 5, modifications = 3;
  EXPECT_EQ(manage_->WorkloadStatistics(day_start + 10 * minute, day_start + 10 * minute + minute / 2, 800, 10, 300,
                                        retrievals, modifications),
            1);
  EXPECT_EQ(retrievals, 0);
  EXPECT_EQ(modifications, 0);
  const WorkloadRecord& record = manage_->workload()[10];
  EXPECT_EQ(record.retrievals, 5);
  EXPECT_EQ(record.average_time, 100);
  retrievals = 7;
  EXPECT_EQ(manage_->WorkloadStatistics(day_start + 10 * minute + 1000, day_start + 10 * minute + minute / 2, 70, 10,
                                        10, retrievals, modifications),
            0);
  EXPECT_EQ(record.retrievals, 5);
  EXPECT_EQ(retrievals, 7);
  EXPECT_EQ(manage_->WorkloadStatistics(day_start + 11 * minute, day_start + 11 * minute + minute / 2, 70, 10, 10,
                                        retrievals, modifications),
            1);
  EXPECT_EQ(manage_->workload()[11].retrievals, 7);
  // No executions: the average is the minimum.
  EXPECT_EQ(manage_->workload()[11].average_time, 10);

  // The teardown lets go of the history: the next run starts an empty one.
  EXPECT_EQ(manage_->ReleaseData(), kOk);
  EXPECT_EQ(manage_->workload(), nullptr);
  retrievals = 2;
  EXPECT_EQ(manage_->WorkloadStatistics(day_start + 11 * minute, day_start + 11 * minute + minute / 2, 70, 10, 10,
                                        retrievals, modifications),
            1);
  EXPECT_EQ(manage_->workload()[11].retrievals, 2);
  EXPECT_EQ(manage_->workload()[10].retrievals, 0);
}

TEST_F(MaintenanceTest, StorageManagerForKindZeroIsKindTwoAndOnlyTheSystemKindWhileLoading) {
  int system = 0, memory = 0;
  auto* system_handler = reinterpret_cast<IVirtualMemObject*>(&system);
  auto* memory_handler = reinterpret_cast<IVirtualMemObject*>(&memory);
  ASSERT_EQ(manage_->storage_handlers().Init(), kOk);
  ASSERT_EQ(manage_->storage_handlers().Register(1, system_handler), kOk);
  ASSERT_EQ(manage_->storage_handlers().Register(2, memory_handler), kOk);
  EXPECT_EQ(manage_->GetStorageManager(0), memory_handler);
  EXPECT_EQ(manage_->GetStorageManager(2), memory_handler);
  EXPECT_EQ(manage_->GetStorageManager(1), system_handler);
  PublishHeaderFlag(header(), HeaderFlag::kLoading, 1);
  EXPECT_EQ(manage_->GetStorageManager(0), nullptr);
  EXPECT_EQ(manage_->GetStorageManager(1), system_handler);
  PublishHeaderFlag(header(), HeaderFlag::kLoading, 0);
  (void)manage_->ReleaseData();
  EXPECT_EQ(manage_->GetStorageManager(1), nullptr);
}

void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << "x";
}

TEST_F(MaintenanceTest, OldArchiveLogsAndBackupsAreDeletedInsideTheInstanceOnly) {
  const std::string first = instance_.home() + "/arch1", second = instance_.home() + "/arch2";
  auto* fields = reinterpret_cast<SystemFileHeader*>(header());
  ASSERT_EQ(WriteTextField(fields->archive_path, sizeof fields->archive_path, first + ";" + second + "/;"), kOk);
  for (const char* name : {"Log99.log", "Log100.log", "Log0.log", "Log12.log"}) Touch(first + "/ArchiveLog/" + name);
  fs::create_directories(first + "/ArchiveLog/Log5.log");  // a folder is never deleted
  Touch(second + "/ArchiveLog/Log3.log");
  EXPECT_EQ(manage_->RemoveArchiveLogs(100), kOk);
  EXPECT_FALSE(fs::exists(first + "/ArchiveLog/Log99.log"));
  EXPECT_FALSE(fs::exists(first + "/ArchiveLog/Log12.log"));
  EXPECT_FALSE(fs::exists(second + "/ArchiveLog/Log3.log"));
  EXPECT_TRUE(fs::exists(first + "/ArchiveLog/Log100.log"));
  EXPECT_TRUE(fs::exists(first + "/ArchiveLog/Log0.log"));
  EXPECT_TRUE(fs::is_directory(first + "/ArchiveLog/Log5.log"));

  Touch(first + "/Backup/TrelunBackup7.fbk");
  Touch(second + "/Backup/TrelunBackup7.fbk");
  EXPECT_EQ(manage_->RemoveBackupFile(7), 0);
  EXPECT_FALSE(fs::exists(first + "/Backup/TrelunBackup7.fbk"));
  EXPECT_FALSE(fs::exists(second + "/Backup/TrelunBackup7.fbk"));
  EXPECT_EQ(manage_->RemoveBackupFile(7), 1);

  // A destination outside the instance is left alone.
  const std::string outside = fs::temp_directory_path().string() + "/trelun-outside-" + std::to_string(getpid());
  Touch(outside + "/ArchiveLog/Log1.log");
  ASSERT_EQ(WriteTextField(fields->archive_path, sizeof fields->archive_path, outside), kOk);
  EXPECT_EQ(manage_->RemoveArchiveLogs(0), kOk);
  EXPECT_TRUE(fs::exists(outside + "/ArchiveLog/Log1.log"));
  fs::remove_all(outside);
}

// FLUSH LOGS asks the redo drain to seal its open group: the request byte
// reads 2, also over a pending flush request (the seal syncs what it took),
// and a second switch before the drain took the first asks nothing more.
TEST_F(MaintenanceTest, ALogSwitchAsksTheRedoDrainForASeal) {
  std::atomic_ref<uint8_t> request(
      reinterpret_cast<uint8_t*>(objects_.redo_memory.data())[offsetof(formats::LogRingHeader, redoRequest)]);
  for (uint8_t pending : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
    request.store(pending);
    ASSERT_EQ(manage_->RequestRedoLogSwitch(), kOk) << int{pending};
    EXPECT_EQ(request.load(), 2) << int{pending};
  }
}

}  // namespace
}  // namespace trelun::testing
