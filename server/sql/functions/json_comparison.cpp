#include "server/sql/functions/json_comparison.h"

#include <string_view>

#include "core/common/result_codes.h"
#include "core/json/json_value_compare.h"
#include "core/values/cell/cell_text.h"
#include "server/sql/functions/json_arguments.h"

namespace trelun {

namespace {

// The JSON document a value stands for, parsed in `document`.
bool ReadSide(const ValueCell& v, CTrelunBufferPool& pool, CMysqlJson& document) {
  if (v.IsJsonText()) return ParseJsonText(TextBeforeNul(v), true, document) == kOk;
  JsonTextBuffer text(pool);
  AppendJsonValue(pool, v, text);
  const char* written = text.Finish();
  return written != nullptr && ParseJsonText({written, static_cast<size_t>(text.Length())}, true, document) == kOk;
}

template <typename T>
int Order(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// The JSON type rank (JsonTypeRank) of a cell that is a JSON number or
// string as it stands, -1 for any other cell. A text not marked as JSON
// is a JSON string: its bytes are the string's.
int ScalarRank(const ValueCell& c) {
  if (c.IsJsonText()) return -1;
  switch (c.type) {
    case ValueType::Int:
    case ValueType::Bigint:
      // An unsigned or ENUM/SET integer is read through its JSON text.
      return c.owner == 0 && c.sign == 0 ? JsonTypeRank(JsonNodeKind::kInteger) : -1;
    case ValueType::Double: return JsonTypeRank(JsonNodeKind::kDecimal);
    case ValueType::Varchar: return c.Text() != nullptr ? JsonTypeRank(JsonNodeKind::kString) : -1;
    default: return -1;
  }
}

// Every 64-bit integer and every double is exact as a long double.
long double NumberValue(const ValueCell& c) {
  if (c.type == ValueType::Double) return static_cast<long double>(c.Double());
  return static_cast<long double>(c.type == ValueType::Int ? c.Int() : c.Bigint());
}

// Two numbers or strings without writing and parsing them: false when a
// side is of another kind.
bool CompareScalars(const ValueCell& a, const ValueCell& b, int* order) {
  const int ra = ScalarRank(a);
  const int rb = ScalarRank(b);
  if (ra < 0 || rb < 0) return false;
  if (ra != rb) {
    *order = Order(ra, rb);
  } else if (a.type == ValueType::Varchar) {
    const int c = TextBeforeNul(a).compare(TextBeforeNul(b));
    *order = c < 0 ? -1 : c > 0 ? 1 : 0;
  } else {
    *order = Order(NumberValue(a), NumberValue(b));
  }
  return true;
}

}  // namespace

bool CompareAsJson(const ValueCell& a, const ValueCell& b, int* order) {
  if (CompareScalars(a, b, order)) return true;
  thread_local CTrelunBufferPool scratch;
  scratch.Reset();
  CMysqlJson left(scratch);
  CMysqlJson right(scratch);
  if (!ReadSide(a, scratch, left) || !ReadSide(b, scratch, right)) return false;
  *order = CompareJsonValues({left.Root(), left.Text()}, {right.Root(), right.Text()}, scratch);
  return true;
}

}  // namespace trelun
