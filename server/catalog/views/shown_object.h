#pragma once
// The one table a SHOW COLUMNS, SHOW INDEX or DESCRIBE names, as its view's
// producer finds it: in the named database or the session's current one,
// RELATION turning a graph node into its relation, and only for an account
// with the Select right on it.
#include <cstdint>

#include "server/catalog/views/system_view_frame.h"

namespace trelun {

// kOk with `object` set, or kOk and null when RELATION names no relation
// (an empty list); kTableNotFound for a name the catalogue does not know;
// kTableAccessDenied without the Select right (both with their text in the
// context's message text); kNullArgument without a dictionary.
[[nodiscard]] int32_t FindShownObject(const SystemViewContext& context, const ObjectInfo*& object);

}  // namespace trelun
