// Readers find without a lock while one writer inserts, removes, grows and
// clears. Run under ThreadSanitizer as well (label "concurrency").
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/maps/locked_chain_map.h"
#include "core/maps/map_int.h"
#include "core/maps/map_ptr.h"
#include "core/maps/map_results.h"
#include "core/maps/map_string.h"
#include "core/sync/epoch_reclaimer.h"

namespace trelun {
namespace {

constexpr int kReaders = 4;

void* P(uintptr_t v) { return reinterpret_cast<void*>(v); }

// Runs `read` on kReaders threads until `write` has returned; returns the
// number of wrong answers the readers saw.
template <typename Write, typename Read>
uint64_t RunReadersDuring(Write write, Read read) {
  std::atomic<bool> done{false};
  std::atomic<uint64_t> wrong{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      uint64_t seed = 0x9E3779B97F4A7C15ull * (r + 1);
      uint64_t bad = 0;
      while (!done.load(std::memory_order_acquire)) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        if (!read(seed >> 33)) ++bad;
      }
      wrong.fetch_add(bad);
    });
  }
  write();
  done.store(true, std::memory_order_release);
  for (auto& t : readers) t.join();
  return wrong.load();
}

TEST(ConcurrentFind, CMapPtrNeverMissesAKeyWhileItGrows) {
  // A find disturbed by a growth is rare in any one run, so several maps
  // are grown from the smallest table while the readers look.
  constexpr int kRounds = 6;
  constexpr uint32_t kKeys = 30000;
  for (int round = 0; round < kRounds; ++round) {
    CMapPtr map;
    ASSERT_EQ(map.Init(8), map_result::kOk);
    std::atomic<uint32_t> published{0};  // keys 1..published are in the map
    uint64_t wrong = RunReadersDuring(
        [&] {
          for (uint32_t i = 1; i <= kKeys; ++i) {
            // Multiples of 8 keep the chains long, so the map grows often.
            ASSERT_EQ(map.Insert(i * 8, P(i)), map_result::kOk);
            published.store(i, std::memory_order_release);
            if (i % 3 == 0) {
              // A removed node that a reader may be standing on is dropped
              // by the next growth.
              map.Remove(i * 8 + 1000000);
              ASSERT_EQ(map.Insert(i * 8 + 1000000, P(i)), map_result::kOk);
            }
          }
        },
        [&](uint64_t r) {
          uint32_t p = published.load(std::memory_order_acquire);
          if (p == 0) return true;
          uint32_t i = static_cast<uint32_t>(r % p) + 1;
          return map.Find(i * 8) == P(i);
        });
    EXPECT_EQ(wrong, 0u) << "round " << round;
    EXPECT_GE(map.BucketCount(), 32768u);
    EXPECT_TRUE(map.CheckInvariants());
  }
  DrainRetired();
}

TEST(ConcurrentFind, CMapStringNeverMissesANameWhileItGrows) {
  constexpr int kRounds = 4;
  constexpr uint32_t kNames = 30000;
  for (int round = 0; round < kRounds; ++round) {
    CMapString map;
    ASSERT_EQ(map.Init(8), map_result::kOk);
    std::atomic<uint32_t> published{0};  // t1..t<published> are in the map
    uint64_t wrong = RunReadersDuring(
        [&] {
          for (uint32_t i = 1; i <= kNames; ++i) {
            ASSERT_EQ(map.Insert(("t" + std::to_string(i)).c_str(), P(i), 0), map_result::kOk);
            published.store(i, std::memory_order_release);
            if (i % 3 == 0) {
              // Free nodes are dropped by the next growth while readers may
              // stand on them.
              const std::string other = "x" + std::to_string(i);
              ASSERT_EQ(map.Insert(other.c_str(), P(i), 0), map_result::kOk);
              ASSERT_EQ(map.Remove(other.c_str()), P(i));
            }
          }
        },
        [&](uint64_t r) {
          uint32_t p = published.load(std::memory_order_acquire);
          if (p == 0) return true;
          uint32_t i = static_cast<uint32_t>(r % p) + 1;
          char name[16];
          std::snprintf(name, sizeof name, "T%u", i);
          return map.Find(name) == P(i);
        });
    EXPECT_EQ(wrong, 0u) << "round " << round;
    EXPECT_GE(map.BucketCount(), 4096u);
    EXPECT_TRUE(map.CheckInvariants());
  }
  DrainRetired();
}

TEST(ConcurrentFind, AReusedNodeNeverAnswersForAnotherKey) {
  // Keys 3 and 11 share a bucket of an 8-bucket table, so each insert
  // reuses the node that the other key's removal freed, and a reader looking
  // for one key keeps meeting the node while it holds the other.
  constexpr int kCycles = 20000;
  CMapPtr ptr;
  CMapSimple simple;
  CMapSimpleEx wide;
  CMapInt counters;
  ASSERT_EQ(ptr.Init(8), map_result::kOk);
  ASSERT_EQ(simple.Init(8), map_result::kOk);
  ASSERT_EQ(wide.Init(8), map_result::kOk);
  ASSERT_EQ(counters.Init(8), map_result::kOk);
  uint64_t wrong = RunReadersDuring(
      [&] {
        for (int cycle = 0; cycle < kCycles; ++cycle) {
          for (uint32_t key : {3u, 11u}) {
            ASSERT_EQ(ptr.Insert(key, P(key)), map_result::kOk);
            ASSERT_EQ(simple.Insert(static_cast<int32_t>(key), P(key)), map_result::kOk);
            ASSERT_EQ(wide.Insert(key, P(key)), map_result::kOk);
            ASSERT_EQ(counters.Insert(key, static_cast<int32_t>(key)), map_result::kOk);
            ptr.Remove(key);
            simple.Remove(static_cast<int32_t>(key));
            wide.Remove(key);
            counters.Remove(key);
          }
        }
      },
      [&](uint64_t r) {
        uint32_t key = r % 2 == 0 ? 3u : 11u;
        void* a = ptr.Find(key);
        void* b = simple.Find(static_cast<int32_t>(key));
        void* c = wide.Find(key);
        int32_t d = static_cast<int32_t>(key);
        counters.Find(key, &d);
        return (a == nullptr || a == P(key)) && (b == nullptr || b == P(key)) && (c == nullptr || c == P(key)) &&
               d == static_cast<int32_t>(key);
      });
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(ptr.Count() + simple.Count() + wide.Count() + counters.Count(), 0u);
  EXPECT_TRUE(ptr.CheckInvariants());
  EXPECT_TRUE(simple.CheckInvariants());
  EXPECT_TRUE(wide.CheckInvariants());
  EXPECT_TRUE(counters.CheckInvariants());
  DrainRetired();
}

TEST(ConcurrentFind, ClearFreesNothingAReaderStillWalks) {
  CMapSimple simple;
  CMapInt counters;
  CMapString names;
  ASSERT_EQ(simple.Init(64), map_result::kOk);
  ASSERT_EQ(counters.Init(64), map_result::kOk);
  ASSERT_EQ(names.Init(64), map_result::kOk);
  uint64_t wrong = RunReadersDuring(
      [&] {
        for (int round = 0; round < 200; ++round) {
          for (int k = 0; k < 200; ++k) {
            ASSERT_EQ(simple.Insert(k, P(k + 1)), map_result::kOk);
            ASSERT_EQ(counters.Insert(static_cast<uint32_t>(k + 1), k), map_result::kOk);
            ASSERT_EQ(names.Insert(("name" + std::to_string(k)).c_str(), P(k + 1), 0), map_result::kOk);
          }
          simple.Clear();
          names.Clear();
          if (round % 50 == 49) {
            counters.RemoveAll();
            ASSERT_EQ(counters.Init(64), map_result::kOk);
          } else {
            counters.ResetAll();
          }
        }
      },
      [&](uint64_t r) {
        int k = static_cast<int>(r % 200);
        void* v = simple.Find(k);
        int32_t c = -1;
        bool present = counters.Find(static_cast<uint32_t>(k + 1), &c);
        void* n = names.Find(("NAME" + std::to_string(k)).c_str());
        return (v == nullptr || v == P(k + 1)) && (!present || c == k || c == 0) && (n == nullptr || n == P(k + 1));
      });
  EXPECT_EQ(wrong, 0u);
  EXPECT_TRUE(simple.CheckInvariants());
  EXPECT_TRUE(counters.CheckInvariants());
  EXPECT_TRUE(names.CheckInvariants());
  DrainRetired();
}

}  // namespace
}  // namespace trelun
