#pragma once
// What undoing a session's recorded row changes reaches in the server: the
// session's undo chain, the catalogue's tables its groups name, and their
// data files' rows (cached or memory) and their indexes' keys. A row the
// transaction inserted is taken out of its slot, a deleted one is live
// again, a changed one gets its saved image back; each index's key follows
// the row where the change moved it. A table of a file kind that holds no
// rows answers kUnderDevelopment.
#include <cstdint>
#include <functional>

#include "server/host/wiring/host_data_file.h"
#include "server/sql/statement_rows/undo_rows.h"

namespace trelun {

class CDictionaryManage;

class HostUndoRows final : public IUndoRows {
 public:
  // `parts` gives what the rows are read and written with, asked when an
  // undo runs (the server's zone exists only once it runs); none: rows
  // cannot be undone (kNullArgument).
  explicit HostUndoRows(CDictionaryManage& dictionary, std::function<HostDataFileParts()> parts = {})
      : dictionary_(dictionary), parts_(std::move(parts)) {}

  CUndoChain* Chain(CExecuteContext& context) override;
  [[nodiscard]] int32_t BindObject(CExecuteContext& context, int32_t object_id, bool companion) override;
  // The images stay until the same thread's next read of that kind.
  [[nodiscard]] int32_t ReadVersion(CExecuteContext& context, uint64_t data_id, RowVersionKind kind, uint16_t step,
                                    RecordView* image, uint64_t* read_at) override;
  [[nodiscard]] int32_t UndoRow(CExecuteContext& context, uint64_t data_id, UndoChange change,
                                uint16_t step) override;
  [[nodiscard]] int32_t UndoMove(CExecuteContext& context, uint64_t data_id, uint64_t moved_to) override;
  [[nodiscard]] int32_t UndoIndexChange(CExecuteContext& context, uint64_t data_id, StepKind kind,
                                        const IndexInfo& index, RecordView saved, RecordView current) override;

 private:
  // The current table's data file and a block context on it.
  [[nodiscard]] int32_t RowFile(CExecuteContext& context, ITableRowFile** file, BlockContext* block);

  CDictionaryManage& dictionary_;
  std::function<HostDataFileParts()> parts_;
};

}  // namespace trelun
