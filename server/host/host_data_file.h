#pragma once
// The row writes of one statement on a table's data file (cached or
// memory): new rows get their
// DataIDs reserved together in the blocks the statement holds, and are
// written there; changed rows are written in place or moved to a reserved
// place when their new record needs more room; deleted rows are marked;
// a failed statement's rows are taken back. Inside a transaction each
// change is recorded in the session's undo chain, so ROLLBACK finds it.
//
// The statement's block locks (its cell list, one per table) are let go
// when the statement gives up its table, and the table's row counters then
// take the statement's net change once. Changed blocks go on the session's
// change list as the file records them; the statement's end hands them on.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "core/lists/inline_array.h"
#include "server/host/cached_block_context.h"
#include "server/host/table_row_access.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/storage/tablekinds/table_kind_services.h"
#include "server/storage/transaction/bson_cell_list.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/lock_wait_services.h"

namespace trelun {

struct ObjectInfo;

struct HostDataFileParts {
  CRollbackZoneManage* zone = nullptr;
  CTimestampManage* stamps = nullptr;
  LockWaitServices waits;
};

class ServerRuntime;

// The parts of the running server.
HostDataFileParts RowWriteParts(ServerRuntime& runtime);

// The cached table file and table manager of a catalogue table; false for
// a table of another kind of file.
bool CachedTableOf(const ObjectInfo& table, CCacheTableFile** file, CTableManage** manager);

class HostDataFile final : public ITableDataFile {
 public:
  explicit HostDataFile(const HostDataFileParts& parts) : parts_(parts) {}
  ~HostDataFile() override;
  HostDataFile(const HostDataFile&) = delete;
  HostDataFile& operator=(const HostDataFile&) = delete;

  // Every operation works on the context's current table: kNullArgument
  // when it is none or its file holds no rows.
  [[nodiscard]] int32_t PlaceNewRows(CExecuteContext& context, uint8_t* table_node, uint32_t rows) override;
  [[nodiscard]] int32_t RewriteRow(CExecuteContext& context, RecordHeadRecord& head) override;
  [[nodiscard]] int32_t InsertData(CExecuteContext& context, RecordHeadRecord& head, RecordView record) override;
  [[nodiscard]] int32_t DeleteRow(CExecuteContext& context, RecordHeadRecord& head) override;
  [[nodiscard]] int32_t UpdateData(CExecuteContext& context, RecordHeadRecord& head, RecordView record) override;
  [[nodiscard]] int32_t MoveRow(CExecuteContext& context, RecordHeadRecord& head, uint64_t to,
                                RecordView record) override;
  [[nodiscard]] int32_t MoveRowBack(CExecuteContext& context, RecordHeadRecord& head, uint64_t from,
                                    RecordView record) override;
  [[nodiscard]] int32_t RemoveInsertedRow(CExecuteContext& context, RecordHeadRecord& head) override;
  [[nodiscard]] int32_t RestoreDeletedRow(CExecuteContext& context, RecordHeadRecord& head) override;
  void SetFileModified(CExecuteContext& context) override;
  // The whole table's visible rows (the range is not narrowed).
  [[nodiscard]] int32_t CountVisibleRows(CExecuteContext& context, int64_t from, int64_t to,
                                         uint64_t* rows) override;
  [[nodiscard]] int32_t ReadStoredRow(CExecuteContext& context, uint64_t data_id, RecordView* row) override;

  // Lets go of the blocks the statement holds on the current table and
  // settles its row counters: kOk, or the first failure (the rest are let
  // go all the same).
  [[nodiscard]] int32_t ReleaseTable(CExecuteContext& context);
  // The same for every table the statement wrote.
  [[nodiscard]] int32_t ReleaseAll();

 private:
  struct Table {
    TableRowAccess access;
    ITableRowFile* file = nullptr;
    const ObjectInfo* object = nullptr;
    // The last call's context, kept by value: the calls' contexts are
    // copies that do not live to the statement's end.
    CExecuteContext context;
    bool bound = false;
    CBsonCellList list;
    int64_t added = 0;
    int64_t subtracted = 0;
    // A row of the table written, moved, freed or taken back: even with
    // the counters as they were, the table's blocks changed.
    bool rows_changed = false;
    bool released = false;
    uint16_t holder = UINT16_MAX;  // the statement's entry in the table's holder table
  };

  // The statement's entry for the current table and a block context on it.
  [[nodiscard]] int32_t Bind(CExecuteContext& context, Table** table, BlockContext* block);
  BlockContext ContextOn(CExecuteContext& context, Table& table);
  class HolderScope;
  [[nodiscard]] static int32_t FindHolder(CExecuteContext& context, Table& table);
  static bool HoldsEntry(const Table& table, int64_t stamp);
  [[nodiscard]] int32_t Release(Table& table);
  // The node names the table's block list, which travels with the
  // statement's record into the redo log.
  static void NoteBlockList(const Table& table, uint8_t* table_node);
  std::vector<uint8_t> stored_row_;  // ReadStoredRow's copy
  // Inside a transaction: the change goes into the session's undo chain.
  [[nodiscard]] int32_t RecordUndo(CExecuteContext& context, const Table& table, uint64_t data_id, uint8_t change);

  HostDataFileParts parts_;
  // Each table the statement wrote, in order. The contexts point at a
  // table's holder index, so a table stays where it was made: the first
  // (most statements write one table) in the object, the others in a
  // deque made at the second (a deque takes heap room when it is made).
  Table* FindTable(const ObjectInfo* object);
  Table& AddTable(const Table& made);
  template <typename Visit>
  void ForEachTable(Visit visit);
  std::optional<Table> first_table_;
  std::optional<std::deque<Table>> more_tables_;
  std::vector<BatchRow> batch_;
  std::vector<RecordHeadRecord*> batch_heads_;
  InlineArray<uint32_t, 32> released_blocks_;  // a statement holds a few blocks of a table
  BlockBufferPool buffers_;
  // The table whose undo group is open in the chain, by object id.
  int32_t undo_group_object_ = 0;
};

}  // namespace trelun
