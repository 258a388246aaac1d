// Commit latency of the server's transactions: a transaction with one
// recorded change committed through TransactionControl (its commit record
// written into the redo ring of the real TrelunStorage of a new instance and
// waited for until synced, the stamp ended), and an autocommit statement's
// bracket (own stamp, commit record, durable wait); against a bare pwrite +
// fdatasync of the same 24 record bytes on a file in the same folder. One
// committing thread and eight. The ratio is subject / baseline per commit.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/storage_instance.h"
#include "core/common/result_codes.h"
#include "server/host/transactions/transaction_control.h"
#include "server/storage/transaction/undo_chain.h"
#include "server/system/sessions/session_info.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace {

using namespace trelun;

// Ending a transaction touches nothing else here: no tables, no waiters.
class NoResources final : public TransactionResources {
 public:
  int32_t Undo(SessionInfo&, int64_t, uint16_t) override { return kOk; }
  void UnlockSessionTables(SessionInfo&, int64_t) override {}
  void ReleaseModifiedList(SessionInfo&) override {}
  void WakeWaiters(int64_t) override {}
};

// A new instance in which only TrelunStorage runs, this process attached
// as its server, and the transactions over it.
struct CommitPipeline {
  bench::StorageInstance storage;
  CTimestampManage stamps;
  SystemTransactionLog log{[this] { return storage.manage.get(); }};
  NoResources resources;
  TransactionControl control{TransactionParts{&stamps, &log, &resources}};
};

// The pipeline, made once by whichever thread comes first; null (the
// benchmark skipped) when TrelunStorage could not be had.
CommitPipeline* ReadyPipeline(benchmark::State& state) {
  static CommitPipeline pipeline;
  if (pipeline.storage.ready) return &pipeline;
  state.SkipWithError("TrelunStorage did not start or could not be attached");
  return nullptr;
}

// One session per benchmark thread.
struct BenchSession {
  BenchSession() { session.undo_chain = &chain; }
  CUndoChain chain;
  SessionInfo session;
};

void BM_TransactionCommit(benchmark::State& state) {
  CommitPipeline* ready = ReadyPipeline(state);
  if (ready == nullptr) return;
  CommitPipeline& pipeline = *ready;
  BenchSession s;
  for (auto _ : state) {
    if (pipeline.control.Begin(s.session) != kOk) std::abort();
    StatementBracket bracket;
    if (pipeline.control.StartStatement(s.session, &bracket) != kOk) std::abort();
    if (s.chain.BeginGroup(100, 0, bracket.number) != kOk || s.chain.AddItem(1, 1, 0, 0) != kOk) std::abort();
    pipeline.control.FinishStatement(s.session, bracket, pipeline.control.SettleStatement(s.session, bracket, kOk));
    if (pipeline.control.Commit(s.session) != kOk) std::abort();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TransactionCommit)->Threads(1)->UseRealTime();
BENCHMARK(BM_TransactionCommit)->Threads(8)->UseRealTime();

void BM_AutocommitStatement(benchmark::State& state) {
  CommitPipeline* ready = ReadyPipeline(state);
  if (ready == nullptr) return;
  CommitPipeline& pipeline = *ready;
  BenchSession s;
  for (auto _ : state) {
    StatementBracket bracket;
    if (pipeline.control.StartStatement(s.session, &bracket) != kOk) std::abort();
    const int32_t settled = pipeline.control.SettleStatement(s.session, bracket, kOk);
    pipeline.control.FinishStatement(s.session, bracket, settled);
    if (settled != kOk) std::abort();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AutocommitStatement)->Threads(1)->UseRealTime();
BENCHMARK(BM_AutocommitStatement)->Threads(8)->UseRealTime();

void BM_PwriteFdatasync(benchmark::State& state) { bench::PwriteFdatasyncLoop(state); }
BENCHMARK(BM_PwriteFdatasync)->Threads(1)->UseRealTime();
BENCHMARK(BM_PwriteFdatasync)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
