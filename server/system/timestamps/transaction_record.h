#pragma once
// One open transaction (or an ended one that still keeps its place in the
// open list). Records of the pool are read without the list lock by lookups
// by stamp, so every field such a lookup touches is atomic; the list links
// belong to the list lock.
#include <atomic>
#include <cstdint>

namespace trelun {

inline constexpr uint8_t kRecordFree = 0;
inline constexpr uint8_t kRecordActive = 1;
inline constexpr uint8_t kRecordCommitted = 2;
inline constexpr uint8_t kRecordEnded = 3;

// Where a stamp came from.
inline constexpr uint8_t kOriginLocal = 0;    // the clock or counter of a stand-alone node or master
inline constexpr uint8_t kOriginAdopted = 1;  // adopted from the cluster master
inline constexpr uint8_t kOriginMember = 2;   // started while a cluster member, or without a bound

inline constexpr uint8_t kCloseNone = 0;
inline constexpr uint8_t kCloseAsked = 1;
inline constexpr uint8_t kCloseRolledBack = 255;  // ended without commit, not known to be taken back

struct TransactionRecord {
  std::atomic<int64_t> stamp{0};           // 0 in a free record
  std::atomic<uint64_t> last_activity{0};  // file time
  std::atomic<int32_t> owner{0};           // session id
  std::atomic<int32_t> waiting{0};         // id of a session waiting for it
  std::atomic<uint8_t> state{kRecordFree};
  std::atomic<uint8_t> running{0};         // a statement of it executes
  std::atomic<uint8_t> origin{kOriginLocal};
  std::atomic<uint8_t> owner_kind{0};
  std::atomic<uint8_t> explicit_begin{0};  // opened by an explicit BEGIN
  std::atomic<uint8_t> close_flag{kCloseNone};
  // Opened by BEGIN and not changing data under this stamp (the changes of
  // such a transaction go under a stamp of their own): nothing of it is in
  // the redo log or in a saved image, so the checkpoint may pass it. List
  // lock.
  std::atomic<uint8_t> reads_only{0};
  TransactionRecord* next = nullptr;       // newer
  TransactionRecord* previous = nullptr;   // older
  TransactionRecord* free_next = nullptr;
  std::atomic<TransactionRecord*> hash_next{nullptr};
  TransactionRecord* heap_next = nullptr;  // records made beyond the pool

  // Its identity counts for the checkpoint: a local or adopted stamp that
  // was neither asked to close nor ended without commit with its changes
  // not known to be taken back (a rollback taken back in full counts).
  bool Normal() const {
    return origin.load(std::memory_order_relaxed) != kOriginMember &&
           close_flag.load(std::memory_order_relaxed) == kCloseNone;
  }
};

}  // namespace trelun
