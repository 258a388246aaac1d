#include "core/maps/value_key_hash.h"

#include "core/common/dcheck.h"
#include "core/json/json_text_compare.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/compare/value_hash.h"
#include "core/values/conversions/parse_text_value.h"
#include "core/values/conversions/value_text_form.h"

namespace trelun {
namespace {

void AddAsText(const ValueCell& column, uint64_t& accumulator) {
  ValueCell copy = column;
  char text[kValueTextSize];
  FormatValueByKind(copy, text, static_cast<int>(column.type) - 1);
  AddValueKeyColumn(copy, accumulator);
}

void AddParsed(const ValueCell& column, ValueType target, uint64_t& accumulator) {
  // A VARCHAR over the same bytes that never owns them: parsing must not
  // release the caller's buffer.
  ValueCell copy = BytesCell(ValueType::Varchar, column.Text(), column.length);
  ParseTextValue(copy, target == ValueType::TinyInt || target == ValueType::SmallInt ? ValueType::Int : target);
  AddValueKeyColumn(copy, accumulator);
  copy.ReleaseBuffer();
}

// One probe column in the map's type. INT and BIGINT need no conversion
// against DECIMAL keys: the numeric hash is the same for equal values.
void AddColumnAs(const ValueCell& column, ValueType map_type, uint64_t& accumulator) {
  // Numbers, dates, times and DECIMAL are stored fixed-size, texts and
  // BLOBs variable-size: the classes between which a probe is converted.
  const uint8_t own = GetTypeStorageClass(column.type);
  const uint8_t theirs = GetTypeStorageClass(map_type);
  if (own == kStorageFixed && theirs == kStorageVariable) {
    AddAsText(column, accumulator);
  } else if (own == kStorageVariable && theirs == kStorageFixed) {
    AddParsed(column, map_type, accumulator);
  } else {
    AddValueKeyColumn(column, accumulator);
  }
}

}  // namespace

void AddValueKeyColumn(const ValueCell& column, uint64_t& accumulator) {
  // A JSON value by the value it writes: 1 and 1.0, or one object written
  // with its members in two orders, are one key.
  uint64_t json = 0;
  if (column.IsJsonText() && HashJsonText(TextBeforeNul(column), &json)) {
    accumulator = accumulator * 131 + json;
    return;
  }
  const int code = static_cast<int>(column.type);
  if (code >= 1 && code <= 240) AddValueHash(column, accumulator, code - 1);
}

uint64_t HashValueKey(const ValueCell* key, int32_t columns) {
  TRELUN_DCHECK(columns >= 0 && (columns == 0 || key != nullptr));
  uint64_t h = kValueKeySeed;
  for (int32_t i = 0; i < columns; ++i) AddValueKeyColumn(key[i], h);
  return h;
}

bool HashValueKeyAs(const ValueCell* key, int32_t columns, const uint8_t* types, int32_t type_count,
                    uint64_t* hash) {
  TRELUN_DCHECK(hash != nullptr && (columns <= 0 || key != nullptr));
  uint64_t h = kValueKeySeed;
  for (int32_t i = 0; i < columns; ++i) {
    const ValueCell& column = key[i];
    if (column.type == ValueType::Null) {
      *hash = 0;
      return false;
    }
    const bool differs = types != nullptr && i < type_count && types[i] != static_cast<uint8_t>(column.type);
    if (differs) {
      AddColumnAs(column, static_cast<ValueType>(types[i]), h);
    } else {
      AddValueKeyColumn(column, h);
    }
  }
  *hash = h;
  return true;
}

}  // namespace trelun
