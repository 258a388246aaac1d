/*
 * Runs starts of the storage service in this process and checks what they leave behind. The tests
 * write a system file, data files and in some cases a configuration, start the service on them,
 * then look at the status block, the mapped header, the log or the files on disk. Good starts
 * cover the order of the published steps and a database found in another folder than the recorded
 * one; failing ones cover damaged or missing files and a path grown too long. The rollback zone's
 * size limit is tested without a start.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "formats/system_file_flags.h"
#include "platform/clock.h"
#include "platform/service/process_identity.h"
#include "platform/service/service_dispatcher.h"
#include "formats/system_file_header_fields.h"
#include "storage_service/own_log.h"
#include "storage_service/storage_config.h"
#include "storage_service/storage_service_shell.h"
#include "storage_service/tests/support/log_capture.h"
#include "storage_service/tests/persistence/persistence_fixture.h"

namespace trelun::storage_service::testing {
namespace {

constexpr int64_t kTwoMegabytes = 2 * 1048576;

// What the status block and the system file header showed at one file_loaded call. An unmapped
// header leaves loading at 0, so mapped tells that case from a cleared flag.
struct LoadStep {
  uint8_t state = 0;
  uint8_t loading = 0;
  int32_t done = 0;
  bool mapped = false;
};

using StartOrder = PersistenceTest;

// The whole start of the service in this process: the status block first
// (state 1), the system file mapped with its loading byte 1 while the data
// files load and the load area rises, and only then loading 0 and state 2.
TEST_F(StartOrder, TheServerSeesEachStepInOrder) {
  WriteSystemFile({DataFile(2, {"a"}, kTwoMegabytes), DataFile(3, {"b"}, kTwoMegabytes),
                   DataFile(4, {"c"}, kTwoMegabytes)});
  std::vector<LoadStep> steps;
  PersistenceOptions options;
  // The callback captures this pointer by reference because the options must exist before the
  // environment built from them. It is set before Run can load a file, and moving the unique_ptr
  // into the module leaves the object at the same address.
  PersistenceEnvironment* env = nullptr;
  options.file_loaded = [&](const StorageFileEntry&) {
    LoadStep step;
    step.state = env->status_block().StateByte();
    step.mapped = env->header().valid();
    step.loading = step.mapped ? LoadHeaderFlag(env->header().header(), HeaderFlag::kLoading) : 0;
    step.done = env->status_block().ProgressDone();
    steps.push_back(step);
  };
  auto owned = std::make_unique<PersistenceEnvironment>(std::move(options));
  env = owned.get();
  OwnLog own_log(OwnLogSettings{});
  CGreshMemStorageModule module(std::move(owned), &own_log);
  platform::ServiceContext service("TrelunStorage", platform::CurrentProcessIdentity());
  std::atomic<bool> running_seen{false};
  // Starts at 1, so a run that never reaches state 2 also fails the last check. The plain byte is
  // read only after join, which orders it after the watcher's write.
  uint8_t final_loading = 1;
  std::thread watcher([&] {
    // Run blocks the test's thread until a stop is requested, so the watcher bounds the wait: 3000
    // sleeps of 5 ms, about 15 seconds. It requests the stop whether or not state 2 was seen.
    for (int i = 0; i < 3000; ++i) {
      if (env->status_block().valid() && env->status_block().StateByte() == 2) {
        final_loading = LoadHeaderFlag(env->header().header(), HeaderFlag::kLoading);
        running_seen = true;
        break;
      }
      platform::SleepMs(5);
    }
    service.RequestStop();
  });
  EXPECT_EQ(module.Run(&service), kStorageExitOk);
  watcher.join();
  ASSERT_EQ(steps.size(), 3u);
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].state, 1) << i;
    EXPECT_TRUE(steps[i].mapped) << i;
    EXPECT_EQ(steps[i].loading, 1) << i;
    if (i > 0) {
      EXPECT_GT(steps[i].done, steps[i - 1].done) << i;
    }
  }
  EXPECT_TRUE(running_seen);
  EXPECT_EQ(final_loading, 0);
}

TEST_F(StartOrder, ADamagedFileRegistryStopsTheStart) {
  WriteSystemFile({DataFile(2, {"a"})});
  // The file records' block now claims another record size.
  std::vector<uint8_t> system = ReadBytes(db_ + "System.dbf");
  LAYOUT_STORE(FileRecordBlock(system.data()), SystemBlockHead, record_size, 300);
  WriteBytes(db_ + "System.dbf", system);
  LogCapture log;
  EXPECT_FALSE(Start());
  const std::vector<std::string> texts = log.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Failed to load memory file data in system file"), texts.end());
}

TEST_F(StartOrder, AFileThatCannotBeLoadedStopsTheStart) {
  struct Case {
    const char* what;
    // Edits the file's bytes in place; leaving them empty means the file is to be deleted.
    std::function<void(std::vector<uint8_t>*)> damage;
  };
  const Case cases[] = {
      {"foreign tag", [](std::vector<uint8_t>* b) { (*b)[0] = 'X'; }},
      {"another file's number", [](std::vector<uint8_t>* b) { LAYOUT_STORE(b->data(), MemoryFileHeader, file_number, uint8_t{9}); }},
      {"missing", [](std::vector<uint8_t>* b) { b->clear(); }},
  };
  for (const Case& c : cases) {
    // DataFile writes the data file anew, so one case's damage does not reach the next.
    WriteSystemFile({DataFile(2, {"a"})});
    std::vector<uint8_t> data = ReadBytes(DataPath(2));
    c.damage(&data);
    if (data.empty()) {
      std::remove(DataPath(2).c_str());
    } else {
      WriteBytes(DataPath(2), data);
    }
    EXPECT_FALSE(Start()) << c.what;
    Stop();
  }
}

TEST_F(StartOrder, TheRollbackZoneSizeIsComputedInSixtyFourBits) {
  struct Case {
    int32_t megabytes;
    uint32_t bytes;
  };
  // 4095 megabytes are 4293918720 bytes and still fit a uint32_t; 4096 are 4294967296, one above
  // its maximum, and give 0, as do zero and negative sizes.
  const Case cases[] = {{1, 1048576}, {4095, 4095u * 1048576u}, {4096, 0}, {0, 0}, {-1, 0}};
  for (const Case& c : cases) EXPECT_EQ(RollbackZoneBytes(c.megabytes), c.bytes) << c.megabytes;
  RollbackZoneOwner zone;
  // The refused size must leave the owner usable, since the same object is initialised again
  // below.
  EXPECT_FALSE(zone.InitRollback(4096));
  ASSERT_TRUE(zone.InitRollback(1));
  EXPECT_EQ(CheckRollbackZoneHeader(zone.view().base, zone.view().size), 0);
  zone.Close();
}

}  // namespace
}  // namespace trelun::storage_service::testing

namespace trelun::storage_service::testing {
namespace {

class Relocation : public PersistenceTest {
 protected:
  // A system file that recorded its database in /old/place/, found in
  // `folder` with data file 2 named by its old path `rest` below it.
  void WriteMovedInstance(const std::string& folder, const std::string& rest) {
    std::filesystem::create_directories(folder);
    WriteConfig("install=1\ndatabasepath=" + folder);
    FileRecordSpec spec;
    spec.number = 2;
    // The record and the real file share only the part in rest. The folder must end in a slash, as
    // names are appended to it directly.
    spec.path = "/old/place/" + rest;
    spec.mapping_name = MappingName(2);
    spec.size = kTestDataFileSize;
    WriteBytes(folder + rest, DataFileBytes(2, {"a"}));
    WriteBytes(folder + "System.dbf", SystemFileBytes("/old/place/", {spec}));
  }
};

TEST_F(Relocation, AMovedInstanceHasItsRecordsFollowOnTheFirstStart) {
  WriteMovedInstance(db_, "data2.dbf");
  ASSERT_TRUE(Start());
  EXPECT_EQ(env_->files().Find(2)->path, db_ + "data2.dbf");
  EXPECT_EQ(ReadDatabasePath(env_->header()), db_);
  std::vector<uint8_t> disk = ReadBytes(db_ + "System.dbf");
  EXPECT_EQ(ReadFileRecordPath(FileRecord(disk.data(), 2)), db_ + "data2.dbf");
  EXPECT_EQ(ReadDatabasePath(SystemFileImage(disk.data(), disk.size())), db_);
  EXPECT_EQ(GetStorageConfigInt("System", "install", 1, &context_), 0);
}

TEST_F(Relocation, APathThatNoLongerFitsStopsTheStartWithNothingChanged) {
  // The recorded path has 11 + 154 = 165 characters; in the new folder it has 121 + 154 = 275 plus
  // the length of home_. Each single name stays below 255 characters, so the files themselves can
  // be created.
  const std::string deep = home_ + std::string(120, 'd') + "/";
  const std::string rest = std::string(150, 'y') + ".dbf";
  WriteMovedInstance(deep, rest);
  const std::vector<uint8_t> before = ReadBytes(deep + "System.dbf");
  EXPECT_FALSE(Start());
  EXPECT_EQ(ReadBytes(deep + "System.dbf"), before);
  // The stop after the failed start leaves the configuration as it was.
  env_->FreeData(&context_, &settings_);
  std::ifstream in(home_ + "TrelunConfig.ini");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // The configuration must still name the new folder, and the old path held in the system file
  // must not have been written into it.
  EXPECT_NE(text.find("databasepath=" + deep), std::string::npos) << text;
  EXPECT_EQ(text.find("/old/place"), std::string::npos) << text;
}

}  // namespace
}  // namespace trelun::storage_service::testing
