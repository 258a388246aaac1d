#pragma once
// The tables of a write statement's table nodes in the server: a node's
// bound table entry names its catalogue object, which becomes the
// context's current table; an index's file is told it changed.
//
// A cached table's data file is the statement's row writes the binder was
// made with (none: no data file). Not built yet, and answered as such:
// other tables' files are none, so a write step cannot start; emptying and
// rebuilding an index from the write path (kUnderDevelopment). The
// changed columns of an UPDATE are those its SET list assigns the table.
#include <cstdint>
#include <span>

#include "server/sql/statement_rows/table_kind_services.h"

namespace trelun {

class CDictionaryManage;

class HostTableBinder final : public ITableBinder {
 public:
  explicit HostTableBinder(CDictionaryManage& dictionary, ITableDataFile* cached_rows = nullptr)
      : dictionary_(dictionary), cached_rows_(cached_rows) {}

  // The tables (object ids) a replay leaves alone: their rows went with a
  // TRUNCATE logged later. Held, not copied: it outlives the binder.
  void PassOver(std::span<const int32_t> object_ids) { passed_over_ = object_ids; }
  // A replay at the start also leaves alone the work tables of an ALTER
  // TABLE a crash cut short: the start drops them once recovery is done,
  // and their keys' blocks may never have reached the disk, so replaying
  // into them could only stop the start.
  void PassOverAlterWorkTables() { pass_over_work_tables_ = true; }

  // kBadArgument for a node whose entry lies outside the statement or names
  // no bound table; kTableNotFound when the table is gone, or passed over.
  [[nodiscard]] int32_t BindTableRef(CExecuteContext& context, uint8_t* table_node) override;
  ITableDataFile* DataFile(CExecuteContext& context) override;
  void SetIndexModified(CExecuteContext& context, const IndexInfo& index) override;
  [[nodiscard]] int32_t ClearIndex(CExecuteContext& context, const IndexInfo& index) override;
  [[nodiscard]] int32_t BuildIndex(CExecuteContext& context, const IndexInfo& index, bool unique) override;
  [[nodiscard]] int32_t ChangedColumns(CExecuteContext& context, uint8_t* table_node,
                                       bool (&changed)[256]) override;

 private:
  CDictionaryManage& dictionary_;
  ITableDataFile* cached_rows_;
  std::span<const int32_t> passed_over_;
  bool pass_over_work_tables_ = false;
};

}  // namespace trelun
