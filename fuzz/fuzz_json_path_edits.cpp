// The JSON functions that change a document at paths (JSON_SET,
// JSON_INSERT, JSON_REPLACE, JSON_ARRAY_APPEND, JSON_ARRAY_INSERT,
// JSON_REMOVE) over any document and any paths. Input: one byte that picks
// the function, then texts: the document, then paths and values in turns
// (a value is taken as JSON when it parses, else as a text).
//
// Invariants:
//  - a call either refuses or answers NULL or a text marked as JSON;
//  - that text parses and is its own normal form;
//  - after JSON_SET of one path and value, JSON_EXTRACT of that path gives
//    the value, when the path's last step is a member of an object that was
//    there (nothing else can stop it);
//  - after JSON_REMOVE of one such path, JSON_EXTRACT of it gives NULL.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result_codes.h"
#include "core/json/json_document.h"
#include "core/json/json_path_match.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/json_call.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

constexpr uint8_t kCodes[] = {125, 129, 123, 109, 130, 122};  // SET INSERT REPLACE ARRAY_APPEND ARRAY_INSERT REMOVE
constexpr uint8_t kSet = 125;
constexpr uint8_t kRemove = 122;
constexpr uint8_t kExtract = 106;

ValueCell Text(const std::string& text) {
  return BytesCell(ValueType::Varchar, text.c_str(), static_cast<uint32_t>(text.size() + 1));
}

std::string TextOf(const ValueCell& cell) { return std::string(TextBeforeNul(cell)); }

// The JSON a value argument becomes: its normal form when it parses (it is
// then passed marked), else the text as a JSON string (then it is a plain
// text).
ValueCell ValueArgument(CTrelunBufferPool& pool, const std::string& text, std::string& json) {
  CMysqlJson value(pool);
  if (value.Parse(text.data(), static_cast<int32_t>(text.size())) == kOk && value.Normalize() == kOk) {
    const JsonNode* root = value.Root();
    json.assign(value.Text() + root->value_offset, static_cast<size_t>(root->value_length));
    ValueCell cell = Text(json);
    cell.MarkJsonText();
    return cell;
  }
  json.clear();
  return Text(text);
}

ValueCell Call(CTrelunBufferPool& pool, uint8_t code, const std::vector<ValueCell>& args, int32_t* code_out) {
  const FunctionArgList list{static_cast<uint8_t>(args.size()), 0, 0, 0};
  ValueCell result{};
  *code_out = CallJsonFunction(pool, code, list, args.data(), result, nullptr, 0);
  return result;
}

void CheckDocument(CTrelunBufferPool& pool, const ValueCell& result) {
  FUZZ_CHECK(result.IsJsonText());
  const std::string text = TextOf(result);
  CMysqlJson again(pool);
  FUZZ_CHECK(again.Parse(text.data(), static_cast<int32_t>(text.size())) == kOk, fuzz::PrintHex("result", text));
  FUZZ_CHECK(again.Normalize() == kOk, fuzz::PrintHex("result", text));
  const JsonNode* root = again.Root();
  const std::string normal(again.Text() + root->value_offset, static_cast<size_t>(root->value_length));
  FUZZ_CHECK(normal == text, fuzz::PrintHex("result", text), fuzz::PrintHex("normal form", normal));
}

// Whether the path's last step is a member step of an object the document
// has.
bool LastStepIsMemberOfAnObject(CTrelunBufferPool& pool, const std::string& document, const std::string& path) {
  CMysqlJson doc(pool);
  JsonPathStep* first = nullptr;
  if (doc.Parse(document.data(), static_cast<int32_t>(document.size())) != kOk || doc.Normalize() != kOk ||
      doc.ParsePath(path.c_str(), static_cast<int32_t>(path.size()), &first) != kOk) {
    return false;
  }
  // The path without its last step, which must be a member step.
  JsonPathStep* before_last = nullptr;
  for (JsonPathStep* s = first; s->next != nullptr && s->next->kind != JsonPathStepKind::kEnd; s = s->next) {
    before_last = s;
  }
  if (before_last == nullptr || before_last->next->kind != JsonPathStepKind::kMember) return false;
  if (IsJsonWildcard(*before_last->next) || JsonPathHasWildcard(first)) return false;
  JsonPathStep* last = before_last->next;
  JsonPathStep* end = last->next;
  before_last->next = end;
  JsonNodeList holders;
  const bool matched = MatchJsonPath(pool, doc.Root(), first, &holders) == kOk;
  before_last->next = last;
  return matched && holders.count == 1 && holders.nodes[0]->kind == JsonNodeKind::kObject;
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  const uint8_t code = kCodes[input.Byte() % std::size(kCodes)];
  const std::string document(input.Part());
  CTrelunBufferPool pool;
  std::vector<ValueCell> args{Text(document)};
  std::vector<std::string> texts;  // what the cells point into
  texts.reserve(64);
  std::vector<std::string> paths;
  std::vector<std::string> values;  // marked value cells point into these
  values.reserve(64);
  while (!input.Empty() && args.size() < 9) {
    texts.emplace_back(input.Part());
    paths.push_back(texts.back());
    args.push_back(Text(texts.back()));
    if (code == kRemove) continue;
    texts.emplace_back(input.Part());
    values.emplace_back();
    args.push_back(ValueArgument(pool, texts.back(), values.back()));
  }
  int32_t called = kOk;
  const ValueCell result = Call(pool, code, args, &called);
  if (called != kOk || result.type == ValueType::Null) return 0;
  CheckDocument(pool, result);

  const bool one_change = paths.size() == 1 && (code == kRemove || (code == kSet && !values[0].empty()));
  if (!one_change || !LastStepIsMemberOfAnObject(pool, document, paths[0])) return 0;
  const std::string changed_text = TextOf(result);
  std::vector<ValueCell> marked{Text(changed_text), Text(paths[0])};
  marked[0].MarkJsonText();
  const ValueCell found = Call(pool, kExtract, marked, &called);
  FUZZ_CHECK(called == kOk);
  if (code == kRemove) {
    FUZZ_CHECK(found.type == ValueType::Null, fuzz::PrintHex("changed", changed_text));
  } else {
    FUZZ_CHECK(found.type != ValueType::Null && TextOf(found) == values[0], fuzz::PrintHex("changed", changed_text),
               fuzz::PrintHex("value", values[0]));
  }
  return 0;
}
