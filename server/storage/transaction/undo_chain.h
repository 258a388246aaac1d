#pragma once
// CUndoChain: the log of what a session's statements changed, grouped by
// statement and object, in 64 KiB chunks of plain memory; the names of its
// savepoints; and the queue of statement copies a cluster slave runs at
// commit. Rolling back walks the groups from the newest (GroupAt and each
// group's PreviousGroup). The chain belongs to its session; only the
// pending queue is shared with the cluster threads, under its lock pair.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/locks/lock_pair.h"
#include "core/maps/trelun_map_string.h"
#include "server/storage/transaction/undo_chain_layout.h"

namespace trelun {

// A statement copy waiting in the pending queue; its statement step is the
// uint16 at byte 12 of the copy.
struct PendingStatement {
  PendingStatement* next = nullptr;
  std::unique_ptr<uint8_t[]> statement;
  uint32_t length = 0;
};

class CUndoChain {
 public:
  CUndoChain() = default;
  ~CUndoChain();
  CUndoChain(const CUndoChain&) = delete;
  CUndoChain& operator=(const CUndoChain&) = delete;

  // Opens a group for a statement's changes to one object: 0 or 3.
  [[nodiscard]] int32_t BeginGroup(int32_t object_id, uint8_t object_byte, uint16_t step);
  // One changed row of the open group: 0, 3, or 25 without an open group.
  [[nodiscard]] int32_t AddItem(int64_t row_key, uint8_t change_kind, uint8_t related, int32_t value);
  // Frees every chunk, pending statement and savepoint; the chain is
  // reusable.
  void Clear();

  void PushItem(PendingStatement* node);
  // The first pending statement (the caller owns it), or null.
  PendingStatement* PopItem();
  // Frees the pending statements from the first whose step is `step` or
  // later.
  void DropItemsFromStep(uint16_t step);

  // 0, or 130 when the name is already used or cannot be stored. Names are
  // compared byte for byte; 63 bytes are kept.
  [[nodiscard]] int32_t AddSavepoint(const char* name, uint16_t step);
  // 0 with the step, or 131.
  [[nodiscard]] int32_t FindSavepoint(const char* name, uint16_t* step) const;
  // 0 when the name was a savepoint (it is one no longer), else 131.
  [[nodiscard]] int32_t RemoveSavepoint(const char* name);

  // 0, 1 when a write failed, or 3.
  [[nodiscard]] int32_t DumpToFile(FILE* file);
  // 0, or 1 when a record is damaged or memory runs out. A read that comes
  // up short ends the load with what was read.
  [[nodiscard]] int32_t LoadFromFile(FILE* file, int64_t offset);
  // The bytes DumpToMemory writes.
  size_t DumpSize() const;
  void DumpToMemory(uint8_t* buffer) const;
  // Loads the records that are sound; a damaged one cuts the chain there
  // and leaves no current group.
  void LoadFromMemory(const uint8_t* buffer, size_t length);

  // The group entry a link names, or null when the link names none.
  const UndoGroupEntry* GroupAt(int32_t link) const;
  int32_t current_group_link() const { return group_link_; }
  const uint8_t* first_chunk() const { return first_; }
  // Moves the chain's newest group back to `link` after a rollback undid
  // the newer ones (0: every group was undone, the chain is empty). No
  // group is open afterwards: the next statement begins its own.
  void RewindTo(int32_t link) {
    group_link_ = link;
    group_count_ = nullptr;
  }
  static const uint8_t* NextChunk(const uint8_t* chunk);
  static uint16_t ChunkId(const uint8_t* chunk);
  static uint16_t ChunkUsed(const uint8_t* chunk);

 private:
  uint8_t* NewChunk(uint16_t id);
  uint8_t* ChunkWithRoom();
  void AppendChunk(uint8_t* chunk);
  uint8_t* TakeEntry();
  void AdoptRecord(const UndoRecordHead& head, uint8_t* chunk);
  void FreePending(PendingStatement* node);

  uint16_t next_chunk_id_ = 1;
  uint8_t* group_count_ = nullptr;  // the open group's ItemCount
  uint8_t* first_ = nullptr;
  uint8_t* current_ = nullptr;
  int32_t group_link_ = 0;
  PendingStatement* pending_head_ = nullptr;
  PendingStatement* pending_tail_ = nullptr;
  LockPair pending_lock_;
  CTrelunMapString savepoints_;
};

}  // namespace trelun
