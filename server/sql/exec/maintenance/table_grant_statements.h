#pragma once
// The grants on a table as GRANT statements. Grants name a table by its
// id, and an ALTER that copies the rows makes the table anew under a new
// id; the copy runs these against the new table once it has the old one's
// name, so that every account keeps what it was granted, as MySQL (which
// keeps grants by name) does.
#include <string>
#include <vector>

namespace trelun {

class LoadedAccountStore;
struct ObjectInfo;

// One statement per account and grant: the table's whole-table grants
// with their privileges, and each column grant (privilege and column,
// named by the column's name in `table`) on its own, so that a column the
// ALTER dropped fails alone. `on` is the quoted name the statements grant on.
std::vector<std::string> TableGrantStatements(const LoadedAccountStore& accounts, const ObjectInfo& table,
                                              const std::string& on);

}  // namespace trelun
