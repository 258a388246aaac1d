#pragma once
// CRollbackZoneManage: the server's side of the rollback zone, the shared
// ring of old row images that the persistence service creates. Writers take
// space under the zone's lock and fill their image outside it; readers take
// no lock for images in the zone (the round and range test, the tag, check
// value and DataID, and the same test again after the copy tell them when
// an image was overwritten). Images that a snapshot may still need are
// spilled into "TrelunUndo.dbf" in the database folder before the ring
// overwrites them, and read back from there under the lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/locks/lock_pair.h"
#include "core/log/message_code.h"
#include "formats/rollback_zone.h"
#include "platform/file.h"
#include "platform/shared_memory.h"
#include "server/storage/transaction/rollback_reader.h"
#include "server/storage/transaction/undo_directory.h"

namespace trelun {

class CTimestampManage;
class SystemFileImage;
struct CExecuteContext;

// Where a located image lies.
struct RollbackImage {
  uint32_t length = 0;
  int64_t data_id = 0;
  int64_t older = 0;
  int64_t version_stamp = 0;
  int64_t saving_stamp = 0;
  uint16_t check_value = 0;
  uint16_t step = 0;
  bool from_file = false;
};

class CRollbackZoneManage {
 public:
  // `stamps` gives the first round and the visibility test; `system_file`,
  // when given, records the rounds at every wrap and names the database
  // folder for the spill file.
  CRollbackZoneManage(CTimestampManage* stamps, const SystemFileImage* system_file);
  ~CRollbackZoneManage();
  CRollbackZoneManage(const CRollbackZoneManage&) = delete;
  CRollbackZoneManage& operator=(const CRollbackZoneManage&) = delete;

  // Opens and checks the zone; completes the header of a zone never used.
  // 0, 5 (no mapping) or 6 (a mapping that is not a sound zone).
  [[nodiscard]] int32_t InitialRollbackBlock(std::string_view name = kRollbackZoneName);
  // The same checks and set-up on a zone the caller has mapped (or holds
  // in memory) and keeps alive until Close.
  [[nodiscard]] int32_t AttachZone(uint8_t* base, uint64_t size);
  // Closes the view, the spill file and its directory.
  void Close();

  // Takes space for an image of n bytes saved by the context's transaction,
  // fills its head and calls fill(data) to copy the n bytes in (with
  // ZoneCopyIn). The ring does not reuse the space, nor spill it, before
  // fill has returned, so a slow writer never writes into another image.
  // The rollback id, or 0 when no space can be had (fill is not called).
  template <typename Fill>
  int64_t InsertRollBackData(const CExecuteContext& context, uint16_t step, uint32_t n, uint16_t check_value,
                             int64_t version_stamp, int64_t older, int64_t data_id, Fill&& fill) {
    uint8_t* data = nullptr;
    int32_t fill_slot = -1;
    const int64_t id = BeginImage(context, step, n, check_value, version_stamp, older, data_id, &data, &fill_slot);
    if (id != 0) {
      fill(data);
      EndImage(fill_slot);
    }
    return id;
  }

  // The version of a row visible to the context's snapshot, walking from
  // `id`; *data_id in: the row the first image must name (0: any), out:
  // the first image's row (older images of a row that moved name the
  // DataID it had before). 0 with the bytes in the reader's scratch, -3
  // when the visible version carries no bytes, 1153 when none is visible or
  // reachable, 1154 when an image was overwritten, 1152/1156 from the spill
  // file, 3.
  [[nodiscard]] int32_t GetRollBackData(CExecuteContext& context, int64_t id, RollbackReader& reader,
                                        const uint8_t** data, int32_t* length, int64_t* data_id);
  // One image by id: its bytes, saving stamp and older id.
  [[nodiscard]] int32_t GetRollBackDataByID(int64_t id, RollbackReader& reader, const uint8_t** data,
                                            int32_t* length, int64_t* saving_stamp, int64_t* older);
  // One image by id: its bytes and its row.
  [[nodiscard]] int32_t ReadRollBackImage(int64_t id, RollbackReader& reader, const uint8_t** data,
                                          int32_t* length, int64_t* data_id);
  // The oldest image the context's own transaction saved at or after
  // statement step `step` (the version to restore when the statement is
  // rolled back); 1153 when the newest image is not the transaction's.
  [[nodiscard]] int32_t GetRollBackDataByStep(CExecuteContext& context, int64_t id, RollbackReader& reader,
                                              const uint8_t** data, int32_t* length, int64_t* data_id,
                                              uint16_t step);
  // 1 when the chain from `id` holds a version not newer than `stamp`.
  int32_t CheckRollBackTimestamp(int64_t id, uint16_t check_value, int64_t stamp);

  // Whether the spill file is open (for tests and the status views).
  bool UndoFileOpen() const { return undo_open_.load(std::memory_order_acquire); }
  uint8_t* zone() const { return zone_; }
  uint32_t zone_size() const { return zone_size_; }
  // The spill file's path, once known.
  const std::string& undo_path() const { return undo_path_; }

 private:
  struct RoundView {
    uint32_t current = 0;
    uint32_t previous = 0;
    uint32_t write = 0;
  };
  enum class Where { kNowhere, kZone, kFile };

  RoundView ReadRounds() const;
  bool InZone(const RoundView& view, uint32_t round, uint32_t offset) const;

  static constexpr int32_t kFillSlots = 64;
  int64_t BeginImage(const CExecuteContext& context, uint16_t step, uint32_t n, uint16_t check_value,
                     int64_t version_stamp, int64_t older, int64_t data_id, uint8_t** data, int32_t* fill_slot);
  void EndImage(int32_t fill_slot);
  // Waits until no image being filled overlaps [start, end).
  void WaitForFills(uint64_t start, uint64_t end) const;

  // Allocation and spilling, under the lock.
  int64_t AllocRollBackSpace(const CExecuteContext& context, uint32_t n, uint32_t* offset, int32_t* code);
  int32_t CheckCoverSafe(const CExecuteContext& context, uint64_t end, bool wraps);
  int32_t ClearRegion(const CExecuteContext& context, uint32_t from, uint64_t to, bool* spilled);
  int32_t WriteRollback(uint32_t from, uint64_t to);
  int32_t OpenUndoFile(uint32_t round, uint32_t zone_start);
  int32_t StartDirectory(uint32_t round, uint32_t zone_start);
  int32_t WriteDirectory();
  int32_t AppendSpill(uint32_t round, uint32_t from, uint32_t end);
  void DropUndoFile();
  void RecordWrap(const CExecuteContext& context, uint32_t new_round, uint32_t old_round);
  void TrackEighths(const CExecuteContext& context, uint32_t start, uint64_t end, bool wrapped);
  void DropOldest(MessageCode code, const char* name);
  bool ImageInBounds(uint32_t offset) const;
  bool NextIsSound(uint32_t offset, uint32_t next) const;
  UndoDirectoryEntry* Entry(int32_t index) const;
  int32_t CurrentEntryIndex() const;

  // Reading.
  int32_t Fetch(int64_t id, RollbackReader& reader, bool want_data, int64_t data_id, bool retry,
                RollbackImage* image);
  Where Locate(int64_t id, RollbackReader& reader, bool want_data, RollbackImage* image, int32_t* code);
  int32_t ReadRollbackData(const UndoDirectoryEntry& entry, uint32_t offset, RollbackReader& reader,
                           bool want_data, RollbackImage* image);
  bool ReadZoneHead(uint32_t offset, RollbackImage* image) const;
  bool ImageMatches(const RollbackImage& image, uint16_t check_value, int64_t data_id) const;

  CTimestampManage* stamps_;
  const SystemFileImage* system_file_;
  platform::SharedMemory mapping_;
  uint8_t* zone_ = nullptr;
  uint32_t zone_size_ = 0;
  uint32_t eighth_size_ = 1024;
  LockPair lock_;
  uint64_t last_wrap_ms_ = 0;
  platform::File undo_file_;
  std::atomic<bool> undo_open_{false};
  std::unique_ptr<uint8_t[]> directory_;
  std::string undo_path_;
  int32_t safe_crossings_ = 0;
  // Newest saving stamp among the spilled images: the file stays while a
  // snapshot may need one of them.
  int64_t spilled_newest_stamp_ = 0;
  std::unique_ptr<uint8_t[]> spill_buffer_;
  // Images being filled outside the lock: start << 32 | end, 0 free.
  std::atomic<uint64_t> fills_[kFillSlots] = {};
  // Claims in fills_, so an allocation with none in flight looks at none.
  std::atomic<int32_t> fills_in_flight_{0};
};

}  // namespace trelun
