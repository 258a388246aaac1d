#pragma once
// The COLUMN_NAME an index shows for a key on the JSON document column: the
// path of the key in MySQL's path syntax, `$."a"[ANY]."b"`, followed by
// "(NUMBER)" or "(STRING)" by the key type.
#include <cstdint>

#include "server/catalog/views/view_text_builder.h"

namespace trelun {

struct IndexKeyPath;

// How the key's type follows the path: as the index views show it, or as
// a key definition declares it ("(INT)", "(BIGINT)", "(NUMBER)", nothing
// for a text key), so that SHOW CREATE TABLE makes the same key again.
enum class PathKeyTypeText : uint8_t { kShown, kDeclared };

// The "(type)" a key definition writes after a path for a key of this key
// type: " (INT)", " (BIGINT)", " (NUMBER)", or "" for a text key.
const char* DeclaredPathKeyType(uint8_t key_type);

void AppendIndexPathText(const IndexKeyPath* path, uint8_t key_type, ViewTextBuilder& text,
                         PathKeyTypeText form = PathKeyTypeText::kShown);

}  // namespace trelun
