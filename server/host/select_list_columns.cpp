#include "server/host/select_list_columns.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/query_records.h"
#include "core/session/statement_records.h"
#include "server/sql/exec/expr_evaluator.h"

namespace trelun {
namespace {

// Where binding leaves an expression node's result type.
constexpr size_t kResultTypeByte = 3;

}  // namespace

int32_t ReadSelectListColumns(const ExprEvaluator& evaluator, uint32_t query_block, SelectListColumns* out) {
  out->names.clear();
  out->types.clear();
  const uint8_t* block_place = evaluator.At(query_block, sizeof(QueryBlock));
  if (block_place == nullptr) return kInvalidExpression;
  const auto query = LoadRecord<QueryBlock>(block_place);
  for (uint32_t handle = query.first_select_item; handle != 0;) {
    const uint8_t* place = evaluator.At(handle, sizeof(SelectItem));
    if (place == nullptr) return kInvalidExpression;
    const auto item = LoadRecord<SelectItem>(place);
    if (item.hidden == 0) {
      const bool aliased = item.alias != 0 && item.alias_size > 1;
      const uint32_t text = aliased ? item.alias : item.text;
      const uint32_t size = aliased ? item.alias_size : item.text_size;
      const char* chars = text != 0 && size > 0 ? reinterpret_cast<const char*>(evaluator.At(text, size)) : nullptr;
      out->names.emplace_back(chars != nullptr ? std::string(chars, strnlen(chars, size - 1)) : std::string());
      const uint8_t* node = item.expression != 0 ? evaluator.At(item.expression, sizeof(ExprNodeRecord)) : nullptr;
      out->types.push_back(node != nullptr ? static_cast<ValueType>(node[kResultTypeByte]) : ValueType::None);
    }
    handle = item.next;
  }
  return kOk;
}

}  // namespace trelun
