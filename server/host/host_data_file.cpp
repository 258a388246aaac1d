/*
 * Carries out a statement's row changes on cached table files and lets go of the blocks they
 * touched. A row method first calls Bind, which finds or makes the entry kept for the table, then
 * calls the table file, and only after success updates the entry's counts and, for forward changes
 * inside a transaction, logs an undo item. Places are settled before bytes are written:
 * PlaceNewRows gives new rows the data ids that InsertData requires, and RewriteRow finds where a
 * changed row will lie. Release reviews and frees a table's blocks and hands its counts to the
 * table file; the destructor does this for tables still unreleased.
 */
#include "server/host/host_data_file.h"

#include <new>

#include "core/common/result_codes.h"
#include "core/memory/unaligned.h"
#include "core/session/service_bson.h"
#include "formats/layout_field.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_lock_fields.h"
#include "server/host/server_runtime.h"
#include "server/host/transaction_control.h"
#include "server/storage/blocks/row_versions.h"
#include "server/storage/tablekinds/record_head_walk.h"
#include "server/storage/tablekinds/table_node.h"
#include "server/storage/tablekinds/undo_rows.h"
#include "server/storage/transaction/block_lock_cell.h"
#include "server/storage/transaction/table_lock.h"
#include "server/storage/transaction/undo_chain.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

// A row still waiting for a place: an insert head with no data id that is not marked skipped. Once
// PlaceNewRows has filled in the id the head no longer matches, so a second pass over the same
// node does not place the row twice.
bool IsNewRow(const RecordHeadRecord& head) {
  return head.kind == static_cast<uint8_t>(RecordHeadKind::kInsert) && head.data_id == 0 &&
         (head.flags & kRecordHeadSkipped) == 0;
}

RowWrite WriteOf(DataID id, RecordView record) {
  return RowWrite{id, 0, static_cast<int32_t>(record.length), record.bytes};
}

// A replay takes back every logged statement, most of whose changes a
// crash kept from the disk: taking back a row change the file does not
// hold (its block or slot never written, a row already live or gone) finds
// nothing to do.
bool NothingToTakeBack(const CExecuteContext& context, int32_t code) {
  // Both flags must be set. Outside a replay, or in a replay that is not taking back, the same
  // codes are real errors and reach the caller.
  constexpr uint32_t kTakingBackOnReplay = kContextReplay | kContextTakingBack;
  if ((context.flags & kTakingBackOnReplay) != kTakingBackOnReplay) return false;
  return code == kDataIdToPointerFailed || code == kInsertDataIdInvalid || code == kReadDataIdInvalid ||
         code == kUpdateDataIdInvalid || code == kDeleteDataIdInvalid;
}

// The table's holder table, which the table lock fills.
const TableTransSlot* InsertSlotsOf(const TableRowAccess& access) {
  // Null, for want of a manager or of its lock fields, means that no slot can be held; both users
  // of this function test for it.
  const TableLockFields* fields = access.manager != nullptr ? access.manager->LockFields() : nullptr;
  return fields != nullptr ? fields->m_pTransSlots : nullptr;
}

}  // namespace

HostDataFileParts RowWriteParts(ServerRuntime& runtime) {
  HostDataFileParts parts;
  parts.zone = runtime.rollback_zone();
  parts.stamps = &runtime.stamps();
  // The waits hold addresses of objects the runtime owns, not copies, so the runtime must outlive
  // whatever is built from these parts.
  parts.waits.queues = &runtime.lock_queues();
  parts.waits.table = &runtime.sessions();
  parts.waits.stop = &runtime.stop_flags();
  parts.waits.waiting_stamp = &runtime.waiting_stamp();
  return parts;
}

bool CachedTableOf(const ObjectInfo& table, CCacheTableFile** file, CTableManage** manager) {
  *file = nullptr;
  *manager = nullptr;
  auto* data_file = static_cast<IVirtualMemoryFile*>(table.m_pDataFile);
  if (data_file == nullptr || data_file->GetFileType() != kCachedTableFileKind) return false;
  *file = dynamic_cast<CCacheTableFile*>(data_file);
  *manager = dynamic_cast<CTableManage*>(static_cast<IVirtualObjectManage*>(table.m_pObjectManage));
  // Both are needed. On false one of the two may still be set, so a caller must go by the return
  // value and not by the pointers.
  return *file != nullptr && *manager != nullptr;
}

// The code is dropped here, so a caller that wants it calls ReleaseAll first; the `released` flags
// then leave this second pass nothing to do.
HostDataFile::~HostDataFile() { (void)ReleaseAll(); }  // a statement ends with its blocks let go whatever happens

// The result is built from the address of the given context and of this object's waits and
// buffers, so it is made anew for each call and not stored in the table entry.
BlockContext HostDataFile::ContextOn(CExecuteContext& context, Table& table) {
  CachedBlockParts parts;
  parts.context = &context;
  parts.zone = parts_.zone;
  parts.stamps = parts_.stamps;
  parts.waits = &parts_.waits;
  parts.buffers = &buffers_;
  return TableBlockContext(parts, table.access);
}

// Gives the entry for the context's current object, making it on first use, and a block context to
// go with it. On failure *table stays null. Clearing `released` makes a table that was already
// released live again, so that its next Release does the full work for the new changes.
int32_t HostDataFile::Bind(CExecuteContext& context, Table** table, BlockContext* block) {
  *table = nullptr;
  const ObjectInfo* object = context.current_object;
  if (object == nullptr) return kNullArgument;
  if (Table* known = FindTable(object); known != nullptr) {
    // The saved copy is refreshed on each call because ReleaseAll gets no context of its own and
    // works from this one.
    known->context = context;
    *table = known;
  } else {
    Table made;
    // The checks come before AddTable, so a failure here leaves no half-made entry behind for
    // Release to find.
    if (!TableRowsOf(*object, &made.access) || context.arena == nullptr) return kNullArgument;
    made.file = made.access.rows;
    made.object = object;
    made.context = context;
    made.bound = true;
    // The list is built on the context's arena, which therefore has to last until the table has
    // been released.
    made.list = CBsonCellList(context.arena);
    *table = &AddTable(made);
  }
  (*table)->released = false;
  *block = ContextOn(context, **table);
  return kOk;
}

// The insert slot of a table is the statement's entry in the table's
// holder table, which the table lock gave it: the blocks it fills are
// noted there. The context names it while a call places rows, and names
// what it named before once the call is over.
class HostDataFile::HolderScope {
 public:
  explicit HolderScope(CExecuteContext& context) : context_(context), kept_(context.holder_cache) {}
  // Runs on every way out, so the old pointer also comes back when FindHolder or the table file
  // fails halfway.
  ~HolderScope() { context_.holder_cache = kept_; }
  HolderScope(const HolderScope&) = delete;
  HolderScope& operator=(const HolderScope&) = delete;

 private:
  CExecuteContext& context_;
  uint16_t* kept_;
};

int32_t HostDataFile::FindHolder(CExecuteContext& context, Table& table) {
  // The range test must come first, because HoldsEntry uses the holder as an index. A remembered
  // slot is kept only while its transaction id equals the context's stamp: with slot 3 remembered
  // and stamp 70, a 70 in slot 3 skips the scan, while an 82 there starts it again from slot 0.
  if (table.holder >= kTableTransSlotCount || !HoldsEntry(table, context.stamp)) {
    table.holder = kTableTransSlotCount;
    const TableTransSlot* slots = InsertSlotsOf(table.access);
    for (uint16_t i = 0; slots != nullptr && i < kTableTransSlotCount; ++i) {
      if (slots[i].m_nTransactionId == context.stamp) {
        table.holder = i;
        break;
      }
    }
  }
  // A holder still equal to the slot count means that no slot carries the stamp, and the call
  // fails before any row is given a place.
  if (table.holder >= kTableTransSlotCount) return kEntryDoesNotBelongTransaction;
  // The context gets the address of the entry's own field, not a copy of the number. HolderScope
  // must already be open at this point, or the pointer would stay in the context after the call.
  context.holder_cache = &table.holder;
  return kOk;
}

bool HostDataFile::HoldsEntry(const Table& table, int64_t stamp) {
  const TableTransSlot* slots = InsertSlotsOf(table.access);
  return slots != nullptr && stamp != 0 && slots[table.holder].m_nTransactionId == stamp;
}

int32_t HostDataFile::RecordUndo(CExecuteContext& context, const Table& table, uint64_t data_id, uint8_t change) {
  SessionInfo* session = context.session != nullptr ? SessionOf(context.session) : nullptr;
  // Without a session or an open transaction nothing is logged, and the row change still succeeds.
  if (session == nullptr || !TransactionControl::InTransaction(*session)) return kOk;
  if (session->undo_chain == nullptr) return kNullArgument;
  CUndoChain& chain = *session->undo_chain;
  const int32_t object_id = table.object->m_nObjectID;
  // Items are grouped by object, and a new group opens only when the object differs from the one
  // logged last. Changes to objects 5, 5, 9 and 5, in that order, open three groups.
  if (undo_group_object_ != object_id) {
    if (const int32_t code = chain.BeginGroup(object_id, table.access.object_kind, session->savepoint_sequence);
        code != kOk) {
      return code;
    }
    // Set only after BeginGroup has succeeded, so a failed group is tried again at the next
    // change.
    undo_group_object_ = object_id;
  }
  return chain.AddItem(static_cast<int64_t>(data_id), change, 0, 0);
}

int32_t HostDataFile::PlaceNewRows(CExecuteContext& context, uint8_t* table_node, uint32_t rows) {
  Table* table = nullptr;
  BlockContext block;
  if (const int32_t code = Bind(context, &table, &block); code != kOk) return code;
  const HolderScope holder(context);
  if (const int32_t code = FindHolder(context, *table); code != kOk) return code;
  // The two lists run in step: batch_[i] holds the length and later the id of the row whose head
  // is batch_heads_[i]. Both must be pushed together.
  batch_.clear();
  batch_heads_.clear();
  batch_.reserve(rows);
  batch_heads_.reserve(rows);
  const int32_t walked = ForEachRecordHead(context, table_node, [&](RecordHeadRecord& head, uint32_t) {
    if (!IsNewRow(head)) return kOk;
    // Batch lengths are signed 32-bit, so a length of zero or above INT32_MAX fails the call. This
    // happens during the walk, before any space has been allocated.
    if (head.new_length == 0 || head.new_length > static_cast<uint32_t>(INT32_MAX)) return kInvalidData;
    batch_.push_back(BatchRow{static_cast<int32_t>(head.new_length), 0});
    batch_heads_.push_back(&head);
    return kOk;
  });
  if (walked != kOk) return walked;
  if (batch_.empty()) return kOk;
  if (const int32_t code =
          table->file->AllocRecordBatch(block, &table->list, batch_.data(), static_cast<int32_t>(batch_.size()));
      code != kOk) {
    return code;
  }
  // Ids are written back only once the whole batch has been placed. After a failed allocation the
  // heads keep id zero, and IsNewRow still accepts them.
  for (size_t i = 0; i < batch_.size(); ++i) batch_heads_[i]->data_id = batch_[i].id;
  NoteBlockList(*table, table_node);
  return kOk;
}

int32_t HostDataFile::InsertData(CExecuteContext& context, RecordHeadRecord& head, RecordView record) {
  Table* table = nullptr;
  BlockContext block;
  if (const int32_t code = Bind(context, &table, &block); code != kOk) return code;
  if (record.bytes == nullptr || head.data_id == 0) return kNullArgument;
  // A row the statement's revert puts back where it was deleted is no new row.
  const bool restoring = head.kind == static_cast<uint8_t>(RecordHeadKind::kDelete);
  // The write comes before the count and the undo item, so a failure touches neither. A change
  // that a replay finds missing returns kOk and leaves them alone too.
  if (const int32_t code = table->file->InsertData(block, WriteOf(head.data_id, record), true); code != kOk) {
    return NothingToTakeBack(context, code) ? kOk : code;
  }
  table->rows_changed = true;
  // Putting a deleted row back cancels the count DeleteRow made and logs no undo. One delete and
  // its restore leave `subtracted` at 0; counted as an insert, they would leave 1 added and 1
  // subtracted.
  if (restoring) {
    --table->subtracted;
    return kOk;
  }
  ++table->added;
  return RecordUndo(context, *table, head.data_id, static_cast<uint8_t>(UndoChange::kInserted));
}

// Finds a place for the row's new length but writes no record. The place goes into head.moved_to,
// while the changed mark and the undo item are left to UpdateData or MoveRow.
int32_t HostDataFile::RewriteRow(CExecuteContext& context, RecordHeadRecord& head) {
  Table* table = nullptr;
  BlockContext block;
  if (const int32_t code = Bind(context, &table, &block); code != kOk) return code;
  if (head.new_length == 0 || head.new_length > static_cast<uint32_t>(INT32_MAX)) return kInvalidData;
  const HolderScope holder(context);
  if (const int32_t code = FindHolder(context, *table); code != kOk) return code;
  DataID moved_to = 0;
  if (const int32_t code = table->file->BindUpdateDataID(block, &table->list, static_cast<int32_t>(head.new_length),
                                                         head.data_id, &moved_to);
      code != kOk) {
    return code;
  }
  head.moved_to = moved_to;
  NoteBlockList(*table, context.table_node);
  return kOk;
}

// The node holds a copy of the list's head and count, so this has to follow each call that may add
// blocks to the list, or the node would show the old state.
void HostDataFile::NoteBlockList(const Table& table, uint8_t* table_node) {
  if (table_node == nullptr) return;
  TableNodeHead* node = AsTableNode(table_node);
  node->block_list_head = table.list.head();
  node->block_list_count = static_cast<uint32_t>(table.list.count());
}

int32_t HostDataFile::UpdateData(CExecuteContext& context, RecordHeadRecord& head, RecordView record) {
  Table* table = nullptr;
  BlockContext block;
  if (const int32_t code = Bind(context, &table, &block); code != kOk) return code;
  if (record.bytes == nullptr || head.data_id == 0) return kNullArgument;
  if (const int32_t code = table->file->UpdateData(block, WriteOf(head.data_id, record)); code != kOk) {
    return NothingToTakeBack(context, code) ? kOk : code;
  }
  table->rows_changed = true;
  return RecordUndo(context, *table, head.data_id, static_cast<uint8_t>(UndoChange::kUpdated));
}

int32_t HostDataFile::MoveRow(CExecuteContext& context, RecordHeadRecord& head, uint64_t to, RecordView record) {
  Table* table = nullptr;
  BlockContext block;
  if (const int32_t code = Bind(context, &table, &block); code != kOk) return code;
  if (record.bytes == nullptr || head.data_id == 0 || to == 0) return kNullArgument;
  // No code is forgiven here, not even on a replay, because this is the forward move; MoveRowBack
  // is the one that may find nothing to do.
  if (const int32_t code = table->file->MoveData(block, WriteOf(to, record), head.data_id); code != kOk) return code;
  table->rows_changed = true;
  // The item is logged as an update under the id the row moved from; `to` is not recorded in it.
  return RecordUndo(context, *table, head.data_id, static_cast<uint8_t>(UndoChange::kUpdated));
}

// Reverses MoveRow: head.data_id is the place the record returns to, and `from` the place it had
// moved to. Nothing is logged, and no count changes, since a move leaves the number of rows as it
// was.
int32_t HostDataFile::MoveRowBack(CExecuteContext& context, RecordHeadRecord& head, uint64_t from,
                                  RecordView record) {
  Table* table = nullptr;
  BlockContext block;
  if (const int32_t code = Bind(context, &table, &block); code != kOk) return code;
  if (record.bytes == nullptr || head.data_id == 0 || from == 0) return kNullArgument;
  if (const int32_t code = table->file->TakeBackMove(block, WriteOf(head.data_id, record), from); code != kOk) {
    return NothingToTakeBack(context, code) ? kOk : code;
  }
  table->rows_changed = true;
  return kOk;
}

int32_t HostDataFile::DeleteRow(CExecuteContext& context, RecordHeadRecord& head) {
  Table* table = nullptr;
  BlockContext block;
  if (const int32_t code = Bind(context, &table, &block); code != kOk) return code;
  if (head.data_id == 0) return kNullArgument;
  if (const int32_t code = table->file->DeleteData(block, head.data_id); code != kOk) return code;
  table->rows_changed = true;
  ++table->subtracted;
  return RecordUndo(context, *table, head.data_id, static_cast<uint8_t>(UndoChange::kDeleted));
}

// An empty *row together with kOk means that the slot holds no row of its own, so a caller has to
// look at the bytes as well as the code.
int32_t HostDataFile::ReadStoredRow(CExecuteContext& context, uint64_t data_id, RecordView* row) {
  *row = RecordView{};
  Table* table = nullptr;
  BlockContext block;
  if (const int32_t code = Bind(context, &table, &block); code != kOk) return code;
  RowReadRequest request;
  request.data_id = static_cast<int64_t>(data_id);
  request.mode = kReadNewest;
  if (const int32_t code = table->file->ReadRecord(block, request); code != kOk) {
    // A block or slot the file never held keeps no row.
    return NothingToTakeBack(context, code) ? kOk : code;
  }
  // A row that moved away lies elsewhere: the slot holds none of its own.
  if (request.data == nullptr || request.length <= 0 || request.data_id != static_cast<int64_t>(data_id)) return kOk;
  // The bytes are copied into a member, so the view does not depend on the block that was read. It
  // is good only until the next ReadStoredRow on this object, which overwrites the same buffer.
  try {
    stored_row_.assign(request.data, request.data + request.length);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  *row = RecordView{stored_row_.data(), static_cast<uint32_t>(stored_row_.size())};
  return kOk;
}

int32_t HostDataFile::RemoveInsertedRow(CExecuteContext& context, RecordHeadRecord& head) {
  Table* table = nullptr;
  BlockContext block;
  if (const int32_t code = Bind(context, &table, &block); code != kOk) return code;
  // A zero id means that the insert never got a place, so there is nothing to remove. That is
  // success here, while InsertData treats the same id as an error.
  if (head.data_id == 0) return kOk;
  if (const int32_t code = table->file->FreeData(block, head.data_id); code != kOk) {
    return NothingToTakeBack(context, code) ? kOk : code;
  }
  table->rows_changed = true;
  // Takes back the count made by InsertData: five rows inserted and then removed leave `added`
  // where it began. The table still counts as changed.
  --table->added;
  return kOk;
}

int32_t HostDataFile::RestoreDeletedRow(CExecuteContext& context, RecordHeadRecord& head) {
  Table* table = nullptr;
  BlockContext block;
  if (const int32_t code = Bind(context, &table, &block); code != kOk) return code;
  if (head.data_id == 0) return kOk;
  // Needs only the id and the stamp, not the record's bytes, unlike the restore that goes through
  // InsertData.
  if (const int32_t code = table->file->RestoreData(block, head.data_id, context.stamp); code != kOk) {
    return NothingToTakeBack(context, code) ? kOk : code;
  }
  table->rows_changed = true;
  --table->subtracted;
  return kOk;
}

void HostDataFile::SetFileModified(CExecuteContext& context) {
  Table* table = nullptr;
  BlockContext block;
  // There is no code to return, so when Bind fails the file is simply left unmarked.
  if (Bind(context, &table, &block) != kOk) return;
  StorageCallContext call;
  call.stamp = context.stamp;
  call.session = context.session != nullptr ? context.session->core : nullptr;
  call.buffer = context.arena;
  static_cast<IVirtualMemoryFile*>(table->object->m_pDataFile)->SetFileModified(call);
}

int32_t HostDataFile::CountVisibleRows(CExecuteContext& context, int64_t, int64_t, uint64_t* rows) {
  Table* table = nullptr;
  BlockContext block;
  if (const int32_t code = Bind(context, &table, &block); code != kOk) return code;
  // The file's count is added to *rows and does not replace it: 40 already there and 2 counted
  // give 42. A failure leaves *rows alone. The two unnamed arguments play no part.
  int64_t count = 0;
  if (const int32_t code = table->file->CountTableRecords(block, &count); code != kOk) return code;
  *rows += static_cast<uint64_t>(count);
  return kOk;
}

int32_t HostDataFile::Release(Table& table) {
  if (table.released || !table.bound) return kOk;
  // Set before the work, so a Release that fails is not repeated by the destructor; only a new
  // Bind opens the table again.
  table.released = true;
  // The saved context may carry a holder pointer from the call it was copied in, and that pointer
  // must not be followed now.
  table.context.holder_cache = nullptr;
  BlockContext block = ContextOn(table.context, table);
  int32_t result = kOk;
  // A block taken from a recycle chain whose compaction would give much
  // back goes to the tail of the free-space chain.
  if (const int32_t code = table.file->ReviewTouchedBlocks(block, &table.list); code != kOk) result = code;
  // The cells are gathered first: letting go of a block looks its cell up,
  // which moves the list's cursor.
  released_blocks_.Clear();
  table.list.MoveFirst();
  for (uint8_t* cell = table.list.cursor(); cell != nullptr; cell = table.list.cursor()) {
    const uint32_t number = LoadUnaligned<uint32_t>(cell, kCellKeyOffset);
    // Cells with key zero or already flagged as released are passed over. When the number cannot
    // be stored, gathering stops, and the loop below works on the blocks gathered so far.
    if (number != 0 && LAYOUT_LOAD(cell, BlockLockCell, released_flag) == 0 && !released_blocks_.PushBack(number)) {
      result = kOutOfMemory;
      break;
    }
    if (const int32_t code = table.list.MoveNext(); code != kOk) {
      result = code;
      break;
    }
  }
  for (size_t i = 0; i < released_blocks_.size(); ++i) {
    const int32_t code = table.file->ReleaseStatementBlock(block, &table.list, released_blocks_[i]);
    // An error does not end the loop, so the remaining blocks are still let go; the first code is
    // the one reported.
    if (code != kOk && result == kOk) result = code;
  }
  // The two counts are passed separately and not netted, so three inserts and three deletes arrive
  // as 3 and 3. NoteRowsChanged serves the case where rows changed but both counts are zero, such
  // as a statement that only updates.
  if (table.added != 0 || table.subtracted != 0) {
    const int32_t code = table.file->AdjustObjectCounters(block, table.added, table.subtracted);
    if (code != kOk && result == kOk) result = code;
  } else if (table.rows_changed) {
    if (const int32_t code = table.file->NoteRowsChanged(block); code != kOk && result == kOk) result = code;
  }
  // Cleared so that a table bound again after this starts from zero and does not report the same
  // rows twice.
  table.added = 0;
  table.subtracted = 0;
  table.rows_changed = false;
  return result;
}

// Calls visit(table) for each table in order while it answers true.
template <typename Visit>
void HostDataFile::ForEachTable(Visit visit) {
  if (!first_table_ || !visit(*first_table_) || !more_tables_) return;
  for (Table& table : *more_tables_) {
    if (!visit(table)) return;
  }
}

HostDataFile::Table* HostDataFile::FindTable(const ObjectInfo* object) {
  Table* found = nullptr;
  ForEachTable([&](Table& table) {
    // Tables are matched by the address of their ObjectInfo, not by object id. Returning false on
    // a match ends the walk.
    if (table.object == object) found = &table;
    return found == nullptr;
  });
  return found;
}

HostDataFile::Table& HostDataFile::AddTable(const Table& made) {
  // The first table has a place of its own, and the container for others is created only when a
  // second one arrives, so a statement on one table never creates it.
  if (!first_table_) return first_table_.emplace(made);
  if (!more_tables_) more_tables_.emplace();
  return more_tables_->emplace_back(made);
}

int32_t HostDataFile::ReleaseTable(CExecuteContext& context) {
  Table* table = context.current_object != nullptr ? FindTable(context.current_object) : nullptr;
  // A table this object never bound has nothing to let go, which counts as success.
  return table != nullptr ? Release(*table) : kOk;
}

int32_t HostDataFile::ReleaseAll() {
  int32_t result = kOk;
  ForEachTable([&](Table& table) {
    const int32_t code = Release(table);
    if (code != kOk && result == kOk) result = code;
    // True whatever the code, so a failure in one table does not keep the others from being
    // released.
    return true;
  });
  return result;
}

}  // namespace trelun
