// Stored values: the payload of a value in rows, log records and keys
// (LoadFromBuffer) and one column value of a redo-log or row-change record
// (DecodeLogFieldValue). The bytes come from files and from the other
// service, so any bytes must decode safely. Input: a type byte, a column
// count byte, that many column type bytes (at most 8), a SET member count
// byte, then the stored bytes.
//
// Invariants:
//  - a payload that loads stores again in GetValueDataSize bytes, and those
//    bytes load as the same value (DECIMALs: an equal value);
//  - a decoded column value names a column of the object, used no more
//    bytes than there were, and a text or BLOB refers to bytes inside the
//    record;
//  - the text form of any decoded value fits its buffer.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/catalog_base/field_info.h"
#include "core/catalog_base/table_field_info.h"
#include "core/memory/arena_pool.h"
#include "core/encoding/field_sizes.h"
#include "core/encoding/log_field_value.h"
#include "core/encoding/stored_payload.h"
#include "core/values/decimal/decimal.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/value_text_form.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

constexpr int kMaxColumns = 8;

CTrelunBufferPool& Pool() {
  static CTrelunBufferPool pool;
  return pool;
}

bool SameValue(const ValueCell& a, const ValueCell& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case ValueType::Decimal:
      return DecimalCompare(a, b) == 0;
    case ValueType::Varchar:
    case ValueType::Blob:
    case ValueType::Json:
      return a.length == b.length && (a.length == 0 || std::memcmp(a.Text(), b.Text(), a.length) == 0);
    case ValueType::Null:
      return true;
    default:
      return std::memcmp(a.payload, b.payload, sizeof a.payload) == 0;
  }
}

void CheckTextForm(const ValueCell& cell) {
  char text[kValueTextSize + 1];
  text[kValueTextSize] = '\x7f';
  const int n = WriteValueText(cell, text);
  FUZZ_CHECK(n < kValueTextSize && text[kValueTextSize] == '\x7f');
  (void)GetFieldDataSize(cell);
  for (ValueType column : {cell.type, ValueType::TinyInt, ValueType::Varchar}) {
    (void)GetStatValueStoreSize(cell, column);
  }
}

void CheckPayload(ValueType type, std::string_view stored) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(stored.data());
  ValueCell cell{};
  if (LoadFromBuffer(type, bytes, static_cast<uint32_t>(stored.size()), cell) != 0) return;
  CheckTextForm(cell);
  const int32_t size = GetValueDataSize(cell);
  FUZZ_CHECK(size >= 0, fuzz::PrintHex("stored", stored));
  std::vector<unsigned char> again(static_cast<size_t>(size) + 1);
  int32_t written = -1;
  FUZZ_CHECK(StoreToBuffer(again.data(), cell, &written) == 0 && written == size, fuzz::PrintHex("stored", stored),
             std::fprintf(stderr, "  type %d: size %d, written %d\n", static_cast<int>(type), size, written));
  ValueCell back{};
  FUZZ_CHECK(LoadFromBuffer(type, again.data(), static_cast<uint32_t>(written), back) == 0 && SameValue(cell, back),
             fuzz::PrintHex("stored", stored),
             fuzz::PrintHex("stored again", std::string_view(reinterpret_cast<const char*>(again.data()),
                                                             static_cast<size_t>(written))));
}

void CheckLogField(const uint8_t* types, int count, int32_t set_members, std::string_view encoded) {
  FieldInfo fields[kMaxColumns] = {};
  TableFieldInfo definitions[kMaxColumns] = {};
  for (int i = 0; i < count; ++i) {
    fields[i].m_nFieldNo = static_cast<uint8_t>(i + 1);
    fields[i].m_nValueType = types[i];
    definitions[i].m_nFieldNo = static_cast<uint8_t>(i + 1);
    definitions[i].m_nValueType = types[i];
    definitions[i].m_nEnumCount = set_members;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(encoded.data());
  for (const TableFieldInfo* defs : {static_cast<const TableFieldInfo*>(definitions),
                                     static_cast<const TableFieldInfo*>(nullptr)}) {
    const ObjectColumns object{static_cast<uint8_t>(count), fields, defs};
    ValueCell cell{};
    DecodedFieldValue decoded{};
    if (DecodeLogFieldValue(Pool(), object, bytes, encoded.size(), cell, &decoded) != 0) continue;
    FUZZ_CHECK(decoded.size >= 1 && decoded.size <= encoded.size() && decoded.column <= count,
               fuzz::PrintHex("record", encoded));
    const bool refers = cell.type == ValueType::Varchar || cell.type == ValueType::Blob;
    const bool json_copy = bytes[0] == kExtraJsonColumn || (bytes[0] >= 1 && bytes[0] <= count &&
                                                            types[bytes[0] - 1] == uint8_t(ValueType::Json));
    if (refers && !json_copy && cell.length > 0) {
      const auto* text = reinterpret_cast<const unsigned char*>(cell.Text());
      FUZZ_CHECK(text >= bytes && text + cell.length <= bytes + encoded.size(), fuzz::PrintHex("record", encoded));
    }
    CheckTextForm(cell);
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const auto type = static_cast<ValueType>(input.Byte());
  const int count = input.Byte() % (kMaxColumns + 1);
  uint8_t types[kMaxColumns] = {};
  for (int i = 0; i < count; ++i) types[i] = input.Byte();
  const int32_t set_members = input.Byte();
  const std::string_view stored = input.Rest();
  Pool().Reset();

  CheckPayload(type, stored);
  if (!stored.empty()) CheckLogField(types, count, set_members, stored);
  return 0;
}
