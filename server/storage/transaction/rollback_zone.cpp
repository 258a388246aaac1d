#include "server/storage/transaction/rollback_zone.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <thread>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "formats/layout_field.h"
#include "formats/memory_file_results.h"
#include "formats/system_file_image.h"
#include "formats/system_file_stamp.h"
#include "platform/clock.h"
#include "platform/system_error.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/timestamp_manager.h"
#include "server/system/timestamps/visibility.h"
#include "server/storage/transaction/zone_bytes.h"

namespace trelun {

namespace {

constexpr int32_t kTryAnotherWay = -3;
constexpr int32_t kLocateTries = 3;
constexpr uint32_t kClearMargin = 512;
constexpr uint64_t kLeastSpill = 0x800000;
constexpr uint32_t kSpillChunk = 1u << 20;
// More images than a chain of one row can hold in any zone: the walk of a
// damaged chain ends.
constexpr int32_t kLongestChain = 1 << 22;

#define ZONE_FIELD(member) (zone_ + offsetof(RollbackZoneHeader, member))
#define IMAGE_FIELD(offset, member) (zone_ + (offset) + offsetof(RollbackImageHead, member))

uint32_t TagValue(const char (&tag)[4]) {
  uint32_t value;
  std::memcpy(&value, tag, 4);
  return value;
}

int64_t Horizon(const CExecuteContext& context) {
  return context.session != nullptr ? context.session->snapshot.horizon : 0;
}

void LogOverwritten(const char* name, MessageCode code, int64_t query_stamp, int64_t id) {
  Trace(name, 1, code,
        LocalText("回滚区数据已被覆盖，查询时间戳：%lld，回滚数据ID：%lld",
                  "Rollback zone data has been overwritten, query timestamp: %lld, rollback dataid: %lld"),
        static_cast<long long>(query_stamp), static_cast<long long>(id));
}

}  // namespace

CRollbackZoneManage::CRollbackZoneManage(CTimestampManage* stamps, const SystemFileImage* system_file)
    : stamps_(stamps), system_file_(system_file) {}

CRollbackZoneManage::~CRollbackZoneManage() { Close(); }

void CRollbackZoneManage::Close() {
  EnterLockPair(lock_);
  undo_open_.store(false, std::memory_order_release);
  undo_file_.Close();
  directory_.reset();
  mapping_.Close();
  zone_ = nullptr;
  zone_size_ = 0;
  eighth_size_ = 1024;
  LeaveLockPair(lock_);
}

int32_t CRollbackZoneManage::InitialRollbackBlock(std::string_view name) {
  Close();
  if (int error = mapping_.Open(name); error != 0) {
    const std::string text(name);
    if (error == ENOENT) {
      Trace("InitialRollbackBlock", 1, 118001001,
            LocalText("打开回滚区失败，错误码：%d，内存文件名：%s",
                      "Failed to open the rollback zone, error code: %d, memory filename: %s"),
            error, text.c_str());
      return kMemoryFileOpenFailed;
    }
    Trace("InitialRollbackBlock", 1, 118001002,
          LocalText("打开回滚区句柄后映射内存地址失败，错误码：%d，内存文件名：%s",
                    "Open the rollback handle, then map operation memory address failed, error code: %d, "
                    "memory file name: %s"),
          error, text.c_str());
    return kMemoryFileDamaged;
  }
  auto* base = static_cast<uint8_t*>(mapping_.data());
  if (int32_t rc = AttachZone(base, mapping_.size()); rc != kOk) {
    mapping_.Close();
    return rc;
  }
  return kOk;
}

int32_t CRollbackZoneManage::AttachZone(uint8_t* base, uint64_t size) {
  if (CheckRollbackZoneHeader(base, size) != kOk) {
    uint32_t found = 0;
    if (base != nullptr && size >= 4) std::memcpy(&found, base, 4);
    Trace("InitialRollbackBlock", 1, 118001003,
          LocalText("打开回滚区的数据标识不正确 %d(%d)！", "Incorrect data id for opening rollback %d(%d)!"),
          static_cast<int32_t>(found), static_cast<int32_t>(TagValue(kRollbackZoneTag)));
    return kMemoryFileDamaged;
  }
  EnterLockPair(lock_);
  zone_ = base;
  zone_size_ = static_cast<uint32_t>(size);
  if (ZoneLoad32(ZONE_FIELD(CurrentRound)) == 0) {
    std::memset(zone_, 0, zone_size_);
    WriteNewRollbackZoneHeader(zone_, zone_size_);
    const int64_t stamp = stamps_ != nullptr ? stamps_->GetTimestamp(nullptr)
                                             : static_cast<int64_t>(platform::FileTimeNow()) * 32;
    const uint32_t round = std::max<uint32_t>(RollbackRoundOfStamp(stamp), 1);
    ZoneStore32(ZONE_FIELD(PreviousRound), round);
    ZoneStore32(ZONE_FIELD(CurrentRound), round);
  }
  LAYOUT_STORE(zone_, RollbackZoneHeader, NewestStamp, int64_t{0});
  eighth_size_ = std::max<uint32_t>(zone_size_ / kRollbackEighths, 1);
  LeaveLockPair(lock_);
  return kOk;
}

// ---- writing ----

int64_t CRollbackZoneManage::BeginImage(const CExecuteContext& context, uint16_t step, uint32_t n,
                                        uint16_t check_value, int64_t version_stamp, int64_t older, int64_t data_id,
                                        uint8_t** data, int32_t* fill_slot) {
  *data = nullptr;
  *fill_slot = -1;
  int32_t code = kRollbackAreaNotInitialized;
  uint32_t offset = 0;
  int64_t id = 0;
  EnterLockPair(lock_);
  if (zone_ != nullptr) id = AllocRollBackSpace(context, n, &offset, &code);
  if (id == 0) {
    LeaveLockPair(lock_);
    Trace("InsertRollBackData", 1, 118005001,
          LocalText("分配回滚区失败(%d) (%d)！", "Failed to allocate rollback zone (%d) (%d)!"),
          static_cast<int32_t>(n), code);
    return 0;
  }
  const uint64_t claim = (uint64_t{offset} << 32) | (offset + RollbackImageSize(n));
  for (int32_t i = 0; i < kFillSlots; ++i) {
    if (fills_[i].load(std::memory_order_relaxed) == 0) {
      fills_[i].store(claim, std::memory_order_relaxed);
      fills_in_flight_.fetch_add(1, std::memory_order_relaxed);
      *fill_slot = i;
      break;
    }
  }
  // With every fill slot taken the image is filled under the lock.
  if (*fill_slot >= 0) LeaveLockPair(lock_);
  ZoneStore64(IMAGE_FIELD(offset, OlderRollbackId), older);
  ZoneStore64(IMAGE_FIELD(offset, VersionStamp), version_stamp);
  ZoneStore64(IMAGE_FIELD(offset, SavingStamp), context.stamp);
  ZoneStore16(IMAGE_FIELD(offset, CheckValue), check_value);
  ZoneStore16(IMAGE_FIELD(offset, StatementStep), step);
  ZoneStore64(IMAGE_FIELD(offset, RowDataID), data_id);
  *data = zone_ + offset + kRollbackImageHeadSize;
  return id;
}

void CRollbackZoneManage::EndImage(int32_t fill_slot) {
  if (fill_slot < 0) {
    LeaveLockPair(lock_);
    return;
  }
  fills_[fill_slot].store(0, std::memory_order_release);
  fills_in_flight_.fetch_sub(1, std::memory_order_release);
}

void CRollbackZoneManage::WaitForFills(uint64_t start, uint64_t end) const {
  if (fills_in_flight_.load(std::memory_order_acquire) == 0) return;
  for (int32_t i = 0; i < kFillSlots; ++i) {
    while (true) {
      const uint64_t claim = fills_[i].load(std::memory_order_acquire);
      if (claim == 0 || (claim >> 32) >= end || (claim & 0xFFFFFFFF) <= start) break;
      std::this_thread::yield();
    }
  }
}

int64_t CRollbackZoneManage::AllocRollBackSpace(const CExecuteContext& context, uint32_t n, uint32_t* offset,
                                                int32_t* code) {
  const uint64_t need = RollbackImageSize(n);
  if (need > static_cast<uint64_t>(zone_size_) - kRollbackDataStart) {
    *code = kRollbackAreaTooSmall;
    return 0;
  }
  const uint32_t write = ZoneLoad32(ZONE_FIELD(WritePosition));
  const bool wraps = write + need >= zone_size_;
  const uint64_t end = wraps ? kRollbackDataStart + need : write + need;
  if (int32_t rc = CheckCoverSafe(context, end, wraps); rc != kOk) {
    *code = rc;
    return 0;
  }
  uint32_t round = ZoneLoad32(ZONE_FIELD(CurrentRound));
  if (wraps) {
    const uint32_t old_round = round;
    round = std::max(RollbackRoundOfStamp(context.stamp), old_round);
    if (round == old_round) ++round;
    ZoneStore32(ZONE_FIELD(PreviousRound), old_round);
    ZoneStore32(ZONE_FIELD(WritePosition), static_cast<uint32_t>(end));
    ZoneStore32(ZONE_FIELD(CurrentRound), round);
    RecordWrap(context, round, old_round);
    *offset = kRollbackDataStart;
  } else {
    ZoneStore32(ZONE_FIELD(WritePosition), static_cast<uint32_t>(end));
    *offset = write;
  }
  WaitForFills(*offset, *offset + need);
  ZoneClaimBeforeBytes();
  const int64_t newest_stamp = std::max(LAYOUT_LOAD(zone_, RollbackZoneHeader, NewestStamp), context.stamp);
  LAYOUT_STORE(zone_, RollbackZoneHeader, NewestStamp, newest_stamp);
  TrackEighths(context, *offset, end, wraps);

  // A head that is not filled yet names no row, so no reader takes it for
  // an image of its own.
  const uint32_t at = *offset;
  ZoneCopyIn(zone_ + at, reinterpret_cast<const uint8_t*>(kRollbackImageTag), 4);
  ZoneStore32(IMAGE_FIELD(at, NextImage), 0);
  ZoneStore32(IMAGE_FIELD(at, DataLength), n);
  ZoneStore64(IMAGE_FIELD(at, RowDataID), 0);
  ZoneStore64(IMAGE_FIELD(at, OlderRollbackId), 0);
  ZoneStore64(IMAGE_FIELD(at, VersionStamp), 0);
  ZoneStore64(IMAGE_FIELD(at, SavingStamp), 0);
  ZoneStore32(IMAGE_FIELD(at, CheckValue), 0);
  const uint32_t newest = ZoneLoad32(ZONE_FIELD(NewestImage));
  if (newest >= kRollbackDataStart && newest % 4 == 0 && newest + uint64_t{kRollbackImageHeadSize} <= zone_size_ &&
      newest != at) {
    ZoneStore32(IMAGE_FIELD(newest, NextImage), at);
  }
  if (ZoneLoad32(ZONE_FIELD(OldestImage)) == 0) ZoneStore32(ZONE_FIELD(OldestImage), at);
  ZoneStore32(ZONE_FIELD(NewestImage), at);
  return MakeRollbackId(round, at);
}

void CRollbackZoneManage::RecordWrap(const CExecuteContext& context, uint32_t new_round, uint32_t old_round) {
  if (system_file_ != nullptr && system_file_->valid()) {
    uint8_t* header = system_file_->header();
    LAYOUT_STORE(header, SystemFileHeader, rollback_round, static_cast<int32_t>(new_round));
    LAYOUT_STORE(header, SystemFileHeader, previous_rollback_round, static_cast<int32_t>(old_round));
    StampHeaderChange(*system_file_, context.stamp);
  }
  const uint64_t now = platform::MonotonicMs();
  if (last_wrap_ms_ != 0) {
    const auto seconds = static_cast<int32_t>((now - last_wrap_ms_) / 1000);
    const int32_t shortest = ZoneLoad32(ZONE_FIELD(ShortestRoundSeconds));
    if (shortest == 0 || shortest > seconds) ZoneStore32(ZONE_FIELD(ShortestRoundSeconds), seconds);
    if (static_cast<int32_t>(ZoneLoad32(ZONE_FIELD(LongestRoundSeconds))) < seconds) {
      ZoneStore32(ZONE_FIELD(LongestRoundSeconds), seconds);
    }
    ZoneStore32(ZONE_FIELD(LastRoundSeconds), seconds);
  }
  last_wrap_ms_ = now;
}

void CRollbackZoneManage::TrackEighths(const CExecuteContext& context, uint32_t start, uint64_t end, bool wrapped) {
  const uint32_t e1 = wrapped ? kRollbackEighths - 1 : start / eighth_size_;
  const uint64_t e2 = wrapped ? 0 : end / eighth_size_;
  if (e1 == e2 || e1 >= kRollbackEighths) return;
  const int64_t newest = LAYOUT_LOAD(zone_, RollbackZoneHeader, NewestStamp);
  const size_t field = offsetof(RollbackZoneHeader, EighthStamps);
  StoreUnaligned<int64_t>(zone_, field + 8 * e1, newest);
  const uint32_t ahead = (e1 + 1) % kRollbackEighths;
  if (LoadUnaligned<int64_t>(zone_, field + 8 * ahead) < Horizon(context)) {
    std::atomic_ref<uint8_t>(*ZONE_FIELD(SpillFlag)).store(0, std::memory_order_relaxed);
    if (!undo_open_.load(std::memory_order_relaxed)) return;
    // The spill file goes once the ring has stayed ahead of every snapshot
    // for three crossings and nothing spilled into it is still needed.
    if (safe_crossings_ < 3) {
      ++safe_crossings_;
    } else if (spilled_newest_stamp_ <= Horizon(context)) {
      DropUndoFile();
    }
  } else {
    std::atomic_ref<uint8_t>(*ZONE_FIELD(SpillFlag)).store(1, std::memory_order_relaxed);
  }
}

void CRollbackZoneManage::DropOldest(MessageCode code, const char* name) {
  Trace(name, 1, code, "%s", LocalText("非法数据，系统将自动恢复", "Illegal data, the system will automatically restore"));
  ZoneStore32(ZONE_FIELD(OldestImage), 0);
}

bool CRollbackZoneManage::ImageInBounds(uint32_t offset) const {
  if (offset < kRollbackDataStart || (offset & 3) != 0) return false;
  if (offset + uint64_t{kRollbackImageHeadSize} > zone_size_) return false;
  if (std::memcmp(zone_ + offset, kRollbackImageTag, 4) != 0) return false;
  return offset + uint64_t{RollbackImageSize(ZoneLoad32(IMAGE_FIELD(offset, DataLength)))} <= zone_size_;
}

bool CRollbackZoneManage::NextIsSound(uint32_t offset, uint32_t next) const {
  return next == 0 || next == kRollbackDataStart || (next > offset && next < zone_size_ && next % 4 == 0);
}

int32_t CRollbackZoneManage::CheckCoverSafe(const CExecuteContext& context, uint64_t end, bool wraps) {
  const uint64_t limit = std::min<uint64_t>(end + kClearMargin, zone_size_);
  bool spilled = false;
  uint64_t started = 0;
  // A region runs out at the zone's end or at the data start, so a wrap
  // takes two passes; every pass moves the oldest image on or ends.
  int32_t rc = kOk;
  for (int pass = 0; pass < 4 && rc == kOk; ++pass) {
    const uint32_t oldest = ZoneLoad32(ZONE_FIELD(OldestImage));
    if (oldest == 0) break;
    const uint32_t write = ZoneLoad32(ZONE_FIELD(WritePosition));
    uint64_t region_end = limit;
    if (!wraps) {
      if (oldest < write || oldest >= limit) break;
    } else if (oldest >= write) {
      region_end = zone_size_;
    } else if (oldest >= limit) {
      break;
    }
    if (started == 0) started = platform::MonotonicMs();
    rc = ClearRegion(context, oldest, region_end, &spilled);
  }
  const uint64_t took = spilled ? platform::MonotonicMs() - started : 0;
  if (took > 1000) {
    Trace("CheckCoverSafe", 1, 118004003,
          LocalText("回滚区写文件严重影响性能（时间：%lld 毫秒），请增大回滚区内存（%d）",
                    "Rollback area write file seriously affects performance (time: %lld ms), please increase the "
                    "memory size of rollback area (%d)"),
          static_cast<long long>(took), static_cast<int32_t>(zone_size_));
  }
  return rc;
}

int32_t CRollbackZoneManage::ClearRegion(const CExecuteContext& context, uint32_t from, uint64_t to, bool* spilled) {
  uint32_t oldest = from;
  if (!undo_open_.load(std::memory_order_relaxed)) {
    // Images no snapshot can need any more are dropped; the first one a
    // snapshot may still need starts the spill.
    const int64_t horizon = Horizon(context);
    while (true) {
      if (!ImageInBounds(oldest)) {
        DropOldest(118004001, "CheckCoverSafe");
        return kOk;
      }
      if (ZoneLoad64(IMAGE_FIELD(oldest, SavingStamp)) > horizon) break;
      const uint32_t next = ZoneLoad32(IMAGE_FIELD(oldest, NextImage));
      if (!NextIsSound(oldest, next)) {
        DropOldest(118004001, "CheckCoverSafe");
        return kOk;
      }
      ZoneStore32(ZONE_FIELD(OldestImage), next);
      if (next == 0 || next == kRollbackDataStart || next >= to) return kOk;
      oldest = next;
    }
  } else if (!ImageInBounds(oldest)) {
    DropOldest(118004002, "CheckCoverSafe");
    return kOk;
  }
  *spilled = true;
  return WriteRollback(oldest, to);
}

int32_t CRollbackZoneManage::WriteRollback(uint32_t from, uint64_t to) {
  safe_crossings_ = 0;
  // The spill runs along the chain and never across the ring's wrap, so
  // its images share one round: the previous one beyond the write
  // position, the current one before it.
  const uint32_t write = ZoneLoad32(ZONE_FIELD(WritePosition));
  const uint32_t round = ZoneLoad32(from >= write ? ZONE_FIELD(PreviousRound) : ZONE_FIELD(CurrentRound));
  uint32_t at = from;
  uint64_t end = 0;
  uint32_t new_oldest = 0;
  int64_t newest_saving = 0;
  for (int32_t steps = 0;; ++steps) {
    const uint32_t next = ImageInBounds(at) ? ZoneLoad32(IMAGE_FIELD(at, NextImage)) : 1;
    if (steps > kLongestChain || !NextIsSound(at, next)) {
      DropOldest(118006001, "WriteRollback");
      return kOk;
    }
    newest_saving = std::max(newest_saving, ZoneLoad64(IMAGE_FIELD(at, SavingStamp)));
    if (next == 0 || next == kRollbackDataStart) {
      end = at + uint64_t{RollbackImageSize(ZoneLoad32(IMAGE_FIELD(at, DataLength)))};
      new_oldest = next;
      break;
    }
    if (next >= to && next >= from + kLeastSpill) {
      end = next;
      new_oldest = next;
      break;
    }
    at = next;
  }
  WaitForFills(from, end);
  if (!undo_open_.load(std::memory_order_relaxed)) {
    if (int32_t rc = OpenUndoFile(round, from); rc != kOk) return rc;
  }
  if (int32_t rc = AppendSpill(round, from, static_cast<uint32_t>(end)); rc != kOk) return rc;
  spilled_newest_stamp_ = std::max(spilled_newest_stamp_, newest_saving);
  ZoneStore32(ZONE_FIELD(OldestImage), new_oldest);
  return kOk;
}

UndoDirectoryEntry* CRollbackZoneManage::Entry(int32_t index) const {
  return reinterpret_cast<UndoDirectoryEntry*>(directory_.get() + kUndoEntriesOffset +
                                               sizeof(UndoDirectoryEntry) * static_cast<size_t>(index));
}

int32_t CRollbackZoneManage::CurrentEntryIndex() const {
  return LAYOUT_LOAD(directory_.get(), UndoDirectoryHead, CurrentEntry);
}

int32_t CRollbackZoneManage::OpenUndoFile(uint32_t round, uint32_t zone_start) {
  if (system_file_ == nullptr || !system_file_->valid()) return kNullArgument;
  const uint8_t* header = system_file_->header();
  const char* folder = reinterpret_cast<const char*>(header + offsetof(SystemFileHeader, database_path));
  std::string path(folder, strnlen(folder, sizeof(SystemFileHeader::database_path)));
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path += kUndoFileName;
  undo_path_ = path;
  int error = undo_file_.Open(path, platform::FileAccess::kReadWrite, platform::FileCreation::kCreateIfMissing);
  if (error == 0) error = undo_file_.SetSize(0);
  if (error != 0) {
    undo_file_.Close();
    Trace("WriteRollback", 0, 118006002,
          LocalText("打开撤销文件失败，错误：%s(%d)，路径：%s", "Open undo file failed, error: %s(%d), path: %s"),
          platform::SystemErrorText(error).c_str(), error, path.c_str());
    return 1;
  }
  if (!directory_) {
    directory_.reset(new (std::nothrow) uint8_t[kUndoDirectorySize]());
    if (!directory_) {
      undo_file_.Close();
      return kOutOfMemory;
    }
  }
  if (StartDirectory(round, zone_start) != kOk) {
    Trace("WriteRollback", 1, 118006003,
          LocalText("写撤销文件失败，错误：%s(%d)，写入位置：%d，写入大小：%d",
                    "Write undo file failed, error: %s(%d), write location: %d, write size: %d"),
          platform::SystemErrorText(EIO).c_str(), EIO, 0, static_cast<int32_t>(kUndoDirectorySize));
    directory_.reset();
    undo_file_.Close();
    return 1;
  }
  undo_open_.store(true, std::memory_order_release);
  return kOk;
}

int32_t CRollbackZoneManage::StartDirectory(uint32_t round, uint32_t zone_start) {
  std::memset(directory_.get(), 0, kUndoDirectorySize);
  std::memcpy(directory_.get(), kUndoFileTag, 4);
  LAYOUT_STORE(directory_.get(), UndoDirectoryHead, DirectorySize, kUndoDirectorySize);
  LAYOUT_STORE(directory_.get(), UndoDirectoryHead, EntryCapacity, kUndoEntryCapacity);
  LAYOUT_STORE(directory_.get(), UndoDirectoryHead, CurrentEntry, 0);
  *Entry(0) = UndoDirectoryEntry{round, zone_start, kUndoDirectorySize, kUndoDirectorySize};
  return WriteDirectory();
}

int32_t CRollbackZoneManage::WriteDirectory() {
  return undo_file_.WriteAt(0, directory_.get(), kUndoDirectorySize) == 0 ? kOk : 1;
}

int32_t CRollbackZoneManage::AppendSpill(uint32_t round, uint32_t from, uint32_t end) {
  int32_t index = CurrentEntryIndex();
  UndoDirectoryEntry* entry = Entry(index);
  const bool continues = entry->Round == round && entry->ZoneStart <= from &&
                         static_cast<int64_t>(from - entry->ZoneStart) == entry->FileEnd - entry->FileStart;
  if (!continues) {
    if (index + 1 < static_cast<int32_t>(kUndoEntryCapacity)) {
      const int64_t file_end = entry->FileEnd;
      ++index;
      *Entry(index) = UndoDirectoryEntry{round, from, file_end, file_end};
      LAYOUT_STORE(directory_.get(), UndoDirectoryHead, CurrentEntry, index);
      if (WriteDirectory() != kOk) {
        TraceText("WriteRollback", 1, 118006004, LocalText("写撤销文件目录失败", "Write undo file directory failed"));
        return 1;
      }
    } else if (StartDirectory(round, from) != kOk) {
      TraceText("WriteRollback", 1, 118006005, LocalText("写撤销文件目录失败", "Write undo file directory failed"));
      return 1;
    } else {
      index = 0;
    }
    entry = Entry(index);
  }
  if (!spill_buffer_) {
    spill_buffer_.reset(new (std::nothrow) uint8_t[kSpillChunk]);
    if (!spill_buffer_) return kOutOfMemory;
  }
  // The images go through a copy: their writers may still be filling them.
  for (uint32_t at = from; at < end;) {
    const uint32_t size = std::min(kSpillChunk, end - at);
    ZoneCopyOut(spill_buffer_.get(), zone_ + at, size);
    const int64_t location = entry->FileEnd + (at - from);
    if (int error = undo_file_.WriteAt(static_cast<uint64_t>(location), spill_buffer_.get(), size); error != 0) {
      Trace("WriteRollbackData", 1, 118007002,
            LocalText("写撤销文件失败(%d)，错误：%s(%d)，写入位置：%lld，写入大小：%d",
                      "Write undo file failed(%d), error: %s(%d), write location: %lld, write size: %d"),
            error, platform::SystemErrorText(error).c_str(), error, static_cast<long long>(location),
            static_cast<int32_t>(size));
      return 1;
    }
    at += size;
  }
  if (int error = undo_file_.SyncData(); error != 0) return 1;
  entry->FileEnd += end - from;
  return kOk;
}

void CRollbackZoneManage::DropUndoFile() {
  undo_open_.store(false, std::memory_order_release);
  undo_file_.Close();
  if (directory_) {
    LAYOUT_STORE(directory_.get(), UndoDirectoryHead, CurrentEntry, 0);
    Entry(0)->Round = 0;
  }
  safe_crossings_ = 0;
  spilled_newest_stamp_ = 0;
}

// ---- reading ----

CRollbackZoneManage::RoundView CRollbackZoneManage::ReadRounds() const {
  RoundView view;
  while (true) {
    view.current = ZoneLoad32(ZONE_FIELD(CurrentRound));
    view.previous = ZoneLoad32(ZONE_FIELD(PreviousRound));
    view.write = ZoneLoad32(ZONE_FIELD(WritePosition));
    if (ZoneLoad32(ZONE_FIELD(CurrentRound)) == view.current) return view;
  }
}

bool CRollbackZoneManage::InZone(const RoundView& view, uint32_t round, uint32_t offset) const {
  if (round == view.current && offset >= kRollbackDataStart && offset < view.write) return true;
  return round == view.previous && round != view.current && offset >= view.write && offset < zone_size_;
}

bool CRollbackZoneManage::ReadZoneHead(uint32_t offset, RollbackImage* image) const {
  if (offset < kRollbackDataStart || (offset & 3) != 0) return false;
  if (offset + uint64_t{kRollbackImageHeadSize} > zone_size_) return false;
  uint8_t tag[4];
  ZoneCopyOut(tag, zone_ + offset, 4);
  if (std::memcmp(tag, kRollbackImageTag, 4) != 0) return false;
  image->length = ZoneLoad32(IMAGE_FIELD(offset, DataLength));
  if (offset + uint64_t{kRollbackImageHeadSize} + image->length > zone_size_) return false;
  image->data_id = ZoneLoad64(IMAGE_FIELD(offset, RowDataID));
  image->older = ZoneLoad64(IMAGE_FIELD(offset, OlderRollbackId));
  image->version_stamp = ZoneLoad64(IMAGE_FIELD(offset, VersionStamp));
  image->saving_stamp = ZoneLoad64(IMAGE_FIELD(offset, SavingStamp));
  image->check_value = ZoneLoad16(IMAGE_FIELD(offset, CheckValue));
  image->step = ZoneLoad16(IMAGE_FIELD(offset, StatementStep));
  image->from_file = false;
  return true;
}

bool CRollbackZoneManage::ImageMatches(const RollbackImage& image, uint16_t check_value, int64_t data_id) const {
  return image.data_id != 0 && image.check_value == check_value && (data_id == 0 || image.data_id == data_id);
}

static bool SameImage(const RollbackImage& a, const RollbackImage& b) {
  return a.length == b.length && a.data_id == b.data_id && a.older == b.older &&
         a.version_stamp == b.version_stamp && a.saving_stamp == b.saving_stamp && a.check_value == b.check_value &&
         a.step == b.step;
}

int32_t CRollbackZoneManage::ReadRollbackData(const UndoDirectoryEntry& entry, uint32_t offset,
                                              RollbackReader& reader, bool want_data, RollbackImage* image) {
  const int64_t location = entry.FileStart + (static_cast<int64_t>(offset) - entry.ZoneStart);
  if (offset < entry.ZoneStart || location + int64_t{kRollbackImageHeadSize} > entry.FileEnd) {
    Trace("ReadRollbackData", 1, 118008001,
          LocalText("读取数据位置错误，数据偏移：%d，回滚段 [nStartOffset:%d, nFileStartOffset:%lld, nFileEndOffset:%lld]",
                    "Data position reading error, data offset:%d, rollback section [nStartOffset:%d, "
                    "nFileStartOffset:%lld, nFileEndOffset:%lld]"),
          static_cast<int32_t>(offset), static_cast<int32_t>(entry.ZoneStart),
          static_cast<long long>(entry.FileStart), static_cast<long long>(entry.FileEnd));
    return kReadUndoFileFailed;
  }
  uint8_t head[kRollbackImageHeadSize];
  if (int error = undo_file_.ReadAt(static_cast<uint64_t>(location), head, sizeof head); error != 0) {
    Trace("ReadRollbackData", 1, 118008003,
          LocalText("读取撤销文件失败(%d)，错误：%s(%d)，读取位置：%lld，读取大小：%d",
                    "Read undo file failed(%d), error: %s(%d), read location: %lld, read size: %d"),
          error, platform::SystemErrorText(error).c_str(), error, static_cast<long long>(location),
          static_cast<int32_t>(sizeof head));
    return kReadUndoFileFailed;
  }
  if (std::memcmp(head, kRollbackImageTag, 4) != 0) {
    uint32_t found;
    std::memcpy(&found, head, 4);
    Trace("ReadRollbackData", 1, 118008004,
          LocalText("读取撤销文件错误，位置：%lld，数据：%d(%d)", "Read undo file error, location: %lld, data: %d(%d)"),
          static_cast<long long>(location), static_cast<int32_t>(found),
          static_cast<int32_t>(TagValue(kRollbackImageTag)));
    return kRollbackWriteFailed;
  }
  image->length = LAYOUT_LOAD(head, RollbackImageHead, DataLength);
  image->data_id = LAYOUT_LOAD(head, RollbackImageHead, RowDataID);
  image->older = LAYOUT_LOAD(head, RollbackImageHead, OlderRollbackId);
  image->version_stamp = LAYOUT_LOAD(head, RollbackImageHead, VersionStamp);
  image->saving_stamp = LAYOUT_LOAD(head, RollbackImageHead, SavingStamp);
  image->check_value = LAYOUT_LOAD(head, RollbackImageHead, CheckValue);
  image->step = LAYOUT_LOAD(head, RollbackImageHead, StatementStep);
  image->from_file = true;
  if (!want_data || image->length == 0) return kOk;
  const int64_t data_at = location + kRollbackImageHeadSize;
  if (data_at + int64_t{image->length} > entry.FileEnd) {
    Trace("ReadRollbackData", 1, 118008001,
          LocalText("读取数据位置错误，数据偏移：%d，回滚段 [nStartOffset:%d, nFileStartOffset:%lld, nFileEndOffset:%lld]",
                    "Data position reading error, data offset:%d, rollback section [nStartOffset:%d, "
                    "nFileStartOffset:%lld, nFileEndOffset:%lld]"),
          static_cast<int32_t>(offset), static_cast<int32_t>(entry.ZoneStart),
          static_cast<long long>(entry.FileStart), static_cast<long long>(entry.FileEnd));
    return kReadUndoFileFailed;
  }
  if (int32_t rc = reader.Reserve(image->length); rc != kOk) return rc;
  if (int error = undo_file_.ReadAt(static_cast<uint64_t>(data_at), reader.scratch(), image->length); error != 0) {
    Trace("ReadRollbackData", 1, 118008005,
          LocalText("读取撤销文件失败(%d)，错误：%s(%d)，写入位置：%lld，写入大小：%d",
                    "Read undo file failed(%d), error: %s(%d), write location: %lld, write size: %d"),
          error, platform::SystemErrorText(error).c_str(), error, static_cast<long long>(data_at),
          static_cast<int32_t>(image->length));
    return kReadUndoFileFailed;
  }
  return kOk;
}

CRollbackZoneManage::Where CRollbackZoneManage::Locate(int64_t id, RollbackReader& reader, bool want_data,
                                                       RollbackImage* image, int32_t* code) {
  const uint32_t round = RollbackIdRound(id);
  const uint32_t offset = RollbackIdOffset(id);
  for (int32_t attempt = 0; attempt < kLocateTries; ++attempt) {
    if (InZone(ReadRounds(), round, offset)) return Where::kZone;
    if (undo_open_.load(std::memory_order_acquire)) {
      int32_t rc = -1;
      EnterLockPair(lock_);
      if (undo_open_.load(std::memory_order_relaxed)) {
        const int32_t current = CurrentEntryIndex();
        for (int32_t i = 0; i <= current && i < static_cast<int32_t>(kUndoEntryCapacity); ++i) {
          const UndoDirectoryEntry entry = *Entry(i);
          if (entry.Round != round) continue;
          if (offset < entry.ZoneStart) {
            rc = kRollbackTimestampFailed;
            continue;
          }
          if (offset - entry.ZoneStart >= entry.FileEnd - entry.FileStart && i < current) continue;
          rc = ReadRollbackData(entry, offset, reader, want_data, image);
          break;
        }
      }
      LeaveLockPair(lock_);
      if (rc == kOk) return Where::kFile;
      if (rc != -1) {
        *code = rc;
        return Where::kNowhere;
      }
    }
    if (attempt + 1 < kLocateTries) platform::SleepMs(1);
  }
  *code = kRollbackTimestampFailed;
  return Where::kNowhere;
}

int32_t CRollbackZoneManage::Fetch(int64_t id, RollbackReader& reader, bool want_data, int64_t data_id, bool retry,
                                   RollbackImage* image) {
  if (zone_ == nullptr) return kRollbackAreaNotInitialized;
  for (int32_t attempt = 0;; ++attempt) {
    int32_t code = kOk;
    const Where where = Locate(id, reader, want_data, image, &code);
    if (where == Where::kNowhere) return code;
    if (where == Where::kFile) return ImageMatches(*image, reader.check_value, data_id) ? kOk : kSnapshotTooOld;
    const uint32_t offset = RollbackIdOffset(id);
    if (ReadZoneHead(offset, image) && ImageMatches(*image, reader.check_value, data_id)) {
      if (want_data && image->length > 0) {
        if (int32_t rc = reader.Reserve(image->length); rc != kOk) return rc;
        ZoneCopyOut(reader.scratch(), zone_ + offset + kRollbackImageHeadSize, image->length);
      }
      ZoneBytesBeforeRecheck();
      RollbackImage again;
      if (InZone(ReadRounds(), RollbackIdRound(id), offset) && ReadZoneHead(offset, &again) &&
          SameImage(*image, again)) {
        return kOk;
      }
      // Overwritten while it was copied: the spill file may hold it.
      const Where moved = Locate(id, reader, want_data, image, &code);
      if (moved == Where::kFile && ImageMatches(*image, reader.check_value, data_id)) return kOk;
      return kSnapshotTooOld;
    }
    if (!retry || attempt > 0) return kSnapshotTooOld;
  }
}

int32_t CRollbackZoneManage::GetRollBackData(CExecuteContext& context, int64_t id, RollbackReader& reader,
                                             const uint8_t** data, int32_t* length, int64_t* data_id) {
  *data = nullptr;
  *length = 0;
  int64_t row = *data_id;
  int64_t newer_with_data = 0;
  for (int32_t steps = 0; id != 0 && steps < kLongestChain; ++steps) {
    RollbackImage image;
    int32_t rc = Fetch(id, reader, false, row, true, &image);
    if (rc != kOk) {
      if (rc == kSnapshotTooOld) LogOverwritten("GetRollBackData", 118002001, context.stamp, id);
      return rc;
    }
    if (row == 0) row = image.data_id;
    const bool visible = image.version_stamp == context.stamp ||
                         (stamps_ != nullptr && context.session != nullptr &&
                          IsSnapshotVisible(*stamps_, context, image.version_stamp));
    if (!visible) {
      if (image.length > 0) newer_with_data = id;
      id = image.older;
      continue;
    }
    reader.version_stamp = image.version_stamp;
    *data_id = row;
    const int64_t source = image.length > 0 ? id : newer_with_data;
    if (source == 0) return kTryAnotherWay;
    rc = Fetch(source, reader, true, row, true, &image);
    if (rc != kOk) {
      if (rc == kSnapshotTooOld) LogOverwritten("GetRollBackData", 118002002, context.stamp, source);
      return rc;
    }
    *data = reader.scratch();
    *length = static_cast<int32_t>(image.length);
    return kOk;
  }
  return kRollbackTimestampFailed;
}

int32_t CRollbackZoneManage::GetRollBackDataByID(int64_t id, RollbackReader& reader, const uint8_t** data,
                                                 int32_t* length, int64_t* saving_stamp, int64_t* older) {
  *data = nullptr;
  *length = 0;
  RollbackImage image;
  const int32_t rc = Fetch(id, reader, true, 0, true, &image);
  if (rc == kSnapshotTooOld) {
    Trace("GetRollBackDataByID", 1, 118009002,
          LocalText("回滚区数据已被覆盖，回滚数据ID：%lld", "Rollback zone data has been overwritten, rollback dataid: %lld"),
          static_cast<long long>(id));
  }
  if (rc != kOk) return rc;
  reader.version_stamp = image.version_stamp;
  *saving_stamp = image.saving_stamp;
  *older = image.older;
  *length = static_cast<int32_t>(image.length);
  if (image.length == 0) return kTryAnotherWay;
  *data = reader.scratch();
  return kOk;
}

int32_t CRollbackZoneManage::ReadRollBackImage(int64_t id, RollbackReader& reader, const uint8_t** data,
                                               int32_t* length, int64_t* data_id) {
  *data = nullptr;
  *length = 0;
  RollbackImage image;
  const int32_t rc = Fetch(id, reader, true, *data_id, true, &image);
  if (rc != kOk) return rc;
  reader.version_stamp = image.version_stamp;
  *data_id = image.data_id;
  *length = static_cast<int32_t>(image.length);
  if (image.length == 0) return kTryAnotherWay;
  *data = reader.scratch();
  return kOk;
}

int32_t CRollbackZoneManage::GetRollBackDataByStep(CExecuteContext& context, int64_t id, RollbackReader& reader,
                                                   const uint8_t** data, int32_t* length, int64_t* data_id,
                                                   uint16_t step) {
  *data = nullptr;
  *length = 0;
  const int64_t own = context.stamp;
  RollbackImage image;
  int32_t rc = Fetch(id, reader, false, *data_id, true, &image);
  if (rc == kSnapshotTooOld || (rc == kOk && image.saving_stamp != own)) return kRollbackTimestampFailed;
  if (rc != kOk) return rc;
  const int64_t row = image.data_id;
  int64_t remembered = 0;
  for (int32_t steps = 0; steps < kLongestChain; ++steps) {
    if (image.step < step) break;
    if (image.length > 0) remembered = id;
    if (image.version_stamp != own || image.older == 0 || image.version_stamp < Horizon(context)) break;
    RollbackImage older;
    rc = Fetch(image.older, reader, false, row, false, &older);
    if (rc != kOk) return kSnapshotTooOld;
    if (older.saving_stamp != own) break;
    id = image.older;
    image = older;
  }
  *data_id = row;
  if (remembered == 0) return kTryAnotherWay;
  rc = Fetch(remembered, reader, true, row, true, &image);
  if (rc != kOk) return rc;
  reader.version_stamp = image.version_stamp;
  *data = reader.scratch();
  *length = static_cast<int32_t>(image.length);
  return kOk;
}

int32_t CRollbackZoneManage::CheckRollBackTimestamp(int64_t id, uint16_t check_value, int64_t stamp) {
  RollbackReader reader;
  reader.check_value = check_value;
  int64_t row = 0;
  int64_t last_version = 0;
  for (int32_t steps = 0; id != 0 && steps < kLongestChain; ++steps) {
    RollbackImage image;
    if (Fetch(id, reader, false, row, true, &image) != kOk) {
      LogOverwritten("CheckRollBackTimestamp", 118003001, stamp, id);
      return 0;
    }
    row = image.data_id;
    last_version = image.version_stamp;
    if (last_version <= stamp) break;
    id = image.older;
  }
  return stamp >= last_version && last_version != 0 ? 1 : 0;
}

}  // namespace trelun
