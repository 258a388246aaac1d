#pragma once
// What a replay of a logged statement needs of the current table's data
// file beyond the row operations: the rows must land where they landed
// when the statement first ran, so the file takes the statement's recorded
// blocks and row slots again, and a row about to change is backed up (the
// replay can then be taken back). The row operations see the context's
// replay flag (kContextReplay) while a replay runs: recovery takes back
// every logged statement, most of which a crash kept from the disk, so
// under that flag taking back a change that is not there (a row never
// written, a row already gone) is done, not a failure, and writing a row
// that is already there as the step writes it is done too.
#include <cstdint>

#include "core/common/result_codes.h"
#include "server/storage/records/record_head.h"

namespace trelun {

struct CExecuteContext;
struct IndexInfo;

class IReplayDataFile {
 public:
  virtual ~IReplayDataFile() = default;
  // Raises the current table's auto-increment counter past `last_assigned`
  // by the server's increment and offset (never lowers it).
  [[nodiscard]] virtual int32_t RaiseAutoIncrement(CExecuteContext& context, uint64_t last_assigned) = 0;
  // Takes the blocks the node's statement recorded, each at its number and
  // size, in list order: 0 or the file's failure (e.g. 1002, 1009).
  [[nodiscard]] virtual int32_t TakeRecordedBlocks(CExecuteContext& context, uint8_t* table_node) = 0;
  // Reserves an inserted row's slot under its recorded DataID (the head's
  // new length; flag bit 0: the slot was appended): 0 or the file's failure.
  [[nodiscard]] virtual int32_t ReserveRow(CExecuteContext& context, const RecordHeadRecord& head) = 0;
  // Backs the row's current version up before it changes (`deleting`: the
  // change is a delete): 0; kReadDataIdInvalid or kBackupDataDeleted when the
  // row is not there; kRowGoneAfterRestore (-1) when it is there but deleted.
  [[nodiscard]] virtual int32_t BackupRow(CExecuteContext& context, const RecordHeadRecord& head, bool deleting) = 0;
  static constexpr int32_t kRowGoneAfterRestore = -1;
  // `index` of the current table has no step in a replayed statement that
  // changed the table's rows in a way that could change its keys
  // (keys_without_steps.h): its keys may no longer be the rows'. 0, or kOutOfMemory when it cannot be kept.
  [[nodiscard]] virtual int32_t NoteKeyWithoutSteps(CExecuteContext& /*context*/, const IndexInfo& /*index*/) {
    return kOk;
  }
};

}  // namespace trelun
