#include "core/common/result_codes.h"
#include "core/json/json_value_text.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/json_arguments.h"
#include "server/sql/functions/json_functions.h"

namespace trelun {

namespace {

// The plain text of a JSON string's quoted text.
[[nodiscard]] int32_t SetUnquoted(const FunctionCall& call, const char* quoted, int32_t n, ValueCell& result) {
  char* out = nullptr;
  if (const int32_t code = StartResultText(call, static_cast<uint64_t>(n), false, result, out);
      code != kOk || out == nullptr) {
    return code;
  }
  int32_t length = 0;
  (void)UnquoteJsonText(quoted, n, out, &length);  // kOk always
  out[length] = '\0';
  result.length = static_cast<uint32_t>(length) + 1;
  return kOk;
}

}  // namespace

int32_t JsonQuoteBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText text;
  if (IsMissing(args[0]) || !ReadArgumentText(args[0], call.pool, text)) return NullResult(result);
  JsonTextBuffer out(call.pool);
  out.AppendQuoted(text.text.data(), static_cast<int32_t>(text.text.size()));
  const char* quoted = out.Finish();
  if (quoted == nullptr) return kOutOfMemory;
  ReplaceValue(result, NullCell());
  result.SetStringRef(quoted, static_cast<uint32_t>(out.Length()) + 1, 0);
  return kOk;
}

// A JSON string gives the text it stands for; any other JSON value, and a
// text that is not written as a JSON string, stays as it is.
int32_t JsonUnquoteBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const ValueCell& v = args[0];
  ArgumentText text;
  if (IsMissing(v) || !ReadArgumentText(v, call.pool, text)) return NullResult(result);
  const std::string_view t = v.type == ValueType::Varchar ? TextBeforeNul(v) : text.text;
  const bool quoted = t.size() >= 2 && t.front() == '"' && t.back() == '"';
  if (!quoted) return SetResultText(call, t, false, result);
  if (!v.IsJsonText()) {
    CMysqlJson document(call.pool);
    bool null = false;
    if (const int32_t code = ReadJsonDocument(call, args, 0, document, &null); code != kOk) return code;
  }
  return SetUnquoted(call, t.data(), static_cast<int32_t>(t.size()), result);
}

int32_t JsonPrettyBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  CMysqlJson document(call.pool);
  bool null = false;
  if (const int32_t code = ReadJsonDocument(call, args, 0, document, &null); code != kOk || null) {
    return code != kOk ? code : NullResult(result);
  }
  const char* text = nullptr;
  int32_t length = 0;
  if (const int32_t code = document.WritePrettyText(&text, &length); code != kOk) return code;
  ReplaceValue(result, NullCell());
  result.SetStringRef(text, static_cast<uint32_t>(length) + 1, 0);
  return kOk;
}

}  // namespace trelun
