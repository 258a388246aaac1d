#pragma once
// The text of one step of a key path in the path language keys, the
// listings and the assignments are written in: `."name"` for a member (the
// name as the path holds it), `[2]` for an element, `[ANY]` for any
// element; a path is "$" followed by its steps.
#include <cstdint>
#include <string>
#include <string_view>

namespace trelun {

// Appends the step: a member when `name` is not empty, then its subscript
// (kJsonKeyNoSubscript for none, kJsonKeyAnyElement for [ANY]).
void AppendJsonKeyStepText(std::string_view name, int32_t subscript, std::string& text);

}  // namespace trelun
