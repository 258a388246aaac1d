#include "server/sql/optimizer/json_path_key_bounds.h"

#include "core/common/result_codes.h"
#include "core/json/json_value_compare.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/decimal/decimal_text.h"
#include "server/sql/optimizer/key_bounds.h"
#include "server/storage/tablekinds/json_path_key.h"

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
      if (bound.type == ValueType::Decimal) {
        // As the comparison reads it: the number its text writes.
        char text[kDecimalTextSize];
        const int length = DecimalToText(bound, text);
        key = DoubleCell(ReadJsonDouble(text, length), ValueType::Double);
        return true;
      }
      [[fallthrough]];
    case ValueType::Int:
    case ValueType::Bigint:
      return IsNumber(bound) && FitKeyBound(key, key_type, 0, pool, &cut) && !cut;
    default:
      return false;
  }
}

}  // namespace trelun
