#pragma once
// The server's side of the redo ring: framing of redo records and copying
// them into the ring, with wrap, back-pressure and the persistence
// service's reset request. One lock serialises the writers for a whole
// record, waits included, so records never interleave.
//
// Every write returns a result; a record is in the ring only when it
// returns 0. Lengths are checked before a byte is copied: a record whose
// parts do not add up to its recorded length is refused whole. Waiting for
// room is bounded: the write fails when the reader's position has not moved
// for the stall limit, when the persistence service is gone, or when its
// redo drain reads as stopped (status block byte 35). After a failure in
// the middle of a record every later write fails at once, so nothing ever
// follows a partial record, until the persistence service asks for a reset
// of the ring (which discards the partial record).
//
// Each record is given the count of ring bytes at its end, counted as the
// persistence service counts the bytes it takes and syncs (status block
// RedoTakenBytes and RedoDurableBytes), so the end can be compared with
// the durable count. A reset of the ring discards the bytes not yet taken:
// the records that ended there are lost, and the writer's numbering goes on
// above them, so a lost record never reads as durable. A persistence
// service started again is met the same way before the next record.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "core/document/base_bson.h"
#include "core/locks/lock_pair.h"
#include "formats/log_ring_view.h"
#include "formats/redo_record.h"
#include "formats/status_block_view.h"
#include "platform/named_event.h"
#include "server/system/redo_span.h"

namespace trelun {

// Records below this size are assembled on the stack and copied in one
// pass; larger ones are streamed from the document.
inline constexpr uint32_t kRedoStackRecordLimit = 8188;

struct RedoWriterOptions {
  uint32_t stall_limit_ms = 60000;  // the reader's position unchanged this long fails a blocked write
  uint32_t wait_ms = 16;            // one wait for room
  uint32_t alive_check_ms = 1000;   // how often a blocked writer asks whether the persistence service runs
  // Whether the persistence service still runs; empty: assumed running.
  std::function<bool()> storage_alive;
  // Told the bytes in the ring so far of a record larger than the ring
  // after each piece (a kill test's hold: redo_copy_hold.h); may be empty.
  std::function<void(uint64_t copied)> large_record_copied;
};

// Where a record stands against the persistence service's durable count.
enum class RedoDurability { kDurable, kPending, kLost };

class RedoWriter {
 public:
  // The ring's bounds must be usable for its mapping (checked at attach).
  RedoWriter(formats::LogRingView ring, platform::NamedEvent* data_event, platform::NamedEvent* room_event,
             formats::StatusBlockView status, LockPair& lock, RedoWriterOptions options);

  // One 24-byte control record; always wakes the redo drain. `end`, when
  // given, receives the record's end count once it is in the ring.
  [[nodiscard]] int32_t WriteRedoControl(uint8_t kind, uint8_t sub_kind, uint16_t value14, int64_t stamp,
                                         uint16_t value12, uint64_t* end = nullptr);
  // The statement record held by the document: its head (carrying the tag
  // and the stamp at their record offsets), the rest of its serialised
  // form, then the end tag. The document is left unchanged.
  // With a span, a record that would end further past the span's start
  // than the log can hold for one transaction (RedoTransactionSpanLimit,
  // counting the transaction's largest record) is refused whole
  // (kRedoTransactionTooLarge); the first record written starts the span.
  [[nodiscard]] int32_t WriteLog(CBaseBson& document, uint64_t* end = nullptr, RedoSpan* span = nullptr);

  // True after a failure inside a record (see above).
  bool broken() const { return broken_; }
  // The count at the end of the last byte put into the ring.
  uint64_t written_end() const { return written_end_.load(std::memory_order_acquire); }
  // Whether the ring bytes up to `end` are synced, still on their way, or
  // were discarded by a reset of the ring. Without a status block nothing
  // is ever durable.
  RedoDurability DurabilityOf(uint64_t end) const;
  // The persistence service's durable count that makes `end` durable,
  // where its waiter sleeps (a re-base meanwhile wakes every waiter).
  uint64_t StorageCountFor(uint64_t end) const;
  // Re-bases the numbering on a persistence service started again since the
  // last record (waits begun after such a restart need it; the next record
  // does it anyway).
  void MeetRestartedStorage();
  // Asks the redo drain to sync at the end of the pass that writes what
  // waits (a request it has taken already is asked again), and wakes it.
  void RequestFlush() const;
  // Asks the redo drain to seal the open log group (the log switch of
  // FLUSH LOGS), and wakes it.
  void RequestSeal() const;

 private:
  struct Record;
  using Piece = std::span<const uint8_t>;

  // Under the lock: refuses at once after a partial record, raises the
  // highest stamp and applies a pending reset request.
  [[nodiscard]] int32_t BeginRecord(int64_t stamp);
  // Copies one piece of the current record, waiting for room within the
  // bounds. A failure after some bytes of the record are in the ring marks
  // the writer broken unless a reset abandoned the record.
  [[nodiscard]] int32_t WaitForWholeRoom(uint32_t length, Record& record);
  [[nodiscard]] int32_t WriteBytes(Piece piece, Record& record);
  [[nodiscard]] int32_t WaitForRoom(Record& record, uint32_t attempt, int32_t size, int32_t written);
  bool ResetRequested() const;
  // The persistence service's count at the ring's write position; its read
  // position is loaded before its taken count, which it stores first, so a
  // race can only make the figure too high (waits then fail at their bound,
  // they never end early).
  uint64_t StorageCountAtWrite() const;
  // After a reset: the bytes after the durable count are lost, and the
  // numbering of the next record starts above them.
  void RebaseAfterReset();
  // Under the lock: re-bases when the status block names another process.
  void RebaseIfRestarted();
  void SetBusy(bool busy) const;
  [[nodiscard]] int32_t StreamRecord(CBaseBson& document, const uint8_t* head, uint32_t length, uint64_t* end,
                                     RedoSpan* span);
  [[nodiscard]] int32_t WriteAssembled(const uint8_t* record, uint32_t length, int64_t stamp, uint64_t* end,
                                       RedoSpan* span);
  // Under the lock, before a record's first byte: whether it stays within
  // the span's limit.
  [[nodiscard]] int32_t CheckSpan(const RedoSpan* span, uint32_t length) const;
  // Under the lock, once a record is in: the span's start, when it had
  // none, and its largest record.
  void NoteWritten(RedoSpan* span, uint64_t before, uint32_t length);

  formats::LogRingView ring_;
  formats::RingBounds bounds_;
  platform::NamedEvent* data_event_;
  platform::NamedEvent* room_event_;
  formats::StatusBlockView status_;
  LockPair& lock_;
  RedoWriterOptions options_;
  bool broken_ = false;
  std::atomic<int32_t> storage_pid_{0};  // the persistence service whose count the numbering follows
  std::atomic<uint64_t> written_end_{0};
  // Guards the mapping from the persistence service's counts to the
  // writer's: changed only at a reset, read by every durability check.
  mutable std::mutex count_map_mutex_;
  uint64_t count_offset_ = 0;  // writer's count = persistence service's count + offset (mod 2^64)
  uint64_t rebase_count_ = 0;    // the persistence service's count at the last re-base
  uint64_t rebase_durable_ = 0;  // the writer's count durable then
  // The writer's count up to which the ring bytes are synced (under the mutex).
  uint64_t DurableEnd() const;
  // Records ending in (from, to] of a range were discarded by a reset; the
  // newest ranges are kept apart, older ones merged into the first, so a
  // record is never taken for durable once lost (at worst a durable one
  // between two old ranges reads as lost, and its wait fails).
  struct LostRange {
    uint64_t from = 0;
    uint64_t to = 0;
  };
  static constexpr size_t kKeptLostRanges = 4;
  std::array<LostRange, kKeptLostRanges> lost_{};
  size_t lost_count_ = 0;
};

}  // namespace trelun
