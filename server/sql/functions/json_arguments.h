#pragma once
// How the JSON functions read their arguments and give their results.
//
// A document argument is a JSON text: a text marked as JSON (a JSON column,
// a JSON function's result) is in normal form already; another text is
// parsed and normalised, and a text that is no JSON refuses the call
// naming the argument. A value argument (what JSON_ARRAY, JSON_SET and their
// kin put into a document) is its JSON when it is marked, else the JSON form
// of the SQL value: a text becomes a JSON string, a number a JSON number,
// NULL null.
#include <cstdint>
#include <string_view>

#include "core/json/json_document.h"
#include "core/json/json_path.h"
#include "core/json/json_text_buffer.h"
#include "server/sql/functions/function_call.h"

namespace trelun {

// MySQL's name of a JSON function code, as its messages write it
// ("json_extract").
const char* JsonFunctionName(uint8_t code);

// Writes a refusal's text into the call's message (when it has one) and
// returns `code`.
[[nodiscard]] int32_t RefuseJsonCall(const FunctionCall& call, int32_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Parses args[index] into `document`. kOk with *null set for SQL NULL;
// 3140's code (naming argument index + 1) for a text that is no JSON, 3146's
// for a value that is no text.
[[nodiscard]] int32_t ReadJsonDocument(const FunctionCall& call, const ValueCell* args, int index,
                                       CMysqlJson& document, bool* null);

// Parses a text (already JSON) into `document`, normalising it unless
// `normal`; the parser's code when it is no JSON.
[[nodiscard]] int32_t ParseJsonText(std::string_view text, bool normal, CMysqlJson& document);

// Parses args[index] as a path into *first. kOk with *null set for SQL
// NULL; the path parser's code (3143) for a text that is no path, and 3149's
// when `wildcards` is false and a step is a wildcard or range.
[[nodiscard]] int32_t ReadJsonPath(const FunctionCall& call, const ValueCell* args, int index, bool wildcards,
                                   CMysqlJson& document, JsonPathStep** first, bool* null);

// Reads args[index] as 'one' or 'all' (any letter case) into *all. kOk with
// *null set for SQL NULL or a value that has no text; 8534 naming the
// function for any other text.
[[nodiscard]] int32_t ReadOneOrAll(const FunctionCall& call, const ValueCell* args, int index, bool* all,
                                   bool* null);

// Appends the JSON form of a value argument.
void AppendJsonValue(CTrelunBufferPool& pool, const ValueCell& value, JsonTextBuffer& out);

// A JSON result: the buffer's text marked as JSON. kOutOfMemory when the
// buffer ran out of room.
[[nodiscard]] int32_t SetJsonResult(JsonTextBuffer& text, ValueCell& result);
// A JSON result copied from text that lives elsewhere.
[[nodiscard]] int32_t SetJsonResultText(CTrelunBufferPool& pool, std::string_view text, ValueCell& result);

// The text of a value of a document in normal form as the result.
[[nodiscard]] int32_t SetJsonValueResult(CTrelunBufferPool& pool, const JsonNode* node, const char* text,
                                         ValueCell& result);

// Parses and normalises a text the function put together, then gives it as
// the result.
[[nodiscard]] int32_t SetNormalizedJsonResult(const FunctionCall& call, std::string_view text, ValueCell& result);

}  // namespace trelun
