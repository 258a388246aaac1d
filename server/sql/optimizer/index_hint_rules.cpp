#include "server/sql/optimizer/index_hint_rules.h"

#include <cstring>
#include <string_view>

#include "core/session/from_records.h"
#include "core/text/text_compare.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/sql/evaluator/expr_evaluator.h"

namespace trelun {

bool IndexAllowedByHints(const ExprEvaluator& evaluator, uint32_t hints, const IndexInfo& index, uint8_t scope) {
  if (hints == 0) return true;
  const uint8_t* head = evaluator.At(hints, sizeof(IndexHintList));
  if (head == nullptr) return true;
  const std::string_view name = ReadTextField(index.m_sIndexName);
  bool limited = false;
  bool listed = false;
  bool ignored = false;
  uint32_t entry = LoadRecord<IndexHintList>(head).first;
  for (int32_t guard = 0; entry != 0 && guard < 4096; ++guard) {
    const uint8_t* place = evaluator.At(entry, sizeof(IndexHintEntry));
    if (place == nullptr) break;
    const auto hint = LoadRecord<IndexHintEntry>(place);
    entry = hint.previous;
    if ((hint.scopes & scope) == 0) continue;
    const bool named = EqualsNoCase(name, ReadTextField(hint.name));
    if (hint.kind == kHintIgnore) {
      ignored = ignored || named;
    } else {
      limited = true;
      listed = listed || named;
    }
  }
  return (!limited || listed) && !ignored;
}

}  // namespace trelun
