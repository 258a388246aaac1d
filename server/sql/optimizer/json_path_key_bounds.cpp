#include "server/sql/optimizer/json_path_key_bounds.h"

#include "core/common/result_codes.h"
#include "core/json/json_value_compare.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/unsigned_bigint.h"
#include "core/values/decimal/decimal_text.h"
#include "server/sql/optimizer/key_bounds.h"
#include "server/storage/records/json_path_key.h"

namespace trelun {

namespace {

bool IsNumber(const ValueCell& c) {
  switch (c.type) {
    case ValueType::Int:
    case ValueType::Bigint: return c.owner == 0;  // not ENUM/SET
    case ValueType::Double:
    case ValueType::Decimal: return true;
    default: return false;
  }
}

}  // namespace

int32_t IsKeyOnJsonPath(const IndexInfo& index, const JsonKeyStep* steps, int32_t count, CTrelunBufferPool& pool,
                        bool* same) {
  *same = false;
  if (index.m_pKeyPath == nullptr || index.m_nKeyFields[0] != kKeyOnJsonColumn || index.m_nKeyFields[1] != 0) {
    return kOk;
  }
  // The key's path in the one written form its steps and the reference's
  // share.
  JsonPathKey key;
  const int32_t code = key.Open(index, pool);
  if (code == kBadArgument) return kOk;
  if (code != kOk) return code;
  *same = key.Names(steps, count);
  return kOk;
}

bool JsonPathKeyBound(const ValueCell& bound, uint8_t key_type, CTrelunBufferPool& pool, ValueCell& key) {
  if (bound.IsJsonText() || bound.IsJsonScalar()) return false;
  key = bound;
  bool cut = false;
  switch (static_cast<ValueType>(key_type)) {
    case ValueType::Varchar:
      if (bound.type != ValueType::Varchar || bound.Text() == nullptr) return false;
      // The keys are a string's bytes, ordered and compared byte for byte.
      key.collation = kCollationBinary;
      return FitKeyBound(key, key_type, 0, pool, &cut) && !cut;
    case ValueType::Double:
      if (bound.type == ValueType::Int || bound.type == ValueType::Bigint) {
        // As the key reads a JSON integer: the nearest double, beyond 2^53
        // too (the row check compares exactly).
        if (bound.owner != 0) return false;  // ENUM/SET
        const double number = IsUnsignedBigint(bound) ? static_cast<double>(static_cast<uint64_t>(bound.Bigint()))
                                                      : static_cast<double>(bound.type == ValueType::Int ? bound.Int()
                                                                                                        : bound.Bigint());
        key = DoubleCell(number, ValueType::Double);
        return true;
      }
      if (bound.type == ValueType::Decimal) {
        // As the comparison reads it: the number its text writes.
        char text[kDecimalTextSize];
        const int length = DecimalToText(bound, text);
        key = DoubleCell(ReadJsonDouble(text, length), ValueType::Double);
        return true;
      }
      return IsNumber(bound) && FitKeyBound(key, key_type, 0, pool, &cut) && !cut;
    case ValueType::Int:
    case ValueType::Bigint: {
      // Any number that is a whole one in the key's range: 2, 2.0, 2e0.
      int64_t whole = 0;
      // An unsigned number above BIGINT is in no such key.
      if (!IsNumber(bound) || IsAboveSignedBigint(bound) || ValueToBigintForCompare(bound, &whole) == 0) return false;
      if (static_cast<ValueType>(key_type) == ValueType::Bigint) {
        key = BigintCell(whole);
        return true;
      }
      if (whole < INT32_MIN || whole > INT32_MAX) return false;
      key = IntCell(static_cast<int32_t>(whole));
      return true;
    }
    default:
      return false;
  }
}

bool JsonPathKeyTakesEveryValue(ValueType type, uint8_t key_type) {
  switch (static_cast<ValueType>(key_type)) {
    case ValueType::Varchar: return type == ValueType::Varchar || type == ValueType::Char || type == ValueType::Clob;
    case ValueType::Double:
      return type == ValueType::Int || type == ValueType::TinyInt || type == ValueType::SmallInt ||
             type == ValueType::Bigint || type == ValueType::Double || type == ValueType::Decimal;
    default: return false;
  }
}

}  // namespace trelun
