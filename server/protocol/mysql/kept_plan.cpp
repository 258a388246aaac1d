#include "server/protocol/mysql/kept_plan.h"

#include "core/common/result_codes.h"
#include "server/protocol/mysql/statement_parse.h"
#include "server/sql/exec/parameter_values.h"

namespace trelun::mysql {
namespace {

void TypesOf(std::span<const ValueCell> values, std::vector<uint8_t>& types) {
  types.clear();
  for (const ValueCell& value : values) types.push_back(static_cast<uint8_t>(value.type));
}

bool SameTypes(const std::vector<uint8_t>& types, std::span<const ValueCell> values) {
  if (types.size() != values.size()) return false;
  for (size_t k = 0; k < values.size(); ++k) {
    if (types[k] != static_cast<uint8_t>(values[k].type)) return false;
  }
  return true;
}

}  // namespace

bool KeptPlan::KeepsValues(std::span<const ValueCell> values) {
  for (const ValueCell& value : values) {
    if (value.type == ValueType::Null || value.type == ValueType::None || ValueCell::HoldsBuffer(value.type)) {
      return false;
    }
  }
  return true;
}

bool KeptPlan::Holds(const ParseKey& parse, const BindingKey& binding, std::span<const ValueCell> values) const {
  return kept_ && document_.Holds(parse) && binding == binding_ && SameTypes(types_, values);
}

void KeptPlan::Offer(const ParsedStatement& parsed, std::string_view text, const ParseKey& parse,
                     const BindingKey& binding, std::span<const ValueCell> values) {
  offered_parse_ = &parsed;
  offered_text_ = text;
  offered_key_ = parse;
  offered_binding_ = binding;
  TypesOf(values, offered_types_);
  use_ = Use::kOffered;
}

void KeptPlan::Keep(const CServiceBson& arena, const KeptBinding& tables) {
  if (use_ != Use::kOffered || offered_parse_ == nullptr) return;
  Forget();
  document_.Keep(arena, *offered_parse_, offered_text_, offered_key_);
  offered_parse_ = nullptr;
  if (!document_.Holds(offered_key_)) return;  // not whole in the arena's main part
  parse_key_ = offered_key_;
  binding_ = offered_binding_;
  types_ = offered_types_;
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
  if (int32_t code = document_.Restore(arena, buffer, text, out); code != kOk) return code;
  if (int32_t code = RewriteParameterValues(arena, out->placeholder_records, values); code != kOk) return code;
  use_ = Use::kRestored;
  return kOk;
}

}  // namespace trelun::mysql
