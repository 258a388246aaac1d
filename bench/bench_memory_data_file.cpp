// Rows of a memory data file against one std::vector<std::string> per
// thread, in one run: InsertRow of 1,000,000 100-byte rows into one table
// (one transaction, or 8 transactions on 8 threads, each through its own
// holder entry) against push_back of the same rows into reserved vectors
// (one per thread); the same rows as SQL's INSERT places them, statements
// of 1,000 rows each placed by one AllocRecordBatch (DataIDs reserved in
// the statement's blocks) and written by InsertData at their DataIDs, the
// statement's blocks let go at its end; and a full scan reading each row
// (NextScanDataID, then GetRecordBuffer: the snapshot check of every row)
// by 1 and by 8 scanners of the one table, against as many threads
// walking one vector. Every reader folds two words and the length of each
// row, so both sides touch the same bytes. Each repetition inserts into a
// fresh file; the timed span is the threads' work, setup left out.
// Compare the medians of --benchmark_repetitions=5 (the default here).
#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/session/service_bson.h"
#include "formats/layout_field.h"
#include "formats/memory_file_image.h"
#include "server/storage/blocks/block_context.h"
#include "server/storage/blocks/memory_block.h"
#include "server/storage/blocks/table_row_file.h"
#include "server/storage/memfile/memory_file.h"
#include "server/storage/memfile/scan_cursor.h"
#include "server/storage/tests/support/memory_file_fakes.h"
#include "server/storage/tests/support/memory_table_binder.h"
#include "server/storage/transaction/block_lock_cell.h"
#include "server/storage/transaction/bson_cell_list.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/lock_wait_services.h"
#include "server/system/sessions/session_hooks.h"
#include "server/system/sessions/session_info.h"
#include "server/system/tests/support/transaction_fakes.h"
#include "server/system/timestamps/lock_queue.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace {

using namespace trelun;
using trelun::testing::FakeSessions;
using trelun::testing::FileTimeOfUtc;
using trelun::testing::ManualClock;
using trelun::testing::TableBinder;
using trelun::testing::TestTable;

constexpr int64_t kRows = 1000000;
constexpr int32_t kRowLength = 100;
constexpr int32_t kTable = 41;
constexpr size_t kImageSize = size_t{1} << 30;
constexpr int32_t kStatementRows = 1000;

void LoadAverage(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3) std::fprintf(stderr, "load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// Row n's bytes: its number, then a filler.
void MakeRow(int64_t n, uint8_t* row) {
  std::memset(row, 'r', kRowLength);
  std::memcpy(row, &n, sizeof n);
}

uint64_t Fold(const uint8_t* data, int32_t length) {
  uint64_t first = 0;
  uint64_t last = 0;
  std::memcpy(&first, data, sizeof first);
  std::memcpy(&last, data + length - sizeof last, sizeof last);
  return first ^ (last << 1) ^ static_cast<uint64_t>(length);
}

// A session's transaction on the table through one holder entry.
struct Transaction {
  SessionInfo info;
  CExecuteContext context;
  StatementHeadRecord head{};
  uint16_t holder = 0;
};

// A memory data file over an anonymous mapping with one table, as the
// memory-table tests open it.
class DataFile {
 public:
  DataFile() {
    clock_.file_time = FileTimeOfUtc(1700000000);
    waits_.queues = &queues_;
    waits_.stop = &stop_;
    void* at = ::mmap(nullptr, kImageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) return;
    image_ = static_cast<uint8_t*>(at);
    table_.info->m_nObjectID = kTable;
    table_.info->m_pTransSlots = table_.slots;
    table_.info->m_nMaxTrans = 8;
    binder_.tables[kTable] = table_.info;
    file_ = std::make_unique<CMemoryFile>(MemoryFileServices{&file_stamps_, &binder_, nullptr, &hooks_});
    if (file_->SetFileAddr(image_, kImageSize) != kOk) return;
    const int64_t stamp = 133'000'000'000'000'000LL * 32;
    if (file_->AddObject(StorageCallContext{stamp, nullptr, nullptr}, kTable, 1, 0) != kOk) return;
    open_ = true;
  }
  ~DataFile() {
    transactions_.clear();
    if (file_ != nullptr) (void)file_->Close();
    file_.reset();
    if (image_ != nullptr) ::munmap(image_, kImageSize);
  }
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  bool open() const { return open_; }
  CMemoryFile& file() { return *file_; }

  // A new transaction holding the table through entry `holder`.
  Transaction& Begin(uint16_t holder) {
    transactions_.push_back(std::make_unique<Transaction>());
    Transaction& t = *transactions_.back();
    t.context.session = &t.info.transaction;
    t.info.transaction.session_id = static_cast<int32_t>(transactions_.size());
    hooks_.Add(&t.info.transaction);
    int64_t stamp = 0;
    TransactionRecord* record = nullptr;
    if (stamps_.StartTimestampTransaction(false, 0, &stamp, &record, &t.info.transaction, false) != 0) std::abort();
    t.context.stamp = stamp;
    t.context.statement_head = &t.head;
    t.context.current_object = table_.info;
    t.holder = holder;
    t.context.holder_cache = &t.holder;
    table_.slots[holder].m_nTransactionId = stamp;
    return t;
  }
  void Commit(Transaction& t) { stamps_.StopTimestampTransaction(t.context.stamp, &t.info.transaction, true); }

  BlockContext For(Transaction& t) {
    BlockContext context;
    context.rows.context = &t.context;
    context.rows.stamps = &stamps_;
    context.rows.blocks = file_.get();
    context.file = file_.get();
    context.manager = binder_.Manager(kTable, 0);
    context.waits = &waits_;
    context.buffers = &buffers_;
    context.object_kind = 1;
    return context;
  }

 private:
  ManualClock clock_;
  FakeSessions hooks_;
  CTimestampManage stamps_{&clock_, &hooks_};
  storage::testing::FakeStamps file_stamps_;
  TableBinder binder_{TableLockServices{&stamps_, &hooks_, &SystemTransactionClock(), nullptr}};
  TestTable table_;
  CLockQueueManage queues_{nullptr, &hooks_};
  ServiceStopFlags stop_;
  LockWaitServices waits_;
  BlockBufferPool buffers_;
  uint8_t* image_ = nullptr;
  std::unique_ptr<CMemoryFile> file_;
  std::vector<std::unique_ptr<Transaction>> transactions_;
  bool open_ = false;
};

// Runs write(t, context) on `threads` threads, each through its own
// transaction on the table (holder entry t); all commit at the end. The
// seconds of the threads' work, or -1 when a write failed.
template <typename Write>
double RunWriters(DataFile& data, int threads, Write write) {
  std::vector<Transaction*> transactions;
  std::vector<BlockContext> contexts;
  for (int t = 0; t < threads; ++t) transactions.push_back(&data.Begin(static_cast<uint16_t>(t)));
  for (Transaction* t : transactions) contexts.push_back(data.For(*t));
  std::vector<int> failed(static_cast<size_t>(threads), 0);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      const auto i = static_cast<size_t>(t);
      if (!write(t, contexts[i])) failed[i] = 1;
    });
  }
  for (std::thread& w : workers) w.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (Transaction* t : transactions) data.Commit(*t);
  for (int f : failed) {
    if (f != 0) return -1;
  }
  return seconds;
}

// Thread t of `threads` inserts rows t, t + threads, ... one InsertRow each.
double InsertRows(DataFile& data, int threads) {
  return RunWriters(data, threads, [&](int t, BlockContext& context) {
    uint8_t row[kRowLength];
    for (int64_t n = t; n < kRows; n += threads) {
      MakeRow(n, row);
      DataID id = 0;
      if (data.file().InsertRow(context, row, kRowLength, &id) != kOk) return false;
    }
    return true;
  });
}

// One statement of `count` rows from row `first` on, every `step`-th, as
// an INSERT's steps make it: placed as one batch, written at the DataIDs,
// the statement's blocks let go. false on a failure.
bool InsertStatement(DataFile& data, BlockContext& context, int64_t first, int64_t step, int32_t count,
                     std::vector<uint8_t>& work, std::vector<BatchRow>& rows) {
  CServiceBson arena;
  if (arena.AttachWorkBuffer(0, work.data(), static_cast<uint32_t>(work.size()), 0) != 0) return false;
  CBsonCellList list{&arena};
  rows.assign(static_cast<size_t>(count), BatchRow{kRowLength, 0});
  if (data.file().AllocRecordBatch(context, &list, rows.data(), count) != kOk) return false;
  uint8_t row[kRowLength];
  for (int32_t i = 0; i < count; ++i) {
    MakeRow(first + i * step, row);
    if (data.file().InsertData(context, RowWrite{rows[static_cast<size_t>(i)].id, 0, kRowLength, row}, true) != kOk) {
      return false;
    }
  }
  uint32_t released[64];
  int32_t blocks = 0;
  list.MoveFirst();
  while (uint8_t* cell = list.cursor()) {
    const uint32_t number = LAYOUT_LOAD(cell, BlockLockCell, block_number);
    bool seen = false;
    for (int32_t b = 0; b < blocks; ++b) seen = seen || released[b] == number;
    if (!seen && blocks < 64) released[blocks++] = number;
    if (list.MoveNext() != kOk) return false;
  }
  for (int32_t b = 0; b < blocks; ++b) {
    if (data.file().ReleaseStatementBlock(context, &list, released[b]) != kOk) return false;
  }
  return true;
}

// The same rows in statements of kStatementRows rows each.
double PlaceRows(DataFile& data, int threads) {
  return RunWriters(data, threads, [&](int t, BlockContext& context) {
    std::vector<uint8_t> work(0x10000);
    std::vector<BatchRow> rows;
    const int64_t mine = kRows / threads;
    for (int64_t done = 0; done < mine; done += kStatementRows) {
      const auto count = static_cast<int32_t>(std::min<int64_t>(kStatementRows, mine - done));
      if (!InsertStatement(data, context, t + done * threads, threads, count, work, rows)) return false;
    }
    return true;
  });
}

double PushRows(std::vector<std::vector<std::string>>& vectors, int threads) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::vector<std::string>& rows = vectors[static_cast<size_t>(t)];
      uint8_t row[kRowLength];
      for (int64_t n = t; n < kRows; n += threads) {
        MakeRow(n, row);
        rows.emplace_back(reinterpret_cast<const char*>(row), kRowLength);
      }
    });
  }
  for (std::thread& w : workers) w.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each repetition fills a fresh file with `fill`, timed.
void FillFreshFile(benchmark::State& state, double (*fill)(DataFile&, int), const char* failure) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    DataFile data;
    if (!data.open()) {
      state.SkipWithError("the file did not open");
      break;
    }
    const double seconds = fill(data, threads);
    if (seconds < 0) {
      state.SkipWithError(failure);
      break;
    }
    state.SetIterationTime(seconds);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_InsertRow(benchmark::State& state) { FillFreshFile(state, InsertRows, "InsertRow failed"); }
BENCHMARK(BM_InsertRow)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PlaceRowsInStatements(benchmark::State& state) {
  FillFreshFile(state, PlaceRows, "a statement's rows were not placed");
}
BENCHMARK(BM_PlaceRowsInStatements)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_VectorPushBack(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::vector<std::string>> vectors(static_cast<size_t>(threads));
    for (auto& v : vectors) v.reserve(static_cast<size_t>(kRows / threads + 1));
    state.SetIterationTime(PushRows(vectors, threads));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_VectorPushBack)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The table every scan reads: 1,000,000 committed rows, made once.
struct ScannedTable {
  ScannedTable() {
    loaded = data.open() && InsertRows(data, 1) >= 0;
    vector.reserve(kRows);
    uint8_t row[kRowLength];
    for (int64_t n = 0; n < kRows; ++n) {
      MakeRow(n, row);
      vector.emplace_back(reinterpret_cast<const char*>(row), kRowLength);
    }
  }
  DataFile data;
  bool loaded = false;
  std::vector<std::string> vector;
};

ScannedTable& Scanned() {
  static ScannedTable table;
  return table;
}

// One full scan by a reader whose snapshot sees every row: its fold and
// the rows read, or -1 on a failure.
int64_t ScanTable(DataFile& data, BlockContext& context, uint64_t* fold) {
  ScanCursor cursor;
  int64_t rows = 0;
  for (DataID id = 0;;) {
    if (data.file().NextScanDataID(context, cursor, &id) != kOk) return -1;
    if (id == 0) break;
    RowReadRequest request;
    request.data_id = id;
    CMemoryBlock* block = data.file().GetBlockByDataID(id);
    if (block == nullptr || block->GetRecordBuffer(context, request) != kOk) return -1;
    *fold += Fold(request.data, request.length);
    ++rows;
  }
  return rows;
}

void BM_ScanRows(benchmark::State& state) {
  ScannedTable& table = Scanned();
  if (!table.loaded) {
    state.SkipWithError("the table was not filled");
    return;
  }
  const int threads = static_cast<int>(state.range(0));
  std::vector<BlockContext> contexts;
  for (int t = 0; t < threads; ++t) contexts.push_back(table.data.For(table.data.Begin(static_cast<uint16_t>(20 + t))));
  for (auto _ : state) {
    std::vector<int64_t> rows(static_cast<size_t>(threads), 0);
    std::vector<uint64_t> folds(static_cast<size_t>(threads), 0);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        const auto i = static_cast<size_t>(t);
        rows[i] = ScanTable(table.data, contexts[i], &folds[i]);
      });
    }
    for (std::thread& w : workers) w.join();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    for (int64_t r : rows) {
      if (r != kRows) state.SkipWithError("a scan did not read every row once");
    }
    benchmark::DoNotOptimize(folds.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows * threads);
}
BENCHMARK(BM_ScanRows)->Arg(1)->Arg(8)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_VectorScan(benchmark::State& state) {
  ScannedTable& table = Scanned();
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<uint64_t> folds(static_cast<size_t>(threads), 0);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        uint64_t fold = 0;
        for (const std::string& row : table.vector) {
          fold += Fold(reinterpret_cast<const uint8_t*>(row.data()), static_cast<int32_t>(row.size()));
        }
        folds[static_cast<size_t>(t)] = fold;
      });
    }
    for (std::thread& w : workers) w.join();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(folds.data());
  }
  state.SetItemsProcessed(state.iterations() * kRows * threads);
}
BENCHMARK(BM_VectorScan)->Arg(1)->Arg(8)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  bool given = false;
  for (int i = 1; i < argc; ++i) given = given || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  if (!given) args.push_back(repetitions.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  LoadAverage("at the start");
  benchmark::RunSpecifiedBenchmarks();
  LoadAverage("at the end");
  benchmark::Shutdown();
  return 0;
}
