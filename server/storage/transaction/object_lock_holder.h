#pragma once
// One lock held for a stretch of work (an index build, DDL, index upkeep):
// the holder describes the lock, takes it, remembers that it holds it and
// releases it on every exit path through its owner's clean-up.
#include <cstdint>

#include "server/storage/transaction/index_block_locks.h"
#include "server/system/sessions/index_lock.h"
#include "server/system/virtual_object_manage.h"

namespace trelun {

// Lock kinds of a holder.
inline constexpr uint8_t kHoldNothing = 0;
inline constexpr uint8_t kHoldIndex = 1;
inline constexpr uint8_t kHoldIndexBlock = 3;
inline constexpr uint8_t kHoldTable = 4;

// Where the server's table locks wait: its lock queues and its stop byte.
struct TableLockCalls {
  CLockQueueManage* queues = nullptr;
  const StopFlag* stop = nullptr;
};

// The statement-level table lock: 88 for a system object (id below 100);
// otherwise the waited object is noted in the session and the table's
// object manager takes the lock with the session's first wait record.
[[nodiscard]] int32_t LockTableObject(CExecuteContext* context, IVirtualObjectManage* manager, ObjectInfo* table,
                                      int32_t object_id, uint8_t mode, uint32_t wait_ms, const TableLockCalls& calls);

// Where the server's index locks wait: the stamps that tell a finished
// holder and the lock-wait services.
struct IndexLockCalls {
  IIndexLockStamps* stamps = nullptr;
  const LockWaitServices* services = nullptr;
};

class CObjectLockHolder {
 public:
  CObjectLockHolder() = default;
  ~CObjectLockHolder() = default;
  CObjectLockHolder(const CObjectLockHolder&) = delete;
  CObjectLockHolder& operator=(const CObjectLockHolder&) = delete;

  // Describes the lock (first releasing one still held). For a table lock
  // `object` is the table and `manager` its object manager.
  void Init(CExecuteContext* context, uint8_t kind, ObjectInfo* object, IVirtualObjectManage* manager,
            int32_t object_id, const TableLockCalls* calls);
  // An index lock (kind 1): the index's lock state and names.
  void InitIndex(CExecuteContext* context, const IndexLockView& index, const IndexLockCalls* calls);
  // An index block's lock (kind 3), taken through the index file's block
  // locks for the context's transaction.
  void InitIndexBlock(CExecuteContext* context, IIndexBlockLocks* locks, uint32_t index_id, uint32_t block_number,
                      uint8_t block_kind);

  // 0, 1527 for a holder without a valid kind, 4 for an index or block
  // holder without its lock calls, or the lock call's code.
  [[nodiscard]] int32_t Lock(uint8_t mode, uint32_t wait_ms, int64_t stamp);
  // Releases what is held; an empty holder stays empty.
  void Unlock();

  bool Holds() const { return held_stamp_ != 0; }
  uint8_t kind() const { return kind_; }
  uint8_t mode() const { return mode_; }

 private:
  void ReleaseHeld();

  IIndexBlockLocks* block_locks_ = nullptr;
  IndexLockView index_view_;
  const IndexLockCalls* index_calls_ = nullptr;
  int64_t held_stamp_ = 0;
  CExecuteContext* context_ = nullptr;
  ObjectInfo* object_ = nullptr;
  IVirtualObjectManage* manager_ = nullptr;
  const TableLockCalls* calls_ = nullptr;
  int32_t object_id_ = 0;
  uint32_t block_number_ = 0;
  uint8_t kind_ = kHoldNothing;
  uint8_t mode_ = 0;
  uint8_t block_kind_ = 0;
};

// The clean-up of a holder's owner: releases it when it holds a lock.
void ReleaseLockHolder(CObjectLockHolder* holder);

}  // namespace trelun
