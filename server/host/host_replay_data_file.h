#pragma once
// The replay side of a table's data file (cached or memory): a logged statement applied
// again at start-up puts its rows where they were the first time. The
// blocks its record names (the block-lock cells the statement kept) are
// taken again, each at its number and size (appended when the crash kept
// it from the disk), the slots of its inserted rows are taken up again
// under their DataIDs, and the table's auto-increment counter is brought
// past the values the statement assigned.
//
// Each row taken up again tells the starter the start goes on. A kill
// test makes that slow by state: with TRELUN_TEST_SLOW_REPLAY_ROW_MS, a
// count of milliseconds, each inserted row taken up again waits that long,
// so one statement's replay can outlast a starter's bound.
#include <cstdint>

#include "server/host/host_data_file.h"
#include "server/storage/tablekinds/replay_data_file.h"

namespace trelun {

inline constexpr const char* kSlowReplayRowVariable = "TRELUN_TEST_SLOW_REPLAY_ROW_MS";

class KeysWithoutSteps;
struct SystemFileHeader;

class HostReplayDataFile final : public IReplayDataFile {
 public:
  // `header`: the system file's (the auto-increment step and offset), or
  // null for step 1 and offset 0; `keys`: where the keys a replayed
  // statement has no steps for are kept (null: nowhere).
  HostReplayDataFile(const HostDataFileParts& parts, const SystemFileHeader* header,
                     KeysWithoutSteps* keys = nullptr)
      : parts_(parts), header_(header), keys_(keys) {}

  [[nodiscard]] int32_t RaiseAutoIncrement(CExecuteContext& context, uint64_t last_assigned) override;
  // kBadArgument for a list the node names that its record does not hold.
  [[nodiscard]] int32_t TakeRecordedBlocks(CExecuteContext& context, uint8_t* table_node) override;
  [[nodiscard]] int32_t ReserveRow(CExecuteContext& context, const RecordHeadRecord& head) override;
  // The file keeps a changed row's former version itself (the
  // change's own rollback entry): nothing to copy, and a missing row shows
  // when its step runs. kOk.
  [[nodiscard]] int32_t BackupRow(CExecuteContext& context, const RecordHeadRecord& head, bool deleting) override;
  [[nodiscard]] int32_t NoteKeyWithoutSteps(CExecuteContext& context, const IndexInfo& index) override;

 private:
  // The current table's file, manager and a block context on them.
  [[nodiscard]] int32_t Bind(CExecuteContext& context, ITableRowFile** file, BlockContext* block);

  HostDataFileParts parts_;
  const SystemFileHeader* header_;
  KeysWithoutSteps* keys_;
  BlockBufferPool buffers_;
};

}  // namespace trelun
