#include "server/system/redo_writer.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/document/buffer_section.h"
#include "core/document/document_head.h"
#include "core/log/trace.h"
#include "formats/log_ring_room.h"
#include "formats/redo_log_header.h"
#include "formats/shared_stamp.h"
#include "platform/clock.h"

namespace trelun {
namespace {

constexpr MessageCode kSizeMismatchCode = 100039050;
constexpr MessageCode kSlowWriteCode = 100039002;
constexpr MessageCode kSlowRecordCode = 100039099;
// Streamed records up to this size are timed; 1/40 s under the lock is too long for them.
constexpr uint32_t kTimedRecordLimit = 0x10000;
constexpr uint64_t kSlowRecordNs = 1000000000ull / 40;
constexpr uint32_t kSlowLogFirst = 100;
constexpr uint32_t kSlowLogEvery = 10000;

std::atomic_ref<uint8_t> RingByte(const formats::LogRingView& ring, size_t offset) {
  return std::atomic_ref<uint8_t>(*reinterpret_cast<uint8_t*>(ring.base() + offset));
}

// The statement document's serialised parts as its head words state them:
// the main part, then the sections behind it. Their sum, which the caller
// compares with the recorded length before anything is copied.
uint64_t SerialisedParts(const CBaseBson& document, const uint8_t* head) {
  uint64_t sum = HeadMainPartLength(head);
  for (uint32_t n = HeadSectionsInMainPart(head) + 1; n <= document.SectionCount(); ++n) {
    const uint8_t* section = document.GetSectionPointer(n);
    if (section == nullptr) return 0;
    sum += SectionUsedSize(section);
  }
  return sum;
}

void LogSizeMismatch(uint64_t recorded, uint64_t assembled) {
  Trace("WriteLog", 1, kSizeMismatchCode,
        LocalText("写重做日志大小不正确(%lld, %lld)，可能导致系统卡住！",
                  "Write Redo log size incorrect (%lld, %lld), may cause system stuck!"),
        static_cast<long long>(recorded), static_cast<long long>(assembled));
}

}  // namespace

struct RedoWriter::Record {
  uint32_t length = 0;        // of the whole record
  uint64_t written = 0;       // bytes of this record already in the ring
  int32_t seen_read = 0;      // the reader's position when it last moved
  uint64_t read_moved_ms = 0;
  uint64_t alive_checked_ms = 0;
};

RedoWriter::RedoWriter(formats::LogRingView ring, platform::NamedEvent* data_event, platform::NamedEvent* room_event,
                       formats::StatusBlockView status, LockPair& lock, RedoWriterOptions options)
    : ring_(ring),
      bounds_(ring.Bounds()),
      data_event_(data_event),
      room_event_(room_event),
      status_(status),
      lock_(lock),
      options_(std::move(options)) {
  if (ring_.valid()) written_end_.store(StorageCountAtWrite(), std::memory_order_release);
  rebase_count_ = written_end();
  rebase_durable_ = std::min(rebase_count_, status_.valid() ? status_.RedoDurableBytes() : 0);
  if (status_.valid()) storage_pid_.store(status_.ProcessId(), std::memory_order_release);
}

void RedoWriter::RebaseIfRestarted() {
  if (!status_.valid() || status_.ProcessId() == storage_pid_.load(std::memory_order_acquire)) return;
  // The persistence service was started again: what the old one had not
  // synced is lost to the waits, and the numbering goes on from the new
  // one's count.
  RebaseAfterReset();
  storage_pid_.store(status_.ProcessId(), std::memory_order_release);
}

void RedoWriter::MeetRestartedStorage() {
  // The common case takes no lock.
  if (!status_.valid() || status_.ProcessId() == storage_pid_.load(std::memory_order_acquire)) return;
  EnterLockPair(lock_);
  RebaseIfRestarted();
  LeaveLockPair(lock_);
}

uint64_t RedoWriter::StorageCountAtWrite() const {
  const int32_t read = ring_.LoadReadPos();
  const uint64_t taken = status_.valid() ? status_.RedoTakenBytes() : 0;
  const int32_t write = ring_.LoadWritePos();
  return taken + static_cast<uint64_t>(formats::RingBytesWaiting(bounds_, write, read));
}

void RedoWriter::RebaseAfterReset() {
  const uint64_t storage_count = StorageCountAtWrite();
  const uint64_t end = written_end();
  const std::lock_guard<std::mutex> hold(count_map_mutex_);
  const uint64_t durable = DurableEnd();
  if (end != durable) {
    if (lost_count_ == lost_.size()) {
      lost_[1].from = lost_[0].from;  // the oldest two become one
      std::copy(lost_.begin() + 1, lost_.end(), lost_.begin());
      --lost_count_;
    }
    lost_[lost_count_++] = LostRange{durable, end};
  }
  count_offset_ = end - storage_count;
  rebase_count_ = storage_count;
  rebase_durable_ = durable;
}

RedoDurability RedoWriter::DurabilityOf(uint64_t end) const {
  if (!status_.valid()) return RedoDurability::kPending;
  // The count of a persistence service started again means nothing until
  // the numbering is re-based on it.
  if (status_.ProcessId() != storage_pid_.load(std::memory_order_acquire)) return RedoDurability::kPending;
  const std::lock_guard<std::mutex> hold(count_map_mutex_);
  for (size_t n = 0; n < lost_count_; ++n) {
    if (end > lost_[n].from && end <= lost_[n].to) return RedoDurability::kLost;
  }
  return DurableEnd() >= end ? RedoDurability::kDurable : RedoDurability::kPending;
}

uint64_t RedoWriter::StorageCountFor(uint64_t end) const {
  const std::lock_guard<std::mutex> hold(count_map_mutex_);
  return end - count_offset_;  // modulo 2^64, as the offset is kept
}

uint64_t RedoWriter::DurableEnd() const {
  const uint64_t durable = status_.valid() ? status_.RedoDurableBytes() : 0;
  // Below the count at the last re-base the persistence service has synced
  // nothing written since: only what was durable then counts (adding the
  // offset could wrap round to a huge figure).
  if (durable < rebase_count_) return rebase_durable_;
  return durable + count_offset_;
}

void RedoWriter::RequestFlush() const {
  if (formats::AskRedoFlush(ring_)) data_event_->Set();
}

void RedoWriter::RequestSeal() const {
  if (formats::AskRedoSeal(ring_)) data_event_->Set();
}

bool RedoWriter::ResetRequested() const {
  return RingByte(ring_, offsetof(formats::LogRingHeader, redoDataError)).load(std::memory_order_acquire) != 0;
}

void RedoWriter::SetBusy(bool busy) const {
  formats::StoreRedoWriting(ring_, busy ? formats::RedoWriting::kCopying : formats::RedoWriting::kIdle);
}

int32_t RedoWriter::BeginRecord(int64_t stamp) {
  if (ResetRequested()) {
    // The reader discards the ring: the next record starts at the data
    // start, and a partial record from before is gone with the rest.
    ring_.StoreWritePos(bounds_.header);
    RebaseAfterReset();
    RingByte(ring_, offsetof(formats::LogRingHeader, redoDataError)).store(0, std::memory_order_release);
    broken_ = false;
  }
  if (broken_) return kRedoLogBroken;
  RebaseIfRestarted();
  RaiseSharedStamp(reinterpret_cast<uint8_t*>(ring_.base() + offsetof(formats::LogRingHeader, redoHighestStamp)),
                   stamp);
  return kOk;
}

int32_t RedoWriter::WaitForRoom(Record& record, uint32_t attempt, int32_t size, int32_t written) {
  data_event_->Set();  // the reader is wanted
  const int32_t read = ring_.LoadReadPos();
  const uint64_t now = platform::MonotonicMs();
  if (read != record.seen_read) {
    record.seen_read = read;
    record.read_moved_ms = now;
  }
  if (attempt % kSlowLogEvery == kSlowLogFirst) {
    Trace("WriteLog", 1, kSlowWriteCode,
          LocalText("写重做日志(读位置：%d，写位置：%d)缓慢，日志大小：%d，已写：%d，尝试次数：%d！",
                    "Write the Redo log (ReadPos: %d, WritePos: %d) slowly, log size: %d, written: %d, number of "
                    "attempts: %d!"),
          read, ring_.LoadWritePos(), size, written, static_cast<int32_t>(attempt));
  }
  if (status_.valid() && !status_.RedoDrainRunning()) return kServiceNotRunning;
  if (options_.storage_alive && now - record.alive_checked_ms >= options_.alive_check_ms) {
    record.alive_checked_ms = now;
    if (!options_.storage_alive()) return kServiceNotRunning;
  }
  if (now - record.read_moved_ms >= options_.stall_limit_ms) return kServiceWaitTimedOut;
  room_event_->Wait(options_.wait_ms);
  return kOk;
}

// A record the ring can hold goes in only once all of it fits. A writer
// that gave up halfway (the reader stalled past the bound) would leave a
// partial record, after which no redo at all can be written until a
// restart; giving up before the first byte fails this statement alone.
// A record larger than the ring goes in piece by piece as the reader
// frees room.
int32_t RedoWriter::WaitForWholeRoom(uint32_t length, Record& record) {
  if (!formats::RedoRecordFitsRing(bounds_, length)) return kOk;
  for (uint32_t attempt = 0;; ++attempt) {
    // A reset is met by WriteBytes, which gives the record up.
    if (ResetRequested()) return kOk;
    if (formats::RedoRecordFitsNow(bounds_, ring_.LoadWritePos(), ring_.LoadReadPos(), length)) return kOk;
    if (int32_t rc = WaitForRoom(record, attempt, static_cast<int32_t>(length), 0); rc != kOk) return rc;
  }
}

int32_t RedoWriter::WriteBytes(Piece piece, Record& record) {
  size_t done = 0;
  for (uint32_t attempt = 0; done < piece.size(); ++attempt) {
    if (ResetRequested()) return kRedoRecordAbandoned;  // the rest of the record is given up
    const auto rest = static_cast<int32_t>(piece.size() - done);
    const formats::RedoStep step = formats::PlanRedoCopy(bounds_, ring_.LoadWritePos(), ring_.LoadReadPos(), rest);
    const formats::RingCopy& copy = step.copy;
    if (copy.first + copy.second > 0 || step.store) {
      std::memcpy(ring_.Bytes(copy.at, copy.first).data(), piece.data() + done, static_cast<size_t>(copy.first));
      done += static_cast<size_t>(copy.first);
      std::memcpy(ring_.Bytes(bounds_.header, copy.second).data(), piece.data() + done,
                  static_cast<size_t>(copy.second));
      done += static_cast<size_t>(copy.second);
      const uint64_t copied = static_cast<uint64_t>(copy.first) + static_cast<uint64_t>(copy.second);
      record.written += copied;
      written_end_.store(written_end_.load(std::memory_order_relaxed) + copied, std::memory_order_release);
      ring_.StoreWritePos(copy.new_write);
      if (copy.signal) data_event_->Set();
      if (options_.large_record_copied && !formats::RedoRecordFitsRing(bounds_, record.length)) {
        options_.large_record_copied(record.written);
      }
      continue;
    }
    const int32_t rc = WaitForRoom(record, attempt, rest, static_cast<int32_t>(done));
    if (rc != kOk) {
      if (record.written > 0) broken_ = true;
      return rc;
    }
  }
  return kOk;
}

int32_t RedoWriter::WriteRedoControl(uint8_t kind, uint8_t sub_kind, uint16_t value14, int64_t stamp,
                                     uint16_t value12, uint64_t* end) {
  if (!ring_.valid()) return kRedoRingNotAttached;
  formats::RedoRecordHead head{};
  head.length = formats::kRedoControlRecordSize;
  head.tag = formats::kRedoRecordTag;
  head.kind = kind;
  head.sub_kind = sub_kind;
  head.value12 = value12;
  head.value14 = value14;
  head.stamp = stamp;
  uint8_t bytes[sizeof head];
  std::memcpy(bytes, &head, sizeof head);
  EnterLockPair(lock_);
  int32_t rc = BeginRecord(stamp);
  Record record{sizeof bytes, 0, ring_.LoadReadPos(), platform::MonotonicMs(), platform::MonotonicMs()};
  if (rc == kOk) rc = WaitForWholeRoom(sizeof bytes, record);
  if (rc == kOk) rc = WriteBytes(bytes, record);
  if (rc == kOk && end != nullptr) *end = written_end();
  LeaveLockPair(lock_);
  // A caller that takes the end waits for it to be durable: the sync is
  // asked for with the record, so the writer's first pass over it syncs
  // and the wait's own request finds it already made.
  if (rc == kOk && end != nullptr) (void)formats::AskRedoFlush(ring_);
  data_event_->Set();
  return rc;
}

int32_t RedoWriter::CheckSpan(const RedoSpan* span, uint32_t length) const {
  if (span == nullptr) return kOk;
  const uint64_t limit =
      formats::RedoTransactionSpanLimit(span->group_count, span->group_size, std::max(span->largest, length));
  if (limit == 0) return kOk;
  const uint64_t now = written_end();
  const uint64_t start = span->started ? span->start : now;
  return now - start + length > limit ? kRedoTransactionTooLarge : kOk;
}

void RedoWriter::NoteWritten(RedoSpan* span, uint64_t before, uint32_t length) {
  if (span == nullptr) return;
  if (!span->started) span->start = before;
  span->started = true;
  span->largest = std::max(span->largest, length);
}

int32_t RedoWriter::WriteAssembled(const uint8_t* bytes, uint32_t length, int64_t stamp, uint64_t* end,
                                   RedoSpan* span) {
  EnterLockPair(lock_);
  int32_t rc = BeginRecord(stamp);
  if (rc == kOk) rc = CheckSpan(span, length);
  if (rc == kOk) {
    const uint64_t before = written_end();
    SetBusy(true);
    Record record{length, 0, ring_.LoadReadPos(), platform::MonotonicMs(), platform::MonotonicMs()};
    rc = WaitForWholeRoom(length, record);
    if (rc == kOk) rc = WriteBytes(Piece(bytes, length), record);
    SetBusy(false);
    if (rc == kOk) NoteWritten(span, before, length);
    if (rc == kOk && end != nullptr) *end = written_end();
  }
  LeaveLockPair(lock_);
  return rc;
}

int32_t RedoWriter::StreamRecord(CBaseBson& document, const uint8_t* head, uint32_t length, uint64_t* end,
                                 RedoSpan* span) {
  const uint64_t start_ns = platform::MonotonicNs();
  int64_t stamp = 0;
  std::memcpy(&stamp, head + offsetof(formats::RedoRecordHead, stamp), sizeof stamp);
  uint8_t length_word[sizeof(uint32_t)];
  std::memcpy(length_word, &length, sizeof length);
  const uint32_t end_tag = formats::kRedoEndTag;
  EnterLockPair(lock_);
  int32_t rc = BeginRecord(stamp);
  if (rc == kOk) rc = CheckSpan(span, length);
  if (rc == kOk) {
    const uint64_t before = written_end();
    SetBusy(true);
    Record record{length, 0, ring_.LoadReadPos(), platform::MonotonicMs(), platform::MonotonicMs()};
    // The record's length word includes the end tag; the document's own
    // word does not, so the head goes out with the record's word instead.
    rc = WaitForWholeRoom(length, record);
    if (rc == kOk) rc = WriteBytes(length_word, record);
    if (rc == kOk) rc = WriteBytes(Piece(head + sizeof length_word, HeadMainPartLength(head) - sizeof length_word), record);
    for (uint32_t n = HeadSectionsInMainPart(head) + 1; rc == kOk && n <= document.SectionCount(); ++n) {
      const uint8_t* section = document.GetSectionPointer(n);
      rc = WriteBytes(Piece(section, SectionUsedSize(section)), record);
    }
    if (rc == kOk) rc = WriteBytes(Piece(reinterpret_cast<const uint8_t*>(&end_tag), sizeof end_tag), record);
    SetBusy(false);
    if (rc == kOk) NoteWritten(span, before, length);
    if (rc == kOk && end != nullptr) *end = written_end();
  }
  LeaveLockPair(lock_);
  const uint64_t elapsed_ns = platform::MonotonicNs() - start_ns;
  if (rc == kOk && length <= kTimedRecordLimit && elapsed_ns > kSlowRecordNs) {
    Trace("WriteLog", 1, kSlowRecordCode,
          LocalText("写重做日志时间：%d毫秒，日志大小：%d！", "Write Redo log time: %d ms, log size: %d!"),
          static_cast<int32_t>(elapsed_ns / 1000000), static_cast<int32_t>(length));
  }
  return rc;
}

int32_t RedoWriter::WriteLog(CBaseBson& document, uint64_t* end, RedoSpan* span) {
  if (!ring_.valid()) return kRedoRingNotAttached;
  if (document.GetBuffer() == nullptr || document.PrepareForSend() != kOk) return kRedoRecordInvalid;
  const uint8_t* head = document.GetBuffer();
  uint32_t tag = 0;
  std::memcpy(&tag, head + offsetof(formats::RedoRecordHead, tag), sizeof tag);
  const uint64_t recorded = static_cast<uint64_t>(HeadTotalLength(head)) + formats::kRedoEndTagSize;
  const uint64_t assembled = SerialisedParts(document, head) + formats::kRedoEndTagSize;
  if (tag != formats::kRedoRecordTag || HeadMainPartLength(head) > document.Length() ||
      HeadMainPartLength(head) < sizeof(formats::RedoRecordHead) || recorded > UINT32_MAX / 2) {
    return kRedoRecordInvalid;
  }
  if (assembled != recorded) {
    LogSizeMismatch(recorded, assembled);
    return kRedoRecordInvalid;
  }
  const auto length = static_cast<uint32_t>(recorded);
  if (length >= kRedoStackRecordLimit) return StreamRecord(document, head, length, end, span);
  uint8_t buffer[kRedoStackRecordLimit];
  uint32_t filled = HeadMainPartLength(head);
  std::memcpy(buffer, head, filled);
  std::memcpy(buffer, &length, sizeof length);
  for (uint32_t n = HeadSectionsInMainPart(head) + 1; n <= document.SectionCount(); ++n) {
    const uint8_t* section = document.GetSectionPointer(n);
    std::memcpy(buffer + filled, section, SectionUsedSize(section));
    filled += SectionUsedSize(section);
  }
  const uint32_t end_tag = formats::kRedoEndTag;
  std::memcpy(buffer + filled, &end_tag, sizeof end_tag);
  int64_t stamp = 0;
  std::memcpy(&stamp, head + offsetof(formats::RedoRecordHead, stamp), sizeof stamp);
  return WriteAssembled(buffer, length, stamp, end, span);
}

}  // namespace trelun
