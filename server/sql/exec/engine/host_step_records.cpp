/*
 * Turns the values saved with a collected row into the bytes of its new record. Both public
 * methods go through BuildStepRecord, which checks the context and hands its current table and
 * arena to one of two build functions. Each of those loads the saved chain into a SavedRow on the
 * stack through LoadSavedRow, then has a record builder write the record. The update path also
 * needs the old image and the flags telling which slots were saved.
 */
#include "server/sql/exec/engine/host_step_records.h"

#include <array>
#include <cstring>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/sql/statement_rows/saved_value_loader.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/storage/records/record_builder_seams.h"
#include "server/storage/records/record_columns.h"
#include "server/sql/statement_rows/table_node.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// A table has at most 255 column slots and the extra JSON column.
constexpr size_t kMaxSlots = 256;

// The loaded cells, released on every path (a loaded cell owns nothing
// today; a later value type that does must not leak). Only the table's
// slots are cleared and released: a row is built per inserted or updated
// row, and clearing all 256 cells cost more than building the record.
struct SlotCells {
  ~SlotCells() {
    // Until Clear runs, used is 0, so a LoadSavedRow that returns early releases nothing and never
    // touches cells that were not zeroed.
    for (uint32_t k = 0; k < used; ++k) cells[k].ReleaseBuffer();
  }
  void Clear(uint32_t slots) {
    std::memset(static_cast<void*>(cells.data()), 0, sizeof(ValueCell) * slots);
    used = slots;
  }
  std::array<ValueCell, kMaxSlots> cells;
  uint32_t used = 0;
};

}  // namespace

namespace {

// The row's saved values loaded, and the builder context of the table.
struct SavedRow {
  SlotCells loaded;
  bool linked[kMaxSlots] = {};
  RecordBuildContext build;
};

[[nodiscard]] int32_t LoadSavedRow(const CExecuteContext& context, const ObjectColumns& columns, uint32_t field_count,
                                   const RecordHeadRecord& head, IRecordBufferSource& buffers, bool updated,
                                   SavedRow& row) {
  const uint32_t slots = columns.columnCount;
  // This must come before Clear, which has no bound check and would write past the array for more
  // than 256 slots. A table of 256 slots still passes, 257 gives kInvalidData, and so does a head
  // whose new length is 0.
  if (slots == 0 || slots > kMaxSlots || head.new_length == 0) return kInvalidData;
  row.loaded.Clear(slots);
  // With field_count 5 and 6 slots, the slot at index 5 is the JSON column; with 5 slots there is
  // none.
  const bool json_slot = slots > field_count;
  if (const int32_t code = LoadRowValues(context, head.saved_values, row.loaded.cells.data(), slots, json_slot,
                                         updated ? row.linked : nullptr);
      code != kOk) {
    return code;
  }
  row.build.columns = columns;
  row.build.buffers = &buffers;
  return kOk;
}

}  // namespace

int32_t BuildRecordFromSavedValues(const CExecuteContext& context, const ObjectColumns& columns, uint32_t field_count,
                                   uint8_t head_kind, const RecordHeadRecord& head, IRecordBufferSource& buffers,
                                   RecordView* record) {
  // Once this check has passed the view is emptied, so a caller sees an empty record after a later
  // failure and not a stale one.
  if (record == nullptr) return kNullArgument;
  *record = RecordView{};
  SavedRow row;
  if (const int32_t code = LoadSavedRow(context, columns, field_count, head, buffers, false, row); code != kOk) {
    return code;
  }
  RecordDescriptor out;
  out.head_kind = head_kind;
  if (const int32_t code = CInsertRecordBuilder(row.build).BuildFromValues(row.loaded.cells.data(), head.new_length, out);
      code != kOk) {
    return code;
  }
  *record = RecordView{out.record, out.length};
  return kOk;
}

int32_t BuildUpdatedFromSavedValues(const CExecuteContext& context, const ObjectColumns& columns, uint32_t field_count,
                                    uint8_t head_kind, RecordHeadRecord& head, IRecordBufferSource& buffers,
                                    RecordView* record) {
  if (record == nullptr) return kNullArgument;
  *record = RecordView{};
  // The old image is resolved and checked before any value is loaded, since without it there is
  // nothing to apply the changed slots to.
  const RecordView previous{ArenaItemSized(context, head.old_image, head.old_length), head.old_length};
  if (previous.bytes == nullptr || previous.length == 0) return kNullArgument;
  SavedRow row;
  if (const int32_t code = LoadSavedRow(context, columns, field_count, head, buffers, true, row); code != kOk) {
    return code;
  }
  RecordDescriptor out;
  out.head_kind = head_kind;
  // The linked flags part a slot whose value was saved from one that Clear merely zeroed; without
  // them the builder could not tell which columns keep their old value.
  if (const int32_t code =
          CRecordBuilder(row.build).BuildUpdatedRecord(head, row.loaded.cells.data(), row.linked, previous, out);
      code != kOk) {
    return code;
  }
  *record = RecordView{out.record, out.length};
  return kOk;
}

namespace {

using SavedRecordBuild = int32_t (*)(const CExecuteContext&, const ObjectColumns&, uint32_t, uint8_t,
                                     RecordHeadRecord&, IRecordBufferSource&, RecordView*);

// The row's record by `build` over the context's current table.
int32_t BuildStepRecord(CExecuteContext& context, uint8_t* table_node, RecordHeadRecord& head, RecordView* record,
                        SavedRecordBuild build) {
  if (table_node == nullptr || context.current_object == nullptr || context.arena == nullptr) return kNullArgument;
  const ObjectInfo& table = *context.current_object;
  // This source is gone when the function returns, while the caller still reads the view in
  // record, so the record's bytes must belong to the arena and not to this object.
  ArenaRecordBuffers buffers(*context.arena);
  return build(context, ColumnsOfObject(table), table.m_nFieldNum, AsTableNode(table_node)->head_kind, head, buffers,
               record);
}

// BuildRecordFromSavedValues takes a const head, so its address does not fit SavedRecordBuild;
// this wrapper gives it the matching signature.
int32_t BuildInserted(const CExecuteContext& context, const ObjectColumns& columns, uint32_t field_count,
                      uint8_t head_kind, RecordHeadRecord& head, IRecordBufferSource& buffers, RecordView* record) {
  return BuildRecordFromSavedValues(context, columns, field_count, head_kind, head, buffers, record);
}

}  // namespace

int32_t HostStepRecords::BuildInsertedRecord(CExecuteContext& context, uint8_t* table_node, RecordHeadRecord& head,
                                             RecordView* record) {
  return BuildStepRecord(context, table_node, head, record, &BuildInserted);
}

int32_t HostStepRecords::BuildUpdatedRecord(CExecuteContext& context, uint8_t* table_node, RecordHeadRecord& head,
                                            RecordView* record) {
  return BuildStepRecord(context, table_node, head, record, &BuildUpdatedFromSavedValues);
}

}  // namespace trelun
