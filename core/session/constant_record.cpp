#include "core/session/constant_record.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "core/values/decimal/packed_decimal.h"

namespace trelun {
namespace {

constexpr int64_t kSmallestInt = -2147483647;
constexpr int64_t kLargestInt = 2147483646;

}  // namespace

int32_t WriteConstantRecord(CBaseBson& document, const ValueCell& value, uint32_t& offset) {
  OperandRecord head{};
  head.type = static_cast<uint8_t>(value.type);
  unsigned char payload[kPackedDecimalMaxSize];
  const void* bytes = payload;
  uint32_t size = 0;
  switch (value.type) {
    case ValueType::Int: {
      const int32_t v = value.Int();
      std::memcpy(payload, &v, sizeof v);
      size = sizeof v;
      break;
    }
    case ValueType::Bigint:
      if (value.Bigint() >= kSmallestInt && value.Bigint() <= kLargestInt) {
        // Held as a literal of the same value would be.
        head.type = static_cast<uint8_t>(ValueType::Int);
        const auto v = static_cast<int32_t>(value.Bigint());
        std::memcpy(payload, &v, sizeof v);
        size = sizeof v;
        break;
      }
      [[fallthrough]];
    case ValueType::Double:
    case ValueType::DateTime: {
      const int64_t v = value.Bigint();  // the 8 payload bytes, whatever they hold
      std::memcpy(payload, &v, sizeof v);
      size = sizeof v;
      break;
    }
    case ValueType::Varchar: {
      bytes = value.Text();
      size = value.length;
      break;
    }
    case ValueType::Null: break;
    case ValueType::Decimal: {
      int32_t packed = 0;
      if (int32_t rc = PackDecimal(value, payload, &packed); rc != kOk) return rc;
      size = static_cast<uint32_t>(packed);
      break;
    }
    default: return kInvalidDataType;
  }
  // A text keeps a closing NUL that its length counts.
  const bool addNul = value.type == ValueType::Varchar &&
                      (size == 0 || static_cast<const char*>(bytes)[size - 1] != '\0');
  const uint32_t length = size + (addNul ? 1 : 0);
  uint8_t* place = nullptr;
  if (AllocRecord(document, static_cast<uint32_t>(sizeof head) + length, place, offset) != kOk) return kOutOfMemory;
  head.length = static_cast<int32_t>(length);
  StoreRecord(place, head);
  if (size > 0) std::memcpy(place + sizeof head, bytes, size);
  return kOk;
}

}  // namespace trelun
