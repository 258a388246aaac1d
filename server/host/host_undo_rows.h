#pragma once
// What undoing a session's recorded row changes reaches in the server: the
// session's undo chain and the catalogue's tables its groups name.
//
// Not built yet, and answered as such (kUnderDevelopment): the saved row
// versions and the row and key undo operations, which come with the
// tables' data files.
#include <cstdint>

#include "server/storage/tablekinds/undo_rows.h"

namespace trelun {

class CDictionaryManage;

class HostUndoRows final : public IUndoRows {
 public:
  explicit HostUndoRows(CDictionaryManage& dictionary) : dictionary_(dictionary) {}

  CUndoChain* Chain(CExecuteContext& context) override;
  [[nodiscard]] int32_t BindObject(CExecuteContext& context, int32_t object_id, bool companion) override;
  [[nodiscard]] int32_t ReadVersion(CExecuteContext& context, uint64_t data_id, RowVersionKind kind,
                                    RecordView* image) override;
  [[nodiscard]] int32_t UndoRow(CExecuteContext& context, uint64_t data_id, UndoChange change,
                                uint16_t step) override;
  [[nodiscard]] int32_t UndoIndexChange(CExecuteContext& context, uint64_t data_id, StepKind kind,
                                        const IndexInfo& index, RecordView saved, RecordView current) override;

 private:
  CDictionaryManage& dictionary_;
};

}  // namespace trelun
