#pragma once
// The table locks sessions take with LOCK TABLES, held across statements
// until UNLOCK TABLES, a new LOCK TABLES, START TRANSACTION or the end of
// the session. A table is free, read-locked by any number of sessions or
// write-locked by one. While a session holds such locks it may use only
// the tables it locked, and write only those it locked for writing; any
// other session's statement waits while a table it uses is write-locked by
// another session, or while a table it writes is read-locked by another.
// Statements of sessions that hold nothing enter and leave the registry so
// that a new lock waits for the statements already using its tables; while
// no session holds or takes a lock they only count themselves, and the
// first lock waits for every statement so counted.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trelun {

struct TableUse {
  int32_t object_id = 0;
  bool write = false;
};

// A table as LOCK TABLES named it: by its alias when it gave one. A
// statement of the locking session reaches the table by that name alone.
struct LockedName {
  int32_t object_id = 0;
  std::string name;
  bool write = false;
};

// How a wait goes on: the bound, the session's state (non-zero: the code
// the wait ends with, for a killed session or a stopping service) and the
// notes that show the session waiting (called with the object waited for,
// then with 0 when the wait ends).
struct LockTablesWait {
  uint32_t bound_ms = 0;
  std::function<int32_t()> state;
  std::function<void(int32_t object_id, bool write)> note;
};

enum class TableAccess : uint8_t { kAllowed, kNotLocked, kReadLocked };

class LockTablesRegistry {
 public:
  // Replaces what the session holds by `tables` (a table named twice is
  // locked in its stronger mode), all granted at once or none: kOk,
  // kLockWaitTimeout after the bound, or the state's code.
  // `names` are the names the tables were locked under (none: any name).
  [[nodiscard]] int32_t Lock(uint32_t session, std::span<const TableUse> tables, const LockTablesWait& wait,
                             std::vector<LockedName> names = {});
  // Lets go of the session's locks; true when it held any.
  bool Unlock(uint32_t session);

  bool Holds(uint32_t session) const;
  // What a session that holds locks may do with a table it reaches by
  // `name` (its alias in the statement, else its own name; compared
  // without regard to case).
  TableAccess Check(uint32_t session, TableUse use, std::string_view name = {}) const;

  // A statement of a session holding nothing: waits until no other
  // session's lock is in its way, then counts it as a user of its tables
  // until Leave. kOk, kLockWaitTimeout or the state's code.
  [[nodiscard]] int32_t Enter(uint32_t session, std::span<const TableUse> tables, const LockTablesWait& wait);
  void Leave(std::span<const TableUse> tables);

  // Whether any session holds a lock now: a statement that finds none need
  // not enter (a relaxed hint; Enter itself decides under the guard).
  bool AnyHeld() const { return held_count_.load(std::memory_order_acquire) != 0; }

  // A statement's passage without the guard while no session holds or is
  // taking a lock: counted in the session's shard, so that a LOCK TABLES
  // that starts waits until the statements already running have ended.
  // False (nothing counted) when a lock is held or being taken: the
  // statement goes through Check or Enter. A true answer is matched by
  // LeaveUnguarded at the statement's end.
  bool PassUnguarded(uint32_t session);
  void LeaveUnguarded(uint32_t session);

 private:
  struct TableState {
    uint32_t writer = 0;  // session id, 0 none
    std::unordered_map<uint32_t, uint32_t> readers;  // session id -> 1
    uint32_t users = 0;       // running statements of other sessions, reading
    uint32_t writing_users = 0;
  };

  bool LockBlocked(uint32_t session, const TableUse& use) const;
  bool AnyUnguarded() const;
  bool EnterBlocked(uint32_t session, const TableUse& use) const;
  void ReleaseLocked(uint32_t session);
  // Waits on the guard until `blocked` names no table; the table in the way
  // goes to the wait's note.
  int32_t WaitUntilFree(std::unique_lock<std::mutex>& guard, const LockTablesWait& wait,
                        const std::function<const TableUse*()>& blocked);

  mutable std::mutex guard_;
  std::condition_variable changed_;
  std::unordered_map<int32_t, TableState> tables_;
  std::unordered_map<uint32_t, std::vector<TableUse>> held_;
  std::unordered_map<uint32_t, std::vector<LockedName>> names_;
  std::atomic<uint32_t> held_count_{0};
  // Sessions inside Lock; while there are any, statements take the guard.
  std::atomic<uint32_t> lockers_{0};
  // Statements running without the guard, by session shard: one cache line
  // each, so that sessions on other shards do not share the counter.
  static constexpr size_t kUnguardedShards = 64;
  struct alignas(64) UnguardedShard {
    std::atomic<int32_t> running{0};
  };
  UnguardedShard unguarded_[kUnguardedShards];
};

}  // namespace trelun
