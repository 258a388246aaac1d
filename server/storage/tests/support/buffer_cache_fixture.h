#pragma once
// A buffer cache over a region that a helper process formats with the
// persistence service's code and whose load slots it answers by pread of a
// block file, with the fakes of cache_fakes.h.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "formats/row_block.h"
#include "formats/row_block_access.h"
#include "platform/paths.h"
#include "platform/shared_memory.h"
#include "server/storage/blocks/table_block.h"
#include "server/storage/cache/block_guard.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/tests/support/cache_fakes.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/transaction_hooks.h"

extern char** environ;

namespace trelun::storage::testing {

// A private instance folder, so named objects of parallel tests never meet.
class TestInstance {
 public:
  TestInstance() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trelun-bcache-XXXXXX").string();
    home_ = mkdtemp(pattern.data());
    setenv("TRELUN_HOME", home_.c_str(), 1);
  }
  ~TestInstance() {
    std::error_code ignored;
    std::filesystem::remove_all(platform::InstanceObjectFolder(), ignored);
    std::filesystem::remove_all(home_, ignored);
    unsetenv("TRELUN_HOME");
  }
  const std::string& home() const { return home_; }

 private:
  std::string home_;
};

// The 16 KiB image of block n of a file as it is saved: its header, then
// bytes of the value n.
inline void FormatBlockImage(uint8_t* image, uint8_t file, uint32_t n) {
  InitBlockHeader(image, n, kBlock, file, 0);
  reinterpret_cast<BlockHeader*>(image)->Dirty = 0;  // as saved
  std::fill(image + sizeof(BlockHeader), image + kBlock, static_cast<uint8_t>(n));
}

// Writes a block file of `blocks` valid 16 KiB images of a file number;
// block n lies at (n - 1) x 16384.
inline void WriteBlockFile(const std::string& path, uint8_t file, uint32_t blocks) {
  std::ofstream out(path, std::ios::binary);
  std::vector<uint8_t> image(kBlock);
  for (uint32_t n = 1; n <= blocks; ++n) {
    FormatBlockImage(image.data(), file, n);
    out.write(reinterpret_cast<const char*>(image.data()), kBlock);
  }
}

inline formats::MapEntry MapOf(uint32_t block) {
  formats::MapEntry entry{};
  entry.BlockNumber = block;
  entry.Size = kBlock;
  entry.FilePosition = static_cast<int64_t>(block - 1) * kBlock;
  return entry;
}

// The helper process; it ends when its standard input closes.
class RegionHelper {
 public:
  ~RegionHelper() { Stop(); }
  // Starts it and waits for "ready": true when it came up.
  bool Start(const std::vector<std::string>& args) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    std::vector<std::string> all{TRELUN_CACHE_REGION_HELPER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    input_ = fdopen(to_child[1], "w");
    output_ = fdopen(from_child[0], "r");
    if (rc != 0) {
      pid_ = -1;
      return false;
    }
    return ReadLine() == "ready";
  }
  // Sends a command and waits for its acknowledgement.
  void Command(const char* command) {
    std::fprintf(input_, "%s\n", command);
    std::fflush(input_);
    (void)ReadLine();
  }
  int Stop() {
    if (input_ != nullptr) std::fclose(input_);
    input_ = nullptr;
    int status = -1;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    pid_ = -1;
    if (output_ != nullptr) std::fclose(output_);
    output_ = nullptr;
    return status;
  }

 private:
  std::string ReadLine() {
    char line[128] = {};
    if (output_ == nullptr || std::fgets(line, sizeof line, output_) == nullptr) return {};
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  pid_t pid_ = -1;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
};

inline std::string RegionName() { return "Global\\CacheBufferTest"; }

// One region with its helper, the fakes and a manager over them, for
// fixtures that are made of more than the buffer cache.
struct BufferCacheRig {
  // Starts the helper for a region and the named block files (each with
  // `blocks` blocks); false when it did not come up.
  bool StartRegion(int32_t megabytes = 32, int32_t lru_percent = 80, int load_state = 0,
                   const std::vector<uint8_t>& files = {}, uint32_t blocks = 64) {
    std::vector<std::string> args{RegionName(), std::to_string(megabytes), std::to_string(lru_percent),
                                  std::to_string(load_state)};
    for (uint8_t file : files) {
      const std::string path = instance.home() + "/file" + std::to_string(file) + ".dat";
      WriteBlockFile(path, file, blocks);
      args.push_back(std::to_string(file) + "=" + path);
    }
    return helper.Start(args);
  }
  BufferCacheSettings Settings() {
    BufferCacheSettings settings;
    settings.region_name = RegionName();
    settings.clock = &clock;
    settings.queues = &queues;
    settings.sessions = &sessions;
    settings.files = &files;
    settings.flush = &flush;
    settings.stop = &stop;
    return settings;
  }
  // The manager, started; file numbers get their load events.
  std::unique_ptr<CBufferCacheManage> StartCache(const std::vector<uint8_t>& load_files = {}) {
    auto cache = std::make_unique<CBufferCacheManage>(Settings());
    EXPECT_EQ(cache->Init(), kOk);
    for (uint8_t file : load_files) EXPECT_EQ(cache->io().InitFileLoadEvent(file), kOk);
    return cache;
  }
  // Maps the region as a third party, to damage or inspect it.
  formats::CacheBufferHeader* MapHeader() {
    if (!view.is_open()) {
      EXPECT_EQ(view.Open(RegionName()), 0);
    }
    return static_cast<formats::CacheBufferHeader*>(view.data());
  }

  TestInstance instance;
  RegionHelper helper;
  platform::SharedMemory view;
  ManualClock clock;
  FakeSessions sessions;
  CLockQueueManage queues{&clock, &sessions};
  FakeFiles files;
  FakeFlush flush;
  std::atomic<bool> stop{false};
};

class BufferCacheFixture : public ::testing::Test, public BufferCacheRig {};

}  // namespace trelun::storage::testing
