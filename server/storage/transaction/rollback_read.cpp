// The lock-free readers of images in the zone: locate, copy, check again.
#include <algorithm>
#include <cstring>

#include "server/storage/transaction/rollback_zone.h"
#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "formats/layout_field.h"
#include "formats/memory_file_results.h"
#include "server/storage/transaction/rollback_zone_fields.h"
#include "server/storage/transaction/zone_bytes.h"
#include "platform/clock.h"
#include "server/system/execute_context.h"
#include "server/system/timestamps/visibility.h"

namespace trelun {

using namespace rollback;

// Reads all three fields again when the current round changed between its two loads, so a write
// position is not paired with the number of a round that has just ended.
CRollbackZoneManage::RoundView CRollbackZoneManage::ReadRounds() const {
  RoundView view;
  while (true) {
    view.current = ZoneLoad32(ZONE_FIELD(CurrentRound));
    view.previous = ZoneLoad32(ZONE_FIELD(PreviousRound));
    view.write = ZoneLoad32(ZONE_FIELD(WritePosition));
    if (ZoneLoad32(ZONE_FIELD(CurrentRound)) == view.current) return view;
  }
}

// The current round fills the zone from its start up to the write position; behind that, the
// previous round's images survive until overwritten. With round 7 writing at 4096, offset 5000 of
// round 6 is still there, but offset 3000 of round 6 is gone. Equal round numbers count as
// current.
bool CRollbackZoneManage::InZone(const RoundView& view, uint32_t round, uint32_t offset) const {
  if (round == view.current && offset >= kRollbackDataStart && offset < view.write) return true;
  return round == view.previous && round != view.current && offset >= view.write && offset < zone_size_;
}

// Runs without a lock, so the fields may come from an image being overwritten. Success means a
// plausible head within the zone, not a stable one; Fetch reads it a second time to find out.
bool CRollbackZoneManage::ReadZoneHead(uint32_t offset, RollbackImage* image) const {
  if (offset < kRollbackDataStart || (offset & 3) != 0) return false;
  // The sum is taken in 64 bits, since an offset near the 32-bit limit would wrap and pass the
  // test.
  if (offset + uint64_t{kRollbackImageHeadSize} > zone_size_) return false;
  uint8_t tag[4];
  ZoneCopyOut(tag, zone_ + offset, 4);
  if (std::memcmp(tag, kRollbackImageTag, 4) != 0) return false;
  image->length = ZoneLoad32(IMAGE_FIELD(offset, DataLength));
  // The length may itself be half overwritten; this bound keeps Fetch's later copy inside the
  // zone.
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

// A data_id of 0 accepts any row's image, but an image whose own DataID is 0 matches nothing.
bool CRollbackZoneManage::ImageMatches(const RollbackImage& image, uint16_t check_value, int64_t data_id) const {
  return image.data_id != 0 && image.check_value == check_value && (data_id == 0 || image.data_id == data_id);
}

static bool SameImage(const RollbackImage& a, const RollbackImage& b) {
  return a.length == b.length && a.data_id == b.data_id && a.older == b.older &&
         a.version_stamp == b.version_stamp && a.saving_stamp == b.saving_stamp && a.check_value == b.check_value &&
         a.step == b.step;
}

// Looks in the zone first, then in the undo file. For kZone the image is not filled yet and the
// caller must read it; for kFile the head, and the data if wanted, were read under the lock; for
// kNowhere *code says why.
CRollbackZoneManage::Where CRollbackZoneManage::Locate(int64_t id, RollbackReader& reader, bool want_data,
                                                       RollbackImage* image, int32_t* code) {
  const uint32_t round = RollbackIdRound(id);
  const uint32_t offset = RollbackIdOffset(id);
  for (int32_t attempt = 0; attempt < kLocateTries; ++attempt) {
    if (InZone(ReadRounds(), round, offset)) return Where::kZone;
    // The unlocked test spares readers the lock while no undo file is open; it is repeated inside
    // because the file may be closed in between.
    if (undo_open_.load(std::memory_order_acquire)) {
      int32_t rc = -1;
      EnterLockPair(lock_);
      if (undo_open_.load(std::memory_order_relaxed)) {
        const int32_t current = CurrentEntryIndex();
        for (int32_t i = 0; i <= current && i < static_cast<int32_t>(kUndoEntryCapacity); ++i) {
          const UndoDirectoryEntry entry = *Entry(i);
          if (entry.Round != round) continue;
          // The failure is kept while later entries of the round are tried. If none of them serves
          // the offset, it ends the search without another attempt, unlike -1, which means that no
          // entry answered.
          if (offset < entry.ZoneStart) {
            rc = kRollbackTimestampFailed;
            continue;
          }
          // An entry covers as many zone bytes as its file range is long: ZoneStart 1000 with 500
          // file bytes covers 1000 to 1499, so 1600 moves on. The last entry is tried regardless
          // of its length.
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

// Gets one image without locking the zone: locate it, read the head, copy the data, then locate
// and read the head again. The copy counts only if both heads agree. Data lands in the reader's
// scratch buffer, so the next fetch with data through the same reader may replace it.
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
      // The copy has to be complete before the rounds are read again, or an overwrite that began
      // during it could go unnoticed.
      ZoneBytesBeforeRecheck();
      RollbackImage again;
      if (InZone(ReadRounds(), RollbackIdRound(id), offset) && ReadZoneHead(offset, &again) &&
          SameImage(*image, again)) {
        return kOk;
      }
      // Overwritten while it was copied: the spill file may hold it.
      const Where moved = Locate(id, reader, want_data, image, &code);
      // Locate has refilled the image, and the scratch data if wanted, from the file, so nothing
      // of the spoiled copy is used.
      if (moved == Where::kFile && ImageMatches(*image, reader.check_value, data_id)) return kOk;
      return kSnapshotTooOld;
    }
    // A head that does not match gets one second look, and only when the caller asked for it.
    if (!retry || attempt > 0) return kSnapshotTooOld;
  }
}

// Follows the chain from newer to older images, reading heads only, until one holds a version the
// context may see; the data is fetched last. *data_id is the expected row on entry (0 for any) and
// the first image's row on return.
int32_t CRollbackZoneManage::GetRollBackData(CExecuteContext& context, int64_t id, RollbackReader& reader,
                                             const uint8_t** data, int32_t* length, int64_t* data_id) {
  *data = nullptr;
  *length = 0;
  int64_t row = *data_id;
  int64_t newer_with_data = 0;
  for (int32_t steps = 0; id != 0 && steps < kLongestChain; ++steps) {
    RollbackImage image;
    // Only the first image is held to the caller's row: a row that moved
    // to another block took its versions along, saved under the DataID it
    // had then.
    int32_t rc = Fetch(id, reader, false, steps == 0 ? row : 0, true, &image);
    if (rc != kOk) {
      if (rc == kSnapshotTooOld) LogOverwritten("GetRollBackData", kLogRollbackZoneDataOverwrittenInGetRollBackData1,
                                                context.stamp, id);
      return rc;
    }
    if (steps == 0) row = image.data_id;
    // Without a stamp table or a session, only versions carrying the context's own stamp are
    // visible.
    const bool visible = image.version_stamp == context.stamp ||
                         (stamps_ != nullptr && context.session != nullptr &&
                          IsSnapshotVisible(*stamps_, context, image.version_stamp));
    if (!visible) {
      if (image.length > 0) newer_with_data = id;
      id = image.older;
      continue;
    }
    // Taken before the data fetch, which overwrites `image` and may read a newer image with
    // another stamp.
    reader.version_stamp = image.version_stamp;
    reader.version_row = image.data_id;
    *data_id = row;
    // An image without data shares that of the nearest newer image that has some: if 30 has data
    // but is not visible and the older 20 is visible but empty, the data comes from 30 and the
    // version stamp from 20. With no such image the caller gets kTryAnotherWay, the version fields
    // already set.
    const int64_t source = image.length > 0 ? id : newer_with_data;
    if (source == 0) return kTryAnotherWay;
    rc = Fetch(source, reader, true, 0, true, &image);
    if (rc != kOk) {
      if (rc == kSnapshotTooOld) LogOverwritten("GetRollBackData", kLogRollbackZoneDataOverwrittenInGetRollBackData,
                                                context.stamp, source);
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
    Trace("GetRollBackDataByID", kLogRollbackZoneDataOverwrittenInGetRollBackDataByID, static_cast<long long>(id));
  }
  if (rc != kOk) return rc;
  reader.version_stamp = image.version_stamp;
  *saving_stamp = image.saving_stamp;
  *older = image.older;
  *length = static_cast<int32_t>(image.length);
  // The stamps, the older id and the zero length are already filled in, so a caller can still
  // follow the chain.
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

// Finds the row as it was before the context's own statement `step`, walking back through images
// that its stamp saved. For step 4 and images saved by steps 5, 4 and 3, the walk stops at 3 and
// returns the data of 4, or that of 5 if 4 has none.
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
  const int64_t first = id;
  int64_t remembered = 0;
  for (int32_t steps = 0; steps < kLongestChain; ++steps) {
    if (image.step < step) break;
    if (image.length > 0) remembered = id;
    // The walk ends at a version another stamp wrote, at the end of the chain, or below the
    // horizon.
    if (image.version_stamp != own || image.older == 0 || image.version_stamp < Horizon(context)) break;
    RollbackImage older;
    rc = Fetch(image.older, reader, false, 0, false, &older);
    // Stopping quietly here could return a state newer than the step asked for, so any failure is
    // reported.
    if (rc != kOk) return kSnapshotTooOld;
    if (older.saving_stamp != own) break;
    id = image.older;
    image = older;
  }
  *data_id = row;
  if (remembered == 0) return kTryAnotherWay;
  // The remembered image is held to the row only if it is the first; older ones may carry another
  // DataID.
  rc = Fetch(remembered, reader, true, remembered == first ? row : 0, true, &image);
  if (rc != kOk) return rc;
  reader.version_stamp = image.version_stamp;
  *data = reader.scratch();
  *length = static_cast<int32_t>(image.length);
  return kOk;
}

// Returns 1 when the chain still reaches a version stamped at or below `stamp`, else 0; these are
// not result codes. For stamp 100, versions 130, 110, 90 give 1, while a chain ending at 110 gives
// 0. An id of 0 or a failed fetch also gives 0.
int32_t CRollbackZoneManage::CheckRollBackTimestamp(int64_t id, uint16_t check_value, int64_t stamp) {
  RollbackReader reader;
  reader.check_value = check_value;
  int64_t last_version = 0;
  for (int32_t steps = 0; id != 0 && steps < kLongestChain; ++steps) {
    RollbackImage image;
    // Any row's: the chain of a moved row goes on under its old DataID.
    if (Fetch(id, reader, false, 0, true, &image) != kOk) {
      LogOverwritten("CheckRollBackTimestamp", kLogRollbackZoneDataOverwrittenInCheckRollBackTimestamp, stamp, id);
      return 0;
    }
    last_version = image.version_stamp;
    if (last_version <= stamp) break;
    id = image.older;
  }
  return stamp >= last_version && last_version != 0 ? 1 : 0;
}


}  // namespace trelun
