#pragma once
// Row versions in a row block: the slot holds the newest image of its row
// and links the older ones, saved in the rollback zone. These operations
// save the current image before a change (DataBackup), choose the version a
// reader sees (GetVarData, GetBlockRollBackData), put an image back when a
// statement is rolled back (UpdateRollBack), and remove the changes of
// unfinished transactions from a block (ClearBlockData). They work on a
// block image whose sound extent the caller vouches for.
#include <cstddef>
#include <cstdint>

#include "formats/row_block.h"
#include "formats/system_data_id.h"
#include "server/storage/transaction/rollback_reader.h"

namespace trelun {

class CRollbackZoneManage;
class CTimestampManage;
struct CExecuteContext;

// The data file's lookup of the block a migrated row moved to.
class RowBlockFinder {
 public:
  virtual ~RowBlockFinder() = default;
  // The block image holding `id` and its extent, or null.
  virtual uint8_t* FindBlock(DataID id, size_t* extent) = 0;
};

// What the operations need of the statement and the system.
struct RowVersionContext {
  CExecuteContext* context = nullptr;
  CRollbackZoneManage* zone = nullptr;
  CTimestampManage* stamps = nullptr;
  uint16_t statement_step = 0;
  // Bit 3: the caller knows the row may be gone; no log, 1030 for a
  // deleted row.
  uint32_t flags = 0;
  // The statement saves images without their bytes (its head's flag).
  bool save_without_data = false;
  RowBlockFinder* blocks = nullptr;
};

inline constexpr uint32_t kRowQuietFlag = 1u << 3;

// kReadBeforeStatement: the row as it was before statement
// `statement_step` of the context's own transaction first changed it (the
// image a rollback to that statement or an earlier savepoint puts back).
enum RowReadMode : uint8_t {
  kReadSnapshot = 0,
  kReadNewest = 1,
  kReadPrevious = 2,
  kReadBeforeTransaction = 3,
  kReadBeforeStatement = 4,
};
enum RowResultKind : uint8_t { kResultNone = 0, kResultBlock = 1, kResultZone = 2, kResultBeforeTransaction = 3 };

// One read of a row version, or the old-image holder of DataBackup.
struct RowReadRequest {
  int64_t data_id = 0;
  int64_t returned_id = 0;     // out: the DataID or rollback id whose bytes are returned
  uint8_t mode = kReadSnapshot;
  uint8_t want_copy = 0;       // DataBackup: copy the old bytes into the private buffer
  uint8_t result_kind = kResultNone;
  int16_t check_value = 0;     // 0 any
  int32_t length = 0;
  const uint8_t* data = nullptr;  // null: no row
  int64_t version_stamp = 0;
  // out (kReadSnapshot): the DataID the version returned was written
  // under, where the row lay then (a row that moved keeps its older
  // versions); 0 when not known.
  int64_t version_row = 0;
  RollbackReader reader;       // the private buffer and the zone's scratch
};

// The row bytes of a saved image (its RowVersionHeader, then the bytes):
// false when the header does not account for them.
bool SplitImage(const uint8_t* data, int32_t length, const uint8_t** row, int32_t* row_length);

// Whether the statement sees a version written by `stamp`: its own
// transaction's always, others' by the snapshot.
bool StampVisible(RowVersionContext& rv, int64_t stamp);

// 0; -3 (migrated, or the block is under a merge lock after the copy);
// -1 (deleted); 1030; 36 (the zone cannot take the image; the slot is left
// as it was); 3; 25.
[[nodiscard]] int32_t DataBackup(RowVersionContext& rv, uint8_t* block, size_t extent, DataID id,
                                 RowReadRequest* request);

// The version of the row in `slot` (a copy the caller re-validates) that
// the request's mode selects. 0, 1157, 25, or a rollback-zone code.
[[nodiscard]] int32_t GetVarData(RowVersionContext& rv, const RecordSlot& slot, RowReadRequest& request,
                                 const uint8_t* block, uint8_t* state, int64_t* stamp, int32_t* piece);

// The version ClearBlockData restores: 0, 1 (nothing to return), 1030, 1016.
[[nodiscard]] int32_t GetBlockRollBackData(RowVersionContext& rv, const uint8_t* block, size_t extent,
                                           RowReadRequest& request, int32_t* length, const uint8_t** data);

// Puts back the version saved before statement step `step`. 0, -3, 1035,
// 1010 (the row's pieces cannot hold the image; nothing changed), or a
// rollback-zone code.
[[nodiscard]] int32_t UpdateRollBack(RowVersionContext& rv, uint8_t* block, size_t extent, RowReadRequest& request,
                                     int64_t restore_stamp, uint16_t step);

// Removes the changes of unfinished transactions from the block.
void ClearBlockData(RowVersionContext& rv, uint8_t* block, size_t extent);

}  // namespace trelun
