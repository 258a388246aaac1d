#pragma once
// Rows placed straight through a cached table file's own row slots, as one
// finished change: the way the end-to-end fixtures, their helper programs
// and the benchmarks fill a table without going through SQL. Free of the
// test framework, so programs and benchmarks use it too.
#include <cstdint>
#include <vector>

#include "core/common/result_codes.h"
#include "core/maps/map_data_modify.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/schema/create_table.h"
#include "server/host/wiring/server_runtime.h"
#include "server/storage/cache/cache_table_file.h"
#include "server/storage/records/record_builder.h"
#include "server/storage/records/record_columns.h"
#include "server/sql/tests/support/parsed_create_table.h"
#include "server/system/execute_context.h"
#include "server/system/sessions/session_info.h"

namespace trelun::placed {

class VectorBuffers final : public IRecordBufferSource {
 public:
  int32_t GetRecordBuffer(uint32_t& size, uint8_t*& buffer) override {
    bytes_.assign(size, 0);
    buffer = bytes_.data();
    return kOk;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// One finished change of the main session over `table` in `file`: rows
// placed one by one, then Finish queues the blocks they changed.
class RowPlacer {
 public:
  RowPlacer(ServerRuntime& runtime, ObjectInfo& table, CCacheTableFile& file)
      : session_(*runtime.main_session()), file_(file) {
    session_.current_modified->Clear();
    exec_.session = &session_.transaction;
    exec_.stamp = runtime.stamps().GetTimestamp(nullptr);
    context_.rows.context = &exec_;
    context_.rows.stamps = &runtime.stamps();
    context_.rows.blocks = &file;
    context_.file = &file;
    context_.manager = static_cast<IVirtualObjectManage*>(table.m_pObjectManage);
    build_.columns = ColumnsOfObject(table);
    build_.buffers = &buffers_;
    build_.pool = &pool_;
  }
  RowPlacer(const RowPlacer&) = delete;
  RowPlacer& operator=(const RowPlacer&) = delete;

  uint32_t column_count() const { return build_.columns.columnCount; }
  const ObjectColumns& columns() const { return build_.columns; }
  // Where the index keys of placed rows go, in the same change.
  IndexFileContext key_context() const { return {exec_.session, exec_.stamp, session_.current_modified}; }

  // One row of `cells` (one per column slot; NULL cells left as they are);
  // *record stays valid until the next row.
  int32_t Place(std::vector<ValueCell>& cells, RecordDescriptor* record, DataID* data_id) {
    for (uint32_t slot = 0; slot < cells.size(); ++slot) {
      if (cells[slot].type == ValueType::Null) continue;
      if (int32_t rc = FitValueToSlot(build_, slot, cells[slot]); rc != kOk) return rc;
    }
    uint32_t length = 0;
    if (int32_t rc = builder_.RecordSizeOf(cells.data(), kHeadKindNone, &length); rc != kOk) return rc;
    *record = RecordDescriptor{};
    record->head_kind = kHeadKindNone;
    if (int32_t rc = builder_.BuildFromValues(cells.data(), length, *record); rc != kOk) return rc;
    return file_.InsertRecord(context_, record->record, static_cast<int32_t>(record->length), data_id);
  }

  // Queues the file's blocks the rows changed for writing.
  int32_t Finish() {
    CMapDataModify& modified = *session_.current_modified;
    for (uint32_t i = 0; i < modified.Count(); ++i) {
      if (modified.At(i).number == 0 || modified.At(i).file_number != file_.GetFileNumber()) continue;
      if (int32_t rc = file_.QueueBlockFlush(exec_.session, modified.At(i).number, 0); rc != kOk) return rc;
    }
    modified.Clear();
    return kOk;
  }

 private:
  SessionInfo& session_;
  CCacheTableFile& file_;
  CExecuteContext exec_;
  BlockContext context_;
  VectorBuffers buffers_;
  CTrelunBufferPool pool_;
  RecordBuildContext build_;
  CInsertRecordBuilder builder_{build_};
};

// A table made from `create` in database `database_no` as CREATE TABLE
// makes it (the first added cached files take it); *table set.
inline int32_t CreateTable(ServerRuntime& runtime, uint8_t database_no, const char* create, const char* name,
                           ObjectInfo** table) {
  *table = nullptr;
  testing::ParsedCreateTable parsed(database_no);
  if (int32_t rc = parsed.Parse(create); rc != kOk) return rc;
  AddTableCall call = parsed.call(runtime.stamps().GetTimestamp(nullptr));
  call.session = &runtime.main_session()->core;
  const SchemaServices services = runtime.schema_services();
  if (int32_t rc = ProcessAddTable(services, call); rc != kOk) return rc;
  if (int32_t rc = AddTable(services, call); rc != kOk) return rc;
  *table = runtime.dictionary().FindObject(name, database_no);
  return *table == nullptr ? kTableNotFound : kOk;
}

}  // namespace trelun::placed
