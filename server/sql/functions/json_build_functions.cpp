#include "core/common/result_codes.h"
#include "core/json/json_merge.h"
#include "core/values/cell/cell_text.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/json_arguments.h"
#include "server/sql/functions/json_functions.h"

namespace trelun {

// Names and values in pairs; of two equal names the first stays, as in
// MySQL 5.7.
int32_t JsonObjectBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  if (call.count % 2 != 0) return kJsonObjectArgumentCount;
  JsonTextBuffer out(call.pool);
  out.Append('{');
  for (int k = 0; k + 1 < call.count; k += 2) {
    ArgumentText name;
    if (IsMissing(args[k])) return kJsonNullMemberName;
    if (!ReadArgumentText(args[k], call.pool, name)) return kJsonNullMemberName;
    if (k > 0) out.Append(", ", 2);
    out.AppendQuoted(name.text.data(), static_cast<int32_t>(name.text.size()));
    out.Append(": ", 2);
    AppendJsonValue(call.pool, args[k + 1], out);
  }
  out.Append('}');
  if (!out.Good()) return kOutOfMemory;
  return SetNormalizedJsonResult(call, std::string_view(out.Data(), static_cast<size_t>(out.Length())), result);
}

// The values' JSON forms are in normal form already, so the array is too.
int32_t JsonArrayBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  JsonTextBuffer out(call.pool);
  out.Append('[');
  for (int k = 0; k < call.count; ++k) {
    if (k > 0) out.Append(", ", 2);
    AppendJsonValue(call.pool, args[k], out);
  }
  out.Append(']');
  return SetJsonResult(out, result);
}

int32_t JsonMergePreserveBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  CMysqlJson merged(call.pool);
  bool null = false;
  if (const int32_t code = ReadJsonDocument(call, args, 0, merged, &null); code != kOk || null) {
    return code != kOk ? code : NullResult(result);
  }
  for (int k = 1; k < call.count; ++k) {
    CMysqlJson next(call.pool);
    if (const int32_t code = ReadJsonDocument(call, args, k, next, &null); code != kOk || null) {
      return code != kOk ? code : NullResult(result);
    }
    JsonTextBuffer out(call.pool);
    MergeJsonValues({merged.Root(), merged.Text()}, {next.Root(), next.Text()}, out);
    const char* text = out.Finish();
    if (text == nullptr) return kOutOfMemory;
    if (const int32_t code = ParseJsonText({text, static_cast<size_t>(out.Length())}, true, merged); code != kOk) {
      return code;
    }
  }
  return SetJsonValueResult(call.pool, merged.Root(), merged.Text(), result);
}

// Each document patches the result of the ones before it. A NULL document
// makes the result NULL until a later one that is no object replaces it.
int32_t JsonMergePatchBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  CMysqlJson merged(call.pool);
  bool merged_null = false;
  if (const int32_t code = ReadJsonDocument(call, args, 0, merged, &merged_null); code != kOk) return code;
  for (int k = 1; k < call.count; ++k) {
    CMysqlJson patch(call.pool);
    bool null = false;
    if (const int32_t code = ReadJsonDocument(call, args, k, patch, &null); code != kOk) return code;
    if (null || (merged_null && patch.Root()->kind == JsonNodeKind::kObject)) {
      merged_null = true;
      continue;
    }
    JsonTextBuffer out(call.pool);
    const JsonValueRef target{merged.Root(), merged.Text()};
    MergePatchJsonValues(merged_null ? nullptr : &target, {patch.Root(), patch.Text()}, out);
    const char* text = out.Finish();
    if (text == nullptr) return kOutOfMemory;
    if (const int32_t code = ParseJsonText({text, static_cast<size_t>(out.Length())}, true, merged); code != kOk) {
      return code;
    }
    merged_null = false;
  }
  if (merged_null) return NullResult(result);
  return SetJsonValueResult(call.pool, merged.Root(), merged.Text(), result);
}

int32_t CastToJson(const FunctionCall& call, const ValueCell& value, ValueCell& result) {
  if (IsMissing(value)) return NullResult(result);
  if (value.IsJsonText()) return SetJsonResultText(call.pool, TextBeforeNul(value), result);
  JsonTextBuffer out(call.pool);
  if (value.type == ValueType::Varchar) {
    const std::string_view text = TextBeforeNul(value);
    out.Append(text.data(), static_cast<int32_t>(text.size()));
  } else {
    AppendJsonValue(call.pool, value, out);
  }
  if (!out.Good()) return kOutOfMemory;
  const int32_t code = SetNormalizedJsonResult(call, {out.Data(), static_cast<size_t>(out.Length())}, result);
  return code == kOk || code == kOutOfMemory ? code : kInvalidJsonText;
}

}  // namespace trelun
