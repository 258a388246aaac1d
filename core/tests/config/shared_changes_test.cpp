/*
 * Tests how ConfigHelper objects with separate ini files pass changes to each other through one
 * shared area. SetAndShare changes the caller's own settings and queues the change under a writer
 * mark; SyncSharedChanges on the other side applies the queue, rewrites that side's file and
 * empties the queue. The mark tells a side whether the queued changes are its own. The fixture
 * plays both sides in one process over a plain byte array, while the last test starts real peer
 * processes to show that the area belongs to one instance.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "core/config/config_access.h"
#include "core/config/config_helper.h"
#include "core/config/shared_config_area.h"
#include "platform/tests/ipc/test_instance.h"

namespace trelun {
namespace {

namespace fs = std::filesystem;
using platform::testing::TestInstance;

// One area in this process, shared by several ConfigHelper objects.
struct InProcessArea {
  // All zero bytes serve as an empty queue; the fixture runs no other set-up on them.
  alignas(8) uint8_t bytes[kSharedConfigAreaSize] = {};
  // A recursive mutex lets a thread that already holds the lock take it again, which would be
  // undefined with a plain one.
  std::recursive_mutex lock;
};

class InProcessChannel final : public ConfigChangeChannel {
 public:
  // Keeps a reference, so the area must outlive the channel and the ConfigHelper that owns it.
  explicit InProcessChannel(InProcessArea& area) : area_(area) {}
  uint8_t* Area() override { return area_.bytes; }
  bool Lock() override {
    area_.lock.lock();
    return true;
  }
  void Unlock() override { area_.lock.unlock(); }

 private:
  InProcessArea& area_;
};

class SharedChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "trelun-queue-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    // The temporary stream closes at the end of the statement, so the file is complete before Load
    // reads it.
    std::ofstream(dir_ / "server.ini") << "[System]\nLanguage=1\n[Config]\ncluster=0\n";
    std::ofstream(dir_ / "storage.ini") << "[System]\nLanguage=1\n[Config]\ncluster=0\n";
    server_.Load((dir_ / "server.ini").string());
    storage_.Load((dir_ / "storage.ini").string());
    server_.AttachChangeChannel(std::make_unique<InProcessChannel>(area_));
    storage_.AttachChangeChannel(std::make_unique<InProcessChannel>(area_));
  }
  void TearDown() override { fs::remove_all(dir_); }

  SharedConfigArea Area() { return SharedConfigArea(area_.bytes); }

  // Declared ahead of the two helpers so that it is destroyed after them, as their channels refer
  // to it.
  InProcessArea area_;
  fs::path dir_;
  ConfigHelper server_;
  ConfigHelper storage_;
};

TEST_F(SharedChanges, AChangeReachesTheOtherSideOnItsNextRead) {
  ASSERT_TRUE(server_.SetAndShare("Config", "clusterhostip", "10.1.1.1", kServerWriter));
  EXPECT_EQ(Area().Count(), 1u);
  EXPECT_EQ(Area().Writer(), kServerWriter);

  server_.SyncSharedChanges(kServerWriter);  // its own change: nothing to apply
  EXPECT_EQ(Area().Count(), 1u);

  // Reading does not look at the queue; the new value shows up after the sync below.
  EXPECT_EQ(storage_.GetText("Config", "clusterhostip", ""), "");
  storage_.SyncSharedChanges(kOtherWriter);
  EXPECT_EQ(storage_.GetText("Config", "clusterhostip", ""), "10.1.1.1");
  EXPECT_EQ(Area().Count(), 0u);
  EXPECT_EQ(Area().Writer(), kOtherWriter);
  // The applying side rewrote its own file too.
  storage_.Load((dir_ / "storage.ini").string());
  EXPECT_EQ(storage_.GetText("Config", "clusterhostip", ""), "10.1.1.1");
}

TEST_F(SharedChanges, TheOtherWritersChangesAreAppliedNotDropped) {
  ASSERT_TRUE(storage_.SetAndShare("System", "Language", "2", kOtherWriter));
  ASSERT_TRUE(server_.SetAndShare("Config", "cluster", "1", kServerWriter));
  // No sync was called: the server's own SetAndShare first applied the waiting Language=2 and then
  // queued its change, which is why the count is 1 and not 2.
  EXPECT_EQ(server_.GetInt("System", "Language", 0), 2);
  EXPECT_EQ(Area().Count(), 1u);
  EXPECT_EQ(Area().Writer(), kServerWriter);
  storage_.SyncSharedChanges(kOtherWriter);
  EXPECT_EQ(storage_.GetInt("Config", "cluster", 0), 1);
}

TEST_F(SharedChanges, TheQueueRefusesWhatItCannotHold) {
  // The queue holds 80 changes, k0 to k79, so k80 is the first to be refused.
  for (int i = 0; i < 80; ++i) {
    ASSERT_TRUE(server_.AddSharedChange("Config", ("k" + std::to_string(i)).c_str(), "v", kServerWriter)) << i;
  }
  EXPECT_FALSE(server_.AddSharedChange("Config", "k80", "v", kServerWriter));
  EXPECT_FALSE(server_.SetAndShare("Config", "k80", "v", kServerWriter));
  EXPECT_EQ(server_.GetText("Config", "k80", "none"), "none");  // refused before anything changed

  // Besides checking the last entry, this empties the queue, without which the next SetAndShare
  // would find it full.
  storage_.SyncSharedChanges(kOtherWriter);
  EXPECT_EQ(storage_.GetText("Config", "k79", ""), "v");

  const std::string longest(99, 'x');
  // A value may have 99 characters but not 100; sections and keys of 50 are refused as well.
  EXPECT_TRUE(server_.SetAndShare("Config", "clusteriplist", longest.c_str(), kServerWriter));
  const std::string too_long(100, 'x');
  EXPECT_FALSE(server_.SetAndShare("Config", "clusteriplist", too_long.c_str(), kServerWriter));
  EXPECT_FALSE(server_.SetAndShare(std::string(50, 's').c_str(), "k", "v", kServerWriter));
  EXPECT_FALSE(server_.SetAndShare("Config", std::string(50, 'k').c_str(), "v", kServerWriter));
  EXPECT_EQ(server_.GetText("Config", "clusteriplist", ""), longest);
  storage_.SyncSharedChanges(kOtherWriter);
  EXPECT_EQ(storage_.GetText("Config", "clusteriplist", ""), longest);
}

TEST_F(SharedChanges, WithoutAChannelSetsStayLocal) {
  ConfigHelper alone;
  EXPECT_FALSE(alone.AddSharedChange("Config", "k", "v", kServerWriter));
  EXPECT_FALSE(alone.ApplySharedChanges(kServerWriter));
  EXPECT_FALSE(alone.CloseSharedMemory());
  // Having no channel is not a failure here, although AddSharedChange alone reports false.
  EXPECT_TRUE(alone.SetAndShare("Config", "k", "v", kServerWriter));
  EXPECT_EQ(alone.GetText("Config", "k", ""), "v");
}

// Runs config_peer through the shell and returns its exit code, or -1 if it did not exit normally.
// Section and key are passed unquoted and the value in single quotes, so use plain words and no
// single quote in the value.
int RunPeer(const std::string& mode, const fs::path& ini, const char* section, const char* key,
            const std::string& value) {
  std::string command = std::string(TRELUN_TEST_PROGRAM_DIR) + "/config_peer " + mode + " '" + ini.string() +
                        "' " + section + " " + key + " '" + value + "'";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SharedChangesBetweenProcesses, OnlyTheProcessesOfOneInstanceMeet) {
  TestInstance other;
  TestInstance mine;  // entered last: this process belongs to it
  for (const TestInstance* instance : {&mine, &other}) {
    std::ofstream(fs::path(instance->home()) / kConfigFileName) << "[System]\nLanguage=1\n[Config]\ncluster=0\n";
  }
  ConfigHelper server;
  server.Load((fs::path(mine.home()) / kConfigFileName).string());
  ASSERT_TRUE(server.OpenSharedMemory());

  // A peer of the other instance queues a change: not seen here.
  other.Enter();
  ASSERT_EQ(RunPeer("set", fs::path(other.home()) / kConfigFileName, "Config", "clusternode", "7"), 0);
  mine.Enter();
  server.SyncSharedChanges(kServerWriter);
  // The default of -1 shows that the key is still absent, so the 7 stayed with the other instance.
  EXPECT_EQ(server.GetInt("Config", "clusternode", -1), -1);

  // A peer of this instance queues one: applied on the next read.
  fs::path peer_ini = fs::path(mine.home()) / "peer.ini";
  // The peer writes to a file of its own, so the 3 can reach the server through the shared area
  // alone.
  std::ofstream(peer_ini) << "[Config]\ncluster=0\n";
  ASSERT_EQ(RunPeer("set", peer_ini, "Config", "clusternode", "3"), 0);
  server.SyncSharedChanges(kServerWriter);
  EXPECT_EQ(server.GetInt("Config", "clusternode", -1), 3);

  // And the other way round.
  ASSERT_TRUE(server.SetAndShare("Config", "clusterhostip", "10.2.2.2", kServerWriter));
  EXPECT_EQ(RunPeer("expect", peer_ini, "Config", "clusterhostip", "10.2.2.2"), 0);
  other.Enter();
  // Exactly 1 is expected: the peer ran and did not find the value, whereas -1 would mean that it
  // broke off.
  EXPECT_EQ(RunPeer("expect", fs::path(other.home()) / kConfigFileName, "Config", "clusterhostip", "10.2.2.2"), 1);
  mine.Enter();
}

}  // namespace
}  // namespace trelun
