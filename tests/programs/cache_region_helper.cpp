// The persistence service's side of the block cache, for the server's
// cache tests: it formats the region "<name>" with the service's own code,
// gives each named file a group of load slots, publishes a load state and
// then answers load requests by reading the file with pread.
//   cache_region_helper <name> <MB> <LRU percent> <load state> [<file number>=<path> ...]
// Load state: 0 ready, 1 left loading, 255 failed. Prints "ready" once the
// region and the events exist. Commands on standard input, one a line:
//   pause      posted requests stay unanswered
//   resume     answering goes on
// End of input ends the program. A read that is short or fails is answered
// with 252. Exit codes: 0 done, 10 bad arguments, 11 the region failed,
// 12 a file or its slots failed.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "formats/load_event_names.h"
#include "formats/load_slot_answer.h"
#include "formats/load_slot_group.h"
#include "platform/clock.h"
#include "platform/named_event.h"
#include "platform/paths.h"
#include "storage_service/cache/cache_storage.h"

namespace {

using namespace trelun;

constexpr int kUsage = 10;
constexpr int kRegionFailed = 11;
constexpr int kFileFailed = 12;

std::atomic<bool> paused{false};
std::atomic<bool> stopping{false};

struct FreeChainSource final : formats::LoadSlotBlockSource {
  const formats::CacheRegionView* region = nullptr;
  int32_t TakeLoadSlotBlock(uint32_t* block) override { return region->TakeFreeBlock(block); }
};

struct LoadedFile {
  uint8_t number = 0;
  int fd = -1;
  formats::LoadSlot* slots = nullptr;
  int32_t count = 0;
  platform::NamedEvent cache_event;
  platform::NamedEvent storage_event;
};

// One thread answers every file: cache blocks move between files, so two
// threads could otherwise read into one block with only the server's
// ordering between them.
void AnswerLoop(const formats::CacheRegionView& region, std::vector<std::unique_ptr<LoadedFile>>& files) {
  while (!stopping.load(std::memory_order_acquire)) {
    bool answered = false;
    if (!paused.load(std::memory_order_acquire)) {
      for (auto& file : files) {
        const int fd = file->fd;
        const formats::LoadSlotRead read = [fd](const formats::LoadSlot& slot, std::byte* into) {
          return pread(fd, into, static_cast<size_t>(slot.Size), slot.FilePosition) == slot.Size;
        };
        if (formats::AnswerPostedLoads(region, file->number, read) > 0) {
          file->storage_event.Set();
          answered = true;
        }
      }
    }
    if (!answered && !files.empty()) (void)files.front()->cache_event.Wait(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return kUsage;
  storage_service::CacheStorageSettings settings;
  settings.region_name = argv[1];
  settings.cache_megabytes = std::atoi(argv[2]);
  settings.lru_percent = std::atoi(argv[3]);
  settings.server_attached = [] { return false; };
  const int load_state = std::atoi(argv[4]);
  storage_service::CTrelunCacheStorage storage;
  if (storage.Initialize(settings) != 0) return kRegionFailed;
  const formats::CacheRegionView& region = storage.region();

  std::vector<std::unique_ptr<LoadedFile>> files;
  FreeChainSource source;
  source.region = &region;
  for (int i = 5; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t equals = arg.find('=');
    if (equals == std::string::npos) return kUsage;
    auto file = std::make_unique<LoadedFile>();
    file->number = static_cast<uint8_t>(std::atoi(arg.substr(0, equals).c_str()));
    file->fd = open(arg.substr(equals + 1).c_str(), O_RDONLY | O_CLOEXEC);
    if (file->fd < 0) return kFileFailed;
    if (formats::CarveLoadSlotGroup(region.header(), file->number, source) != 0 ||
        formats::LoadSlotsOfFile(region, file->number, &file->slots, &file->count) != 0) {
      return kFileFailed;
    }
    if (file->cache_event.CreateOrOpen(formats::LoadEventName(formats::kCacheLoadEventPrefix, file->number),
                                       platform::ResetMode::kAuto) != 0 ||
        file->storage_event.CreateOrOpen(formats::LoadEventName(formats::kStorageLoadEventPrefix, file->number),
                                         platform::ResetMode::kAuto) != 0) {
      return kFileFailed;
    }
    files.push_back(std::move(file));
  }
  std::atomic_ref<uint8_t>(region.header()->LoadState)
      .store(static_cast<uint8_t>(load_state), std::memory_order_release);

  std::thread answering([&region, &files] { AnswerLoop(region, files); });
  std::printf("ready\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "pause") paused.store(true, std::memory_order_release);
    if (line == "resume") paused.store(false, std::memory_order_release);
    std::printf("ok\n");
    std::fflush(stdout);
  }
  stopping.store(true, std::memory_order_release);
  answering.join();
  for (auto& file : files) close(file->fd);
  storage.Release();
  return 0;
}
