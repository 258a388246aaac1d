#pragma once
// What a SHOW or DESCRIBE named, read from its statement document into the
// context of the view's producer: the ShowArgument whose handle the head
// keeps at offset 76 (in a statement that is no EXPLAIN, whose reference
// has that place), its names NUL-terminated items of the document.
#include <cstdint>
#include <span>

#include "server/catalog/views/system_view_frame.h"

namespace trelun {

// kOk with the context's SHOW fields set, or left as a plain SELECT's when
// the statement carries no argument; kInvalidData (nothing set) when the
// document is shorter than its head or a handle or a name lies outside it.
[[nodiscard]] int32_t ReadShowArgument(std::span<const uint8_t> document, SystemViewContext& context);

}  // namespace trelun
