// Row block reads and inserts against the plain byte copies they wrap:
// GetRecordBuffer of a committed 100-byte row (slot lookup, visibility,
// piece walk with atomic loads, re-validation) against a 100-byte memcpy,
// and an insert (AllocRecordSlot + PutRecordData) against appending the
// same 100 bytes to a buffer. A same-length in-place update of a 100-byte
// row (UpdateData, as a memory table's single-row UPDATE reaches the block)
// bare and inside the block's change guard, as the memory data file runs
// it: the guard's cost is the difference.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "formats/row_block_access.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/blocks/block_change_scope.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/memfile/object_manage.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace {

using namespace trelun;

constexpr int32_t kRowLength = 100;
// Large enough that a refill is rare: some 25,000 rows of 100 bytes.
constexpr int32_t kBlockSize = 4 * 1024 * 1024;
constexpr int64_t kRowStamp = 1000;

struct Fixture {
  std::vector<uint8_t> image = std::vector<uint8_t>(kBlockSize);
  CMemoryBlock block;
  ObjectInfo* table = NewObjectInfo();
  CTimestampManage stamps;
  CObjectManage manager{TableLockViewOf(*table), TableLockServices{&stamps, nullptr, nullptr, nullptr}};
  SessionTransaction session;
  CExecuteContext exec;
  BlockContext context;
  uint8_t row[kRowLength];

  Fixture() {
    for (int i = 0; i < kRowLength; ++i) row[i] = static_cast<uint8_t>(i * 7);
    Reset();
    block.Bind(nullptr, image.data(), image.size());
    // A reader whose snapshot sees every stamp below 2000.
    session.snapshot.low = 2000;
    session.snapshot.high = 2000;
    exec.session = &session;
    exec.stamp = kRowStamp;
    context.rows.context = &exec;
    context.rows.stamps = &stamps;
    context.manager = &manager;
  }
  ~Fixture() { FreeObjectInfo(table); }
  void Reset() {
    InitBlockHeader(image.data(), 1, kBlockSize, 1, 0);
    InitRowBlock(image.data(), 7);
  }
  DataID Insert() {
    SlotRequest slot;
    slot.length = kRowLength;
    if (block.AllocRecordSlot(context, slot) != kOk) return 0;
    const RowWrite write{slot.id, 0, kRowLength, row};
    return block.PutRecordData(context, write) == kOk ? slot.id : 0;
  }
};

void BM_GetRecordBuffer100(benchmark::State& state) {
  Fixture f;
  const DataID id = f.Insert();
  f.exec.stamp = 3000;  // another transaction reads the committed row
  RowReadRequest request;
  request.data_id = id;
  for (auto _ : state) {
    request.data_id = id;
    if (f.block.GetRecordBuffer(f.context, request) != kOk || request.length != kRowLength) state.SkipWithError("read");
    benchmark::DoNotOptimize(request.data);
  }
}
BENCHMARK(BM_GetRecordBuffer100);

void BM_Memcpy100(benchmark::State& state) {
  uint8_t from[kRowLength];
  uint8_t to[kRowLength];
  std::memset(from, 3, sizeof from);
  for (auto _ : state) {
    benchmark::DoNotOptimize(from);
    std::memcpy(to, from, sizeof to);
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Memcpy100);

void BM_InsertRow100(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    if (f.Insert() == 0) {
      state.PauseTiming();
      f.Reset();
      state.ResumeTiming();
      if (f.Insert() == 0) state.SkipWithError("insert");
    }
  }
}
BENCHMARK(BM_InsertRow100);

void BM_AppendBytes100(benchmark::State& state) {
  std::vector<uint8_t> buffer(kBlockSize);
  uint8_t row[kRowLength];
  std::memset(row, 5, sizeof row);
  size_t used = 0;
  for (auto _ : state) {
    if (used + kRowLength > buffer.size()) used = 0;
    benchmark::DoNotOptimize(row);
    std::memcpy(buffer.data() + used, row, kRowLength);
    used += kRowLength;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AppendBytes100);

template <bool kGuarded>
void BM_UpdateInPlace100(benchmark::State& state) {
  Fixture f;
  const DataID id = f.Insert();
  const RowWrite write{id, 0, kRowLength, f.row};
  for (auto _ : state) {
    f.row[0] = static_cast<uint8_t>(f.row[0] + 1);
    int32_t rc = kOk;
    if constexpr (kGuarded) {
      BlockChangeScope changing(&f.block);
      rc = f.block.UpdateData(f.context, write, false);
    } else {
      rc = f.block.UpdateData(f.context, write, false);
    }
    if (rc != kOk) state.SkipWithError("update");
    benchmark::ClobberMemory();
  }
}
BENCHMARK_TEMPLATE(BM_UpdateInPlace100, false)->Name("BM_UpdateInPlace100");
BENCHMARK_TEMPLATE(BM_UpdateInPlace100, true)->Name("BM_UpdateInPlace100InsideGuard");

}  // namespace

BENCHMARK_MAIN();
