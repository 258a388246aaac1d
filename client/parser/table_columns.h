#pragma once
// The columns of the tables a statement names, for what the parser cannot
// read from the text alone: a NATURAL join joins on the columns both of its
// tables hold. The client parser knows no dictionary; the caller that does
// (a connection holding the server's column descriptors) answers for it.
#include <string>
#include <vector>

namespace trelun::client {

class TableColumnSource {
 public:
  virtual ~TableColumnSource() = default;
  // The column names of `database`.`table` (`database` empty: the
  // statement's current database) in the table's order into `names`;
  // false when the table is not known.
  virtual bool Columns(const char* database, const char* table, std::vector<std::string>& names) const = 0;
};

}  // namespace trelun::client
