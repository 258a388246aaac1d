#pragma once
// The part of an object descriptor that its table lock works on. The
// dictionary creates and frees it with the descriptor; the transaction layer's
// table lock (server/storage/transaction/) is the only code that changes it,
// except the fill blocks of the slots (a holder's slot is also its insert
// slot, whose block a cached table file sets under the file's lock) and the
// gate of plain reads during a key build (build_read_gate.h).
#include <atomic>
#include <cstdint>

namespace trelun {

// One transaction's entry in an object's slot table. Stamps compare signed.
struct TableTransSlot {
  int64_t m_nTransactionId;   // the holding transaction's stamp; 0 = free
  int64_t m_nFillBlock;       // the block the transaction currently fills (cached tables: its number)
};
static_assert(sizeof(TableTransSlot) == 16);

inline constexpr int kTableTransSlotCount = 128;
inline constexpr int kMaxTableTransSlots = 120;  // ceiling of m_nMaxTrans

struct TableLockFields {
  uint16_t m_nMaxTrans = 0;    // slots in regular use (MAXTRANS)
  uint8_t m_nLockMode = 0;     // 0 free, 1 slot entries held, 2 held alone by slot 0
  uint8_t m_nExtraTrans = 0;   // slots in use beyond m_nMaxTrans
  uint8_t m_bDropping = 0;     // 1 while the object is dropped: the lock refuses it
  // The reads a key build lets pass its exclusive lock (see below): 1
  // while the gate is open, and the plain reads that passed and have not
  // yet ended.
  uint8_t m_bReadsThrough = 0;
  uint16_t m_nThroughReaders = 0;
  // Schema statements holding the exclusive lock (see below).
  uint8_t m_nSchemaHolds = 0;
  TableTransSlot* m_pTransSlots = nullptr;  // kTableTransSlotCount entries, zeroed
};

// The dropping flag is raised by the drop while lock requests wait without
// the lock's guard, so both sides reach it atomically.
inline bool IsDropping(const TableLockFields& fields) {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(fields.m_bDropping)).load(std::memory_order_acquire) != 0;
}
inline void SetDropping(TableLockFields& fields, bool dropping) {
  std::atomic_ref<uint8_t>(fields.m_bDropping).store(dropping ? 1 : 0, std::memory_order_release);
}

// A schema statement's stamp belongs to no running transaction, so its
// exclusive lock would read as left behind by an ended one and be taken
// over by the next request. While a schema statement holds the lock it is
// counted here (under the lock's guard) and nobody takes the lock over.
inline bool HeldBySchema(const TableLockFields& fields) {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(fields.m_nSchemaHolds)).load(std::memory_order_acquire) != 0;
}
inline void AddSchemaHold(TableLockFields& fields) {
  std::atomic_ref<uint8_t>(fields.m_nSchemaHolds).fetch_add(1, std::memory_order_acq_rel);
}
inline void DropSchemaHold(TableLockFields& fields) {
  std::atomic_ref<uint8_t>(fields.m_nSchemaHolds).fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace trelun
