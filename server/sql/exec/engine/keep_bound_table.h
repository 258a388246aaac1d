#pragma once
// Keeps the table a statement has bound across a query it runs.
#include <cstdint>

#include "server/system/execute_context.h"

namespace trelun {

// A query binds the tables it reads in turn: a write statement's own table
// is bound again once its query ran, or its rows would be fitted to another
// table's columns and read from another table's file.
class KeepBoundTable {
 public:
  explicit KeepBoundTable(CExecuteContext& context)
      : context_(context), table_(context.current_object), node_(context.table_node) {}
  ~KeepBoundTable() {
    context_.current_object = table_;
    context_.table_node = node_;
  }
  KeepBoundTable(const KeepBoundTable&) = delete;
  KeepBoundTable& operator=(const KeepBoundTable&) = delete;

 private:
  CExecuteContext& context_;
  ObjectInfo* table_;
  uint8_t* node_;
};

}  // namespace trelun
