/*
 * Turns a path record of the statement's arena into text, starting from `$` and adding one step at
 * a time; each byte range is looked up in the arena before it is read.
 */
#include "server/sql/exec/engine/path_record_text.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "core/json/json_key_path.h"
#include "core/json/json_key_path_text.h"
#include "core/session/ddl_records.h"
#include "server/catalog/schema/table_definition.h"

namespace trelun {

int32_t PathRecordText(const CBaseBson& arena, uint32_t path, bool any_allowed, std::string* text) {
  const uint8_t* head = ArenaBytes(arena, path, sizeof(IndexPathHead));
  if (head == nullptr) return kNullArgument;
  // The head's first byte is the step count, so this second lookup covers the head and that many
  // steps in one range.
  const uint8_t* steps = ArenaBytes(arena, path, sizeof(IndexPathHead) + int64_t{head[0]} * sizeof(IndexPathStep));
  if (steps == nullptr) return kNullArgument;
  text->assign(1, '$');
  for (uint32_t s = 0; s < head[0]; ++s) {
    IndexPathStep step;
    std::memcpy(&step, steps + sizeof(IndexPathHead) + s * sizeof step, sizeof step);
    std::string_view name;
    if (step.key_length != 0) {
      const uint8_t* bytes = ArenaBytes(arena, step.key_text, step.key_length);
      if (bytes == nullptr) return kNullArgument;
      name = {reinterpret_cast<const char*>(bytes), step.key_length};
    }
    const bool any = step.has_subscript != 0 && step.subscript == kAnySubscript;
    if (any && !any_allowed) return kExpectedExpression;
    // The subscript field counts only when has_subscript is set; without it the step is a plain
    // member name.
    const int32_t subscript = step.has_subscript == 0 ? kJsonKeyNoSubscript : any ? kJsonKeyAnyElement : step.subscript;
    AppendJsonKeyStepText(name, subscript, *text);
  }
  return kOk;
}

}  // namespace trelun
