/*
 * Attaches a mapped memory file as a ring of row images and hands out room in it. BeginImage
 * allocates under the lock, writes the head and returns a place for the bytes; the caller fills it
 * and then calls EndImage. Before the write position moves, CheckCoverSafe clears the images about
 * to be covered, dropping them or having WriteRollback copy them to the spill file. The images
 * form a chain from OldestImage to NewestImage, which clearing and spilling walk. TrackEighths
 * decides from stamps kept per ring section when the spill file can go.
 */
#include "server/storage/transaction/rollback_zone.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <thread>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/memory_file_results.h"
#include "server/storage/transaction/rollback_zone_fields.h"
#include "server/storage/transaction/zone_bytes.h"
#include "formats/system_file_image.h"
#include "formats/system_file_stamp.h"
#include "platform/clock.h"
#include "server/system/execute_context.h"
#include "server/system/session_transaction.h"
#include "server/system/timestamps/timestamp_manager.h"

namespace trelun {

namespace rollback {

// Without a session the horizon is 0, so an image with a positive saving stamp counts as still
// needed and is spilled, not dropped.
int64_t Horizon(const CExecuteContext& context) {
  return context.session != nullptr ? context.session->snapshot.horizon : 0;
}

void LogOverwritten(const char* name, LogEntry entry, int64_t query_stamp, int64_t id) {
  Trace(name, entry, static_cast<long long>(query_stamp), static_cast<long long>(id));
}

}  // namespace rollback

using namespace rollback;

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
      Trace("InitialRollbackBlock", kLogFailedOpenRollbackZone, error, text.c_str());
      return kMemoryFileOpenFailed;
    }
    Trace("InitialRollbackBlock", kLogOpenRollbackHandleMapOperationMemory, error, text.c_str());
    return kMemoryFileDamaged;
  }
  auto* base = static_cast<uint8_t*>(mapping_.data());
  if (int32_t rc = AttachZone(base, mapping_.size()); rc != kOk) {
    mapping_.Close();
    return rc;
  }
  return kOk;
}

// Takes over a mapped zone, keeping its images when CurrentRound is set. A round of 0 marks a zone
// not yet used, which is why the first round is raised to at least 1.
int32_t CRollbackZoneManage::AttachZone(uint8_t* base, uint64_t size) {
  if (CheckRollbackZoneHeader(base, size) != kOk) {
    uint32_t found = 0;
    if (base != nullptr && size >= 4) std::memcpy(&found, base, 4);
    Trace("InitialRollbackBlock", kLogIncorrectDataIdOpeningRollback,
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
  // Neither lock nor slot is held after this return, so the caller must not call EndImage: the
  // slot of -1 would make it leave the lock.
  if (id == 0) {
    LeaveLockPair(lock_);
    Trace("InsertRollBackData", kLogFailedAllocateRollbackZone, static_cast<int32_t>(n), code);
    return 0;
  }
  // Start in the high half, end in the low: offset 0x1000 with size 0x100 gives
  // 0x0000100000001100. A claim is not 0, the mark of a free slot, because images start at
  // kRollbackDataStart or later.
  const uint64_t claim = (uint64_t{offset} << 32) | (offset + RollbackImageSize(n));
  // Slots are taken under the lock, so the load and the store need not be one atomic step;
  // EndImage only frees them.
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

// A negative slot means BeginImage kept the lock, which is left here. Otherwise the release store
// makes the filled bytes visible to a WaitForFills that sees the slot free.
void CRollbackZoneManage::EndImage(int32_t fill_slot) {
  if (fill_slot < 0) {
    LeaveLockPair(lock_);
    return;
  }
  fills_[fill_slot].store(0, std::memory_order_release);
  fills_in_flight_.fetch_sub(1, std::memory_order_release);
}

// Waits for fills that overlap [start, end); for [4096, 8192) a claim of [8192, 8448) is passed
// over. Waiting under the lock is possible because a writer with a slot needs no lock to finish.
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

// Reserves room for one image and links it as the newest; a refusal comes before the write
// position or round changes. It relies on BeginImage's lock and runs before BeginImage stores its
// claim, so it does not wait for itself.
int64_t CRollbackZoneManage::AllocRollBackSpace(const CExecuteContext& context, uint32_t n, uint32_t* offset,
                                                int32_t* code) {
  const uint64_t need = RollbackImageSize(n);
  if (need > static_cast<uint64_t>(zone_size_) - kRollbackDataStart) {
    *code = kRollbackAreaTooSmall;
    return 0;
  }
  const uint32_t write = ZoneLoad32(ZONE_FIELD(WritePosition));
  // An image ending exactly at the zone's end wraps too: in a zone of 1048576 with the write
  // position at 1048000, 572 bytes fit and 576 wrap.
  const bool wraps = write + need >= zone_size_;
  const uint64_t end = wraps ? kRollbackDataStart + need : write + need;
  if (int32_t rc = CheckCoverSafe(context, end, wraps); rc != kOk) {
    *code = rc;
    return 0;
  }
  uint32_t round = ZoneLoad32(ZONE_FIELD(CurrentRound));
  if (wraps) {
    const uint32_t old_round = round;
    // The round has to rise at each wrap, so that an old id does not name a later image at the
    // same offset. From round 42, a stamp's round of 40 gives 43 and one of 50 gives 50.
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
  // A writer from the round before may still be filling bytes that this image covers.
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
  // The newest offset is read from the zone, so it is checked before being written through. The
  // link is set only now that the new head has its tag and length.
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
  // The first wrap this object sees has no start time, so no duration is recorded for it. Later
  // ones round down: 90500 ms count as 90 seconds.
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

// Acts only when an image crosses into another section or wraps. The section left gets the newest
// stamp, and the one after it is tested against the horizon. With sections of 131072 bytes, an
// image from 131000 to 131500 stamps section 0 and tests section 1.
void CRollbackZoneManage::TrackEighths(const CExecuteContext& context, uint32_t start, uint64_t end, bool wrapped) {
  const uint32_t e1 = wrapped ? kRollbackEighths - 1 : start / eighth_size_;
  const uint64_t e2 = wrapped ? 0 : end / eighth_size_;
  // The zone size need not divide evenly; a start in the remainder can give an index with no
  // stamp.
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

// Gives up the whole chain rather than follow a damaged link. CheckCoverSafe then finds nothing to
// clear until a new image starts the chain again.
void CRollbackZoneManage::DropOldest(MessageCode code, const char* name) {
  Trace(name, 1, code, "%s", LocalText("非法数据，系统将自动恢复", "Illegal data, the system will automatically restore"));
  ZoneStore32(ZONE_FIELD(OldestImage), 0);
}

// The tests build on each other: the head must lie inside the zone before its tag and length are
// read. The sums are 64-bit so that an offset near the top cannot wrap.
bool CRollbackZoneManage::ImageInBounds(uint32_t offset) const {
  if (offset < kRollbackDataStart || (offset & 3) != 0) return false;
  if (offset + uint64_t{kRollbackImageHeadSize} > zone_size_) return false;
  if (std::memcmp(zone_ + offset, kRollbackImageTag, 4) != 0) return false;
  return offset + uint64_t{RollbackImageSize(ZoneLoad32(IMAGE_FIELD(offset, DataLength)))} <= zone_size_;
}

// A link must lead upward, except to 0 (the end) or the data start (the wrap), so a walk cannot
// circle within a round.
bool CRollbackZoneManage::NextIsSound(uint32_t offset, uint32_t next) const {
  return next == 0 || next == kRollbackDataStart || (next > offset && next < zone_size_ && next % 4 == 0);
}

// Clears the images between the write position and the end of the new one, plus kClearMargin. An
// error is passed on so that AllocRollBackSpace refuses the room.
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
      // A wrap also clears the tail it skips, whose images belong to the PreviousRound it is about
      // to replace. In a zone of 1000000 with an oldest image at 995000, this pass runs to 1000000
      // and the next begins at the data start.
      region_end = zone_size_;
    } else if (oldest >= limit) {
      break;
    }
    if (started == 0) started = platform::MonotonicMs();
    rc = ClearRegion(context, oldest, region_end, &spilled);
  }
  const uint64_t took = spilled ? platform::MonotonicMs() - started : 0;
  if (took > 1000) {
    Trace("CheckCoverSafe", kLogRollbackAreaWriteFileSeriouslyAffects,
          static_cast<long long>(took), static_cast<int32_t>(zone_size_));
  }
  return rc;
}

// With the spill file closed, images are dropped until one is needed; with it open, the region is
// spilled without looking at the horizon, which keeps the file's ranges unbroken.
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
  // Starts at the first image still needed, not at `from`, as those before it have left the chain.
  return WriteRollback(oldest, to);
}

}  // namespace trelun
