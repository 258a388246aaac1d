#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "core/common/result_codes.h"
#include "core/tests/support/test_files.h"
#include "storage_service/tests/support/cache_fixture.h"

namespace trelun::storage_service {
namespace {

using formats::DataFileType;
constexpr int32_t kUnit = 16384;
constexpr int64_t kFileSize = 16777216;
constexpr int kUnits = static_cast<int>(kFileSize / kUnit);
constexpr int kFirstDataUnit = 2;  // after the header and the Map block
constexpr int kWriters = 2;

// A unit's bytes name the unit and its version in every word.
uint64_t Word(int unit, uint32_t version) { return (uint64_t(unit) << 32) | version; }

void Fill(std::vector<std::byte>& unit_bytes, int unit, uint32_t version) {
  const uint64_t word = Word(unit, version);
  for (size_t at = 0; at < unit_bytes.size(); at += 8) std::memcpy(unit_bytes.data() + at, &word, 8);
}

// The version a unit holds, or -1 when its words disagree (a torn read)
// or name another unit. A unit never written reads as version 0 of zeros.
int64_t VersionOf(const std::byte* bytes, int unit) {
  uint64_t first = 0;
  std::memcpy(&first, bytes, 8);
  for (size_t at = 8; at < kUnit; at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, bytes + at, 8);
    if (word != first) return -1;
  }
  if (first == 0) return 0;
  return (first >> 32) == static_cast<uint64_t>(unit) ? static_cast<int64_t>(first & 0xFFFFFFFF) : -1;
}

class SharedStorage : public testing::CacheFixture {};

// Load, flush, idle write-back and backup use one storage object at once.
TEST_F(SharedStorage, EveryRoleSeesTheBytesLastWritten) {
  ASSERT_EQ(cache.Initialize(Settings(32)), kOk);
  auto entry = MakeEntry(100, DataFileType::kCachedTableDataFile, kFileSize, 10, "shared.dbf");
  ASSERT_EQ(CreateFile(*entry), kOk);
  CTrelunFileStorage& storage = StorageOf(*entry);

  // Writer w owns the units u with u % kWriters == w; completed[u] is the
  // last version whose write returned.
  std::vector<std::atomic<uint32_t>> completed(kUnits);
  std::atomic<bool> stop{false};
  std::atomic<int> faults{0};
  auto check = [&](const std::byte* bytes, int unit, uint32_t at_least) {
    const int64_t version = VersionOf(bytes, unit);
    if (version < 0 || version < at_least) faults.fetch_add(1);
  };

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      HeldLockTable owner;
      std::mt19937 random(w + 1);
      std::vector<std::byte> bytes(kUnit);
      for (int i = 0; i < 3000; ++i) {
        int unit = kFirstDataUnit + static_cast<int>(random() % (kUnits - kFirstDataUnit));
        unit -= (unit - w) % kWriters;
        if (unit < kFirstDataUnit) unit += kWriters;
        const uint32_t version = completed[unit].load() + 1;
        Fill(bytes, unit, version);
        if (storage.WriteBlock(&owner, int64_t{unit} * kUnit, bytes.data(), kUnit) != kOk) faults.fetch_add(1);
        completed[unit].store(version);
      }
    });
  }
  threads.emplace_back([&] {  // load: single blocks
    HeldLockTable owner;
    std::mt19937 random(7);
    std::vector<std::byte> bytes(kUnit);
    while (!stop.load()) {
      const int unit = kFirstDataUnit + static_cast<int>(random() % (kUnits - kFirstDataUnit));
      const uint32_t before = completed[unit].load();
      if (storage.ReadBlock(&owner, int64_t{unit} * kUnit, bytes.data(), kUnit) != kOk) faults.fetch_add(1);
      check(bytes.data(), unit, before);
    }
  });
  threads.emplace_back([&] {  // backup: long reads that pass the buffers
    HeldLockTable owner;
    std::vector<std::byte> bytes(2 * kWriteBufferRegion);
    std::vector<uint32_t> before(bytes.size() / kUnit);
    while (!stop.load()) {
      for (int64_t at = 0; at < kFileSize && !stop.load(); at += static_cast<int64_t>(bytes.size())) {
        const int first = static_cast<int>(at / kUnit);
        for (size_t u = 0; u < before.size(); ++u) before[u] = completed[first + u].load();
        if (storage.ReadBlock(&owner, at, bytes.data(), static_cast<int32_t>(bytes.size())) != kOk) faults.fetch_add(1);
        for (size_t u = 0; u < before.size(); ++u) {
          if (first + static_cast<int>(u) >= kFirstDataUnit)
            check(bytes.data() + u * kUnit, first + static_cast<int>(u), before[u]);
        }
      }
    }
  });
  threads.emplace_back([&] {  // idle: writes back and looks at the buffers
    HeldLockTable owner;
    while (!stop.load()) {
      if (storage.HasDirtyBuffers() == 1 && storage.FlushBuffer(&owner) == kFailed) faults.fetch_add(1);
      std::set<int64_t> regions;
      for (const WriteBufferFacts& facts : storage.BufferSnapshot()) {
        if (!regions.insert(facts.region_start).second) faults.fetch_add(1);  // a region in two buffers
      }
    }
  });
  for (int w = 0; w < kWriters; ++w) threads[w].join();
  stop.store(true);
  for (size_t t = kWriters; t < threads.size(); ++t) threads[t].join();

  EXPECT_EQ(faults.load(), 0);
  ASSERT_EQ(storage.WriteBackAndSync(nullptr), kOk);
  const std::string disk = trelun::testing::ReadBytes(entry->path);
  for (int unit = kFirstDataUnit; unit < kUnits; ++unit) {
    ASSERT_EQ(VersionOf(reinterpret_cast<const std::byte*>(disk.data()) + int64_t{unit} * kUnit, unit),
              completed[unit].load())
        << unit;
  }
}

// Two flush threads read file headers into the cache at once.
TEST_F(SharedStorage, HeaderBlocksAreHandedOutOnce) {
  ASSERT_EQ(cache.Initialize(Settings(32)), kOk);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      HeldLockTable owner;
      int64_t offset = 0;
      for (int i = 0; cache.AllocFileHeaderBlock(&owner, static_cast<uint8_t>(1 + t * 3 + i % 3), &offset) == kOk;
           ++i) {
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  const formats::CacheBufferHeader* head = cache.header();
  std::vector<int> seen(head->LastBlock + 1, 0);
  auto walk = [&](uint32_t from) {
    for (uint32_t b = from; b != 0; b = *cache.region().NextBlockEntry(b)) {
      if (b > head->LastBlock || ++seen[b] > 1) break;
    }
  };
  walk(static_cast<uint32_t>(head->FreeBlockHead));
  for (int file = 1; file <= 6; ++file) walk(head->FileHeadBlock[file]);
  for (uint32_t b = 3; b <= head->LastBlock; ++b) ASSERT_EQ(seen[b], 1) << "block " << b;
  EXPECT_EQ(head->FreeBlockHead, 0);
  // Every file that got a header block got its load slots with it.
  for (int file = 1; file <= 6; ++file) {
    EXPECT_EQ(head->LoadGroups[file].SlotCount != 0, head->FileHeadBlock[file] != 0) << file;
  }
}

}  // namespace
}  // namespace trelun::storage_service
