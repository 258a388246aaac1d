#pragma once
// One change at one path of a parsed document, written as a new text: the
// unchanged parts of the document are copied around the change. The new
// text is in compact form but for the order of members (an added member
// comes first); the caller parses and normalises it again.
//
// A path names one place (no wildcard or range); as in MySQL 5.7, index 0
// of a value that is no array is the value itself, and a larger index adds
// to such a value by making it the first element of an array.
#include <cstdint>
#include <string_view>

#include "core/json/json_document.h"
#include "core/json/json_path.h"
#include "core/json/json_text_buffer.h"

namespace trelun {

enum class JsonEditMode : uint8_t {
  kSet,          // replace a value, or add it where it is missing (JSON_SET)
  kInsert,       // add where missing only (JSON_INSERT)
  kReplace,      // replace where present only (JSON_REPLACE)
  kAppend,       // append to the array at the path, wrapping a value that is none (JSON_ARRAY_APPEND)
  kArrayInsert,  // insert before the element the path names (JSON_ARRAY_INSERT)
};

// Puts the JSON text `value` at the path of the parsed `document`. *changed
// false: nothing there to change, and `out` is left empty.
void EditJsonAtPath(const CTrelunJson& document, const JsonPathStep* path, std::string_view value,
                    JsonEditMode mode, JsonTextBuffer& out, bool* changed);

// Removes the member or element at the path. The root cannot be removed:
// the caller refuses the path `$`.
void RemoveJsonAtPath(const CTrelunJson& document, const JsonPathStep* path, JsonTextBuffer& out, bool* changed);

}  // namespace trelun
