#include "server/sql/exec/engine/subquery_memo.h"

#include <cstring>
#include <new>

#include "core/common/result_codes.h"
#include "core/values/cell/fixed_value_width.h"
#include "core/values/cell/value_cell_ops.h"

namespace trelun {
namespace {

// Text copies of a kept run come from blocks this size.
constexpr uint32_t kKeptTextBlock = 512;

bool IsText(ValueType type) { return GetTypeStorageClass(type) == kStorageVariable; }

}  // namespace

void SubqueryMemo::AddValue(const ValueCell& value) {
  if (!usable_key_) return;
  const ValueType type = value.type;
  switch (type) {
    case ValueType::None:
    case ValueType::Null:
      Append(&type, sizeof type);
      return;
    case ValueType::Int:
    case ValueType::Bigint:
    case ValueType::Double:
    case ValueType::DateTime:
    case ValueType::Time:
    case ValueType::Date:
      // An ENUM or SET member points at its column: not a value of its own.
      if (value.owner != 0) break;
      // The bytes the value uses, never what an earlier value left beside.
      Append(&type, sizeof type);
      Append(&value.reserved3, sizeof value.reserved3);  // a JSON number's mark
      Append(&value.sign, sizeof value.sign);
      Append(&value.scale, sizeof value.scale);
      Append(value.payload, FixedValueWidth(type));
      return;
    case ValueType::Decimal: {
      const uint8_t limbs = value.LimbCount();
      if (limbs > kDecimalCellLimbs) break;
      Append(&value, sizeof(DecimalHead));
      for (uint8_t i = 0; i < limbs; ++i) {
        const uint32_t limb = value.Limb(i);
        Append(&limb, sizeof limb);
      }
      return;
    }
    default:
      if (!IsText(type) || (value.length != 0 && value.Text() == nullptr)) break;
      Append(&type, sizeof type);
      Append(&value.reserved3, sizeof value.reserved3);  // a JSON text's mark
      Append(&value.collation, sizeof value.collation);
      Append(&value.length, sizeof value.length);
      if (value.length != 0) Append(value.Text(), value.length);
      return;
  }
  usable_key_ = false;
}

SubqueryRows* SubqueryMemo::Find() {
  if (stopped_ || !usable_key_) return nullptr;
  ++lookups_;
  const auto found = kept_.find(std::string_view(key_));
  if (found != kept_.end()) ++repeats_;
  if (full_ && lookups_ % kJudgedLookups == 0 && repeats_ * 8 < lookups_ * kFewestRepeatsPerEight) {
    // No room for more, and outer values seldom repeat: the lookups cost
    // more than they save.
    stopped_ = true;
    kept_.clear();
    return nullptr;
  }
  return found != kept_.end() ? found->second.get() : nullptr;
}

int32_t SubqueryMemo::Keep(const SubqueryRows& rows) {
  if (stopped_ || !usable_key_ || rows.Pending() != ValueType::None) return kOk;
  uint64_t bytes = sizeof(SubqueryRows) + key_.size() * 2 + kKeptTextBlock;
  bytes += rows.Count() * rows.Width() * sizeof(ValueCell);
  for (uint64_t r = 0; r < rows.Count(); ++r) {
    const ValueCell* row = rows.Row(r);
    for (uint8_t c = 0; c < rows.Width(); ++c) {
      if (IsText(row[c].type)) bytes += row[c].length;
    }
  }
  if (kept_bytes_ + bytes > kMostKeptBytes) {
    full_ = true;
    return kOk;
  }
  try {
    auto copy = std::make_unique<SubqueryRows>(kKeptTextBlock);
    for (uint64_t r = 0; r < rows.Count(); ++r) {
      if (int32_t code = copy->Append(rows.Row(r), rows.Width()); code != kOk) return code;
    }
    copy->SetEmptyWidth(rows.Width());
    kept_.emplace(key_, std::move(copy));
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  kept_bytes_ += bytes;
  return kOk;
}

}  // namespace trelun
