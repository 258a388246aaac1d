#pragma once
// The COLUMN_NAME an index shows for a key on the JSON document column: the
// path of the key in MySQL's path syntax, `$."a"[ANY]."b"`, followed by
// "(NUMBER)" or "(STRING)" by the key type.
#include <cstdint>

#include "server/catalog/views/view_text_builder.h"

namespace trelun {

struct IndexKeyPath;

void AppendIndexPathText(const IndexKeyPath* path, uint8_t key_type, ViewTextBuilder& text);

}  // namespace trelun
