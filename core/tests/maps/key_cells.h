#pragma once
// Key cells of the value-key map tests, and a guard that restores the
// case-sensitivity parameter.
#include <cstdint>
#include <cstring>

#include "core/collation/text_case_setting.h"
#include "core/tests/support/arith_cells.h"

namespace trelun::testing {

// A BLOB, JSON or other byte-holding cell over a C string (no NUL counted).
inline ValueCell BytesKey(ValueType type, const char* bytes) {
  ValueCell c = TypeOnly(type);
  c.StoreText(bytes);
  c.length = static_cast<uint32_t>(std::strlen(bytes));
  return c;
}
inline ValueCell NullKey() { return TypeOnly(ValueType::Null); }
inline ValueCell DateTimeKey(double days) { return DoubleCell(days, ValueType::DateTime); }

// Sets the case-sensitivity parameter for one scope.
class CaseSensitivity {
 public:
  explicit CaseSensitivity(int32_t value) : saved_(TextCaseSensitive()) { SetTextCaseSensitive(value); }
  ~CaseSensitivity() { SetTextCaseSensitive(saved_); }
  CaseSensitivity(const CaseSensitivity&) = delete;
  CaseSensitivity& operator=(const CaseSensitivity&) = delete;

 private:
  int32_t saved_;
};

}  // namespace trelun::testing
