/*
 * Moves redo entries from the ring into the group files on one thread. Run waits for data and
 * repeats Pass while it makes progress; a pass plans a batch, opens a group if none is open,
 * appends, frees the ring space and then seals or syncs. taken_ counts the bytes appended and
 * durable_ those a sync has covered, and publishing durable_ is what acknowledges commits. Work
 * that could not be finished stays in flags such as cut_owed_, seal_pending_ and flush_owed_ for
 * the next pass. Shippers read group files through AcquireLogFile and ReleaseLogFile, whose holder
 * counts keep a sealed group from being reused.
 */
#include "storage_service/redo/redo_log_writer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/log/trace.h"
#include "formats/layout_field.h"
#include "formats/log_ring.h"
#include "formats/system_file.h"
#include "platform/clock.h"
#include "platform/system_error.h"

namespace trelun::storage_service {
namespace {

constexpr const char* kName = "WriteLog";
constexpr int32_t kBadRoundsBeforeDiscard = 30;
constexpr int32_t kIdleRoundsBeforeSync = 3;
constexpr uint32_t kRefusalLogFirst = 100;
constexpr uint32_t kRefusalLogEvery = 10000;
constexpr uint32_t kRefusedClaimRetryMs = 10;
constexpr uint8_t kRequestFlush = 1;
constexpr uint8_t kRequestSeal = 2;

// Gives atomic access to a field in the ring's header. The offset must be aligned for T, as
// std::atomic_ref requires; a field that is not has to be copied, as PublishOpenFigures does with
// the start time.
template <typename T>
std::atomic_ref<T> RingField(const formats::LogRingView& ring, size_t offset) {
  return std::atomic_ref<T>(*reinterpret_cast<T*>(ring.base() + offset));
}

std::atomic_ref<uint8_t> RingByte(const formats::LogRingView& ring, size_t offset) {
  return RingField<uint8_t>(ring, offset);
}

// The release store here pairs with acquire loads of the same field, so a reader that sees the
// value also sees what was written before it.
template <typename T>
void StoreRingField(const formats::LogRingView& ring, size_t offset, T value) {
  RingField<T>(ring, offset).store(value, std::memory_order_release);
}

template <typename T>
T LoadRingField(const formats::LogRingView& ring, size_t offset) {
  return RingField<T>(ring, offset).load(std::memory_order_acquire);
}

constexpr uint64_t kFileTimeTicksPerSecond = 10000000;

// What a shipper may read of the group at `index`: the synced size of the
// open fill, the sealed size of an older one.
int32_t ReadableGroupFile(const RedoGroupFiles& groups, int32_t index, bool* open_group, std::string* path) {
  // Reads the live slot, not a copy, so the caller must hold slots_mutex; AcquireLogFile does. The
  // durable size is used for an open group so that a shipper never reads past what a sync has
  // covered.
  const RedoGroupSlot& slot = groups.slot(index);
  *open_group = slot.state == formats::RedoGroupState::kOpen;
  *path = RedoGroupPath(groups.setup().folder, index);
  return *open_group ? slot.durable_size : slot.sealed_size;
}

}  // namespace

// parts.groups must be set, as it is used here without a check. durable_ starts equal to taken_,
// so bytes taken before this writer began are not waited for again. A stored index outside the
// layout, such as 5 with 4 groups, falls back to group 0.
CRedoLogWriter::CRedoLogWriter(RedoLogWriterParts parts) : parts_(parts), bounds_(parts.ring.Bounds()) {
  if (parts_.file_time == nullptr) parts_.file_time = platform::FileTimeNow;
  // A writer started again in the same run goes on with the counts.
  taken_ = parts_.status.valid() ? parts_.status.RedoTakenBytes() : 0;
  durable_ = taken_;
  if (parts_.header.valid()) {
    current_index_ = LAYOUT_LOAD(parts_.header.header(), SystemFileHeader, redo_group);
  }
  if (current_index_ >= parts_.groups->setup().group_count) current_index_ = 0;
  // A service started again finds the groups repaired to what the disk
  // holds: a failed sync of the run before no longer holds it back.
  if (parts_.status.valid() && parts_.status.RedoAlarmState() == formats::RedoAlarm::kSyncFailed) {
    parts_.status.SetRedoAlarm(formats::RedoAlarm::kNone);
  }
}

// Once sync_lost_ is set, any other alarm is dropped, kNone included, so kSyncFailed stays visible
// while this writer lives.
void CRedoLogWriter::SetAlarm(formats::RedoAlarm alarm) const {
  if (!parts_.status.valid() || (sync_lost_ && alarm != formats::RedoAlarm::kSyncFailed)) return;
  parts_.status.SetRedoAlarm(alarm);
}

uint8_t CRedoLogWriter::Request() const {
  return RingByte(parts_.ring, offsetof(formats::LogRingHeader, redoRequest)).load(std::memory_order_acquire);
}

void CRedoLogWriter::ClearRequest() const {
  RingByte(parts_.ring, offsetof(formats::LogRingHeader, redoRequest)).store(0, std::memory_order_release);
}

// The exchange succeeds only when the byte is a flush request. A plain store of 0 could wipe out a
// seal request that arrived in the meantime, and that one must stay until Pass can act on it.
bool CRedoLogWriter::TakeFlushRequest() const {
  uint8_t asked = kRequestFlush;
  return RingByte(parts_.ring, offsetof(formats::LogRingHeader, redoRequest))
      .compare_exchange_strong(asked, 0, std::memory_order_acq_rel);
}

// Only the first failure of a run is traced, since the same step is tried again on every pass.
// failing_ stays set until a sync or seal succeeds; a later append that works does not clear it.
void CRedoLogWriter::ReportFailure(const char* step, int error) {
  if (!failing_) {
    Trace(kName, 1, 30003030,
          LocalText("重做日志组[%d]%s失败，错误：(%d)%s；每一轮重试，提交等待到期失败",
                    "Redo log group [%d]: %s failed, error: (%d)%s; retried on every pass, commits fail at their bound"),
          parts_.groups->open_index(), step, error, platform::SystemErrorText(error).c_str());
    failing_ = true;
  }
  SetAlarm(formats::RedoAlarm::kWriteFailed);
}

void CRedoLogWriter::ClearFailure() {
  if (!failing_) return;
  failing_ = false;
  SetAlarm(formats::RedoAlarm::kNone);
}

// A failed sync is not cured by a later one that succeeds: the system may already have dropped the
// pages it could not write. The writer therefore goes on draining the ring but no longer moves
// durable_, which leaves waiting commits unacknowledged.
void CRedoLogWriter::LoseDurability(const char* step, int error) {
  if (!sync_lost_) {
    Trace(kName, 1, 30003031,
          LocalText("重做日志组[%d]%s失败，错误：(%d)%s；其覆盖的内容可能未写入磁盘，在持久化服务重新启动之前不再确认任何提交",
                    "Redo log group [%d]: %s failed, error: (%d)%s; what it covered may not be on disk, so no commit "
                    "is acknowledged until the persistence service starts again"),
          parts_.groups->open_index(), step, error, platform::SystemErrorText(error).c_str());
  }
  sync_lost_ = true;
  failing_ = true;
  SetAlarm(formats::RedoAlarm::kSyncFailed);
}

// remainder_ is the number of bytes the half-copied entry still lacks, and remainder_entry_at_ is
// the file offset where it begins. taken_ is not lowered by the cut, because it counts bytes taken
// from the ring and not bytes kept in the file. The result of the cut can be ignored here:
// cut_owed_ stays set on failure and Pass tries again.
void CRedoLogWriter::AbandonPartialEntry() {
  if (remainder_ == 0) return;
  Trace(kName, 2, 30003032,
        LocalText("重做日志组[%d]中偏移%d处的记录永远不会完整(还差%d字节)，已从该处截去",
                  "The redo record at offset %d of log group [%d] will never be whole (%d bytes missing); the group "
                  "is cut off there"),
        remainder_entry_at_, parts_.groups->open_index(), remainder_);
  remainder_ = 0;
  cut_owed_ = true;
  (void)MakeOwedCut();
}

// Until the cut has succeeded nothing may be appended, or new entries would follow a torn one in
// the file. Pass and SealOpenGroup both stop when this returns false.
bool CRedoLogWriter::MakeOwedCut() {
  if (!cut_owed_) return true;
  if (int rc = parts_.groups->CutBack(remainder_entry_at_); rc != 0) {
    ReportFailure("cut", rc);
    return false;
  }
  cut_owed_ = false;
  return true;
}

// Clears up after a server process that went away while writing to the ring. Whole entries still
// waiting are kept and the unfinished tail is dropped by moving the write position back. False
// means the cut in the group file is still owed, and the pass must not go on.
bool CRedoLogWriter::CutAbandonedEntry() {
  const formats::LogRingView& ring = parts_.ring;
  if (formats::LoadRedoWriting(ring) != formats::RedoWriting::kAbandoned) return true;
  const int32_t read = ring.LoadReadPos();
  const int32_t write = ring.LoadWritePos();
  // A discarded ring holds nothing of the entry, and positions outside the
  // data area make the pass discard it.
  if (!error_mode_ && formats::PositionInside(bounds_, read) && formats::PositionInside(bounds_, write)) {
    const int32_t waiting = formats::RingBytesWaiting(bounds_, write, read);
    // An entry that is all there after all is taken by the pass first.
    if (remainder_ > 0 && waiting >= remainder_) return true;
    int32_t whole = 0;
    if (remainder_ > 0) {
      AbandonPartialEntry();
      if (cut_owed_) return false;
    } else {
      whole = WholeEntryBytes(ring, bounds_, read, waiting);
    }
    if (whole < waiting) {
      // The writer that moved the position is gone and the next one waits
      // for this: the position goes back to the last whole entry's end.
      const int32_t span = bounds_.total - bounds_.header;
      // The position is computed relative to the data area so that it wraps past the header. With
      // header 100 and total 1100 the span is 1000; read 1050 and 80 whole bytes give 100 + (950 +
      // 80) % 1000 = 130.
      ring.StoreWritePos(bounds_.header + (read - bounds_.header + whole) % span);
      Trace(kName, 2, 30003033,
            LocalText("重做日志环中上一个服务器进程未写完的%d字节已丢弃",
                      "The %d redo ring bytes of a record the previous server process did not finish are discarded"),
            waiting - whole);
    }
  }
  // The state goes to idle only after the write position is corrected, since the next writer waits
  // for this state and then starts from that position.
  formats::StoreRedoWriting(ring, formats::RedoWriting::kIdle);
  parts_.room_event->Set();
  return true;
}

// Gives up what the ring holds, after positions outside the data area or too many bad passes. The
// writer then takes nothing until the other side sets redoDataError back to 0, which Pass checks
// while error_mode_ is set.
void CRedoLogWriter::DiscardRing() {
  // Nothing of the discarded bytes is counted; a half-copied entry is cut
  // off and ends the group, so the entries after it go into the next one.
  parts_.ring.StoreReadPos(bounds_.header);
  // This must come before AbandonPartialEntry, which sets remainder_ to 0.
  if (remainder_ > 0) seal_pending_ = true;
  AbandonPartialEntry();
  RingByte(parts_.ring, offsetof(formats::LogRingHeader, redoDataError)).store(1, std::memory_order_release);
  error_mode_ = true;
  SetAlarm(formats::RedoAlarm::kRingDamaged);
  parts_.room_event->Set();
}

// taken_ changes only on the writer thread, so it cannot grow during the sync and everything it
// counts is covered when Sync returns. After an earlier lost sync the file is still synced, but
// nothing is published.
bool CRedoLogWriter::SyncAndPublish() {
  if (int rc = parts_.groups->Sync(); rc != 0) {
    LoseDurability("fdatasync", rc);
    return false;
  }
  if (sync_lost_) return false;
  // The alarm ends before the committers it held back are woken.
  ClearFailure();
  durable_ = taken_;
  if (parts_.status.valid()) parts_.status.PublishRedoDurableBytes(durable_);
  return true;
}

// Closes the open group and moves on to the next index; with no group open it succeeds at once.
// The caller must make sure no entry is half copied. On failure the group and a pending seal stay
// as they were, so the next pass tries again.
bool CRedoLogWriter::Seal() {
  RedoGroupFiles& groups = *parts_.groups;
  if (!groups.group_open()) {
    seal_pending_ = false;
    return true;
  }
  const int32_t index = groups.open_index();
  // Until an archiver copies sealed groups, nothing waits for them.
  // The seal syncs the group: its failure is a failed sync.
  if (int rc = groups.Seal(end_stamp_, formats::RedoGroupState::kArchived); rc != 0) {
    LoseDurability("seal", rc);
    return false;
  }
  seal_pending_ = false;
  ClearFailure();
  // The seal has synced the file, so everything taken counts as durable, unless an earlier sync
  // was lost.
  if (!sync_lost_) {
    durable_ = taken_;
    if (parts_.status.valid()) parts_.status.PublishRedoDurableBytes(durable_);
  }
  PublishSealFigures(groups.slot(index).sequence);
  Trace(kName, 3, 30003007,
        LocalText("重做日志组[%d, %d]已满，大小：%d，结束时间戳：%lld",
                  "The redo log group [%d, %d] is sealed, size: %d, end timestamp: %lld"),
        index, groups.slot(index).sequence, groups.slot(index).sealed_size, static_cast<long long>(end_stamp_));
  // The groups are used in a circle: with 4 groups, index 3 is followed by 0. The index is stored
  // at once, so a writer made later begins with the group after this one.
  current_index_ = (index + 1) % groups.setup().group_count;
  if (parts_.header.valid()) {
    LAYOUT_STORE(parts_.header.header(), SystemFileHeader, redo_group, static_cast<uint8_t>(current_index_));
  }
  end_stamp_ = 0;
  return true;
}

// Tells whether a group may still hold changes that the data files lack. Its own end stamp is
// checked first, then the start of the group after it: at recovery point 500 a following start of
// 502 still holds this group back, as 501 is above 500, while a start of 501 does not. Without a
// save gate no group is held for recovery.
bool CRedoLogWriter::NeededByRecovery(int32_t index, const RedoGroupSlot& slot) const {
  if (parts_.save_gate == nullptr || slot.state == formats::RedoGroupState::kUnused) return false;
  const int64_t point = parts_.save_gate->recovery_point();
  if (slot.end_stamp > point) return true;
  const int32_t count = parts_.groups->setup().group_count;
  const int32_t following = (index + 1) % count;
  if (following == index) return false;
  const RedoGroupSlot next = parts_.groups->SlotCopy(following);
  return next.state != formats::RedoGroupState::kUnused && next.start_stamp != 0 && next.start_stamp - 1 > point;
}

// The order of the cases decides which reason is named when several apply: holders first, then
// recovery. In the recovery case save_gate cannot be null, as NeededByRecovery returns false
// without one.
void CRedoLogWriter::LogRefusal(const RedoGroupSlot& slot) const {
  if (slot.state == formats::RedoGroupState::kArchived && slot.holders != 0) {
    Trace(kName, 3, 30003021,
          LocalText("日志组[%d]引用计数不为零(%d)，写重做日志不能继续",
                    "Log group [%d] reference count is not zero (%d), write redo log cannot continue"),
          current_index_, slot.holders);
  } else if (NeededByRecovery(current_index_, slot)) {
    Trace(kName, 3, 30003020,
          LocalText("日志组[%d]的结束时间戳%lld高于恢复起点%lld，恢复仍需要它；等待保存或缓存写盘越过它后才能继续写重做日志",
                    "Log group [%d] ends at timestamp %lld, above the recovery point %lld, so recovery may still "
                    "need it; write redo log waits until a save or the cache's flush passes it"),
          current_index_, static_cast<long long>(slot.end_stamp),
          static_cast<long long>(parts_.save_gate->recovery_point()));
  } else {
    Trace(kName, 3, 30003020,
          LocalText("日志组[%d]未完成归档，不能继续写重做日志",
                    "Log group [%d] has not finished archiving, cannot continue to write redo log"),
          current_index_);
  }
}

// Being free by state is not enough: an archived group with no holders is still refused while
// recovery needs it. Overwriting it then would lose changes that are nowhere else on disk.
bool CRedoLogWriter::Reusable(int32_t index, const RedoGroupSlot& slot) const {
  const bool free = slot.state == formats::RedoGroupState::kUnused || slot.state == formats::RedoGroupState::kOpen ||
                    (slot.state == formats::RedoGroupState::kArchived && slot.holders == 0);
  return free && !NeededByRecovery(index, slot);
}

void CRedoLogWriter::PublishOpenFigures(int32_t sequence, bool next_free) {
  group_start_ = parts_.file_time();
  const formats::LogRingView& ring = parts_.ring;
  StoreRingField(ring, offsetof(formats::LogRingHeader, redoGroupNumber), static_cast<uint32_t>(sequence));
  StoreRingField(ring, offsetof(formats::LogRingHeader, redoGroupSize), static_cast<uint32_t>(parts_.groups->written()));
  // Not 8-byte aligned in the ring's header: copied, for display only.
  std::memcpy(ring.base() + offsetof(formats::LogRingHeader, redoGroupStart), &group_start_, sizeof group_start_);
  const uint8_t next = next_free ? formats::kRedoNextGroupFree : formats::kRedoNextGroupNotFree;
  RingByte(ring, offsetof(formats::LogRingHeader, redoNextGroupBusy)).store(next, std::memory_order_release);
}

// Keeps the shortest and longest fill times in whole seconds. A shortest time of 0 stands for no
// figure yet, so any fill replaces it.
void CRedoLogWriter::PublishSealFigures(int32_t sequence) {
  const formats::LogRingView& ring = parts_.ring;
  const uint64_t now = parts_.file_time();
  // 25000000 ticks give 2 seconds. A clock that was set back gives 0 and not a huge unsigned
  // difference.
  const auto seconds = static_cast<int32_t>(now > group_start_ ? (now - group_start_) / kFileTimeTicksPerSecond : 0);
  const size_t shortest = offsetof(formats::LogRingHeader, redoShortestFill);
  const size_t longest = offsetof(formats::LogRingHeader, redoLongestFill);
  const int32_t low = LoadRingField<int32_t>(ring, shortest);
  if (low == 0 || low > seconds) StoreRingField(ring, shortest, seconds);
  if (LoadRingField<int32_t>(ring, longest) < seconds) StoreRingField(ring, longest, seconds);
  // Nothing archives yet: a sealed fill counts as archived at once.
  StoreRingField(ring, offsetof(formats::LogRingHeader, serverProcessId), static_cast<uint32_t>(sequence));
}

// Decides whether the group at current_index_ may be overwritten. A refusal changes no group: the
// ring keeps its bytes, Run shortens its wait, and the claim is tried again on a later pass.
bool CRedoLogWriter::ClaimAllowed() {
  const RedoGroupSlot slot = parts_.groups->SlotCopy(current_index_);  // shippers change its holders
  if (Reusable(current_index_, slot)) {
    // Only the alarm that a refusal raised is taken back here; a write failure or a damaged ring
    // keeps its own.
    if (refusals_ > 0 && parts_.status.valid() &&
        parts_.status.RedoAlarmState() == formats::RedoAlarm::kGroupNotFree) {
      SetAlarm(formats::RedoAlarm::kNone);
    }
    refusals_ = 0;
    if (parts_.save_gate != nullptr) parts_.save_gate->SetClaimBlocked(false);
    return true;
  }
  if (NeededByRecovery(current_index_, slot)) {
    parts_.save_gate->SetClaimBlocked(true);
    parts_.save_gate->AskForSave();
  }
  RingByte(parts_.ring, offsetof(formats::LogRingHeader, redoNextGroupBusy))
      .store(formats::kRedoNextGroupWaitedFor, std::memory_order_release);
  // Traces refusals 100, 10100, 20100 and so on, so a short wait leaves no message and a long one
  // does not fill the log.
  if (++refusals_ % kRefusalLogEvery == kRefusalLogFirst) LogRefusal(slot);
  SetAlarm(formats::RedoAlarm::kGroupNotFree);
  return false;
}

// Claims the current group and starts a new fill in it. The sequence number moves on only after
// the file has been opened, so a failed open uses the same number again and leaves no gap.
bool CRedoLogWriter::OpenNextGroup(int64_t low_stamp) {
  RedoGroupFiles& groups = *parts_.groups;
  if (!ClaimAllowed()) return false;
  const int32_t sequence =
      parts_.header.valid() ? LAYOUT_LOAD(parts_.header.header(), SystemFileHeader, next_archive_log) : 0;
  if (int rc = groups.OpenGroup(current_index_, sequence, low_stamp, parts_.file_time()); rc != 0) {
    ReportFailure("open", rc);
    return false;
  }
  if (parts_.header.valid()) {
    LAYOUT_STORE(parts_.header.header(), SystemFileHeader, redo_group, static_cast<uint8_t>(current_index_));
    LAYOUT_STORE(parts_.header.header(), SystemFileHeader, next_archive_log, sequence + 1);
  }
  end_stamp_ = low_stamp;
  // The save that lets the group after this one be reused runs while this
  // one fills, so the writer seldom has to wait for it.
  const int32_t following = (current_index_ + 1) % groups.setup().group_count;
  const RedoGroupSlot next = groups.SlotCopy(following);
  if (NeededByRecovery(following, next)) parts_.save_gate->AskForSave();
  PublishOpenFigures(sequence, Reusable(following, next));
  Trace(kName, 3, 30003006,
        LocalText("写新日志组[%d, %d]，开始时间戳：%lld", "Write new log group [%d, %d], start timestamp: %lld"),
        current_index_, sequence, static_cast<long long>(low_stamp));
  return true;
}

// Appends one planned batch and then gives its ring space back. The file must take the bytes
// before the read position moves, because the server may overwrite them from then on. On failure
// neither taken_ nor the position has changed, so the next pass plans the same bytes again.
bool CRedoLogWriter::WriteBatch(int32_t read, const RedoBatch& batch) {
  const int32_t bytes = batch.bytes;
  // A batch that runs past the end of the ring goes on behind the header. With header 100, total
  // 1100, read 1000 and 300 bytes, the first piece is 100 and the second 200, and the new read
  // position is 300.
  const int32_t first = std::min(bytes, bounds_.total - read);
  const int32_t second = bytes - first;
  const auto piece = [&](int32_t at, int32_t length) {
    return std::span<const std::byte>(parts_.ring.Bytes(at, length).data(), static_cast<size_t>(length));
  };
  const std::span<const std::byte> head = piece(read, first);
  const std::span<const std::byte> wrapped = piece(bounds_.header, second);
  RedoGroupFiles& groups = *parts_.groups;
  const int32_t file_offset = groups.written();
  if (int rc = groups.Append(head, wrapped, RedoAppendShape{batch.from_head, batch.remainder}); rc != 0) {
    ReportFailure("write", rc);
    return false;
  }
  // Only bytes the group file holds: a failed write is tried again and
  // would reach the shippers twice.
  standby_.FeedAll(StandbyBatch{head, wrapped, groups.slot(groups.open_index()).sequence, file_offset,
                                batch.from_head && batch.remainder == 0});
  StoreRingField(parts_.ring, offsetof(formats::LogRingHeader, redoGroupSize), static_cast<uint32_t>(groups.written()));
  taken_ += static_cast<uint64_t>(bytes);
  const int32_t new_read = second > 0 ? bounds_.header + second : read + first;
  if (parts_.save_gate != nullptr) {
    // With a save gate the count and the position are handed over together; otherwise the count is
    // stored first, then the position that frees the space.
    parts_.save_gate->MoveTaken(taken_, new_read);
  } else {
    if (parts_.status.valid()) parts_.status.SetRedoTakenBytes(taken_);
    parts_.ring.StoreReadPos(new_read);
  }
  parts_.room_event->Set();
  return true;
}

// One round of the writer. True means something was appended and Run should call again at once;
// false means there is nothing to do or a step must wait. Work owed from earlier passes comes
// first, as new bytes must not follow a torn entry or go into a group that is due to be sealed.
bool CRedoLogWriter::Pass() {
  if (!MakeOwedCut() || !CutAbandonedEntry()) return false;
  // The request is taken before the positions are read, so bytes put in the ring ahead of the
  // request are among those this pass sees. flush_owed_ remembers it until all of them are synced.
  if (TakeFlushRequest()) flush_owed_ = true;
  if (error_mode_) {
    if (RingByte(parts_.ring, offsetof(formats::LogRingHeader, redoDataError)).load(std::memory_order_acquire) != 0) {
      return false;
    }
    error_mode_ = false;
    if (!failing_) SetAlarm(formats::RedoAlarm::kNone);
  }
  if (seal_pending_ && remainder_ == 0 && !Seal()) return false;
  const int32_t read = parts_.ring.LoadReadPos();
  const int32_t write = parts_.ring.LoadWritePos();
  if (!formats::PositionInside(bounds_, read) || !formats::PositionInside(bounds_, write)) {
    Trace(kName, 1, 30003002,
          LocalText("重做日志线程检测到内存数据异常，nWritePos：%d，nReadPos：%d，nFileHeaderSize：%d，nFileTotalSize：%d",
                    "The redo log thread detected a memory data exception, nWritePos: %d, nReadPos: %d, "
                    "nFileHeaderSize: %d, nFileTotalSize: %d"),
          write, read, bounds_.header, bounds_.total);
    DiscardRing();
    return false;
  }
  bool wrote = false;
  // Whether this pass takes everything the ring held when it looked.
  bool drained = read == write;
  if (read != write) {
    idle_rounds_ = 0;
    const RedoGroupFiles& groups = *parts_.groups;
    // Without an open group the batch is planned as if a fresh one held just its header, since
    // OpenNextGroup will make that group before the append.
    const RedoFill fill{remainder_, groups.group_open(),
                        groups.group_open() ? groups.written() : formats::kRedoLogHeaderSize,
                        groups.setup().group_size};
    const RedoBatch batch = PlanRedoBatch(parts_.ring, bounds_, read, write, fill);
    if (batch.bad_data) {
      // The 31st bad pass discards the ring. A batch that is taken sets the count back to 0, so
      // data that becomes readable in time is not lost.
      if (++bad_rounds_ > kBadRoundsBeforeDiscard) {
        Trace(kName, 1, 30003003,
              LocalText("重做日志线程检测到数据异常，nWritePos：%d，nReadPos：%d，nDataFlag：%d",
                        "The redo log thread detected data exception, nWritePos: %d, nReadPos: %d, nDataFlag: %d"),
              write, read, static_cast<int32_t>(batch.bad_tag));
        bad_rounds_ = 0;
        DiscardRing();
      }
      return false;
    }
    if (batch.bytes > 0) {
      bad_rounds_ = 0;
      if (!parts_.groups->group_open() && !OpenNextGroup(batch.low_stamp)) return false;
      parts_.groups->LowerStartStamp(batch.low_stamp);
      // The offset is read before the append moves it. A batch written at 5000 whose unfinished
      // entry starts 700 bytes in gives 5700 as the place to cut. A batch that only continues an
      // entry keeps the offset found earlier.
      const int32_t at = parts_.groups->written();
      if (!WriteBatch(read, batch)) return false;
      if (batch.from_head && batch.remainder > 0) remainder_entry_at_ = at + batch.tail_at;
      drained = batch.bytes == formats::RingBytesWaiting(bounds_, write, read);
      remainder_ = batch.remainder;
      end_stamp_ = std::max(end_stamp_, batch.end_stamp);
      wrote = true;
    }
    // This can be set without any bytes taken, when the next entry no longer fits; the seal below
    // then makes way for a new group.
    if (batch.group_full) seal_pending_ = true;
  } else {
    ++idle_rounds_;
  }
  const uint8_t request = Request();
  // A seal request that arrives in the middle of an entry stays in the ring until the entry is
  // whole, so that no entry is split between two groups.
  if (request == kRequestSeal && remainder_ == 0) {
    ClearRequest();  // without an open group there is nothing to seal
    if (parts_.groups->group_open()) seal_pending_ = true;
  }
  if (seal_pending_ && remainder_ == 0) {
    const bool sealed = Seal();  // the seal syncs what was taken
    if (sealed && drained) flush_owed_ = false;
    return sealed && wrote;
  }
  // Syncs when a flush is owed, on the fourth pass in a row that finds the ring empty, or on each
  // pass with unsynced bytes when force_flush is off. The flush stays owed if the batch left bytes
  // behind, as the asker may be waiting for those.
  if (durable_ < taken_ && (flush_owed_ || idle_rounds_ > kIdleRoundsBeforeSync || !parts_.force_flush)) {
    // A failure is reported and tried again next pass; a request raised
    // during the sync stays in the ring for the next pass.
    if (SyncAndPublish() && drained) flush_owed_ = false;
  } else if (flush_owed_ && durable_ == taken_ && drained) {
    flush_owed_ = false;
  }
  return wrote;
}

bool CRedoLogWriter::SealOpenGroup() {
  // What is not all there now will not be taken by this run.
  AbandonPartialEntry();
  // If the cut fails the group stays open, since a seal would close it with a torn entry inside.
  return MakeOwedCut() && Seal();
}

// Gives a shipper the path and readable size of the fill numbered sequence and holds its group.
// With fills 7, 8 and 9 in the groups, 9 gives a size, 10 gives -1 as not written yet, and 6 gives
// -2 as overwritten. *held carries the group between calls: asking for the same fill again adds no
// second hold, and asking for another releases the old one first.
int32_t CRedoLogWriter::AcquireLogFile(int32_t sequence, int32_t* held, bool* open_group, std::string* path) {
  RedoGroupFiles& groups = *parts_.groups;
  const int32_t count = groups.setup().group_count;
  const std::lock_guard<std::mutex> hold(groups.slots_mutex());
  // The newest fill, open or sealed: the writer numbers fills upwards.
  int32_t newest = 0;
  for (int32_t index = 0; index < count; ++index) {
    if (groups.slot(index).state != formats::RedoGroupState::kUnused) {
      newest = std::max(newest, groups.slot(index).sequence);
    }
  }
  if (*held >= 0 && *held < count) {
    RedoGroupSlot& slot = groups.slot(*held);
    if (slot.sequence == sequence) return ReadableGroupFile(groups, *held, open_group, path);
    if (slot.holders > 0) --slot.holders;
    *held = -1;
  }
  if (sequence > newest || sequence <= 0) return -1;
  for (int32_t index = 0; index < count; ++index) {
    RedoGroupSlot& slot = groups.slot(index);
    if (slot.state == formats::RedoGroupState::kUnused || slot.sequence != sequence) continue;
    // From here on the group cannot be claimed once it is sealed, until the hold is released.
    ++slot.holders;
    *held = index;
    return ReadableGroupFile(groups, index, open_group, path);
  }
  *open_group = false;
  return sequence == newest ? -1 : -2;
}

// Calling this again is harmless, because *held is -1 after the first call and then fails the
// range check.
void CRedoLogWriter::ReleaseLogFile(int32_t* held) {
  RedoGroupFiles& groups = *parts_.groups;
  if (*held < 0 || *held >= groups.setup().group_count) return;
  bool released = false;
  {
    const std::lock_guard<std::mutex> hold(groups.slots_mutex());
    RedoGroupSlot& slot = groups.slot(*held);
    if (slot.holders > 0) --slot.holders;
    released = slot.holders == 0;
  }
  *held = -1;
  // Run waits on this event, so a refused claim is tried again at once. It is set after the lock
  // is released.
  if (released) parts_.data_event->Set();  // the writer may wait to reuse the group
}

// Lives as long as the writer thread. Attach comes before the first pass, which already moves the
// read position through the gate, and Detach after the last seal.
void CRedoLogWriter::Run(const std::atomic<bool>& stop) {
  if (parts_.status.valid()) parts_.status.SetRedoDrainRunning(true);
  Trace(kName, 3, 30003000, "%s", LocalText("重做日志写线程启动！", "Redo log Writer thread started!"));
  if (parts_.save_gate != nullptr) parts_.save_gate->Attach(parts_.ring, parts_.status, parts_.data_event);
  for (;;) {
    // A refused claim is tried again soon; the save it waits for also wakes the writer.
    (void)parts_.data_event->Wait(refusals_ > 0 ? std::min(parts_.wait_ms, kRefusedClaimRetryMs) : parts_.wait_ms);
    bool progressed = false;
    while (Pass()) progressed = true;
    // A half-copied entry is awaited while its bytes still come.
    if (stop.load(std::memory_order_acquire) && (remainder_ == 0 || !progressed)) break;
  }
  (void)SealOpenGroup();  // a failure is reported; the next start repairs the group
  if (parts_.save_gate != nullptr) parts_.save_gate->Detach();
  // The flag goes down after the final seal has published its durable count, so a commit that seal
  // covers is not failed too early.
  if (parts_.status.valid()) parts_.status.SetRedoDrainRunning(false);
  Trace(kName, 3, 30003000, "%s", LocalText("重做日志写线程结束！", "Redo log Writer thread ended!"));
}

}  // namespace trelun::storage_service
