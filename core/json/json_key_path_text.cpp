#include "core/json/json_key_path_text.h"

#include "core/json/json_key_path.h"

namespace trelun {

void AppendJsonKeyStepText(std::string_view name, int32_t subscript, std::string& text) {
  // A member is reached with a dot, an element with brackets only.
  if (!name.empty()) {
    text += ".\"";
    text += name;
    text += '"';
  }
  if (subscript == kJsonKeyAnyElement) {
    text += "[ANY]";
  } else if (subscript != kJsonKeyNoSubscript) {
    text += '[';
    text += std::to_string(subscript);
    text += ']';
  }
}

}  // namespace trelun
