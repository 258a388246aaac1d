/*
 * Keeps the state of each locked or used table under one mutex and lets sessions wait on one
 * condition variable until nothing conflicts. Lock and Enter share the same pattern: test for a
 * blocker, wait, then record the grant without letting go of the mutex in between. Leave,
 * ReleaseLocked and LeaveUnguarded take grants back and wake the waiters, which test again for
 * themselves. Atomic counters beside the mutex let statements run without it while no locks are
 * about. A table with no entry in the map is free.
 */
#include "server/host/transactions/lock_tables_registry.h"

#include <algorithm>
#include <chrono>

#include "core/common/result_codes.h"
#include "core/text/text_compare.h"

namespace trelun {
namespace {

// How often a waiter looks whether its wait was abandoned.
constexpr std::chrono::milliseconds kAbandonCheck{50};

// The tables with one entry each, a table named twice in its stronger mode.
std::vector<TableUse> Merged(std::span<const TableUse> tables) {
  // Keeps the order of first mention: {7, read}, {9, read}, {7, write} becomes {7, write}, {9,
  // read}.
  std::vector<TableUse> merged;
  for (const TableUse& use : tables) {
    auto same = std::find_if(merged.begin(), merged.end(),
                             [&](const TableUse& m) { return m.object_id == use.object_id; });
    if (same == merged.end()) {
      merged.push_back(use);
    } else {
      same->write = same->write || use.write;
    }
  }
  return merged;
}

}  // namespace

int32_t LockTablesRegistry::Lock(uint32_t session, std::span<const TableUse> tables, const LockTablesWait& wait,
                                 std::vector<LockedName> names) {
  const std::vector<TableUse> wanted = Merged(tables);
  // From here on new statements take the guard; the ones that passed
  // without it are waited for below. Both sides use sequentially
  // consistent steps: a statement either sees this count or is seen.
  lockers_.fetch_add(1, std::memory_order_seq_cst);
  std::unique_lock<std::mutex> guard(guard_);
  // The earlier locks go before the wait starts, so the session does not block others with them
  // meanwhile. They do not come back if the wait fails.
  ReleaseLocked(session);
  const int32_t code = WaitUntilFree(guard, wait, [&]() -> const TableUse* {
    for (const TableUse& use : wanted) {
      if (LockBlocked(session, use)) return &use;
    }
    // Unguarded statements are counted without their tables, so each of them has to be waited for,
    // whichever table it uses; the first wanted table stands in as the one reported. An empty list
    // waits for nothing and merely releases.
    return !wanted.empty() && AnyUnguarded() ? &wanted.front() : nullptr;
  });
  lockers_.fetch_sub(1, std::memory_order_seq_cst);
  if (code != kOk) return code;
  // The guard has been held since the last test found no blocker, so no other session can slip in
  // before the grants are written.
  for (const TableUse& use : wanted) {
    TableState& state = tables_[use.object_id];
    if (use.write) {
      state.writer = session;
    } else {
      state.readers[session] = 1;
    }
  }
  if (!wanted.empty()) {
    held_[session] = wanted;
    if (!names.empty()) names_[session] = std::move(names);
    // Counts sessions, not tables: a session locking five tables adds one, and ReleaseLocked takes
    // one off.
    held_count_.fetch_add(1, std::memory_order_acq_rel);
  }
  return kOk;
}

bool LockTablesRegistry::Unlock(uint32_t session) {
  if (!AnyHeld()) return false;  // nobody holds a lock: no guard taken
  std::lock_guard<std::mutex> guard(guard_);
  const bool held = held_.count(session) != 0;
  ReleaseLocked(session);
  return held;
}

bool LockTablesRegistry::Holds(uint32_t session) const {
  std::lock_guard<std::mutex> guard(guard_);
  return held_.count(session) != 0;
}

TableAccess LockTablesRegistry::Check(uint32_t session, TableUse use, std::string_view name) const {
  std::lock_guard<std::mutex> guard(guard_);
  const auto held = held_.find(session);
  if (held == held_.end()) return TableAccess::kAllowed;
  // Once names were recorded they alone decide. If t1 was locked AS a, reaching it as "t1" gives
  // kNotLocked although its id is held. Matching by id below serves locks taken without names, or
  // a call without one.
  if (const auto named = names_.find(session); named != names_.end() && !name.empty()) {
    for (const LockedName& mine : named->second) {
      if (mine.object_id != use.object_id || !EqualsNoCase(mine.name, name)) continue;
      return use.write && !mine.write ? TableAccess::kReadLocked : TableAccess::kAllowed;
    }
    return TableAccess::kNotLocked;
  }
  for (const TableUse& mine : held->second) {
    if (mine.object_id != use.object_id) continue;
    return use.write && !mine.write ? TableAccess::kReadLocked : TableAccess::kAllowed;
  }
  return TableAccess::kNotLocked;
}

// The statement is counted on all its tables or on none. The caller must later pass the same list
// to Leave, repeats included, since each entry raises one counter.
int32_t LockTablesRegistry::Enter(uint32_t session, std::span<const TableUse> tables, const LockTablesWait& wait) {
  std::unique_lock<std::mutex> guard(guard_);
  const int32_t code = WaitUntilFree(guard, wait, [&]() -> const TableUse* {
    for (const TableUse& use : tables) {
      if (EnterBlocked(session, use)) return &use;
    }
    return nullptr;
  });
  if (code != kOk) return code;
  for (const TableUse& use : tables) {
    TableState& state = tables_[use.object_id];
    ++(use.write ? state.writing_users : state.users);
  }
  return kOk;
}

void LockTablesRegistry::Leave(std::span<const TableUse> tables) {
  {
    std::lock_guard<std::mutex> guard(guard_);
    for (const TableUse& use : tables) {
      const auto found = tables_.find(use.object_id);
      if (found == tables_.end()) continue;
      TableState& state = found->second;
      uint32_t& count = use.write ? state.writing_users : state.users;
      // The test keeps the unsigned counter from wrapping below zero.
      if (count > 0) --count;
      // An entry goes once nobody locks or uses the table, which keeps the map down to tables in
      // play.
      if (state.writer == 0 && state.readers.empty() && state.users == 0 && state.writing_users == 0) {
        tables_.erase(found);
      }
    }
  }
  changed_.notify_all();
}

bool LockTablesRegistry::PassUnguarded(uint32_t session) {
  std::atomic<int32_t>& running = unguarded_[session % kUnguardedShards].running;
  // Counting comes before the two loads. The other way round, a Lock could start after the loads,
  // find the shard still at zero, and both would go ahead.
  running.fetch_add(1, std::memory_order_seq_cst);
  if (held_count_.load(std::memory_order_seq_cst) == 0 && lockers_.load(std::memory_order_seq_cst) == 0) return true;
  // Backing out goes through LeaveUnguarded because a waiting Lock may have seen this brief count
  // and needs the wake-up.
  LeaveUnguarded(session);
  return false;
}

void LockTablesRegistry::LeaveUnguarded(uint32_t session) {
  // The shard follows from the session id, so it must be the id given to PassUnguarded: 70 % 64 is
  // shard 6 both times.
  unguarded_[session % kUnguardedShards].running.fetch_sub(1, std::memory_order_seq_cst);
  if (lockers_.load(std::memory_order_seq_cst) == 0) return;
  // A lock is waiting for the statements that passed without the guard.
  { const std::lock_guard<std::mutex> guard(guard_); }
  // The guard taken for a moment above orders this call after the waiter's test: a waiter that
  // still saw the old count is asleep by now and hears the notification, instead of missing it
  // between test and sleep.
  changed_.notify_all();
}

bool LockTablesRegistry::AnyUnguarded() const {
  for (const UnguardedShard& shard : unguarded_) {
    if (shard.running.load(std::memory_order_seq_cst) != 0) return true;
  }
  return false;
}

// A foreign write lock or a running writer blocks either kind of lock. Foreign read locks and
// running readers block only a write lock, so read locks can share a table.
bool LockTablesRegistry::LockBlocked(uint32_t session, const TableUse& use) const {
  const auto found = tables_.find(use.object_id);
  if (found == tables_.end()) return false;
  const TableState& state = found->second;
  if (state.writer != 0 && state.writer != session) return true;
  if (state.writing_users != 0) return true;
  if (!use.write) return false;
  const bool other_reader = std::any_of(state.readers.begin(), state.readers.end(),
                                        [&](const auto& reader) { return reader.first != session; });
  return other_reader || state.users != 0;
}

// Only locks count here; statements already running on the table do not hold up another statement.
bool LockTablesRegistry::EnterBlocked(uint32_t session, const TableUse& use) const {
  const auto found = tables_.find(use.object_id);
  if (found == tables_.end()) return false;
  const TableState& state = found->second;
  if (state.writer != 0 && state.writer != session) return true;
  return use.write && !state.readers.empty();
}

// The caller must hold guard_, which is not taken again here. A session holding nothing is left as
// it is, with no count changed and no wake-up.
void LockTablesRegistry::ReleaseLocked(uint32_t session) {
  const auto held = held_.find(session);
  if (held == held_.end()) return;
  for (const TableUse& use : held->second) {
    const auto found = tables_.find(use.object_id);
    if (found == tables_.end()) continue;
    TableState& state = found->second;
    if (state.writer == session) state.writer = 0;
    state.readers.erase(session);
    if (state.writer == 0 && state.readers.empty() && state.users == 0 && state.writing_users == 0) {
      tables_.erase(found);
    }
  }
  held_.erase(held);
  names_.erase(session);
  held_count_.fetch_sub(1, std::memory_order_acq_rel);
  changed_.notify_all();
}

// Must be called with the guard held; it is held again on return, whatever the result. `blocked`
// runs only under it.
int32_t LockTablesRegistry::WaitUntilFree(std::unique_lock<std::mutex>& guard, const LockTablesWait& wait,
                                          const std::function<const TableUse*()>& blocked) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait.bound_ms);
  const TableUse* in_the_way = blocked();
  // Without a conflict the function returns before the first note, so a session is shown as
  // waiting only when it meets a blocker.
  if (in_the_way == nullptr) return kOk;
  if (wait.note) wait.note(in_the_way->object_id, in_the_way->write);
  int32_t code = kOk;
  while ((in_the_way = blocked()) != nullptr) {
    // Tested before the deadline, so a killed session gets its own code even when the time is also
    // up.
    if (wait.state && (code = wait.state()) != kOk) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      code = kLockWaitTimeout;
      break;
    }
    // Sleeps in slices that end no later than the deadline: a bound of 120 ms gives about 50, 50
    // and 20 ms if nothing wakes it. A wake-up only leads to another test.
    changed_.wait_for(guard, std::min<std::chrono::steady_clock::duration>(kAbandonCheck, deadline - now));
  }
  if (wait.note) wait.note(0, false);
  return code;
}

}  // namespace trelun
