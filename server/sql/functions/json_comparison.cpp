#include "server/sql/functions/json_comparison.h"

#include "core/common/result_codes.h"
#include "core/json/json_value_compare.h"
#include "core/values/cell/cell_text.h"
#include "server/sql/functions/json_arguments.h"

namespace trelun {

namespace {

// The JSON document a value stands for, parsed in `document`.
bool ReadSide(const ValueCell& v, CTrelunBufferPool& pool, CMysqlJson& document) {
  if (v.IsJsonText()) return ParseJsonText(TextBeforeNul(v), true, document) == kOk;
  JsonTextBuffer text(pool);
  AppendJsonValue(pool, v, text);
  const char* written = text.Finish();
  return written != nullptr && ParseJsonText({written, static_cast<size_t>(text.Length())}, true, document) == kOk;
}

}  // namespace

bool CompareAsJson(const ValueCell& a, const ValueCell& b, int* order) {
  thread_local CTrelunBufferPool scratch;
  scratch.Reset();
  CMysqlJson left(scratch);
  CMysqlJson right(scratch);
  if (!ReadSide(a, scratch, left) || !ReadSide(b, scratch, right)) return false;
  *order = CompareJsonValues({left.Root(), left.Text()}, {right.Root(), right.Text()}, scratch);
  return true;
}

}  // namespace trelun
