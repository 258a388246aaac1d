/*
 * Builds value cells, each of a fixed or a given type, for use as map keys, and lets a test switch
 * text case sensitivity within a scope. Every builder starts from a zeroed cell and returns it by
 * value. Text and byte keys keep the caller's pointer, so pass string literals or storage that
 * outlives the cell.
 */
#pragma once
// Key cells of the value-key map tests, and a guard that restores the
// case-sensitivity parameter.
#include <cstdint>
#include <cstring>

#include "core/collation/text_case_setting.h"
#include "core/tests/values/decimal_test_support.h"
#include "core/values/value_cell_ops.h"

namespace trelun::testing {

inline ValueCell IntKey(int32_t v) {
  ValueCell c{};
  SetValueInt(c, v);
  return c;
}
inline ValueCell BigintKey(int64_t v) {
  ValueCell c{};
  SetValueBigint(c, v);
  return c;
}
inline ValueCell DoubleKey(double v) {
  ValueCell c{};
  c.SetDouble(v, ValueType::Double);
  return c;
}
// A VARCHAR whose length counts its NUL.
inline ValueCell TextKey(const char* text, uint8_t collation = 0) {
  ValueCell c{};
  c.SetStringRef(text, static_cast<uint32_t>(std::strlen(text) + 1), collation);
  return c;
}
// Here the length leaves out the NUL, unlike TextKey: "ab" gives 2 here and 3 there. Bytes after
// an embedded zero are not counted.
inline ValueCell BytesKey(ValueType type, const char* bytes) {
  ValueCell c{};
  c.type = type;
  c.StoreText(bytes);
  c.length = static_cast<uint32_t>(std::strlen(bytes));
  return c;
}
inline ValueCell NullKey() {
  ValueCell c{};
  SetValueNull(c);
  return c;
}
inline ValueCell DateKey(int16_t year, uint8_t month, uint8_t day) {
  ValueCell c{};
  // The parts are filled day first, the reverse of the parameter order.
  c.SetDate(DateParts{day, month, year});
  return c;
}
inline ValueCell DateTimeKey(double days) {
  ValueCell c{};
  c.SetDouble(days, ValueType::DateTime);
  return c;
}
inline ValueCell TimeKey(uint8_t hour, uint8_t minute, uint8_t second) {
  ValueCell c{};
  c.SetTime(TimeParts{second, minute, hour, 0});
  return c;
}

// Sets the case-sensitivity parameter for one scope.
class CaseSensitivity {
 public:
  // saved_ is initialized before the body runs, so it holds the value from before the change, and
  // nested guards unwind in reverse order.
  explicit CaseSensitivity(int32_t value) : saved_(TextCaseSensitive()) { SetTextCaseSensitive(value); }
  ~CaseSensitivity() { SetTextCaseSensitive(saved_); }
  // A copy would restore the parameter a second time.
  CaseSensitivity(const CaseSensitivity&) = delete;
  CaseSensitivity& operator=(const CaseSensitivity&) = delete;

 private:
  int32_t saved_;
};

}  // namespace trelun::testing
