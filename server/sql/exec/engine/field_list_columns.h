#pragma once
// COM_FIELD_LIST's answer from the dictionary: one column definition per
// column of a table, in the table's displayed column order, with the fixed
// fields a table column has for the session's character set. The names are
// copied, so the definitions stay valid after the descriptor is released.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/sql/exec/result_columns.h"

namespace trelun {

struct ObjectInfo;

class FieldListColumns {
 public:
  // The definitions of `table` of database `schema`; replaces the last ones.
  void Describe(const ObjectInfo& table, std::string_view schema, const mysql::ResultSessionView& session);
  std::span<const mysql::ResultColumn> columns() const { return columns_; }

 private:
  std::string schema_;
  std::string table_;
  std::vector<std::string> names_;
  std::vector<mysql::ResultColumn> columns_;
};

}  // namespace trelun
