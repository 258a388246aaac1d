#include "core/json/json_key_path.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/common/result_codes.h"
#include "core/json/json_member_name.h"
#include "core/json/json_text_check.h"
#include "core/json/json_value_compare.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/unsigned_bigint.h"

namespace trelun {

namespace {

// One step from `at`: its member, then its subscript (`element` for a
// wildcard).
JsonLookup TakeStep(const StoredJsonDocument& document, const JsonKeyStep& step, int32_t element,
                    StoredJsonValue* at) {
  if (step.name_length > 0) {
    if (const JsonLookup found = document.Member(*at, step.name, step.name_length, at); found != JsonLookup::kFound) {
      return found;
    }
  }
  if (step.subscript == kJsonKeyNoSubscript) return JsonLookup::kFound;
  const int32_t index = step.subscript == kJsonKeyAnyElement ? element : step.subscript;
  return document.Element(*at, index, at);
}

bool IsJsonInteger(JsonNodeKind kind) { return kind == JsonNodeKind::kInteger || kind == JsonNodeKind::kLongInteger; }

bool IsJsonNumber(JsonNodeKind kind) { return IsJsonInteger(kind) || kind == JsonNodeKind::kDecimal; }

// The value of a number that is a whole number within 64 bits: an integer
// as written, or a number with a point or an exponent whose value is whole
// (2.0, 1e2), which compares equal to that integer.
bool JsonWholeNumber(const StoredJsonValue& value, int64_t* number) {
  const char* first = value.text;
  const char* last = value.text + value.length;
  if (IsJsonInteger(value.kind)) {
    const auto read = std::from_chars(first, last, *number);
    return read.ec == std::errc() && read.ptr == last;
  }
  if (value.kind != JsonNodeKind::kDecimal) return false;
  const double real = ReadJsonDouble(first, static_cast<int32_t>(last - first));
  // 2^63 is the first double above INT64_MAX.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(real >= -kLimit && real < kLimit) || std::trunc(real) != real) return false;
  *number = static_cast<int64_t>(real);
  return true;
}

}  // namespace

int32_t SetJsonKeyStepName(const char* name, int32_t length, CTrelunBufferPool& pool, JsonKeyStep* step) {
  step->name = name;
  step->name_length = length;
  if (length == 0 || std::memchr(name, '\\', static_cast<size_t>(length)) == nullptr) return kOk;
  // The name in quotes inside an array, so the checker sees whether it is
  // a JSON string at all before its escapes are read.
  auto* array = static_cast<char*>(pool.Alloc(static_cast<uint32_t>(length) + 4));
  if (array == nullptr) return kOutOfMemory;
  array[0] = '[';
  array[1] = '"';
  std::memcpy(array + 2, name, static_cast<size_t>(length));
  array[length + 2] = '"';
  array[length + 3] = ']';
  if (CheckJsonText(array, length + 3, false) != kOk) return kInvalidJsonText;
  return WrittenJsonName(pool, array + 1, length + 2, &step->name, &step->name_length);
}

int32_t JsonKeyWildcardStep(const JsonKeyStep* steps, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    if (steps[k].subscript == kJsonKeyAnyElement) return k;
  }
  return -1;
}

JsonLookup FindAtJsonKeyPath(const StoredJsonDocument& document, const JsonKeyStep* steps, int32_t count,
                             int32_t element, StoredJsonValue* out) {
  StoredJsonValue at = document.Root();
  for (int32_t k = 0; k < count; ++k) {
    if (const JsonLookup found = TakeStep(document, steps[k], element, &at); found != JsonLookup::kFound) return found;
  }
  *out = at;
  return JsonLookup::kFound;
}

JsonLookup CountJsonKeyElements(const StoredJsonDocument& document, const JsonKeyStep* steps, int32_t count,
                                int32_t* elements) {
  *elements = 0;
  const int32_t wildcard = JsonKeyWildcardStep(steps, count);
  if (wildcard < 0) return JsonLookup::kMissing;
  StoredJsonValue at = document.Root();
  for (int32_t k = 0; k < wildcard; ++k) {
    if (const JsonLookup found = TakeStep(document, steps[k], 0, &at); found != JsonLookup::kFound) return found;
  }
  // The wildcard step's own member, then the array it walks.
  JsonKeyStep member = steps[wildcard];
  member.subscript = kJsonKeyNoSubscript;
  if (const JsonLookup found = TakeStep(document, member, 0, &at); found != JsonLookup::kFound) return found;
  if (at.kind != JsonNodeKind::kArray) return JsonLookup::kMissing;
  *elements = at.count;
  return JsonLookup::kFound;
}

int32_t JsonKeyCell(const StoredJsonValue& value, ValueType type, CTrelunBufferPool& pool, ValueCell& out) {
  out = NullCell();
  const char* first = value.text;
  const char* last = value.text + value.length;
  switch (type) {
    case ValueType::Varchar: {
      if (value.kind != JsonNodeKind::kString) return kOk;
      const char* text = nullptr;
      int32_t length = 0;
      if (const int32_t code = StoredJsonStringText(value, pool, &text, &length); code != kOk) return code;
      // A text of length 0 is read up to its NUL by the comparisons: the
      // empty string refers to an empty text of its own, not into the
      // document.
      out = BytesCell(ValueType::Varchar, length == 0 ? "" : text, static_cast<uint32_t>(length));
      out.collation = kCollationBinary;
      return kOk;
    }
    case ValueType::Int:
    case ValueType::Bigint: {
      int64_t number = 0;
      if (!JsonWholeNumber(value, &number)) return kOk;
      if (type == ValueType::Bigint) {
        out = BigintCell(number);
      } else if (number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max()) {
        out = IntCell(static_cast<int32_t>(number));
      }
      return kOk;
    }
    case ValueType::Double: {
      // Read as comparisons read it, so that equal numbers give equal keys.
      if (!IsJsonNumber(value.kind)) return kOk;
      out = DoubleCell(ReadJsonDouble(first, static_cast<int32_t>(last - first)), ValueType::Double);
      return kOk;
    }
    default:
      return kOk;
  }
}

int32_t JsonLookupCell(const StoredJsonValue& value, CTrelunBufferPool& pool, ValueCell& out) {
  out = NullCell();
  const char* text = value.text;
  int32_t length = value.length;
  switch (value.kind) {
    case JsonNodeKind::kNull:
      return kOk;
    case JsonNodeKind::kInteger:
    case JsonNodeKind::kLongInteger:
      if (const int32_t code = JsonKeyCell(value, ValueType::Bigint, pool, out); code != kOk) return code;
      if (out.type == ValueType::Bigint && out.Bigint() >= std::numeric_limits<int32_t>::min() &&
          out.Bigint() <= std::numeric_limits<int32_t>::max()) {
        out = IntCell(static_cast<int32_t>(out.Bigint()));
      }
      // Above BIGINT an integer up to 2^64-1 reads as an unsigned BIGINT,
      // as MySQL keeps it; beyond that, as the nearest DOUBLE.
      if (out.type == ValueType::Null) {
        uint64_t unsigned_number = 0;
        const auto read = std::from_chars(text, text + length, unsigned_number);
        if (read.ec == std::errc() && read.ptr == text + length) {
          out = UnsignedNumberCell(unsigned_number, true);
        } else if (const int32_t code = JsonKeyCell(value, ValueType::Double, pool, out); code != kOk) {
          return code;
        }
      }
      out.MarkJsonScalar();
      return kOk;
    case JsonNodeKind::kDecimal:
      if (const int32_t code = JsonKeyCell(value, ValueType::Double, pool, out); code != kOk) return code;
      out.MarkJsonScalar();
      return kOk;
    case JsonNodeKind::kString:
      if (const int32_t code = StoredJsonStringText(value, pool, &text, &length); code != kOk) return code;
      break;
    default:
      break;
  }
  auto* copy = static_cast<char*>(pool.Alloc(static_cast<uint32_t>(length) + 1));
  if (copy == nullptr) return kOutOfMemory;
  std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = '\0';
  out = BytesCell(ValueType::Varchar, copy, static_cast<uint32_t>(length) + 1);
  // A string compares as a JSON string, by its bytes; an object, an array
  // or a boolean is JSON text.
  if (value.kind == JsonNodeKind::kString) {
    out.MarkJsonScalar();
  } else {
    out.MarkJsonText();
  }
  return kOk;
}

}  // namespace trelun
