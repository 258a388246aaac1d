/*
 * Times one enter and leave of a LockPair, bare and through the session guard, on a lock local to
 * the run so nothing contends; the last case shares one lock between four threads.
 */
#include <benchmark/benchmark.h>

#include "core/locks/core_session_context.h"
#include "core/locks/lock_pair.h"
#include "core/locks/session_lock_guard.h"

namespace {

void BM_LockPairUncontended(benchmark::State& state) {
  trelun::LockPair lock;
  for (auto _ : state) {
    trelun::EnterLockPair(lock);
    trelun::LeaveLockPair(lock);
  }
}
BENCHMARK(BM_LockPairUncontended);

void BM_SessionGuardUncontended(benchmark::State& state) {
  trelun::LockPair lock;
  trelun::CoreSessionContext session;
  for (auto _ : state) {
    trelun::CSessionCriticalPtr guard(lock, &session);
    benchmark::DoNotOptimize(session.locks.heldLockCount);
  }
}
BENCHMARK(BM_SessionGuardUncontended);

void BM_LockPairShared(benchmark::State& state) {
  static trelun::LockPair lock;
  // A plain integer, not an atomic: concurrent increments rely on running between EnterLockPair
  // and LeaveLockPair.
  static int64_t counter = 0;
  for (auto _ : state) {
    trelun::EnterLockPair(lock);
    benchmark::DoNotOptimize(++counter);
    trelun::LeaveLockPair(lock);
  }
}
BENCHMARK(BM_LockPairShared)->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
