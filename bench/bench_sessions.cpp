// Session lookups by id from eight threads, against a standard map under a
// reader-writer lock; an uncontended GET_LOCK/RELEASE_LOCK pair, against a
// standard mutex's lock and unlock.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include "core/sync/epoch_reclaimer.h"
#include "server/system/sessions/session_table.h"
#include "server/system/sessions/user_locks.h"

namespace {

constexpr int kSessions = 512;

struct Tables {
  trelun::CSessionManage table;
  std::vector<uint32_t> ids;
  std::unordered_map<uint32_t, trelun::SessionInfo*> map;
  std::shared_mutex map_lock;

  Tables() {
    for (int i = 0; i < kSessions; ++i) {
      auto* session = new trelun::SessionInfo;
      uint32_t count = 0;
      (void)table.RegisterSession(session, false, &count);
      ids.push_back(session->id());
      map.emplace(session->id(), session);
    }
  }
};

Tables& Shared() {
  static Tables tables;
  return tables;
}

void BM_FindSession(benchmark::State& state) {
  Tables& tables = Shared();
  size_t at = static_cast<size_t>(state.thread_index()) * 61;
  for (auto _ : state) {
    trelun::EpochGuard guard;
    benchmark::DoNotOptimize(tables.table.FindSession(tables.ids[at++ % kSessions]));
  }
}
BENCHMARK(BM_FindSession)->Threads(8)->UseRealTime();

void BM_UnorderedMapSharedMutex(benchmark::State& state) {
  Tables& tables = Shared();
  size_t at = static_cast<size_t>(state.thread_index()) * 61;
  for (auto _ : state) {
    std::shared_lock<std::shared_mutex> hold(tables.map_lock);
    auto found = tables.map.find(tables.ids[at++ % kSessions]);
    benchmark::DoNotOptimize(found->second);
  }
}
BENCHMARK(BM_UnorderedMapSharedMutex)->Threads(8)->UseRealTime();

void BM_GetReleaseLock(benchmark::State& state) {
  trelun::CUserLockTable locks;
  trelun::SessionInfo session;
  session.transaction.session_id = 10;
  trelun::LockWaitServices services;
  trelun::UserLockAnswer answer;
  for (auto _ : state) {
    (void)locks.GetUserLock({&session}, "bench_lock", 10, 10, services, &answer);
    benchmark::DoNotOptimize(locks.ReleaseUserLock({&session}, "bench_lock", 10));
  }
}
BENCHMARK(BM_GetReleaseLock);

void BM_StdMutexLockUnlock(benchmark::State& state) {
  std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    benchmark::ClobberMemory();
    mutex.unlock();
  }
}
BENCHMARK(BM_StdMutexLockUnlock);

}  // namespace

BENCHMARK_MAIN();
