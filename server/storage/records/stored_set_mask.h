#pragma once
// The stored width of a SET column's member mask, with the refusals every
// reader and writer of stored rows applies alike.
#include <cstdint>

#include "core/catalog_base/table_field_info.h"

namespace trelun {

// kOk with *bytes 1, 2, 4 or 8; kNullArgument without the column's
// definition; kInvalidFieldNumber when the definition is not a SET;
// kInvalidData for a SET of more than 64 members.
[[nodiscard]] int32_t SetMaskBytesOf(const TableFieldInfo* definition, int32_t* bytes);

}  // namespace trelun
