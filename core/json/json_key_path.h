#pragma once
// The path of an index key into a stored JSON document, and the key value
// it gives. A key path is a list of steps, each a member name, an array
// subscript, or a name followed by a subscript; the subscript
// kJsonKeyAnyElement (written [ANY]) stands for every element of the array
// there, and makes the key multi-valued: one key per element. The path is
// only read: the element a wildcard reads is an argument, so a compiled
// path shared by many statements is never written while keys are built.
#include <cstdint>

#include "core/json/json_stored_lookup.h"
#include "core/memory/arena_pool.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

inline constexpr int32_t kJsonKeyAnyElement = 0x7FFF;
inline constexpr int32_t kJsonKeyNoSubscript = -1;

struct JsonKeyStep {
  const char* name;      // the member's name in its written form, no quotes
  int32_t name_length;   // 0: the step has no member name
  int32_t subscript;     // kJsonKeyNoSubscript, 0 .. 32766, or kJsonKeyAnyElement
};

// Sets the step's name from a name as a path holds it (between its
// quotes, escapes as written) in the one written form of the stored
// documents' names: the text itself without an escape, else a copy in the
// pool. kOk; kInvalidJsonText for a name that is no JSON string's
// content; kOutOfMemory; kJsonMemberNameTooLong.
[[nodiscard]] int32_t SetJsonKeyStepName(const char* name, int32_t length, CTrelunBufferPool& pool, JsonKeyStep* step);

// The position of the first wildcard step, -1 when the path has none.
int32_t JsonKeyWildcardStep(const JsonKeyStep* steps, int32_t count);

// The value the path names in the document; at a wildcard step it reads
// element `element`. kMissing when the document holds no value there,
// kDamaged when its bytes are unsound.
JsonLookup FindAtJsonKeyPath(const StoredJsonDocument& document, const JsonKeyStep* steps, int32_t count,
                             int32_t element, StoredJsonValue* out);

// The elements of the array the path's first wildcard step reads: 0 when
// the path has no wildcard or there is no array there.
JsonLookup CountJsonKeyElements(const StoredJsonDocument& document, const JsonKeyStep* steps, int32_t count,
                                int32_t* elements);

// A stored value as a key value of type `type`: a VARCHAR key takes a
// string's text (escapes resolved, copied into the pool only when it has
// one, binary collation); INT and BIGINT keys a whole number within their
// range (2.0 and 2e0 give 2, as they compare equal to it); a DOUBLE key any
// number, read as comparisons read it. Any other value (another kind, an
// integer out of range) gives NULL: a single-valued key stores it as NULL,
// a multi-valued key leaves the element out. kOk, kOutOfMemory.
[[nodiscard]] int32_t JsonKeyCell(const StoredJsonValue& value, ValueType type, CTrelunBufferPool& pool,
                                  ValueCell& out);

// A stored value as an expression reads it at a path: a number as INT,
// BIGINT (kinds 1 and 2, or an integer beyond INT) or DOUBLE; a string's
// text, escapes resolved; an object's or array's text; true and false as
// their text; JSON null as NULL. A text is a NUL-terminated VARCHAR copy in
// the pool whose length counts the NUL, as every text an expression reads
// from a stored record. Numbers and strings carry kJsonScalarMark, objects,
// arrays and booleans kJsonTextMark, so that comparisons take each as the
// JSON value it is. kOk, kOutOfMemory.
[[nodiscard]] int32_t JsonLookupCell(const StoredJsonValue& value, CTrelunBufferPool& pool, ValueCell& out);

}  // namespace trelun
