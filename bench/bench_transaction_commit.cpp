// Commit latency of the server's transactions: a transaction with one
// recorded change committed through TransactionControl (its commit record
// written into the redo ring of the real TrelunStorage of a new instance and
// waited for until synced, the stamp ended), and an autocommit statement's
// bracket (own stamp, commit record, durable wait); against a bare pwrite +
// fdatasync of the same 24 record bytes on a file in the same folder. One
// committing thread and eight. The ratio is subject / baseline per commit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bench/temporary_instance.h"
#include "core/common/result_codes.h"
#include "platform/service/service_control.h"
#include "server/host/transaction_control.h"
#include "server/storage/transaction/undo_chain.h"
#include "server/system/sessions/session_info.h"
#include "server/system/system_manage.h"
#include "server/system/tests/support/fake_seams.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace {

using namespace trelun;
using bench::TheInstance;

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
  CommitPipeline() {
    const std::string bin = TRELUN_BENCH_BIN_DIR;
    const std::string home = TheInstance().home + "/inst";
    std::ofstream(TheInstance().home + "/password") << "Bench-Password-1\n";
    if (std::system((bin + "/trelun-config create " + home + " --preset single --system-size 4 --cache-size 32" +
                     " --table-size 16 --index-size 16 --log-groups 3 --password-file " + TheInstance().home +
                     "/password --yes >/dev/null 2>&1")
                        .c_str()) != 0) {
      return;
    }
    setenv("TRELUN_HOME", (home + "/").c_str(), 1);
    if (std::system((bin + "/TrelunStorage /RegServer >/dev/null 2>&1").c_str()) != 0) return;
    if (platform::StartService("TrelunStorage", 60000) != platform::ServiceResult::kOk) return;
    manage = std::make_unique<CSystemManage>(SystemManageSettings{}, fakes.seams());
    ready = manage->InitData() == kOk;
  }
  ~CommitPipeline() {
    manage.reset();
    (void)platform::StopService("TrelunStorage", 60000);  // the folder goes with the instance anyway
  }

  testing::FakeSeams fakes;
  std::unique_ptr<CSystemManage> manage;
  bool ready = false;
  CTimestampManage stamps;
  SystemTransactionLog log{[this] { return manage.get(); }};
  NoResources resources;
  TransactionControl control{TransactionParts{&stamps, &log, &resources}};
};

CommitPipeline& ThePipeline() {
  static CommitPipeline pipeline;  // made once, by whichever thread comes first
  return pipeline;
}

// One session per benchmark thread.
struct BenchSession {
  BenchSession() { session.undo_chain = &chain; }
  CUndoChain chain;
  SessionInfo session;
};

void BM_TransactionCommit(benchmark::State& state) {
  CommitPipeline& pipeline = ThePipeline();
  if (!pipeline.ready) {
    state.SkipWithError("TrelunStorage did not start or could not be attached");
    return;
  }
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
  CommitPipeline& pipeline = ThePipeline();
  if (!pipeline.ready) {
    state.SkipWithError("TrelunStorage did not start or could not be attached");
    return;
  }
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

void BM_PwriteFdatasync(benchmark::State& state) {
  const std::string path = TheInstance().home + "/bare" + std::to_string(state.thread_index()) + ".bin";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  char bytes[24] = {};
  off_t at = 0;
  for (auto _ : state) {
    if (pwrite(fd, bytes, sizeof bytes, at) != static_cast<ssize_t>(sizeof bytes)) std::abort();
    if (fdatasync(fd) != 0) std::abort();
    at += sizeof bytes;
  }
  close(fd);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PwriteFdatasync)->Threads(1)->UseRealTime();
BENCHMARK(BM_PwriteFdatasync)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
