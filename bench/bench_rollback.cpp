// Saving and reading row images in the rollback zone against the plain
// copies they stand for, and logging an undo entry against a vector append.
//   BM_PlainRingCopy           baseline of BM_InsertRollBackData: a memcpy
//                              of the row into a ring that wraps
//   BM_PlainCopyOut            baseline of BM_GetRollBackData: a memcpy of
//                              the row out of a buffer
//   BM_VectorPushBack          baseline of BM_UndoChainAddItem
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "server/storage/transaction/rollback_zone.h"
#include "server/storage/transaction/undo_chain.h"
#include "server/storage/transaction/zone_bytes.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace {

using namespace trelun;

constexpr uint32_t kZoneSize = 16 << 20;
constexpr uint32_t kRowSize = 100;
// The product is 4.256e18, which still fits in an int64_t (at most about 9.22e18) and leaves room
// for the small offsets added below.
constexpr int64_t kStamp = int64_t{133'000'000'000'000'000} * 32;
// The braces make the shifts 64-bit, since shifting a 32-bit int by 32 would be undefined. The
// value is 0x903000001.
constexpr int64_t kRow = (int64_t{9} << 32) | (int64_t{3} << 24) | 1;

struct Zone {
  // Initialization follows declaration order, so `bytes` and `stamps` must stay declared ahead of
  // `manager`, which is given their addresses and is destroyed before them. The header is written
  // into the zeroed buffer before the zone is attached.
  Zone() : bytes(new uint8_t[kZoneSize]()), manager(&stamps, nullptr) {
    WriteNewRollbackZoneHeader(bytes.get(), kZoneSize);
    if (manager.AttachZone(bytes.get(), kZoneSize) != 0) std::abort();
    // No image is needed by anybody: wrapping drops them.
    session.snapshot.horizon = INT64_MAX;
    context.stamp = kStamp + 1000;
    context.session = &session;
  }
  // Returns the new image's id, which a caller can pass as `older` of the next image to chain
  // them; 0 starts a chain.
  int64_t Save(int64_t version, int64_t older, const uint8_t* row) {
    return manager.InsertRollBackData(context, 1, kRowSize, 7, version, older, kRow,
                                      [&](uint8_t* data) { ZoneCopyIn(data, row, kRowSize); });
  }
  std::unique_ptr<uint8_t[]> bytes;
  CTimestampManage stamps;
  CRollbackZoneManage manager;
  SessionTransaction session;
  CExecuteContext context;
};

void BM_PlainRingCopy(benchmark::State& state) {
  std::vector<uint8_t> ring(kZoneSize);
  uint8_t row[kRowSize] = {1, 2, 3};
  size_t at = 0;
  for (auto _ : state) {
    // The ring holds 167,772 whole rows. At offset 16,777,200 only 16 bytes remain, so the next
    // row goes to offset 0 instead of being split.
    if (at + kRowSize > ring.size()) at = 0;
    std::memcpy(ring.data() + at, row, kRowSize);
    benchmark::DoNotOptimize(ring.data() + at);
    at += kRowSize;
  }
}
BENCHMARK(BM_PlainRingCopy);

void BM_InsertRollBackData(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the zone is then set up once.
  static Zone zone;
  uint8_t row[kRowSize] = {1, 2, 3};
  for (auto _ : state) benchmark::DoNotOptimize(zone.Save(kStamp, 0, row));
}
BENCHMARK(BM_InsertRollBackData);

void BM_PlainCopyOut(benchmark::State& state) {
  std::vector<uint8_t> source(kRowSize, 7);
  std::vector<uint8_t> out(kRowSize);
  for (auto _ : state) {
    std::memcpy(out.data(), source.data(), kRowSize);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainCopyOut);

// A chain of state.range(0) images of one row; the reader sees only the
// oldest.
void BM_GetRollBackData(benchmark::State& state) {
  static Zone zone;
  uint8_t row[kRowSize] = {4, 5, 6};
  int64_t id = 0;
  // With an argument of 4 the stamps are kStamp, +10, +20 and +30, and `id` ends as the newest
  // image. The snapshot at kStamp + 1 lies above the first stamp only, so the read has to go back
  // through the whole chain.
  for (int64_t i = 0; i < state.range(0); ++i) id = zone.Save(kStamp + 10 * i, id, row);
  SessionTransaction session;
  session.snapshot.low = kStamp + 1;
  session.snapshot.high = kStamp + 1;
  CExecuteContext context;
  context.stamp = kStamp + 5000;
  context.session = &session;
  RollbackReader reader;
  reader.check_value = 7;
  for (auto _ : state) {
    const uint8_t* data = nullptr;
    int32_t length = 0;
    // Handed over by address, so it is set again for each read.
    int64_t data_id = kRow;
    if (zone.manager.GetRollBackData(context, id, reader, &data, &length, &data_id) != 0) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError("no version");
      break;
    }
    benchmark::DoNotOptimize(data);
  }
}
BENCHMARK(BM_GetRollBackData)->Arg(1)->Arg(4);

struct Entry {
  int64_t key;
  uint8_t kind;
  uint8_t flag;
  int32_t value;
};

void BM_VectorPushBack(benchmark::State& state) {
  std::vector<Entry> entries;
  int64_t key = 0;
  for (auto _ : state) {
    // clear() keeps the capacity, so only the first fill pays for growth.
    if (entries.size() == 1 << 20) entries.clear();
    entries.push_back({++key, 1, 0, 0});
  }
  benchmark::DoNotOptimize(entries.data());
}
BENCHMARK(BM_VectorPushBack);

void BM_UndoChainAddItem(benchmark::State& state) {
  CUndoChain chain;
  int64_t key = 0;
  int64_t items = 0;
  if (chain.BeginGroup(1, 0, 1) != 0) std::abort();
  for (auto _ : state) {
    // Bounds the chain at about a million items; emptying it and beginning its group again stay
    // outside the timing.
    if (++items == 1 << 20) {
      state.PauseTiming();
      chain.Clear();
      if (chain.BeginGroup(1, 0, 1) != 0) std::abort();
      items = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(chain.AddItem(++key, 1, 0, 0));
  }
}
BENCHMARK(BM_UndoChainAddItem);

}  // namespace

BENCHMARK_MAIN();
