#include "server/sql/functions/json_arguments.h"

#include <strings.h>

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/messages/message_tables.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/conversions/value_text_form.h"
#include "server/sql/functions/argument_text.h"
#include "core/parse/function_codes.h"
#include "core/json/json_path_match.h"

namespace trelun {

namespace {

constexpr const char* kJsonNames[] = {
    "json_merge_preserve", "json_extract", "", "", "json_array_append", "json_object", "json_array",
    "json_quote", "json_valid", "json_type", "json_depth", "json_length", "json_keys", "",
    "json_merge_patch", "json_contains", "json_contains_path", "json_remove", "json_replace", "json_search",
    "json_set", "json_unquote", "json_pretty", "json_storage_size", "json_insert", "json_array_insert"};
static_assert(std::size(kJsonNames) == function_code::kLastJson - function_code::kFirstJson + 1);

bool IsText(const ValueCell& v) {
  return v.type == ValueType::Varchar || v.type == ValueType::Blob || v.type == ValueType::HexLiteral;
}

// A DOUBLE as MySQL writes it in JSON: the shortest digits that read back
// to it, an exponent without '+'.
void AppendDouble(double d, JsonTextBuffer& out) {
  char digits[32];
  const auto written = std::to_chars(digits, digits + sizeof digits, d);
  for (const char* p = digits; p < written.ptr; ++p) {
    if (*p != '+') out.Append(*p);
  }
}

}  // namespace

const char* JsonFunctionName(uint8_t code) {
  if (code < function_code::kFirstJson || code > function_code::kLastJson) return "";
  return kJsonNames[code - function_code::kFirstJson];
}

int32_t RefuseJsonCall(const FunctionCall& call, int32_t code, const char* format, ...) {
  if (call.message != nullptr && call.message_size > 0) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(call.message, call.message_size, format, args);
    va_end(args);
  }
  return code;
}

int32_t ParseJsonText(std::string_view text, bool normal, CMysqlJson& document) {
  const int32_t code = document.Parse(text.data(), static_cast<int32_t>(text.size()));
  if (code != kOk || normal) return code;
  return document.Normalize();
}

int32_t ReadJsonDocument(const FunctionCall& call, const ValueCell* args, int index, CMysqlJson& document,
                         bool* null) {
  const ValueCell& v = args[index];
  *null = IsMissing(v);
  if (*null) return kOk;
  const char* name = JsonFunctionName(call.code);
  if (!IsText(v)) {
    return RefuseJsonCall(call, kJsonArgumentNotText, "%d to function %s; a JSON string or JSON type is required.",
                          index + 1, name);
  }
  const std::string_view text = TextBeforeNul(v);
  const int32_t code = ParseJsonText(text, v.IsJsonText(), document);
  if (code == kOk || code == kOutOfMemory) return code;
  const bool empty = text.find_first_not_of(" \t\r\n") == std::string_view::npos;
  const char* reason = empty ? "The document is empty." : GetErrorText(MessageTable::English, code);
  return RefuseJsonCall(call, kInvalidJsonArgument, "%d to function %s: \"%s\"", index + 1, name, reason);
}

int32_t ReadJsonPath(const FunctionCall& call, const ValueCell* args, int index, bool wildcards,
                     CMysqlJson& document, JsonPathStep** first, bool* null) {
  const ValueCell& v = args[index];
  *null = IsMissing(v);
  if (*null) return kOk;
  ArgumentText path;
  if (!ReadArgumentText(v, call.pool, path)) {
    *null = true;
    return kOk;
  }
  // The parser keeps pointers into the text: it must outlive the call's
  // scratch.
  auto* copy = static_cast<char*>(call.pool.Alloc(static_cast<uint32_t>(path.text.size() + 1)));
  if (copy == nullptr) return kOutOfMemory;
  if (!path.text.empty()) std::memcpy(copy, path.text.data(), path.text.size());
  copy[path.text.size()] = '\0';
  const int32_t code = document.ParsePath(copy, static_cast<int32_t>(path.text.size()), first);
  if (code != kOk) return code;
  if (!wildcards && JsonPathHasWildcard(*first)) return kJsonWildcardNotAllowed;
  return kOk;
}

int32_t ReadOneOrAll(const FunctionCall& call, const ValueCell* args, int index, bool* all, bool* null) {
  ArgumentText mode;
  *null = !ReadArgumentText(args[index], call.pool, mode);
  if (*null) return kOk;
  *all = mode.text.size() == 3 && strncasecmp(mode.text.data(), "all", 3) == 0;
  const bool one = mode.text.size() == 3 && strncasecmp(mode.text.data(), "one", 3) == 0;
  if (!*all && !one) return RefuseJsonCall(call, kJsonOneOrAllInvalid, "%s", JsonFunctionName(call.code));
  return kOk;
}

void AppendJsonValue(CTrelunBufferPool& pool, const ValueCell& value, JsonTextBuffer& out) {
  if (IsMissing(value)) {
    out.Append("null", 4);
    return;
  }
  if (value.IsJsonText()) {
    const std::string_view text = TextBeforeNul(value);
    out.Append(text.data(), static_cast<int32_t>(text.size()));
    return;
  }
  if (value.type == ValueType::Double) {
    AppendDouble(value.Double(), out);
    return;
  }
  const bool number = (value.type == ValueType::Int || value.type == ValueType::Bigint) && value.owner == 0 &&
                      value.scale <= 0;
  ArgumentText text;
  if (!ReadArgumentText(value, pool, text)) {
    out.Append("null", 4);
  } else if (number || value.type == ValueType::Decimal) {
    out.Append(text.text.data(), static_cast<int32_t>(text.text.size()));
  } else {
    out.AppendQuoted(text.text.data(), static_cast<int32_t>(text.text.size()));
  }
}

int32_t SetJsonResult(JsonTextBuffer& text, ValueCell& result) {
  const char* data = text.Finish();
  if (data == nullptr) {
    ReplaceValue(result, NullCell());
    return kOutOfMemory;
  }
  ReplaceValue(result, NullCell());
  result.SetStringRef(data, static_cast<uint32_t>(text.Length()) + 1, 0);
  result.MarkJsonText();
  return kOk;
}

int32_t SetJsonResultText(CTrelunBufferPool& pool, std::string_view text, ValueCell& result) {
  if (const int32_t code = SetPoolText(pool, text, result); code != kOk) return code;
  result.MarkJsonText();
  return kOk;
}

int32_t SetJsonValueResult(CTrelunBufferPool& pool, const JsonNode* node, const char* text, ValueCell& result) {
  return SetJsonResultText(pool, std::string_view(text + node->value_offset, static_cast<size_t>(node->value_length)),
                           result);
}

int32_t SetNormalizedJsonResult(const FunctionCall& call, std::string_view text, ValueCell& result) {
  CMysqlJson document(call.pool);
  const int32_t code = ParseJsonText(text, false, document);
  if (code != kOk) return code;
  return SetJsonValueResult(call.pool, document.Root(), document.Text(), result);
}

}  // namespace trelun
