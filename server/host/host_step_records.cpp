#include "server/host/host_step_records.h"

#include <array>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/host/saved_value_loader.h"
#include "server/storage/tablekinds/record_builder_seams.h"
#include "server/storage/tablekinds/record_columns.h"
#include "server/storage/tablekinds/table_node.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// A table has at most 255 column slots and the extra JSON column.
constexpr size_t kMaxSlots = 256;

// The loaded cells, released on every path (a loaded cell owns nothing
// today; a later value type that does must not leak).
struct SlotCells {
  ~SlotCells() {
    for (ValueCell& cell : cells) cell.ReleaseBuffer();
  }
  std::array<ValueCell, kMaxSlots> cells{};
};

}  // namespace

int32_t BuildRecordFromSavedValues(const CExecuteContext& context, const ObjectColumns& columns, uint32_t field_count,
                                   uint8_t head_kind, const RecordHeadRecord& head, IRecordBufferSource& buffers,
                                   RecordView* record) {
  if (record == nullptr) return kNullArgument;
  *record = RecordView{};
  const uint32_t slots = columns.columnCount;
  if (slots == 0 || slots > kMaxSlots || head.new_length == 0) return kInvalidData;
  SlotCells loaded;
  const bool json_slot = slots > field_count;
  if (const int32_t code = LoadRowValues(context, head.saved_values, loaded.cells.data(), slots, json_slot);
      code != kOk) {
    return code;
  }
  RecordBuildContext build;
  build.columns = columns;
  build.buffers = &buffers;
  RecordDescriptor out;
  out.head_kind = head_kind;
  if (const int32_t code = CInsertRecordBuilder(build).BuildFromValues(loaded.cells.data(), head.new_length, out);
      code != kOk) {
    return code;
  }
  *record = RecordView{out.record, out.length};
  return kOk;
}

int32_t HostStepRecords::BuildInsertedRecord(CExecuteContext& context, uint8_t* table_node, RecordHeadRecord& head,
                                             RecordView* record) {
  if (table_node == nullptr || context.current_object == nullptr || context.arena == nullptr) return kNullArgument;
  const ObjectInfo& table = *context.current_object;
  ArenaRecordBuffers buffers(*context.arena);
  return BuildRecordFromSavedValues(context, ColumnsOfObject(table), table.m_nFieldNum,
                                    AsTableNode(table_node)->head_kind, head, buffers, record);
}

int32_t HostStepRecords::BuildUpdatedRecord(CExecuteContext&, uint8_t*, RecordHeadRecord&, RecordView*) {
  return kUnderDevelopment;
}

}  // namespace trelun
