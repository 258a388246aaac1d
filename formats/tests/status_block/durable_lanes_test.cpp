// Commits waiting for the redo durable count sleep in the lane of their
// record's end; a publish wakes the lanes of the ends it passes. A lane left
// out of a publish that passes one of its ends would leave a commit asleep
// with its record already on disk.
#include "formats/redo_durable_lanes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "formats/status_block.h"
#include "formats/status_block_view.h"
#include "platform/tests/support/wait_until.h"

namespace trelun::formats {
namespace {

constexpr uint64_t kLane = uint64_t{1} << kDurableLaneShift;

// The ends a rise from `from` to `to` passes that sit where a lane begins
// or ends, and the first and last of them.
std::vector<uint64_t> EdgeEnds(uint64_t from, uint64_t to) {
  std::vector<uint64_t> ends = {from + 1, to};
  for (uint64_t edge = (from / kLane + 1) * kLane; edge <= to; edge += kLane) {
    for (uint64_t end : {edge - 1, edge, edge + 1}) {
      if (end > from && end <= to) ends.push_back(end);
    }
  }
  return ends;
}

TEST(DurableLanes, APublishWakesTheLaneOfEveryEndItPasses) {
  // Rises around lane edges, across the wrap of the 32 lanes, and far out.
  const uint64_t starts[] = {0, 1, kLane - 1, kLane, kLane + 1, 31 * kLane - 2, 31 * kLane, (uint64_t{5} << 40) - 3};
  const uint64_t rises[] = {1, 2, kLane - 1, kLane, kLane + 1, 5 * kLane + 7, 31 * kLane - 1, 31 * kLane};
  for (uint64_t from : starts) {
    for (uint64_t rise : rises) {
      const uint64_t to = from + rise;
      const uint32_t woken = DurableLanesBetween(from, to);
      for (uint64_t end : EdgeEnds(from, to)) {
        ASSERT_NE(woken & DurableLaneOf(end), 0u) << "from " << from << " to " << to << " end " << end;
      }
    }
  }
}

TEST(DurableLanes, OnlyTheLanesOfAShortRiseAreWokenAndAnyOtherPublishWakesAll) {
  struct Case {
    uint64_t from, to;
    uint32_t lanes;
  };
  const Case cases[] = {
      {0, 1, 0b1},                                   // ends 1: lane 0
      {kLane - 1, kLane, 0b10},                      // end kLane is the first of lane 1
      {kLane - 2, kLane, 0b11},                      // ends kLane-1 and kLane
      {31 * kLane, 33 * kLane, 0x80000001u | 0b10},  // lanes 31, 32 = 0, 33 = 1
      {0, 32 * kLane, kEveryDurableLane},            // a rise across every lane
      {7 * kLane, 7 * kLane, kEveryDurableLane},     // no rise
      {9 * kLane, 3 * kLane, kEveryDurableLane},     // counted afresh by a new run
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DurableLanesBetween(c.from, c.to), c.lanes) << c.from << " to " << c.to;
  }
}

// Committers of ends spread over every lane, asleep on the real futex, all
// go on as the count passes their ends in small steps, none left behind.
TEST(DurableLanes, EveryCommitterAsleepInItsLaneWakesOnceTheCountPassesItsEnd) {
  struct alignas(4096) Block {
    std::byte bytes[kStatusBlockSize] = {};
  };
  auto block = std::make_unique<Block>();
  const StatusBlockView view(block->bytes, sizeof block->bytes);
  constexpr int kCommitters = 24;
  constexpr uint64_t kStep = 1500;
  std::atomic<int> done{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> committers;
  for (int n = 0; n < kCommitters; ++n) {
    const uint64_t end = 1 + static_cast<uint64_t>(n) * 5 * kLane + static_cast<uint64_t>(n) * 333;
    committers.emplace_back([&view, &done, &stop, end] {
      while (!stop.load()) {
        const uint64_t seen = view.RedoDurableBytes();
        if (seen >= end) break;
        view.WaitRedoDurableReach(seen, end, platform::WaitDeadline::AfterMs(600000));
      }
      done.fetch_add(1);
    });
  }
  const uint64_t last = static_cast<uint64_t>(kCommitters) * 6 * kLane;
  for (uint64_t count = kStep; count <= last; count += kStep) view.PublishRedoDurableBytes(count);
  EXPECT_TRUE(platform::testing::WaitUntil([&] { return done.load() == kCommitters; }));
  // A committer left asleep would keep the test here until its deadline:
  // wake every lane before joining.
  stop = true;
  view.SetRedoDrainRunning(false);
  for (std::thread& committer : committers) committer.join();
}

}  // namespace
}  // namespace trelun::formats
