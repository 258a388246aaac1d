// The server's side of the block cache for the cache tests, in a process
// of its own, in the instance of TRELUN_HOME.
//   cache_server_peer load <ring file> {<file> <block> <cache offset> <position> <size> <check>}...
//       posts each slot into the ring of <ring file> as the server does
//       (check "-" for the right check byte) and waits for its answer;
//       prints "result N" per slot
//   cache_server_peer repeat <ring file> <count> <file> <block> <cache offset> <position> <size>
//       posts the same slot <count> times, one after the other; prints
//       "results OK" when every answer was 0, then "nanoseconds N"
//   cache_server_peer pong <count>
//       <count> times: waits for "Global\PeerPing", sets "Global\PeerPong"
//   cache_server_peer dirty <file> <seed> <ready file> <cache offset>...
//       rewrites the blocks at the offsets as changed blocks, marks them
//       dirty, changes entry 3 of the file's first Map block, writes the
//       ready file and waits to be killed
// Exit 2: the region or an event could not be opened; 3: an answer did
// not come within 10 s.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "formats/byte_layout_field.h"
#include "formats/cache_region_view.h"
#include "formats/load_event_names.h"
#include "formats/load_slot_group.h"
#include "platform/clock.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"
#include "storage_service/tests/support/cached_file_image.h"

namespace {

using namespace trelun;

struct Peer {
  platform::SharedMemory memory;
  formats::CacheRegionView region;
  bool Open() {
    if (memory.Open(formats::kCacheRegionName) != 0) return false;
    region = formats::CacheRegionView(static_cast<std::byte*>(memory.data()), memory.size());
    return region.valid();
  }
};

struct LoadRing {
  formats::LoadSlot* slots = nullptr;
  int32_t count = 0;
  formats::FileLoadRing* ring = nullptr;
  platform::NamedEvent posted;
  platform::NamedEvent answered;
  bool Open(const formats::CacheRegionView& region, uint8_t file) {
    if (formats::LoadSlotsOfFile(region, file, &slots, &count) != 0) return false;
    ring = &region.header()->LoadGroups[file];
    return posted.Open(formats::LoadEventName(formats::kCacheLoadEventPrefix, file)) == 0 &&
           answered.Open(formats::LoadEventName(formats::kStorageLoadEventPrefix, file)) == 0;
  }
  // Posts one slot and waits for its answer: the result, or -1.
  int Load(uint8_t file, uint32_t block, int64_t offset, int64_t position, int32_t size, int check) {
    std::atomic_ref<uint8_t> producer(ring->ProducerPos);
    const uint8_t at = producer.load(std::memory_order_relaxed);
    formats::LoadSlot& slot = slots[at];
    slot.FileNumber = file;
    slot.BlockNumber = block;
    slot.CacheOffset = offset;
    slot.FilePosition = position;
    slot.Size = size;
    slot.Result = 1;
    slot.CheckByte = check < 0 ? formats::LoadSlotCheckByte(offset) : static_cast<uint8_t>(check);
    producer.store(static_cast<uint8_t>((at + 1) % count), std::memory_order_relaxed);
    std::atomic_ref<uint8_t>(slot.State).store(1, std::memory_order_release);
    posted.Set();
    const uint64_t deadline = platform::MonotonicMs() + 10000;
    std::atomic_ref<uint8_t> state(slot.State);
    while (state.load(std::memory_order_acquire) != 2) {
      if (platform::MonotonicMs() >= deadline) return -1;
      (void)answered.Wait(256);
    }
    const int result = std::atomic_ref<uint8_t>(slot.Result).load(std::memory_order_relaxed);
    state.store(0, std::memory_order_release);
    return result;
  }
};

int Load(int argc, char** argv) {
  Peer peer;
  LoadRing ring;
  if (argc < 3 || !peer.Open() || !ring.Open(peer.region, static_cast<uint8_t>(atoi(argv[2])))) return 2;
  for (int i = 3; i + 5 < argc; i += 6) {
    const std::string check = argv[i + 5];
    const int result =
        ring.Load(static_cast<uint8_t>(atoi(argv[i])), static_cast<uint32_t>(atoll(argv[i + 1])), atoll(argv[i + 2]),
                  atoll(argv[i + 3]), atoi(argv[i + 4]), check == "-" ? -1 : atoi(check.c_str()));
    if (result < 0) return 3;
    printf("result %d\n", result);
  }
  return 0;
}

int Repeat(int argc, char** argv) {
  Peer peer;
  LoadRing ring;
  if (argc < 9 || !peer.Open() || !ring.Open(peer.region, static_cast<uint8_t>(atoi(argv[2])))) return 2;
  const int count = atoi(argv[3]);
  bool all_loaded = true;
  const uint64_t start = platform::MonotonicNs();
  for (int i = 0; i < count; ++i) {
    const int result = ring.Load(static_cast<uint8_t>(atoi(argv[4])), static_cast<uint32_t>(atoll(argv[5])),
                                 atoll(argv[6]), atoll(argv[7]), atoi(argv[8]), -1);
    if (result < 0) return 3;
    all_loaded = all_loaded && result == 0;
  }
  printf("results %s\nnanoseconds %llu\n", all_loaded ? "OK" : "FAILED",
         static_cast<unsigned long long>(platform::MonotonicNs() - start));
  return 0;
}

int Pong(int argc, char** argv) {
  if (argc < 3) return 2;
  platform::NamedEvent ping;
  platform::NamedEvent pong;
  if (ping.CreateOrOpen("Global\\PeerPing", platform::ResetMode::kAuto) != 0 ||
      pong.CreateOrOpen("Global\\PeerPong", platform::ResetMode::kAuto) != 0) {
    return 2;
  }
  for (int i = atoi(argv[2]); i > 0; --i) {
    if (!ping.Wait(10000)) return 3;
    pong.Set();
  }
  return 0;
}

int Dirty(int argc, char** argv) {
  Peer peer;
  if (argc < 5 || !peer.Open()) return 2;
  const auto file = static_cast<uint8_t>(atoi(argv[2]));
  const auto seed = static_cast<uint32_t>(atoi(argv[3]));
  for (int i = 5; i < argc; ++i) {
    std::byte* block = peer.region.base() + atoll(argv[i]);
    const uint32_t number = BYTE_LAYOUT_LOAD(block, BlockHeader, BlockNumber);
    const int32_t size = BYTE_LAYOUT_LOAD(block, BlockHeader, BlockSize);
    storage_service::testing::FillBlock(block, file, number, size, 0, seed);
    std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(block + offsetof(BlockHeader, Dirty)))
        .store(1, std::memory_order_release);
  }
  const std::byte* header = peer.region.BlockAt(peer.region.header()->FileHeadBlock[file]);
  std::byte* map = header == nullptr ? nullptr : peer.region.FindMapBlock(header, 1);
  if (map == nullptr) return 2;
  std::byte* entry = map + sizeof(formats::FileMapBlock) + 2 * sizeof(formats::MapEntry);
  BYTE_LAYOUT_STORE(entry, formats::MapEntry, OwnerTableId, uint32_t{5});
  BYTE_LAYOUT_STORE(map, formats::FileMapBlock, Changed, uint8_t{1});
  { std::ofstream ready(argv[4]); }
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "load") return Load(argc, argv);
  if (command == "repeat") return Repeat(argc, argv);
  if (command == "pong") return Pong(argc, argv);
  if (command == "dirty") return Dirty(argc, argv);
  return 2;
}
