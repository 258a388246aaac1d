// The LOCK TABLES registry between sessions: who may use a locked table,
// who waits, and that a wait ends by the other session's release, by its
// bound, or by the waiting session's state. Waits are observed through the
// registry's own notes, never by timing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/transactions/lock_tables_gate.h"
#include "server/host/transactions/lock_tables_registry.h"

namespace trelun {
namespace {

constexpr int32_t kT = 101;
constexpr int32_t kU = 102;
constexpr uint32_t kA = 1;
constexpr uint32_t kB = 2;
constexpr uint32_t kLongBound = 600000;  // a safety net only: the waits below end by release

struct WaitProbe {
  std::atomic<int32_t> waiting_for{0};
  std::atomic<int32_t> waits{0};
  LockTablesWait Wait(uint32_t bound_ms = kLongBound) {
    LockTablesWait wait;
    wait.bound_ms = bound_ms;
    wait.note = [this](int32_t object_id, bool) {
      if (object_id != 0) waits.fetch_add(1);
      waiting_for.store(object_id);
    };
    return wait;
  }
  void UntilWaiting(int32_t object_id) const {
    while (waiting_for.load() != object_id) std::this_thread::yield();
  }
};

TEST(LockTablesRegistryTest, WhatASessionHoldingLocksMayDo) {
  LockTablesRegistry registry;
  WaitProbe probe;
  const TableUse wanted[] = {{kT, false}, {kU, true}, {kT, true}};
  ASSERT_EQ(registry.Lock(kA, wanted, probe.Wait()), kOk);
  EXPECT_TRUE(registry.Holds(kA));
  EXPECT_FALSE(registry.Holds(kB));
  struct Case {
    TableUse use;
    TableAccess access;
  };
  // kT was named twice: its stronger mode holds.
  const Case cases[] = {{{kT, true}, TableAccess::kAllowed},
                        {{kU, false}, TableAccess::kAllowed},
                        {{kU, true}, TableAccess::kAllowed},
                        {{103, false}, TableAccess::kNotLocked}};
  for (const Case& c : cases) EXPECT_EQ(registry.Check(kA, c.use), c.access) << c.use.object_id;
  // A new LOCK TABLES replaces the old locks.
  const TableUse read_only[] = {{kU, false}};
  ASSERT_EQ(registry.Lock(kA, read_only, probe.Wait()), kOk);
  EXPECT_EQ(registry.Check(kA, {kU, true}), TableAccess::kReadLocked);
  EXPECT_EQ(registry.Check(kA, {kT, false}), TableAccess::kNotLocked);
  EXPECT_TRUE(registry.Unlock(kA));
  EXPECT_FALSE(registry.Unlock(kA));
  EXPECT_FALSE(registry.AnyHeld());
  EXPECT_EQ(probe.waits.load(), 0);
}

// LOCK TABLES t READ, t AS a WRITE, u AS b READ: each lock answers to the
// name it was taken under alone, as MySQL's aliases do.
TEST(LockTablesRegistryTest, ALockAnswersToTheNameItWasTakenUnder) {
  LockTablesRegistry registry;
  WaitProbe probe;
  const TableUse wanted[] = {{kT, false}, {kT, true}, {kU, false}};
  ASSERT_EQ(registry.Lock(kA, wanted, probe.Wait(), {{kT, "t", false}, {kT, "a", true}, {kU, "b", false}}), kOk);
  const struct {
    TableUse use;
    const char* name;
    TableAccess access;
  } cases[] = {
      {{kT, false}, "t", TableAccess::kAllowed},
      {{kT, true}, "t", TableAccess::kReadLocked},
      {{kT, true}, "A", TableAccess::kAllowed},
      {{kU, false}, "b", TableAccess::kAllowed},
      {{kU, false}, "u", TableAccess::kNotLocked},
      {{kU, false}, "a", TableAccess::kNotLocked},  // another table's alias
      {{kU, true}, "b", TableAccess::kReadLocked},
  };
  for (const auto& c : cases) EXPECT_EQ(registry.Check(kA, c.use, c.name), c.access) << c.name;
  // A new LOCK TABLES takes its own names.
  const TableUse plain[] = {{kU, false}};
  ASSERT_EQ(registry.Lock(kA, plain, probe.Wait(), {{kU, "u", false}}), kOk);
  EXPECT_EQ(registry.Check(kA, {kU, false}, "u"), TableAccess::kAllowed);
  EXPECT_EQ(registry.Check(kA, {kU, false}, "b"), TableAccess::kNotLocked);
  EXPECT_TRUE(registry.Unlock(kA));
}

// The first lock: statements that passed while nobody held a lock are
// waited for; statements that come while the lock is being taken go
// through the guard.
TEST(LockTablesRegistryTest, TheFirstLockWaitsForStatementsAlreadyRunning) {
  constexpr uint32_t kC = 3;
  LockTablesRegistry registry;
  ASSERT_TRUE(registry.PassUnguarded(kB));
  ASSERT_TRUE(registry.PassUnguarded(kB + 64));  // the same shard
  WaitProbe a;
  const TableUse write[] = {{kT, true}};
  auto locked = std::async(std::launch::async, [&] { return registry.Lock(kA, write, a.Wait()); });
  a.UntilWaiting(kT);
  EXPECT_FALSE(registry.PassUnguarded(kC)) << "a lock is being taken: the statement takes the guard";
  registry.LeaveUnguarded(kB);
  EXPECT_EQ(locked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
      << "a statement of the same shard still runs";
  registry.LeaveUnguarded(kB + 64);
  EXPECT_EQ(locked.get(), kOk);
  EXPECT_FALSE(registry.PassUnguarded(kC)) << "a lock is held";
  EXPECT_TRUE(registry.Unlock(kA));
  EXPECT_TRUE(registry.PassUnguarded(kC));
  registry.LeaveUnguarded(kC);
  // Nothing running: the lock is taken without a wait.
  WaitProbe none;
  ASSERT_EQ(registry.Lock(kA, write, none.Wait()), kOk);
  EXPECT_EQ(none.waits.load(), 0);
}

TEST(LockTablesRegistryTest, ReadersShareAndWritersWait) {
  LockTablesRegistry registry;
  WaitProbe a;
  WaitProbe b;
  const TableUse read[] = {{kT, false}};
  const TableUse write[] = {{kT, true}};
  ASSERT_EQ(registry.Lock(kA, read, a.Wait()), kOk);
  // Another session reads a read-locked table at once, and would wait to write it.
  ASSERT_EQ(registry.Enter(kB, read, b.Wait()), kOk);
  registry.Leave(read);
  EXPECT_EQ(registry.Enter(kB, write, b.Wait(0)), kLockWaitTimeout);
  EXPECT_EQ(registry.Lock(kB, write, b.Wait(0)), kLockWaitTimeout);
  // B's write goes on once A lets go.
  WaitProbe waiter;
  auto entered = std::async(std::launch::async, [&] { return registry.Enter(kB, write, waiter.Wait()); });
  waiter.UntilWaiting(kT);
  EXPECT_TRUE(registry.Unlock(kA));
  EXPECT_EQ(entered.get(), kOk);
  EXPECT_EQ(waiter.waiting_for.load(), 0);
  registry.Leave(write);
}

TEST(LockTablesRegistryTest, AWriteLockWaitsForStatementsUsingItsTable) {
  LockTablesRegistry registry;
  WaitProbe b;
  const TableUse read[] = {{kT, false}};
  const TableUse write[] = {{kT, true}};
  ASSERT_EQ(registry.Enter(kB, read, b.Wait()), kOk);
  WaitProbe a;
  auto locked = std::async(std::launch::async, [&] { return registry.Lock(kA, write, a.Wait()); });
  a.UntilWaiting(kT);
  registry.Leave(read);
  ASSERT_EQ(locked.get(), kOk);
  // Now B's statements wait for A, and go on at A's end.
  WaitProbe again;
  auto entered = std::async(std::launch::async, [&] { return registry.Enter(kB, read, again.Wait()); });
  again.UntilWaiting(kT);
  EXPECT_TRUE(registry.Unlock(kA));
  EXPECT_EQ(entered.get(), kOk);
  registry.Leave(read);
}

TEST(LockTablesRegistryTest, AWaitEndsWithTheSessionsStateCode) {
  LockTablesRegistry registry;
  WaitProbe a;
  const TableUse write[] = {{kT, true}};
  ASSERT_EQ(registry.Lock(kA, write, a.Wait()), kOk);
  constexpr int32_t kKilled = 39;
  std::atomic<bool> killed{false};
  WaitProbe b;
  LockTablesWait wait = b.Wait();
  wait.state = [&] { return killed.load() ? kKilled : kOk; };
  auto entered = std::async(std::launch::async, [&] { return registry.Enter(kB, write, wait); });
  b.UntilWaiting(kT);
  killed.store(true);
  EXPECT_EQ(entered.get(), kKilled);
  // Nothing of B's is left: A's lock is all there is.
  EXPECT_TRUE(registry.Unlock(kA));
  EXPECT_EQ(registry.Lock(kB, write, b.Wait(0)), kOk);
}

// A statement run again keeps its passage between its runs: the gate it
// passed with is moved on, and a LOCK TABLES of its table still waits until
// the moved gate ends, whether the statement passed without the guard or
// entered its table.
TEST(TableLockGateTest, AMovedGateKeepsThePassageUntilItsOwnEnd) {
  constexpr uint32_t kC = 3;
  ObjectInfo table;
  table.m_nObjectID = kT;
  const UsedTable used[] = {{&table, true, ""}};
  const TableUse write[] = {{kT, true}};
  const TableUse other[] = {{kU, false}};
  for (const bool guarded : {false, true}) {
    SCOPED_TRACE(guarded ? "entered" : "without the guard");
    LockTablesRegistry registry;
    WaitProbe probe;
    // A lock held on another table makes statements take the guard.
    if (guarded) {
      ASSERT_EQ(registry.Lock(kC, other, probe.Wait()), kOk);
    }
    std::optional<TableLockGate> moved;
    {
      TableLockGate gate(registry, kB);
      std::string refused;
      ASSERT_EQ(gate.Pass(used, probe.Wait(), &refused), kOk);
      moved.emplace(std::move(gate));
    }
    EXPECT_EQ(registry.Lock(kA, write, probe.Wait(0)), kLockWaitTimeout) << "the moved gate still passes";
    moved.reset();
    EXPECT_EQ(registry.Lock(kA, write, probe.Wait(0)), kOk);
    EXPECT_TRUE(registry.Unlock(kA));
  }
}

}  // namespace
}  // namespace trelun
