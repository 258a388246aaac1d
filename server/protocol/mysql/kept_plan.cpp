/*
 * Keeps the bound document of one statement and decides whether a later execution may run a copy
 * of it. Offer records what an execution is bound under, Keep takes the arena's document after
 * binding, Holds compares keys and value shapes, and Restore copies the document back and writes
 * the new values in. use_ links these calls: Keep acts only on an open offer.
 */
#include "server/protocol/mysql/kept_plan.h"

#include "core/common/result_codes.h"
#include "server/protocol/mysql/statement_parse.h"
#include "server/sql/exec/parameter_values.h"

namespace trelun::mysql {
namespace {

// A text's collation is part of what binding reads of its type.
uint16_t ShapeOf(const ValueCell& value) {
  // Type in the low byte, collation in the high one: type 5 with collation 33 gives 33 * 256 + 5 =
  // 8453. Types without a buffer count as collation 0, so a difference there does not turn the
  // plan away.
  const uint16_t collation = ValueCell::HoldsBuffer(value.type) ? value.collation : uint8_t{0};
  return static_cast<uint16_t>(static_cast<uint8_t>(value.type) | collation << 8);
}

void ShapesOf(std::span<const ValueCell> values, std::vector<uint16_t>& shapes) {
  shapes.clear();
  for (const ValueCell& value : values) shapes.push_back(ShapeOf(value));
}

bool SameShapes(const std::vector<uint16_t>& shapes, std::span<const ValueCell> values) {
  if (shapes.size() != values.size()) return false;
  for (size_t k = 0; k < values.size(); ++k) {
    if (shapes[k] != ShapeOf(values[k])) return false;
  }
  return true;
}

// What the values' texts take of the arena behind the document, with
// room for each one's alignment.
uint64_t TextRoom(std::span<const ValueCell> values) {
  uint64_t room = 0;
  for (const ValueCell& value : values) {
    // Texts of 10 and 5 bytes ask for 10 + 16 + 5 + 16 = 47 bytes.
    if (ValueCell::HoldsBuffer(value.type)) room += uint64_t{value.length} + 16;
  }
  return room;
}

}  // namespace

bool KeptPlan::KeepsValues(std::span<const ValueCell> values) {
  uint64_t text = 0;
  for (const ValueCell& value : values) {
    if (value.type == ValueType::Null || value.type == ValueType::None || value.type == ValueType::HexLiteral) {
      return false;
    }
    if (ValueCell::HoldsBuffer(value.type)) text += value.length;
  }
  // The first execution's texts stay in the kept document.
  return text <= kKeptTextBytes;
}

bool KeptPlan::Holds(const ParseKey& parse, const BindingKey& binding, std::span<const ValueCell> values) const {
  return kept_ && document_.Holds(parse) && binding == binding_ && SameShapes(shapes_, values);
}

void KeptPlan::Offer(const ParsedStatement& parsed, std::string_view text, const ParseKey& parse,
                     const BindingKey& binding, std::span<const ValueCell> values) {
  // The parse and the text are borrowed, not copied, so both must live until Keep or EndRun.
  offered_parse_ = &parsed;
  offered_text_ = text;
  offered_key_ = parse;
  offered_binding_ = binding;
  ShapesOf(values, offered_shapes_);
  use_ = Use::kOffered;
}

void KeptPlan::Keep(const CServiceBson& arena, const KeptBinding& tables) {
  if (use_ != Use::kOffered || offered_parse_ == nullptr) return;
  Forget();
  document_.Keep(arena, *offered_parse_, offered_text_, offered_key_);
  offered_parse_ = nullptr;
  // Returning here leaves kept_ false, and the offer is already spent, so a second Keep does
  // nothing.
  if (!document_.Holds(offered_key_)) return;  // not whole in the arena's main part
  parse_key_ = offered_key_;
  binding_ = offered_binding_;
  shapes_ = offered_shapes_;
  tables_ = tables;
  kept_ = true;
}

void KeptPlan::Forget() {
  kept_ = false;
  document_.Forget();
}

int32_t KeptPlan::Restore(CServiceBson& arena, ParseWorkBuffer& buffer, std::string_view text,
                          std::span<const ValueCell> values, ParsedStatement* out) {
  if (!kept_) return kBadArgument;
  if (int32_t code = document_.Restore(arena, buffer, text, out, TextRoom(values)); code != kOk) return code;
  if (int32_t code = RewriteParameterValues(arena, out->placeholder_records, values); code != kOk) return code;
  // Set last, so that a failed restore or rewrite does not show as kRestored.
  use_ = Use::kRestored;
  return kOk;
}

}  // namespace trelun::mysql
