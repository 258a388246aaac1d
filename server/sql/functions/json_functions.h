#pragma once
// The bodies of the JSON functions (MySQL 5.7's results and texts). A NULL
// document or path gives NULL; a document that is no JSON text, a path that
// is no path and a wildcard where one value must be named refuse the call.
#include "server/sql/functions/function_call.h"

namespace trelun {

// Reading documents: json_query_functions.cpp.
[[nodiscard]] int32_t JsonExtractBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t JsonTypeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t JsonValidBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t JsonLengthBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t JsonDepthBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t JsonKeysBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t JsonContainsBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t JsonContainsPathBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t JsonStorageSizeBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// json_search_function.cpp.
[[nodiscard]] int32_t JsonSearchBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

// Texts in and out of JSON: json_text_functions.cpp.
[[nodiscard]] int32_t JsonQuoteBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t JsonUnquoteBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t JsonPrettyBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

// Building documents: json_build_functions.cpp.
[[nodiscard]] int32_t JsonObjectBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t JsonArrayBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t JsonMergePreserveBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t JsonMergePatchBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
// CAST(value AS JSON): a text is parsed (kInvalidJsonText when it is no
// JSON), another value becomes its JSON form.
[[nodiscard]] int32_t CastToJson(const FunctionCall& call, const ValueCell& value, ValueCell& result);

// Changing documents at paths: json_modify_functions.cpp.
[[nodiscard]] int32_t JsonSetBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);
[[nodiscard]] int32_t JsonRemoveBody(const FunctionCall& call, const ValueCell* args, ValueCell& result);

}  // namespace trelun
