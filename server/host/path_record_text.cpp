#include "server/host/path_record_text.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"
#include "server/catalog/schema/table_definition.h"

namespace trelun {

int32_t PathRecordText(const CBaseBson& arena, uint32_t path, bool any_allowed, std::string* text) {
  const uint8_t* head = ArenaBytes(arena, path, sizeof(IndexPathHead));
  if (head == nullptr) return kNullArgument;
  const uint8_t* steps = ArenaBytes(arena, path, sizeof(IndexPathHead) + int64_t{head[0]} * sizeof(IndexPathStep));
  if (steps == nullptr) return kNullArgument;
  *text = "$";
  for (uint32_t s = 0; s < head[0]; ++s) {
    IndexPathStep step;
    std::memcpy(&step, steps + sizeof(IndexPathHead) + s * sizeof step, sizeof step);
    if (step.key_length != 0) {
      const uint8_t* name = ArenaBytes(arena, step.key_text, step.key_length);
      if (name == nullptr) return kNullArgument;
      *text += ".\"";
      text->append(reinterpret_cast<const char*>(name), step.key_length);
      *text += "\"";
    }
    if (step.has_subscript == 0) continue;
    if (step.subscript == kAnySubscript) {
      if (!any_allowed) return kExpectedExpression;
      *text += "[ANY]";
    } else {
      *text += "[" + std::to_string(step.subscript) + "]";
    }
  }
  return kOk;
}

}  // namespace trelun
