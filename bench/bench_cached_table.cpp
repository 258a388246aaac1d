// Inserting and reading 1,000,000 rows of 100 bytes through a cached table
// file's slots (InsertRecord, ReadRecord: block search and allocation,
// cache pins, change list, relisting) with every block resident, against
// the same block operations on memory-resident 16 KiB blocks as a memory
// data file holds them (AllocRecordSlot + PutRecordData, GetRecordBuffer,
// no cache), and against std::unordered_map<uint64_t, std::string>.
// A second cached variant reserves the rows' DataIDs in batches of 1,000
// through a statement's insert slot (AllocRecordBatch) and writes each row
// at its DataID (InsertData), as statements insert through the table
// handlers.
// One iteration is the whole million; run with --benchmark_repetitions=5.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/cached_table_fixture.h"
#include "core/maps/map_data_modify.h"
#include "core/session/service_bson.h"
#include "formats/byte_layout_field.h"
#include "formats/cache_region_view.h"
#include "formats/row_block_access.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/cache/buffer_cache_manage.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/storage/memfile/object_manage.h"
#include "server/storage/transaction/bson_cell_list.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/lock_wait_services.h"
#include "server/system/sessions/session_hooks.h"
#include "server/system/sessions/session_info.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace {

using namespace trelun;
using namespace trelun::formats;
using namespace trelun::bench;

constexpr int32_t kRows = 1000000;
constexpr int32_t kRowLength = 100;
// The bytes of every row.
struct RowBytes {
  uint8_t row[kRowLength];
  RowBytes() {
    for (int i = 0; i < kRowLength; ++i) row[i] = static_cast<uint8_t>(i * 7);
  }
};
const RowBytes kRow;

// Reads every row back by its DataID, as the writing transaction.
bool ReadAll(CachedTable& table, const std::vector<DataID>& ids) {
  BlockContext context = table.statement.Context(table.file.get(), table.manager);
  RowReadRequest request;
  for (const DataID id : ids) {
    request.data_id = id;
    if (table.file->ReadRecord(context, request) != kOk || request.length != kRowLength) return false;
  }
  return true;
}

int32_t InsertOneByOne(CachedTable& table, std::vector<DataID>& ids) {
  BlockContext context = table.statement.Context(table.file.get(), table.manager);
  for (DataID& id : ids) {
    if (int32_t rc = table.file->InsertRecord(context, kRow.row, kRowLength, &id); rc != kOk) return rc;
  }
  return kOk;
}

// One iteration: a fresh file, its rows inserted by `insert` and read back.
void RunCachedTable(benchmark::State& state, int32_t (*insert)(CachedTable&, std::vector<DataID>&)) {
  for (auto _ : state) {
    state.PauseTiming();
    auto table = std::make_unique<CachedTable>();
    if (!table->Open()) {
      state.SkipWithError("open");
      return;
    }
    std::vector<DataID> ids(kRows);
    state.ResumeTiming();
    if (insert(*table, ids) != kOk) {
      state.SkipWithError("insert");
      return;
    }
    if (!ReadAll(*table, ids)) {
      state.SkipWithError("read");
      return;
    }
    state.PauseTiming();
    table.reset();
    state.ResumeTiming();
  }
}

void BM_CachedTableInsertRead(benchmark::State& state) { RunCachedTable(state, InsertOneByOne); }
BENCHMARK(BM_CachedTableInsertRead)->Unit(benchmark::kMillisecond)->Iterations(1);

// Statements of 1,000 rows each: the table lock (whose holder-table entry
// is the insert slot), a block-lock list in the statement's buffer, the
// batch reservation, the writes, and the statement's end.
struct BatchStatements {
  static constexpr int32_t kBatch = 1000;
  TableTransSlot slots[kTableTransSlotCount] = {};
  uint16_t slot = kTableTransSlotCount;
  StatementHeadRecord head{};
  CLockQueueManage queues;
  ServiceStopFlags stop;
  LockWaitServices waits;
  std::vector<uint8_t> work = std::vector<uint8_t>(0x40000);
  std::vector<BatchRow> rows = std::vector<BatchRow>(kBatch, BatchRow{kRowLength, 0});

  int32_t Run(CachedTable& table, std::vector<DataID>& ids) {
    const int32_t rc = RunStatements(table, ids);
    table.statement.table->m_pTransSlots = nullptr;  // not the descriptor's to free
    return rc;
  }
  int32_t RunStatements(CachedTable& table, std::vector<DataID>& ids) {
    Statement& statement = table.statement;
    statement.table->m_pTransSlots = slots;
    statement.table->m_nMaxTrans = 4;
    statement.exec.statement_head = &head;
    statement.exec.holder_cache = &slot;
    waits.queues = &queues;
    waits.stop = &stop;
    BlockContext context = statement.Context(table.file.get(), table.manager);
    context.waits = &waits;
    for (int32_t first = 0; first < kRows; first += kBatch) {
      CServiceBson arena;
      if (arena.AttachWorkBuffer(0, work.data(), static_cast<uint32_t>(work.size()), 0) != 0) return kOutOfMemory;
      CBsonCellList list(&arena);
      if (!table.manager->TryLockObject(statement.exec, 1)) return kLockWaitTimeout;
      int32_t rc = table.file->AllocRecordBatch(context, &list, rows.data(), kBatch);
      for (int32_t i = 0; rc == kOk && i < kBatch; ++i) {
        ids[first + i] = rows[i].id;
        rc = table.file->InsertData(context, RowWrite{rows[i].id, 0, kRowLength, kRow.row}, false);
      }
      table.manager->UnLockObject(&statement.exec, statement.table, &list, &queues);
      if (rc != kOk) return rc;
    }
    return kOk;
  }
};

int32_t InsertInBatches(CachedTable& table, std::vector<DataID>& ids) {
  auto batches = std::make_unique<BatchStatements>();
  return batches->Run(table, ids);
}

void BM_CachedTableBatchInsertRead(benchmark::State& state) { RunCachedTable(state, InsertInBatches); }
BENCHMARK(BM_CachedTableBatchInsertRead)->Unit(benchmark::kMillisecond)->Iterations(1);

// The memory twin: 16 KiB blocks in process memory, filled in turn.
void BM_MemoryBlocksInsertRead(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto statement = std::make_unique<Statement>();
    CObjectManage manager(TableLockViewOf(*statement->table),
                          TableLockServices{&statement->stamps, nullptr, nullptr, nullptr});
    MemoryRowBlocks blocks;
    std::vector<DataID> ids(kRows);
    std::vector<CMemoryBlock*> owner(kRows);
    BlockContext context = statement->Context(nullptr, &manager);
    state.ResumeTiming();
    for (int32_t i = 0; i < kRows; ++i) {
      if (blocks.Append(context, kRow.row, kRowLength, owner[i], ids[i]) != kOk) {
        state.SkipWithError("insert");
        return;
      }
    }
    RowReadRequest request;
    for (int32_t i = 0; i < kRows; ++i) {
      request.data_id = ids[i];
      if (owner[i]->GetRecordBuffer(context, request) != kOk || request.length != kRowLength) {
        state.SkipWithError("read");
        return;
      }
    }
  }
}
BENCHMARK(BM_MemoryBlocksInsertRead)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_UnorderedMapInsertRead(benchmark::State& state) {
  const std::string row(kRowLength, 'r');
  for (auto _ : state) {
    std::unordered_map<uint64_t, std::string> rows;
    for (uint64_t i = 0; i < static_cast<uint64_t>(kRows); ++i) rows.emplace(i + 1, row);
    size_t total = 0;
    for (uint64_t i = 0; i < static_cast<uint64_t>(kRows); ++i) total += rows.find(i + 1)->second.size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_UnorderedMapInsertRead)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
