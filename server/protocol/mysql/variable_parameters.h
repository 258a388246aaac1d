#pragma once
// The values EXECUTE ... USING @a, @b binds as a prepared statement's
// parameters: each variable's current value, copied, so that the
// statement reads what the variables held when it began even when it sets
// them itself. Types as MySQL binds user variables: an integer is a
// BIGINT (unsigned stays unsigned), a text a VARCHAR in its collation,
// bytes a BLOB, a real a DOUBLE, a DECIMAL a DECIMAL, a date or time as it
// is held; a variable never set is NULL.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/values/cell/value_cell.h"

namespace trelun {
struct UserVariable;
}  // namespace trelun

namespace trelun::mysql {

class CMySQLSession;

class VariableParameters {
 public:
  // `names`: `count` upper-cased names, each NUL-terminated, back to back
  // in `size` bytes. kOk, or the code of an unreadable DECIMAL.
  [[nodiscard]] int32_t Read(CMySQLSession& session, const char* names, uint32_t count, uint32_t size);

  std::span<const ValueCell> cells() const { return cells_; }

 private:
  [[nodiscard]] int32_t Add(const UserVariable* variable);

  std::vector<ValueCell> cells_;
  // The copied bytes of texts; reserved whole first, so that no string
  // (nor its short-string buffer) moves once a cell points into it.
  std::vector<std::string> bytes_;
};

}  // namespace trelun::mysql
