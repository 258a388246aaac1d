#pragma once
// JSON_MERGE_PRESERVE of two values of normalised documents, written into a
// buffer in normal form: two objects merge member by member (a name in both
// merges its two values), two arrays are joined, and an array and another
// value, or two values of which neither is an array and not both objects,
// make the array of them both.
#include "core/json/json_text_buffer.h"
#include "core/json/json_value_compare.h"

namespace trelun {

void MergeJsonValues(const JsonValueRef& a, const JsonValueRef& b, JsonTextBuffer& out);

// JSON_MERGE_PATCH of two values (RFC 7396), written in normal form: a
// patch that is no object replaces the target; an object patch goes into
// the target's members (a target that is no object, or none, counts as {}):
// a member whose value is null removes that name, another replaces or, for
// an object, patches the target's member of its name. `target` may be null.
void MergePatchJsonValues(const JsonValueRef* target, const JsonValueRef& patch, JsonTextBuffer& out);

}  // namespace trelun
