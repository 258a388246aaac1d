/*
 * Takes recorded row changes back one at a time on the table that BindObject made the context's
 * current object. ReadVersion reads a row's current and saved images into requests owned by the
 * thread; UndoRow, UndoMove and UndoIndexChange then restore the row and its keys. UndoRow and
 * UndoMove use the saved image left by the thread's last such read, so that read must be of the
 * same row and come first, on the same thread.
 */
#include "server/host/transactions/host_undo_rows.h"

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/statement_rows/index_key_writer.h"
#include "server/storage/records/record_columns.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun {
namespace {

// The images of the item being undone, the session's thread's own.
thread_local RowReadRequest current_image;
// UndoRow and UndoMove take the old row from here, not from a parameter: its bytes for an update
// or a move, its version_stamp for a delete.
thread_local RowReadRequest saved_image;
// What a row moved back compacts its old block with, the thread's own.
thread_local BlockBufferPool compaction_buffers;

// An index key of the image, unless the other image gives the same key.
[[nodiscard]] int32_t KeyOfChangedImage(const CExecuteContext& context, const IndexInfo& index, RecordView image,
                                        RecordView other, bool* changed) {
  *changed = true;
  // With no other image to compare against, the key counts as changed and is undone.
  if (other.bytes == nullptr) return kOk;
  bool same = false;
  const int32_t code = SameRecordKeys(ColumnsOfObject(*context.current_object), index, image, other, &same);
  *changed = !same;
  return code;
}

}  // namespace

CUndoChain* HostUndoRows::Chain(CExecuteContext& context) {
  SessionInfo* session = context.session != nullptr ? SessionOf(context.session) : nullptr;
  return session != nullptr ? session->undo_chain : nullptr;
}

int32_t HostUndoRows::BindObject(CExecuteContext& context, int32_t object_id, bool companion) {
  ObjectInfo* object = dictionary_.FindObjectByID(object_id);
  if (object != nullptr && companion) object = object->m_pCompanion;
  // Covers an unknown id as well as an object without a companion. The context keeps the object it
  // had, so a caller must not go on after a refusal.
  if (object == nullptr) return kNullArgument;
  context.current_object = object;
  return kOk;
}

int32_t HostUndoRows::RowFile(CExecuteContext& context, ITableRowFile** file, BlockContext* block) {
  // Calling an empty std::function would throw, so an instance built without parts is refused
  // here.
  if (context.current_object == nullptr || !parts_) return kNullArgument;
  TableRowAccess access;
  if (!TableRowsOf(*context.current_object, &access)) return kUnderDevelopment;
  *file = access.rows;
  const HostDataFileParts parts = parts_();
  CachedBlockParts block_parts;
  block_parts.context = &context;
  block_parts.zone = parts.zone;
  block_parts.stamps = parts.stamps;
  block_parts.buffers = &compaction_buffers;
  *block = TableBlockContext(block_parts, access);
  return kOk;
}

int32_t HostUndoRows::ReadVersion(CExecuteContext& context, uint64_t data_id, RowVersionKind kind, uint16_t step,
                                  RecordView* image, uint64_t* read_at) {
  *image = RecordView{};
  *read_at = data_id;
  ITableRowFile* file = nullptr;
  BlockContext block;
  if (const int32_t code = RowFile(context, &file, &block); code != kOk) return code;
  const bool current = kind == RowVersionKind::kCurrent;
  // One request per kind, so reading one image leaves the other in place: UndoIndexChange compares
  // the two for the same row.
  RowReadRequest& request = current ? current_image : saved_image;
  request.data_id = static_cast<int64_t>(data_id);
  request.mode = current ? kReadNewest : kReadBeforeStatement;
  block.rows.statement_step = step;
  // The requests outlive the call. Without clearing, a read that finds no version would leave the
  // previous row's bytes here, and the null check below would take them for this row's.
  request.data = nullptr;
  request.length = 0;
  // A read that followed a moved row kept its token: this row is checked
  // against its own.
  request.check_value = 0;
  if (const int32_t code = file->ReadRecord(block, request); code != kOk) return code;
  // A row whose version is no longer there has nothing left to undo.
  if (request.data == nullptr) return kRollbackTimestampFailed;
  // A read of a moved row follows it: the request names where it was read.
  *read_at = static_cast<uint64_t>(request.data_id);
  *image = RecordView{request.data, static_cast<uint32_t>(request.length)};
  return kOk;
}

int32_t HostUndoRows::UndoRow(CExecuteContext& context, uint64_t data_id, UndoChange change, uint16_t) {
  ITableRowFile* file = nullptr;
  BlockContext block;
  if (const int32_t code = RowFile(context, &file, &block); code != kOk) return code;
  const auto id = static_cast<DataID>(data_id);
  // Undoing an insert adjusts the counters by (0, 1) and undoing a delete by (1, 0); an update
  // leaves the number of rows as it was and adjusts nothing. The counters follow only once the row
  // itself was changed, so a failed FreeData or RestoreData leaves them alone.
  switch (change) {
    case UndoChange::kInserted:
      if (const int32_t code = file->FreeData(block, id); code != kOk) return code;
      return file->AdjustObjectCounters(block, 0, 1);
    case UndoChange::kDeleted:
      // Live again as the version the transaction deleted.
      if (const int32_t code = file->RestoreData(block, id, saved_image.version_stamp); code != kOk) return code;
      return file->AdjustObjectCounters(block, 1, 0);
    case UndoChange::kUpdated: {
      // Without saved bytes there is nothing to write back, and the row is left as it is.
      if (saved_image.data == nullptr) return kNullArgument;
      const RowWrite row{id, 0, saved_image.length, saved_image.data};
      return file->UpdateData(block, row);
    }
  }
  return kBadArgument;
}

int32_t HostUndoRows::UndoMove(CExecuteContext& context, uint64_t data_id, uint64_t moved_to) {
  ITableRowFile* file = nullptr;
  BlockContext block;
  if (const int32_t code = RowFile(context, &file, &block); code != kOk) return code;
  if (saved_image.data == nullptr) return kNullArgument;
  const RowWrite row{static_cast<DataID>(data_id), 0, saved_image.length, saved_image.data};
  // The row returns to data_id with its saved image, while moved_to names the place the move had
  // put it.
  return file->TakeBackMove(block, row, static_cast<DataID>(moved_to));
}

int32_t HostUndoRows::UndoIndexChange(CExecuteContext& context, uint64_t data_id, StepKind kind,
                                      const IndexInfo& index, RecordView saved, RecordView current) {
  if (context.current_object == nullptr) return kNullArgument;
  int32_t code = kOk;
  bool changed = true;
  // Each step is reversed with the image that held its key: a key that was added is taken out
  // using the current image, a key that was removed is put in again from the saved one.
  switch (kind) {
    case StepKind::kInsertIndex:
      code = ApplyRecordKey(context, index, current, data_id, KeyOperation::kUndoInsert);
      break;
    case StepKind::kDeleteIndex:
      code = ApplyRecordKey(context, index, saved, data_id, KeyOperation::kInsert);
      break;
    // An update touches an index only where its key differs. If a key column went from 10 to 20,
    // this step takes out 20 and the kUpdateDeleteIndex step puts 10 back. If the column stayed
    // 10, both are skipped; undoing the insert anyway would take out the key the row still needs.
    case StepKind::kUpdateInsertIndex:
      code = KeyOfChangedImage(context, index, current, saved, &changed);
      if (code == kOk && changed) code = ApplyRecordKey(context, index, current, data_id, KeyOperation::kUndoInsert);
      break;
    case StepKind::kUpdateDeleteIndex:
      code = KeyOfChangedImage(context, index, saved, current, &changed);
      if (code == kOk && changed) code = ApplyRecordKey(context, index, saved, data_id, KeyOperation::kInsert);
      break;
    default:
      return kInvalidStepType;
  }
  // A key the statement's own revert took back already is gone: nothing
  // is left to undo.
  if (code == kKeyNotFound) return kOk;
  // Services are optional at this point: without them the key is still undone, but the index is
  // not noted as modified.
  if (code == kOk && context.services != nullptr && context.services->tables != nullptr) {
    context.services->tables->SetIndexModified(context, index);
  }
  return code;
}

}  // namespace trelun
