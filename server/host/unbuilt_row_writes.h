#pragma once
// The row writes of a cached table, not built yet: every operation answers
// kUnderDevelopment before it changes anything, so INSERT, UPDATE and
// DELETE on such a table end with that answer and leave the table as it
// was, rather than failing on a missing file.
#include <cstdint>

#include "core/common/result_codes.h"
#include "server/storage/tablekinds/table_kind_services.h"

namespace trelun {

class UnbuiltRowWrites final : public ITableDataFile {
 public:
  int32_t PlaceNewRows(CExecuteContext&, uint8_t*, uint32_t) override { return kUnbuilt; }
  int32_t RewriteRow(CExecuteContext&, RecordHeadRecord&) override { return kUnbuilt; }
  int32_t InsertData(CExecuteContext&, RecordHeadRecord&, RecordView) override { return kUnbuilt; }
  int32_t DeleteRow(CExecuteContext&, RecordHeadRecord&) override { return kUnbuilt; }
  int32_t UpdateData(CExecuteContext&, RecordHeadRecord&, RecordView) override { return kUnbuilt; }
  int32_t MoveRow(CExecuteContext&, RecordHeadRecord&, uint64_t, RecordView) override { return kUnbuilt; }
  int32_t RemoveInsertedRow(CExecuteContext&, RecordHeadRecord&) override { return kUnbuilt; }
  int32_t RestoreDeletedRow(CExecuteContext&, RecordHeadRecord&) override { return kUnbuilt; }
  void SetFileModified(CExecuteContext&) override {}
  int32_t CountVisibleRows(CExecuteContext&, int64_t, int64_t, uint64_t*) override { return kUnbuilt; }

 private:
  static constexpr int32_t kUnbuilt = kUnderDevelopment;
};

}  // namespace trelun
