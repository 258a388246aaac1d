#include "core/common/result_codes.h"
#include "core/json/json_edit.h"
#include "server/sql/functions/argument_text.h"
#include "core/parse/function_codes.h"
#include "server/sql/functions/json_arguments.h"
#include "server/sql/functions/json_functions.h"

namespace trelun {

namespace {

constexpr uint8_t kJsonSetCode = 125;
constexpr uint8_t kJsonInsertCode = 129;
constexpr uint8_t kJsonReplaceCode = 123;
constexpr uint8_t kJsonArrayAppendCode = 109;

JsonEditMode ModeOf(uint8_t code) {
  switch (code) {
    case kJsonSetCode: return JsonEditMode::kSet;
    case kJsonInsertCode: return JsonEditMode::kInsert;
    case kJsonReplaceCode: return JsonEditMode::kReplace;
    case kJsonArrayAppendCode: return JsonEditMode::kAppend;
    default: return JsonEditMode::kArrayInsert;
  }
}

// The edited text parsed into `document` again, in normal form.
[[nodiscard]] int32_t Reparse(JsonTextBuffer& edited, CMysqlJson& document) {
  const char* text = edited.Finish();
  if (text == nullptr) return kOutOfMemory;
  return ParseJsonText({text, static_cast<size_t>(edited.Length())}, false, document);
}

}  // namespace

// JSON_SET, JSON_INSERT, JSON_REPLACE, JSON_ARRAY_APPEND and
// JSON_ARRAY_INSERT: a document, then paths and values in pairs, each pair
// applied to what the pairs before it left.
int32_t JsonSetBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  if (call.count < 3 || call.count % 2 == 0) {
    return RefuseJsonCall(call, kJsonFunctionArgumentCount, "%s", JsonFunctionName(call.code));
  }
  CMysqlJson document(call.pool);
  bool null = false;
  if (const int32_t code = ReadJsonDocument(call, args, 0, document, &null); code != kOk || null) {
    return code != kOk ? code : NullResult(result);
  }
  const JsonEditMode mode = ModeOf(call.code);
  for (int k = 1; k + 1 < call.count; k += 2) {
    JsonPathStep* path = nullptr;
    if (const int32_t code = ReadJsonPath(call, args, k, false, document, &path, &null); code != kOk || null) {
      return code != kOk ? code : NullResult(result);
    }
    JsonTextBuffer value(call.pool);
    AppendJsonValue(call.pool, args[k + 1], value);
    JsonTextBuffer edited(call.pool);
    bool changed = false;
    EditJsonAtPath(document, path, {value.Data(), static_cast<size_t>(value.Length())}, mode, edited, &changed);
    if (!value.Good()) return kOutOfMemory;
    if (changed) {
      if (const int32_t code = Reparse(edited, document); code != kOk) return code;
    }
  }
  return SetJsonValueResult(call.pool, document.Root(), document.Text(), result);
}

int32_t JsonRemoveBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  CMysqlJson document(call.pool);
  bool null = false;
  if (const int32_t code = ReadJsonDocument(call, args, 0, document, &null); code != kOk || null) {
    return code != kOk ? code : NullResult(result);
  }
  for (int k = 1; k < call.count; ++k) {
    JsonPathStep* path = nullptr;
    if (const int32_t code = ReadJsonPath(call, args, k, false, document, &path, &null); code != kOk || null) {
      return code != kOk ? code : NullResult(result);
    }
    if (path->next == nullptr || path->next->kind == JsonPathStepKind::kEnd) return kJsonRootPathNotAllowed;
    JsonTextBuffer edited(call.pool);
    bool changed = false;
    RemoveJsonAtPath(document, path, edited, &changed);
    if (changed) {
      if (const int32_t code = Reparse(edited, document); code != kOk) return code;
    }
  }
  return SetJsonValueResult(call.pool, document.Root(), document.Text(), result);
}

}  // namespace trelun
